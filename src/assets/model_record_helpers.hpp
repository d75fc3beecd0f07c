#pragma once

#include <bit>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "assets/byte_reader.hpp"

namespace vrel::assets::detail {

inline float f32le(ByteReader& in) {
    return std::bit_cast<float>(in.u32le());
}
inline std::int16_t i16le(ByteReader& in) {
    return static_cast<std::int16_t>(in.u16le());
}
inline void need(const ByteReader& in, std::size_t count) {
    if (!in.has(count)) in.overrun();
}

// A stored name field: the bytes before the first NUL, or the whole field.
inline std::string label(std::span<const std::uint8_t> field) {
    std::size_t n = 0;
    while (n < field.size() && field[n] != 0) ++n;
    return std::string(reinterpret_cast<const char*>(field.data()), n);
}

// How a frame name's stem drops trailing blanks: the MDL7 reader only after trailing digits, MDL4 always.
enum class BlankTrim { after_digits_only, always };

inline std::string_view frame_stem(std::string_view name, BlankTrim trim) {
    std::size_t end = name.size();
    while (end > 0 && name[end - 1] >= '0' && name[end - 1] <= '9') --end;
    if (trim == BlankTrim::always || end != name.size())
        while (end > 0 && name[end - 1] == ' ') --end;
    return name.substr(0, end);
}

}  // namespace vrel::assets::detail
