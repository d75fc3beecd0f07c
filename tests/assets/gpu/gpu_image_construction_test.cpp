/*
 * Tests building GPU images from decoded pictures, skins, sky strips and cube strips, plus
 * decoding them back and loading them by file extension. picture packs a pixel function into RGBA8
 * bytes, options sets the key flag and the 16- or 32-bit targets, and checked passes every result
 * through validate_gpu_image before returning it. error_of turns a std::runtime_error into its
 * message and returns an empty string when nothing throws, so a missing refusal fails the string
 * comparison. Tests that set options.runtime get an image fitted to that context in the same call,
 * which is why those results can be padded or carry a derivation.
 */
#include "assets/gpu_image_construction.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

#include "assets/dds_gpu_image.hpp"
#include "assets/gpu_image_runtime_context.hpp"
#include "gpu_image_fixtures.hpp"
#include "support/assets/bmp_writer.hpp"
#include "support/assets/dds_writer.hpp"
#include "support/assets/tga_writer.hpp"
#include "support/assets/wrs3_writer.hpp"
#include "support/temp_dir.hpp"

namespace vrel::assets {
namespace {

using vrel::test::Bytes;

// The image is taken by value and returned after validation, so any construction result with an
// inconsistent layout throws here.
GpuImage checked(GpuImage image) {
    validate_gpu_image(image);
    return image;
}

template <typename Call>
std::string error_of(Call call) {
    try {
        call();
    } catch (const std::runtime_error& error) {
        return error.what();
    }
    // Returning an empty string when nothing was thrown makes EXPECT_EQ against a message fail.
    return "";
}

// A one-face RGBA8 image of the given source with `pixel(x, y)` as R, G, B, A bytes.
Image picture(std::uint32_t width, std::uint32_t height, ImageSourceFormat source, std::uint8_t bits,
              const std::function<std::uint32_t(std::uint32_t, std::uint32_t)>& pixel) {
    Image image;
    image.width = width;
    image.height = height;
    image.source_format = source;
    image.source_bits = bits;
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            const std::uint32_t v = pixel(x, y);
            // R is the low byte of the packed value, and each shift by 8·b takes the next channel
            // in R, G, B, A order.
            for (int b = 0; b < 4; ++b) image.pixels.push_back(static_cast<std::uint8_t>(v >> (8 * b)));
        }
    }
    return image;
}

std::uint32_t rgba(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a = 255) {
    // This is the inverse of picture's unpacking. Alpha defaults to opaque.
    return r | (g << 8) | (b << 16) | (std::uint32_t{a} << 24);
}

GpuImageUploadOptions options(bool key, std::uint8_t bmp_bits = 32, std::uint8_t tga_bits = 32) {
    GpuImageUploadOptions o;
    o.key = key;
    o.bmp_target_bits = bmp_bits;
    o.tga_target_bits = tga_bits;
    // Both targets default to 32. Passing 16 asks the construction to pack where the source
    // allows.
    return o;
}

std::uint32_t pixel16(const GpuImage& image, std::size_t offset) {
    // Reads a little-endian 16-bit pixel. storage.at throws instead of reading past the end.
    return image.storage.at(offset) | (image.storage.at(offset + 1) << 8);
}

TEST(GpuImageConstruction, PacksToSixteenBits) {
    struct Case {
        std::uint8_t bits;
        std::uint32_t colour;
        std::uint32_t packed;
    };
    // The cases pin exact packings. An 8-bit source puts full red into the low five bits (0x001F),
    // and green 254 packs to 62 (0x07C0), not 63.
    const Case cases[] = {
        {24, rgba(9, 9, 9), 0x0861},  {8, rgba(9, 9, 9), 0x0861},    {24, rgba(255, 0, 0), 0xF800},
        {8, rgba(255, 0, 0), 0x001F}, {24, rgba(0, 255, 0), 0x07E0}, {24, rgba(0, 254, 0), 0x07C0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.bits) << "-bit " << std::hex << c.colour);
        const GpuImage gpu = checked(gpu_image_from_image(
            picture(2, 1, ImageSourceFormat::bmp, c.bits, [&](auto, auto) { return c.colour; }), options(false, 16)));
        EXPECT_EQ(gpu.format, GpuImageFormat::rgb565);
        EXPECT_EQ(pixel16(gpu, 0), c.packed);
        EXPECT_EQ(pixel16(gpu, 2), c.packed);
    }
    // 24-bit TGA packs only when asked; 32-bit TGA and 16/32-bit BMP stay RGBA8.
    const auto flat = [](auto, auto) { return rgba(9, 9, 9); };
    EXPECT_EQ(gpu_image_from_image(picture(1, 1, ImageSourceFormat::tga, 24, flat), options(false, 32, 16)).format,
              GpuImageFormat::rgb565);
    EXPECT_EQ(gpu_image_from_image(picture(1, 1, ImageSourceFormat::tga, 32, flat), options(false, 16, 16)).format,
              GpuImageFormat::rgba8);
    EXPECT_EQ(gpu_image_from_image(picture(1, 1, ImageSourceFormat::bmp, 32, flat), options(false, 16)).format,
              GpuImageFormat::rgba8);
}

