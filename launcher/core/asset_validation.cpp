/*
 * Decides whether an imported asset directory matches its asset-manifest.json, returning an empty
 * QString on success or the first error message. validateAssets opens the root, opens the manifest
 * without following a link and reads it once. readManifest then checks the bytes as strict JSON,
 * the allowed keys, the schema 1 or 2 metadata and every file entry, filling a table from path to
 * size and digest. validateDirectory walks the tree through directory descriptors, rejecting
 * links, nonregular entries and unlisted files, hashing each listed file and removing it from the
 * table, so whatever remains is missing. checkAssetManifest runs only the manifest checks.
 */
#include "core/asset_validation.hpp"

#include "core/asset_manifest_rules.hpp"
#include "core/link_free.hpp"
#include "core/strict_json.hpp"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>

namespace {

const QString ManifestName = QStringLiteral("asset-manifest.json");
// Size of the one read buffer each payload is hashed through.
constexpr qint64 HashChunkBytes = 262'144;

QString hashPayload(int dirFd, const char* name, const QString& relative, const Payload& expected) {
    // O_NOFOLLOW makes a link fail to open, and O_NONBLOCK keeps the open of a FIFO from waiting
    // for a writer before fstat rejects it as not regular.
    const FileDescriptor fd(::openat(dirFd, name, O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
    struct stat status {};
    if (!fd.valid() || ::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode))
        return QStringLiteral("Cannot safely open regular payload: %1").arg(relative);
    // The size from fstat is compared before any byte is hashed.
    if (status.st_size != expected.size) return QStringLiteral("Payload size mismatch: %1").arg(relative);

    // DontCloseHandle leaves fd the owner of the descriptor; QFile only reads through it.
    QFile file;
    if (!file.open(fd.get(), QIODevice::ReadOnly | QIODevice::Unbuffered, QFileDevice::DontCloseHandle))
        return QStringLiteral("Cannot read payload: %1").arg(relative);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    QByteArray buffer(HashChunkBytes, Qt::Uninitialized);
    qint64 count = 0;
    for (;;) {
        const qint64 got = file.read(buffer.data(), HashChunkBytes);
        if (got < 0) return QStringLiteral("Payload read failed: %1").arg(relative);
        if (got == 0) break;
        // The running count stops the read as soon as the file passes the expected size, so a
        // growing file is not hashed to its end. With 300000 bytes expected, reads of 262144 and
        // 37856 bytes end exactly at 300000.
        if (count + got > expected.size) return QStringLiteral("Payload changed size while reading: %1").arg(relative);
        hash.addData(QByteArrayView(buffer.constData(), got));
        count += got;
    }
    // toHex gives lower-case digits, the only form isSha256 admits, so the stored digest compares
    // byte for byte; a file that shrank fails on count.
    if (count != expected.size || hash.result().toHex() != expected.digest)
        return QStringLiteral("Payload size or SHA-256 mismatch: %1").arg(relative);
    return {};
}

QString validateDirectory(int dirFd, const QString& relative, PayloadTable& table, const struct stat& manifest) {
    // fdopendir takes ownership of the descriptor it is given and closedir closes it, so a
    // duplicate is handed over and the caller's dirFd stays open. The duplicate is closed by hand
    // only when fdopendir fails.
    const int copy = ::fcntl(dirFd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) return QStringLiteral("Cannot inspect asset directory: %1").arg(relative);
    DIR* stream = ::fdopendir(copy);
    if (stream == nullptr) {
        ::close(copy);
        return QStringLiteral("Cannot enumerate asset directory: %1").arg(relative);
    }
    struct StreamCloser {
        DIR* stream;
        ~StreamCloser() { ::closedir(stream); }
    } closer{stream};

    for (;;) {
        // errno is reset so that a null readdir result can be told apart: errno still 0 means the
        // end of the directory, anything else a failure.
        errno = 0;
        const dirent* entry = ::readdir(stream);
        if (entry == nullptr) {
            if (errno != 0) return QStringLiteral("Asset directory enumeration failed: %1").arg(relative);
            return {};
        }
        const QByteArray stored(entry->d_name);
        if (stored == "." || stored == "..") continue;
        const QString name = QString::fromLocal8Bit(stored);
        const QString path = relative.isEmpty() ? name : relative + u'/' + name;

        struct stat status {};
        if (::fstatat(dirFd, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0)
            return QStringLiteral("Cannot inspect asset entry: %1").arg(path);
        if (S_ISLNK(status.st_mode)) return QStringLiteral("Symbolic links are forbidden in assets: %1").arg(path);
        if (S_ISDIR(status.st_mode)) {
            const FileDescriptor child(::openat(dirFd, entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (!child.valid()) return QStringLiteral("Cannot safely open asset directory: %1").arg(path);
            const QString message = validateDirectory(child.get(), path, table, manifest);
            if (!message.isEmpty()) return message;
        } else if (S_ISREG(status.st_mode) && path == ManifestName) {
            if (status.st_dev != manifest.st_dev || status.st_ino != manifest.st_ino)
                return QStringLiteral("Asset manifest changed during validation");
        } else if (S_ISREG(status.st_mode)) {
            // A name that does not survive the 8-bit round trip cannot be the listed file.
            const auto found = table.constFind(path);
            if (found == table.constEnd() || name.toLocal8Bit() != stored)
                return QStringLiteral("Unexpected asset file: %1").arg(path);
            const QString message = hashPayload(dirFd, entry->d_name, path, found.value());
            if (!message.isEmpty()) return message;
            // Removing each verified path leaves in the table exactly the listed files the walk
            // never met.
            table.remove(path);
        } else {
            return QStringLiteral("Nonregular asset entry is forbidden: %1").arg(path);
        }
    }
}

bool isWholeNumberAtLeast(const QJsonValue& value, qint64 minimum) {
    // toInteger(-1) yields -1 for a number that is not whole, so 2.5 fails even a minimum of 0.
    return value.isDouble() && value.toInteger(-1) >= minimum;
}

QString checkSchemaTwo(const QJsonObject& manifest) {
    const QString invalid = QStringLiteral("Asset manifest has invalid schema version 2 directory metadata");
    const QJsonObject source = manifest.value(u"source").toObject();
    const QJsonValue sourcePath = source.value(u"path");
    // Exactly three top-level keys, and a source of exactly kind and path. The path must be
    // absolute and already clean, so "/a/../b" or "/a/" fail because cleanPath turns them into
    // "/b" and "/a".
    if (manifest.size() != 3 || source.size() != 2 || source.value(u"kind").toString() != u"directory" ||
        !sourcePath.isString() || !sourcePath.toString().startsWith(u'/') ||
        sourcePath.toString() != QDir::cleanPath(sourcePath.toString()) || !manifest.value(u"files").isArray())
        return invalid;
    for (const QChar unit : sourcePath.toString())
        if (unit.category() == QChar::Other_Control)
            return QStringLiteral("Directory source path must not contain control characters");
    return {};
}

QString checkSchemaOne(const QJsonObject& manifest) {
    const QJsonValue version = manifest.value(u"schema_version");
    const QJsonValue inno = manifest.value(u"inno_data_version");
    // Only extractor_sha256 is optional; schema_version must be exactly 1 and installer_size at
    // least 1.
    const bool valid =
        version.isDouble() && version.toInteger(-1) == 1 && isSha256(manifest.value(u"installer_sha256")) &&
        isWholeNumberAtLeast(manifest.value(u"installer_size"), 1) && inno.isString() && !inno.toString().isEmpty() &&
        (!manifest.contains(u"extractor_sha256") || isSha256(manifest.value(u"extractor_sha256"))) &&
        manifest.value(u"files").isArray();
    return valid ? QString() : QStringLiteral("Asset manifest has invalid schema version 1 metadata");
}

QString fillTable(const QJsonArray& files, PayloadTable& table) {
    if (files.isEmpty()) return QStringLiteral("Asset manifest must list at least one payload file");
    table.reserve(files.size());
    for (const QJsonValue& element : files) {
        if (!element.isObject()) return QStringLiteral("Every asset manifest file entry must be an object");
        const QJsonObject entry = element.toObject();
        const QJsonValue pathValue = entry.value(u"path");
        const QString path = pathValue.isString() ? pathValue.toString() : QString();
        const QJsonValue size = entry.value(u"size");
        // With path, size and sha256 all valid, those are the entry's three keys and nothing else;
        // a size of 0 is allowed.
        const bool valid = entry.size() == 3 && pathValue.isString() && isPayloadPath(path) &&
                           isWholeNumberAtLeast(size, 0) && isSha256(entry.value(u"sha256"));
        if (!valid) return QStringLiteral("Invalid asset manifest file entry: %1").arg(path);
        if (table.contains(path)) return QStringLiteral("Duplicate asset manifest path: %1").arg(path);
        table.insert(path, Payload{size.toInteger(0), entry.value(u"sha256").toString().toLatin1()});
    }
    return {};
}

// Everything the manifest's bytes decide on their own, in the order the
// directory check reports it; fills the table of listed payloads.
QString readManifest(const QByteArray& bytes, PayloadTable& table) {
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
    // Parsing with QJsonDocument alone does not enforce the message's rules, so strictJsonTokens
    // also checks the raw bytes.
    if (parseError.error != QJsonParseError::NoError || !document.isObject() || !strictJsonTokens(bytes))
        return QStringLiteral("Asset manifest must be valid JSON with unique keys and exact integer numbers");
    const QJsonObject manifest = document.object();

    // Any schema_version other than 2, a missing one included, gets the schema 1 key set and
    // checks, so a wrong version fails in checkSchemaOne. Keys are filtered first, so an unknown
    // field is reported by name.
    const bool directorySchema = manifest.value(u"schema_version").toInteger(-1) == 2;
    static const QSet<QString> directoryKeys{QStringLiteral("schema_version"), QStringLiteral("source"),
                                             QStringLiteral("files")};
    static const QSet<QString> installerKeys{QStringLiteral("schema_version"),   QStringLiteral("installer_sha256"),
                                             QStringLiteral("installer_size"),   QStringLiteral("inno_data_version"),
                                             QStringLiteral("extractor_sha256"), QStringLiteral("files")};
    const QSet<QString>& allowed = directorySchema ? directoryKeys : installerKeys;
    for (auto it = manifest.constBegin(); it != manifest.constEnd(); ++it)
        if (!allowed.contains(it.key())) return QStringLiteral("Unknown asset manifest field: %1").arg(it.key());

    QString message = directorySchema ? checkSchemaTwo(manifest) : checkSchemaOne(manifest);
    if (!message.isEmpty()) return message;

    message = fillTable(manifest.value(u"files").toArray(), table);
    if (!message.isEmpty()) return message;
    // Only directory manifests are compared with the compiled-in catalog.
    if (directorySchema) return validateOriginalRecords(table);
    return {};
}

}  // namespace

bool isSha256(const QJsonValue& value) {
    if (!value.isString()) return false;
    const QString text = value.toString();
    if (text.size() != 64) return false;
    for (const QChar c : text)
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f'))) return false;
    return true;
}

bool isPayloadPath(const QString& path) {
    if (path.isEmpty() || path == ManifestName || path.contains(u'\\') || path.contains(u':')) return false;
    for (const QChar c : path)
        if (c.unicode() <= 31 || c.unicode() == 127) return false;
    // Splitting on '/' turns a leading, doubled or trailing slash into an empty part, so "/a",
    // "a//b" and "a/" all fail, as does any "." or ".." part.
    const QStringList parts = path.split(u'/');
    for (const QString& part : parts)
        if (part.isEmpty() || part == u"." || part == u"..") return false;
    return true;
}

QString checkAssetManifest(const QByteArray& bytes) {
    PayloadTable table;
    return readManifest(bytes, table);
}

QString validateAssets(const QString& root) {
    const FileDescriptor rootFd(openDirectory(root));
    if (!rootFd.valid()) return QStringLiteral("Asset root must be a readable directory without symlink parents");

    const FileDescriptor manifestFd(
        ::openat(rootFd.get(), ManifestName.toLocal8Bit().constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
    struct stat manifestStatus {};
    if (!manifestFd.valid() || ::fstat(manifestFd.get(), &manifestStatus) != 0 || !S_ISREG(manifestStatus.st_mode))
        return QStringLiteral("A regular, non-symlink asset-manifest.json is required");
    // MaxManifestBytes is 67108864 bytes, the 64 MiB the message names.
    if (manifestStatus.st_size < 1 || manifestStatus.st_size > MaxManifestBytes)
        return QStringLiteral("Asset manifest must be nonempty and at most 64 MiB");

    QByteArray bytes;
    {
        QFile file;
        if (!file.open(manifestFd.get(), QIODevice::ReadOnly, QFileDevice::DontCloseHandle))
            return QStringLiteral("Cannot read asset manifest");
        // Qt reserves the whole request up front, so ask for the size fstat
        // gave plus one byte: a manifest that grows meanwhile still shows.
        bytes = file.read(manifestStatus.st_size + 1);
        // A file that shrank reads short and one that grew yields the extra byte, so either way
        // the size differs from the one fstat gave.
        if (file.error() != QFileDevice::NoError || bytes.size() != manifestStatus.st_size)
            return QStringLiteral("Asset manifest read failed or its size changed");
    }

    PayloadTable table;
    QString message = readManifest(bytes, table);
    if (!message.isEmpty()) return message;
    message = validateDirectory(rootFd.get(), QString(), table, manifestStatus);
    if (!message.isEmpty()) return message;
    // Any key left was listed but never found; the one reported is simply the first in the hash's
    // iteration order.
    if (!table.isEmpty()) return QStringLiteral("Missing asset file: %1").arg(table.constBegin().key());
    return {};
}
