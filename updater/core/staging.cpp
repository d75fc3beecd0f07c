/*
 * Turns a verified release into a preserved directory versions/<version>. If that directory
 * already exists, prepareRelease checks it against the signed manifest. Otherwise it downloads or
 * copies the package into a private staging directory and checks its size and SHA-256. It then
 * extracts each listed tar entry with its own size and hash check, adds the manifest and
 * signature, syncs the tree and renames it into place without replacing anything. Each failure
 * throws, and QTemporaryDir removes the staging directory, so the target appears only through the
 * final rename. checkCancel runs between the steps and inside every copy loop.
 */
#include "core/staging.hpp"

#include "core/installed_tree.hpp"
#include "core/payload_paths.hpp"
#include "core/sha256.hpp"
#include "core/support.hpp"
#include "core/transport.hpp"
#include "core/version.hpp"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QTemporaryDir>

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cstdio>
#include <memory>

namespace vrel_update {
namespace {

constexpr qint64 chunkSize = 65536;

// Owns a POSIX descriptor so every failure path closes it.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// O_EXCL with O_NOFOLLOW fails when anything already sits at the path, a symlink included, so only
// a fresh file with owner-only mode 0600 is opened.
int createNew(const QString& path) {
    return ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
}

// Loops because write may store fewer bytes than asked. A zero or negative return counts as
// failure.
bool writeAll(int fd, const char* data, qint64 size) {
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size_t(size));
        if (written <= 0) return false;
        data += written;
        size -= written;
    }
    return true;
}

// The target is created only when the source opened with the signed size. Otherwise descriptor -1
// lets one require reject both cases. The copied bound stops a source that grows while it is read.
void copyLocalPackage(const Release& release, const QString& packagePath, PackageProgress& progress) {
    QFile source(release.packagePath);
    const bool opened = source.open(QIODevice::ReadOnly) && source.size() == release.manifest.packageSize;
    const Descriptor target(opened ? createNew(packagePath) : -1);
    require(opened && target.get() >= 0, "Cannot copy local release package or size mismatch");
    QByteArray buffer(chunkSize, Qt::Uninitialized);
    qint64 copied = 0;
    while (!source.atEnd()) {
        checkCancel();
        const qint64 count = source.read(buffer.data(), chunkSize);
        require(count > 0 && copied + count <= release.manifest.packageSize &&
                    writeAll(target.get(), buffer.constData(), count),
                "Local package read/write failed");
        copied += count;
        // received is what prepareRelease later compares with the signed total.
        progress.received += count;
        progress.throttledReport();
    }
    durableFile(target.get());
}

void downloadPackage(QNetworkAccessManager& manager, const Release& release, const QString& packagePath,
                     PackageProgress& progress) {
    // The existence check and NewOnly ensure an existing file is never truncated. download uses
    // the signed size as its byte limit.
    QFile file(packagePath);
    require(!QFileInfo::exists(packagePath) && file.open(QIODevice::WriteOnly | QIODevice::NewOnly),
            "Cannot create download staging file");
    download(manager, release.packageUrl, file, release.manifest.packageSize, &progress);
    require(file.flush(), "Cannot flush update file");
    // flush moves Qt's buffer into the descriptor before fsync makes it durable.
    durableFile(file.handle());
}

using ArchivePtr = std::unique_ptr<archive, decltype(&archive_read_free)>;

// Streams one archive entry into its staged file, hashing as it writes.
void extractEntry(archive* reader, const FileRecord& record, const QString& stagedPath) {
    // Parents are created on demand, since the archive may hold only regular files.
    require(QDir().mkpath(QFileInfo(stagedPath).path()), "Cannot create staged directory");
    const Descriptor file(createNew(stagedPath));
    require(file.get() >= 0, "Cannot create staged file");
    Sha256 hash;
    QByteArray buffer(chunkSize, Qt::Uninitialized);
    qint64 total = 0;
    la_ssize_t count = 0;
    // archive_read_data returns 0 at the end of the entry and a negative value on error. The total
    // is checked before each write, so output past the declared size is never written.
    while ((count = archive_read_data(reader, buffer.data(), size_t(chunkSize))) > 0) {
        checkCancel();
        require(total + count <= record.size && writeAll(file.get(), buffer.constData(), count),
                "Archive decompression/write exceeds declared size");
        total += count;
        hash.addData(buffer.constData(), count);
    }
    // count == 0 separates a clean end from a read error. Both the size and the hash must match
    // the signed record.
    require(count == 0 && total == record.size && hash.hexResult() == record.sha256,
            "Extracted file hash/size mismatch");
    // The mode is set through the descriptor, so it applies to the file just written.
    require(::fchmod(file.get(), installedMode(record.path)) == 0, "Cannot set staged file permissions");
    durableFile(file.get());
}

