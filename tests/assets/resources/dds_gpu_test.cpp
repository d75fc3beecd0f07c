/*
 * Tests gpu_dds_bytes, which turns DDS file bytes into a GpuImage: DXT5 and 16-bit 565 files keep
 * the file itself as storage with per-level offsets into it, while 32-bit ARGB is decoded to rgba8
 * and may keep the authored file beside it. The tests also check that decode_dds_gpu recovers the
 * same Image as the plain DDS decoder, that it refuses a descriptor or level that no longer
 * matches its storage, and that a kept file counts toward the 256 MiB limit together with the
 * decoded image.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "assets/dds_gpu_image.hpp"
#include "expect_error.hpp"
#include "support/assets/dds_writer.hpp"

namespace vrel::assets {
namespace {

using detail::DdsTrailingBytes;
using detail::KeepDds;
using test::Bytes;
using test::expect_error;

// Three DXT5 levels of 8x4, 4x2 and 2x1; level 0 needs two 16-byte blocks, the others one, all
// sharing the same block bytes.
Bytes dxt5_file() {
    Bytes blocks;
    for (int level = 0; level < 3; ++level)  // 8x4 (2 blocks), 4x2, 2x1
        for (int b = 0; b < (level == 0 ? 2 : 1); ++b)
            test::append(blocks,
                         {200, 60, 0x88, 0x46, 0x3A, 0x9D, 0xE2, 0x18, 0x00, 0xF8, 0x1F, 0x00, 0xE4, 0x1B, 0x4E, 0xB1});
    return test::write_dds_blocks({8, 4, 3, test::four_cc("DXT5")}, blocks);
}

TEST(DdsGpuImage, StoredFormatsKeepTheWholeFile) {
    const Bytes file = dxt5_file();
    Image image;
    // Passing an Image asks for the decoded pixels as well.
    const GpuImage gpu = detail::gpu_dds_bytes(Bytes(file), DdsTrailingBytes::allowed, &image, KeepDds::yes);
    EXPECT_EQ(gpu.format, GpuImageFormat::bc3);
    EXPECT_EQ(gpu.storage, file);
    EXPECT_TRUE(gpu.authored_dds.empty());
    ASSERT_EQ(gpu.levels.size(), 3u);
    // Level 0 starts at 128, just past the DDS header, and its 32-byte sizes are two 16-byte
    // blocks.
    EXPECT_EQ(gpu.levels[0], (GpuImageLevel{8, 4, 128, 32, 32, 32}));
    // 128 + 32 for level 0 + 16 for level 1 = 176.
    EXPECT_EQ(gpu.levels[2].byte_offset, 176u);
    EXPECT_EQ(gpu.source_format, 1);
    EXPECT_EQ(gpu.source_bits, 0);
    EXPECT_TRUE(gpu.native);
    EXPECT_TRUE(gpu.source_alpha);
    EXPECT_FALSE(gpu.transcoded);
    EXPECT_NO_THROW(validate_gpu_image(gpu));

    const Image decoded = detail::decode_image_bytes(file, ImageSourceFormat::dds);
    EXPECT_EQ(image.pixels, decoded.pixels);
    EXPECT_EQ(image.lower_level_bytes, decoded.lower_level_bytes);
    const Image back = detail::decode_dds_gpu(gpu);
    EXPECT_EQ(back.pixels, decoded.pixels);
    EXPECT_EQ(back.lower_level_bytes, decoded.lower_level_bytes);

    // 2x2 16-bit pixels with 565 masks and no alpha, kept as stored.
    const Bytes r565 =
        test::write_dds_pixels({2, 2, 1, 0, 16, {0xF800, 0x07E0, 0x001F, 0}, false}, {test::test_pattern(2, 2)});
    const GpuImage packed = detail::gpu_dds_bytes(Bytes(r565), DdsTrailingBytes::allowed, nullptr, KeepDds::no);
    EXPECT_EQ(packed.format, GpuImageFormat::rgb565);
    EXPECT_EQ(packed.storage, r565);
    EXPECT_EQ(packed.source_bits, 16);
}

TEST(DdsGpuImage, OtherFormatsAreDecoded) {
    // 32-bit ARGB masks with alpha, a layout that is decoded instead of kept.
    const std::array<std::uint32_t, 4> argb{0xFF0000, 0xFF00, 0xFF, 0xFF000000};
    const Bytes file =
        test::write_dds_pixels({4, 2, 2, 0, 32, argb, true}, {test::test_pattern(4, 2), test::test_pattern(2, 1)});
    Image image;
    // The file has no trailing bytes, so refusing them changes nothing.
    const GpuImage gpu = detail::gpu_dds_bytes(Bytes(file), DdsTrailingBytes::refused, &image, KeepDds::yes);
    EXPECT_EQ(gpu.format, GpuImageFormat::rgba8);
    EXPECT_TRUE(gpu.transcoded);
    EXPECT_EQ(gpu.authored_dds, file);
    ASSERT_EQ(gpu.levels.size(), 2u);
    // The 2x1 rgba8 level is 2 * 1 * 4 = 8 bytes and starts at 4 * 2 * 4 = 32.
    EXPECT_EQ(gpu.levels[1], (GpuImageLevel{2, 1, 32, 8, 8, 8}));
    EXPECT_NO_THROW(validate_gpu_image(gpu));
    const Image decoded = detail::decode_image_bytes(file, ImageSourceFormat::dds);
    EXPECT_EQ(image.pixels, decoded.pixels);
    EXPECT_EQ(image.lower_level_bytes, decoded.lower_level_bytes);
    ASSERT_EQ(image.levels.size(), 1u);
    EXPECT_EQ(image.levels[0].offset, 0u);
    // Level 0 of the storage is exactly the decoded top-level pixels.
    EXPECT_EQ(Bytes(gpu.storage.begin(), gpu.storage.begin() + 32), decoded.pixels);
    // With KeepDds::no the authored file is not kept.
    EXPECT_TRUE(
        detail::gpu_dds_bytes(Bytes(file), DdsTrailingBytes::allowed, nullptr, KeepDds::no).authored_dds.empty());
}

TEST(DdsGpuImage, RetainedFileCountsAgainstTheLimit) {
    // 8192 x 8192 at 16 bits decodes to exactly 256 MiB: fine alone, too much with the file kept.
    Bytes file = test::write_dds_header({8192, 8192, 1, 0, 16, {0x7C00, 0x03E0, 0x001F, 0}, false});
    // 128-byte header plus 128 MiB of 16-bit pixels, which decode to 256 MiB at 4 bytes per pixel.
    file.resize(128 + std::size_t{8192} * 8192 * 2, 0);
    expect_error([&] { detail::gpu_dds_bytes(Bytes(file), DdsTrailingBytes::allowed, nullptr, KeepDds::yes); },
                 "image: aggregate retained DDS and decoded image exceeds 256 MiB");
}

TEST(DdsGpuImage, StorageMustMatchItsHeader) {
    // A 4x4 DXT1 level is one 8-byte block, so nine bytes leave one trailing.
    Bytes file = test::write_dds_blocks({4, 4, 1, test::four_cc("DXT1")}, Bytes(9, 0));  // one trailing byte
    const GpuImage gpu = detail::gpu_dds_bytes(Bytes(file), DdsTrailingBytes::allowed, nullptr, KeepDds::no);
    GpuImage other_source = gpu;
    other_source.source_format = 2;
    expect_error([&] { detail::decode_dds_gpu(other_source); },
                 "image: DDS GPU image descriptor does not match its source");
    GpuImage other_format = gpu;
    // BC2 uses 16-byte blocks, so the level sizes and storage (128 + 16 = 144) are made
    // self-consistent and only the format disagrees with the DDS header.
    other_format.format = GpuImageFormat::bc2;
    other_format.levels[0].byte_length = other_format.levels[0].row_pitch = other_format.levels[0].face_stride = 16;
    other_format.storage.resize(144);
    expect_error([&] { detail::decode_dds_gpu(other_format); },
                 "image: DDS GPU image descriptor does not match its source");
    GpuImage moved = gpu;
    // One byte past the offset the header implies.
    moved.levels[0].byte_offset = 129;
    expect_error([&] { detail::decode_dds_gpu(moved); }, "image: DDS GPU image level does not match its source");
}

// Storage holds a bare BC1 block with no DDS header and a derivation set, so decoding goes through
// the block codec and reports the source format and bits taken from the descriptor.
TEST(DdsGpuImage, FittedBlocksDecodeThroughTheCodec) {
    // Red for index 0, blue for index 1, in a checker of the two.
    const Bytes block{0x00, 0xF8, 0x1F, 0x00, 0x44, 0x44, 0x44, 0x44};
    GpuImage gpu;
    gpu.width = gpu.height = 4;
    gpu.format = GpuImageFormat::bc1;
    gpu.source_format = 3;
    gpu.source_bits = 24;
    gpu.storage = block;
    gpu.levels = {{4, 4, 0, 8, 8, 8}};
    gpu.derivation = GpuImageDerivation{};
    const Image image = detail::decode_dds_gpu(gpu);
    EXPECT_EQ(image.source_format, ImageSourceFormat::bmp);
    EXPECT_EQ(image.source_bits, 24);
    // The first two pixels in RGBA order: red, then blue.
    EXPECT_EQ(Bytes(image.pixels.begin(), image.pixels.begin() + 8), (Bytes{255, 0, 0, 255, 0, 0, 255, 255}));
    const Image direct = detail::decode_image_bytes(test::write_dds_blocks({4, 4, 1, test::four_cc("DXT1")}, block),
                                                    ImageSourceFormat::dds);
    EXPECT_EQ(image.pixels, direct.pixels);
}

}  // namespace
}  // namespace vrel::assets
