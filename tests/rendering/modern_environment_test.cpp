// The enhanced environment prefilter on small authored cubes.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "assets/gpu_image_construction.hpp"
#include "rendering/modern_environment.hpp"

namespace vrel::rendering::quality {
namespace {

using Rgb = std::array<std::uint8_t, 3>;

// A cube of size x size faces whose texel (face, row, column) is colour(face, row, column).
template <typename Colour>
assets::GpuImage cube(std::uint32_t width, std::uint32_t height, std::uint32_t faces, Colour colour) {
    // Texels are appended face by face, then row by row, then column by column, four bytes each
    // with alpha fixed at 255, so texel (f, r, c) starts at byte ((f * height + r) * width + c) *
    // 4.
    assets::Image image;
    image.width = width;
    image.height = height;
    image.faces = faces;
    image.source_format = assets::ImageSourceFormat::tga;
    image.source_bits = 32;
    for (std::uint32_t f = 0; f < faces; ++f) {
        for (std::uint32_t r = 0; r < height; ++r) {
            for (std::uint32_t c = 0; c < width; ++c) {
                const Rgb rgb = colour(f, r, c);
                image.pixels.insert(image.pixels.end(), {rgb[0], rgb[1], rgb[2], 255});
            }
        }
    }
    // The conversion is called with default-constructed options, so every test feeds the prefilter
    // whatever layout that default produces.
    return assets::gpu_image_from_image(image, {});
}

// All six faces are one grey value, so every filtered output should equal that value after sRGB
// decoding, whatever weights the prefilter applies.
assets::GpuImage uniform_cube(std::uint8_t value, std::uint32_t size = 4) {
    return cube(size, size, 6, [value](auto, auto, auto) { return Rgb{value, value, value}; });
}

// Gives the byte the prefilter should write for a source byte: decode through the module's own
// sRGB table, scale to 0..255 and round to nearest; for example 128 decodes to 0.21586, and
// 0.21586 * 255 = 55.04 rounds to 55.
std::uint8_t encoded(std::uint8_t srgb) {
    return static_cast<std::uint8_t>(std::lround(modern_environment_detail::srgb_to_linear()[srgb] * 255.0f));
}

TEST(ModernEnvironment, RefusesSourcesThatAreNotSquareSixFaceCubes) {
    assets::GpuImage no_bytes = uniform_cube(10);
    // Width, height and face count stay valid here, so only the check on stored bytes can reject
    // this source.
    no_bytes.storage.clear();
    assets::GpuImage no_levels = uniform_cube(10);
    // Likewise only the level-list check can reject this one.
    no_levels.levels.clear();
    assets::GpuImage tall = uniform_cube(10);
    tall.height = 8;  // a 4 x 8 cube record
    const std::vector<std::pair<std::string, assets::GpuImage>> cases{
        {"one face", cube(4, 4, 1, [](auto, auto, auto) { return Rgb{}; })},
        {"4 x 8 cube", tall},
        {"no stored bytes", no_bytes},
        {"no levels", no_levels},
    };
    // Each case must throw std::runtime_error with exactly this message; an exception of another
    // type escapes the try and fails the test.
    for (const auto& [name, source] : cases) {
        SCOPED_TRACE(name);
        try {
            prepare_modern_environment(source);
            ADD_FAILURE() << "accepted";
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), "modern environment requires a nonempty square six-face authored cube");
        }
    }
}

