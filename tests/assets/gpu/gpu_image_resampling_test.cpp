/*
 * Tests for the channel helpers behind GPU image resampling. They cover quantising one float
 * channel to a bit width, with or without ordered dither, decoding and encoding packed pixels per
 * format, copying a rectangle between layouts, and the triangle-filter weights along one axis.
 * Expectations are exact values, so each case fixes the rounding rule or table entry the helpers
 * must keep. The taps helper flattens one output sample into (source index, weight) pairs, so a
 * whole weight list can be compared at once.
 */
#include "assets/gpu_image_resampling.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <utility>
#include <vector>

namespace vrel::assets::detail {
namespace {

TEST(ChannelQuantising, RoundsHalfUpAndClamps) {
    struct Case {
        float value;
        std::uint32_t bits;
        std::uint32_t expected;
    };
    // The value is scaled by the largest code and rounded with halves going up: 0.5 in 5 bits is
    // 15.5, giving 16, and the float just below 0.5 in 8 bits gives 127.49…, giving 127. Values
    // above 1 clamp to 31 or 255, and negative values clamp to 0.
    const Case cases[] = {
        {0.5f, 5, 16}, {0.5f, 6, 32}, {0.5f, 8, 128}, {1.2f, 5, 31}, {1.2f, 8, 255},
        {-0.3f, 6, 0}, {1.0f, 1, 1},  {0.49f, 1, 0},  {0.0f, 8, 0},  {std::nextafter(0.5f, 0.0f), 8, 127},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.value << " into " << c.bits << " bits");
        EXPECT_EQ(quantise_channel(c.value, c.bits, 0, 0, 1, Dither::off), c.expected);
    }
}

TEST(ChannelQuantising, OrderedDitherOffsets) {
    // Each offset is a multiple of 1/32. The third argument is the row width that odd rows are
    // read against, so in a 10-wide row, x = 0 and x = 9 in row 1 give different entries from
    // those in row 0.
    EXPECT_EQ(dither_offset(0, 0, 10), 31.0f / 32);
    EXPECT_EQ(dither_offset(1, 0, 10), 15.0f / 32);
    EXPECT_EQ(dither_offset(0, 1, 10), 23.0f / 32);  // odd rows run right to left: entry (1, 1)
    EXPECT_EQ(dither_offset(9, 1, 10), 7.0f / 32);
    EXPECT_EQ(dither_offset(5, 6, 8), 9.0f / 32);
    EXPECT_EQ(dither_offset(2, 3, 3), 1.0f / 32);
    // The offset takes the place of one half: 0.25 of a 1-bit field rounds up only where the bias exceeds 3/4.
    EXPECT_EQ(quantise_channel(0.25f, 1, 0, 0, 4, Dither::on), 1u);
    // Moving one pixel to the right in the same row gives a smaller bias, and 0.25 now stays at 0.
    EXPECT_EQ(quantise_channel(0.25f, 1, 1, 0, 4, Dither::on), 0u);
}

TEST(ChannelLayouts, DecodeEncodeAndBlackKey) {
    // Layouts are fetched per uncompressed format; a compressed format throws, as the end of this
    // test checks.
    const Channels& rgb565 = channels_of(GpuImageFormat::rgb565);
    const Channels& argb1555 = channels_of(GpuImageFormat::argb1555);
    const Channels& rgba8 = channels_of(GpuImageFormat::rgba8);
    EXPECT_EQ(decode_channels(0xFFFF, rgb565, BlackKey::off), (ChannelValues{1, 1, 1, 1}));
    EXPECT_EQ(decode_channels(0x0000, rgb565, BlackKey::off), (ChannelValues{0, 0, 0, 1}));
    // With the key on, black decodes fully transparent, and the next case shows that a single set
    // bit is enough to keep alpha at 1.
    EXPECT_EQ(decode_channels(0x0000, rgb565, BlackKey::on), (ChannelValues{0, 0, 0, 0}));
    EXPECT_EQ(decode_channels(0x0001, rgb565, BlackKey::on)[3], 1.0f);
    // The top bit of argb1555 is alpha, so 0x7FFF is white with alpha 0; 0x8000 and rgba8
    // 0xFF000000 show that black is keyed whatever its alpha bits hold.
    EXPECT_EQ(decode_channels(0x7FFF, argb1555, BlackKey::off), (ChannelValues{1, 1, 1, 0}));
    EXPECT_EQ(decode_channels(0x8000, argb1555, BlackKey::on), (ChannelValues{0, 0, 0, 0}));
    EXPECT_EQ(decode_channels(0xFF000000, rgba8, BlackKey::on), (ChannelValues{0, 0, 0, 0}));
    // Green is the second byte, 0x20 = 32, and the expected float is that exact product, which
    // fixes the scale the decoder multiplies by.
    EXPECT_EQ(decode_channels(0x80402010, rgba8, BlackKey::off)[1], 32.0f * 0.003921569f);
    // Red 31 << 11 = 0xF800 plus blue 0.5 * 31 = 15.5, rounded up to 16 = 0x10; the argb1555 case
    // is 31 << 10 = 0x7C00 plus 0x10, with alpha 0.
    EXPECT_EQ(encode_channels({1, 0, 0.5f, 1}, rgb565, 0, 0, 1, Dither::off), 0xF810u);
    EXPECT_EQ(encode_channels({1, 0, 0.5f, 0}, argb1555, 0, 0, 1, Dither::off), 0x7C10u);
    EXPECT_EQ(encode_channels({0, 1, 0, 1}, rgba8, 0, 0, 1, Dither::off), 0xFF00FF00u);
    // The inner try checks the message and then rethrows, so EXPECT_THROW still sees the exception
    // type.
    EXPECT_THROW(
        {
            try {
                channels_of(GpuImageFormat::bc2);
            } catch (const std::runtime_error& error) {
                EXPECT_STREQ(error.what(),
                             "GPU image runtime: packed channel conversion requires an uncompressed format");
                throw;
            }
        },
        std::runtime_error);
}

TEST(ChannelLayouts, CopyRectangleConvertsOrCopies) {
    // Two rows of two RGB565 pixels in rows of pitch 6 (one pad pixel).
    const std::vector<std::uint8_t> source = {0x00, 0x00, 0xFF, 0xFF, 0xAA, 0xAA, 0x1F, 0x00, 0x00, 0xF8, 0xAA, 0xAA};
    std::vector<std::uint8_t> same(8, 0);
    // With the same layout on both sides, the pad pixel at the end of each 6-byte source row is
    // skipped and the 4-byte destination rows come out packed.
    copy_rectangle(source.data(), 6, channels_of(GpuImageFormat::rgb565), same.data(), 4,
                   channels_of(GpuImageFormat::rgb565), 2, 2, BlackKey::off);
    EXPECT_EQ(same, (std::vector<std::uint8_t>{0x00, 0x00, 0xFF, 0xFF, 0x1F, 0x00, 0x00, 0xF8}));
    std::vector<std::uint8_t> keyed(8, 0);
    copy_rectangle(source.data(), 6, channels_of(GpuImageFormat::rgb565), keyed.data(), 4,
                   channels_of(GpuImageFormat::argb1555), 2, 2, BlackKey::on);
    // Black becomes transparent; every other pixel opaque with the lowest green bit dropped.
    EXPECT_EQ(keyed, (std::vector<std::uint8_t>{0x00, 0x00, 0xFF, 0xFF, 0x1F, 0x80, 0x00, 0xFC}));
    // In place, same pixel size.
    std::vector<std::uint8_t> in_place = same;
    // The key is off here, so black becomes opaque black, with 0x80 in its high byte, instead of
    // all zero.
    copy_rectangle(in_place.data(), 4, channels_of(GpuImageFormat::rgb565), in_place.data(), 4,
                   channels_of(GpuImageFormat::argb1555), 2, 2, BlackKey::off);
    EXPECT_EQ(in_place, (std::vector<std::uint8_t>{0x00, 0x80, 0xFF, 0xFF, 0x1F, 0x80, 0x00, 0xFC}));
}

// Sample s owns the slice [start, start + count) of the shared indices and weights arrays.
std::vector<std::pair<std::uint32_t, double>> taps(const AxisWeights& axis, std::uint32_t sample) {
    std::vector<std::pair<std::uint32_t, double>> out;
    const AxisWeights::Sample s = axis.samples[sample];
    for (std::uint32_t k = s.start; k < s.start + s.count; ++k) out.emplace_back(axis.indices[k], axis.weights[k]);
    return out;
}

TEST(TriangleWeights, KnownAxes) {
    using Taps = std::vector<std::pair<std::uint32_t, double>>;
    // Equal sizes still blur: each output takes 0.75 of its own source and 0.125 from each
    // neighbour, wrapping at the ends, so sample 0 also reads source 3.
    const AxisWeights same = bc_triangle_axis(4, 4);
    ASSERT_EQ(same.samples.size(), 4u);
    EXPECT_EQ(taps(same, 0), (Taps{{0, 0.75}, {1, 0.125}, {3, 0.125}}));
    EXPECT_EQ(taps(same, 2), (Taps{{1, 0.125}, {2, 0.75}, {3, 0.125}}));

    // Halving: each output takes 0.4375 from each of its two sources and 0.0625 from the next
    // source out on each side, wrapping at the edges; indices are listed ascending, not by
    // distance.
    const AxisWeights halving = bc_triangle_axis(8, 4);
    EXPECT_EQ(taps(halving, 0), (Taps{{0, 0.4375}, {1, 0.4375}, {2, 0.0625}, {7, 0.0625}}));
    EXPECT_EQ(taps(halving, 3), (Taps{{0, 0.0625}, {5, 0.0625}, {6, 0.4375}, {7, 0.4375}}));

    // A destination size of zero gives an empty sample list rather than an error.
    EXPECT_TRUE(bc_triangle_axis(8, 0).samples.empty());

    // Every sample's weights sum to one, whatever the ratio; indices ascend without repeats.
    for (const auto& [s, d] : {std::pair{3u, 7u}, std::pair{100u, 37u}, std::pair{1u, 5u}, std::pair{600u, 150u}}) {
        const AxisWeights axis = bc_triangle_axis(s, d);
        ASSERT_EQ(axis.samples.size(), d);
        for (std::uint32_t i = 0; i < d; ++i) {
            double sum = 0.0;
            const Taps list = taps(axis, i);
            for (std::size_t k = 0; k < list.size(); ++k) {
                sum += list[k].second;
                EXPECT_LT(list[k].first, s);
                if (k > 0) {
                    EXPECT_LT(list[k - 1].first, list[k].first);
                }
            }
            // The sum is compared within a tolerance, so in floating point the weights need only
            // come close to one.
            EXPECT_NEAR(sum, 1.0, 1e-4) << s << "->" << d << " sample " << i;
        }
    }
}

}  // namespace
}  // namespace vrel::assets::detail
