// Unpacks an arbitrary LZSS stream. The first two bytes give the unpacked
// size (the table walk bounds the real one; small sizes keep runs fast).
#include <cstddef>
#include <cstdint>
#include <stdexcept>

#include "assets/wrs3_container.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const std::uint32_t unpacked = data[0] | (std::uint32_t{data[1]} << 8);
    try {
        const auto out = vrel::assets::detail::unpack_lzss({data + 2, size - 2}, unpacked, "m", "fuzz.wrs::m");
        if (out.size() != unpacked) __builtin_trap();
    } catch (const std::runtime_error&) {
    }
    return 0;
}