TEST(GpuImageConstruction, ColourKeys) {
    // RGBA8: only pixels matching the first pixel's colour lose their alpha, in every level.
    Image image = picture(4, 2, ImageSourceFormat::bmp, 32, [](std::uint32_t x, std::uint32_t) {
        // Even columns are (1, 2, 3, 200) and odd columns are (1, 2, 4, 100). Only the blue
        // differs, so the key must compare full RGB.
        return x % 2 == 0 ? rgba(1, 2, 3, 200) : rgba(1, 2, 4, 100);
    });
    // Two lower levels are added, 2×1 at offset 0 and 1×1 at offset 8. Each starts with the key
    // colour (1, 2, 3).
    image.levels.push_back({2, 1, 0});
    image.lower_level_bytes = {1, 2, 3, 255, 9, 9, 9, 77};
    image.levels.push_back({1, 1, 8});
    image.lower_level_bytes.insert(image.lower_level_bytes.end(), {1, 2, 3, 5});
    const GpuImage keyed = checked(gpu_image_from_image(image, options(true)));
    EXPECT_TRUE(keyed.keyed);
    // The 4×2×4 = 32-byte base puts level 1 at 32 and level 2 at 40. The keyed pixels' alpha
    // becomes 0, while the other pixels keep 100 and 77.
    EXPECT_EQ(keyed.storage[3], 0);
    EXPECT_EQ(keyed.storage[7], 100);
    EXPECT_EQ(keyed.storage[32 + 3], 0);
    EXPECT_EQ(keyed.storage[32 + 7], 77);
    EXPECT_EQ(keyed.storage[40 + 3], 0);
    EXPECT_EQ(keyed.levels.size(), 3u);

    // 16 bits: the first pixel 0x0021 keys 0x0001 too (the lowest green bit is ignored).
    Skin skin;
    skin.encoding = skin.flags = 2;
    skin.width = 4;
    skin.height = 1;
    // Little-endian pixels 0x0021, 0x0001, 0x0020 and 0xFFFF.
    skin.pixels = {0x21, 0x00, 0x01, 0x00, 0x20, 0x00, 0xFF, 0xFF};
    const GpuImage packed = checked(gpu_image_from_skin(skin, options(true), {}));
    EXPECT_EQ(packed.format, GpuImageFormat::argb1555);
    EXPECT_TRUE(packed.keyed);
    EXPECT_EQ(pixel16(packed, 0), 0x0001u);
    EXPECT_EQ(pixel16(packed, 2), 0x0001u);
    // Unkeyed pixels get bit 15 set. 0x0020 becomes 0x8000 because its only set bit is the dropped
    // low green bit.
    EXPECT_EQ(pixel16(packed, 4), 0x8000u);
    EXPECT_EQ(pixel16(packed, 6), 0xFFFFu);

    // A picture with its own alpha is never keyed; six faces cannot be keyed.
    Image tga = picture(2, 2, ImageSourceFormat::tga, 32, [](auto, auto) { return rgba(5, 5, 5, 9); });
    // With source alpha the key option is ignored, and the original alpha 9 survives.
    tga.source_alpha = true;
    const GpuImage unkeyed = checked(gpu_image_from_image(tga, options(true)));
    EXPECT_FALSE(unkeyed.keyed);
    EXPECT_EQ(unkeyed.storage[3], 9);
    Image cube = picture(2, 2, ImageSourceFormat::bmp, 24, [](auto, auto) { return rgba(5, 5, 5); });
    cube.faces = 6;
    // Six faces of 2×2 RGBA8 make 96 bytes.
    cube.pixels.resize(6 * 16);
    EXPECT_EQ(error_of([&] { gpu_image_from_image(cube, options(true)); }),
              "GPU image: overlay key requires a one-face image");
    // Without the key option the same six faces build a valid cube.
    EXPECT_EQ(checked(gpu_image_from_image(cube, options(false))).faces, 6u);
    cube.source_alpha = true;
    // source_alpha also lifts the one-face rule, because no key is applied.
    EXPECT_FALSE(checked(gpu_image_from_image(cube, options(true))).keyed);
}

