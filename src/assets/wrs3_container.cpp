/*
 * Reads and validates the entry table of a WRS3 container, either from bytes already in memory or
 * from an open resource file, through one template walk that needs only read and seek. After
 * checking the four-byte signature, the walk reads 40-byte headers one after another, each
 * followed directly by its packed data. It stops at the end of the container or at an all-zero
 * terminal header that ends exactly there. Names are unscrambled by exclusive-or and checked,
 * sizes are bounded, and duplicates are rejected once the walk is done. Every failure throws
 * through resource_failure, naming the container path.
 */
#include "assets/wrs3_container.hpp"

#include <array>
#include <cstring>
#include <stdexcept>
#include <string>
#include <unordered_set>

#include "assets/container_tables.hpp"
#include "assets/resource_file.hpp"

namespace vrel::assets {
namespace {

// Each header is a 32-byte name field followed by two big-endian 32-bit sizes: packed at byte 32
// and unpacked at byte 36.
constexpr std::size_t header_bytes = 40;
constexpr std::size_t name_bytes = 32;
constexpr std::array<std::uint8_t, 4> signature{'W', 'R', 'S', '3'};

// Example: the bytes 00 00 01 00 give 256.
std::uint32_t big_endian(const std::uint8_t* at) {
    return (std::uint32_t{at[0]} << 24) | (std::uint32_t{at[1]} << 16) | (std::uint32_t{at[2]} << 8) | at[3];
}

// Container bytes already in memory, read with the same calls as a file.
class MemorySource {
public:
    explicit MemorySource(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
    bool seek(std::uint64_t offset) {
        // Seeking exactly to the end is allowed, so skipping over the last entry's data succeeds.
        if (offset > bytes_.size()) return false;
        position_ = offset;
        return true;
    }
    bool read(std::uint8_t* out, std::size_t count) {
        // The request is compared with the bytes left rather than added to the position, so the
        // check cannot overflow. seek and read keep the position within the span.
        if (count > bytes_.size() - position_) return false;
        if (count != 0) std::memcpy(out, bytes_.data() + position_, count);
        position_ += count;
        return true;
    }

private:
    std::span<const std::uint8_t> bytes_;
    std::uint64_t position_ = 0;
};

// Walks the entry table of a container of `size` bytes positioned at its start.
template <typename Source>
std::vector<Entry> scan(Source& source, std::uint64_t size, const std::filesystem::path& path) {
    std::array<std::uint8_t, 4> head{};
    if (!source.read(head.data(), head.size()))
        detail::resource_failure(path, "truncated or unreadable WRS3 signature");
    if (head != signature) detail::resource_failure(path, "unsupported archive signature (only WRS3 is supported)");

    std::vector<Entry> entries;
    // Mirrors the source's read position, starting just past the signature.
    std::uint64_t offset = 4;
    while (offset < size) {
        // A tail shorter than a header fails here with its offset. For example, 30 stray bytes
        // after the last entry.
        if (size - offset < header_bytes)
            detail::resource_failure(path, "truncated entry header at offset " + std::to_string(offset));
        std::array<std::uint8_t, header_bytes> header{};
        if (!source.read(header.data(), header.size()))
            detail::resource_failure(path, "truncated or unreadable entry header");
        // A header whose first byte is zero is accepted only as a fully zero header ending exactly
        // at the container's end. Anything else beginning with zero fails.
        if (header[0] == 0) {
            bool all_zero = true;
            for (auto byte : header) all_zero = all_zero && byte == 0;
            if (offset + header_bytes == size && all_zero) break;
            detail::resource_failure(path, "invalid terminal header at offset " + std::to_string(offset));
        }
        std::string name;
        // The name ends at the first zero stored byte. A field with no zero yields a 32-character
        // name.
        for (std::size_t i = 0; i < name_bytes && header[i] != 0; ++i)
            name.push_back(static_cast<char>(header[i] ^ wrs3_name_scramble));
        if (!detail::safe_name(name))
            detail::resource_failure(path, "unsafe entry name at offset " + std::to_string(offset));
        const std::uint32_t packed = big_endian(header.data() + 32);
        const std::uint32_t unpacked = big_endian(header.data() + 36);
        if (packed > max_resource_bytes || unpacked > max_resource_bytes)
            detail::resource_failure(path, "entry '" + name + "' exceeds the 256 MiB resource limit");
        // Both sizes zero marks an empty member; exactly one of them being zero fails.
        if ((packed == 0) != (unpacked == 0))
            detail::resource_failure(path, "entry '" + name + "' has inconsistent empty sizes");
        const std::uint64_t data_offset = offset + header_bytes;
        // Cannot underflow, because the header check above guarantees at least 40 bytes after
        // `offset`.
        if (packed > size - data_offset)
            detail::resource_failure(path, "truncated packed data for entry '" + name + "'");
        entries.push_back(Entry{name, packed, unpacked, data_offset});
        if (!source.seek(data_offset + packed)) detail::resource_failure(path, "cannot seek past entry '" + name + "'");
        offset = data_offset + packed;
    }

    // Checked after the walk, so a damaged header anywhere wins over a duplicate.
    std::unordered_set<std::string_view> seen;
    // The set's views point into the names held by `entries`, which is not modified during this
    // loop.
    for (const auto& entry : entries)
        if (!seen.insert(entry.name).second)
            detail::resource_failure(path, "duplicate entry name '" + entry.name + "'");
    return entries;
}

}  // namespace

namespace detail {

bool safe_name(std::string_view name) {
    // Stricter than resource_name: it also rejects control bytes and 0x7F.
    if (name.empty() || name == "." || name.find("..") != std::string_view::npos) return false;
    for (char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F || c == '/' || c == ':' || c == '\\') return false;
    }
    return true;
}

void resource_failure(const std::filesystem::path& path, std::string_view message) {
    throw std::runtime_error("resource '" + path.native() + "': " + std::string(message));
}

std::vector<Entry> scan_container(std::span<const std::uint8_t> bytes, const std::filesystem::path& path) {
    MemorySource source(bytes);
    return scan(source, bytes.size(), path);
}

std::vector<Entry> scan_container_file(ResourceFile& file, const std::filesystem::path& path) {
    return scan(file, file.size(), path);
}

}  // namespace detail

// The entries come from the table that container_tables() provides for this open file.
std::vector<Entry> list_resources(const std::filesystem::path& container) {
    detail::ResourceFile file(container);
    return detail::container_tables().table(file, container)->entries();
}

}  // namespace vrel::assets
