/*
 * Checks an installed version directory against the signed manifest stored inside it, and provides
 * the file hashing and exclusive-create writing used by other steps. installed reads and verifies
 * the stored signature and manifest. For full verification it then checks each listed file's type,
 * link count, mode and SHA-256. Finally it walks the whole tree so that no unlisted file,
 * directory, link or special entry can remain.
 */
#include "core/installed_tree.hpp"

#include "core/payload_paths.hpp"
#include "core/sha256.hpp"
#include "core/support.hpp"

#include <QFile>
#include <QSet>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <filesystem>

namespace vrel_update {

QString fileDigest(const QString& path, qint64 expectedSize) {
    checkCancel();
    QFile file(path);
    // The size is compared before hashing, so a file of the wrong length fails without being read.
    require(file.open(QIODevice::ReadOnly) && file.size() == expectedSize, "File missing or size mismatch: " + path);
    Sha256 hash;
    QByteArray buffer(65536, Qt::Uninitialized);
    while (!file.atEnd()) {
        checkCancel();
        const qint64 count = file.read(buffer.data(), buffer.size());
        // A read returning zero or less before atEnd ends the loop with an error instead of
        // spinning.
        require(count > 0, "Hash read failed: " + path);
        hash.addData(buffer.constData(), count);
    }
    return hash.hexResult();
}

void writeFile(const QString& path, const QByteArray& bytes) {
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    require(fd >= 0, "Cannot write staged metadata");
    const ssize_t written = ::write(fd, bytes.constData(), size_t(bytes.size()));
    // One write call must take every byte; a short write counts as failure.
    if (written != bytes.size()) {
        ::close(fd);
        fail("Cannot write staged metadata");
    }
    // The descriptor is closed on every path before an exception leaves this function.
    try {
        durableFile(fd);
    } catch (...) {
        ::close(fd);
        throw;
    }
    ::close(fd);
}

Manifest installed(const Config& config, const QString& version, Verification verification) {
    const QString directory = config.install_root + "/versions/" + version;
    noSymlinks(directory);
    const QByteArray signature = localBytes(directory + "/.vrel-manifest.sig", signatureLimit);
    const QByteArray bytes = localBytes(directory + "/.vrel-manifest.json", manifestLimit);
    // The signature is checked over the exact stored bytes before the version is compared.
    const Manifest result = manifest(bytes, signature, config.trusted_key);
    require(result.version == version, "Installed signed manifest version mismatch");
    if (verification == Verification::SignatureOnly) return result;

    // payloadPath rejects any component starting with a dot, so these two names can never collide
    // with listed files.
    QSet<QString> allowedFiles{".vrel-manifest.json", ".vrel-manifest.sig"};
    QSet<QString> allowedDirectories;
    for (const FileRecord& record : result.files) {
        allowedFiles.insert(record.path);
        // Records every directory prefix; for example, "share/doc/x/README.md" adds "share",
        // "share/doc" and "share/doc/x".
        for (qsizetype slash = record.path.indexOf('/'); slash >= 0; slash = record.path.indexOf('/', slash + 1))
            allowedDirectories.insert(record.path.left(slash));
        const QString path = directory + "/" + record.path;
        noSymlinks(path.left(path.lastIndexOf('/')));
        struct stat info {};
        const bool sound = ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISREG(info.st_mode) &&
                           info.st_nlink == 1 && (info.st_mode & 07777) == installedMode(record.path);
        require(sound, "Installed file integrity/mode failure: " + record.path);
        require(fileDigest(path, record.size) == record.sha256,
                "Installed file integrity/mode failure: " + record.path);
    }

    namespace fs = std::filesystem;
    const fs::path base(QFile::encodeName(directory).toStdString());
    // lstat below reports symlinks as themselves, so a link to a directory takes the else branch
    // and fails.
    for (auto it = fs::recursive_directory_iterator(base); it != fs::recursive_directory_iterator(); ++it) {
        checkCancel();
        const QString relative =
            QFile::decodeName(QByteArray::fromStdString(it->path().lexically_relative(base).string()));
        struct stat info {};
        require(::lstat(it->path().c_str(), &info) == 0, "Cannot inspect installed inventory");
        if (S_ISDIR(info.st_mode)) {
            // A directory that holds no listed file, including an empty one, fails here.
            require(allowedDirectories.contains(relative), "Unlisted installed directory");
        } else {
            require(S_ISREG(info.st_mode) && info.st_nlink == 1 && allowedFiles.contains(relative),
                    "Unlisted/link/special installed entry");
        }
    }
    return result;
}

}  // namespace vrel_update
