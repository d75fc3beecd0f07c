// The scene's texture table, skins as textures and the source sky.
#include <gtest/gtest.h>

#include <stdexcept>

#include "rendering/scene_textures.hpp"
#include "support/assets/bmp_writer.hpp"
#include "support/assets/tga_writer.hpp"
#include "support/exception_message.hpp"
#include "support/temp_dir.hpp"

namespace vrel::rendering {
namespace {

using test::TempDir;

// Writes the encoded image bytes as a file so that cache_texture can load them from the temporary
// directory.
void put(const std::filesystem::path& path, const test::Bytes& bytes) {
    test::write_file(path, std::string(bytes.begin(), bytes.end()));
}

// Device limits of 1 to 4096 texels. Tests that put these on scene.runtime_context expect padded
// sizes: 6 wide is requested as 8, and 10 wide as 16.
assets::GpuImageRuntimeContext device() {
    assets::GpuImageRuntimeContext context;
    context.minimum_dimension = 1;
    context.maximum_dimension = 4096;
    return context;
}

using test::message_of;

// Caching one path twice gives back the first index. The table keeps one entry, the reference list
// keeps one copy, and the key is the path string.
TEST(SceneTextures, ABitmapIsAddedOnceAndReferencedOnce) {
    TempDir dir("textures");
    put(dir / "a.tga", test::write_tga(test::test_pattern(4, 4)));
    RenderScene scene;
    const std::uint32_t first = cache_texture(scene, dir / "a.tga", false);
    const std::uint32_t again = cache_texture(scene, dir / "a.tga", false);
    EXPECT_EQ(first, again);
    EXPECT_EQ(scene.textures.size(), 1u);
    EXPECT_EQ(scene.referenced_textures, (std::vector<std::uint32_t>{first}));
    EXPECT_EQ(scene.texture_keys[first], (dir / "a.tga").string());
    // The description keeps facts of the picture, not its pixels.
    EXPECT_EQ(scene.textures[first].width, 4u);
    EXPECT_TRUE(scene.textures[first].pixels.empty());
    // The native flag, the source alpha flag and the source format record where the picture came
    // from; this TGA pattern is expected to report alpha.
    EXPECT_TRUE(scene.textures[first].native);
    EXPECT_TRUE(scene.textures[first].source_alpha);
    EXPECT_EQ(scene.textures[first].source_format, assets::ImageSourceFormat::tga);
}

// A 24 by 4 BMP strip is six times as wide as it is tall. An environment request adds two entries
// under one key: index 0 is the one-face image and index 1 the six-face cube. At first only the
// cube is referenced.
TEST(SceneTextures, EnvironmentBindingOfABitmapStrip) {
    TempDir dir("textures");
    put(dir / "strip.bmp", test::write_bmp(test::test_pattern(24, 4)));
    RenderScene scene;
    const std::uint32_t cube = cache_texture(scene, dir / "strip.bmp", true);
    ASSERT_EQ(scene.textures.size(), 2u);
    EXPECT_EQ(cube, 1u);
    EXPECT_EQ(scene.gpu_images[0].faces, 1u);
    EXPECT_EQ(scene.gpu_images[1].faces, 6u);
    EXPECT_EQ(scene.texture_keys[0], scene.texture_keys[1]);
    EXPECT_EQ(scene.referenced_textures, (std::vector<std::uint32_t>{1}));
    // A later flat request reuses index 0 and appends it after 1, so the reference list keeps the
    // order of first use.
    EXPECT_EQ(cache_texture(scene, dir / "strip.bmp", false), 0u);
    EXPECT_EQ(scene.referenced_textures, (std::vector<std::uint32_t>{1, 0}));
    // Repeating the environment request returns the cached cube, and the table stays at two
    // entries.
    EXPECT_EQ(cache_texture(scene, dir / "strip.bmp", true), 1u);
    EXPECT_EQ(scene.textures.size(), 2u);
}

// With device limits set, a 6 by 5 image is derived at a requested width of 8. The texture record
// keeps the authored 6 by 5, so later code can rescale coordinates by the ratio, as the sky test
// does with 10 / 16.
TEST(SceneTextures, PaddedImagesRecordTheAuthoredSize) {
    TempDir dir("textures");
    put(dir / "odd.tga", test::write_tga(test::test_pattern(6, 5)));
    RenderScene scene;
    scene.runtime_context = device();
    const std::uint32_t t = cache_texture(scene, dir / "odd.tga", false);
    ASSERT_TRUE(scene.gpu_images[t].derivation);
    EXPECT_EQ(scene.gpu_images[t].derivation->requested_width, 8u);
    EXPECT_EQ(scene.textures[t].width, 6u);
    EXPECT_EQ(scene.textures[t].height, 5u);
}

// reference_texture adds an index at most once and does not check it against the table: 7 is
// accepted while the table is empty.
TEST(SceneTextures, ReferenceListAndFailures) {
    RenderScene scene;
    EXPECT_EQ(detail::reference_texture(scene, 7), 7u);
    EXPECT_EQ(detail::reference_texture(scene, 7), 7u);
    EXPECT_EQ(scene.referenced_textures.size(), 1u);
    // The load failure throws before any entry is added, so the table stays empty.
    EXPECT_THROW(cache_texture(scene, "/nonexistent/x.tga", false), std::runtime_error);
    EXPECT_TRUE(scene.textures.empty());
    // Without scene.world, cache_model_skin refuses the request with the message checked below.
    EXPECT_EQ(message_of([&] { cache_model_skin(scene, 0, 0, 0); }),
              "Original entity model groups require a prepared world");
}

// skin_palette returns an empty result while there is no world. With a world palette it returns
// 768 bytes, 256 entries of three. Encoding 4 gives an empty result even when a palette exists.
TEST(SceneTextures, IndexedSkinWithoutAWorldPaletteFails) {
    RenderScene scene;
    assets::Skin skin;
    skin.encoding = 0;
    skin.width = 2;
    skin.height = 2;
    skin.pixels = {0, 1, 2, 3};
    EXPECT_TRUE(detail::skin_palette(scene, skin).empty());
    scene.world.emplace();
    scene.world->has_palette = true;
    // Only bytes 0 and 2 of entry 0 are set, so the reversal shows as 10 moving to byte 2 and 30
    // to byte 0 of scene.palette.
    scene.world->palette[0] = 10;
    scene.world->palette[2] = 30;
    ASSERT_EQ(detail::skin_palette(scene, skin).size(), 768u);
    // Each entry's three bytes are reversed.
    EXPECT_EQ(scene.palette[0], 30);
    EXPECT_EQ(scene.palette[2], 10);
    EXPECT_TRUE(scene.palette_valid);
    skin.encoding = 4;
    EXPECT_TRUE(detail::skin_palette(scene, skin).empty());
}

// prepare_source_sky finds a strip file beside the world file. With the default profile it picks
// the "a" strip. Each of the six faces gets its own texture, batch and reference, and its key is
// the resource followed by "#sky-face=" and the face number.
TEST(SourceSky, SixFacesFromTheDeclaredStrip) {
    TempDir dir("sky");
    // A 770 by 128 strip gives faces of 128 by 128.
    put(dir / "sky_blue_a+6.tga", test::write_tga(test::test_pattern(770, 128), {24, 0}));
    put(dir / "sky_blue_c+6.tga", test::write_tga(test::test_pattern(60, 10), {24, 0}));
    RenderScene scene;
    scene.world.emplace();
    scene.world->has_level_info = true;
    prepare_source_sky(scene, dir / "zovozevi.wmb");
    ASSERT_TRUE(scene.sky);
    const SourceSkyBinding& sky = *scene.sky;
    EXPECT_EQ(sky.resource, (dir / "sky_blue_a+6.tga").string());
    EXPECT_EQ(sky.width, 128u);
    EXPECT_EQ(sky.height, 128u);
    EXPECT_EQ(sky.flags, 0x08000000u);
    EXPECT_TRUE(sky.stage_known && sky.stage_enabled);
    EXPECT_TRUE(sky.lighting.light_color_known);
    EXPECT_FALSE(sky.lighting.brightness_known);
    EXPECT_EQ(sky.lighting.brightness, 127);
    EXPECT_EQ(scene.textures.size(), 6u);
    EXPECT_EQ(scene.batches.size(), 6u);
    EXPECT_EQ(scene.referenced_textures.size(), 6u);
    for (std::uint32_t i = 0; i < 6; ++i) {
        const SourceSkyFace& face = sky.faces[i];
        EXPECT_EQ(face.texture, i);
        EXPECT_EQ(face.batch, i);
        EXPECT_EQ(scene.texture_keys[i], sky.resource + "#sky-face=" + std::to_string(i));
        EXPECT_EQ(face.material.textures[0], i);
        EXPECT_FALSE(face.material.named);
        EXPECT_EQ(face.material.samplers[0], (SamplerState{1, 1, 3, 1, 1}));
        EXPECT_EQ(face.material.passes[0].sampler, face.material.samplers[0]);
        EXPECT_FALSE(face.alpha_decision.depth_write);
        EXPECT_FALSE(face.alpha_decision.blend);  // an opaque strip
        EXPECT_EQ(face.material.raster, face.material.fixed_pass.raster);
        // Six indices per face draw one quad as two triangles.
        EXPECT_EQ(scene.batches[i].index_count, 6u);
    }
    // A second preparation throws and leaves the earlier binding as it was.
    EXPECT_EQ(message_of([&] { prepare_source_sky(scene, dir / "zovozevi.wmb"); }),
              "Declared source sky was already prepared");
    EXPECT_EQ(scene.sky->resource, sky.resource);

    // Setting the mtq selector to 1 picks the "c" strip of 60 by 10, which has no known stage.
    // With device limits, a face 10 wide is padded to 16 and gets at least four mip levels.
    RenderScene inspection;
    inspection.source_profile[assets::SourceSelector::mtq] = 1;
    inspection.runtime_context = device();
    prepare_source_sky(inspection, dir / "zovozevi.wmb");
    EXPECT_EQ(inspection.sky->resource, (dir / "sky_blue_c+6.tga").string());
    EXPECT_FALSE(inspection.sky->stage_known || inspection.sky->stage_enabled);
    EXPECT_EQ(inspection.sky->width, 10u);
    // Faces padded from 10 to 16 texels shrink the quad's texture coordinates by 10 / 16.
    const assets::GpuImage& face = inspection.gpu_images[0];
    ASSERT_TRUE(face.derivation);
    EXPECT_EQ(face.derivation->requested_width, 16u);
    EXPECT_GE(face.levels.size(), 4u);
    EXPECT_EQ(inspection.textures[0].width, 10u);
    const assets::Vertex& corner = inspection.batches[0].vertices[2];
    // The corner coordinate is inset half a texel, 9.5 / 10 = 0.95, then scaled by 10 / 16 to
    // 0.59375.
    EXPECT_FLOAT_EQ(corner.uv[0], (9.5f / 10.0f) * (10.0f / 16.0f));
}

}  // namespace
}  // namespace vrel::rendering
