/*
 * Walks a path from the root or the working directory with openat and O_NOFOLLOW, so that no
 * component may be a symbolic link; FileDescriptor closes a descriptor on scope exit.
 */
#include "core/link_free.hpp"

#include <QStringList>

#include <fcntl.h>
#include <unistd.h>

FileDescriptor::~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
}

int openDirectory(const QString& path) {
    if (path.isEmpty() || path.contains(QChar(u'\0'))) return -1;
    int fd = ::open(path.startsWith(u'/') ? "/" : ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return -1;
    // "." and ".." are opened like any other part: neither can be a link.
    const QStringList parts = path.split(u'/', Qt::SkipEmptyParts);
    for (const QString& part : parts) {
        const QByteArray name = part.toLocal8Bit();
        // Each parent descriptor is closed whether the child opens or fails, so only the final
        // descriptor stays open.
        const int next = ::openat(fd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        ::close(fd);
        if (next < 0) return -1;
        fd = next;
    }
    return fd;
}
