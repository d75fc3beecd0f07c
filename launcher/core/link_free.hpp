#pragma once

#include <QString>

// Opens a directory component by component without following any symbolic
// link on the way. Returns an O_CLOEXEC descriptor the caller closes, or -1.
int openDirectory(const QString& path);

// Owns one POSIX descriptor and closes it on every way out.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd = -1) : fd_(fd) {}
    ~FileDescriptor();
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }

private:
    int fd_;
};
