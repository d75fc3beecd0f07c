/*
 * Produces file evidence for the end-to-end run. A source directory is inventoried by descending
 * from "/" with descriptor-relative opens that refuse symlinks, then walking every entry. Each
 * regular file is hashed with OpenSSL SHA-256, and stat records are compared before, during and
 * after each read, so any change mid-walk fails the whole inventory. sourcePreservation repeats
 * the inventory or the installer digest and compares the result with the earlier record.
 * assetEvidence validates an asset directory's manifest and ties it either to the installer digest
 * or, for directory sources, to the compiled-in catalog and a fresh inventory.
 */
#include "core/integration_evidence.hpp"

#include "core/asset_validation.hpp"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMap>
#include <QStringList>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>

#include <openssl/evp.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// The catalog lives in this static library; nothing may read it before the
// resource is registered.
static void registerCatalogForEvidence() {
    // Q_INIT_RESOURCE cannot be used inside a namespace, which is why this wrapper sits at file
    // scope.
    Q_INIT_RESOURCE(original_assets);
}

namespace {

// A 64 KiB read buffer is shared in size by both hashing paths.
constexpr qsizetype HashChunk = 65'536;
// The lower bound on manifest file count for installer sources, checked in assetEvidence.
constexpr qsizetype CatalogFileCount = 73;

QString systemError(int code) {
    return QString::fromLocal8Bit(std::strerror(code));
}

bool sameStatus(const struct stat& a, const struct stat& b) {
    // Compares device, inode, mode, link count, size, and both mtime and ctime to the nanosecond.
    // Access time is left out, so the reads done here do not count as a change.
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_mode == b.st_mode && a.st_nlink == b.st_nlink &&
           a.st_size == b.st_size && a.st_mtim.tv_sec == b.st_mtim.tv_sec &&
           a.st_mtim.tv_nsec == b.st_mtim.tv_nsec && a.st_ctim.tv_sec == b.st_ctim.tv_sec &&
           a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

// Closes a descriptor on every way out of a scope.
struct Closer {
    // A negative value means there is nothing to close, so the result of a failed open can be
    // wrapped directly.
    int fd;
    ~Closer() {
        if (fd >= 0) ::close(fd);
    }
};

// SHA-256 through OpenSSL, whose hardware-assisted digest keeps the
// inventory of a large source tree as fast as a plain sha256sum of it.
class Sha256 {
public:
    Sha256() : context_(EVP_MD_CTX_new(), EVP_MD_CTX_free) {
        // If allocation or initialisation fails, ok_ stays false. add() then never touches the
        // context, because the && short-circuits before EVP_DigestUpdate runs.
        ok_ = context_ != nullptr && EVP_DigestInit_ex(context_.get(), EVP_sha256(), nullptr) == 1;
    }
    void add(const char* data, size_t size) {
        // After one failed update ok_ stays false, and all later data is skipped.
        ok_ = ok_ && EVP_DigestUpdate(context_.get(), data, size) == 1;
    }
    // Lower-case hexadecimal digest, or "" when the digest failed.
    QString hex() {
        // EVP_MAX_MD_SIZE fits any digest. For SHA-256, length becomes 32, which gives 64
        // hexadecimal characters.
        unsigned char value[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        if (!ok_ || EVP_DigestFinal_ex(context_.get(), value, &length) != 1) return {};
        return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(value), int(length)).toHex());
    }

private:
    std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> context_;
    bool ok_ = false;
};

// Accumulates the walk's results. The first failure stores its message, and every caller returns
// immediately, so error holds that first cause.
struct Inventory {
    QString error;
    QStringList directories;
    // A QMap iterates in key order, so the files array of a snapshot comes out sorted by path.
    QMap<QString, QJsonObject> files;  // by relative path

    // Returns false so call sites can write return fail(...) in one statement.
    bool fail(const QString& message) {
        error = message;
        return false;
    }

