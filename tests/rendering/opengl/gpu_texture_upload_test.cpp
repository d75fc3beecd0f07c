// The GPU image uploader on llvmpipe: every format read back as uploaded, the
// RGBA8 decode when the context lacks S3TC, the refusals, and the unpack
// state put back on every way out.
#include "rendering/opengl/gpu_texture_upload.hpp"
#include "support/exception_message.hpp"
#include "support/opengl/gl_test_context.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using vrel::assets::GpuImage;
using vrel::assets::GpuImageFormat;
using vrel::rendering::opengl::GpuTextureCapabilities;
using vrel::rendering::opengl::upload_bound_gpu_image;
using vrel::test::message_of;
using Rgba = std::array<std::uint8_t, 4>;

// The reason upload_bound_gpu_image returns beside a true flag when it decodes a BC image to
// RGBA8. The tests compare it with EXPECT_STREQ, so the text must match character for character.
constexpr const char* decode_reason =
    "Source BC format unsupported by OpenGL context; explicit RGBA8 decode changes implementation precision";

// One level of `width` x 1 (or one 4x4 block) holding `bytes`.
GpuImage image_of(GpuImageFormat format, std::uint32_t width, std::uint32_t height, std::vector<std::uint8_t> bytes) {
    GpuImage image;
    image.width = width;
    image.height = height;
    image.format = format;
    // Block formats hold one block row, so the whole byte count is the pitch. Pixel formats spread
    // the bytes evenly over the rows. For example, 24 bytes over 2 rows gives a 12-byte pitch for
    // a 2-pixel RGBA8 row, which is 4 bytes of padding per row.
    const auto pitch = static_cast<std::uint64_t>(bytes.size()) / (vrel::assets::is_block_format(format) ? 1 : height);
    image.levels.push_back({width, height, 0, bytes.size(), pitch, bytes.size()});
    // The move comes only after the level entry has read bytes.size(). Moving first would let the
    // sizes be taken from a moved-from vector.
    image.storage = std::move(bytes);
    // Blocks prepared by the asset side (not a DDS file's own bytes) carry their derivation.
    if (vrel::assets::is_block_format(format)) image.derivation = vrel::assets::GpuImageDerivation{};
    return image;
}

// A BC colour block whose every texel is colour0 = pure red in RGB565.
const std::vector<std::uint8_t> red_colour_block{0x00, 0xF8, 0x00, 0x00, 0, 0, 0, 0};

// BC2 and BC3 blocks are 16 bytes: 8 alpha bytes, then the same 8-byte colour block. BC1 is the
// colour block alone.
std::vector<std::uint8_t> block_bytes(GpuImageFormat format) {
    std::vector<std::uint8_t> bytes;
    if (format == GpuImageFormat::bc2) bytes.assign(8, 0xFF);                   // explicit alpha 15 everywhere
    if (format == GpuImageFormat::bc3) bytes = {0xFF, 0x00, 0, 0, 0, 0, 0, 0};  // alpha0 = 255 everywhere
    bytes.insert(bytes.end(), red_colour_block.begin(), red_colour_block.end());
    return bytes;
}

// result is the uploader's (decoded, reason) pair, internal_format is what GL reports for level 0,
// and texels is level 0 read back as RGBA8.
struct Uploaded {
    std::pair<bool, const char*> result;
    GLint internal_format = 0;
    std::vector<Rgba> texels;
};

// Each call makes and deletes its own texture, so no upload sees another's storage. The texture is
// bound to GL_TEXTURE_2D first because the uploader fills whatever texture is bound there.
Uploaded upload(vrel::rendering::opengl::InspectionGL& gl, const GpuImage& image, GpuTextureCapabilities support) {
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    Uploaded out;
    out.result = upload_bound_gpu_image(gl, GL_TEXTURE_2D, image, support);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &out.internal_format);
    // The size is width times height, computed in size_t so two uint32 values cannot wrap in
    // 32-bit arithmetic.
    out.texels.resize(std::size_t{image.width} * image.height);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, out.texels.data());
    glDeleteTextures(1, &texture);
    return out;
}

