// Unpacks an arbitrary LZSS stream and compares the result with a plain ring
// decoder. The first two bytes give the unpacked size (the table walk bounds
// the real one; small sizes keep runs fast).
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <vector>

#include "assets/wrs3_container.hpp"

namespace {

// The format's decoder as written: a 4096-byte ring of spaces, writing from 4078.
std::optional<std::vector<std::uint8_t>> ring_decode(const std::uint8_t* in, std::size_t size, std::uint32_t unpacked) {
    std::array<std::uint8_t, 4096> ring;
    ring.fill(0x20);
    std::size_t w = 4078, p = 0;
    std::vector<std::uint8_t> out;
    while (out.size() < unpacked) {
        if (p == size) return std::nullopt;
        unsigned flags = in[p++];
        for (int bit = 0; bit < 8 && out.size() < unpacked; ++bit, flags >>= 1) {
            if (flags & 1) {
                if (p == size) return std::nullopt;
                out.push_back(ring[w] = in[p++]);
                w = (w + 1) % 4096;
            } else {
                if (size - p < 2) return std::nullopt;
                std::size_t length = (in[p + 1] & 0x0F) + 3, from = in[p] | ((in[p + 1] & 0xF0) << 4);
                p += 2;
                if (length > unpacked - out.size()) return std::nullopt;
                for (; length > 0; --length, from = (from + 1) % 4096, w = (w + 1) % 4096)
                    out.push_back(ring[w] = ring[from]);
            }
        }
    }
    if (p != size) return std::nullopt;
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const std::uint32_t unpacked = data[0] | (std::uint32_t{data[1]} << 8);
    const auto expected = ring_decode(data + 2, size - 2, unpacked);
    try {
        const auto out = vrel::assets::detail::unpack_lzss({data + 2, size - 2}, unpacked, "m", "fuzz.wrs::m");
        if (!expected || out != *expected) __builtin_trap();
    } catch (const std::runtime_error&) {
        if (expected) __builtin_trap();
    }
    return 0;
}
