/*
 * Unit tests for the BC1/BC2/BC3 block codec. They cover block sizes and the format and length
 * errors, decoding of hand-assembled colour and alpha blocks, encoding of fixed inputs into exact
 * bytes, the punch-through and six-value alpha modes, and a randomized re-encode of decoder
 * output. encode and decode wrap the codec calls on byte vectors. endpoint, index_word and
 * bc3_alpha_index read the little-endian fields back out of a block, so tests can check individual
 * indices rather than whole blocks. Expected values are traced by hand from the BC bit layouts.
 */
#include "assets/bc_codec.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace vrel::assets::detail {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Every one of the 16 texels gets the same RGBA value.
BcTexelBlock uniform_block(float r, float g, float b, float a) {
    BcTexelBlock block;
    block.fill({r, g, b, a});
    return block;
}

Bytes encode(GpuImageFormat format, const BcTexelBlock& texels, Dither dither = Dither::off) {
    // The buffer is pre-filled with 0xCD, so any byte the encoder fails to write would show up in
    // the byte comparisons below.
    Bytes out(bc_block_bytes(format), 0xCD);
    encode_bc_block(format, texels, out, dither);
    return out;
}

BcTexelBlock decode(GpuImageFormat format, const Bytes& bytes) {
    BcTexelBlock texels{};
    decode_bc_block(format, bytes, texels);
    return texels;
}

// This reads a little-endian 16-bit endpoint; for example, bytes 0x1F, 0xF8 give 0xF81F.
std::uint16_t endpoint(const Bytes& bytes, std::size_t at) {
    return static_cast<std::uint16_t>(bytes[at] | (bytes[at + 1] << 8));
}
// This reads the 32-bit colour index word, which holds two bits per texel; texel i sits at bits 2i
// and 2i + 1.
std::uint32_t index_word(const Bytes& bytes, std::size_t at) {
    return bytes[at] | (bytes[at + 1] << 8) | (bytes[at + 2] << 16) | (std::uint32_t{bytes[at + 3]} << 24);
}
// BC3 alpha indices occupy the 48 bits of bytes 2..7, three bits per texel, with texel t at bits
// 3t..3t+2.
int bc3_alpha_index(const Bytes& bytes, int texel) {
    std::uint64_t bits = 0;
    for (int k = 0; k < 6; ++k) bits |= std::uint64_t{bytes[2 + k]} << (8 * k);
    return static_cast<int>((bits >> (3 * texel)) & 7);
}

constexpr std::array<GpuImageFormat, 3> bc_formats{GpuImageFormat::bc1, GpuImageFormat::bc2, GpuImageFormat::bc3};

TEST(BcCodec, BlockSizesAndFormatErrors) {
    EXPECT_EQ(bc_block_bytes(GpuImageFormat::bc1), 8u);
    EXPECT_EQ(bc_block_bytes(GpuImageFormat::bc2), 16u);
    EXPECT_EQ(bc_block_bytes(GpuImageFormat::bc3), 16u);
    // Sixteen bytes are enough for any BC block, so only the format check can make these calls
    // throw.
    const Bytes block(16, 0);
    Bytes target(16, 0);
    BcTexelBlock texels{};
    for (const GpuImageFormat format :
         {GpuImageFormat::rgba8, GpuImageFormat::rgb565, GpuImageFormat::argb1555, static_cast<GpuImageFormat>(9)}) {
        SCOPED_TRACE(static_cast<int>(format));
        // Only a std::runtime_error is caught. A call that returns normally reaches FAIL, which
        // ends the lambda with a test failure.
        const auto expect_non_bc = [](auto call) {
            try {
                call();
                FAIL() << "no exception";
            } catch (const std::runtime_error& error) {
                EXPECT_STREQ(error.what(), "GPU BC codec: non-BC format");
            }
        };
        // All three entry points are expected to give the same message.
        expect_non_bc([&] { bc_block_bytes(format); });
        expect_non_bc([&] { decode_bc_block(format, block, texels); });
        expect_non_bc([&] { encode_bc_block(format, texels, target, Dither::off); });
    }
}