TEST(GpuTextureUpload, BlockFormatsAsS3tcOrDecodedToRgba8) {
    vrel::test::GlTestContext context;
    const GpuTextureCapabilities probed = vrel::rendering::opengl::probe_texture_compression();
    // The native path can only be checked on a context that offers all three S3TC formats.
    ASSERT_TRUE(probed.dxt1 && probed.dxt3 && probed.dxt5) << "llvmpipe offers S3TC";
    const struct {
        GpuImageFormat format;
        GLint compressed;
    } cases[] = {{GpuImageFormat::bc1, GL_COMPRESSED_RGBA_S3TC_DXT1_EXT},
                 {GpuImageFormat::bc2, GL_COMPRESSED_RGBA_S3TC_DXT3_EXT},
                 {GpuImageFormat::bc3, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT}};
    for (const auto& c : cases) {
        const GpuImage image = image_of(c.format, 4, 4, block_bytes(c.format));
        const Uploaded native = upload(context.gl(), image, probed);
        // A native upload keeps the compressed format and reports no decode.
        EXPECT_FALSE(native.result.first);
        EXPECT_EQ(native.internal_format, c.compressed);
        // Empty capabilities mark no S3TC format as available, which forces the RGBA8 decode for
        // the same bytes.
        const Uploaded decoded = upload(context.gl(), image, GpuTextureCapabilities{});
        EXPECT_TRUE(decoded.result.first);
        EXPECT_STREQ(decoded.result.second, decode_reason);
        EXPECT_EQ(decoded.internal_format, GL_RGBA8);
        // Both paths must read back opaque red in every texel, so the decode agrees with the
        // driver's own decompression.
        for (const Uploaded* u : {&native, &decoded})
            for (const Rgba& texel : u->texels) EXPECT_EQ(texel, (Rgba{255, 0, 0, 255}));
    }
}

TEST(GpuTextureUpload, PixelFormatsKeepTheirRowPitch) {
    vrel::test::GlTestContext context;
    // Two pixels a row with a padded pitch: the row length comes from the pitch.
    GpuImage rgba = image_of(GpuImageFormat::rgba8, 2, 2, {1, 2,  3,  4,  5,  6,  7,  8,  0, 0, 0, 0,  //
                                                           9, 10, 11, 12, 13, 14, 15, 16, 0, 0, 0, 0});
    // Each row holds 8 bytes of pixels and has a 12-byte pitch. The 4 padding bytes must not
    // appear in the texels, and the second row must start at the value 9.
    const Uploaded u = upload(context.gl(), rgba, {});
    EXPECT_EQ(u.texels, (std::vector<Rgba>{{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}, {13, 14, 15, 16}}));
    // Plain pixel formats upload as they are, without a decode.
    EXPECT_FALSE(u.result.first);

    // RGB565 white-blue and ARGB1555 opaque green / transparent black, little-endian.
    const Uploaded rgb565 = upload(context.gl(), image_of(GpuImageFormat::rgb565, 2, 1, {0xFF, 0xFF, 0x1F, 0x00}), {});
    EXPECT_EQ(rgb565.texels, (std::vector<Rgba>{{255, 255, 255, 255}, {0, 0, 255, 255}}));
    const Uploaded argb = upload(context.gl(), image_of(GpuImageFormat::argb1555, 2, 1, {0xE0, 0x83, 0x00, 0x00}), {});
    EXPECT_EQ(argb.texels, (std::vector<Rgba>{{0, 255, 0, 255}, {0, 0, 0, 0}}));

    // An image that carries a precision fallback of its own says so.
    rgba.transcoded = true;
    EXPECT_STREQ(upload(context.gl(), rgba, {}).result.second,
                 "Canonical image carries an implementation precision fallback; bit-identical source GPU parity is not "
                 "established");
}