// A 4 x 4 source still yields an 8 x 8 irradiance cube and a 32 x 32 prefiltered top level, so
// output sizes do not follow the source size.
TEST(ModernEnvironment, ShapesBothCubesAndTheLevelList) {
    const ModernEnvironment environment = prepare_modern_environment(uniform_cube(0));
    EXPECT_EQ(environment.irradiance.width, 8u);
    EXPECT_EQ(environment.irradiance.height, 8u);
    EXPECT_EQ(environment.irradiance.faces, 6u);
    // 8 * 8 texels * 6 faces * 4 bytes = 1536.
    EXPECT_EQ(environment.irradiance.pixels.size(), 1536u);
    EXPECT_TRUE(environment.irradiance.levels.empty());
    EXPECT_TRUE(environment.irradiance.lower_level_bytes.empty());

    const assets::Image& prefiltered = environment.prefiltered;
    EXPECT_EQ(prefiltered.width, 32u);
    EXPECT_EQ(prefiltered.faces, 6u);
    // 32 * 32 * 6 * 4 = 24576 bytes for the top level alone; the rougher levels live in
    // lower_level_bytes.
    EXPECT_EQ(prefiltered.pixels.size(), 24576u);
    EXPECT_EQ(prefiltered.lower_level_bytes.size(), 8184u);
    // Each level holds w * w * 6 * 4 bytes (6144, 1536, 384, 96, 24), and each offset is the
    // previous offset plus the previous size; the last is 8160 + 24 = 8184, the total checked
    // above.
    const std::vector<assets::ImageLevel> expected{{16, 16, 0}, {8, 8, 6144}, {4, 4, 7680}, {2, 2, 8064}, {1, 1, 8160}};
    ASSERT_EQ(prefiltered.levels.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(prefiltered.levels[i].width, expected[i].width) << i;
        EXPECT_EQ(prefiltered.levels[i].height, expected[i].height) << i;
        EXPECT_EQ(prefiltered.levels[i].offset, expected[i].offset) << i;
    }
}

TEST(ModernEnvironment, UniformSourcesStayUniformInLinearLight) {
    // The 128 case expects 55 because output is linear light; 0 and 255 are fixed points of the
    // decode.
    const std::vector<std::pair<std::uint8_t, std::uint8_t>> cases{{128, 55}, {255, 255}, {0, 0}};
    for (const auto& [source, expected] : cases) {
        SCOPED_TRACE(int{source});
        const ModernEnvironment environment = prepare_modern_environment(uniform_cube(source));
        // All three byte arrays are checked texel by texel. ASSERT stops at the first mismatch
        // rather than reporting thousands of failures.
        for (const std::vector<std::uint8_t>* bytes : {&environment.irradiance.pixels, &environment.prefiltered.pixels,
                                                       &environment.prefiltered.lower_level_bytes}) {
            for (std::size_t i = 0; i < bytes->size(); i += 4) {
                ASSERT_EQ((*bytes)[i], expected) << i;
                ASSERT_EQ((*bytes)[i + 1], expected) << i;
                ASSERT_EQ((*bytes)[i + 2], expected) << i;
                ASSERT_EQ((*bytes)[i + 3], 255) << i;
            }
        }
    }
}

TEST(ModernEnvironment, TopLevelResamplesEachFaceInPlace) {
    // 2 x 2 faces with a distinct value per face and quadrant: the corner
    // texels of every resampled face land exactly on the source's corners.
    const auto colour = [](std::uint32_t f, std::uint32_t r, std::uint32_t c) {
        // Face, row and column each move a different channel, so a texel taken from the wrong face
        // or quadrant gives a different byte.
        return Rgb{static_cast<std::uint8_t>(40 * f), static_cast<std::uint8_t>(200 * r),
                   static_cast<std::uint8_t>(200 * c)};
    };
    const ModernEnvironment environment = prepare_modern_environment(cube(2, 2, 6, colour));
    const std::vector<std::uint8_t>& pixels = environment.prefiltered.pixels;
    for (std::uint32_t f = 0; f < 6; ++f) {
        for (const auto& [r, c] :
             std::vector<std::pair<std::uint32_t, std::uint32_t>>{{0, 0}, {0, 31}, {31, 0}, {31, 31}}) {
            // Face f, row r, column c of the 32 x 32 top level, laid out face-major like the
            // source.
            const std::size_t at = ((f * 32 + r) * 32 + c) * 4;
            // r / 31 and c / 31 map 0 to 0 and 31 to 1, picking the source quadrant at that
            // corner; for example face 2, row 31, column 0 expects the source colour (80, 200, 0),
            // encoded.
            const Rgb source = colour(f, r / 31, c / 31);
            EXPECT_EQ(pixels[at], encoded(source[0])) << f << ' ' << r << ' ' << c;
            EXPECT_EQ(pixels[at + 1], encoded(source[1])) << f << ' ' << r << ' ' << c;
            EXPECT_EQ(pixels[at + 2], encoded(source[2])) << f << ' ' << r << ' ' << c;
        }
    }
}

