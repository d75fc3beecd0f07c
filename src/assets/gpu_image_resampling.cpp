/*
 * Supplies the pixel steps of runtime fitting. channels_of picks one of three packed layouts.
 * decode_channels and encode_channels convert between a packed word and four floats in 0..1, and
 * quantise_channel rounds each float to its field width using either a one-half offset or a
 * position-dependent ordered-dither offset. copy_rectangle chains read, decode, encode and write
 * for every pixel, or moves raw rows when nothing would change. bc_triangle_axis precomputes one
 * axis of triangle filter taps, whose weighted sums accumulate_tap builds.
 */
#include "assets/gpu_image_resampling.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace vrel::assets::detail {
namespace {

// Red sits in the lowest bits, so read_pixel's little-endian assembly takes the bytes in red,
// green, blue, alpha order.
const Channels rgba8_layout{{8, 8, 8, 8}, {0, 8, 16, 24}, 4};
// With no alpha field, decode_channels reports alpha as 1.0 and encode_channels leaves it out.
const Channels rgb565_layout{{5, 6, 5, 0}, {11, 5, 0, 0}, 2};
const Channels argb1555_layout{{5, 5, 5, 1}, {10, 5, 0, 15}, 2};

// Ordered-dither offsets in 32nds, row by row.
constexpr int dither_biases[16] = {31, 15, 27, 11, 7, 23, 3, 19, 25, 9, 29, 13, 1, 17, 5, 21};

// Integral of the unit triangle function.
double triangle_integral(double t) {
    // This is the area under 1 - |t| from -1 up to t: 0 before the support, 0.5 at t = 0 and 1
    // after it.
    if (t <= -1.0) return 0.0;
    if (t < 0.0) return 0.5 * (t + 1.0) * (t + 1.0);
    if (t < 1.0) return 1.0 - 0.5 * (1.0 - t) * (1.0 - t);
    return 1.0;
}

}  // namespace

const Channels& channels_of(GpuImageFormat format) {
    switch (format) {
        case GpuImageFormat::rgba8:
            return rgba8_layout;
        case GpuImageFormat::rgb565:
            return rgb565_layout;
        case GpuImageFormat::argb1555:
            return argb1555_layout;
        default:
            throw std::runtime_error("GPU image runtime: packed channel conversion requires an uncompressed format");
    }
}

float dither_offset(std::uint32_t x, std::uint32_t y, std::uint32_t w) {
    // Odd rows read the four-wide pattern from the right edge. For example, y = 1, w = 10 and x =
    // 0 give column 9 % 4 = 1, entry 5 and an offset of 23/32.
    const std::uint32_t column = (y % 2 == 0) ? x % 4 : (w - 1 - x) % 4;
    return static_cast<float>(dither_biases[(y % 4) * 4 + column]) * 0.03125f;
}

// For example, 0.5 at 5 bits gives p = 15.5, and adding the half offset gives 16.0, so the result
// is 16. A value of 1.0 with the largest dither bias of 31/32 gives 31.97, which truncates to 31.
std::uint32_t quantise_channel(float value, std::uint32_t bits, std::uint32_t x, std::uint32_t y, std::uint32_t w,
                               Dither dither) {
    const std::uint32_t maximum = (1u << bits) - 1u;
    const float v = value < 0.0f ? 0.0f : (value > 1.0f ? 1.0f : value);
    const double p = static_cast<double>(v) * static_cast<double>(maximum);
    float f = static_cast<float>(p);
    // The float cast may round p up. Stepping one unit toward zero keeps f at or below the exact
    // product, so the truncation below acts as a floor.
    if (static_cast<double>(f) > p) f = std::nextafter(f, 0.0f);
    const float offset = dither == Dither::on ? dither_offset(x, y, w) : 0.5f;
    float g = f + offset;
    if (static_cast<double>(g) > static_cast<double>(f) + static_cast<double>(offset)) g = std::nextafter(g, 0.0f);
    const auto q = static_cast<std::uint32_t>(g);
    return q > maximum ? maximum : q;
}

std::uint32_t encode_channels(const ChannelValues& values, const Channels& layout, std::uint32_t x, std::uint32_t y,
                              std::uint32_t w, Dither dither) {
    std::uint32_t packed = 0;
    for (int c = 0; c < 4; ++c) {
        // Absent channels are skipped, so an rgb565 target ignores the alpha value.
        if (layout.bits[c] == 0) continue;
        packed |= quantise_channel(values[c], layout.bits[c], x, y, w, dither) << layout.shifts[c];
    }
    return packed;
}

