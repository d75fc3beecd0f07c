#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>

namespace vrel::assets {

// A cursor over a byte span that refuses to read past its end. Every parser of
// outside bytes reads through it, so each length and offset is checked the same
// way; an overrun throws std::runtime_error with the message chosen by the
// parser (each format reports truncation in its own words).
class ByteReader {
public:
    ByteReader(std::span<const std::uint8_t> bytes, std::string overrun_message)
        : bytes_(bytes), overrun_message_(std::move(overrun_message)) {}

    std::size_t size() const { return bytes_.size(); }
    std::size_t position() const { return position_; }
    std::size_t remaining() const { return bytes_.size() - position_; }
    bool has(std::size_t count) const { return count <= remaining(); }

    // Moves to an absolute offset; the end itself is a valid position.
    void seek(std::size_t offset) {
        if (offset > bytes_.size()) overrun();
        position_ = offset;
    }
    void skip(std::size_t count) {
        require(count);
        position_ += count;
    }

    std::span<const std::uint8_t> bytes(std::size_t count) {
        require(count);
        auto out = bytes_.subspan(position_, count);
        position_ += count;
        return out;
    }
    std::uint8_t u8() {
        require(1);
        return bytes_[position_++];
    }
    std::uint16_t u16le() { return static_cast<std::uint16_t>(little(2)); }
    std::uint32_t u32le() { return static_cast<std::uint32_t>(little(4)); }
    std::int32_t i32le() { return static_cast<std::int32_t>(u32le()); }
    std::uint32_t u32be() {
        require(4);
        std::uint32_t value = 0;
        for (int i = 0; i < 4; ++i) value = (value << 8) | bytes_[position_++];
        return value;
    }

    // A little-endian unsigned number of 1 to 8 bytes.
    std::uint64_t little(std::size_t count) {
        require(count);
        std::uint64_t value = 0;
        for (std::size_t i = 0; i < count; ++i) value |= std::uint64_t{bytes_[position_ + i]} << (8 * i);
        position_ += count;
        return value;
    }

    [[noreturn]] void overrun() const { throw std::runtime_error(overrun_message_); }

private:
    void require(std::size_t count) const {
        if (!has(count)) overrun();
    }

    std::span<const std::uint8_t> bytes_;
    std::size_t position_ = 0;
    std::string overrun_message_;
};

// Reads a little-endian number of `count` bytes at `offset` without a cursor;
// the caller has checked the range.
inline std::uint64_t load_little(const std::uint8_t* at, std::size_t count) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < count; ++i) value |= std::uint64_t{at[i]} << (8 * i);
    return value;
}

}  // namespace vrel::assets
