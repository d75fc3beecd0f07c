/*
 * Tests for validate_gpu_image and cold_gpu_image_context. packed_rgba builds a well-formed
 * one-face image with tightly packed levels. Each refusal case breaks one property of an 8x4,
 * three-level image, and the thrown message is matched in full. validation_error returns that
 * message or an empty string. The refusal loop also checks that validating leaves the level
 * records equal to what they were before.
 */
#include "assets/gpu_image.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

namespace vrel::assets {
namespace {

// A one-face RGBA8 image with a tightly packed full chain from the given size.
GpuImage packed_rgba(std::uint32_t width, std::uint32_t height, std::size_t level_count) {
    GpuImage image;
    image.width = width;
    image.height = height;
    std::uint64_t offset = 0;
    for (std::size_t k = 0; k < level_count; ++k) {
        GpuImageLevel level;
        level.width = width;
        level.height = height;
        level.byte_offset = offset;
        // Four bytes per pixel with no row padding: a 64x16 base has 256-byte rows and a 4096-byte
        // level.
        level.row_pitch = 4ull * width;
        level.face_stride = level.row_pitch * height;
        level.byte_length = level.face_stride;
        offset += level.byte_length;
        image.levels.push_back(level);
        width = width > 1 ? width / 2 : 1;
        height = height > 1 ? height / 2 : 1;
    }
    // Storage is exactly the sum of the level lengths, so removing its last byte pushes the final
    // level past the end.
    image.storage.assign(offset, 0);
    return image;
}

std::string validation_error(const GpuImage& image) {
    try {
        validate_gpu_image(image);
    } catch (const std::runtime_error& error) {
        return error.what();
    }
    return "";
}

TEST(GpuImageValidation, AcceptsWellFormedImages) {
    // Full chains end at 1x1: 64x16 needs 7 levels (64, 32, 16, 8, 4, 2, 1 wide), and 16384 wide
    // needs 15.
    EXPECT_EQ(validation_error(packed_rgba(1, 1, 1)), "");
    EXPECT_EQ(validation_error(packed_rgba(64, 16, 7)), "");
    EXPECT_EQ(validation_error(packed_rgba(16384, 1, 15)), "");

    // Free bytes between and after levels, as in an image whose storage is a whole DDS file.
    GpuImage gaps = packed_rgba(8, 8, 2);
    // Level 0 covers bytes 128 to 384 and level 1 starts 4 bytes later at 388; its 64 bytes end at
    // 452, leaving 9 spare bytes after it.
    gaps.levels[0].byte_offset = 128;
    gaps.levels[1].byte_offset = 128 + 256 + 4;
    gaps.storage.resize(128 + 256 + 4 + 64 + 9);
    EXPECT_EQ(validation_error(gaps), "");

    // A 5x3 BC1 level: two blocks a row, one block row.
    GpuImage bc1;
    bc1.width = 5;
    bc1.height = 3;
    bc1.format = GpuImageFormat::bc1;
    // Length 16, pitch 16 and face stride 16: at 8 bytes per BC1 block, two blocks fill the row,
    // and a single block row makes up the face.
    bc1.levels = {{5, 3, 0, 16, 16, 16}};
    bc1.storage.assign(16, 0);
    EXPECT_EQ(validation_error(bc1), "");
    // A pitch one byte short of two blocks is refused even though the length is unchanged.
    bc1.levels[0].row_pitch = 15;
    EXPECT_EQ(validation_error(bc1), "GPU image: invalid mip byte range, row pitch or face stride");
    // Length and face stride of 15 with the correct pitch of 16 are refused as well.
    bc1.levels[0] = {5, 3, 0, 15, 16, 15};
    EXPECT_EQ(validation_error(bc1), "GPU image: invalid mip byte range, row pitch or face stride");

    // Six square faces at the face stride.
    GpuImage cube;
    cube.width = cube.height = 4;
    cube.faces = 6;
    // byte_length covers all six faces (6 * 64), while face_stride is one 4x4 face of 64 bytes.
    cube.levels = {{4, 4, 0, 6 * 64, 16, 64}};
    cube.storage.assign(6 * 64, 0);
    EXPECT_EQ(validation_error(cube), "");
}

TEST(GpuImageValidation, RefusesBrokenRecords) {
    struct Case {
        const char* name;
        // Changes a freshly built valid image into the broken form just before validation.
        std::function<void(GpuImage&)> breaks;
        const char* message;
    };
    // Several faults share one message because a single check covers them; the storage plus DDS
    // case sizes authored_dds so that both buffers together hold 268,435,456 + 1 bytes.
    const Case cases[] = {
        {"zero width", [](GpuImage& i) { i.width = 0; }, "dimensions exceed 16384 per axis or 64M pixels, or are zero"},
        {"wide", [](GpuImage& i) { i.width = 16385; }, "dimensions exceed 16384 per axis or 64M pixels, or are zero"},
        {"area",
         [](GpuImage& i) {
             // Each axis is within 16384, but 16384 * 4097 is one row more than 16384 * 4096 =
             // 67,108,864 pixels.
             i.width = 16384;
             i.height = 4097;
         },
         "dimensions exceed 16384 per axis or 64M pixels, or are zero"},
        {"faces", [](GpuImage& i) { i.faces = 2; }, "face count must be one or six"},
        {"cube 16x8",
         [](GpuImage& i) {
             // A valid 16x8 level stretched over six faces, so the only thing that fails is the
             // square-face rule.
             i = packed_rgba(16, 8, 1);
             i.faces = 6;
             i.levels[0].byte_length *= 6;
             i.storage.resize(i.levels[0].byte_length);
         },
         "cubemap faces must be square"},
        {"no levels", [](GpuImage& i) { i.levels.clear(); },
         "missing levels or aggregate storage exceeds image limits"},
        {"16 levels",
         [](GpuImage& i) {
             // 15 levels is the full chain from 16384, so a sixteenth copy of the last level is
             // one too many.
             i = packed_rgba(16384, 4, 15);
             i.levels.push_back(i.levels.back());
         },
         "missing levels or aggregate storage exceeds image limits"},
        {"storage plus DDS", [](GpuImage& i) { i.authored_dds.resize(268'435'456 - i.storage.size() + 1); },
         "missing levels or aggregate storage exceeds image limits"},
        {"format", [](GpuImage& i) { i.format = static_cast<GpuImageFormat>(6); }, "unsupported pixel format"},
        {"level size", [](GpuImage& i) { i.levels[1].width = 3; }, "mip dimensions do not match the image chain"},
        {"overlap", [](GpuImage& i) { i.levels[1].byte_offset -= 1; },
         "invalid mip byte range, row pitch or face stride"},
        {"past storage", [](GpuImage& i) { i.storage.pop_back(); }, "invalid mip byte range, row pitch or face stride"},
        {"length", [](GpuImage& i) { i.levels[0].byte_length += 4; },
         "invalid mip byte range, row pitch or face stride"},
        {"huge pitch", [](GpuImage& i) { i.levels[0].row_pitch = 268'435'456; },
         "invalid mip byte range, row pitch or face stride"},
        {"below one pixel",
         [](GpuImage& i) {
             // A second 1x1 level placed validly after the 1x1 base, so only the chain rule fails.
             i = packed_rgba(1, 1, 1);
             i.levels.push_back({1, 1, 4, 4, 4, 4});
             i.storage.resize(8);
         },
         "mip chain continues below one pixel"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a fresh valid image with levels 8x4, 4x2 and 2x1.
        GpuImage image = packed_rgba(8, 4, 3);
        c.breaks(image);
        // The copy is taken after the case has broken the image, so the later comparison shows
        // that validation itself changed no level.
        const std::vector<GpuImageLevel> levels = image.levels;
        EXPECT_EQ(validation_error(image), std::string("GPU image: ") + c.message);
        EXPECT_EQ(image.levels, levels);
    }
}

TEST(GpuImageRuntimeContext, ColdContextFromVerifiedLimits) {
    // 8192 is capped at 4096, 100 is raised to 256, and 2048 by 1024 follows the smaller axis,
    // 1024.
    EXPECT_EQ(cold_gpu_image_context(8192, 8192, true).maximum_dimension, 4096u);
    EXPECT_EQ(cold_gpu_image_context(100, 100, true).maximum_dimension, 256u);
    EXPECT_EQ(cold_gpu_image_context(2048, 1024, true).maximum_dimension, 1024u);
    const GpuImageRuntimeContext context = cold_gpu_image_context(4096, 4096, true);
    EXPECT_EQ(context.flags, 0u);
    EXPECT_EQ(context.minimum_dimension, 8u);
    EXPECT_EQ(context.mip_levels, 0u);
    EXPECT_TRUE(context.first_pixel_key);
    EXPECT_FALSE(context.white_palette_end);

    const auto message = [](std::uint32_t w, std::uint32_t h, bool mips) {
        try {
            cold_gpu_image_context(w, h, mips);
        } catch (const std::runtime_error& error) {
            return std::string(error.what());
        }
        return std::string();
    };
    // A zero maximum is refused, and so is a false mipmap flag even when the maxima are valid.
    EXPECT_EQ(message(0, 64, true), "GPU image: cold runtime context requires positive verified texture maxima");
    EXPECT_EQ(message(64, 64, false),
              "GPU image: cold runtime context requires verified mipmap support; no unknown/zero-feature inference");
}

}  // namespace
}  // namespace vrel::assets