TEST(BcCodec, ShortSpansAreRefusedWithoutWriting) {
    struct Case {
        GpuImageFormat format;
        std::size_t size;
        bool encode;
        const char* message;
    };
    // Each span is too short for its format. Decode and encode report different messages, so the
    // test tells which side refused.
    const Case cases[] = {
        {GpuImageFormat::bc1, 7, false, "GPU BC codec: truncated block"},
        {GpuImageFormat::bc2, 15, false, "GPU BC codec: truncated block"},
        {GpuImageFormat::bc3, 8, false, "GPU BC codec: truncated block"},
        {GpuImageFormat::bc1, 7, true, "GPU BC codec: truncated target block"},
        {GpuImageFormat::bc3, 15, true, "GPU BC codec: truncated target block"},
        {GpuImageFormat::bc2, 8, true, "GPU BC codec: truncated target block"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(static_cast<int>(c.format)) + " size " + std::to_string(c.size));
        // The 0xAA pattern is compared afterwards to show that nothing was written before the
        // throw.
        Bytes bytes(c.size, 0xAA);
        BcTexelBlock texels = uniform_block(0.5f, 0.5f, 0.5f, 1.0f);
        try {
            if (c.encode) {
                // Dither::on checks that the dithering path also validates the length before
                // touching the target.
                encode_bc_block(c.format, texels, bytes, Dither::on);
            } else {
                decode_bc_block(c.format, bytes, texels);
            }
            FAIL() << "no exception";
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), c.message);
        }
        EXPECT_EQ(bytes, Bytes(c.size, 0xAA));
    }
    // Bytes after the block are left alone and ignored.
    Bytes long_target(20, 0xEE);
    // A 20-byte target takes an 8-byte BC1 block.
    encode_bc_block(GpuImageFormat::bc1, uniform_block(1, 1, 1, 1), long_target, Dither::off);
    // Byte 8 is the first byte past the BC1 block and must keep its 0xEE.
    EXPECT_EQ(long_target[8], 0xEE);
    EXPECT_NO_THROW(decode(GpuImageFormat::bc1, long_target));
}

