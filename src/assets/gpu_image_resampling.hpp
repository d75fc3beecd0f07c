#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "assets/bc_codec.hpp"
#include "assets/gpu_image.hpp"

// Shared pieces of runtime fitting: packed pixel layouts, channel decoding and
// quantising, rectangle conversion and the separable triangle filter weights.
namespace vrel::assets::detail {

// One uncompressed layout: the width and lowest bit of each of red, green,
// blue and alpha (width 0: the channel is absent), and bytes per pixel.
struct Channels {
    std::array<std::uint32_t, 4> bits{};
    std::array<std::uint32_t, 4> shifts{};
    std::uint64_t bytes = 0;
};

// Whether decoding turns opaque pure black into transparent black.
enum class BlackKey : bool { off = false, on = true };

using ChannelValues = std::array<float, 4>;

// The layout of an uncompressed format; block formats throw
// "GPU image runtime: packed channel conversion requires an uncompressed format".
const Channels& channels_of(GpuImageFormat format);

inline std::uint32_t read_pixel(const std::uint8_t* at, const Channels& layout) {
    if (layout.bytes == 2) return std::uint32_t{at[0]} | (std::uint32_t{at[1]} << 8);
    return std::uint32_t{at[0]} | (std::uint32_t{at[1]} << 8) | (std::uint32_t{at[2]} << 16) |
           (std::uint32_t{at[3]} << 24);
}

inline void write_pixel(std::uint8_t* at, const Channels& layout, std::uint32_t value) {
    at[0] = static_cast<std::uint8_t>(value);
    at[1] = static_cast<std::uint8_t>(value >> 8);
    if (layout.bytes == 4) {
        at[2] = static_cast<std::uint8_t>(value >> 16);
        at[3] = static_cast<std::uint8_t>(value >> 24);
    }
}

// The single-precision scale of a field width (1/255, 1/63, 1/31, else 1).
inline float channel_scale(std::uint32_t bits) {
    switch (bits) {
        case 8:
            return 0.003921569f;
        case 6:
            return 0.015873017f;
        case 5:
            return 0.032258064f;
        default:
            return 1.0f;
    }
}

inline ChannelValues decode_channels(std::uint32_t value, const Channels& layout, BlackKey key) {
    ChannelValues out;
    for (int c = 0; c < 4; ++c) {
        const std::uint32_t bits = layout.bits[c];
        if (bits == 0) {
            out[c] = 1.0f;
            continue;
        }
        const std::uint32_t field = (value >> layout.shifts[c]) & ((1u << bits) - 1u);
        out[c] = static_cast<float>(field) * channel_scale(bits);
    }
    if (key == BlackKey::on && out[0] == 0.0f && out[1] == 0.0f && out[2] == 0.0f && out[3] == 1.0f) {
        out = {0.0f, 0.0f, 0.0f, 0.0f};
    }
    return out;
}

// The ordered-dither rounding offset of the pixel at column x of row y in a
// row w pixels wide; odd rows run right to left.
float dither_offset(std::uint32_t x, std::uint32_t y, std::uint32_t w);

// The largest integer not above value x (2^bits - 1) plus the rounding offset
// (one half, or the ordered-dither bias of the pixel at column x of row y in
// a row w pixels wide), never rounded up by the floating-point steps.
std::uint32_t quantise_channel(float value, std::uint32_t bits, std::uint32_t x, std::uint32_t y, std::uint32_t w,
                               Dither dither);

std::uint32_t encode_channels(const ChannelValues& values, const Channels& layout, std::uint32_t x, std::uint32_t y,
                              std::uint32_t w, Dither dither);

// Converts a rectangle row by row; source and destination may coincide when
// both layouts have the same pixel size.
void copy_rectangle(const std::uint8_t* source, std::uint64_t source_pitch, const Channels& source_layout,
                    std::uint8_t* destination, std::uint64_t destination_pitch, const Channels& destination_layout,
                    std::uint32_t width, std::uint32_t height, BlackKey key);

// Filter weights of one axis: per destination sample the first tap and the
// tap count, then each tap's source index and weight.
struct AxisWeights {
    struct Sample {
        std::uint32_t start = 0;
        std::uint32_t count = 0;
    };
    std::vector<Sample> samples;
    std::vector<std::uint32_t> indices;
    std::vector<double> weights;
};

// Triangle weights resampling s samples to d, the axis treated as repeating.
AxisWeights bc_triangle_axis(std::uint32_t source_size, std::uint32_t destination_size);

// Accumulates one weighted tap into the channel sums of a resampled pixel:
// each step in double, rounded to single precision.
inline void accumulate_tap(ChannelValues& sums, const ChannelValues& source, double weight) {
    for (int c = 0; c < 4; ++c) {
        sums[c] = static_cast<float>(static_cast<double>(sums[c]) + static_cast<double>(source[c]) * weight);
    }
}

}  // namespace vrel::assets::detail
