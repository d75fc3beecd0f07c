// Enhanced texture filtering on llvmpipe: the probe over BC1 to BC3 textures
// stored compressed in 2D and cube maps, the copies' chains read back level by
// level, the refusals, and devices that lack a step (through a replaced entry
// point lookup or read-back).
#include "rendering/opengl/enhanced_texture_filtering.hpp"
#include "support/exception_message.hpp"
#include "support/opengl/gl_test_context.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

using vrel::assets::GpuImage;
using vrel::assets::GpuImageFormat;
using vrel::rendering::opengl::EnhancedTextureContext;
using vrel::rendering::opengl::EnhancedTextureFiltering;
using vrel::rendering::quality::ResolvedGraphics;
using vrel::rendering::quality::TextureFiltering;
using vrel::test::GlTestContext;
using vrel::test::message_of;
using Rgba = std::array<std::uint8_t, 4>;

// One GL context is shared by every test in the suite: created before the first test and destroyed
// after the last.
GlTestContext* context = nullptr;

class EnhancedFiltering : public ::testing::Test {
protected:
    static void SetUpTestSuite() { context = new GlTestContext(64, 64); }
    static void TearDownTestSuite() {
        delete context;
        context = nullptr;
    }
    // Deletes every texture the helpers created in this test, then requires that no GL error is
    // pending, which catches an error left behind by the test itself.
    void TearDown() override {
        for (GLuint t : textures_) glDeleteTextures(1, &t);
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }

    // A descriptor with `levels` authored levels, each halved from the last.
    static GpuImage descriptor(GpuImageFormat format, std::uint32_t w, std::uint32_t h, std::uint32_t faces,
                               std::size_t levels) {
        GpuImage image;
        image.width = w;
        image.height = h;
        image.faces = faces;
        image.format = format;
        for (std::size_t l = 0; l < levels; ++l) {
            // Offsets and remaining fields stay zero. Sizes halve with floor and never drop below
            // 1; for example 8 x 2 with four levels gives 8 x 2, 4 x 1, 2 x 1 and 1 x 1.
            image.levels.push_back({w, h, 0, 0, 0, 0});
            w = std::max(w / 2, 1u);
            h = std::max(h / 2, 1u);
        }
        return image;
    }

