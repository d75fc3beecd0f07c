// Cross-checks against ImageMagick: it writes BMP, TGA and DDS files from a
// test picture, and our decode must equal its own decode of the same file
// (block-compressed levels are compared with a reference decoder instead).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "assets/dds_decoder.hpp"
#include "assets/image.hpp"
#include "support/assets/bmp_writer.hpp"
#include "support/assets/fixture_bytes.hpp"
#include "support/temp_dir.hpp"

namespace vrel::assets {
namespace {

using test::Bytes;

// Runs `convert -version` with its output thrown away. A zero exit status from the shell counts as
// ImageMagick being usable; otherwise SetUp skips every test.
bool have_convert() {
    return std::system("convert -version >/dev/null 2>&1") == 0;
}

// Collects everything the shell command writes to standard output, in 64 KiB chunks. If the pipe
// cannot be opened, or pclose reports a nonzero status, the result is empty. A failed conversion
// therefore shows up as a size or content mismatch rather than as partial data.
Bytes run_output(const std::string& command) {
    Bytes out;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return out;
    std::uint8_t buffer[65536];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.insert(out.end(), buffer, buffer + got);
    if (pclose(pipe) != 0) out.clear();
    return out;
}

// Reads the file through the test helper as a string and copies its bytes unchanged into a byte
// vector.
Bytes read_bytes(const std::filesystem::path& path) {
    const std::string text = test::read_file(path);
    return Bytes(text.begin(), text.end());
}

// Options end with an optional format prefix such as "BMP3:" that goes before the output path.
std::string with_output(const std::string& options, const std::string& path) {
    // A trailing colon marks a format prefix, which must be glued to the output path with no
    // space, while everything up to the last space stays as options. Example: "-alpha off BMP3:"
    // with "/t/a.bmp" gives "-alpha off BMP3:/t/a.bmp", and "BMP:" alone gives "BMP:/t/a.bmp".
    if (!options.empty() && options.back() == ':') {
        const auto space = options.rfind(' ');
        const std::string head = space == std::string::npos ? "" : options.substr(0, space + 1);
        const std::string format = space == std::string::npos ? options : options.substr(space + 1);
        return head + format + path;
    }
    // With no prefix the path is a separate argument, so ImageMagick picks the format from the
    // file extension.
    return options + " " + path;
}

// Each test gets its own temporary directory. SetUp skips the whole test when convert is missing
// and also prints a notice, so the skip is visible in plain output.
class MagickTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!have_convert()) {
            std::printf("notice: ImageMagick's convert is not installed; cross-checks skipped\n");
            GTEST_SKIP() << "ImageMagick's convert is not installed";
        }
    }

    // Writes the picture through ImageMagick with `options` into `name`.
    Bytes magick_write(const test::RgbaPixels& pixels, const std::string& options, const std::string& name) {
        // The raw RGBA input is rewritten under the same name on every call, so the writes inside
        // a loop share one input file.
        const auto raw = dir_ / "picture.rgba";
        test::write_file(raw, std::string(pixels.rgba.begin(), pixels.rgba.end()));
        const auto out = dir_ / name;
        // Example: a 13x7 picture with "BMP:" becomes "convert -size 13x7 -depth 8
        // rgba:<dir>/picture.rgba BMP:<dir>/fileN.bmp".
        const std::string command = "convert -size " + std::to_string(pixels.width) + "x" +
                                    std::to_string(pixels.height) + " -depth 8 rgba:" + raw.native() + " " +
                                    with_output(options, out.native());
        // A failing command is reported but does not stop the test; the bytes read afterwards are
        // whatever file exists at that path.
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        return read_bytes(out);
    }
    // ImageMagick's own decode of a file, as RGBA8 rows.
    Bytes magick_read(const Bytes& file, const std::string& name) {
        // "[0]" selects the first image of the file, which for a DDS is its top level. "-depth 8
        // rgba:-" writes raw RGBA8 to standard output, and run_output captures it.
        const auto path = dir_ / name;
        test::write_file(path, std::string(file.begin(), file.end()));
        // The origin of a TGA is kept as metadata until auto-orient applies it.
        return run_output("convert " + path.native() + "[0] -auto-orient -depth 8 rgba:-");
    }

    // Every file the fixture writes or reads lives under this directory.
    test::TempDir dir_{"magick"};
};

