#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vrel::assets {

// One member of a WRS3 container, in table order.
struct Entry {
    std::string name;
    std::uint32_t packed_size = 0;
    std::uint32_t unpacked_size = 0;
    std::uint64_t data_offset = 0;
};

// Opens the container, walks and validates its whole table and returns the entries.
std::vector<Entry> list_resources(const std::filesystem::path& container);

// The one-byte constant every stored name byte is combined with by exclusive-or.
inline constexpr std::uint8_t wrs3_name_scramble = 0x5A;

// The largest loose file, packed or unpacked member the reader accepts.
inline constexpr std::uint64_t max_resource_bytes = 268'435'456;

namespace detail {

// A member name that cannot leave its directory: not empty, not ".", no "..",
// no control byte, '/', ':', '\\' or 0x7F.
bool safe_name(std::string_view name);

// Throws std::runtime_error "resource '<path>': <message>".
[[noreturn]] void resource_failure(const std::filesystem::path& path, std::string_view message);

// Walks the table of container bytes already in memory (the same rules as
// list_resources); failures name `path`.
std::vector<Entry> scan_container(std::span<const std::uint8_t> bytes, const std::filesystem::path& path);

// Unpacks one LZSS member into exactly `unpacked_size` bytes; failures name
// `path` and mention the entry's name.
std::vector<std::uint8_t> unpack_lzss(std::span<const std::uint8_t> packed, std::uint32_t unpacked_size,
                                      std::string_view entry_name, const std::filesystem::path& path);

}  // namespace detail
}  // namespace vrel::assets