TEST(GpuImageConstruction, RuntimeContextFitsEveryConversion) {
    GpuImageUploadOptions fitted = options(true, 16);
    // A runtime context in the options fits the result in the same call: 100 wide becomes 128.
    fitted.runtime = cold_gpu_image_context(4096, 4096, true);
    const GpuImage gpu = checked(gpu_image_from_image(
        picture(100, 60, ImageSourceFormat::bmp, 24, [](std::uint32_t x, auto) { return rgba(x, 0, 0); }), fitted));
    EXPECT_EQ(gpu.width, 128u);
    EXPECT_EQ(gpu.format, GpuImageFormat::argb1555);
    EXPECT_TRUE(gpu.keyed);
    ASSERT_TRUE(gpu.derivation);
    EXPECT_EQ(gpu.derivation->content_width, 100u);
    // Pixel 0 is the key colour (0, 0, 0) and comes out fully zero.
    EXPECT_EQ(pixel16(gpu, 0), 0x0000u);  // the first pixel, keyed
    // Byte 16 is pixel x = 8, i.e. red 8. 8 >> 3 = 1 lands at bit 10 of ARGB1555, together with
    // the alpha bit.
    EXPECT_EQ(pixel16(gpu, 2 * 8), 0x8000u | (1u << 10));
}

TEST(GpuImageConstruction, Skins) {
    // A 16-bit 64x32 skin with three mip levels needs exactly 4096 + 1024 + 256 + 64 bytes.
    Skin skin;
    skin.encoding = 2;
    skin.flags = 2 | 8;
    skin.width = 64;
    skin.height = 32;
    // The base takes 64·32·2 = 4096 bytes, and the 32×16, 16×8 and 8×4 levels take 1024, 256 and
    // 64 bytes, for 5440 in all.
    skin.pixels.assign(5440, 0x11);
    const GpuImage gpu = checked(gpu_image_from_skin(skin, options(false), {}));
    EXPECT_EQ(gpu.levels.size(), 4u);
    // The last mip starts after the base and the first two mips: 2 · (2048 + 512 + 128) = 5376
    // bytes.
    EXPECT_EQ(gpu.levels[3].byte_offset, 2u * (2048 + 512 + 128));
    EXPECT_EQ(gpu.source_format, 4);
    EXPECT_EQ(gpu.source_bits, 16);
    EXPECT_TRUE(gpu.native);

    // Other encodings go through the skin decoder; a 24-bit skin stays RGBA8.
    Skin rgb;
    rgb.encoding = rgb.flags = 4;
    rgb.width = 2;
    rgb.height = 1;
    rgb.pixels = {10, 20, 30, 40, 50, 60};
    const GpuImage decoded = checked(gpu_image_from_skin(rgb, options(false), {}));
    EXPECT_EQ(decoded.format, GpuImageFormat::rgba8);
    // The skin bytes are in B, G, R order, so 10, 20, 30 become R 30, G 20, B 10, and alpha is set
    // to 255.
    EXPECT_EQ(decoded.storage, (Bytes{30, 20, 10, 255, 60, 50, 40, 255}));

    // An indexed skin fitted at run time: entry 0 turns black, dark entries lift to 8, 8, 8.
    Skin indexed;
    indexed.encoding = indexed.flags = 0;
    indexed.width = 8;
    indexed.height = 8;
    // Every pixel uses entry 1 except pixel 1, which uses entry 0, and pixel 2, which uses entry
    // 255.
    indexed.pixels.assign(64, 1);
    indexed.pixels[1] = 0;
    indexed.pixels[2] = 255;
    Bytes palette(768, 0);
    palette[0] = 200;  // entry 0 becomes black whatever it holds
    palette[3] = 7;    // entry 1 is dark: becomes 8, 8, 8
    GpuImageUploadOptions fitted = options(false);
    fitted.runtime = cold_gpu_image_context(4096, 4096, true);
    // With white_palette_end, index 255 comes out white (0xFFFF) even though the palette holds
    // zeros there.
    fitted.runtime->white_palette_end = true;
    const GpuImage skin_gpu = checked(gpu_image_from_skin(indexed, fitted, palette));
    EXPECT_EQ(skin_gpu.format, GpuImageFormat::rgb565);
    // The lifted (8, 8, 8) packs as red 8 >> 3 = 1, green 8 >> 2 = 2 and blue 1.
    EXPECT_EQ(pixel16(skin_gpu, 0), (1u << 11) | (2u << 5) | 1u);
    EXPECT_EQ(pixel16(skin_gpu, 2), 0u);
    EXPECT_EQ(pixel16(skin_gpu, 4), 0xFFFFu);
}

