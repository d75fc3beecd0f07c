#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <vector>

#include "assets/wrs3_container.hpp"

namespace vrel::assets::detail {

// A file of the game data opened for reading as raw bytes; every failure is
// reported through resource_failure with the path it was opened with.
class ResourceFile {
public:
    explicit ResourceFile(const std::filesystem::path& path);

    std::uint64_t size() const { return size_; }
    bool seek(std::uint64_t offset);
    bool read(std::uint8_t* out, std::size_t count);

private:
    std::ifstream stream_;
    std::uint64_t size_ = 0;
};

std::vector<Entry> scan_container_file(ResourceFile& file, const std::filesystem::path& path);

}  // namespace vrel::assets::detail
