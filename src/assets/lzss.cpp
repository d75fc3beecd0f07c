#include <array>
#include <string>

#include "assets/wrs3_container.hpp"

namespace vrel::assets::detail {

std::vector<std::uint8_t> unpack_lzss(std::span<const std::uint8_t> packed, std::uint32_t unpacked_size,
                                      std::string_view entry_name, const std::filesystem::path& path) {
    const auto fail = [&](const char* what) {
        resource_failure(path, std::string(what) + " for entry '" + std::string(entry_name) + "'");
    };
    constexpr std::size_t ring_size = 4096;
    constexpr std::size_t ring_mask = ring_size - 1;
    std::array<std::uint8_t, ring_size> ring;
    ring.fill(0x20);
    std::size_t ring_write = 4078;

    std::vector<std::uint8_t> out(unpacked_size);
    std::uint8_t* const dest = out.data();
    const std::uint8_t* const in = packed.data();
    const std::size_t in_size = packed.size();
    std::size_t p = 0;
    std::size_t o = 0;
    while (o < unpacked_size) {
        if (p == in_size) fail("truncated LZSS flags");
        unsigned flags = in[p++];
        for (int bit = 0; bit < 8 && o < unpacked_size; ++bit, flags >>= 1) {
            if (flags & 1u) {
                if (p == in_size) fail("truncated LZSS literal");
                const std::uint8_t byte = in[p++];
                dest[o++] = byte;
                ring[ring_write] = byte;
                ring_write = (ring_write + 1) & ring_mask;
            } else {
                if (in_size - p < 2) fail("truncated LZSS reference");
                const unsigned b0 = in[p];
                const unsigned b1 = in[p + 1];
                p += 2;
                const std::size_t length = (b1 & 0x0Fu) + 3;
                std::size_t from = b0 | ((b1 & 0xF0u) << 4);
                if (length > unpacked_size - o) fail("LZSS reference exceeds decoded size");
                // Byte by byte: a reference may overlap the bytes it produces.
                for (std::size_t i = 0; i < length; ++i) {
                    const std::uint8_t byte = ring[from];
                    dest[o++] = byte;
                    ring[ring_write] = byte;
                    ring_write = (ring_write + 1) & ring_mask;
                    from = (from + 1) & ring_mask;
                }
            }
        }
    }
    if (p != in_size) fail("trailing LZSS data");
    return out;
}

}  // namespace vrel::assets::detail
