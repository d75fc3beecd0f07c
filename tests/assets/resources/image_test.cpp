/*
 * Tests the BMP and TGA decoders, the format dispatch, load_image's path handling and
 * validate_image_rgba. Inputs are built with the test writers and then patched at one field, so
 * each case isolates one rule. Round-trip cases compare decoded RGBA with the source pattern after
 * the same mask rounding the decoder applies. Error tables pair a file with its exact message, and
 * the validation tests start from a hand-built Image that meets every invariant, then break one at
 * a time.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <bit>
#include <string>

#include "assets/image.hpp"
#include "expect_error.hpp"
#include "support/assets/bmp_writer.hpp"
#include "support/assets/tga_writer.hpp"
#include "support/assets/wrs3_writer.hpp"
#include "support/temp_dir.hpp"

namespace vrel::assets {
namespace {

using test::Bytes;
using test::expect_error;
using test::RgbaPixels;

// Routes through the same entry point the fuzz targets use, so the dispatch rules apply here too.
Image decode(const Bytes& bytes, ImageSourceFormat format) {
    return detail::decode_image_bytes(bytes, format);
}
Image bmp(const Bytes& bytes) {
    return decode(bytes, ImageSourceFormat::bmp);
}
Image tga(const Bytes& bytes) {
    return decode(bytes, ImageSourceFormat::tga);
}

// What a channel written through `mask` reads back as: quantised by the writer,
// widened by the decoder's rounding rule.
std::uint8_t through_mask(std::uint8_t value, std::uint32_t mask) {
    // For example, mask 0x7C00 has ten trailing zeros, leaving a maximum of 31.
    const std::uint64_t maximum = mask >> std::countr_zero(mask);
    const std::uint64_t stored = (value * maximum + 127) / 255;
    // Five-bit 16 widens to (16 * 255 + 15) / 31 = 132, the value IndexedAndScalingEdges expects.
    // For a full 8-bit mask the maximum is 255 and both steps return the value unchanged, which
    // the TGA round trips rely on.
    return static_cast<std::uint8_t>((stored * 255 + maximum / 2) / maximum);
}

// Applies through_mask to each channel; a zero mask yields 255, so layouts without alpha read as
// opaque.
RgbaPixels expected_through(const RgbaPixels& pixels, const std::array<std::uint32_t, 4>& masks) {
    RgbaPixels out = pixels;
    for (std::size_t i = 0; i < out.rgba.size(); i += 4) {
        for (int c = 0; c < 4; ++c) out.rgba[i + c] = masks[c] ? through_mask(pixels.rgba[i + c], masks[c]) : 255;
    }
    return out;
}

TEST(BmpDecoder, LayoutsRoundTrip) {
    const RgbaPixels pixels = test::test_pattern(7, 5);
    struct Case {
        const char* label;
        test::BmpOptions options;
        // read_masks can differ from the masks in options: for plain 32-bit and for fields with a
        // 40-byte header, the written alpha mask is not applied.
        std::array<std::uint32_t, 4> read_masks;  // what the decoder applies
        bool native;
    };
    using test::BmpRows;
    const std::array<std::uint32_t, 4> x555{0x7C00, 0x03E0, 0x001F, 0};
    const std::array<std::uint32_t, 4> r565{0xF800, 0x07E0, 0x001F, 0};
    const std::array<std::uint32_t, 4> a4444{0x0F00, 0x00F0, 0x000F, 0xF000};
    const std::array<std::uint32_t, 4> rgb{0xFF0000, 0x00FF00, 0x0000FF, 0};
    const std::array<std::uint32_t, 4> argb{0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000};
    const std::array<std::uint32_t, 4> abgr{0x000000FF, 0x0000FF00, 0x00FF0000, 0xFF000000};
    const std::array<std::uint32_t, 4> wide{0x3FF00000, 0x000FFC00, 0x000003FF, 0xC0000000};
    // Options are bits, compression, DIB header size, row order and, for fields, the masks
    // written.
    const std::vector<Case> cases{
        {"16 plain", {16, 0, 40, BmpRows::bottom_up, {}}, x555, false},
        {"16 plain top-down", {16, 0, 40, BmpRows::top_down, {}}, x555, false},
        {"16 fields 565", {16, 3, 40, BmpRows::bottom_up, r565}, r565, false},
        {"16 fields 4444 v3 header", {16, 3, 56, BmpRows::bottom_up, a4444}, a4444, false},
        {"16 fields 52-byte header", {16, 3, 52, BmpRows::bottom_up, r565}, r565, false},
        {"24 plain", {24, 0, 40, BmpRows::bottom_up, {}}, rgb, true},
        {"24 plain v5 header top-down", {24, 0, 124, BmpRows::top_down, {}}, rgb, true},
        {"32 plain", {32, 0, 108, BmpRows::bottom_up, argb}, rgb, false},
        {"32 fields with alpha", {32, 3, 124, BmpRows::bottom_up, argb}, argb, false},
        {"32 fields swapped", {32, 3, 56, BmpRows::top_down, abgr}, abgr, false},
        {"32 fields 10-bit", {32, 3, 108, BmpRows::bottom_up, wide}, wide, false},
        {"32 fields, 40 header, no alpha", {32, 3, 40, BmpRows::bottom_up, argb}, rgb, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const Image image = bmp(test::write_bmp(pixels, c.options));
        EXPECT_EQ(image.width, 7u);
        EXPECT_EQ(image.height, 5u);
        EXPECT_EQ(image.source_format, ImageSourceFormat::bmp);
        // source_bits echoes the written depth; only plain 24-bit is reported native.
        EXPECT_EQ(image.source_bits, c.options.bits);
        EXPECT_EQ(image.native, c.native);
        // No case reports source alpha, not even those written with an alpha mask.
        EXPECT_FALSE(image.source_alpha);
        EXPECT_EQ(image.pixels, expected_through(pixels, c.read_masks).rgba);
    }
}

TEST(BmpDecoder, IndexedAndScalingEdges) {
    // Palette entries are stored blue, green, red, then a fourth byte the output ignores: entry 0
    // decodes to 30, 20, 10, 255.
    const std::vector<std::array<std::uint8_t, 4>> palette{{10, 20, 30, 99}, {40, 50, 60, 0}, {1, 2, 3, 4}};
    const Bytes indices{0, 1, 2, 1, 0, 2};  // 3 x 2, top row first
    // The last argument sets how many palette entries are written.
    const Image image = bmp(test::write_bmp_indexed(3, 2, indices, palette, 3));
    EXPECT_TRUE(image.native);
    EXPECT_EQ(image.source_bits, 8);
    // Row 0 maps indices 0, 1, 2 and row 1 maps 1, 0, 2.
    EXPECT_EQ(image.pixels,
              (Bytes{30, 20, 10, 255, 60, 50, 40, 255, 3, 2, 1, 255, 60, 50, 40, 255, 30, 20, 10, 255, 3, 2, 1, 255}));
    // Bottom-up storage: the first stored row is the bottom row.
    Bytes stored = test::write_bmp_indexed(1, 2, {0, 1}, palette, 2);
    // One-pixel 8-bit rows pad to four bytes, so the last 8 bytes are the two rows, bottom one
    // first.
    EXPECT_EQ(stored[stored.size() - 8], 1);  // bottom row (index 1) stored first
    // The top row holds index 0, whose red is 30.
    EXPECT_EQ(bmp(stored).pixels[0], 30);

    // 16-bit plain: five-bit 31 scales to 255 and 16 to 132.
    Bytes sixteen = test::write_bmp(test::test_pattern(1, 1), {16});
    // Offset 54 is the first pixel, after the 14-byte file header and the 40-byte DIB header. The
    // word packs red 31 at bit 10, green 16 at bit 5 and blue 0.
    test::put_le(sixteen, 54, (31u << 10) | (16u << 5) | 0u, 2);
    EXPECT_EQ(bmp(sixteen).pixels, (Bytes{255, 132, 0, 255}));

    // 32-bit plain ignores the fourth byte.
    Bytes plain32 = test::write_bmp(test::test_pattern(1, 1), {32});
    // Stored little-endian as 0x33, 0x22, 0x11, 0x7F: blue, green, red, then the unused byte.
    test::put_le(plain32, 54, 0x7F112233, 4);
    EXPECT_EQ(bmp(plain32).pixels, (Bytes{0x11, 0x22, 0x33, 255}));

    // A declared file size below the real one: the rest is ignored.
    Bytes longer = test::write_bmp(test::test_pattern(2, 2), {24});
    longer.resize(longer.size() + 100, 0xAB);
    // Only the header's dimensions bound the read, so the 100 appended bytes cause no error.
    EXPECT_EQ(bmp(longer).width, 2u);
}

TEST(BmpDecoder, Errors) {
    const RgbaPixels one = test::test_pattern(1, 1);
    // 54 header bytes plus one 3-byte pixel row padded to 4.
    const Bytes base24 = test::write_bmp(one, {24});  // 58 bytes
    auto patched = [](Bytes bytes, std::size_t offset, std::uint64_t value, std::size_t count = 4) {
        test::put_le(bytes, offset, value, count);
        return bytes;
    };
    // Truncates the file and rewrites the declared size to match, so the size check passes and the
    // truncation is caught by the later bounds checks.
    auto cut = [](Bytes bytes, std::size_t size) {
        bytes.resize(size);
        test::put_le(bytes, test::bmp_field::file_size, size, 4);
        return bytes;
    };
    using namespace test::bmp_field;
    const std::vector<std::array<std::uint8_t, 4>> palette(4, std::array<std::uint8_t, 4>{1, 2, 3, 0});
    // A 2x1 8-bit image with four palette entries; its second pixel uses index 3.
    const Bytes indexed = test::write_bmp_indexed(2, 1, {0, 3}, palette, 4);
    // With the 40-byte header the masks follow at 54, 58 and 62. fields16v3 keeps them inside its
    // 56-byte header, which puts an alpha slot at 66.
    const Bytes fields16 = test::write_bmp(one, {16, 3, 40, test::BmpRows::bottom_up, {0xF800, 0x07E0, 0x001F, 0}});
    const Bytes fields16v3 = test::write_bmp(one, {16, 3, 56, test::BmpRows::bottom_up, {0xF800, 0x07E0, 0x001F, 0}});
    // Width 8193 with height 0xFFFFFFFF - 8192, which is -8193 as a signed field, gives 8193 *
    // 8193 = 67,125,249 pixels. That is above 64M = 67,108,864 even though each axis is under
    // 16384. Height 0x80000000 is the signed minimum, which has no positive counterpart.
    const std::vector<std::tuple<const char*, Bytes, std::string>> cases{
        {"short", Bytes(53, 0), "truncated pixel data or header"},
        {"signature", patched(base24, 0, 'B' | ('A' << 8), 2), "invalid BMP signature"},
        {"size above present", patched(base24, file_size, 59), "invalid or truncated BMP file size"},
        {"size below 54", patched(base24, file_size, 53), "invalid or truncated BMP file size"},
        {"header size", patched(base24, header_size, 64), "unsupported BMP DIB header size 64"},
        {"header past file size", patched(base24, header_size, 124), "truncated pixel data or header"},
        {"width zero", patched(base24, width, 0), "invalid BMP signed dimensions"},
        {"width negative", patched(base24, width, 0xFFFFFFFF), "invalid BMP signed dimensions"},
        {"height zero", patched(base24, height, 0), "invalid BMP signed dimensions"},
        {"height minimum", patched(base24, height, 0x80000000), "invalid BMP signed dimensions"},
        {"width too large", patched(base24, width, 16385),
         "dimensions exceed 16384 per axis or 64M pixels, or are zero"},
        {"too many pixels", patched(patched(base24, width, 8193), height, 0xFFFFFFFF - 8192),
         "dimensions exceed 16384 per axis or 64M pixels, or are zero"},
        {"planes", patched(base24, planes, 2, 2), "invalid BMP plane count"},
        {"24 with fields", patched(base24, compression, 3), "unsupported BMP compression/depth 3/24"},
        {"8 with RLE", patched(indexed, compression, 1), "unsupported BMP compression/depth 1/8"},
        {"4 bits", patched(base24, bits, 4, 2), "unsupported BMP compression/depth 0/4"},
        {"palette count", patched(indexed, palette_used, 257), "BMP palette exceeds 256 entries"},
        {"masks cut", cut(fields16, 60), "truncated pixel data or header"},
        {"pixels inside palette", patched(indexed, pixel_offset, 60), "BMP pixels overlap header or masks"},
        {"pixels inside masks", patched(fields16, pixel_offset, 62), "BMP pixels overlap header or masks"},
        {"pixels past end", patched(base24, pixel_offset, 59), "truncated pixel data or header"},
        {"rows cut", cut(base24, 57), "truncated pixel data or header"},
        {"red mask zero", patched(fields16, 54, 0), "RGB channel mask is missing"},
        {"blue mask zero", patched(fields16, 62, 0), "RGB channel mask is missing"},
        {"mask above 16 bits", patched(fields16, 54, 0x10000), "overlapping or out-of-range channel masks"},
        {"green overlaps red", patched(fields16, 58, 0x0FE0), "overlapping or out-of-range channel masks"},
        {"alpha overlaps blue", patched(fields16v3, 66, 0x0001), "overlapping or out-of-range channel masks"},
        {"red with a gap", patched(fields16, 54, 0xD800), "noncontiguous channel mask"},
        {"32-bit gap",
         patched(test::write_bmp(one, {32, 3, 40, test::BmpRows::bottom_up, {0xFF0000, 0xFF00, 0xFF, 0}}), 54,
                 0xF0F00000),
         "noncontiguous channel mask"},
        {"32-bit overlap",
         patched(test::write_bmp(one, {32, 3, 40, test::BmpRows::bottom_up, {0xFF0000, 0xFF00, 0xFF, 0}}), 58,
                 0x01FF00),
         "overlapping or out-of-range channel masks"},
        {"palette index", test::write_bmp_indexed(3, 1, {0, 1, 2}, palette, 2),
         "BMP pixel references a missing palette entry"},
    };
    // In the table, masks end at 54 + 12 = 66, so a cut at 60 truncates them and pixel offset 62
    // overlaps them. The palette ends at 54 + 4 * 4 = 70, so offset 60 overlaps it. 0x0FE0 shares
    // bit 11 with red 0xF800, and 0xD800 has bit 13 clear between set bits.
    for (const auto& row : cases) {
        const auto& [label, bytes_text, message] = row;
        const Bytes& bytes = bytes_text;
        SCOPED_TRACE(label);
        expect_error([&] { bmp(bytes); }, "image: " + message);
    }
}

TEST(TgaDecoder, LayoutsRoundTrip) {
    const RgbaPixels pixels = test::test_pattern(5, 3);
    using test::TgaPacking;
    for (std::uint8_t depth : {24, 32}) {
        for (auto packing : {TgaPacking::raw, TgaPacking::rle}) {
            // Bit 0 of origin flips the columns and bit 1 flips the rows, covering all four
            // storage corners.
            for (int origin = 0; origin < 4; ++origin) {
                test::TgaOptions options;
                options.depth = depth;
                options.alpha_bits = depth == 32 ? 8 : 0;
                options.packing = packing;
                options.right_to_left = origin & 1;
                options.top_to_bottom = origin & 2;
                SCOPED_TRACE(testing::Message()
                             << int(depth) << " bits, rle " << (packing == TgaPacking::rle) << ", origin " << origin);
                const Image image = tga(test::write_tga(pixels, options));
                EXPECT_EQ(image.source_format, ImageSourceFormat::tga);
                EXPECT_EQ(image.source_bits, depth);
                EXPECT_TRUE(image.native);
                EXPECT_EQ(image.source_alpha, depth == 32);
                // With 8-bit masks through_mask returns every value unchanged, so this is the
                // source pattern with alpha forced to 255 for 24-bit input.
                EXPECT_EQ(image.pixels,
                          expected_through(pixels, {0xFF, 0xFF00, 0xFF0000, depth == 32 ? 0xFF000000u : 0}).rgba);
            }
        }
    }
}

TEST(TgaDecoder, Edges) {
    // 32 bits with alpha bits 0: opaque, yet source alpha is set.
    const RgbaPixels pixels = test::test_pattern(2, 2);
    // The options are depth then alpha bits.
    const Image opaque = tga(test::write_tga(pixels, {32, 0}));
    EXPECT_TRUE(opaque.source_alpha);
    for (std::size_t i = 3; i < opaque.pixels.size(); i += 4) EXPECT_EQ(opaque.pixels[i], 255);
    // An identification field and a 256-entry 24-bit colour map are skipped.
    test::TgaOptions mapped;
    mapped.id_length = 9;
    mapped.map_length = 256;
    mapped.map_bits = 24;
    const Bytes with_map = test::write_tga(pixels, mapped);
    // 18 header bytes, 9 id bytes, 256 * 3 map bytes, then 2 * 2 pixels of 4 bytes.
    EXPECT_EQ(with_map.size(), 18u + 9 + 768 + 16);
    EXPECT_EQ(tga(with_map).pixels, pixels.rgba);
    // One run packet continuing from one row into the next; trailing bytes ignored.
    Bytes run = test::write_tga(test::test_pattern(1, 1), {24, 0, test::TgaPacking::raw});
    run.resize(18);
    // Type 10 is run-length truecolour; the depth stays 24 from the raw file's header.
    run[test::tga_field::image_type] = 10;
    test::put_le(run, test::tga_field::width, 3, 2);
    test::put_le(run, test::tga_field::height, 2, 2);
    // 0x85 is a run packet of 5 + 1 = 6 pixels, enough for both 3-pixel rows, with colour bytes
    // blue 1, green 2, red 3. The two 0xEE bytes follow the last packet needed.
    test::append(run, {0x85, 1, 2, 3, 0xEE, 0xEE});
    const Image spanned = tga(run);
    for (std::size_t i = 0; i < 6; ++i)
        EXPECT_EQ(Bytes(spanned.pixels.begin() + 4 * i, spanned.pixels.begin() + 4 * i + 4), (Bytes{3, 2, 1, 255}));
}

TEST(TgaDecoder, Errors) {
    const RgbaPixels pixels = test::test_pattern(2, 2);
    // A raw 32-bit file with 8 alpha bits and an RLE 24-bit file are the bases for patching.
    const Bytes raw = test::write_tga(pixels, {32, 8});
    const Bytes rle = test::write_tga(test::test_pattern(2, 2), {24, 0, test::TgaPacking::rle});
    auto patched = [](Bytes bytes, std::size_t offset, std::uint64_t value, std::size_t count = 1) {
        test::put_le(bytes, offset, value, count);
        return bytes;
    };
    auto cut = [](Bytes bytes, std::size_t size) {
        bytes.resize(size);
        return bytes;
    };
    Bytes header_only = cut(rle, 18);
    Bytes overlong = header_only;
    test::append(overlong, {0x84, 1, 2, 3});  // 5 pixels for 4
    Bytes run_cut = header_only;
    // A run packet of 4 pixels followed by only two of its three colour bytes.
    test::append(run_cut, {0x83, 1, 2});
    Bytes raw_packet_cut = header_only;
    // A raw packet of 4 pixels needs 12 colour bytes, but only 11 follow.
    test::append(raw_packet_cut, {0x03, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11});
    Bytes packets_end = header_only;
    test::append(packets_end, {0x81, 1, 2, 3, 0x00, 1, 2, 3});  // 3 of 4 pixels; minimum length is met
    using namespace test::tga_field;
    // Descriptor 0x48 adds bit 0x40 to 8 alpha bits. An id_length of 20 needs 18 + 20 = 38 bytes
    // in a 30-byte file, and 100 map entries of 32 bits need 400 bytes past the header.
    const std::vector<std::tuple<const char*, Bytes, std::string>> cases{
        {"short", Bytes(17, 0), "truncated pixel data or header"},
        {"colour-mapped type", patched(raw, image_type, 1), "unsupported TGA image type 1"},
        {"grey RLE type", patched(raw, image_type, 11), "unsupported TGA image type 11"},
        {"16-bit", patched(raw, depth, 16), "unsupported TGA pixel depth 16"},
        {"interleave bits", patched(raw, descriptor, 0x48), "unsupported TGA interleaving or attribute bits"},
        {"24 with alpha bits", patched(rle, descriptor, 0x08), "unsupported TGA interleaving or attribute bits"},
        {"32 with 4 alpha bits", patched(raw, descriptor, 0x04), "unsupported TGA interleaving or attribute bits"},
        {"map depth", patched(patched(raw, map_type, 1), map_bits, 8), "unsupported TGA auxiliary color map depth"},
        {"map type", patched(raw, map_type, 2), "unsupported TGA color map type"},
        {"id past end", patched(cut(raw, 30), id_length, 20), "truncated pixel data or header"},
        {"map past end", patched(patched(patched(raw, map_type, 1), map_bits, 32), map_length, 100, 2),
         "truncated pixel data or header"},
        {"width zero", patched(raw, width, 0, 2), "dimensions exceed 16384 per axis or 64M pixels, or are zero"},
        {"height too large", patched(raw, height, 16385, 2),
         "dimensions exceed 16384 per axis or 64M pixels, or are zero"},
        {"raw cut", cut(raw, raw.size() - 1), "truncated pixel data or header"},
        {"rle below minimum", header_only, "truncated pixel data or header"},
        {"rle packet too long", overlong, "TGA RLE packet exceeds image dimensions"},
        {"rle run pixel cut", run_cut, "truncated pixel data or header"},
        {"rle raw pixels cut", raw_packet_cut, "truncated pixel data or header"},
        {"rle packets end early", packets_end, "truncated pixel data or header"},
    };
    for (const auto& row : cases) {
        const auto& [label, bytes_text, message] = row;
        const Bytes& bytes = bytes_text;
        SCOPED_TRACE(label);
        expect_error([&] { tga(bytes); }, "image: " + message);
    }
}

TEST(ImageDispatch, FormatsAndSizes) {
    // Skin images are not decoded through this entry point, and an enum value outside the named
    // ones fails the same way.
    expect_error([] { decode(Bytes(4), ImageSourceFormat::skin); }, "image: unsupported source image format");
    expect_error([] { decode(Bytes(4), static_cast<ImageSourceFormat>(9)); }, "image: unsupported source image format");
}

TEST(LoadImage, ExtensionsAndPaths) {
    test::TempDir dir("load_image");
    const Bytes picture = test::write_bmp(test::test_pattern(3, 2), {24});
    test::write_file(dir / "a.BMP", std::string(picture.begin(), picture.end()));
    // The extension check ignores case.
    EXPECT_EQ(load_image(dir / "a.BMP").width, 3u);
    // Decoding errors carry the path; reading errors pass through unchanged.
    test::write_file(dir / "bad.tga", "short");
    // The 5-byte file is too short for a TGA header, and the decoder's message comes prefixed with
    // the path and ": ".
    expect_error([&] { load_image(dir / "bad.tga"); },
                 (dir / "bad.tga").native() + ": image: truncated pixel data or header");
    expect_error([&] { load_image(dir / "missing.dds"); },
                 "resource '" + (dir / "missing.dds").native() + "': cannot open file");
    // The extension is checked before anything is read.
    expect_error([&] { load_image(dir / "missing.PNG"); }, "image: unsupported image extension .png");
    // A name without a dot reports an empty extension; other extensions are reported lower-cased,
    // as .png shows.
    expect_error([&] { load_image(dir / "noext"); }, "image: unsupported image extension ");
    // A member of a container.
    const Bytes container = test::write_wrs3({{"sky.bmp", picture}});
    test::write_file(dir / "kap.rvrel", std::string(container.begin(), container.end()));
    // A path of the form container::member loads that member, which decodes to the same pixels as
    // the loose file.
    EXPECT_EQ(load_image((dir / "kap.rvrel").native() + "::sky.bmp").pixels, load_image(dir / "a.BMP").pixels);
}

// Builds the smallest Image validate_image_rgba accepts: a zeroed base of width * height * faces *
// 4 bytes, plus lower_levels halved levels with a floor of 1, packed back to back. valid_image(8,
// 2, 1, 3) yields 4x1 at 0, 2x1 at 16 and 1x1 at 24, 28 bytes in all.
Image valid_image(std::uint32_t width, std::uint32_t height, std::uint32_t faces, std::size_t lower_levels) {
    Image image;
    image.width = width;
    image.height = height;
    image.faces = faces;
    image.pixels.resize(std::size_t{width} * height * faces * 4);
    std::uint32_t w = width, h = height;
    std::uint64_t offset = 0;
    for (std::size_t k = 0; k < lower_levels; ++k) {
        w = std::max(1u, w / 2);
        h = std::max(1u, h / 2);
        image.levels.push_back({w, h, offset});
        offset += std::uint64_t{w} * h * faces * 4;
    }
    image.lower_level_bytes.resize(offset);
    return image;
}

TEST(ValidateImage, Invariants) {
    // Six faces multiply both the base and the level payloads.
    EXPECT_NO_THROW(detail::validate_image_rgba(valid_image(8, 2, 1, 3)));
    EXPECT_NO_THROW(detail::validate_image_rgba(valid_image(4, 4, 6, 2)));
    struct Case {
        const char* label;
        Image image;
        const char* message;
    };
    // Copies the image, applies one change and returns it, so each case breaks a single invariant
    // of good.
    auto with = [](Image image, auto change) {
        change(image);
        return image;
    };
    const Image good = valid_image(8, 2, 1, 3);
    const std::vector<Case> cases{
        {"faces", with(good, [](Image& i) { i.faces = 2; }), "image requires one or six faces"},
        {"zero width", valid_image(0, 2, 1, 0), "dimensions exceed 16384 per axis or 64M pixels, or are zero"},
        {"too wide", with(good, [](Image& i) { i.width = 16385; }),
         "dimensions exceed 16384 per axis or 64M pixels, or are zero"},
        {"base too large",
         with(good,
              [](Image& i) {
                  // 8192 * 8192 is exactly the 64M pixel limit, so the dimension check passes, yet
                  // six faces at 4 bytes make 1.5 GiB. The aggregate check must come before the
                  // payload check, since pixels was not resized.
                  i.width = i.height = 8192;
                  i.faces = 6;
              }),
         "aggregate decoded image exceeds 256 MiB"},
        {"base payload", with(good, [](Image& i) { i.pixels.pop_back(); }),
         "image requires an exact RGBA8 base payload"},
        {"level size", with(good, [](Image& i) { i.levels[1].width = 3; }),
         "image lower mip dimensions or offset mismatch"},
        {"level offset", with(good, [](Image& i) { i.levels[2].offset += 4; }),
         "image lower mip dimensions or offset mismatch"},
        {"past one pixel",
         with(valid_image(2, 2, 1, 1),
              [](Image& i) {
                  // A second 1x1 level after the chain already reached 1x1. The payload is resized
                  // to 8 bytes so that only the level rule can fail.
                  i.levels.push_back({1, 1, 4});
                  i.lower_level_bytes.resize(8);
              }),
         "image lower mip dimensions or offset mismatch"},
        {"lower payload", with(good, [](Image& i) { i.lower_level_bytes.push_back(0); }),
         "image lower mip pixel payload size mismatch"},
        {"no levels, bytes", with(valid_image(2, 2, 1, 0), [](Image& i) { i.lower_level_bytes.resize(4); }),
         "image lower mip pixel payload size mismatch"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        expect_error([&] { detail::validate_image_rgba(c.image); }, std::string("image: ") + c.message);
    }
}

}  // namespace
}  // namespace vrel::assets
