#include "assets/resource_file.hpp"

#include <limits>

namespace vrel::assets::detail {

ResourceFile::ResourceFile(const std::filesystem::path& path) {
    const auto& text = path.native();
    if (text.empty() || text.find('\0') != std::string::npos) resource_failure(path, "empty path or embedded NUL");
    // A directory opens as a stream on Linux; it is no file to read.
    std::error_code error;
    if (std::filesystem::is_directory(path, error)) resource_failure(path, "cannot open file");
    stream_.open(path, std::ios::binary | std::ios::in);
    if (!stream_.is_open()) resource_failure(path, "cannot open file");
    stream_.seekg(0, std::ios::end);
    const auto end = stream_.tellg();
    if (!stream_ || end < 0) resource_failure(path, "cannot determine file size");
    size_ = static_cast<std::uint64_t>(end);
    stream_.seekg(0, std::ios::beg);
    if (!stream_) resource_failure(path, "cannot seek to file start");
}

bool ResourceFile::seek(std::uint64_t offset) {
    if (offset > static_cast<std::uint64_t>(std::numeric_limits<std::streamoff>::max())) return false;
    stream_.seekg(static_cast<std::streamoff>(offset), std::ios::beg);
    return static_cast<bool>(stream_);
}

bool ResourceFile::read(std::uint8_t* out, std::size_t count) {
    if (count == 0) return true;
    stream_.read(reinterpret_cast<char*>(out), static_cast<std::streamsize>(count));
    return static_cast<std::size_t>(stream_.gcount()) == count && static_cast<bool>(stream_);
}

}  // namespace vrel::assets::detail