TEST(BcCodec, DecodesColourPalettes) {
    // c0 = 0x0000, c1 = 0xFFFF, every index 3: sixteen transparent black texels.
    const BcTexelBlock transparent = decode(GpuImageFormat::bc1, {0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
    for (const BcTexel& texel : transparent) EXPECT_EQ(texel, (BcTexel{0, 0, 0, 0}));

    // Equal endpoints select the three-colour palette: index 2 is the midpoint, 3 transparent black.
    const BcTexelBlock equal = decode(GpuImageFormat::bc1, {0x1F, 0xF8, 0x1F, 0xF8, 0b11100100, 0, 0, 0});
    EXPECT_EQ(equal[0], (BcTexel{1.0f, 0.0f, 1.0f, 1.0f}));
    EXPECT_EQ(equal[2], (BcTexel{1.0f, 0.0f, 1.0f, 1.0f}));
    EXPECT_EQ(equal[3], (BcTexel{0.0f, 0.0f, 0.0f, 0.0f}));

    // Four-colour palette: thirds between white and black, computed from c0 towards c1.
    const BcTexelBlock four = decode(GpuImageFormat::bc1, {0xFF, 0xFF, 0x00, 0x00, 0b11100100, 0, 0, 0});
    EXPECT_EQ(four[0], (BcTexel{1, 1, 1, 1}));
    EXPECT_EQ(four[1], (BcTexel{0, 0, 0, 1}));
    EXPECT_EQ(four[2][0], 1.0f + (0.0f - 1.0f) * (1.0f / 3));
    EXPECT_EQ(four[3][1], 1.0f + (0.0f - 1.0f) * (2.0f / 3));
    EXPECT_EQ(four[2][3], 1.0f);

    // Under BC3 index 3 of a c0 <= c1 block is black with the alpha block's alpha.
    Bytes bc3(16, 0);
    bc3[0] = 255;
    bc3[1] = 255;
    bc3[8] = 0x1F;
    bc3[10] = 0x1F;
    bc3[12] = 0xFF;
    const BcTexelBlock bc3_texels = decode(GpuImageFormat::bc3, bc3);
    EXPECT_EQ(bc3_texels[0], (BcTexel{0, 0, 0, 1.0f}));
}

TEST(BcCodec, DecodesAlphaBlocks) {
    Bytes bc2(16, 0);
    // BC2 stores 4 bits per texel, low nibble first. Byte k holds 2k in its low nibble and 2k + 1
    // in its high nibble, so texel i reads i and decodes to i / 15.
    for (int k = 0; k < 8; ++k) bc2[k] = static_cast<std::uint8_t>((2 * k) | ((2 * k + 1) << 4));
    const BcTexelBlock explicit_alpha = decode(GpuImageFormat::bc2, bc2);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(explicit_alpha[i][3], static_cast<float>(i) * (1.0f / 15));

    const float a200 = 200.0f * (1.0f / 255);
    const float a100 = 100.0f * (1.0f / 255);
    Bytes eight(16, 0);
    // a0 = 200 > a1 = 100 selects the eight-value mode, in which index 2 is (6·a0 + 1·a1) / 7.
    eight[0] = 200;
    eight[1] = 100;
    eight[2] = 2;  // texel 0 takes index 2
    EXPECT_EQ(decode(GpuImageFormat::bc3, eight)[0][3], (6.0f * a200 + 1.0f * a100) * (1.0f / 7));

    Bytes six(16, 0);
    // a0 = 100 <= a1 = 200 selects the six-value mode. Index 6 is fixed at 0, index 7 at 1, and
    // index 2 is (4·a0 + 1·a1) / 5.
    six[0] = 100;
    six[1] = 200;
    six[2] = 6 | (7 << 3) | (2 << 6);  // texels 0, 1 and 2 take indices 6, 7 and 2
    const BcTexelBlock six_texels = decode(GpuImageFormat::bc3, six);
    EXPECT_EQ(six_texels[0][3], 0.0f);
    EXPECT_EQ(six_texels[1][3], 1.0f);
    EXPECT_EQ(six_texels[2][3], (4.0f * a100 + 1.0f * a200) * (1.0f / 5));
}

TEST(BcCodec, EncodesFixedBlocks) {
    // All texels below half alpha: the fixed transparent BC1 block.
    EXPECT_EQ(encode(GpuImageFormat::bc1, uniform_block(0.3f, 0.6f, 0.9f, 0.25f)),
              (Bytes{0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));

    // Sixteen identical opaque colours give equal endpoints and a zero index word in every format.
    for (const GpuImageFormat format : bc_formats) {
        const Bytes block = encode(format, uniform_block(0.8f, 0.4f, 0.1f, 1.0f));
        // In BC2 and BC3 the colour half follows the 8 alpha bytes.
        const std::size_t colour = format == GpuImageFormat::bc1 ? 0 : 8;
        EXPECT_EQ(endpoint(block, colour), endpoint(block, colour + 2));
        EXPECT_EQ(index_word(block, colour + 4), 0u);
        // This checks round-to-nearest into 5:6:5: 0.8·31 = 24.8 → 25, 0.4·63 = 25.2 → 25, and
        // 0.1·31 = 3.1 → 3.
        EXPECT_EQ(endpoint(block, colour), (25u << 11) | (25u << 5) | 3u);
    }

    // BC3 alpha: all opaque, then all at one half (eight-value mode with equal endpoints).
    const Bytes opaque = encode(GpuImageFormat::bc3, uniform_block(0.2f, 0.2f, 0.2f, 1.0f));
    // Both alpha endpoints are 255 and all alpha indices are zero.
    EXPECT_EQ(Bytes(opaque.begin(), opaque.begin() + 8), (Bytes{0xFF, 0xFF, 0, 0, 0, 0, 0, 0}));
    const Bytes half = encode(GpuImageFormat::bc3, uniform_block(0.2f, 0.2f, 0.2f, 0.5f));
    // 0.5·255 = 127.5, which rounds up to 128 for both endpoints.
    EXPECT_EQ(Bytes(half.begin(), half.begin() + 8), (Bytes{128, 128, 0, 0, 0, 0, 0, 0}));

    // BC2 alpha nibbles in texel order.
    BcTexelBlock ramp = uniform_block(0.5f, 0.5f, 0.5f, 0.0f);
    // An alpha of i / 15 quantises to nibble i, so byte k holds (2k) | (2k + 1) << 4, giving 0x10,
    // 0x32 and so on.
    for (int i = 0; i < 16; ++i) ramp[i][3] = static_cast<float>(i) / 15.0f;
    const Bytes bc2 = encode(GpuImageFormat::bc2, ramp);
    EXPECT_EQ(Bytes(bc2.begin(), bc2.begin() + 8), (Bytes{0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE}));
}

TEST(BcCodec, PunchThroughAndSixValueModes) {
    // A red ramp across the block, with only texel 5 below half alpha.
    BcTexelBlock one_hole = uniform_block(0.9f, 0.1f, 0.2f, 1.0f);
    for (int i = 0; i < 16; ++i) one_hole[i][0] = static_cast<float>(i) / 15.0f;
    one_hole[5][3] = 0.1f;
    for (const Dither dither : {Dither::off, Dither::on}) {
        const Bytes bc1 = encode(GpuImageFormat::bc1, one_hole, dither);
        // A single transparent texel forces three-colour mode, which needs c0 <= c1.
        EXPECT_LE(endpoint(bc1, 0), endpoint(bc1, 2));
        const std::uint32_t indices = index_word(bc1, 4);
        // Texel 5's index sits at bits 10–11 and must be 3, the transparent entry.
        EXPECT_EQ((indices >> 10) & 3, 3u);
        for (int i = 0; i < 16; ++i) {
            if (i != 5) {
                // An opaque texel must never take index 3, or it would decode as transparent.
                EXPECT_NE((indices >> (2 * i)) & 3, 3u) << i;
            }
        }
    }

    // Transparent, half and opaque texels together select the six-value alpha mode.
    BcTexelBlock mixed = uniform_block(0.5f, 0.5f, 0.5f, 0.5f);
    // Alphas of 0, 0.5, 0.6 and 1 together need exact 0 and 1, which only the six-value mode's
    // fixed indices 6 and 7 give.
    mixed[0][3] = 0.0f;
    mixed[15][3] = 1.0f;
    mixed[7][3] = 0.6f;
    const Bytes bc3 = encode(GpuImageFormat::bc3, mixed);
    // a0 <= a1 is what marks a BC3 alpha block as six-value mode.
    EXPECT_LE(bc3[0], bc3[1]);
    EXPECT_EQ(bc3_alpha_index(bc3, 0), 6);
    EXPECT_EQ(bc3_alpha_index(bc3, 15), 7);
    const BcTexelBlock back = decode(GpuImageFormat::bc3, bc3);
    EXPECT_EQ(back[0][3], 0.0f);
    EXPECT_EQ(back[15][3], 1.0f);
}

// Random four-colour blocks as a decoder produces them: their colours lie on
// the encoder's line, so a re-encode must come close; and the encoder has no
// hidden state, so encoding the same texels twice gives the same bytes.
TEST(BcCodec, RandomDecodedBlocksRoundTrip) {
    std::mt19937 random(1234);
    struct Bound {
        GpuImageFormat format;
        float colour;
        float alpha;
    };
    // The alpha fit steps its endpoints by point minus step, so random
    // eight-value alpha blocks come back less closely than colours.
    for (const Bound bound : {Bound{GpuImageFormat::bc1, 0.15f, 0.0f}, Bound{GpuImageFormat::bc2, 0.15f, 0.0f},
                              Bound{GpuImageFormat::bc3, 0.15f, 0.25f}}) {
        SCOPED_TRACE(static_cast<int>(bound.format));
        const std::size_t colour = bound.format == GpuImageFormat::bc1 ? 0 : 8;
        int tested = 0;
        while (tested < 2000) {
            Bytes original(bc_block_bytes(bound.format));
            for (auto& byte : original) byte = static_cast<std::uint8_t>(random());
            // Swapping both bytes of each endpoint swaps the 16-bit values, making c0 >= c1.
            if (endpoint(original, colour) < endpoint(original, colour + 2)) {
                std::swap(original[colour], original[colour + 2]);
                std::swap(original[colour + 1], original[colour + 3]);
            }
            // Equal endpoints would decode in three-colour mode, so such blocks are skipped
            // without counting towards the 2000.
            if (endpoint(original, colour) == endpoint(original, colour + 2)) continue;
            ++tested;
            // Decoder output has colours on one line, so a good re-encode can find that line
            // again.
            const BcTexelBlock source = decode(bound.format, original);
            for (const Dither dither : {Dither::off, Dither::on}) {
                const Bytes first = encode(bound.format, source, dither);
                const BcTexelBlock decoded = decode(bound.format, first);
                float colour_error = 0.0f;
                float alpha_error = 0.0f;
                for (int i = 0; i < 16; ++i) {
                    for (int c = 0; c < 3; ++c) {
                        colour_error = std::max(colour_error, std::abs(decoded[i][c] - source[i][c]));
                    }
                    alpha_error = std::max(alpha_error, std::abs(decoded[i][3] - source[i][3]));
                }
                ASSERT_LE(colour_error, bound.colour) << "block " << tested;
                ASSERT_LE(alpha_error, bound.alpha) << "block " << tested;
                // Two encodes of the same texels must give identical bytes; any dependence on
                // earlier calls would break this.
                ASSERT_EQ(encode(bound.format, decoded, dither), encode(bound.format, decoded, dither));
            }
        }
    }
}

}  // namespace
}  // namespace vrel::assets::detail
