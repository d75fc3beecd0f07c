#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "assets/wrs3_container.hpp"

namespace vrel::assets::detail {

// What tells an opened file apart from any other file and from its own
// earlier contents: device and inode, size, and the modification and status
// change times in nanoseconds.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    std::int64_t modified_ns = 0;
    std::int64_t changed_ns = 0;

    bool operator==(const FileIdentity&) const = default;
};

// A file of the game data opened for reading as raw bytes; every failure is
// reported through resource_failure with the path it was opened with.
class ResourceFile {
public:
    explicit ResourceFile(const std::filesystem::path& path);
    ~ResourceFile();
    ResourceFile(const ResourceFile&) = delete;
    ResourceFile& operator=(const ResourceFile&) = delete;

    std::uint64_t size() const { return size_; }
    // The identity of the file this object holds open, not of whatever the
    // path names by now.
    const FileIdentity& identity() const { return identity_; }
    bool seek(std::uint64_t offset);
    bool read(std::uint8_t* out, std::size_t count);

private:
    int descriptor_ = -1;
    std::uint64_t size_ = 0;
    std::uint64_t position_ = 0;
    FileIdentity identity_;
};

std::vector<Entry> scan_container_file(ResourceFile& file, const std::filesystem::path& path);

}  // namespace vrel::assets::detail