// ImageMagick widens narrow channels by bit replication or shifting; this
// system rounds to nearest. Both keep the stored field in their top bits, so
// the reference is taken back to the field and widened by our rule.
Bytes widened_by_our_rule(Bytes rgba, const std::array<int, 4>& channel_bits) {
    // Walks the pixels four bytes at a time; channels of 0 or 8 bits are left as ImageMagick
    // decoded them.
    for (std::size_t i = 0; i < rgba.size(); i += 4) {
        for (int c = 0; c < 4; ++c) {
            const int bits = channel_bits[c];
            if (bits == 0 || bits == 8) continue;
            // Example with 5 bits: a reference byte 0x84 keeps the field 0x84 >> 3 = 16, and
            // (16*255 + 15) / 31 = 4095 / 31 = 132, which is our rounded value.
            const unsigned maximum = (1u << bits) - 1;
            const unsigned field = rgba[i + c] >> (8 - bits);
            rgba[i + c] = static_cast<std::uint8_t>((field * 255 + maximum / 2) / maximum);
        }
    }
    return rgba;
}

// Forces the alpha byte of every pixel (every fourth byte, from index 3) to 255, matching a
// decoder that treats plain 32-bit data as opaque.
Bytes opaque(Bytes rgba) {
    for (std::size_t i = 3; i < rgba.size(); i += 4) rgba[i] = 255;
    return rgba;
}

// For each case: write a 13x7 picture through ImageMagick, check the bit depth and header size in
// the written file, then compare our decode with ImageMagick's decode after correcting the
// reference for forced alpha and narrow channels.
TEST_F(MagickTest, BmpFilesDecodeAsImageMagickDecodesThem) {
    const auto pixels = test::test_pattern(13, 7);
    struct Case {
        const char* options;
        std::uint16_t bits;
        std::uint32_t header;
        bool forced_alpha;  // plain 32-bit: the decoder makes it opaque
        // Channel widths in red, green, blue, alpha order. The default of all 8 means no
        // re-widening is done.
        std::array<int, 4> channel_bits{8, 8, 8, 8};
    };
    const std::vector<Case> cases{
        {"-alpha off BMP3:", 24, 40, false},
        {"-define bmp3:alpha=true BMP3:", 32, 40, true},
        {"BMP:", 32, 124, false},
        {"-alpha off -define bmp:subtype=RGB565 BMP:", 16, 124, false, {5, 6, 5, 8}},
        {"-alpha off -define bmp:subtype=RGB555 BMP:", 16, 124, false, {5, 5, 5, 8}},
        {"-define bmp:subtype=ARGB1555 BMP:", 16, 124, false, {5, 5, 5, 1}},
        {"-define bmp:subtype=ARGB4444 BMP:", 16, 124, false, {4, 4, 4, 4}},
        {"-alpha off -colors 60 -compress none -type Palette BMP3:", 8, 40, false},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options);
        const std::string name = "file" + std::to_string(index++) + ".bmp";
        const Bytes written = magick_write(pixels, c.options, name);
        // 54 bytes is a 14-byte file header plus a 40-byte info header. Byte 14 starts the info
        // header size and byte 28 the bits per pixel; only the low byte of each little-endian
        // field is compared, and it holds these values whole.
        ASSERT_GE(written.size(), 54u);
        EXPECT_EQ(written[28], c.bits);
        EXPECT_EQ(written[14], c.header);
        const Image image = detail::decode_image_bytes(written, ImageSourceFormat::bmp);
        Bytes reference = magick_read(written, "check" + name);
        // The size is asserted first, so an empty ImageMagick decode stops the case before the
        // pixel comparison.
        ASSERT_EQ(reference.size(), image.pixels.size());
        if (c.forced_alpha) reference = opaque(reference);
        reference = widened_by_our_rule(reference, c.channel_bits);
        EXPECT_EQ(image.pixels, reference);
    }
}

// Files built by our own BMP writer are decoded by both sides, which covers the 108- and 56-byte
// headers. Each case pairs writer options with the channel widths its masks imply, e.g. masks
// 0xF800, 0x07E0 and 0x001F give 5, 6 and 5 bits.
TEST_F(MagickTest, OurBmpLayoutsDecodeAlikeInImageMagick) {
    // ImageMagick writes no 108-byte header; the other direction covers it.
    const auto pixels = test::test_pattern(9, 4);
    const std::vector<std::pair<test::BmpOptions, std::array<int, 4>>> cases{
        {{32, 3, 108, test::BmpRows::bottom_up, {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000}}, {8, 8, 8, 8}},
        {{24, 0, 108, test::BmpRows::top_down, {}}, {8, 8, 8, 8}},
        {{16, 3, 56, test::BmpRows::bottom_up, {0xF800, 0x07E0, 0x001F, 0}}, {5, 6, 5, 8}},
    };
    int index = 0;
    for (const auto& [options, channel_bits] : cases) {
        SCOPED_TRACE(index);
        const Bytes file = test::write_bmp(pixels, options);
        const Image image = detail::decode_image_bytes(file, ImageSourceFormat::bmp);
        EXPECT_EQ(image.pixels,
                  widened_by_our_rule(magick_read(file, "ours" + std::to_string(index++) + ".bmp"), channel_bits));
    }
}