void copy_rectangle(const std::uint8_t* source, std::uint64_t source_pitch, const Channels& source_layout,
                    std::uint8_t* destination, std::uint64_t destination_pitch, const Channels& destination_layout,
                    std::uint32_t width, std::uint32_t height, BlackKey key) {
    // Among the three layouts, equal widths mean the same layout, so without keying the rows can
    // be moved raw. memmove keeps this valid when source and destination overlap.
    if (key == BlackKey::off && source_layout.bits == destination_layout.bits) {
        for (std::uint32_t row = 0; row < height; ++row) {
            std::memmove(destination + row * destination_pitch, source + row * source_pitch,
                         width * destination_layout.bytes);
        }
        return;
    }
    for (std::uint32_t row = 0; row < height; ++row) {
        const std::uint8_t* in = source + row * source_pitch;
        std::uint8_t* out = destination + row * destination_pitch;
        for (std::uint32_t column = 0; column < width; ++column) {
            const ChannelValues values = decode_channels(read_pixel(in, source_layout), source_layout, key);
            // With a zero position and no dither, this conversion rounds every pixel by one half.
            write_pixel(out, destination_layout, encode_channels(values, destination_layout, 0, 0, 0, Dither::off));
            in += source_layout.bytes;
            out += destination_layout.bytes;
        }
    }
}

AxisWeights bc_triangle_axis(std::uint32_t source_size, std::uint32_t destination_size) {
    AxisWeights axis;
    // If either size is zero, the result has no samples and no taps.
    if (destination_size == 0 || source_size == 0) return axis;
    const double scale = static_cast<double>(source_size) / static_cast<double>(destination_size);
    const double dropped = static_cast<double>(1e-5f);
    const auto size = static_cast<std::int64_t>(source_size);
    struct Tap {
        std::uint32_t index;
        double weight;
    };
    std::vector<Tap> taps;
    axis.samples.reserve(destination_size);
    for (std::uint32_t i = 0; i < destination_size; ++i) {
        // Destination sample i covers the source interval [a, b] in texel-centre units. Each
        // source texel j gets the triangle's area over that interval divided by scale. For 4 to 2
        // (scale 2) at i = 0, a = -0.5 and b = 1.5, so texels 0 and 1 get 0.4375 each, and texels
        // -1 and 2 get 0.0625 each.
        const double a = static_cast<double>(i) * scale - 0.5;
        const double b = static_cast<double>(i + 1) * scale - 0.5;
        taps.clear();
        // Running from one below floor(a) up to ceil(b) covers every texel whose triangle reaches
        // the interval.
        for (auto j = static_cast<std::int64_t>(std::floor(a)) - 1; j <= static_cast<std::int64_t>(std::ceil(b)); ++j) {
            const double weight =
                (triangle_integral(b - static_cast<double>(j)) - triangle_integral(a - static_cast<double>(j))) / scale;
            // Out-of-range taps wrap, so -1 becomes size - 1 and each edge blends with the
            // opposite side.
            std::int64_t wrapped = j % size;
            if (wrapped < 0) wrapped += size;
            taps.push_back({static_cast<std::uint32_t>(wrapped), weight});
        }
        // Sorting by index groups taps that wrapped onto the same texel, which the loop below
        // merges into one summed weight.
        std::stable_sort(taps.begin(), taps.end(), [](const Tap& l, const Tap& r) { return l.index < r.index; });
        // start is the running tap count, so each sample's taps form a contiguous slice of indices
        // and weights.
        AxisWeights::Sample sample{static_cast<std::uint32_t>(axis.indices.size()), 0};
        for (std::size_t k = 0; k < taps.size();) {
            double weight = taps[k].weight;
            std::size_t next = k + 1;
            while (next < taps.size() && taps[next].index == taps[k].index) weight += taps[next++].weight;
            // Merged weights at or below 1e-5 (taken as a float) are dropped and not counted. The
            // rest keep their unnormalised values.
            if (weight > dropped) {
                axis.indices.push_back(taps[k].index);
                axis.weights.push_back(weight);
                ++sample.count;
            }
            k = next;
        }
        axis.samples.push_back(sample);
    }
    return axis;
}

}  // namespace vrel::assets::detail