TEST(ModernEnvironment, OneTexelFacesKeepTheirColourAndLightOnlyTheirHemisphere) {
    // Only the +X face is lit: every lookup on a face returns its one texel.
    const ModernEnvironment environment = prepare_modern_environment(cube(1, 1, 6, [](std::uint32_t f, auto, auto) {
        return f == 0 ? Rgb{255, 255, 255} : Rgb{0, 0, 0};
    }));
    const std::vector<std::uint8_t>& top = environment.prefiltered.pixels;
    for (std::size_t texel = 0; texel < top.size() / 4; ++texel) {
        // Only the red channel is checked. The first 32 * 32 texels are face 0, which must be 255
        // everywhere, and every texel of the other faces must be 0.
        ASSERT_EQ(top[texel * 4], texel < 32 * 32 ? 255 : 0) << texel;
    }
    // A cosine hemisphere around -X never reaches the +X face; around +X it
    // sees mostly that face.
    const std::vector<std::uint8_t>& irradiance = environment.irradiance.pixels;
    // Red channel of texel (4, 4) on an 8 x 8 irradiance face.
    const auto centre = [&](std::uint32_t face) { return irradiance[((face * 8 + 4) * 8 + 4) * 4]; };
    EXPECT_GT(centre(0), 128);
    EXPECT_EQ(centre(1), 0);
    // Faces 2 to 5 get part of the lit face inside their hemisphere, so each is nonzero but darker
    // than face 0.
    for (std::uint32_t face = 2; face < 6; ++face) {
        EXPECT_GT(centre(face), 0) << face;
        EXPECT_LT(centre(face), centre(0)) << face;
    }
    // The roughest level (1 x 1) of -X reflects directions around -X only.
    const std::vector<std::uint8_t>& lower = environment.prefiltered.lower_level_bytes;
    // 8160 is the 1 x 1 level's offset, and each face there is one four-byte texel, so +4 is face
    // 1's red channel and +0 is face 0's.
    EXPECT_EQ(lower[8160 + 4], 0);
    EXPECT_GT(lower[8160], 0);
}

TEST(ModernEnvironment, SampleTableAndSrgbDecode) {
    const auto& table = modern_environment_detail::samples();
    for (std::uint32_t set = 0; set < modern_environment_detail::sample_sets; ++set) {
        // The first direction of every set is +Z.
        const float* first = table.set(set);
        EXPECT_FLOAT_EQ(first[2], 1.0f) << set;
        for (std::size_t k = 0; k < modern_environment_detail::samples_per_set; ++k) {
            const float* d = table.set(set) + k * 3;
            // Every direction has unit length and a non-negative z, so all samples lie in the
            // hemisphere around +Z; set 1 is exactly +Z in every slot.
            EXPECT_NEAR(d[0] * d[0] + d[1] * d[1] + d[2] * d[2], 1.0f, 1e-5f) << set << ' ' << k;
            EXPECT_GE(d[2], 0.0f);
            if (set == 1) {
                EXPECT_EQ(d[0], 0.0f);
                EXPECT_EQ(d[1], 0.0f);
                EXPECT_EQ(d[2], 1.0f);
            }
        }
    }
    // Rougher sets spread further from the normal.
    const auto mean_z = [&](std::uint32_t set) {
        float sum = 0.0f;
        // Averages z over the first 64 directions of a set; a lower mean means the directions lean
        // further from +Z.
        for (std::size_t k = 0; k < 64; ++k) sum += table.set(set)[k * 3 + 2];
        return sum / 64.0f;
    };
    for (std::uint32_t set = 2; set < 6; ++set) EXPECT_GT(mean_z(set), mean_z(set + 1)) << set;

    const auto& srgb = modern_environment_detail::srgb_to_linear();
    EXPECT_EQ(srgb[0], 0.0f);
    EXPECT_FLOAT_EQ(srgb[128], 0.21586053f);
    EXPECT_EQ(srgb[255], 1.0f);
    // Low inputs fall on the linear segment of the sRGB transfer curve, so 10 decodes to exactly
    // 10 / 255 / 12.92.
    EXPECT_FLOAT_EQ(srgb[10], 10.0f / 255.0f / 12.92f);
}

}  // namespace
}  // namespace vrel::rendering::quality