TEST(GpuTextureUpload, RefusalsLeaveTheUnpackStateAsItWas) {
    vrel::test::GlTestContext context;
    // Non-default unpack values are set here, so an uploader that resets to defaults instead of
    // restoring what it found would be caught.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 8);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 3);
    glPixelStorei(GL_UNPACK_SKIP_ROWS, 1);
    // Reads the five unpack parameters listed in GpuTextureUnpackState::names, in that order.
    const auto unpack_state = [] {
        std::array<GLint, 5> values{};
        for (std::size_t i = 0; i < values.size(); ++i)
            glGetIntegerv(vrel::rendering::opengl::GpuTextureUnpackState::names[i], &values[i]);
        return values;
    };
    const auto before = unpack_state();

    GpuImage unknown = image_of(GpuImageFormat::rgba8, 1, 1, {0, 0, 0, 0});
    // A format value the uploader does not handle.
    unknown.format = static_cast<GpuImageFormat>(9);
    // A 6-byte pitch is not a whole number of 4-byte RGBA8 pixels, so it cannot be given as a row
    // length.
    GpuImage odd_pitch = image_of(GpuImageFormat::rgba8, 1, 1, {0, 0, 0, 0, 0, 0});
    odd_pitch.levels[0].row_pitch = 6;
    // One 4x4 BC1 image is a single 8-byte block. A 16-byte pitch would pad that block row, and a
    // compressed upload cannot express the padding.
    GpuImage block_pitch = image_of(GpuImageFormat::bc1, 4, 4, block_bytes(GpuImageFormat::bc1));
    block_pitch.storage.resize(16);
    block_pitch.levels[0] = {4, 4, 0, 16, 16, 16};
    const struct {
        const GpuImage* image;
        GLenum target;
        const char* message;
    } cases[] = {
        {&unknown, GL_TEXTURE_2D, "OpenGL GPU image: unsupported format"},
        {&odd_pitch, GL_TEXTURE_2D, "OpenGL GPU image: row pitch cannot be represented without repacking"},
        {&block_pitch, GL_TEXTURE_2D, "OpenGL GPU image: row pitch cannot be represented without repacking"},
        {&odd_pitch, GL_TEXTURE_CUBE_MAP, "OpenGL GPU image: target does not match face layout"},
    };
    // Each refusal must throw its message and still leave the five unpack values as they were set
    // above.
    for (const auto& c : cases) {
        EXPECT_EQ(message_of([&] { upload_bound_gpu_image(context.gl(), c.target, *c.image, {}); }), c.message);
        EXPECT_EQ(unpack_state(), before) << c.message;
    }
    // Empty capabilities send BC3 down the decode path, which changes unpack state for its own
    // upload and must put it back as well.
    upload(context.gl(), image_of(GpuImageFormat::bc3, 4, 4, block_bytes(GpuImageFormat::bc3)), {});
    EXPECT_EQ(unpack_state(), before) << "after a decoded upload";
}

TEST(GpuTextureUpload, ProbeFollowsTheContextsExtensions) {
    // A driver without S3TC: Mesa's override takes the extensions away before the context exists.
    ASSERT_EQ(setenv("MESA_EXTENSION_OVERRIDE",
                     "-GL_EXT_texture_compression_s3tc -GL_EXT_texture_compression_dxt1 "
                     "-GL_ANGLE_texture_compression_dxt3 -GL_ANGLE_texture_compression_dxt5",
                     1),
              0);
    vrel::test::GlTestContext context;
    const GpuTextureCapabilities probed = vrel::rendering::opengl::probe_texture_compression();
    EXPECT_FALSE(probed.dxt1 || probed.dxt3 || probed.dxt5);
    // The probed capabilities are passed in here, so the decode follows from the context's
    // extensions and not from a hand-built empty set.
    const Uploaded u =
        upload(context.gl(), image_of(GpuImageFormat::bc1, 4, 4, block_bytes(GpuImageFormat::bc1)), probed);
    EXPECT_STREQ(u.result.second, decode_reason);
    EXPECT_EQ(u.texels.front(), (Rgba{255, 0, 0, 255}));
}

}  // namespace