void extractPackage(const Release& release, const QString& packagePath, const QString& treePath) {
    ArchivePtr reader(archive_read_new(), archive_read_free);
    require(reader != nullptr, "Cannot allocate archive reader");
    archive_read_support_filter_gzip(reader.get());
    archive_read_support_format_tar(reader.get());
    require(archive_read_open_filename(reader.get(), QFile::encodeName(packagePath).constData(), size_t(chunkSize)) ==
                ARCHIVE_OK,
            "Cannot open native tar package");

    // Maps each signed path to its record. seen stops a repeated path from overwriting an earlier
    // entry.
    QHash<QString, FileRecord> expected;
    for (const FileRecord& record : release.manifest.files) expected.insert(record.path, record);
    QSet<QString> seen;
    archive_entry* entry = nullptr;
    int status = ARCHIVE_OK;
    while ((status = archive_read_next_header(reader.get(), &entry)) == ARCHIVE_OK) {
        checkCancel();
        const char* rawName = archive_entry_pathname(entry);
        require(rawName != nullptr, "Archive path missing");
        const QByteArray raw(rawName);
        // The UTF-8 round trip refuses names that are not valid UTF-8, because fromUtf8 would
        // replace the bad bytes and the comparison would then differ.
        const QString path = QString::fromUtf8(raw);
        require(path.toUtf8() == raw && payloadPath(path) && expected.contains(path) && !seen.contains(path),
                "Unsafe, duplicate or unlisted archive entry");
        // Only plain regular files are staged. A link, device, directory or sparse entry fails the
        // whole package.
        require(archive_entry_filetype(entry) == AE_IFREG && archive_entry_symlink(entry) == nullptr &&
                    archive_entry_hardlink(entry) == nullptr && archive_entry_sparse_count(entry) == 0,
                "Archive links/sparse/special entries are forbidden");
        const FileRecord& record = expected[path];
        require(archive_entry_size_is_set(entry) && archive_entry_size(entry) == record.size,
                "Archive entry size mismatch");
        extractEntry(reader.get(), record, treePath + "/" + path);
        seen.insert(path);
    }
    // EOF alone is not enough: every manifest file must have appeared, so a truncated archive
    // fails.
    require(status == ARCHIVE_EOF && seen.size() == expected.size(), "Malformed or incomplete archive");
    require(archive_read_close(reader.get()) == ARCHIVE_OK, "Archive close failed");
}

// Each subdirectory is synced, then the root last, so every new directory entry reaches disk
// before the rename.
void syncTree(const QString& treePath) {
    QDirIterator it(treePath, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) syncDirectory(it.next());
    syncDirectory(treePath);
}

}  // namespace

// Returns true when the version directory already existed and matched, and false after a new one
// was staged and renamed in. An older version than the active one is refused.
bool prepareRelease(QNetworkAccessManager& manager, const Config& config, const Release& release,
                    const QString& activeVersion) {
    const Manifest& signedManifest = release.manifest;
    require(activeVersion.isEmpty() || compareVersion(signedManifest.version, activeVersion) >= 0,
            "Downgrade refused; use explicit rollback for a preserved version");
    checkCancel();

    const QString target = config.install_root + "/versions/" + signedManifest.version;
    const QFileInfo targetInfo(target);
    // isSymLink catches a dangling link, which exists() reports as missing.
    if (targetInfo.exists() || targetInfo.isSymLink()) {
        updateStage("verify");
        // The active version is read with SignatureOnly and any other version with Full. Either
        // way, the stored manifest and signature bytes must equal the release's.
        const Manifest stored =
            installed(config, signedManifest.version,
                      signedManifest.version == activeVersion ? Verification::SignatureOnly : Verification::Full);
        require(stored.bytes == signedManifest.bytes && stored.signature == signedManifest.signature,
                "Existing preserved version differs from this signed release; never overwrite");
        checkCancel();
        return true;
    }

    // Staging inside the install root keeps the final rename on one filesystem. QTemporaryDir
    // deletes whatever remains on exit, including after a throw.
    QTemporaryDir staging(config.install_root + "/.staging-XXXXXX");
    require(staging.isValid(), "Cannot create private staging directory");
    const QString packagePath = staging.path() + "/package.tar.gz";

    PackageProgress progress;
    progress.total = signedManifest.packageSize;
    progress.timer.start();
    progress.report();
    // An empty packagePath means the package is fetched from packageUrl.
    if (release.packagePath.isEmpty())
        downloadPackage(manager, release, packagePath, progress);
    else
        copyLocalPackage(release, packagePath, progress);
    require(progress.received == progress.total, "Package transfer size mismatch");
    progress.report();

    updateStage("verify");
    // The hash is taken from the staged copy, so the bytes extracted are the bytes that were
    // verified.
    require(fileDigest(packagePath, signedManifest.packageSize) == signedManifest.packageSha256,
            "Package SHA256 mismatch");

    const QString treePath = staging.path() + "/tree";
    require(QDir().mkdir(treePath), "Cannot create extraction staging directory");
    updateStage("extract");
    extractPackage(release, packagePath, treePath);
    writeFile(treePath + "/.vrel-manifest.json", signedManifest.bytes);
    writeFile(treePath + "/.vrel-manifest.sig", signedManifest.signature);
    syncTree(treePath);

    updateStage("preserve");
    checkCancel();
    // RENAME_NOREPLACE fails if the target appeared since the check above, so no version is
    // overwritten. Syncing versions afterwards makes the new entry durable.
    require(::renameat2(AT_FDCWD, QFile::encodeName(treePath).constData(), AT_FDCWD,
                        QFile::encodeName(target).constData(), RENAME_NOREPLACE) == 0,
            "Cannot preserve staged version");
    syncDirectory(config.install_root + "/versions");
    checkCancel();
    return false;
}

}  // namespace vrel_update
