#include "core/install_lock.hpp"

#include "core/support.hpp"

#include <QFile>
#include <QLockFile>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <chrono>
#include <thread>

namespace vrel_update {
namespace {

// An empty lock file that no process holds: its creator was killed between creating and filling it.
bool emptyAndUnheld(const QByteArray& path, struct stat& info) {
    const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    bool abandoned =
        ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size == 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    return abandoned;
}

// QLockFile never takes over a lock file without its owner's record, so a run killed while creating
// the file would block every later run. Such a file is removed once it has stayed empty and unheld
// for a second, far longer than a live updater needs to fill it.
bool removeAbandonedEmptyLock(const QString& lockPath) {
    const QByteArray path = QFile::encodeName(lockPath);
    struct stat first {};
    if (!emptyAndUnheld(path, first)) return false;
    std::this_thread::sleep_for(std::chrono::seconds(1));
    struct stat second {};
    if (!emptyAndUnheld(path, second) || second.st_ino != first.st_ino) return false;
    return ::unlink(path.constData()) == 0;
}

}  // namespace

struct InstallLock::Impl {
    explicit Impl(const QString& path) : lock(path) {}
    QLockFile lock;
};

InstallLock::InstallLock(const QString& installRoot) : impl_(std::make_unique<Impl>(installRoot + "/.update.lock")) {
    impl_->lock.setStaleLockTime(0);
    bool locked = impl_->lock.tryLock(0);
    if (!locked && removeAbandonedEmptyLock(installRoot + "/.update.lock")) locked = impl_->lock.tryLock(0);
    require(locked, "Another updater owns the install lock");
}

InstallLock::~InstallLock() = default;

}  // namespace vrel_update
