/*
 * Tests for fitting BC block images to a runtime context. block_image builds a DDS-like image by
 * encoding a smooth or flat picture level by level, with the blocks placed after a 128-byte
 * prefix. fit is then run, and the derivation record, level layout and chosen blocks are compared
 * against the input. block_at finds a block from its level's byte offset, row pitch and the
 * format's block size, and same_bytes compares two spans including their lengths. The cases cover
 * a single level returned unchanged, an authored chain rebuilt by a 2×2 box filter, padding of a
 * non-power-of-two base, small and capped images, and the refusals for bad spans and the storage
 * bound.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <span>

#include "assets/bc_codec.hpp"
#include "assets/gpu_image_fitting.hpp"
#include "assets/gpu_image_fitting_plan.hpp"
#include "assets/gpu_image_runtime_context.hpp"
#include "gpu_image_fixtures.hpp"

namespace vrel::assets {
namespace {

using namespace vrel::assets::test;
using detail::BcTexelBlock;
using detail::Dither;

// One shared context built once from the fixture helper; the tests use it unless they need
// another.
const GpuImageRuntimeContext startup = cold_gpu_image_context(4096, 4096, true);

// A DDS-sourced block image: a 128-byte header stand-in, then `levels` levels
// of blocks encoded from a smooth picture (or one flat colour).
GpuImage block_image(GpuImageFormat format, std::uint32_t width, std::uint32_t height, std::size_t levels,
                     bool flat = false) {
    // Each block is 8 bytes for BC1 and 16 bytes for BC2 or BC3.
    const std::size_t block = detail::bc_block_bytes(format);
    GpuImage image;
    image.width = width;
    image.height = height;
    image.format = format;
    image.source_format = dds_source;
    image.native = true;
    // Level 0 therefore starts at byte offset 128, which the fit tests later check is dropped.
    image.storage.assign(128, 0x44);
    for (std::size_t k = 0; k < levels; ++k) {
        // Block counts round up; for example, a width of 100 gives 25 block columns and 60 rows
        // give 15.
        const std::uint32_t bw = (width + 3) / 4;
        const std::uint32_t bh = (height + 3) / 4;
        GpuImageLevel level{width, height, image.storage.size(), 0, block * bw, 0};
        // A one-face level spans row pitch × block rows. For example, BC1 at 64 wide gives 16 · 8
        // = 128 bytes per row and 2048 bytes per level.
        level.face_stride = level.byte_length = level.row_pitch * bh;
        for (std::uint32_t by = 0; by < bh; ++by) {
            for (std::uint32_t bx = 0; bx < bw; ++bx) {
                BcTexelBlock texels;
                for (int i = 0; i < 16; ++i) {
                    // The coordinates are normalised by this level's width and height, so each
                    // level repeats the same gradient at its own resolution.
                    const float x = static_cast<float>(bx * 4 + i % 4) / static_cast<float>(width);
                    const float y = static_cast<float>(by * 4 + i / 4) / static_cast<float>(height);
                    // Red follows x, green follows y, blue is their average, and alpha falls from
                    // 1 to 0.5 across x.
                    texels[i] = flat ? detail::BcTexel{0.4f, 0.6f, 0.2f, 1.0f}
                                     : detail::BcTexel{x, y, 0.5f * (x + y), 1.0f - 0.5f * x};
                }
                std::vector<std::uint8_t> bytes(block);
                detail::encode_bc_block(format, texels, bytes, Dither::off);
                image.storage.insert(image.storage.end(), bytes.begin(), bytes.end());
            }
        }
        image.levels.push_back(level);
        // Each following level halves both sizes, never below 1.
        width = std::max(width / 2, 1u);
        height = std::max(height / 2, 1u);
    }
    return image;
}

std::span<const std::uint8_t> block_at(const GpuImage& image, std::size_t level, std::uint32_t bx, std::uint32_t by) {
    // levels.at throws for a level the image does not have.
    const GpuImageLevel& l = image.levels.at(level);
    const std::size_t size = detail::bc_block_bytes(image.format);
    // A block's offset is the level offset + by · row pitch + bx · block size.
    return std::span<const std::uint8_t>(image.storage).subspan(l.byte_offset + by * l.row_pitch + bx * size, size);
}

bool same_bytes(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
    // The four-iterator std::equal also fails when the lengths differ.
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

TEST(GpuImageBlockFitting, UnchangedSingleLevelIsReturnedAsItIs) {
    const GpuImage input = block_image(GpuImageFormat::bc1, 64, 64, 1);
    const GpuImage result = fit(input, startup, true);
    // A single level that needs no change keeps its storage, including the 128-byte prefix, byte
    // for byte.
    EXPECT_EQ(result.storage, input.storage);
    EXPECT_EQ(result.levels, input.levels);
    EXPECT_FALSE(result.transcoded);
    EXPECT_FALSE(result.keyed);
    EXPECT_EQ(*result.derivation, derivation(64, 64, 64, 64, 64, 64, 1, 1, 0, 1, 5, true, false));
}

TEST(GpuImageBlockFitting, AuthoredChainIsRegeneratedByTheBoxFilter) {
    // A 64×64 image with seven levels has a full chain from 64 down to 1.
    const GpuImage input = block_image(GpuImageFormat::bc3, 64, 64, 7);
    const GpuImage result = fit(input, startup);
    EXPECT_EQ(*result.derivation, derivation(64, 64, 64, 64, 64, 64, 7, 1, 6, 1, 5, true, true));
    EXPECT_TRUE(result.transcoded);
    // The rebuilt storage starts its blocks at 0, while the original bytes are kept whole in
    // authored_dds.
    EXPECT_EQ(result.levels[0].byte_offset, 0u);
    EXPECT_EQ(result.authored_dds, input.storage);
    ASSERT_EQ(result.levels.size(), 7u);
    // Level 0's blocks are carried over unchanged.
    EXPECT_TRUE(same_bytes(block_at(result, 0, 7, 3), block_at(input, 0, 7, 3)));

    // Block (1, 2) of level 1 is the 2x2 average of level 0's texels, re-encoded.
    BcTexelBlock expected;
    // Level-1 texel (4 + i % 4, 8 + i / 4) averages level-0 texels (2x..2x+1, 2y..2y+1). For
    // example, i = 0 averages texels 8..9 × 16..17, which lie in level-0 block (2, 4).
    for (int i = 0; i < 16; ++i) {
        const std::uint32_t x = 4 + i % 4;
        const std::uint32_t y = 8 + i / 4;
        detail::BcTexel sum{};
        BcTexelBlock decoded[4];
        const std::uint32_t xs[2] = {2 * x, 2 * x + 1};
        const std::uint32_t ys[2] = {2 * y, 2 * y + 1};
        for (int k = 0; k < 4; ++k) {
            const std::uint32_t sx = xs[k % 2];
            const std::uint32_t sy = ys[k / 2];
            detail::decode_bc_block(GpuImageFormat::bc3, block_at(result, 0, sx / 4, sy / 4), decoded[k]);
            const detail::BcTexel& t = decoded[k][(sy % 4) * 4 + sx % 4];
            for (int c = 0; c < 4; ++c) sum[c] = k == 0 ? t[c] : sum[c] + t[c];
        }
        // The bytes must match exactly, so the four samples are summed in row order and then
        // scaled by 0.25.
        for (int c = 0; c < 4; ++c) expected[i][c] = sum[c] * 0.25f;
    }
    std::vector<std::uint8_t> bytes(16);
    detail::encode_bc_block(GpuImageFormat::bc3, expected, bytes, Dither::off);
    EXPECT_TRUE(same_bytes(block_at(result, 1, 1, 2), bytes));
}

TEST(GpuImageBlockFitting, PaddedBaseLevelKeepsItsBlocksAtTheTopLeft) {
    const GpuImage input = block_image(GpuImageFormat::bc1, 100, 60, 1);
    const GpuImage result = fit(input, startup);
    // 100×60 is padded up to the next powers of two, 128×64.
    EXPECT_EQ(result.width, 128u);
    EXPECT_EQ(result.height, 64u);
    EXPECT_EQ(*result.derivation, derivation(100, 60, 128, 64, 100, 60, 1, 1, 0, 1, 5, false, false));
    EXPECT_TRUE(same_bytes(block_at(result, 0, 0, 0), block_at(input, 0, 0, 0)));
    // The source has 25 × 15 blocks, so (24, 14) is its last block and must sit at the same
    // coordinates.
    EXPECT_TRUE(same_bytes(block_at(result, 0, 24, 14), block_at(input, 0, 24, 14)));
    const std::vector<std::uint8_t> zero(8, 0);
    // Padding blocks are all zero bytes. Column 25 and row 15 are the first padding blocks, and
    // (31, 15) is the last block of the 32 × 16 grid.
    EXPECT_TRUE(same_bytes(block_at(result, 0, 25, 0), zero));
    EXPECT_TRUE(same_bytes(block_at(result, 0, 0, 15), zero));
    EXPECT_TRUE(same_bytes(block_at(result, 0, 31, 15), zero));
}

TEST(GpuImageBlockFitting, SmallLevelsFillOnlyWhenAuthored) {
    const GpuImage generated = fit(block_image(GpuImageFormat::bc1, 8, 8, 1), context_with(8, 4096, 0x40000));
    EXPECT_EQ(*generated.derivation, derivation(8, 8, 8, 8, 8, 8, 1, 1, 3, 1, 5, false, true));
    const GpuImage authored = fit(block_image(GpuImageFormat::bc1, 8, 8, 4), startup);
    EXPECT_EQ(*authored.derivation, derivation(8, 8, 8, 8, 8, 8, 4, 1, 3, 1, 5, true, true));
}

TEST(GpuImageBlockFitting, CappedImagesAreResampledBlockByBlock) {
    const GpuImage capped = fit(block_image(GpuImageFormat::bc1, 64, 64, 1, true), context_with(8, 32, 0x40000));
    EXPECT_EQ(*capped.derivation, derivation(64, 64, 64, 64, 32, 32, 1, 1, 3, 4, 5, true, true));
    // A flat colour stays flat within one 5:6:5 step through the triangle filter and the box levels.
    BcTexelBlock original;
    const GpuImage flat = block_image(GpuImageFormat::bc1, 4, 4, 1, true);
    // The reference is the same flat colour encoded as a single 4×4 block.
    detail::decode_bc_block(GpuImageFormat::bc1, block_at(flat, 0, 0, 0), original);
    for (std::size_t k = 0; k < capped.levels.size(); ++k) {
        BcTexelBlock texels;
        detail::decode_bc_block(GpuImageFormat::bc1, block_at(capped, k, 0, 0), texels);
        // 1/31 is one 5-bit step for red and blue. Green's 6-bit steps are finer, so the same
        // bound covers it.
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(texels[0][c], original[0][c], 1.0f / 31) << k;
    }

    const GpuImage odd = fit(block_image(GpuImageFormat::bc3, 128, 64, 1), context_with(8, 96, 0x40000));
    EXPECT_EQ(*odd.derivation, derivation(128, 64, 128, 64, 96, 64, 1, 1, 3, 4, 0x80004, true, true));
}

TEST(GpuImageBlockFitting, Refusals) {
    // A destination rectangle larger than its level.
    GpuImage small = block_image(GpuImageFormat::bc1, 8, 8, 1);
    const GpuImage source = block_image(GpuImageFormat::bc1, 16, 16, 1);
    try {
        // A 12×8 destination rectangle does not fit in the 8×8 destination level.
        detail::bc_triangle_rectangle(small, source.storage, source.levels[0], small.levels[0], 12, 8, Dither::off);
        FAIL() << "no exception";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "GPU image runtime: BC block lies outside the validated level span");
    }
    // A source level that claims more blocks than its bytes hold.
    GpuImageLevel short_level = source.levels[0];
    // Only 8 bytes remain after the new offset, far fewer than the 16×16 level's blocks need.
    short_level.byte_offset = source.storage.size() - 8;
    try {
        detail::bc_triangle_rectangle(small, source.storage, short_level, small.levels[0], 8, 8, Dither::off);
        FAIL() << "no exception";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "GPU image runtime: BC block lies outside the validated level span");
    }

    // The new storage, the kept DDS file and the authored bytes share one 256 MiB bound.
    GpuImage large = block_image(GpuImageFormat::bc1, 4, 4, 1);
    // Growing storage to 250 MiB pushes the combined derived, kept and authored bytes past 256
    // MiB.
    large.storage.resize(250u << 20);
    EXPECT_EQ(fit_error(std::move(large), context_with(8192, 8192)),
              "GPU image runtime: aggregate derived BC and original DDS storage exceeds 256 MiB");
}

}  // namespace
}  // namespace vrel::assets