    bool hashFile(int parent, const QByteArray& name, const QString& path, const struct stat& entry) {
        // O_NOFOLLOW refuses a symlink swapped in after the fstatat in walk, and O_NONBLOCK keeps
        // the open from blocking if the entry became a FIFO. The sameStatus check then rejects any
        // other replacement.
        const int fd = ::openat(parent, name.constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
        Closer closer{fd};
        struct stat opened {};
        if (fd < 0 || ::fstat(fd, &opened) != 0 || !sameStatus(opened, entry))
            return fail(QStringLiteral("Original source file changed while opening: ") + path);
        Sha256 hash;
        QByteArray buffer(HashChunk, Qt::Uninitialized);
        qint64 total = 0;
        for (;;) {
            const ssize_t got = ::read(fd, buffer.data(), static_cast<size_t>(buffer.size()));
            if (got < 0) {
                // A read interrupted by a signal is retried rather than treated as an error.
                if (errno == EINTR) continue;
                return fail(QStringLiteral("Cannot hash original source file: ") + path);
            }
            if (got == 0) break;
            total += got;
            // More bytes than the size seen at open means the file grew while it was being read.
            if (total > opened.st_size) return fail(QStringLiteral("Original source file grew during inventory: ") + path);
            hash.add(buffer.constData(), static_cast<size_t>(got));
        }
        const QString sum = hash.hex();
        if (sum.isEmpty()) return fail(QStringLiteral("Cannot hash original source file: ") + path);
        struct stat after {};
        struct stat again {};
        // Three checks must all hold. The descriptor's status must be unchanged, the bytes read
        // must equal the size (which catches shrinking), and the name must still lead to the same
        // inode (which catches a rename or replacement).
        if (::fstat(fd, &after) != 0 || !sameStatus(after, opened) || total != opened.st_size ||
            ::fstatat(parent, name.constData(), &again, AT_SYMLINK_NOFOLLOW) != 0 || !sameStatus(again, opened))
            return fail(QStringLiteral("Original source file changed during inventory: ") + path);
        // Recorded paths carry an "app/" prefix; for example, the relative path "data/a.pak"
        // becomes "app/data/a.pak" with its byte count and digest.
        files.insert(path, QJsonObject{{QStringLiteral("path"), QStringLiteral("app/") + path},
                                       {QStringLiteral("size"), total},
                                       {QStringLiteral("sha256"), sum}});
        return true;
    }

    // Recursively lists the directory open on the given descriptor. The directory's status is
    // compared at start and end, so an entry added or removed during the walk fails it.
    bool walk(int directory, const QString& relative) {
        struct stat first {};
        if (::fstat(directory, &first) != 0)
            return fail(QStringLiteral("Cannot stat source directory: ") + relative);
        // fdopendir takes ownership of the descriptor it is given, and closedir closes it.
        // Duplicating keeps the caller's descriptor open for the fstat at the end and for the
        // fstatat calls.
        const int copy = ::fcntl(directory, F_DUPFD_CLOEXEC, 0);
        DIR* stream = copy < 0 ? nullptr : ::fdopendir(copy);
        if (stream == nullptr) {
            if (copy >= 0) ::close(copy);
            return fail(QStringLiteral("Cannot enumerate source directory: ") + relative);
        }
        const std::unique_ptr<DIR, int (*)(DIR*)> owner(stream, ::closedir);
        for (;;) {
            // readdir returns null both at the end of the directory and on error, and only errno
            // tells the two apart, so it is cleared first.
            errno = 0;
            const dirent* entry = ::readdir(stream);
            if (entry == nullptr) {
                if (errno != 0) return fail(QStringLiteral("Cannot finish source directory inventory: ") + relative);
                struct stat last {};
                if (::fstat(directory, &last) != 0 || !sameStatus(last, first))
                    return fail(QStringLiteral("Original source directory changed during inventory: ") + relative);
                return true;
            }
            const QByteArray name(entry->d_name);
            if (name == "." || name == "..") continue;
            const QString decoded = QString::fromUtf8(name);
            const QString path = relative.isEmpty() ? decoded : relative + u'/' + decoded;
            // Names are checked before anything is opened under them.
            if (!safeSourceName(name)) return fail(QStringLiteral("Unsafe original source entry: ") + path);
            struct stat status {};
            if (::fstatat(directory, name.constData(), &status, AT_SYMLINK_NOFOLLOW) != 0)
                return fail(QStringLiteral("Cannot stat original source entry: ") + path);
            if (S_ISDIR(status.st_mode)) {
                // The child is opened without following links and compared with the fstatat
                // status, so a symlink or other directory swapped in between the two calls fails
                // the walk.
                const int child = ::openat(directory, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                Closer closer{child};
                struct stat opened {};
                if (child < 0 || ::fstat(child, &opened) != 0 || !sameStatus(opened, status))
                    return fail(QStringLiteral("Original source directory changed or is a symlink: ") + path);
                // Directories are added in readdir order; directorySnapshot sorts them afterwards.
                directories.append(path);
                if (!walk(child, path)) return false;
                continue;
            }
            // Anything that is neither a directory nor a regular file fails the walk. So does a
            // file with more than one hard link, whose bytes could be changed through another
            // name.
            if (!S_ISREG(status.st_mode) || status.st_nlink != 1)
                return fail(QStringLiteral("Original source contains a symlink, special file or hardlink: ") + path);
            if (!hashFile(directory, name, path, status)) return false;
        }
    }
};

QJsonObject failed(const QString& message) {
    return QJsonObject{{QStringLiteral("error"), message}};
}

}  // namespace

// On failure, returns an empty object and sets error. On success, error is left untouched, so
// callers pass an empty string and test it afterwards.
QJsonObject jsonFile(const QString& path, QString& error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error = path + QStringLiteral(": ") + file.errorString();
        return {};
    }
    QJsonParseError parse{};
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &parse);
    // A document whose top level is valid JSON but not an object is also reported as a failure.
    if (parse.error != QJsonParseError::NoError || !document.isObject()) {
        error = path + QStringLiteral(": expected JSON object: ") + parse.errorString();
        return {};
    }
    return document.object();
}