TEST(GpuImageConstruction, SkinRefusals) {
    // Builds a skin with the given encoding, flags, size and a zero payload of the given length.
    const auto skin = [](std::uint8_t encoding, std::uint8_t flags, std::int32_t w, std::int32_t h, std::size_t bytes) {
        Skin s;
        s.encoding = encoding;
        s.flags = flags;
        s.width = w;
        s.height = h;
        s.pixels.assign(bytes, 0);
        return s;
    };
    struct Case {
        Skin skin;
        std::size_t palette;
        bool runtime;
        const char* message;
    };
    const Case cases[] = {
        {skin(8, 8, 1, 1, 1), 0, false, "unsupported skin flags or format/type mismatch"},
        {skin(2, 3, 1, 1, 2), 0, false, "unsupported skin flags or format/type mismatch"},
        {skin(2, 66, 1, 1, 2), 0, false, "unsupported skin flags or format/type mismatch"},
        {skin(0, 8, 8, 8, 64), 768, false, "unsupported skin mip flag for indexed, DDS or external data"},
        {skin(6, 14, 4, 1, 4), 0, false, "unsupported skin mip flag for indexed, DDS or external data"},
        {skin(7, 7, 0, 0, 0), 0, false, "skin external_reference: caller must safely resolve external_texture"},
        {skin(6, 6, 200, 2, 200), 0, false, "skin DDS descriptor must have width = payload bytes and height = 1"},
        {skin(6, 6, 199, 1, 200), 0, false, "skin DDS descriptor must have width = payload bytes and height = 1"},
        {skin(0, 0, 8, 8, 64), 0, true, "skin missing palette: exactly 768 original RGB palette bytes required"},
        {skin(2, 2, 0, 4, 0), 0, false, "dimensions exceed 16384 per axis or 64M pixels, or are zero"},
        {skin(2, 2, 16385, 1, 0), 0, false, "dimensions exceed 16384 per axis or 64M pixels, or are zero"},
        {skin(2, 10, 12, 8, 0), 0, false, "skin mip dimensions must be divisible by 8"},
        {skin(2, 10, 64, 32, 5440 - 2), 0, false,
         "skin pixel payload size mismatch (base and all three mip levels required)"},
        {skin(2, 2, 4, 4, 34), 0, false, "skin pixel payload size mismatch (base and all three mip levels required)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        GpuImageUploadOptions o = options(false);
        if (c.runtime) o.runtime = cold_gpu_image_context(1024, 1024, true);
        const Bytes palette(c.palette, 0);
        // The copying overload and the moving overload must refuse with the same prefixed message.
        EXPECT_EQ(error_of([&] { gpu_image_from_skin(c.skin, o, palette); }), std::string("GPU image: ") + c.message);
        Skin moved = c.skin;
        EXPECT_EQ(error_of([&] { gpu_image_from_skin(std::move(moved), o, palette); }),
                  std::string("GPU image: ") + c.message);
    }
}

TEST(GpuImageConstruction, EmbeddedDdsSkins) {
    vrel::test::DdsOptions dds;
    dds.four_cc = vrel::test::four_cc("DXT1");
    Bytes file = vrel::test::write_dds_blocks(dds, Bytes(8, 0x5A));
    Skin skin;
    skin.encoding = skin.flags = 6;
    // The descriptor must give width = payload bytes and height = 1, which the refusal table also
    // checks.
    skin.width = static_cast<std::int32_t>(file.size());
    skin.height = 1;
    skin.pixels = file;
    const GpuImage gpu = checked(gpu_image_from_skin(skin, options(true), {}));
    EXPECT_EQ(gpu.format, GpuImageFormat::bc1);
    // The embedded file is kept as the storage unchanged, and BC data is never keyed even when
    // asked.
    EXPECT_EQ(gpu.storage, file);
    EXPECT_FALSE(gpu.keyed);
    // Trailing bytes are refused inside a skin.
    skin.pixels.push_back(0);
    // The width is bumped together with the payload, so only the trailing-byte check can fire.
    skin.width += 1;
    EXPECT_EQ(error_of([&] { gpu_image_from_skin(skin, options(false), {}); }),
              "image: DDS payload has trailing bytes");
}

TEST(GpuImageConstruction, SkyFaces) {
    // 1203 / 6 rounds down to 200-pixel faces. Red is the face number and blue is x within the
    // face.
    const Image strip = picture(1203, 2, ImageSourceFormat::bmp, 24,
                                [](std::uint32_t x, std::uint32_t y) { return rgba(x / 200, y, x % 200); });
    GpuImageUploadOptions fitted = options(false);
    const std::array<GpuImage, 6> faces = gpu_sky_faces_from_image(strip, fitted);
    for (std::uint32_t k = 0; k < 6; ++k) {
        validate_gpu_image(faces[k]);
        EXPECT_EQ(faces[k].width, 200u);
        EXPECT_EQ(faces[k].storage[0], k);
        // Byte 4·199 + 2 is the blue of the face's last column, x = 199.
        EXPECT_EQ(faces[k].storage[4 * 199 + 2], 199);
    }
    fitted.runtime = cold_gpu_image_context(4096, 4096, true);
    const std::array<GpuImage, 6> fitted_faces = gpu_sky_faces_from_image(strip, fitted);
    // With a context each face is fitted from 200 to 256 wide.
    EXPECT_EQ(fitted_faces[5].width, 256u);

    Image narrow = picture(5, 1, ImageSourceFormat::bmp, 24, [](auto, auto) { return rgba(1, 1, 1); });
    Image from_dds = picture(12, 2, ImageSourceFormat::dds, 32, [](auto, auto) { return rgba(1, 1, 1); });
    Image with_mips = picture(12, 2, ImageSourceFormat::bmp, 24, [](auto, auto) { return rgba(1, 1, 1); });
    with_mips.levels.push_back({6, 1, 0});
    with_mips.lower_level_bytes.assign(24, 0);
    // The faces are too narrow, DDS-sourced, or carry mip levels; each one is refused with the
    // same message.
    for (const Image* bad : {&narrow, &from_dds, &with_mips}) {
        EXPECT_EQ(error_of([&] { gpu_sky_faces_from_image(*bad, options(false)); }),
                  "GPU image: declared sky requires a raw one-level horizontal six-face bitmap strip");
    }
}

TEST(GpuImageConstruction, CubeMapsFromStrips) {
    // 384x64 with seven levels: 64x64 faces, seven levels; face 0 is the third band of the strip.
    Image strip = picture(384, 64, ImageSourceFormat::tga, 32,
                          [](std::uint32_t x, std::uint32_t y) { return rgba(x / 64, y, x % 64); });
    std::uint32_t w = 384, h = 64;
    std::uint64_t offset = 0;
    // Six lower levels halve the strip down to 6×1. Their pixels hold the band index x / h in red
    // and the level number in green.
    for (int k = 1; k < 7; ++k) {
        w /= 2;
        h /= 2;
        strip.levels.push_back({w, h, offset});
        for (std::uint32_t i = 0; i < w * h; ++i) {
            const std::uint32_t x = i % w;
            for (std::uint8_t b : {std::uint8_t(x / h), std::uint8_t(k), std::uint8_t(0), std::uint8_t(255)}) {
                strip.lower_level_bytes.push_back(b);
            }
        }
        offset += std::uint64_t{w} * h * 4;
    }
    const GpuImage cube = checked(gpu_cubemap_from_image(gpu_image_from_image(strip, options(false))));
    EXPECT_EQ(cube.faces, 6u);
    EXPECT_EQ(cube.width, 64u);
    ASSERT_EQ(cube.levels.size(), 7u);
    // Face f is cut from band bands[f]; for example, face 0 comes from band 2.
    const std::uint32_t bands[6] = {2, 0, 5, 4, 1, 3};
    for (std::uint32_t f = 0; f < 6; ++f) {
        EXPECT_EQ(cube.storage[f * cube.levels[0].face_stride], bands[f]);
        // Blue at x = 63 within the face is 63, which shows that each face is cut whole.
        EXPECT_EQ(cube.storage[f * cube.levels[0].face_stride + 4 * 63 + 2], 63);
        const GpuImageLevel& last = cube.levels[6];
        EXPECT_EQ(cube.storage[last.byte_offset + f * last.face_stride], bands[f]);
        // The last level's green is its level number, 6.
        EXPECT_EQ(cube.storage[last.byte_offset + f * last.face_stride + 1], 6);
    }

    // A BC strip is decoded and rebuilt as RGBA8.
    vrel::test::DdsOptions dds;
    dds.four_cc = vrel::test::four_cc("DXT1");
    // A 24×4 DXT1 strip has 6 blocks of 8 bytes, hence the 48 zero bytes.
    dds.width = 24;
    dds.height = 4;
    const GpuImage bc_cube = checked(
        gpu_cubemap_from_image(detail::gpu_dds_bytes(vrel::test::write_dds_blocks(dds, Bytes(48, 0)),
                                                     detail::DdsTrailingBytes::allowed, nullptr, detail::KeepDds::no)));
    EXPECT_EQ(bc_cube.format, GpuImageFormat::rgba8);
    EXPECT_TRUE(bc_cube.transcoded);
    EXPECT_EQ(bc_cube.faces, 6u);

    // A strip fitted with its picture placed unscaled: the cube is cut from the content rectangle.
    const GpuImage placed = derive_gpu_image_upload(
        gpu_image_from_image(picture(24, 4, ImageSourceFormat::bmp, 32,
                                     [](std::uint32_t x, std::uint32_t) { return rgba(x / 4, 0, 0); }),
                             options(false)),
        cold_gpu_image_context(4096, 4096, true), false);
    // The 24×4 picture is placed unscaled in a 32-wide image, and the cube is cut from the 24-wide
    // content.
    EXPECT_EQ(placed.width, 32u);
    const GpuImage placed_cube = checked(gpu_cubemap_from_image(GpuImage(placed)));
    EXPECT_EQ(placed_cube.width, 4u);
    ASSERT_TRUE(placed_cube.derivation);
    EXPECT_EQ(placed_cube.derivation->kept_levels, 1u);
    // Each face is 4·4·4 = 64 bytes, and byte 12 is the red of x = 3, which is the band index.
    for (std::uint32_t f = 0; f < 6; ++f) EXPECT_EQ(placed_cube.storage[f * 64 + 4 * 3], bands[f]);

    // Refusals.
    const auto image_of = [](std::uint32_t width, std::uint32_t height) {
        return test::uncompressed_image(GpuImageFormat::rgba8, width, height, 1,
                                        [](std::size_t, std::uint32_t, std::uint32_t) { return 0xFF000000u; });
    };
    // 36×6 faces are 6×6, which is not a power of two.
    EXPECT_EQ(error_of([&] { gpu_cubemap_from_image(image_of(36, 6)); }),
              "GPU image: cubemap requires six horizontal square power-of-two faces");
    // 40×8 cannot split into six 8×8 squares.
    EXPECT_EQ(error_of([&] { gpu_cubemap_from_image(image_of(40, 8)); }),
              "GPU image: cubemap requires six horizontal square power-of-two faces");
    GpuImage odd_mip = image_of(48, 8);
    // A hand-written second level whose layout fields differ from a tightly packed 24×4 level. The
    // cube must still build with two levels.
    odd_mip.levels.push_back({24, 4, odd_mip.storage.size(), 24 * 4 * 4, 24 * 4 + 4, 24 * 4 * 4 + 16});
    odd_mip.levels.back().byte_length = odd_mip.levels.back().face_stride;
    // Storage grows to cover the new level's byte_length.
    odd_mip.storage.resize(odd_mip.storage.size() + odd_mip.levels.back().byte_length);
    EXPECT_EQ(checked(gpu_cubemap_from_image(GpuImage(odd_mip))).levels.size(), 2u);
    GpuImageRuntimeContext stretch = cold_gpu_image_context(4096, 4096, true);
    stretch.flags = 0x10000;
    EXPECT_EQ(error_of([&] { gpu_cubemap_from_image(derive_gpu_image_upload(image_of(40, 6), stretch, false)); }),
              "GPU image: cubemap runtime strip requires unchanged NONE copy rectangles; cap/stretch layout is "
              "unproved");
    // A DDS kept for fitting gives a fitted BC strip, which is refused here.
    EXPECT_EQ(error_of([&] {
                  gpu_cubemap_from_image(derive_gpu_image_upload(
                      detail::gpu_dds_bytes(vrel::test::write_dds_blocks(dds, Bytes(48, 0)),
                                            detail::DdsTrailingBytes::allowed, nullptr, detail::KeepDds::yes),
                      cold_gpu_image_context(4096, 4096, true), false));
              }),
              "GPU image: cubemap runtime BC strip rearrangement is not recovered");
}

TEST(GpuImageDecoding, ExpandsPackedPixels) {
    const GpuImage rgb565 =
        test::uncompressed_image(GpuImageFormat::rgb565, 3, 1, 1, [](std::size_t, std::uint32_t x, std::uint32_t) {
            // 0x8410 has 5-bit red 16, 6-bit green 32 and blue 16. Bit replication gives 16 << 3 |
            // 16 >> 2 = 132 and 32 << 2 | 32 >> 4 = 130.
            return x == 0 ? 0xFFFFu : x == 1 ? 0x8410u : 0x0000u;
        });
    const Image decoded = decode_gpu_image(rgb565);
    EXPECT_EQ(decoded.pixels, (Bytes{255, 255, 255, 255, 132, 130, 132, 255, 0, 0, 0, 255}));
    const GpuImage argb1555 = test::uncompressed_image(
        GpuImageFormat::argb1555, 2, 1, 1,
        [](std::size_t, std::uint32_t x, std::uint32_t) { return x == 0 ? 0x7FFFu : 0x8000u; });
    // Bit 15 is alpha: 0x7FFF decodes as white with alpha 0, and 0x8000 as black with alpha 255.
    EXPECT_EQ(decode_gpu_image(argb1555).pixels, (Bytes{255, 255, 255, 0, 0, 0, 0, 255}));

    // Levels and faces land where the image record expects them.
    GpuImage mips = test::uncompressed_image(
        GpuImageFormat::rgba8, 4, 2, 3,
        [](std::size_t k, std::uint32_t x, std::uint32_t) { return static_cast<std::uint32_t>(k * 16 + x); });
    const Image levels = decode_gpu_image(mips);
    ASSERT_EQ(levels.levels.size(), 2u);
    // The decoded record lists the two lower levels. The 1×1 level starts 8 bytes in, after the
    // 2×1 level's 8 bytes.
    EXPECT_EQ(levels.levels[1].offset, 8u);
    // Byte 8 is the 1×1 level's red, 2·16 + 0 = 32.
    EXPECT_EQ(levels.lower_level_bytes[8], 32);

    GpuImage unknown = mips;
    // A format value of 7 must be refused by the decoder.
    unknown.format = static_cast<GpuImageFormat>(7);
    EXPECT_EQ(error_of([&] { decode_gpu_image(unknown); }), "GPU image: unsupported pixel format");
}

TEST(GpuImageDecoding, BlockImagesDecodeThroughTheDdsReaderOrTheCodec) {
    // Stored in a DDS file: the image decoder's pixels exactly.
    vrel::test::DdsOptions dds;
    dds.four_cc = vrel::test::four_cc("DXT5");
    dds.width = 8;
    dds.height = 8;
    dds.mip_count = 4;
    Bytes blocks;
    // An 8×8 DXT5 image with four levels needs 4 + 1 + 1 + 1 blocks. The second alpha endpoint, 30
    // + i, makes each block differ.
    for (int i = 0; i < 4 + 1 + 1 + 1; ++i) {
        for (std::uint8_t b : {std::uint8_t(200), std::uint8_t(30 + i), std::uint8_t(0x49), std::uint8_t(0x92),
                               std::uint8_t(0x24), std::uint8_t(0x49), std::uint8_t(0x92), std::uint8_t(0x24),
                               std::uint8_t(0x1F), std::uint8_t(0xF8), std::uint8_t(0xE0), std::uint8_t(0x07),
                               std::uint8_t(0xE4), std::uint8_t(0xE4), std::uint8_t(0x1B), std::uint8_t(0x1B)}) {
            blocks.push_back(b);
        }
    }
    const Bytes file = vrel::test::write_dds_blocks(dds, blocks);
    Image through_reader;
    const GpuImage stored =
        detail::gpu_dds_bytes(Bytes(file), detail::DdsTrailingBytes::allowed, &through_reader, detail::KeepDds::no);
    // Level 0 starts at 128 because the storage holds the whole DDS file, header included.
    EXPECT_EQ(stored.levels[0].byte_offset, 128u);
    const Image decoded = decode_gpu_image(stored);
    // Decoding a stored DDS must equal the integer DDS reader exactly.
    EXPECT_EQ(decoded.pixels, detail::decode_image_bytes(file, ImageSourceFormat::dds).pixels);
    EXPECT_EQ(decoded.lower_level_bytes, through_reader.lower_level_bytes);

    // Fitted (blocks from offset 0): decoded by the float codec, within one step of the integer reader.
    GpuImageRuntimeContext context = cold_gpu_image_context(4096, 4096, true);
    context.flags = 0x40000;
    GpuImage fitted = derive_gpu_image_upload(
        detail::gpu_dds_bytes(Bytes(file), detail::DdsTrailingBytes::allowed, nullptr, detail::KeepDds::yes), context,
        false);
    // After fitting, the blocks start at offset 0 and the file is kept only in authored_dds.
    EXPECT_EQ(fitted.levels[0].byte_offset, 0u);
    EXPECT_EQ(fitted.authored_dds, file);
    const Image codec = decode_gpu_image(fitted);
    ASSERT_EQ(codec.pixels.size(), decoded.pixels.size());
    for (std::size_t k = 0; k < codec.pixels.size(); ++k) {
        // The float codec may differ from the integer reader by one step per channel.
        EXPECT_LE(std::abs(int(codec.pixels[k]) - int(decoded.pixels[k])), 1) << k;
    }

    GpuImage mismatch = stored;
    // Row pitch, strides and later offsets are shifted together, so only the check against the DDS
    // source's level layout fails.
    mismatch.levels[0].row_pitch += 16;
    mismatch.levels[0].face_stride += 32;
    mismatch.levels[0].byte_length += 32;
    mismatch.storage.resize(mismatch.storage.size() + 32);
    mismatch.levels[1].byte_offset += 32;
    mismatch.levels[2].byte_offset += 32;
    mismatch.levels[3].byte_offset += 32;
    EXPECT_EQ(error_of([&] { decode_gpu_image(mismatch); }), "image: DDS GPU image level does not match its source");
    GpuImage fewer = stored;
    fewer.levels.pop_back();
    // Dropping a level leaves the level count out of step with the DDS descriptor.
    EXPECT_EQ(error_of([&] { decode_gpu_image(fewer); }), "image: DDS GPU image descriptor does not match its source");
}

TEST(GpuImageLoading, ReadsResourcesByExtension) {
    vrel::test::TempDir dir("gpu-load");
    const vrel::test::RgbaPixels pixels = vrel::test::test_pattern(6, 4);
    const Bytes bmp = vrel::test::write_bmp(pixels);
    vrel::test::write_file(dir / "data.rvrel", [&] {
        const Bytes container = vrel::test::write_wrs3({{"skin.BMP", bmp}});
        return std::string(container.begin(), container.end());
    }());
    Image image;
    const GpuImage from_member =
        checked(load_gpu_image((dir / "data.rvrel").string() + "::skin.BMP", image, options(false, 16)));
    EXPECT_EQ(from_member.format, GpuImageFormat::rgb565);
    EXPECT_EQ(image.width, 6u);
    // The image record holds RGBA8, 6·4·4 bytes.
    EXPECT_EQ(image.pixels.size(), 6u * 4 * 4);

    EXPECT_EQ(error_of([&] { load_gpu_image(dir / "pic.png", options(false)); }),
              "GPU image: unsupported image extension .png");
    // A name without an extension yields an empty extension in the message.
    EXPECT_EQ(error_of([&] { load_gpu_image(dir / "noext", options(false)); }),
              "GPU image: unsupported image extension ");

    Bytes broken = bmp;
    broken[0] = 'X';
    vrel::test::write_file(dir / "broken.bmp", std::string(broken.begin(), broken.end()));
    // Read errors are prefixed with the resource path.
    EXPECT_EQ(error_of([&] { load_gpu_image(dir / "broken.bmp", options(false)); }),
              (dir / "broken.bmp").string() + ": image: invalid BMP signature");
    const std::string missing = error_of([&] { load_gpu_image(dir / "missing.tga", options(false)); });
    // rfind at position 0 checks that the message starts with the path and ": resource '".
    EXPECT_EQ(missing.rfind((dir / "missing.tga").string() + ": resource '", 0), 0u) << missing;

    // A DDS resource keeps its file for fitting only when the options carry a context.
    vrel::test::DdsOptions dds;
    dds.four_cc = vrel::test::four_cc("DXT1");
    dds.width = 8;
    dds.height = 4;
    // An 8×4 DXT1 image has 2 blocks of 8 bytes.
    const Bytes file = vrel::test::write_dds_blocks(dds, Bytes(16, 0x33));
    vrel::test::write_file(dir / "tex.DDS", std::string(file.begin(), file.end()));
    const GpuImage stored = checked(load_gpu_image(dir / "tex.DDS", options(true)));
    // Without a context the stored image is the file itself.
    EXPECT_EQ(stored.storage, file);
    GpuImageUploadOptions fitted = options(true);
    fitted.runtime = cold_gpu_image_context(4096, 4096, true);
    const GpuImage padded = checked(load_gpu_image(dir / "tex.DDS", fitted));
    // With a context the 4-pixel height is padded to 8, and the file is kept in authored_dds.
    EXPECT_EQ(padded.height, 8u);
    EXPECT_EQ(padded.authored_dds, file);

    const Bytes tga = vrel::test::write_tga(pixels);
    vrel::test::write_file(dir / "alpha.tga", std::string(tga.begin(), tga.end()));
    const GpuImage tga_gpu = checked(load_gpu_image(dir / "alpha.tga", options(true)));
    EXPECT_FALSE(tga_gpu.keyed);
    // The TGA carries its own alpha, so the key option is not applied.
    EXPECT_TRUE(tga_gpu.source_alpha);
}

}  // namespace
}  // namespace vrel::assets