// The cases cover RLE, a top-left origin and no alpha. ImageMagick's decode is compared byte for
// byte with no widening step.
TEST_F(MagickTest, TgaFilesDecodeAsImageMagickDecodesThem) {
    const auto pixels = test::test_pattern(13, 7);
    const std::vector<std::string> cases{
        "",
        "-compress RLE",
        "-orient TopLeft",
        "-compress RLE -orient TopLeft",
        "-alpha off",
        "-alpha off -compress RLE",
        "-alpha off -orient TopLeft -compress RLE",
    };
    int index = 0;
    for (const auto& options : cases) {
        SCOPED_TRACE(options);
        const std::string name = "file" + std::to_string(index++) + ".tga";
        const Bytes file = magick_write(pixels, options, name);
        const Image image = detail::decode_image_bytes(file, ImageSourceFormat::tga);
        EXPECT_EQ(image.pixels, magick_read(file, "check" + name));
    }
}

// The block decoder written out from the format's integer rules, independent of
// the one under test.
Bytes reference_blocks(const Bytes& file, std::uint64_t offset, std::uint32_t width, std::uint32_t height, bool dxt5) {
    // Output is tightly packed RGBA8 for one level. Blocks are read in order from `offset`, one
    // row of blocks at a time. An edge block still takes its full block size, and its pixels past
    // width or height are dropped.
    Bytes out(std::size_t{width} * height * 4);
    const std::size_t block_bytes = dxt5 ? 16 : 8;
    std::size_t at = offset;
    // Example: 16x8 gives 4x2 blocks; a 2x2 level still takes one 4x4 block.
    for (std::uint32_t by = 0; by < (height + 3) / 4; ++by) {
        for (std::uint32_t bx = 0; bx < (width + 3) / 4; ++bx, at += block_bytes) {
            const std::uint8_t* b = file.data() + at;
            // In DXT5 the first 8 bytes carry alpha and the colour block follows them; in DXT1 the
            // block holds colour only.
            const std::uint8_t* colour = dxt5 ? b + 8 : b;
            // Two little-endian 565 colour endpoints.
            const unsigned c[2] = {colour[0] + 256u * colour[1], colour[2] + 256u * colour[3]};
            unsigned rgb[4][3];
            for (int e = 0; e < 2; ++e) {
                const unsigned r = c[e] >> 11, g = (c[e] >> 5) & 63, bl = c[e] & 31;
                // Widening is by bit replication: red 31 gives (31<<3)|(31>>2) = 255, and red 16
                // gives 128|4 = 132.
                rgb[e][0] = (r << 3) | (r >> 2);
                rgb[e][1] = (g << 2) | (g >> 4);
                rgb[e][2] = (bl << 3) | (bl >> 2);
            }
            unsigned alpha3 = 255;
            for (int k = 0; k < 3; ++k) {
                // In DXT1, when the first endpoint is not greater than the second, the block uses
                // three colours: index 2 is the midpoint and index 3 is black with zero alpha.
                // DXT5 colour always uses four colours.
                if (!dxt5 && c[0] <= c[1]) {
                    rgb[2][k] = (rgb[0][k] + rgb[1][k]) / 2;
                    rgb[3][k] = 0;
                    alpha3 = 0;
                } else {
                    rgb[2][k] = (2 * rgb[0][k] + rgb[1][k]) / 3;
                    rgb[3][k] = (rgb[0][k] + 2 * rgb[1][k]) / 3;
                }
            }
            // With alpha0 > alpha1 there are eight interpolated alphas; otherwise there are six,
            // plus 0 and 255. Example: alpha0 = 255 and alpha1 = 0 give alphas[2] = 6*255/7 = 218.
            unsigned alphas[8] = {b[0], b[1]};
            if (b[0] > b[1]) {
                for (unsigned k = 2; k < 8; ++k) alphas[k] = ((8 - k) * b[0] + (k - 1) * b[1]) / 7;
            } else {
                for (unsigned k = 2; k < 6; ++k) alphas[k] = ((6 - k) * b[0] + (k - 1) * b[1]) / 5;
                alphas[6] = 0;
                alphas[7] = 255;
            }
            std::uint64_t alpha_bits = 0;
            // 48 bits of 3-bit alpha indices follow the two alpha endpoints, little-endian.
            for (int k = 0; k < 6; ++k) alpha_bits |= std::uint64_t{b[2 + k]} << (8 * k);
            // 32 bits of 2-bit colour indices, in row-major pixel order within the block.
            // colour[7] is converted to unsigned before the shift so it never shifts into the sign
            // bit of an int.
            const unsigned indices = colour[4] | (colour[5] << 8) | (colour[6] << 16) | (unsigned(colour[7]) << 24);
            for (int i = 0; i < 16; ++i) {
                // Pixel i of a block sits at column i % 4 and row i / 4.
                const unsigned x = bx * 4 + i % 4, y = by * 4 + i / 4;
                if (x >= width || y >= height) continue;
                const unsigned index = (indices >> (2 * i)) & 3;
                std::uint8_t* p = out.data() + (std::size_t{y} * width + x) * 4;
                for (int k = 0; k < 3; ++k) p[k] = static_cast<std::uint8_t>(rgb[index][k]);
                // In DXT1 alpha is 0 only for index 3 in three-colour mode.
                p[3] =
                    static_cast<std::uint8_t>(dxt5 ? alphas[(alpha_bits >> (3 * i)) & 7] : (index == 3 ? alpha3 : 255));
            }
        }
    }
    return out;
}