QString digest(const QString& path, QString& error) {
    // Reads through QFile, so Qt resource paths work as well as files on disk.
    QFile file(path);
    const QString failure = QStringLiteral("Cannot hash ") + path + QStringLiteral(": ");
    if (!file.open(QIODevice::ReadOnly)) {
        error = failure + file.errorString();
        return {};
    }
    Sha256 hash;
    QByteArray buffer(HashChunk, Qt::Uninitialized);
    for (;;) {
        const qint64 got = file.read(buffer.data(), buffer.size());
        if (got < 0) {
            error = failure + file.errorString();
            return {};
        }
        if (got == 0) break;
        hash.add(buffer.constData(), static_cast<size_t>(got));
    }
    const QString sum = hash.hex();
    // If the digest cannot be completed, error is set and the empty sum is returned.
    if (sum.isEmpty()) error = failure + QStringLiteral("SHA-256 unavailable");
    return sum;
}

bool safeSourceName(const QByteArray& name) {
    // Rejects empty, ".", "..", any backslash or colon, bytes that are not valid UTF-8, and
    // control bytes 0x00 to 0x1F and 0x7F; for example, "a:b" and "x\x01" both fail.
    if (name.isEmpty() || name == "." || name == "..") return false;
    if (name.contains('\\') || name.contains(':')) return false;
    // Decoding replaces invalid UTF-8 sequences with replacement characters, so any such name
    // fails to re-encode to the same bytes.
    if (QString::fromUtf8(name).toUtf8() != name) return false;
    return std::none_of(name.begin(), name.end(), [](char byte) {
        const auto value = static_cast<unsigned char>(byte);
        return value <= 0x1F || value == 0x7F;
    });
}

