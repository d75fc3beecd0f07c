/*
 * Tests the DDS decoder at two levels. dds_layout parses the header and reports the format, flags
 * and where each level sits. decode_image_bytes turns the file into an RGBA8 Image, with the base
 * level in pixels and each lower mip level packed into lower_level_bytes. Files are built in
 * memory by the test writers, so each case sets masks, pitch, mip count and block bytes exactly.
 * Expected pixels come from local helpers that repeat the decoder's quantise-and-widen rounding,
 * and error cases patch one header field at a time and match the thrown message exactly.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <bit>
#include <string>

#include "assets/dds_decoder.hpp"
#include "assets/image.hpp"
#include "expect_error.hpp"
#include "support/assets/dds_writer.hpp"

namespace vrel::assets {
namespace {

using detail::DdsFormat;
using detail::DdsTrailingBytes;
using test::Bytes;
using test::expect_error;
using test::RgbaPixels;

// Goes through the generic entry point, so the DDS path is reached the way other callers reach it
// and the dispatch's size limit applies too.
Image decode(const Bytes& bytes) {
    return detail::decode_image_bytes(bytes, ImageSourceFormat::dds);
}
// Allows trailing bytes by default; tests that check the writer's output is exactly sized pass
// refused instead.
detail::DdsLayout layout(const Bytes& bytes, DdsTrailingBytes trailing = DdsTrailingBytes::allowed) {
    return detail::dds_layout(bytes, trailing);
}

// Builds the source levels of a mip chain, halving both sides each step with a floor of 1:
// chain(6, 5, 3) gives 6x5, 3x2 and 1x1. Level k uses pattern seed k + 3, which RowPitchRules
// relies on when it compares level 0 with test_pattern(3, 5, 3).
std::vector<RgbaPixels> chain(std::uint32_t width, std::uint32_t height, std::uint32_t levels) {
    std::vector<RgbaPixels> out;
    for (std::uint32_t k = 0; k < levels; ++k) {
        out.push_back(test::test_pattern(width, height, k + 3));
        width = std::max(1u, width / 2);
        height = std::max(1u, height / 2);
    }
    return out;
}

std::uint8_t through_mask(std::uint8_t value, std::uint32_t mask) {
    // The mask shifted down to bit 0 is the largest value the channel can store; for 0x07E0 that
    // is 63.
    const std::uint64_t maximum = mask >> std::countr_zero(mask);
    // Quantises 0..255 to 0..maximum with rounding: 200 through 0x07E0 stores (200 * 63 + 127) /
    // 255 = 49.
    const std::uint64_t stored = (value * maximum + 127) / 255;
    // Widens back with rounding: (49 * 255 + 31) / 63 = 198, so 200 reads back as 198.
    return static_cast<std::uint8_t>((stored * 255 + maximum / 2) / maximum);
}

// Expected RGBA for pixels written through masks. A channel with mask 0 reads as 255, so formats
// without alpha come out opaque and through_mask is never asked to shift by 32.
Bytes expected(const RgbaPixels& pixels, const std::array<std::uint32_t, 4>& masks) {
    Bytes out = pixels.rgba;
    for (std::size_t i = 0; i < out.size(); i += 4)
        for (int c = 0; c < 4; ++c) out[i + c] = masks[c] ? through_mask(pixels.rgba[i + c], masks[c]) : 255;
    return out;
}

TEST(DdsDecoder, UncompressedFormatsRoundTrip) {
    // One row per masked layout: bits and alpha flag as written, then the format, native flag and
    // source-alpha flag the layout must report for it.
    struct Case {
        const char* label;
        std::uint32_t bits;
        bool alpha_flag;
        std::array<std::uint32_t, 4> masks;
        DdsFormat format;
        bool native;
        bool source_alpha;
    };
    const std::vector<Case> cases{
        {"R5G6B5", 16, false, {0xF800, 0x07E0, 0x001F, 0}, DdsFormat::rgb565, true, false},
        {"A1R5G5B5", 16, true, {0x7C00, 0x03E0, 0x001F, 0x8000}, DdsFormat::argb1555, true, false},
        {"X1R5G5B5", 16, false, {0x7C00, 0x03E0, 0x001F, 0}, DdsFormat::rgba8, false, false},
        {"A4R4G4B4", 16, true, {0x0F00, 0x00F0, 0x000F, 0xF000}, DdsFormat::rgba8, true, true},
        {"R8G8B8", 24, false, {0xFF0000, 0x00FF00, 0x0000FF, 0}, DdsFormat::rgba8, true, false},
        {"A8R8G8B8", 32, true, {0xFF0000, 0x00FF00, 0x0000FF, 0xFF000000}, DdsFormat::rgba8, true, true},
        {"X8R8G8B8", 32, false, {0xFF0000, 0x00FF00, 0x0000FF, 0}, DdsFormat::rgba8, true, false},
        {"A8B8G8R8", 32, true, {0x0000FF, 0x00FF00, 0xFF0000, 0xFF000000}, DdsFormat::rgba8, true, false},
        {"A2R10G10B10", 32, true, {0x3FF00000, 0x000FFC00, 0x000003FF, 0xC0000000}, DdsFormat::rgba8, false, false},
        {"B5G6R5 generic", 16, false, {0x001F, 0x07E0, 0xF800, 0}, DdsFormat::rgba8, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // A 6x5 image with three levels, taking depth, masks and alpha flag from the case.
        test::DdsOptions options{6, 5, 3, 0, c.bits, c.masks, c.alpha_flag};
        const auto levels = chain(6, 5, 3);
        const Bytes file = test::write_dds_pixels(options, levels);
        // Refusing trailing bytes also checks that the writer's output ends exactly at the last
        // level.
        const auto l = layout(file, DdsTrailingBytes::refused);
        EXPECT_EQ(l.format, c.format);
        EXPECT_EQ(l.native, c.native);
        EXPECT_EQ(l.source_alpha, c.source_alpha);
        EXPECT_TRUE(l.masks_valid);
        const Image image = decode(file);
        EXPECT_EQ(image.source_format, ImageSourceFormat::dds);
        EXPECT_EQ(image.source_bits, c.bits);
        EXPECT_EQ(image.native, c.native);
        EXPECT_EQ(image.source_alpha, c.source_alpha);
        EXPECT_EQ(image.pixels, expected(levels[0], c.masks));
        // The base level lives in pixels, so three written levels leave two entries in levels: 3x2
        // at offset 0 and 1x1 at offset 3 * 2 * 4 = 24.
        ASSERT_EQ(image.levels.size(), 2u);
        EXPECT_EQ(image.levels[0].width, 3u);
        EXPECT_EQ(image.levels[0].height, 2u);
        EXPECT_EQ(image.levels[0].offset, 0u);
        EXPECT_EQ(image.levels[1].offset, 24u);
        // lower_level_bytes is each lower level in order, concatenated, each run through the same
        // masks.
        Bytes lower = expected(levels[1], c.masks);
        test::append(lower, expected(levels[2], c.masks));
        EXPECT_EQ(image.lower_level_bytes, lower);
        EXPECT_NO_THROW(detail::validate_image_rgba(image));
    }
}

TEST(DdsDecoder, RowPitchRules) {
    const std::array<std::uint32_t, 4> rgb{0xFF0000, 0x00FF00, 0x0000FF, 0};
    // Writes a 3x5 24-bit file with two levels and the given declared pitch, and returns the row
    // pitch the layout chose for each level; every pitch must still decode to the same base
    // pixels.
    auto pitches = [&](std::uint32_t pitch) {
        const Bytes file = test::write_dds_pixels({3, 5, 2, 0, 24, rgb, false, pitch}, chain(3, 5, 2));
        const auto l = layout(file, DdsTrailingBytes::refused);
        EXPECT_EQ(decode(file).pixels, expected(test::test_pattern(3, 5, 3), rgb));
        return std::pair{l.levels[0].row_pitch, l.levels[1].row_pitch};
    };
    // Pitch 0 gives tight rows: 3 pixels * 3 bytes = 9, and the 1-wide lower level gets 3.
    EXPECT_EQ(pitches(0), (std::pair<std::uint64_t, std::uint64_t>{9, 3}));
    // Pitch 12, which is 9 rounded up to a multiple of four, carries four-byte row alignment into
    // the lower level, so 3 becomes 4.
    EXPECT_EQ(pitches(12), (std::pair<std::uint64_t, std::uint64_t>{12, 4}));
    // Pitch 16 is used for level 0 only; the lower level stays tightly packed at 3.
    EXPECT_EQ(pitches(16), (std::pair<std::uint64_t, std::uint64_t>{16, 3}));
}

// One 4x4 block file; `blocks` holds the block bytes.
Bytes block_file(const char (&code)[5], std::uint32_t width, std::uint32_t height, const Bytes& blocks) {
    // The third field is the mip count, fixed at one.
    return test::write_dds_blocks({width, height, 1, test::four_cc(code)}, blocks);
}

Bytes pixel(const Image& image, std::uint32_t x, std::uint32_t y) {
    // Pixel (x, y) of the base level starts at (y * width + x) * 4, since each RGBA8 pixel takes
    // four bytes and rows carry no padding.
    const auto at = image.pixels.begin() + (std::size_t{y} * image.width + x) * 4;
    return Bytes(at, at + 4);
}

TEST(DdsDecoder, BlockPalettes) {
    // Red c0 over blue c1, indices 0,1,2,3 along the first row.
    const Bytes colour{0x00, 0xF8, 0x1F, 0x00, 0xE4, 0xE4, 0xE4, 0xE4};
    // The endpoints are the 5:6:5 words 0xF800 and 0x001F stored little-endian. Each index byte
    // 0xE4 holds two-bit indices 0, 1, 2, 3 from the low bits up.
    const Image four = decode(block_file("DXT1", 4, 4, colour));
    EXPECT_EQ(pixel(four, 0, 0), (Bytes{255, 0, 0, 255}));
    EXPECT_EQ(pixel(four, 1, 0), (Bytes{0, 0, 255, 255}));
    // Index 2 is two thirds c0 plus one third c1: 255 * 2 / 3 = 170 red and 85 blue. Index 3 is
    // the mirror image.
    EXPECT_EQ(pixel(four, 2, 0), (Bytes{170, 0, 85, 255}));
    EXPECT_EQ(pixel(four, 3, 0), (Bytes{85, 0, 170, 255}));
    EXPECT_FALSE(four.source_alpha);
    // Block formats report zero source bits.
    EXPECT_EQ(four.source_bits, 0);

    // c0 == c1: DXT1 has a transparent black index 3; DXT3 keeps it opaque.
    const Bytes equal{0x1F, 0x00, 0x1F, 0x00, 0xFF, 0xFF, 0xFF, 0xFF};
    // Both endpoints are 0x001F and every index is 3, so DXT1's equal-endpoint mode yields
    // transparent black.
    EXPECT_EQ(pixel(decode(block_file("DXT1", 4, 4, equal)), 0, 0), (Bytes{0, 0, 0, 0}));
    Bytes dxt3(8, 0x98);  // alpha nibbles 8 and 9
    test::append(dxt3, equal);
    // Each alpha byte 0x98 gives its low nibble to the first pixel of a pair and its high nibble
    // to the second.
    const Image three = decode(block_file("DXT3", 4, 4, dxt3));
    // Nibble 8 widens to 8 * 17 = 136 and 9 to 153. The colour stays opaque blue because DXT3 has
    // no transparent colour index.
    EXPECT_EQ(pixel(three, 0, 0), (Bytes{0, 0, 255, 136}));
    EXPECT_EQ(pixel(three, 1, 0), (Bytes{0, 0, 255, 153}));
    EXPECT_TRUE(three.source_alpha);

    // DXT5 alpha: eight-entry ramp when a0 > a1, six plus 0 and 255 otherwise.
    auto dxt5 = [&](std::uint8_t a0, std::uint8_t a1, std::uint64_t indices) {
        // A DXT5 block: two alpha endpoints, then 48 bits of three-bit alpha indices stored least
        // significant byte first, then the same colour block as above.
        Bytes block{a0, a1};
        for (int i = 0; i < 6; ++i) block.push_back(static_cast<std::uint8_t>(indices >> (8 * i)));
        test::append(block, colour);
        return decode(block_file("DXT5", 4, 4, block));
    };
    // pixel i takes index i for i < 8
    std::uint64_t ramp = 0;
    // Each pixel takes three bits; pixels 8 to 15 keep index 0.
    for (std::uint64_t i = 0; i < 8; ++i) ramp |= i << (3 * i);
    const Image high = dxt5(200, 60, ramp);
    // With a0 > a1, index k in 2..7 is ((8 - k) * a0 + (k - 1) * a1) / 7. Index 2 is (6 * 200 +
    // 60) / 7 = 180 and index 7 is (200 + 6 * 60) / 7 = 80.
    const std::array<std::uint8_t, 8> high_alpha{200, 60, 180, 160, 140, 120, 100, 80};
    // Pixel i sits at (i % 4, i / 4), so the eight checked pixels are the first two rows.
    for (std::uint32_t i = 0; i < 8; ++i) EXPECT_EQ(pixel(high, i % 4, i / 4)[3], high_alpha[i]) << i;
    const Image low = dxt5(60, 200, ramp);
    // With a0 <= a1, index k in 2..5 is ((6 - k) * a0 + (k - 1) * a1) / 5, so index 2 is (4 * 60 +
    // 200) / 5 = 88. Indices 6 and 7 are fixed at 0 and 255.
    const std::array<std::uint8_t, 8> low_alpha{60, 200, 88, 116, 144, 172, 0, 255};
    for (std::uint32_t i = 0; i < 8; ++i) EXPECT_EQ(pixel(low, i % 4, i / 4)[3], low_alpha[i]) << i;
}

TEST(DdsDecoder, PartialBlocksAndLevels) {
    // 5x3 DXT1 with 3 levels: 2x1 blocks, then 1x1, 1x1.
    Bytes blocks;
    // Four identical blocks, each index 0 and so red: two for level 0, then one each for the 2x1
    // and 1x1 levels.
    for (int b = 0; b < 4; ++b) test::append(blocks, {0x00, 0xF8, 0x1F, 0x00, 0, 0, 0, 0});
    const Bytes file = test::write_dds_blocks({5, 3, 3, test::four_cc("DXT1")}, blocks);
    const auto l = layout(file, DdsTrailingBytes::refused);
    ASSERT_EQ(l.levels.size(), 3u);
    // Two blocks of 8 bytes per block row.
    EXPECT_EQ(l.levels[0].row_pitch, 16u);
    // 128 header bytes plus the 16 bytes of level 0.
    EXPECT_EQ(l.levels[1].byte_offset, 144u);
    EXPECT_EQ(l.format, DdsFormat::bc1);
    const Image image = decode(file);
    // Partial edge blocks are cropped: pixels holds exactly 5 * 3 RGBA pixels, and (4, 2), the
    // last pixel, still takes its block's index 0.
    EXPECT_EQ(image.pixels.size(), 5u * 3 * 4);
    EXPECT_EQ(pixel(image, 4, 2), (Bytes{255, 0, 0, 255}));
    EXPECT_EQ(image.levels.size(), 2u);
    // The 2x1 and 1x1 levels decode to three pixels of four bytes.
    EXPECT_EQ(image.lower_level_bytes.size(), (2u * 1 + 1) * 4);
}

TEST(DdsDecoder, SizeEdges) {
    const Bytes block(8, 0);
    const Bytes exact = block_file("DXT1", 4, 4, block);
    // 128 header bytes plus one 8-byte block.
    ASSERT_EQ(exact.size(), 136u);
    EXPECT_NO_THROW(layout(exact, DdsTrailingBytes::refused));
    Bytes shorter = exact;
    shorter.pop_back();
    // One byte short fails even with trailing bytes allowed.
    expect_error([&] { layout(shorter); }, "image: truncated pixel data or header");
    Bytes longer = exact;
    longer.push_back(0);
    EXPECT_NO_THROW(layout(longer));
    expect_error([&] { layout(longer, DdsTrailingBytes::refused); }, "image: DDS payload has trailing bytes");
    // Mip counts: zero reads as one; 1x1 allows one; 256x1 allows nine.
    EXPECT_EQ(layout(test::write_dds_blocks({4, 4, 0, test::four_cc("DXT1")}, block)).levels.size(), 1u);
    expect_error(
        [&] {
            // A 1x1 DXT5 file with two 16-byte blocks asks for a level below 1x1.
            layout(test::write_dds_blocks({1, 1, 2, test::four_cc("DXT5")}, Bytes(32, 0)));
        },
        "image: DDS mip count exceeds dimensions");
    // 256, 128, ..., 1 is nine levels. Their block counts are 64, 32, 16, 8, 4, 2, 1, 1, 1 at 8
    // bytes each, which makes 1032 bytes.
    EXPECT_EQ(layout(test::write_dds_blocks({256, 1, 9, test::four_cc("DXT1")}, Bytes(1032, 0))).levels.size(), 9u);
    expect_error(
        [&] {
            // One more block's bytes are supplied, so the failure comes from the count and not
            // from truncation.
            layout(test::write_dds_blocks({256, 1, 10, test::four_cc("DXT1")}, Bytes(1040, 0)));
        },
        "image: DDS mip count exceeds dimensions");
}

TEST(DdsDecoder, Errors) {
    const Bytes bc = block_file("DXT1", 4, 4, Bytes(8, 0));
    const std::array<std::uint32_t, 4> rgb16{0xF800, 0x07E0, 0x001F, 0};
    // A 2x2 16-bit 5:6:5 file and a 32-bit file with an alpha mask are the bases for the
    // pixel-format cases; bc is the block base.
    const Bytes px16 = test::write_dds_pixels({2, 2, 1, 0, 16, rgb16, false}, chain(2, 2, 1));
    const Bytes px32 =
        test::write_dds_pixels({2, 2, 1, 0, 32, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}, true}, chain(2, 2, 1));
    // Overwrites a 4-byte little-endian field in a copy, so each case changes one field of an
    // otherwise valid file.
    auto patched = [](Bytes bytes, std::size_t offset, std::uint64_t value) {
        test::put_le(bytes, offset, value, 4);
        return bytes;
    };
    using namespace test::dds_field;
    // Each row holds a label, the input bytes and the message, with or without its "image: "
    // prefix.
    const std::vector<std::tuple<const char*, Bytes, std::string>> cases{
        {"short", Bytes(127, 0), "truncated pixel data or header"},
        {"magic", patched(bc, 0, 0x20534444 + 1), "invalid DDS magic or header sizes"},
        {"header size", patched(bc, header_size, 120), "invalid DDS magic or header sizes"},
        {"pixel format size", patched(bc, pixel_format_size, 24), "invalid DDS magic or header sizes"},
        {"cube map", patched(bc, caps2, 0x200), "unsupported DDS surface caps (only single 2D textures are supported)"},
        {"volume caps2", patched(bc, caps2, 0x200000),
         "unsupported DDS surface caps (only single 2D textures are supported)"},
        {"caps bit", patched(bc, caps, 0x1002), "unsupported DDS surface caps (only single 2D textures are supported)"},
        {"depth flag", patched(bc, flags, 0x801007), "unsupported DDS volume texture"},
        {"depth", patched(bc, depth, 2), "unsupported DDS volume texture"},
        {"width zero", patched(bc, width, 0), "dimensions exceed 16384 per axis or 64M pixels, or are zero"},
        {"height", patched(bc, height, 16385), "dimensions exceed 16384 per axis or 64M pixels, or are zero"},
        {"DXT2", patched(bc, four_cc, test::four_cc("DXT2")),
         "unsupported DDS FourCC " + std::to_string(test::four_cc("DXT2"))},
        {"flags", patched(px16, pixel_flags, 0x42), "unsupported DDS pixel format/depth"},
        {"luminance", patched(px16, pixel_flags, 0x20000), "unsupported DDS pixel format/depth"},
        {"8 bits", patched(px16, bit_count, 8), "unsupported DDS pixel format/depth"},
        {"mips", patched(bc, mip_count, 4), "image: DDS mip count exceeds dimensions"},
        {"pitch", test::write_dds_pixels({2, 2, 1, 0, 16, rgb16, false, 3}, chain(2, 2, 1)),
         "DDS row pitch is shorter than pixel width"},
        {"level cut", Bytes(px16.begin(), px16.end() - 1), "truncated pixel data or header"},
        {"red zero", patched(px16, masks, 0), "RGB channel mask is missing"},
        {"green zero", patched(px16, masks + 4, 0), "RGB channel mask is missing"},
        {"16-bit mask out of range", patched(px16, masks, 0x10000), "overlapping or out-of-range channel masks"},
        {"green shares red", patched(px32, masks + 4, 0x01FF00), "overlapping or out-of-range channel masks"},
        {"alpha shares blue", patched(px32, masks + 12, 0x000001), "overlapping or out-of-range channel masks"},
        {"red two runs", patched(px32, masks, 0xF00F0000), "noncontiguous channel mask"},
        {"alpha flag no mask", patched(px32, masks + 12, 0), "DDS alpha flag has no alpha mask"},
    };
    for (const auto& row : cases) {
        const auto& [label, bytes_text, message] = row;
        const Bytes& bytes = bytes_text;
        SCOPED_TRACE(label);
        // The mip-count message already carries the prefix and is taken as it is; every other
        // message gets the prefix added.
        const std::string full = message.starts_with("image: ") ? message : "image: " + message;
        expect_error([&] { decode(bytes); }, full);
    }
    // One buffer over the limit serves the DDS header check and the dispatch.
    const Bytes huge(268'435'457);
    expect_error([&] { layout(huge); }, "image: encoded image exceeds 256 MiB");
    // The same buffer sent as BMP shows that the limit is also enforced in the shared dispatch.
    expect_error([&] { detail::decode_image_bytes(huge, ImageSourceFormat::bmp); },
                 "image: encoded image exceeds 256 MiB");
}

TEST(DdsDecoder, AggregateLimit) {
    // 16384 x 4096 level 0 plus its chain decodes to more than 256 MiB; the
    // header check alone passes and no pixel is decoded.
    Bytes header = test::write_dds_header({16384, 4096, 2, test::four_cc("DXT1")});
    // The layout is filled by hand so that decode_dds_layout receives level sizes the header check
    // alone would accept.
    detail::DdsLayout l;
    l.width = 16384;
    l.height = 4096;
    l.block_bytes = 8;
    l.four_cc = test::four_cc("DXT1");
    // Level 0 decodes to 16384 * 4096 * 4 = 268,435,456 bytes, exactly 256 MiB, and level 1 adds
    // 8192 * 2048 * 4 = 64 MiB, so only the total crosses the limit.
    l.levels = {{16384, 4096, 128, 0, 0, 0}, {8192, 2048, 128, 0, 0, 0}};
    expect_error([&] { detail::decode_dds_layout(header, l); }, "image: aggregate decoded image exceeds 256 MiB");
}

}  // namespace
}  // namespace vrel::assets