    // An RGBA8 texture whose authored level l is the colour colours[l].
    GLuint rgba_texture(const GpuImage& image, const std::vector<Rgba>& colours) {
        const GLenum target = image.faces == 6 ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D;
        GLuint t = 0;
        glGenTextures(1, &t);
        textures_.push_back(t);
        glBindTexture(target, t);
        // MAX_LEVEL is set to the last authored level, so the texture is complete with only the
        // levels uploaded here.
        glTexParameteri(target, GL_TEXTURE_MAX_LEVEL, static_cast<GLint>(image.levels.size()) - 1);
        for (std::size_t l = 0; l < image.levels.size(); ++l) {
            const auto& level = image.levels[l];
            std::vector<Rgba> texels(level.width * level.height, colours[l]);
            // A six-face descriptor uploads the same texels to each cube face at every level.
            for (std::uint32_t f = 0; f < image.faces; ++f)
                glTexImage2D(image.faces == 6 ? GL_TEXTURE_CUBE_MAP_POSITIVE_X + f : GL_TEXTURE_2D,
                             static_cast<GLint>(l), GL_RGBA8, static_cast<GLsizei>(level.width),
                             static_cast<GLsizei>(level.height), 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
        }
        return t;
    }

    // A BC texture stored compressed: every 4 x 4 block colour 0 = `colour`
    // (RGB565) in every texel, one block per level (levels of 4 x 4 or less).
    GLuint compressed_texture(const GpuImage& image, std::uint16_t colour) {
        const GLenum target = image.faces == 6 ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D;
        const GLenum internal = image.format == GpuImageFormat::bc1   ? GL_COMPRESSED_RGBA_S3TC_DXT1_EXT
                                : image.format == GpuImageFormat::bc2 ? GL_COMPRESSED_RGBA_S3TC_DXT3_EXT
                                                                      : GL_COMPRESSED_RGBA_S3TC_DXT5_EXT;
        GLuint t = 0;
        glGenTextures(1, &t);
        textures_.push_back(t);
        glBindTexture(target, t);
        glTexParameteri(target, GL_TEXTURE_MAX_LEVEL, static_cast<GLint>(image.levels.size()) - 1);
        for (std::size_t l = 0; l < image.levels.size(); ++l) {
            const auto& level = image.levels[l];
            // Rounds each dimension up to whole 4 x 4 blocks; the levels used here are 4 x 4 or
            // smaller, so this is one block.
            const std::uint32_t blocks = ((level.width + 3) / 4) * ((level.height + 3) / 4);
            std::vector<std::uint8_t> bytes;
            for (std::uint32_t b = 0; b < blocks; ++b) {
                // BC2 prefixes eight bytes of explicit alpha, all 0xFF. BC3 prefixes an alpha
                // block with both endpoints 0xFF and zero indices. Either way every texel is
                // opaque.
                if (image.format == GpuImageFormat::bc2) bytes.insert(bytes.end(), 8, 0xFF);
                if (image.format == GpuImageFormat::bc3) bytes.insert(bytes.end(), {0xFF, 0xFF, 0, 0, 0, 0, 0, 0});
                // Colour 0 is the given RGB565 value stored little-endian, colour 1 is 0xFFFF and
                // all indices are 0, so every texel decodes to colour 0.
                bytes.insert(bytes.end(), {static_cast<std::uint8_t>(colour & 0xFF),
                                           static_cast<std::uint8_t>(colour >> 8), 0xFF, 0xFF, 0, 0, 0, 0});
            }
            for (std::uint32_t f = 0; f < image.faces; ++f)
                context->gl().glCompressedTexImage2D(
                    image.faces == 6 ? GL_TEXTURE_CUBE_MAP_POSITIVE_X + f : GL_TEXTURE_2D, static_cast<GLint>(l),
                    internal, static_cast<GLsizei>(level.width), static_cast<GLsizei>(level.height), 0,
                    static_cast<GLsizei>(bytes.size()), bytes.data());
        }
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        return t;
    }

    // The texel (0, 0) of every level of `texture`'s face 0, and the chain's sizes.
    static std::vector<std::pair<Rgba, std::array<GLint, 2>>> levels_of(GLuint texture, bool cube) {
        const GLenum target = cube ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D;
        const GLenum face = cube ? GL_TEXTURE_CUBE_MAP_POSITIVE_X : GL_TEXTURE_2D;
        glBindTexture(target, texture);
        GLint max_level = 0;
        glGetTexParameteriv(target, GL_TEXTURE_MAX_LEVEL, &max_level);
        std::vector<std::pair<Rgba, std::array<GLint, 2>>> out;
        // Only face +X of a cube is read. The full level is read back, but only texel (0, 0) is
        // kept, together with the level's size.
        for (GLint l = 0; l <= max_level; ++l) {
            std::array<GLint, 2> size{};
            glGetTexLevelParameteriv(face, l, GL_TEXTURE_WIDTH, &size[0]);
            glGetTexLevelParameteriv(face, l, GL_TEXTURE_HEIGHT, &size[1]);
            std::vector<Rgba> texels(static_cast<std::size_t>(size[0] * size[1]));
            glGetTexImage(face, l, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
            out.push_back({texels.front(), size});
        }
        return out;
    }

    static ResolvedGraphics resolved_for(TextureFiltering mode) {
        ResolvedGraphics r;
        r.texture_filtering = mode;
        // Requests anisotropy 16; the probe decides what is actually available.
        r.anisotropy = 16.0f;
        return r;
    }

    // Names of every texture created by this fixture's helpers, deleted in TearDown.
    std::vector<GLuint> textures_;
};

// Entry point lookups and read-backs that a test can take away or clamp.
std::set<std::string> looked_up;
// When set, recording_lookup reports this entry point as missing.
const char* hidden = nullptr;
// Records every name requested, so a test can check what the code under test looked up; every name
// other than the hidden one is resolved through SDL.
void* recording_lookup(const char* name) {
    looked_up.insert(name);
    if (hidden != nullptr && std::strcmp(name, hidden) == 0) return nullptr;
    return reinterpret_cast<void*>(SDL_GL_GetProcAddress(name));
}
// Returns one less than the driver reports, so no read-back value matches what the driver holds.
void clamped_read_back(GLenum target, GLenum name, GLfloat* value) {
    glGetTexParameterfv(target, name, value);
    *value -= 1.0f;
}

TEST_F(EnhancedFiltering, ProbeResolvesEveryCompressedFormatIn2DAndCubeMaps) {
    std::vector<GpuImage> images;
    for (GpuImageFormat format : {GpuImageFormat::bc1, GpuImageFormat::bc2, GpuImageFormat::bc3})
        for (std::uint32_t faces : {1u, 6u}) images.push_back(descriptor(format, 4, 4, faces, 3));
    std::vector<GLuint> names;
    // 0x07E0 in RGB565 is full green with zero red and blue, which decodes to the opaque green
    // expected below.
    for (const GpuImage& image : images) names.push_back(compressed_texture(image, 0x07E0));
    EnhancedTextureFiltering filtering(context->gl(), images, names);
    filtering.probe();
    EXPECT_TRUE(filtering.trilinear_supported()) << "nearest-mipmap sampling reads every level exactly";
    EXPECT_EQ(filtering.max_anisotropy(), 16.0f);
    for (std::size_t i = 0; i < images.size(); ++i) {
        EXPECT_TRUE(filtering.entry(i).compressed) << i;
        const GLuint copy = filtering.texture(i, resolved_for(TextureFiltering::trilinear));
        // With trilinear requested the filter returns a new texture, not the source name.
        ASSERT_NE(copy, names[i]);
        // Every level of the copy, generated or not, must decode to the block colour.
        for (const auto& [texel, size] : levels_of(copy, images[i].faces == 6))
            EXPECT_EQ(texel, (Rgba{0, 255, 0, 255})) << "image " << i << " level of " << size[0];
    }
}

TEST_F(EnhancedFiltering, CopiesKeepAuthoredLevelsAndGenerateTheRest) {
    const Rgba red{255, 0, 0, 255};
    const Rgba green{0, 255, 0, 255};
    const Rgba blue{0, 0, 255, 255};
    std::vector<GpuImage> images{
        descriptor(GpuImageFormat::rgba8, 1, 1, 1, 1), descriptor(GpuImageFormat::rgba8, 8, 2, 1, 1),
        descriptor(GpuImageFormat::rgba8, 64, 64, 1, 3), descriptor(GpuImageFormat::rgba8, 16, 16, 6, 2)};
    std::vector<GLuint> names{rgba_texture(images[0], {red}), rgba_texture(images[1], {green}),
                              rgba_texture(images[2], {red, green, blue}), rgba_texture(images[3], {blue, red})};
    looked_up.clear();
    // No replacement read-back is given, only the recording lookup.
    EnhancedTextureFiltering filtering(context->gl(), images, names, {&recording_lookup, nullptr});
    filtering.probe();
    ASSERT_TRUE(filtering.trilinear_supported());
    // With only RGBA8 inputs, the sampler entry point is never looked up during construction or
    // probing.
    EXPECT_EQ(looked_up.count("glGenSamplers"), 0u) << "nothing compressed needs no resolve";

    const auto resolved = resolved_for(TextureFiltering::anisotropic);
    using Level = std::pair<Rgba, std::array<GLint, 2>>;
    EXPECT_EQ(levels_of(filtering.texture(0, resolved), false), (std::vector<Level>{{red, {1, 1}}}));
    EXPECT_EQ(levels_of(filtering.texture(1, resolved), false),
              (std::vector<Level>{{green, {8, 2}}, {green, {4, 1}}, {green, {2, 1}}, {green, {1, 1}}}));
    // The first three levels are the authored red, green and blue; the rest carry the base level's
    // red, not the last authored blue.
    EXPECT_EQ(levels_of(filtering.texture(2, resolved), false), (std::vector<Level>{{red, {64, 64}},
                                                                                    {green, {32, 32}},
                                                                                    {blue, {16, 16}},
                                                                                    {red, {8, 8}},
                                                                                    {red, {4, 4}},
                                                                                    {red, {2, 2}},
                                                                                    {red, {1, 1}}}));
    // A 16 x 16 cube has five levels. Level 1 keeps its authored red, and level 4 is generated and
    // takes the base level's blue.
    const auto cube = levels_of(filtering.texture(3, resolved), true);
    ASSERT_EQ(cube.size(), 5u);
    EXPECT_EQ(cube[1].first, red);
    EXPECT_EQ(cube[4].first, blue);
    // A repeated request with the same settings must return the texture built the first time.
    const GLuint again = filtering.texture(2, resolved);
    EXPECT_EQ(filtering.texture(2, resolved), again) << "a copy is built once";
    // Original filtering bypasses the copy and returns the source name unchanged.
    EXPECT_EQ(filtering.texture(2, resolved_for(TextureFiltering::original)), names[2]);
}

TEST_F(EnhancedFiltering, RefusesImagesWhoseChainCannotBeBuilt) {
    std::vector<GpuImage> images{
        descriptor(GpuImageFormat::rgba8, 8, 4, 6, 1), descriptor(GpuImageFormat::rgba8, 4, 4, 1, 4),
        descriptor(GpuImageFormat::rgba8, 8, 8, 1, 2), descriptor(GpuImageFormat::rgba8, 4, 4, 1, 1)};
    // This entry now has five levels, where a 4 x 4 chain has three.
    images[1].levels.push_back({1, 1, 0, 0, 0, 0});
    // 3 is not half of 8, so the level sizes no longer form a chain.
    images[2].levels[1].width = 3;
    // The GL textures need not match the descriptors; entry 3 has no texture name at all, and
    // index 4 lies past the four entries.
    std::vector<GLuint> names{rgba_texture(descriptor(GpuImageFormat::rgba8, 4, 4, 1, 1), {{1, 2, 3, 4}}),
                              rgba_texture(descriptor(GpuImageFormat::rgba8, 4, 4, 1, 1), {{1, 2, 3, 4}}),
                              rgba_texture(descriptor(GpuImageFormat::rgba8, 8, 8, 1, 1), {{1, 2, 3, 4}}), 0};
    EnhancedTextureFiltering filtering(context->gl(), images, names);
    filtering.probe();
    const auto resolved = resolved_for(TextureFiltering::trilinear);
    EXPECT_EQ(message_of([&] { filtering.texture(0, resolved); }), "Invalid original image for enhanced GPU texture");
    EXPECT_EQ(message_of([&] { filtering.texture(1, resolved); }), "Original texture has excess mip levels");
    EXPECT_EQ(message_of([&] { filtering.texture(2, resolved); }), "Original texture mip dimensions are inconsistent");
    EXPECT_EQ(message_of([&] { filtering.texture(3, resolved); }), "Selected original texture has no GPU handle");
    EXPECT_EQ(message_of([&] { filtering.texture(4, resolved); }), "Enhanced texture index out of range");
}

TEST_F(EnhancedFiltering, DeviceWithoutMipmapGenerationSupportsNothing) {
    std::vector<GpuImage> images{descriptor(GpuImageFormat::rgba8, 4, 4, 1, 1)};
    std::vector<GLuint> names{rgba_texture(images[0], {{9, 9, 9, 255}})};
    // The name is hidden only while the constructor runs, so the test relies on entry points being
    // looked up there. It is cleared again so later tests see every entry point.
    hidden = "glGenerateMipmapEXT";
    EnhancedTextureFiltering filtering(context->gl(), images, names, {&recording_lookup, nullptr});
    hidden = nullptr;
    filtering.probe();
    EXPECT_FALSE(filtering.trilinear_supported());
    EXPECT_EQ(filtering.max_anisotropy(), 1.0f);
    EXPECT_EQ(message_of([&] { filtering.texture(0, resolved_for(TextureFiltering::trilinear)); }),
              "Resolved enhanced texture filtering is unsupported");
    // Original filtering still works on such a device and returns the source texture name.
    EXPECT_EQ(filtering.texture(0, resolved_for(TextureFiltering::original)), names[0]);
}

TEST_F(EnhancedFiltering, ClampedAnisotropyReadBackKeepsOnlyTrilinear) {
    std::vector<GpuImage> images{descriptor(GpuImageFormat::rgba8, 4, 4, 1, 1)};
    std::vector<GLuint> names{rgba_texture(images[0], {{9, 9, 9, 255}})};
    // Only a replacement read-back is given; the lookup slot is null.
    EnhancedTextureFiltering filtering(context->gl(), images, names, {nullptr, &clamped_read_back});
    filtering.probe();
    EXPECT_TRUE(filtering.trilinear_supported());
    // The altered read-back takes anisotropy away down to 1 while trilinear stays available.
    EXPECT_EQ(filtering.max_anisotropy(), 1.0f);
}

TEST_F(EnhancedFiltering, ExtensionNamesMatchWholeEntriesOnly) {
    // The first two names are expected to be advertised by this context. A prefix, a suffix or an
    // empty string must not match any entry.
    EXPECT_TRUE(EnhancedTextureFiltering::extension("GL_EXT_texture_filter_anisotropic"));
    EXPECT_TRUE(EnhancedTextureFiltering::extension("GL_ARB_shader_texture_lod"));
    EXPECT_FALSE(EnhancedTextureFiltering::extension("GL_EXT_texture_filter"));
    EXPECT_FALSE(EnhancedTextureFiltering::extension("texture_filter_anisotropic"));
    EXPECT_FALSE(EnhancedTextureFiltering::extension(""));
}

}  // namespace
