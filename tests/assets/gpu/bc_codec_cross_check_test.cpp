// Independent codecs must read the blocks our encoder writes as our decoder does.
#include "assets/bc_codec.hpp"

#include <gtest/gtest.h>

#include <squish.h>

#define STB_DXT_IMPLEMENTATION
#include <stb_dxt.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace vrel::assets::detail {
namespace {

using Pixels = std::array<std::uint8_t, 64>;

// The 8-bit form our decoded texels take in an RGBA8 image.
Pixels to_bytes(const BcTexelBlock& texels) {
    // The output is zero-initialised and filled as interleaved RGBA: texel i, channel c lands at
    // byte 4 * i + c, the order libsquish writes.
    Pixels out{};
    for (int i = 0; i < 16; ++i) {
        for (int c = 0; c < 4; ++c) {
            // The clamp keeps values just outside [0, 1] at 0 or 255 instead of letting the
            // integer cast wrap.
            const float v = std::clamp(texels[i][c], 0.0f, 1.0f);
            // Adding 0.5 before truncating rounds to nearest, so 0.5 becomes 127.5 + 0.5 = 128,
            // not 127.
            out[4 * i + c] = static_cast<std::uint8_t>(static_cast<int>(v * 255.0f + 0.5f));
        }
    }
    return out;
}

// BC2 pairs with DXT3 and BC3 with DXT5. Every format other than bc1 and bc2 falls through to
// kDxt5.
int squish_flags(GpuImageFormat format) {
    return format == GpuImageFormat::bc1   ? squish::kDxt1
           : format == GpuImageFormat::bc2 ? squish::kDxt3
                                           : squish::kDxt5;
}

// Interpolated palette entries may differ by one step of the 8-bit result:
// the peer interpolates in integers, we interpolate in floats and round.
int largest_difference(const Pixels& ours, const Pixels& theirs) {
    int largest = 0;
    // The uint8_t operands are promoted to int, so the subtraction can go negative and std::abs
    // gives the true distance.
    for (std::size_t k = 0; k < ours.size(); ++k) largest = std::max(largest, std::abs(ours[k] - theirs[k]));
    return largest;
}

// Blocks from photographic-looking content: smooth gradients with noise, hard
// edges, flat areas and alpha ramps with holes.
BcTexelBlock sample_block(std::mt19937& random, int kind) {
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    BcTexelBlock texels{};
    // Each channel gets a base in [0, 1] and a slope in [-0.5, 0.5). The slope is used only by the
    // gradient kind.
    const float base[4] = {unit(random), unit(random), unit(random), unit(random)};
    const float slope[4] = {unit(random) - 0.5f, unit(random) - 0.5f, unit(random) - 0.5f, unit(random) - 0.5f};
    for (int i = 0; i < 16; ++i) {
        // This is (column + row) / 6, which runs from 0 at texel 0 to 1 at texel 15 (3 + 3 = 6).
        const float position = static_cast<float>(i % 4 + i / 4) / 6.0f;
        for (int c = 0; c < 4; ++c) {
            float v = 0.0f;
            // kind % 4 picks the pattern: 0 is per-texel noise, 1 a gradient with noise of ±0.025,
            // 2 a hard edge between columns 0–1 and 2–3 using complementary colours, and 3 a flat
            // colour.
            switch (kind % 4) {
                case 0:
                    v = unit(random);
                    break;
                case 1:
                    v = base[c] + slope[c] * position + (unit(random) - 0.5f) * 0.05f;
                    break;
                case 2:
                    v = (i % 4) < 2 ? base[c] : 1.0f - base[c];
                    break;
                default:
                    v = base[c];
                    break;
            }
            texels[i][c] = std::clamp(v, 0.0f, 1.0f);
        }
        // Every fifth kind replaces alpha with holes. A texel is transparent where (7i + kind) % 3
        // == 0, so with kind 0, texels 0, 3, 6 and so on are transparent.
        if (kind % 5 == 0) texels[i][3] = (i * 7 + kind) % 3 == 0 ? 0.0f : 1.0f;
    }
    return texels;
}

TEST(BcCodecCrossCheck, PeersDecodeOurBlocksAsWeDo) {
    // A fixed seed makes a failing round reproducible from the round number in the message.
    std::mt19937 random(99);
    for (const GpuImageFormat format : {GpuImageFormat::bc1, GpuImageFormat::bc2, GpuImageFormat::bc3}) {
        SCOPED_TRACE(static_cast<int>(format));
        int worst = 0;
        // The round number doubles as the block kind, so all four patterns and the alpha-hole
        // variant recur throughout.
        for (int round = 0; round < 4000; ++round) {
            const BcTexelBlock source = sample_block(random, round);
            for (const Dither dither : {Dither::off, Dither::on}) {
                std::array<std::uint8_t, 16> block{};
                // Sixteen bytes fit every BC format. A BC1 block uses only the first eight.
                encode_bc_block(format, source, block, dither);
                BcTexelBlock decoded{};
                decode_bc_block(format, block, decoded);
                Pixels theirs{};
                // libsquish decodes the same bytes into RGBA8 independently of our decoder.
                squish::Decompress(theirs.data(), block.data(), squish_flags(format));
                const int difference = largest_difference(to_bytes(decoded), theirs);
                worst = std::max(worst, difference);
                // A difference of one step is allowed, for the integer-versus-float rounding
                // described above largest_difference.
                ASSERT_LE(difference, 1) << "round " << round;
            }
        }
        // The worst difference per format goes into the test report, so drift stays visible even
        // while it is below the bound.
        RecordProperty("largest_difference_" + std::to_string(static_cast<int>(format)), worst);
    }
}

// stb_dxt only encodes; our decoder must read its blocks as libsquish does.
TEST(BcCodecCrossCheck, WeDecodePeerBlocksAsTheyDo) {
    std::mt19937 random(7);
    // BC2 is absent because stb_dxt writes only DXT1 and DXT5 blocks.
    for (const GpuImageFormat format : {GpuImageFormat::bc1, GpuImageFormat::bc3}) {
        SCOPED_TRACE(static_cast<int>(format));
        for (int round = 0; round < 4000; ++round) {
            // round + 1 shifts the kinds, so which rounds get alpha holes differs from the
            // previous test.
            const Pixels rgba = to_bytes(sample_block(random, round + 1));
            std::array<std::uint8_t, 16> stb{};
            // stb_dxt's third argument asks for an alpha block only for BC3. STB_DXT_HIGHQUAL
            // selects its slower, more careful endpoint search.
            stb_compress_dxt_block(stb.data(), rgba.data(), format == GpuImageFormat::bc3 ? 1 : 0, STB_DXT_HIGHQUAL);
            std::array<std::uint8_t, 16> squished{};
            squish::Compress(rgba.data(), squished.data(), squish_flags(format));
            // The stb_dxt block and the libsquish block go through the same comparison against
            // libsquish's decoder.
            for (const auto& block : {stb, squished}) {
                BcTexelBlock decoded{};
                decode_bc_block(format, block, decoded);
                Pixels theirs{};
                squish::Decompress(theirs.data(), block.data(), squish_flags(format));
                ASSERT_LE(largest_difference(to_bytes(decoded), theirs), 1) << "round " << round;
            }
        }
    }
}

}  // namespace
}  // namespace vrel::assets::detail
