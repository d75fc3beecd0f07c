#pragma once

#include <QString>

#include <memory>

namespace vrel_update {

// The install root's lock for the whole run; a second updater fails at once.
class InstallLock {
public:
    explicit InstallLock(const QString& installRoot);
    ~InstallLock();
    InstallLock(const InstallLock&) = delete;
    InstallLock& operator=(const InstallLock&) = delete;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace vrel_update
