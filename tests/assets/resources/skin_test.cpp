/*
 * Checks how a Skin record is decoded into an RGBA image. The low three flag bits pick the pixel
 * encoding, flag 8 adds three stored mip levels, encoding 6 embeds a DDS file and 7 refers to
 * external data. Records are built through the skin helper, which keeps encoding equal to the
 * flags' low bits unless a test overrides it to force a mismatch. Decoded pixels, source metadata
 * and level records are compared with hand-computed values. Each rejected record must fail with
 * its exact message, prefixed by "image: ".
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "assets/skin_image.hpp"
#include "expect_error.hpp"
#include "support/assets/dds_writer.hpp"

namespace vrel::assets {
namespace {

using test::Bytes;
using test::expect_error;

// Sets encoding to the low three bits of flags, as a consistent record has; tests that need a
// mismatch change it afterwards.
Skin skin(std::uint8_t flags, std::int32_t width, std::int32_t height, Bytes pixels) {
    Skin s;
    s.flags = flags;
    s.encoding = flags & 7;
    s.width = width;
    s.height = height;
    s.pixels = std::move(pixels);
    return s;
}

// Copies the RGBA of pixel (0,0); the image must have at least one pixel.
Bytes first_pixel(const Image& image) {
    return Bytes(image.pixels.begin(), image.pixels.begin() + 4);
}

TEST(SkinImage, PixelEncodings) {
    // Entries are i*7 truncated to 8 bits, so index 255 reads palette bytes 765 to 767.
    Bytes palette(768);
    for (std::size_t i = 0; i < palette.size(); ++i) palette[i] = static_cast<std::uint8_t>(i * 7);
    struct Case {
        const char* label;
        std::uint8_t flags;
        Bytes stored;
        Bytes rgba;
        std::uint8_t bits;
        bool source_alpha;
    };
    // 16-bit values are little-endian. 565 value 0x0821 has fields 1, 1 and 1, which round to
    // nearest as 8, 4 and 8. 4444 value 0x8F00 gives alpha 8 → 136 and red 15 → 255. 24- and
    // 32-bit pixels are stored blue first.
    const std::vector<Case> cases{
        {"565 white", 2, {0xFF, 0xFF}, {255, 255, 255, 255}, 16, false},
        {"565 red", 2, {0x00, 0xF8}, {255, 0, 0, 255}, 16, false},
        {"565 ones", 2, {0x21, 0x08}, {8, 4, 8, 255}, 16, false},
        {"4444", 3, {0x00, 0x8F}, {255, 0, 0, 136}, 16, true},
        {"24-bit", 4, {10, 20, 30}, {30, 20, 10, 255}, 24, false},
        {"32-bit", 5, {10, 20, 30, 40}, {30, 20, 10, 40}, 32, true},
        {"indexed 255", 0, {255}, {palette[765], palette[766], palette[767], 255}, 8, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const Image image = decode_skin_image(skin(c.flags, 1, 1, c.stored), palette);
        EXPECT_EQ(first_pixel(image), c.rgba);
        EXPECT_EQ(image.source_format, ImageSourceFormat::skin);
        EXPECT_EQ(image.source_bits, c.bits);
        EXPECT_TRUE(image.native);
        EXPECT_EQ(image.source_alpha, c.source_alpha);
        // No level records, because flag 8 is clear in every case.
        EXPECT_TRUE(image.levels.empty());
    }
    // Flag 16 and 32 (material data) do not change the pixels.
    EXPECT_EQ(first_pixel(decode_skin_image(skin(4 | 16 | 32, 1, 1, {1, 2, 3}), {})), (Bytes{3, 2, 1, 255}));
}

TEST(SkinImage, MipLevels) {
    // 64 x 32, 24-bit, flag 8: 3 x (2048 + 512 + 128 + 32) bytes.
    Bytes stored(3 * (2048 + 512 + 128 + 32));
    // Each stored byte is its pixel index (i / 3) truncated to 8 bits, so the first byte of a
    // level shows which stored pixel it came from.
    for (std::size_t i = 0; i < stored.size(); ++i) stored[i] = static_cast<std::uint8_t>(i / 3);
    // Levels halve each time: 32x16 at offset 0, 16x8 at 4*512 = 2048, and 8x4 at 2048 + 4*128 =
    // 2560. Offsets count RGBA bytes in lower_level_bytes.
    const Image image = decode_skin_image(skin(4 | 8, 64, 32, stored), {});
    ASSERT_EQ(image.levels.size(), 3u);
    EXPECT_EQ(image.levels[0].width, 32u);
    EXPECT_EQ(image.levels[0].height, 16u);
    EXPECT_EQ(image.levels[0].offset, 0u);
    EXPECT_EQ(image.levels[1].width, 16u);
    EXPECT_EQ(image.levels[1].offset, 2048u);
    EXPECT_EQ(image.levels[2].width, 8u);
    EXPECT_EQ(image.levels[2].height, 4u);
    EXPECT_EQ(image.levels[2].offset, 2560u);
    EXPECT_EQ(image.lower_level_bytes.size(), 4u * (512 + 128 + 32));
    // The first pixel of level 1 is stored pixel 2048.
    EXPECT_EQ(image.lower_level_bytes[0], static_cast<std::uint8_t>(2048));
    EXPECT_NO_THROW(detail::validate_image_rgba(image));
}

TEST(SkinImage, EmbeddedDds) {
    // One all-zero 4x4 DXT5 block. The descriptor for embedded DDS data must give width equal to
    // the payload length and height 1.
    const Bytes dds = test::write_dds_blocks({4, 4, 1, test::four_cc("DXT5")}, Bytes(16, 0));
    const Image image = decode_skin_image(skin(6, static_cast<std::int32_t>(dds.size()), 1, dds), {});
    EXPECT_EQ(image.source_format, ImageSourceFormat::dds);
    EXPECT_TRUE(image.source_alpha);
    expect_error([&] { decode_skin_image(skin(6, static_cast<std::int32_t>(dds.size()), 2, dds), {}); },
                 "image: skin DDS descriptor must have width = payload bytes and height = 1");
    // A single extra byte after the DDS data is refused.
    Bytes trailing = dds;
    trailing.push_back(0);
    expect_error([&] { decode_skin_image(skin(6, static_cast<std::int32_t>(trailing.size()), 1, trailing), {}); },
                 "image: DDS payload has trailing bytes");
}

TEST(SkinImage, Errors) {
    // Flags say encoding 4 but the field says 5; the two must agree.
    Skin mismatch = skin(4, 1, 1, {1, 2, 3});
    mismatch.encoding = 5;
    // Worked sizes: 2x2 24-bit needs 12 bytes; 8x8 24-bit with mips needs 3*(64+16+4+1) = 255, not
    // 192; 1x1 565 needs 2; 16384x8192 is 128M pixels, over 64M; 8192x8192 is exactly 64M pixels,
    // so only its RGBA total of 256 MiB plus mips overflows.
    const std::vector<std::tuple<const char*, Skin, std::string>> cases{
        {"encoding above 7",
         [] {
             Skin s = skin(0, 1, 1, {});
             s.encoding = 8;
             return s;
         }(),
         "unsupported skin flags or format/type mismatch"},
        {"encoding differs from flags", mismatch, "unsupported skin flags or format/type mismatch"},
        {"flags above 63", skin(64 | 4, 1, 1, {1, 2, 3}), "unsupported skin flags or format/type mismatch"},
        {"mips on indexed", skin(8, 8, 8, Bytes(84)), "unsupported skin mip flag for indexed, DDS or external data"},
        {"mips on DDS", skin(6 | 8, 4, 1, Bytes(4)), "unsupported skin mip flag for indexed, DDS or external data"},
        {"mips on external", skin(7 | 8, 0, 0, {}), "unsupported skin mip flag for indexed, DDS or external data"},
        {"external", skin(7, 0, 0, {}), "skin external_reference: caller must safely resolve external_texture"},
        {"DDS width", skin(6, 5, 1, Bytes(4)), "skin DDS descriptor must have width = payload bytes and height = 1"},
        {"encoding 1", skin(1, 1, 1, {0}), "unsupported skin pixel format 1"},
        {"negative width", skin(4, -1, 1, {}), "dimensions exceed 16384 per axis or 64M pixels, or are zero"},
        {"zero height", skin(4, 1, 0, {}), "dimensions exceed 16384 per axis or 64M pixels, or are zero"},
        {"too many pixels", skin(4, 16384, 8192, {}), "dimensions exceed 16384 per axis or 64M pixels, or are zero"},
        {"mip width 12", skin(4 | 8, 12, 16, {}), "skin mip dimensions must be divisible by 8"},
        {"aggregate", skin(5 | 8, 8192, 8192, {}), "aggregate decoded image exceeds 256 MiB"},
        {"payload short", skin(4, 2, 2, Bytes(11)),
         "skin pixel payload size mismatch (base and all three mip levels required)"},
        {"payload without mips", skin(4 | 8, 8, 8, Bytes(192)),
         "skin pixel payload size mismatch (base and all three mip levels required)"},
        {"payload long", skin(2, 1, 1, Bytes(3)),
         "skin pixel payload size mismatch (base and all three mip levels required)"},
        {"no palette", skin(0, 1, 1, {0}), "skin missing palette: exactly 768 original RGB palette bytes required"},
    };
    for (const auto& row : cases) {
        const auto& [label, skin_value, message] = row;
        const Skin& s = skin_value;
        SCOPED_TRACE(label);
        // Every row is decoded with an empty palette; only rows that pass the earlier checks reach
        // the palette test.
        expect_error([&] { decode_skin_image(s, {}); }, "image: " + message);
    }
    // 767 bytes is one short of 256 RGB entries and fails the same check as no palette.
    const Bytes short_palette(767);
    expect_error([&] { decode_skin_image(skin(0, 1, 1, {0}), short_palette); },
                 "image: skin missing palette: exactly 768 original RGB palette bytes required");
}

}  // namespace
}  // namespace vrel::assets
