#pragma once

// The system calls the ghost files are read and written with. The base class
// makes the real calls; a test derives from it to fail one call in the middle
// of a read or a save, which no real file can be made to do on demand.

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <optional>

#include "game/ghost_track.hpp"

namespace vrel::game {

class GhostFileSystem {
public:
    virtual ~GhostFileSystem();

    virtual int open(const char* path, int flags);
    virtual int openat(int directory, const char* name, int flags, mode_t mode);
    virtual int fstat(int fd, struct stat* info);
    virtual ssize_t read(int fd, void* buffer, std::size_t size);
    virtual ssize_t write(int fd, const void* buffer, std::size_t size);
    virtual int fsync(int fd);
    virtual int close(int fd);
    virtual int renameat(int from_directory, const char* from, int to_directory, const char* to);
    virtual int unlinkat(int directory, const char* name, int flags);
};

// The ghost file operations of ghost_file.hpp through the given calls.
std::optional<GhostTrack> load_ghost(const std::filesystem::path& path, GhostFileSystem& files);
void save_local_ghost(const GhostTrack& track, GhostFileSystem& files);
void save_ghost_archive(const GhostTrack& track, GhostFileSystem& files);

}  // namespace vrel::game
