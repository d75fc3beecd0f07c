/*
 * Builds binary fixtures field by field in little-endian order. Each appender returns the writer,
 * so calls chain, and put_u32 patches a value in place once later fields have fixed it.
 */
#pragma once

#include <bit>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vrel::test {

// Appends little-endian fields to a byte vector.
class ByteWriter {
public:
    std::vector<std::uint8_t> bytes;

    ByteWriter& u8(std::uint32_t v) {
        bytes.push_back(static_cast<std::uint8_t>(v));
        return *this;
    }
    // Lower byte first: u16(0x1234) appends 0x34 then 0x12. u32 builds on u16 the same way, and u8
    // keeps only the low eight bits of its argument.
    ByteWriter& u16(std::uint32_t v) { return u8(v).u8(v >> 8); }
    ByteWriter& u32(std::uint32_t v) { return u16(v).u16(v >> 16); }
    ByteWriter& i32(std::int32_t v) { return u32(static_cast<std::uint32_t>(v)); }
    // Writes the float's bit pattern unchanged, so 1.0f gives the bytes 00 00 80 3F.
    ByteWriter& f32(float v) { return u32(std::bit_cast<std::uint32_t>(v)); }
    ByteWriter& raw(std::string_view s) {
        bytes.insert(bytes.end(), s.begin(), s.end());
        return *this;
    }
    ByteWriter& raw(const std::vector<std::uint8_t>& b) {
        bytes.insert(bytes.end(), b.begin(), b.end());
        return *this;
    }
    // A fixed-size field: the text cut or NUL-padded to `size` bytes.
    ByteWriter& field(std::string_view s, std::size_t size) {
        // field("ab", 4) appends 'a', 'b', 0, 0; a longer text is cut to `size` bytes with no
        // terminator.
        for (std::size_t i = 0; i < size; ++i) u8(i < s.size() ? static_cast<std::uint8_t>(s[i]) : 0);
        return *this;
    }
    ByteWriter& zeros(std::size_t n) {
        bytes.insert(bytes.end(), n, 0);
        return *this;
    }
    std::size_t size() const { return bytes.size(); }
    void put_u32(std::size_t at, std::uint32_t v) {
        // Overwrites four bytes that must already exist at `at`; it never grows the vector.
        for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    }
};

inline std::string as_string(const std::vector<std::uint8_t>& b) {
    return std::string(b.begin(), b.end());
}

}  // namespace vrel::test