// Rejects relative paths outright. Otherwise returns the snapshot record or {"error"}.
QJsonObject directorySnapshot(const QString& path) {
    if (!path.startsWith(u'/')) return failed(QStringLiteral("Original application directory must be an absolute path"));
    // Starts from the root and opens each component relative to the previous one with O_NOFOLLOW;
    // "/srv/app", for example, opens "srv" and then "app", so no component may be a symlink.
    int fd = ::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return failed(QStringLiteral("Cannot open nonsymlink source directory: ") + path + QStringLiteral(": ") +
                      systemError(errno));
    for (const QString& component : path.split(u'/', Qt::SkipEmptyParts)) {
        const QByteArray name = component.toUtf8();
        if (!safeSourceName(name)) {
            ::close(fd);
            return failed(QStringLiteral("Unsafe source directory path component: ") + component);
        }
        const int next = ::openat(fd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        // errno is saved before close(), which may change it.
        const int code = errno;
        ::close(fd);
        if (next < 0)
            return failed(QStringLiteral("Cannot open nonsymlink source directory: ") + path + QStringLiteral(": ") +
                          systemError(code));
        fd = next;
    }
    // Closer owns the final directory descriptor, and walk works on its own duplicate.
    Closer closer{fd};
    Inventory inventory;
    if (!inventory.walk(fd, QString())) return failed(inventory.error);
    QJsonArray files;
    for (const QJsonObject& record : std::as_const(inventory.files)) files.append(record);
    // Sorting means two snapshots of the same tree compare equal whatever order readdir returned.
    std::sort(inventory.directories.begin(), inventory.directories.end());
    return QJsonObject{{QStringLiteral("kind"), QStringLiteral("directory")},
                       {QStringLiteral("path"), path},
                       {QStringLiteral("files"), files},
                       {QStringLiteral("directories"), QJsonArray::fromStringList(inventory.directories)}};
}

QJsonObject sourcePreservation(const QJsonObject& source) {
    if (source.value(u"kind").toString() == u"directory") {
        const QJsonObject fresh = directorySnapshot(source.value(u"path").toString());
        if (fresh.contains(u"error")) return fresh;
        // QJsonObject equality covers every path, size, digest and directory, so any change at all
        // fails.
        if (fresh == source) return fresh;
        return failed(QStringLiteral("Original application directory inventory or bytes changed during integration scenario"));
    }
    QString error;
    const QString sum = digest(source.value(u"path").toString(), error);
    if (!error.isEmpty()) return failed(error);
    // For an installer, the supplied record is returned when the digest still matches.
    if (sum == source.value(u"installer_sha256").toString()) return source;
    return failed(QStringLiteral("Original installer changed during integration scenario"));
}

namespace {

// The directory-source half of the asset evidence: strict schema 2 and a
// manifest that names exactly the catalog's files as the source holds them.
QString directoryManifestMatches(const QJsonObject& manifest, const QJsonObject& source) {
    const QJsonObject expectedSource{{QStringLiteral("kind"), QStringLiteral("directory")},
                                     {QStringLiteral("path"), source.value(u"path")}};
    // The manifest must have exactly three keys. schema_version must be 2, and source must equal
    // {"kind": "directory", "path": the source's path} with no other keys.
    const bool strict = manifest.size() == 3 && manifest.value(u"schema_version").toInt() == 2 &&
                        manifest.value(u"source").isObject() && manifest.value(u"source").toObject() == expectedSource;
    const bool schemaOneKeys = manifest.contains(u"installer_sha256") || manifest.contains(u"installer_size") ||
                               manifest.contains(u"inno_data_version") || manifest.contains(u"extractor_sha256");
    if (!strict || schemaOneKeys) return QStringLiteral("Validated directory manifest metadata is not truthful strict schema 2");

    // The snapshot is keyed by its "app/"-prefixed paths.
    QHash<QString, QJsonObject> snapshot;
    for (const QJsonValue& value : source.value(u"files").toArray()) {
        const QJsonObject record = value.toObject();
        snapshot.insert(record.value(u"path").toString(), record);
    }
    // The prefix says where catalog paths sit in the snapshot. With the executable at "app/",
    // catalog "app/x" is looked up as "app/x"; with it at "app/app/", the lookup becomes
    // "app/app/x".
    QString prefix;
    if (snapshot.contains(QStringLiteral("app/Kestavo.exe")))
        prefix = QString();
    else if (snapshot.contains(QStringLiteral("app/app/Kestavo.exe")))
        prefix = QStringLiteral("app/");
    else
        return QStringLiteral("Actual original source has no raw or wrapped Kestavo.exe anchor");

    static std::once_flag registered;
    // call_once registers the resource exactly once, even when several pool threads reach here
    // together.
    std::call_once(registered, registerCatalogForEvidence);
    QString error;
    const QJsonObject catalog = jsonFile(QStringLiteral(":/assets/original-assets.json"), error);
    if (!error.isEmpty()) return error;
    QMap<QString, QJsonObject> expected;
    for (const QJsonValue& value : catalog.value(u"files").toArray()) {
        const QJsonObject record = value.toObject();
        const QString path = record.value(u"path").toString();
        // A catalog file missing from the snapshot yields an empty object that holds only "path",
        // so it differs from the record. Overwriting "path" lets the comparison ignore the prefix.
        QJsonObject found = snapshot.value(prefix + path);
        found.insert(QStringLiteral("path"), path);
        if (!path.startsWith(u"app/") || found != record)
            return QStringLiteral("Trusted catalog record differs from the actual original source: ") + path;
        expected.insert(path, found);
    }
    const QJsonArray files = manifest.value(u"files").toArray();
    QMap<QString, QJsonObject> listed;
    for (const QJsonValue& value : files) {
        const QJsonObject record = value.toObject();
        listed.insert(record.value(u"path").toString(), record);
    }
    // Duplicate paths in the manifest collapse in listed, so the separate size comparison catches
    // them. Three entries naming two distinct catalog paths fails here.
    if (expected.isEmpty() || files.size() != expected.size() || listed != expected)
        return QStringLiteral("Validated manifest differs from the complete actual original catalog inventory");
    return {};
}

}  // namespace

QJsonObject assetEvidence(const QString& directory, const QJsonObject& source) {
    // The asset directory must pass validateAssets before its manifest is even read.
    const QString invalid = validateAssets(directory);
    if (!invalid.isEmpty()) return failed(invalid);
    const QString manifestPath = directory + QStringLiteral("/asset-manifest.json");
    QString error;
    const QJsonObject manifest = jsonFile(manifestPath, error);
    if (!error.isEmpty()) return failed(error);
    const QJsonArray files = manifest.value(u"files").toArray();
    if (source.value(u"kind").toString() != u"directory") {
        if (manifest.value(u"installer_sha256").toString() != source.value(u"installer_sha256").toString())
            return failed(QStringLiteral("Validated manifest installer digest differs from the supplied original installer"));
        // For installer sources, only a minimum file count is checked here.
        if (files.size() < CatalogFileCount)
            return failed(QStringLiteral("Actual validated original payload contains fewer than 73 files"));
    } else {
        const QString mismatch = directoryManifestMatches(manifest, source);
        if (!mismatch.isEmpty()) return failed(mismatch);
    }
    // The returned digest covers the manifest file's exact bytes, so later jobs can detect any
    // rewrite of it.
    const QString sum = digest(manifestPath, error);
    if (!error.isEmpty()) return failed(error);
    return QJsonObject{{QStringLiteral("manifest_sha256"), sum},
                       {QStringLiteral("files"), files.size()},
                       {QStringLiteral("manifest"), manifest}};
}
