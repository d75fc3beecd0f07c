#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

namespace vrel::assets {

// Reads one resource whole. A path whose text holds "::" names a member of a
// WRS3 container ("container::member") and yields its unpacked bytes; any other
// path is a loose file. Failures throw std::runtime_error
// "resource '<path>': <reason>".
std::vector<std::uint8_t> read_resource(const std::filesystem::path& path);

}  // namespace vrel::assets
