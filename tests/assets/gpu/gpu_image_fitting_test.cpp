/*
 * Tests for `fit`, which turns an authored GPU image into the image that gets uploaded. It may pad
 * it into a larger surface, stretch or cap it, add box-filtered mip levels, colour-key it and
 * repack its format, and it records each decision in a derivation record. Every test builds its
 * input with `uncompressed_image` from a pixel function. Tests then read results back through
 * `pixel_at` and compare the record with `derivation`. A separate table checks the exact error
 * text of each refused input through `fit_error`.
 */
#include "assets/gpu_image_fitting.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "assets/gpu_image_runtime_context.hpp"
#include "gpu_image_fixtures.hpp"

namespace vrel::assets {
namespace {

using namespace vrel::assets::test;

// A picture whose every pixel differs: red = x, green = y, blue = level, alpha opaque.
std::uint32_t gradient(std::size_t level, std::uint32_t x, std::uint32_t y) {
    // Each field is masked to one byte before it is shifted, so pixel (99, 59) of level 0 is
    // 0xFF003B63 and no two pixels below 256 in either axis collide.
    return (x & 0xFF) | ((y & 0xFF) << 8) | (static_cast<std::uint32_t>(level) << 16) | 0xFF000000u;
}

// Built once at static initialisation and shared by every test that does not need a custom
// context; the cube, derived and keyed-twice refusals are also checked against it.
const GpuImageRuntimeContext startup = cold_gpu_image_context(4096, 4096, true);

// Table-driven: each row fixes the source size, mip count and context, then expects a physical
// surface size, a transcoded flag and a full derivation record.
TEST(GpuImageFitting, DecisionsAndDerivationRecords) {
    // One row of the table; `record` is compared field by field with the result's derivation
    // through `operator==`.
    struct Case {
        const char* name;
        std::uint32_t width, height;
        std::size_t levels;
        GpuImageRuntimeContext context;
        std::uint32_t physical_width, physical_height;
        bool transcoded;
        GpuImageDerivation record;
    };
    // In "capped", the record's 150 x 100 content in a 256 x 128 surface matches 600 x 100 with
    // the width scaled by 256/1024. "Capped and stretched" instead fills the whole 256 x 128
    // surface.
    const Case cases[] = {
        {"placed unscaled", 100, 60, 1, startup, 128, 64, true,
         derivation(100, 60, 128, 64, 100, 60, 1, 1, 0, 1, 5, false, false)},
        {"stretched", 100, 60, 1, context_with(8, 4096, 0x10000), 128, 64, true,
         derivation(100, 60, 128, 64, 128, 64, 1, 1, 0, 4, 5, true, false)},
        {"capped", 600, 100, 1, context_with(8, 256), 256, 128, true,
         derivation(600, 100, 1024, 128, 150, 100, 1, 1, 0, 4, 5, false, false)},
        {"capped and stretched", 600, 100, 1, context_with(8, 256, 0x10000), 256, 128, true,
         derivation(600, 100, 1024, 128, 256, 128, 1, 1, 0, 4, 5, true, false)},
        {"minimum size", 4, 4, 1, startup, 8, 8, true, derivation(4, 4, 8, 8, 4, 4, 1, 1, 0, 1, 5, false, false)},
        {"box mips", 64, 64, 1, context_with(8, 4096, 0x40000), 64, 64, false,
         derivation(64, 64, 64, 64, 64, 64, 1, 1, 3, 1, 5, true, false)},
        {"requested mips", 64, 32, 2, context_with(8, 4096, 0, 5), 64, 32, false,
         derivation(64, 32, 64, 32, 64, 32, 2, 2, 3, 1, 5, true, false)},
        {"authored mips kept", 64, 32, 3, context_with(8, 4096, 0, 2), 64, 32, false,
         derivation(64, 32, 64, 32, 64, 32, 3, 3, 0, 1, 5, true, false)},
        {"odd limit", 128, 64, 1, context_with(8, 96, 0x40000), 96, 64, true,
         derivation(128, 64, 128, 64, 96, 64, 1, 1, 3, 4, 0x80004, true, false)},
    };
    for (const Case& c : cases) {
        // Tags each failing expectation with the row name, so one loop can report many rows.
        SCOPED_TRACE(c.name);
        const GpuImage result =
            fit(uncompressed_image(GpuImageFormat::rgba8, c.width, c.height, c.levels, gradient), c.context);
        EXPECT_EQ(result.width, c.physical_width);
        EXPECT_EQ(result.height, c.physical_height);
        EXPECT_EQ(result.format, GpuImageFormat::rgba8);
        EXPECT_EQ(result.transcoded, c.transcoded);
        EXPECT_FALSE(result.keyed);
        // An assertion, not an expectation: the dereference on the next line would be undefined
        // without a record.
        ASSERT_TRUE(result.derivation.has_value());
        EXPECT_EQ(*result.derivation, c.record);
        // The level count must equal the kept levels plus the generated ones, so "box mips" has 1
        // + 3 = 4 levels and "authored mips kept" has 3 + 0.
        EXPECT_EQ(result.levels.size(), c.record.kept_levels + c.record.generated_levels);
    }
}

// A 100x60 source placed in a 128x64 surface must keep its pixels at the same coordinates, and
// every pixel right of x=99 or below y=59 must be zero.
TEST(GpuImageFitting, PlacedPictureKeepsItsPixelsAndZeroPadding) {
    const GpuImage result = fit(uncompressed_image(GpuImageFormat::rgba8, 100, 60, 1, gradient), startup);
    EXPECT_EQ(pixel_at(result, 0, 0, 0), gradient(0, 0, 0));
    EXPECT_EQ(pixel_at(result, 0, 99, 59), gradient(0, 99, 59));
    EXPECT_EQ(pixel_at(result, 0, 100, 0), 0u);
    EXPECT_EQ(pixel_at(result, 0, 0, 60), 0u);
    EXPECT_EQ(pixel_at(result, 0, 127, 63), 0u);
}

// Checks that each byte of a mip texel is the rounded integer mean of its 2x2 parent block, with
// (sum + 2) >> 2 rounding halves up.
TEST(GpuImageFitting, BoxMipsAverageFieldsInIntegers) {
    const auto pattern = [](std::size_t, std::uint32_t x, std::uint32_t y) {
        // Alpha varies as 200, 201 or 202 and bit 23 flips the blue channel's top bit, so every
        // one of the four channels is exercised independently.
        return ((x * 7 + y * 3) & 0xFF) | (((x ^ y) & 0xFF) << 8) | (((x + y) & 1) << 23) | ((200u + x % 3) << 24);
    };
    const GpuImage result =
        fit(uncompressed_image(GpuImageFormat::rgba8, 64, 64, 1, pattern), context_with(8, 4096, 0x40000));
    ASSERT_EQ(result.levels.size(), 4u);
    // 64 halves three times to 8, which gives the fourth level (index 3).
    EXPECT_EQ(result.levels[3].width, 8u);
    for (const auto& [x, y] : {std::pair{0u, 0u}, std::pair{5u, 17u}, std::pair{31u, 31u}}) {
        std::uint32_t expected = 0;
        // Rebuilds the expected texel one 8-bit channel at a time, so a carry from one channel can
        // never leak into the next.
        for (int shift = 0; shift < 32; shift += 8) {
            std::uint32_t sum = 0;
            for (const auto& [dx, dy] : {std::pair{0u, 0u}, std::pair{1u, 0u}, std::pair{0u, 1u}, std::pair{1u, 1u}}) {
                sum += (pixel_at(result, 0, 2 * x + dx, 2 * y + dy) >> shift) & 0xFF;
            }
            expected |= ((sum + 2) >> 2) << shift;
        }
        EXPECT_EQ(pixel_at(result, 1, x, y), expected) << x << "," << y;
    }
    // The authored level is untouched, in place.
    EXPECT_EQ(pixel_at(result, 0, 13, 9), pattern(0, 13, 9));
}

// With a minimum size of 1 the chain runs 8x2, 4x1, 2x1, 1x1, giving four levels.
TEST(GpuImageFitting, ThinBoxLevelsAreFilteredInFloat) {
    // 8x2 -> 4x1 averages in integers; 4x1 -> 2x1 and 2x1 -> 1x1 go through floats and mark the image transcoded.
    const auto pattern = [](std::size_t, std::uint32_t x, std::uint32_t y) { return 0xFF000000u | (x * 30 + y); };
    const GpuImage result =
        fit(uncompressed_image(GpuImageFormat::rgba8, 8, 2, 1, pattern), context_with(1, 4096, 0x40000));
    ASSERT_EQ(result.levels.size(), 4u);
    // Level 1 texel (1, 0) covers source x = 2..3 and y = 0..1, with reds 60, 61, 90 and 91; (302
    // + 2) >> 2 = 76.
    EXPECT_EQ(pixel_at(result, 1, 1, 0) & 0xFF, (60u + 61u + 90u + 91u + 2u) >> 2);
    EXPECT_TRUE(result.transcoded);
    // Texel (0, 0) covers reds 0, 1, 30 and 31, so (62 + 2) >> 2 = 16.
    EXPECT_EQ(pixel_at(result, 1, 0, 0) & 0xFF, 16u);
    // Level 2 blends only the two level-1 texels, so (16 + 76) / 2 = 46.
    EXPECT_EQ(pixel_at(result, 2, 0, 0) & 0xFF, (16u + 76u) / 2);
}

// Every resampling path must reproduce a constant colour exactly, which catches weight sums that
// drift from one or rounding that biases a channel.
TEST(GpuImageFitting, ResamplingKeepsAFlatColourFlat) {
    const auto flat = [](std::size_t, std::uint32_t, std::uint32_t) { return 0xC0407F10u; };
    // Stretched, so that the filled surface has no zero padding to blend with.
    for (const GpuImageRuntimeContext& context :
         {context_with(8, 96, 0x50000), context_with(8, 256, 0x10000), context_with(8, 64, 0x10000, 6)}) {
        // A 300x120 source never fits the listed limits unscaled, so each context forces
        // resampling.
        const GpuImage result = fit(uncompressed_image(GpuImageFormat::rgba8, 300, 120, 1, flat), context);
        for (std::size_t k = 0; k < result.levels.size(); ++k) {
            const GpuImageLevel& level = result.levels[k];
            // On level 0 only the content rectangle is compared, because the surface may extend
            // past it; generated levels are compared in full.
            const std::uint32_t cw = k == 0 ? result.derivation->content_width : level.width;
            const std::uint32_t ch = k == 0 ? result.derivation->content_height : level.height;
            for (std::uint32_t y = 0; y < ch; ++y) {
                for (std::uint32_t x = 0; x < cw; ++x) ASSERT_EQ(pixel_at(result, k, x, y), 0xC0407F10u) << k;
            }
        }
    }
}

// Covers which inputs get keyed, how the key colour is made transparent and which formats keyed
// and unkeyed sources end up in.
TEST(GpuImageFitting, ColourKeys) {
    const auto spots = [](std::size_t, std::uint32_t x, std::uint32_t y) -> std::uint32_t {
        // The first pixel (0, 0) has (x + y) % 3 == 0, so 0xFF00FF00 is the key colour and every
        // pixel on that diagonal pattern matches it.
        return (x + y) % 3 == 0 ? 0xFF00FF00u : 0xFF102030u + x;
    };
    // RGBA8 with the first-pixel key: the first pixel's colour becomes transparent, all else opaque.
    GpuImage rgba = fit(uncompressed_image(GpuImageFormat::rgba8, 8, 8, 1, spots), startup, true);
    EXPECT_TRUE(rgba.keyed);
    // Keying clears only the alpha byte and leaves the colour bits as they were.
    EXPECT_EQ(pixel_at(rgba, 0, 0, 0), 0x0000FF00u);
    EXPECT_EQ(pixel_at(rgba, 0, 1, 2), 0x0000FF00u);
    // Pixel (1, 0) is 0xFF102030 + 1, which is not the key, so it stays opaque and unchanged.
    EXPECT_EQ(pixel_at(rgba, 0, 1, 0), 0xFF102031u);

    // RGB565 becomes ARGB1555; the lowest green bit is dropped on the way.
    const auto packed = [](std::size_t, std::uint32_t x, std::uint32_t) -> std::uint32_t {
        // 0x0021 sets the lowest green bit and the lowest blue bit, and 0xF800 is full red.
        return x % 2 == 0 ? 0x0021u : 0xF800u;
    };
    GpuImage rgb565 = fit(uncompressed_image(GpuImageFormat::rgb565, 8, 8, 1, packed), startup, true);
    EXPECT_EQ(rgb565.format, GpuImageFormat::argb1555);
    EXPECT_TRUE(rgb565.keyed);
    EXPECT_TRUE(rgb565.transcoded);
    // Green 1 becomes 0 when six bits drop to five, blue 1 survives, and alpha is clear because
    // pixel (0, 0) is the key.
    EXPECT_EQ(pixel_at(rgb565, 0, 0, 0), 0x0001u);
    // Full red moves to bits 10..14 (0x7C00), and the opaque alpha bit 0x8000 is added.
    EXPECT_EQ(pixel_at(rgb565, 0, 1, 0), 0xFC00u);

    // Flag 0x80000 keys without a request; a source with its own alpha is never keyed.
    GpuImage always = fit(uncompressed_image(GpuImageFormat::rgba8, 8, 8, 1, spots), context_with(8, 4096, 0x80000));
    EXPECT_TRUE(always.keyed);
    GpuImage tga = uncompressed_image(GpuImageFormat::rgba8, 8, 8, 1, spots, tga_source);
    tga.source_alpha = true;
    // Even with a key request and flag 0x80000, the source-alpha flag blocks keying, so the
    // key-coloured first pixel stays opaque.
    tga = fit(std::move(tga), context_with(8, 4096, 0x80000), true);
    EXPECT_FALSE(tga.keyed);
    EXPECT_EQ(pixel_at(tga, 0, 0, 0), 0xFF00FF00u);
    // Flags 0x100 and 0x100000 switch the key off.
    for (const std::uint32_t never : {0x100u, 0x100000u}) {
        // The maximum of 64 does not matter here; only the flag decides that no key is applied.
        EXPECT_FALSE(
            fit(uncompressed_image(GpuImageFormat::rgba8, 8, 8, 1, spots), context_with(8, 64, never), true).keyed);
    }

    // An indexed skin keyed without the first-pixel key: pure black turns transparent while converting.
    const auto black_spots = [](std::size_t, std::uint32_t x, std::uint32_t) -> std::uint32_t {
        // Only column 3 is black, so after keying x=3 reads 0x0000 and its neighbours read 0xFFFF.
        return x == 3 ? 0xFF000000u : 0xFFFFFFFFu;
    };
    GpuImage skin = uncompressed_image(GpuImageFormat::rgba8, 8, 8, 1, black_spots, skin_source);
    skin.source_bits = 8;
    // The `false` last argument to `context_with` is the one difference from the contexts above;
    // with it the skin is keyed on black rather than on its first pixel.
    skin = fit(std::move(skin), context_with(8, 4096, 0, 0, false), true);
    EXPECT_EQ(skin.format, GpuImageFormat::argb1555);
    EXPECT_TRUE(skin.keyed);
    EXPECT_TRUE(skin.transcoded);
    EXPECT_EQ(pixel_at(skin, 0, 3, 5), 0x0000u);
    EXPECT_EQ(pixel_at(skin, 0, 4, 5), 0xFFFFu);
    // Unkeyed, an indexed skin is packed to RGB565.
    GpuImage plain_skin = uncompressed_image(GpuImageFormat::rgba8, 8, 8, 1, black_spots, skin_source);
    plain_skin.source_bits = 8;
    EXPECT_EQ(fit(std::move(plain_skin), startup).format, GpuImageFormat::rgb565);
}

// A DDS-backed source whose level 0 sits at offset 128 behind 128 bytes of 0xDD filler, so a kept
// or copied header can be recognised.
TEST(GpuImageFitting, DdsSourcesKeepTheirFile) {
    // An RGB565 image whose storage is a DDS file: level 0 behind a 128-byte header.
    const auto dds_image = [](std::uint32_t w, std::uint32_t h) {
        GpuImage image = uncompressed_image(
            GpuImageFormat::rgb565, w, h, 1, [](std::size_t, std::uint32_t x, std::uint32_t) { return 0x1234u + x; },
            dds_source);
        image.storage.insert(image.storage.begin(), 128, 0xDD);
        image.levels[0].byte_offset = 128;
        return image;
    };
    // 64x32 needs no padding, so level 0 is used where it lies in the file and no copy of the file
    // is kept.
    GpuImage unchanged = fit(dds_image(64, 32), startup);
    EXPECT_EQ(unchanged.levels[0].byte_offset, 128u);
    EXPECT_TRUE(unchanged.authored_dds.empty());
    EXPECT_EQ(*unchanged.derivation, derivation(64, 32, 64, 32, 64, 32, 1, 1, 0, 1, 5, true, false));

    // With padding, the pixels move to offset 0 of new storage and the file, 128 + 100 * 60 * 2 =
    // 12128 bytes, is kept beside them in `authored_dds`.
    GpuImage padded = fit(dds_image(100, 60), startup, true);
    EXPECT_EQ(padded.format, GpuImageFormat::rgb565);  // never keyed
    EXPECT_EQ(padded.levels[0].byte_offset, 0u);
    EXPECT_EQ(padded.authored_dds.size(), 128u + 100 * 60 * 2);
    EXPECT_EQ(padded.authored_dds[0], 0xDD);
    // The generator gives 0x1234 + x, so x = 5 reads 0x1239 in the padded copy.
    EXPECT_EQ(pixel_at(padded, 0, 5, 7), 0x1239u);
    EXPECT_EQ(*padded.derivation, derivation(100, 60, 128, 64, 100, 60, 1, 1, 0, 1, 5, false, false));

    // Generating mips also keeps the authored file, which sets the record's last field, while the
    // surface itself stays unpadded.
    GpuImage mips = fit(dds_image(64, 32), context_with(8, 4096, 0x40000));
    EXPECT_EQ(*mips.derivation, derivation(64, 32, 64, 32, 64, 32, 1, 1, 3, 1, 5, true, true));
    EXPECT_EQ(mips.authored_dds.size(), 128u + 64 * 32 * 2);
}

// Each row supplies a fresh input through a factory, because `fit_error` consumes its argument and
// some inputs are built by an earlier `fit`.
TEST(GpuImageFitting, Refusals) {
    const auto image = [](std::uint32_t w, std::uint32_t h, std::size_t levels = 1) {
        return uncompressed_image(GpuImageFormat::rgba8, w, h, levels, gradient);
    };
    struct Case {
        const char* name;
        // A factory rather than a value, so each row's input is built only when that row runs.
        std::function<GpuImage()> input;
        GpuImageRuntimeContext context;
        bool key;
        const char* message;
    };
    const Case cases[] = {
        {"invalid input",
         [&] {
             GpuImage i = image(4, 4);
             i.faces = 2;
             return i;
         },
         startup, false, "GPU image: face count must be one or six"},
        {"cube",
         [&] {
             GpuImage i = image(4, 4);
             i.faces = 6;
             // Grows level 0 and the storage to six faces' worth of bytes, so the input itself is
             // well formed and only the cube refusal can trigger.
             i.levels[0].byte_length *= 6;
             i.storage.resize(i.levels[0].byte_length);
             return i;
         },
         startup, false, "GPU image runtime: runtime derivation requires a one-face 2D source before cube conversion"},
        {"derived", [&] { return fit(image(4, 4), startup); }, startup, false,
         "GPU image runtime: runtime derivation requires the authored source, not a previous derivative"},
        {"zero minimum", [&] { return image(4, 4); }, context_with(0, 64), false,
         "GPU image runtime: minimum and explicit maximum dimensions must be positive and at most 16384"},
        {"huge maximum", [&] { return image(4, 4); }, context_with(8, 16385), false,
         "GPU image runtime: minimum and explicit maximum dimensions must be positive and at most 16384"},
        {"keyed twice",
         [&] {
             GpuImage i = image(4, 4);
             i.keyed = true;
             return i;
         },
         startup, true, "GPU image runtime: overlay requires unkeyed authored source for upload-before-key ordering"},
        {"area", [&] { return image(1, 1); }, context_with(16384, 16384), false,
         "GPU image runtime: derived dimensions exceed 16384 per axis or 64M pixels, or are zero"},
        {"empty content", [&] { return image(1, 1); }, context_with(8, 4), false,
         "GPU image runtime: unsupported empty or out-of-allocation original destination rectangle"},
        {"too many levels", [&] { return image(4, 4); }, context_with(8, 4096, 0, 5), false,
         "GPU image runtime: requested mip levels exceed the bounded physical mip chain"},
        {"key outside surface", [&] { return image(600, 100); }, context_with(8, 256), true,
         "GPU image runtime: unsupported original manual-key authored rectangle exceeds physical mip surface after "
         "resize"},
        {"halved to nothing", [&] { return image(8, 1, 4); }, context_with(1, 4096), false,
         "GPU image runtime: unsupported empty original supplied mip rectangle after arithmetic halving"},
        {"upload too large", [&] { return image(1, 1); }, context_with(8192, 8192, 0x40000), false,
         "GPU image runtime: aggregate derived upload exceeds 256 MiB"},
        {"upload and DDS too large",
         [&] {
             GpuImage i = image(1, 1);
             // One byte of kept DDS on top of the 256 MiB level is enough to break the combined
             // limit.
             i.authored_dds.assign(1, 0);
             return i;
         },
         context_with(8192, 8192), false,
         "GPU image runtime: aggregate derived and original DDS storage exceeds 256 MiB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The exact message is compared, so any change to the wording of an error breaks this
        // test.
        EXPECT_EQ(fit_error(c.input(), c.context, c.key), c.message);
    }
}

// `derive_gpu_image_upload` takes its argument by move and leaves the caller's storage and level
// list empty, while the result keeps the pixels.
TEST(GpuImageFitting, TakesOverTheArgument) {
    GpuImage input = uncompressed_image(GpuImageFormat::rgba8, 16, 16, 1, gradient);
    const GpuImage result = derive_gpu_image_upload(std::move(input), startup, false);
    EXPECT_TRUE(input.storage.empty());
    EXPECT_TRUE(input.levels.empty());
    EXPECT_EQ(pixel_at(result, 0, 3, 4), gradient(0, 3, 4));
}

}  // namespace
}  // namespace vrel::assets
