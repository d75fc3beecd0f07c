#include <cstring>
#include <string>

#include "assets/wrs3_container.hpp"

namespace vrel::assets::detail {

std::vector<std::uint8_t> unpack_lzss(std::span<const std::uint8_t> packed, std::uint32_t unpacked_size,
                                      std::string_view entry_name, const std::filesystem::path& path) {
    const auto fail = [&](const char* what) {
        resource_failure(path, std::string(what) + " for entry '" + std::string(entry_name) + "'");
    };
    // The ring holds the last 4096 output bytes, with spaces before the first
    // one: ring position r, at output position o, is output byte
    // o - ((4078 + o - r) mod 4096, 0 read as 4096), or a space when that is
    // negative. So references copy straight from the output buffer.
    constexpr std::size_t ring_size = 4096;
    constexpr std::size_t ring_start = 4078;

    std::vector<std::uint8_t> out(unpacked_size);
    std::uint8_t* const dest = out.data();
    const std::uint8_t* const in = packed.data();
    const std::size_t in_size = packed.size();
    std::size_t p = 0;
    std::size_t o = 0;
    while (o < unpacked_size) {
        if (p == in_size) fail("truncated LZSS flags");
        unsigned flags = in[p++];
        if (flags == 0xFF && in_size - p >= 8 && unpacked_size - o >= 8) {
            std::memcpy(dest + o, in + p, 8);
            p += 8;
            o += 8;
            continue;
        }
        for (int bit = 0; bit < 8 && o < unpacked_size; ++bit, flags >>= 1) {
            if (flags & 1u) {
                if (p == in_size) fail("truncated LZSS literal");
                dest[o++] = in[p++];
                continue;
            }
            if (in_size - p < 2) fail("truncated LZSS reference");
            const unsigned b0 = in[p];
            const unsigned b1 = in[p + 1];
            p += 2;
            const std::size_t length = (b1 & 0x0Fu) + 3;
            const std::size_t from = b0 | ((b1 & 0xF0u) << 4);
            if (length > unpacked_size - o) fail("LZSS reference exceeds decoded size");
            std::size_t distance = (ring_start + o - from) % ring_size;
            if (distance == 0) distance = ring_size;
            if (distance <= o) {
                // Byte by byte: a reference may overlap the bytes it produces.
                const std::uint8_t* source = dest + (o - distance);
                for (std::size_t i = 0; i < length; ++i) dest[o + i] = source[i];
            } else {
                for (std::size_t i = 0; i < length; ++i)
                    dest[o + i] = o + i < distance ? std::uint8_t{0x20} : dest[o + i - distance];
            }
            o += length;
        }
    }
    if (p != in_size) fail("trailing LZSS data");
    return out;
}

}  // namespace vrel::assets::detail