// Uncompressed files are compared with ImageMagick's decode of level 0. Block-compressed files are
// checked for their level count, and each level is compared with reference_blocks.
TEST_F(MagickTest, DdsFiles) {
    const auto pixels = test::test_pattern(16, 8);
    // Uncompressed: our decode equals ImageMagick's (level 0).
    for (const std::string options : {"-define dds:compression=none", "-alpha off -define dds:compression=none",
                                      "-define dds:compression=none -define dds:mipmaps=3"}) {
        SCOPED_TRACE(options);
        // All three uncompressed variants overwrite plain.dds. The mipmapped one is still compared
        // only at level 0, since both image.pixels and the "[0]" read are the top level.
        const Bytes file = magick_write(pixels, options, "plain.dds");
        const Image image = detail::decode_image_bytes(file, ImageSourceFormat::dds);
        EXPECT_EQ(image.pixels, magick_read(file, "plain_check.dds"));
    }
    // Block data: every level equals the reference decoder.
    for (const bool dxt5 : {false, true}) {
        for (const std::string mips : {"0", "3"}) {
            const std::string options =
                std::string("-define dds:compression=") + (dxt5 ? "dxt5" : "dxt1") + " -define dds:mipmaps=" + mips;
            SCOPED_TRACE(options);
            const Bytes file = magick_write(pixels, options, "blocks.dds");
            // The layout gives each level's size and byte offset. mipmaps=3 must yield the base
            // level plus three lower levels.
            const auto layout = detail::dds_layout(file, detail::DdsTrailingBytes::refused);
            EXPECT_EQ(layout.levels.size(), mips == "0" ? 1u : 4u);
            const Image image = detail::decode_image_bytes(file, ImageSourceFormat::dds);
            // 128 is the base level's offset: the 4-byte DDS magic plus the 124-byte header. 16x8
            // is the picture's size.
            EXPECT_EQ(image.pixels, reference_blocks(file, 128, 16, 8, dxt5));
            for (std::size_t k = 1; k < layout.levels.size(); ++k) {
                const auto& level = layout.levels[k];
                // Lower levels are stored apart from the base. image.levels[k-1] describes layout
                // level k, and its offset indexes into lower_level_bytes, where the level takes
                // width*height*4 bytes.
                const auto& record = image.levels[k - 1];
                const Bytes lower(
                    image.lower_level_bytes.begin() + record.offset,
                    image.lower_level_bytes.begin() + record.offset + std::size_t{level.width} * level.height * 4);
                EXPECT_EQ(lower, reference_blocks(file, level.byte_offset, level.width, level.height, dxt5)) << k;
            }
        }
    }
}

}  // namespace
}  // namespace vrel::assets
