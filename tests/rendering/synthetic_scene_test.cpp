// The render scene of the synthetic source game's world, as the game session builds it.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <vector>

#include "assets/world.hpp"
#include "rendering/frame_snapshot.hpp"
#include "rendering/scene_loader.hpp"
#include "rendering/scene_textures.hpp"
#include "rendering/source_lighting.hpp"

namespace vrel::rendering {
namespace {

namespace fs = std::filesystem;

// The directory comes from the VREL_SYNTHETIC_GAME_DIR macro, so the world file is read from
// wherever the build points it.
const fs::path game_dir = VREL_SYNTHETIC_GAME_DIR;
// The file name is joined onto the directory's string with its own leading slash rather than with
// operator/, so it is appended exactly as written.
const fs::path world_path = fs::path(game_dir.string() + "/kaynak_kap.rvrel::zovozevi.wmb");

// Each test calls this and gets a fresh scene, so no test sees another's state. The world is moved
// into load_render_scene, so it must not be touched after that call. The sky is prepared on the
// finished scene, and the later checks on scene.sky depend on that call having run.
RenderScene game_scene() {
    assets::GpuImageRuntimeContext context;
    context.maximum_dimension = 4096;
    assets::WorldScene world =
        assets::load_world(world_path, assets::original_source_profile, assets::original_world_sprite_upload);
    vrel::Settings settings;
    settings.world = world_path;
    RenderScene scene = load_render_scene(settings, std::move(world), context);
    prepare_source_sky(scene, world_path);
    return scene;
}

TEST(SyntheticScene, WorldSceneCounts) {
    const RenderScene scene = game_scene();
    ASSERT_TRUE(scene.world);
    const assets::WorldScene& world = *scene.world;
    const SceneStatistics& s = scene.statistics;

    // Every entity of the synthetic world has a model of one group and one skin, or is the one sprite.
    ASSERT_EQ(world.entities.size(), 123u);
    EXPECT_EQ(world.models.size(), 116u);
    // There is one instance per entity, including the sprite and the hidden entities, while
    // world_instances below counts only the drawn ones.
    EXPECT_EQ(scene.instances.size(), world.entities.size());
    EXPECT_EQ(scene.sprites.size(), 1u);
    EXPECT_EQ(s.world_sprite_entities, 1u);
    EXPECT_EQ(s.world_entities, 123u);
    // The all-hidden count and the plain hidden count differ here (3 against 0), so each one is
    // checked on its own.
    EXPECT_EQ(s.world_hidden_entities_all, 3u);
    EXPECT_EQ(s.world_hidden_entities, 0u);
    // 123 entities minus 1 sprite minus 3 hidden gives 119 counted world instances.
    EXPECT_EQ(s.world_instances, s.world_entities - s.world_sprite_entities - s.world_hidden_entities_all);
    EXPECT_EQ(s.world_models, world.models.size());
    EXPECT_EQ(s.world_objects, world.object_count);
    EXPECT_EQ(s.world_unresolved_actions, world.report_lines.size());
    // One batch per model group, the sprite's and the six sky faces.
    EXPECT_EQ(s.mesh_groups, 115u);
    // 115 mesh groups plus 1 sprite batch plus 6 sky faces gives 122 batches.
    EXPECT_EQ(scene.batches.size(), s.mesh_groups + 1 + 6);
    // The materials are the 115 mesh groups plus the sprite's, so 116.
    EXPECT_EQ(s.world_materials, s.mesh_groups + 1);
    EXPECT_EQ(s.world_triangles, 270u);
    EXPECT_EQ(s.world_vertices, 582u);
    EXPECT_TRUE(scene.bounds_valid);

    // Textures: every skin and resource once, the six sky faces; a bitmap bound only as the
    // source of an environment cube would stay unreferenced (none is at SHQ 0).
    EXPECT_EQ(scene.textures.size(), 136u);
    EXPECT_EQ(scene.referenced_textures.size(), 136u);
    // Building a set drops repeated indices, so equal sizes prove that no texture is referenced
    // twice.
    std::set<std::uint32_t> referenced(scene.referenced_textures.begin(), scene.referenced_textures.end());
    EXPECT_EQ(referenced.size(), scene.referenced_textures.size());
    // Each unreferenced texture must be a single-face image whose key names exactly one six-face
    // image. With all 136 referenced here, the body runs for none and only guards the rule if the
    // counts change.
    for (std::uint32_t i = 0; i < scene.textures.size(); ++i) {
        if (referenced.count(i) != 0) continue;
        EXPECT_EQ(scene.gpu_images[i].faces, 1u) << scene.texture_keys[i];
        std::size_t cubes = 0;
        for (std::uint32_t j = 0; j < scene.textures.size(); ++j)
            if (scene.texture_keys[j] == scene.texture_keys[i] && scene.gpu_images[j].faces == 6) ++cubes;
        EXPECT_EQ(cubes, 1u) << scene.texture_keys[i];
    }
    for (const Instance& instance : scene.instances) {
        ASSERT_TRUE(instance.entity);
        // at() throws if an instance's entity has no lighting entry, and the pointer must address
        // that very entry, not a copy.
        EXPECT_EQ(instance.lighting, &scene.entity_lighting.at(*instance.entity));
        // Instances without a base texture are skipped, and each one that has a base texture must
        // name an index in the referenced set.
        if (instance.base_texture) EXPECT_EQ(referenced.count(*instance.base_texture), 1u) << instance.source;
    }

    ASSERT_TRUE(scene.sky);
    // Only the tail of the resource name is compared, so the directory part of the path does not
    // matter.
    EXPECT_TRUE(scene.sky->resource.ends_with("::sky_blue_a+6.tga")) << scene.sky->resource;
    EXPECT_EQ(scene.sky->width, 16u);
    EXPECT_EQ(scene.sky->height, 16u);
    EXPECT_TRUE(scene.sky->stage_known && scene.sky->stage_enabled);
}

TEST(SyntheticScene, FrameSnapshotOfAGameView) {
    const RenderScene scene = game_scene();
    game::SourceViewSnapshot view;
    // Positions are in physics::Var units of 1024 per unit: 100 * 1024 becomes the camera z of 100
    // checked below.
    view.position = {physics::Var(0), physics::Var(0), physics::Var(100 * 1024)};
    // The arc and the far clip use the same 1024 scale as the position.
    view.arc = physics::Var(60 * 1024);
    view.clip_far = physics::Var(5000 * 1024);
    view.near_plane = 10.0;
    view.pixel_aspect = 1.0;

    // What the game session keeps per captured view, and the snapshot that points at it.
    const CameraState camera = game::source_camera(view, 320, 240);
    // The visual state is taken at {0, 0, 100}, the same point as the view, so lighting is
    // evaluated where the camera stands.
    const NativeGameVisualState visual = source_game_visual_state(*scene.world, {0, 0, 100}, {0, 0, 0});
    SourceLightingState lighting = source_lighting_state(*scene.world, visual);
    publish_source_view_ambient(lighting, view.effective_ambient, view.effective_ambient_known);
    const SourceBloomParameters bloom;
    // The snapshot holds raw pointers to the scene, visual, lighting and bloom locals, so it must
    // not outlive them.
    FrameSnapshot snapshot;
    snapshot.scene = &scene;
    snapshot.instances = scene.instances.data();
    snapshot.instance_count = scene.instances.size();
    snapshot.camera = camera;
    snapshot.visual = &visual;
    snapshot.lighting = &lighting;
    snapshot.bloom = &bloom;
    // The sky frame is built from the finished camera, which is why its far plane equals
    // camera.far.
    snapshot.sky = game::source_sky_frame(*scene.sky, view, camera, true);
    snapshot.visibility_revision = 1;

    EXPECT_TRUE(snapshot.camera.projection_known);
    EXPECT_EQ(snapshot.camera.position, (std::array<float, 3>{0, 0, 100}));
    ASSERT_TRUE(snapshot.sky.valid);
    EXPECT_EQ(snapshot.sky.camera.far, camera.far);
    EXPECT_TRUE(snapshot.lighting->sun_known);
    EXPECT_EQ(snapshot.lighting->light_count, 1u);

    // The submitted counts must agree with the scene statistics: 1 omitted sprite and 3 hidden
    // entities, matching the counts test.
    const SubmittedSceneCounts counts = submitted_scene_counts(snapshot);
    EXPECT_EQ(counts.world_instances, scene.statistics.world_instances);
    EXPECT_EQ(counts.world_triangles, scene.statistics.world_triangles);
    EXPECT_EQ(counts.world_omitted_sprite_entities, 1u);
    EXPECT_EQ(counts.world_hidden_entities, 3u);

    // Every drawn instance has lighting uniforms; the draw order covers each instance once.
    std::vector<std::uint32_t> order;
    source_entity_draw_order(snapshot, order);
    // Comparing the number of distinct indices with the instance count shows that every instance
    // appears in the draw order.
    EXPECT_EQ(std::set<std::uint32_t>(order.begin(), order.end()).size(), scene.instances.size());
    for (const Instance& instance : scene.instances) {
        // The three optional arguments are passed as null, and every instance must still report
        // status[1] as 1.
        const SourceLightingUniforms u = source_lighting_uniforms(lighting, instance.material, instance.flags, nullptr,
                                                                  instance.lighting, nullptr, nullptr);
        EXPECT_EQ(u.status[1], 1u);
    }
}

}  // namespace
}  // namespace vrel::rendering
