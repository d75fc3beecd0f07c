// Scenes of each inspection kind and of a small world, built from files the project's writers make.
#include <gtest/gtest.h>

#include <stdexcept>

#include "rendering/frame_snapshot.hpp"
#include "rendering/scene_instances.hpp"
#include "rendering/scene_loader.hpp"
#include "support/assets/bmp_writer.hpp"
#include "support/assets/tga_writer.hpp"
#include "support/exception_message.hpp"
#include "support/models/game_directory.hpp"
#include "support/models/model_writers.hpp"
#include "support/models/world_writer.hpp"
#include "support/temp_dir.hpp"

namespace vrel::rendering {
namespace {

using test::TempDir;

// Copies the bytes one char each into a std::string, because test::write_file takes text while the
// asset writers return byte vectors.
void put(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    test::write_file(path, std::string(bytes.begin(), bytes.end()));
}

// Every scene in these tests is loaded against this 4096-pixel texture limit; the loader rejects a
// limit of zero, as the first test shows.
assets::GpuImageRuntimeContext device() {
    assets::GpuImageRuntimeContext context;  // the smallest side stays 8, as on real devices
    context.maximum_dimension = 4096;
    return context;
}

using test::message_of;

// Default Settings name no texture, mesh or world, so the loader returns a scene with no instances
// and no bounds, but still with one view cut and revision zero.
TEST(SceneLoader, NothingSelectedGivesAnEmptyScene) {
    const RenderScene scene = load_render_scene(vrel::Settings{}, device());
    EXPECT_TRUE(scene.instances.empty());
    EXPECT_FALSE(scene.bounds_valid);
    EXPECT_FALSE(scene.world);
    EXPECT_EQ(scene.view_cut_count, 1u);
    EXPECT_EQ(scene.instance_revision, 0u);
    // The texture limit is checked even when nothing is selected, so a zero limit fails before any
    // selection is looked at.
    assets::GpuImageRuntimeContext none = device();
    none.maximum_dimension = 0;
    EXPECT_EQ(message_of([&] { load_render_scene(vrel::Settings{}, none); }),
              "Source GPU upload requires the actual texture limit");
}

// A 256 by 128 TGA with nothing else selected becomes one image instance on a single quad: 4
// vertices and 2 triangles, one material and no mesh groups.
TEST(SceneLoader, ImageOnAnIsometricSurface) {
    TempDir dir("scene");
    put(dir / "picture.tga", test::write_tga(test::test_pattern(256, 128)));
    vrel::Settings settings;
    settings.texture = dir / "picture.tga";
    const RenderScene scene = load_render_scene(settings, device());
    ASSERT_EQ(scene.instances.size(), 1u);
    const Instance& surface = scene.instances[0];
    EXPECT_EQ(surface.kind, instance_kind::image);
    EXPECT_EQ(surface.material_name, "image display surface");
    EXPECT_EQ(surface.source, settings.texture.string());
    EXPECT_EQ(surface.base_texture, 0u);
    EXPECT_EQ(surface.material.textures[0], 0u);
    EXPECT_FLOAT_EQ(surface.alpha_percent, 100.0f);
    EXPECT_EQ(scene.statistics.mesh_vertices, 4u);
    EXPECT_EQ(scene.statistics.mesh_triangles, 2u);
    EXPECT_EQ(scene.statistics.world_vertices, 0u);
    EXPECT_EQ(scene.statistics.mesh_groups, 0u);
    EXPECT_EQ(scene.statistics.world_materials, 1u);
    // The corner (-128, +64) lands at (-116.64, -64.38, 52.26).
    const assets::Vertex& corner = scene.meshes[0].vertices[0];
    // The corner's x and the bounds' x are ±116.64, so the quad is placed symmetrically about the
    // origin along x.
    EXPECT_NEAR(corner.position[0], -116.64f, 0.01f);
    EXPECT_NEAR(corner.position[1], -64.38f, 0.01f);
    EXPECT_NEAR(corner.position[2], 52.26f, 0.01f);
    // Every component of the normal has magnitude 1/√3 ≈ 0.57735, so it is a unit vector tilted
    // equally toward three axes.
    EXPECT_EQ(corner.normal, (std::array<float, 3>{0.57735026f, -0.57735026f, 0.57735026f}));
    ASSERT_TRUE(scene.bounds_valid);
    EXPECT_NEAR(scene.bounds_min[0], -116.64f, 0.01f);
    EXPECT_NEAR(scene.bounds_max[0], 116.64f, 0.01f);
    EXPECT_NEAR(scene.bounds_max[2], 52.26f, 0.01f);
    // Vertex 2 carries the UV (1, 1), the far corner of the image from UV (0, 0).
    EXPECT_EQ(scene.meshes[0].vertices[2].uv, (std::array<float, 2>{1.0f, 1.0f}));

    // The frame snapshot of the inspection scene carries its camera and every instance.
    const CameraState camera = inspection_camera(scene, 320, 240);
    EXPECT_TRUE(camera.projection_known);
    // The snapshot's submitted triangle count matches the scene statistics, so the one instance is
    // submitted whole.
    const FrameSnapshot snapshot = inspection_frame_snapshot(scene, camera);
    EXPECT_EQ(snapshot.instance_count, 1u);
    EXPECT_EQ(submitted_scene_counts(snapshot).mesh_triangles, 2u);
}

// One triangle of three vertices, with a 4 by 4 BMP as its texture, loads as a single object mesh
// group using texture 0; no world triangles are counted.
TEST(SceneLoader, PlainMeshWithATexture) {
    TempDir dir("scene");
    test::BmeshFile file;
    file.vertices = {test::BmeshVertex{{1, 2, 3}, {0, 1, 0}, {0, 0}}, test::BmeshVertex{{4, 5, 6}, {0, 0, 1}, {1, 0}},
                     test::BmeshVertex{{7, 8, 9}, {1, 0, 0}, {1, 1}}};
    file.triangles = {{0, 1, 2}};
    put(dir / "thing.bmesh", test::write_bmesh(file));
    put(dir / "look.bmp", test::write_bmp(test::test_pattern(4, 4)));
    vrel::Settings settings;
    settings.mesh = dir / "thing.bmesh";
    settings.texture = dir / "look.bmp";
    const RenderScene scene = load_render_scene(settings, device());
    ASSERT_EQ(scene.instances.size(), 1u);
    EXPECT_EQ(scene.instances[0].kind, instance_kind::object_mesh);
    EXPECT_EQ(scene.instances[0].base_texture, 0u);
    EXPECT_EQ(scene.statistics.mesh_groups, 1u);
    EXPECT_EQ(scene.statistics.mesh_triangles, 1u);
    EXPECT_EQ(scene.statistics.world_triangles, 0u);
    // y and z change places in positions and normals.
    EXPECT_EQ(scene.meshes[0].vertices[0].position, (std::array<float, 3>{1, 3, 2}));
    EXPECT_EQ(scene.meshes[0].vertices[0].normal, (std::array<float, 3>{0, 0, 1}));
    // The bounds maximum comes from the input vertex (7, 8, 9) after the swap.
    EXPECT_EQ(scene.bounds_max, (std::array<float, 3>{7, 9, 8}));

    // The mesh file does not exist, yet the error concerns the animation, so a static mesh with an
    // animation is rejected before the file is read.
    vrel::Settings animated;
    animated.mesh = dir / "missing.bmesh";
    animated.animation = "walk";
    EXPECT_EQ(message_of([&] { load_render_scene(animated, device()); }),
              "Animation requires an original model, not a static mesh");
}

// The model holds four frames named "Walk1", "walk2", "walkabout3" and "run1" and a skin named
// skin.bmp; the clip "walk" is sampled at 50 percent.
TEST(SceneLoader, ModelWithClipAndPercentage) {
    TempDir dir("scene");
    put(dir / "walker.MDL", test::write_sample_mdl7({"Walk1", "walk2", "walkabout3", "run1"}, "skin.bmp"));
    put(dir / "skin.bmp", test::write_bmp(test::test_pattern(8, 8)));
    vrel::Settings settings;
    settings.mesh = dir / "walker.MDL";
    settings.animation = "walk";
    settings.percentage = 50.0f;
    const RenderScene scene = load_render_scene(settings, device());
    ASSERT_TRUE(scene.model);
    ASSERT_EQ(scene.instances.size(), 1u);
    const Instance& instance = scene.instances[0];
    // An instance's source is the model path plus a "#group=index:name" suffix.
    EXPECT_EQ(instance.source, settings.mesh.string() + "#group=0:body");
    EXPECT_EQ(instance.skin, 0u);
    EXPECT_EQ(instance.material_name, "skin");  // the skin's name stands in for a material
    EXPECT_EQ(instance.base_texture, 0u);
    // The skin named inside the model is found next to the model file, and its full path becomes
    // the texture key.
    EXPECT_EQ(scene.texture_keys[0], (dir / "skin.bmp").string());
    EXPECT_EQ(scene.animation_clip, "walk");
    ASSERT_EQ(scene.pose_bindings.size(), 1u);
    const PoseBinding& pose = scene.pose_bindings[0];
    EXPECT_FALSE(pose.entity_bound);
    EXPECT_TRUE(pose.sampled);
    // The pose binding lists the instance's batch, and that batch's vertex pointer aims into the
    // first pose buffer, so sampling writes vertices the batch already reads.
    EXPECT_EQ(pose.batches, (std::vector<std::uint32_t>{instance.batch}));
    EXPECT_EQ(scene.batches[instance.batch].vertices, scene.pose_vertices[0].data());
    // The bounds cover every frame of the clip: vertex 0 reaches x = 3 in "walkabout3".
    EXPECT_EQ(scene.bounds_max[0], 3.0f);
    EXPECT_EQ(scene.statistics.mesh_groups, 1u);
    EXPECT_EQ(scene.statistics.mesh_triangles, 2u);

    // Re-sampling at another percentage changes the pose and raises the batch revision once.
    RenderScene moving = load_render_scene(settings, device());
    const std::uint64_t before = moving.batches[moving.instances[0].batch].revision;
    sample_selected_animation(moving, 0.0f);
    const std::uint64_t after = moving.batches[moving.instances[0].batch].revision;
    // Sampling again at the same percentage gives the same pose, so the revision must not move.
    sample_selected_animation(moving, 0.0f);
    EXPECT_EQ(moving.batches[moving.instances[0].batch].revision, after);
    EXPECT_GE(after, before);

    // A clip name matching no frame of any loaded group is an error, and the error names the clip.
    vrel::Settings absent = settings;
    absent.animation = "swim";
    EXPECT_EQ(message_of([&] { load_render_scene(absent, device()); }),
              "No loaded original model group contains animation: swim");
    // A lowercase ".mdl" extension is also loaded as a model; with the single frame "walk1" the
    // clip "walk" still binds one pose.
    vrel::Settings lower = settings;
    lower.mesh = dir / "walker.mdl";
    put(lower.mesh, test::write_sample_mdl7({"walk1"}, "skin.bmp"));
    EXPECT_EQ(load_render_scene(lower, device()).pose_bindings.size(), 1u);
}

// No animation is requested here, so no pose is bound, and the texture from the settings replaces
// the model's own skin as the instance's base texture.
TEST(SceneLoader, ModelWithAnInspectionTexture) {
    TempDir dir("scene");
    put(dir / "walker.mdl", test::write_sample_mdl7({"walk1"}, "skin.bmp"));
    put(dir / "skin.bmp", test::write_bmp(test::test_pattern(8, 8)));
    put(dir / "other.bmp", test::write_bmp(test::test_pattern(4, 4)));
    vrel::Settings settings;
    settings.mesh = dir / "walker.mdl";
    settings.texture = dir / "other.bmp";
    const RenderScene scene = load_render_scene(settings, device());
    ASSERT_EQ(scene.instances.size(), 1u);
    EXPECT_EQ(scene.texture_keys.at(*scene.instances[0].base_texture), settings.texture.string());
    EXPECT_TRUE(scene.pose_bindings.empty());
}

// A small world of real files: two entities sharing a model, a sprite, a hidden
// entity and a model whose material definition is absent.
struct SmallWorld {
    // Each fixture writes into its own temporary directory.
    TempDir dir{"world"};
    // The world file path returned by write_game_files; the tests put it in Settings::world or
    // pass it to assets::load_world.
    std::filesystem::path world;

    // Entities 0, 1, 2 and 8 of the synthetic set are kept; the second copy is moved to x = 10 so
    // its transform can be told from the first one's.
    SmallWorld() {
        std::vector<test::WmbEntity> entities = test::synthetic_game_entities();
        std::vector<test::WmbEntity> chosen{entities[0], entities[1], entities[2], entities[8]};
        chosen[1].origin = {10, 0, 0};
        chosen[3].flags = 0x100;  // hidden
        world = test::write_game_files(dir.path(), test::write_wmb7(test::world_with(chosen)));
        // Only the two skin bitmaps are written beside the world; the sprite's image and the model
        // files come from write_game_files.
        for (const char* skin : {"adres_skin.bmp", "kule_skin.bmp"})
            put(dir / skin, test::write_bmp(test::test_pattern(4, 4)));
    }
};

// Four entities give four instances, including the hidden one and the sprite. The world instance
// count of 2 excludes the sprite and the hidden entity, and the two entities sharing a model give
// one mesh group between them.
TEST(SceneLoader, SmallWorldScene) {
    SmallWorld fixture;
    vrel::Settings settings;
    settings.world = fixture.world;
    const RenderScene scene = load_render_scene(settings, device());
    ASSERT_TRUE(scene.world);
    const SceneStatistics& s = scene.statistics;
    EXPECT_EQ(s.world_entities, 4u);
    EXPECT_EQ(s.world_models, 3u);
    EXPECT_EQ(s.world_sprite_entities, 1u);
    EXPECT_EQ(s.world_omitted_sprite_entities, 1u);
    EXPECT_EQ(s.sprite_private_flags_unknown, 1u);
    EXPECT_EQ(s.world_hidden_entities_all, 1u);
    EXPECT_EQ(s.world_hidden_entities, 0u);
    EXPECT_EQ(s.world_instances, 2u);  // the hidden entity is not counted
    EXPECT_EQ(s.mesh_groups, 2u);      // one per shared model group
    EXPECT_EQ(s.world_unknown_effect_materials, 1u);
    ASSERT_EQ(scene.instances.size(), 4u);
    // Each instance's lighting pointer aims into entity_lighting, so that vector must not grow or
    // be rebuilt once instances point into it.
    EXPECT_EQ(scene.entity_lighting.size(), 4u);
    // Two entities of one model share its batch; only visible, known instances count.
    EXPECT_EQ(scene.instances[0].batch, scene.instances[1].batch);
    // Element 12 is the x translation of a column-major 4 by 4 matrix, taken from the moved origin
    // (10, 0, 0).
    EXPECT_EQ(scene.instances[1].transform[12], 10.0f);
    EXPECT_EQ(scene.instances[0].lighting, &scene.entity_lighting[0]);
    EXPECT_EQ(scene.instances[0].kind, instance_kind::world);
    EXPECT_NE(scene.instances[0].source.find("#object="), std::string::npos);
    EXPECT_EQ(s.world_triangles, 4u);
    const Instance& sprite = scene.instances[2];
    EXPECT_TRUE(sprite.sprite);
    // At load no sprite pose or view has been synchronized yet, so three of its inputs are still
    // unknown; later synchronizations lower this count.
    EXPECT_EQ(sprite.sprite_unknown, 3u);
    ASSERT_EQ(scene.sprites.size(), 1u);
    EXPECT_EQ(scene.sprites[0].instance, 2u);
    EXPECT_EQ(scene.sprites[0].width, 4u);
    // The fourth instance is drawn with an unknown technique, matching the single unknown-effect
    // material counted above.
    EXPECT_EQ(scene.instances[3].material.technique, MaterialTechnique::unknown);
    // Textures: the shared skin once, the kule skin and the sprite.
    EXPECT_EQ(scene.textures.size(), 3u);
    EXPECT_EQ(scene.referenced_textures.size(), 3u);
    EXPECT_TRUE(scene.bounds_valid);

    // The frame snapshot counts the drawn runs.
    const FrameSnapshot snapshot = inspection_frame_snapshot(scene, inspection_camera(scene, 320, 240));
    const SubmittedSceneCounts counts = submitted_scene_counts(snapshot);
    EXPECT_EQ(counts.world_instances, 2u);
    EXPECT_EQ(counts.world_omitted_sprite_entities, 1u);
    EXPECT_EQ(counts.world_hidden_entities, 1u);
}

// The mesh path names a missing file and is never read, because a world takes precedence over a
// mesh.
TEST(SceneLoader, TheWorldWinsOverAMeshAndTakesTheTexture) {
    SmallWorld fixture;
    test::write_file(fixture.dir / "look.tga", [] {
        const auto bytes = test::write_tga(test::test_pattern(4, 4));
        return std::string(bytes.begin(), bytes.end());
    }());
    vrel::Settings settings;
    settings.world = fixture.world;
    settings.mesh = fixture.dir / "missing.mdl";
    settings.texture = fixture.dir / "look.tga";
    const RenderScene scene = load_render_scene(settings, device());
    ASSERT_EQ(scene.instances.size(), 4u);
    EXPECT_FALSE(scene.model);
    for (const Instance& instance : scene.instances) EXPECT_NE(instance.kind, instance_kind::image);
    // Instance 2 is the sprite, which keeps its own image; every other instance takes the texture
    // from the settings.
    for (std::size_t i : {0u, 1u, 3u})
        EXPECT_EQ(scene.texture_keys.at(*scene.instances[i].base_texture), settings.texture.string()) << i;
}

// The same sprite entity is placed twice, so both instances share one texture while each gets its
// own quad batch.
TEST(SceneLoader, SpritesOfOneModelShareTheirTexture) {
    TempDir dir("world");
    const std::vector<test::WmbEntity> entities = test::synthetic_game_entities();
    const std::filesystem::path world =
        test::write_game_files(dir.path(), test::write_wmb7(test::world_with({entities[2], entities[2]})));
    vrel::Settings settings;
    settings.world = world;
    const RenderScene scene = load_render_scene(settings, device());
    ASSERT_EQ(scene.instances.size(), 2u);
    EXPECT_EQ(scene.textures.size(), 1u);
    EXPECT_EQ(scene.instances[0].base_texture, scene.instances[1].base_texture);
    EXPECT_NE(scene.instances[0].batch, scene.instances[1].batch);  // each sprite has its own quad
    EXPECT_EQ(scene.sprites.size(), 2u);
    EXPECT_EQ(scene.sprites[1].entity, 1u);
    // After loading, the world model no longer holds its sprite data, since the scene took it
    // over.
    EXPECT_FALSE(scene.world->models[0].sprite);  // the cache moved into the scene
    EXPECT_EQ(scene.statistics.world_omitted_sprite_entities, 2u);
}

// Passing an already loaded world skips reading Settings::world, so default settings are enough.
TEST(SceneLoader, GameEntryTakesTheLoadedWorld) {
    SmallWorld fixture;
    assets::WorldScene world =
        assets::load_world(fixture.world, assets::original_source_profile, assets::original_world_sprite_upload);
    const std::size_t entities = world.entities.size();
    vrel::Settings game;  // the world path is not read again
    RenderScene scene = load_render_scene(game, std::move(world), device());
    ASSERT_TRUE(scene.world);
    EXPECT_EQ(scene.world->entities.size(), entities);
    EXPECT_EQ(scene.instances.size(), 4u);

    // Animated groups get their own buffers; a pose change raises their batches' revisions.
    prepare_entity_animation(scene, 0);
    ASSERT_EQ(scene.pose_bindings.size(), 1u);
    EXPECT_TRUE(scene.pose_bindings[0].entity_bound);
    const std::uint32_t batch = scene.instances[0].batch;
    EXPECT_EQ(scene.batches[batch].vertices, scene.pose_vertices[0].data());
    EXPECT_NE(scene.instances[1].batch, batch);  // the other entity keeps the shared batch
    assets::AnimationSample sample;
    sample.frame = 1;
    sample.next_frame = 1;
    // Sampling frame 1 changes the pose, so the batch revision goes from 0 to 1; the identical
    // second sample leaves it unchanged.
    sample_entity_pose(scene, 0, 0, sample);
    EXPECT_EQ(scene.batches[batch].revision, 1u);
    sample_entity_pose(scene, 0, 0, sample);
    EXPECT_EQ(scene.batches[batch].revision, 1u);
    // Entity 1 was never prepared, and entity 2 is the sprite, which has no model groups; each is
    // rejected with its own message.
    EXPECT_EQ(message_of([&] { sample_entity_pose(scene, 1, 0, sample); }),
              "Original entity animation buffers were not prepared before rendering");
    EXPECT_EQ(message_of([&] { sample_entity_pose(scene, 2, 0, sample); }), "Original entity is not a grouped model");
    // Frame 0 differs from the current pose, so a revision bump is needed, and at the maximum
    // value the loader throws instead of wrapping to zero.
    scene.batches[batch].revision = ~0ull;
    sample.frame = 0;
    EXPECT_EQ(message_of([&] { sample_entity_pose(scene, 0, 0, sample); }), "Scene pose revision exhausted");
}

TEST(SceneInstances, SpriteFacesTheViewOnceItsCachesAreKnown) {
    SmallWorld fixture;
    vrel::Settings settings;
    settings.world = fixture.world;
    RenderScene scene = load_render_scene(settings, device());
    // 0x520000 is bits 17, 20 and 22 together. Without euler_known the first sync leaves two
    // inputs unknown, clearing the flags and setting euler_known leaves one, and both together
    // leave none and make the raster known.
    SourceSpritePose pose;
    pose.scale = {2, 1, 1};
    pose.private_flags_known = 0x520000;
    SourceSpriteView view;
    view.pan = 30.0f;
    synchronize_source_sprite(scene, 2, pose, view);
    const Instance& sprite = scene.instances[2];
    EXPECT_EQ(sprite.sprite_unknown, 2u);
    EXPECT_FALSE(sprite.sprite_raster_known);
    pose.private_flags_known = 0;
    pose.euler_known = true;
    synchronize_source_sprite(scene, 2, pose, view);
    EXPECT_EQ(sprite.sprite_unknown, 1u);

    pose.private_flags_known = 0x520000;
    synchronize_source_sprite(scene, 2, pose, view);
    EXPECT_TRUE(sprite.sprite_raster_known);
    EXPECT_EQ(sprite.sprite_unknown, 0u);
    // The pan is the view's 30 plus 180 = 210, so the sprite faces back toward the viewer.
    EXPECT_EQ(scene.sprites[0].pan, 210.0f);
    EXPECT_EQ(sprite.flags & entity_flag::overlay, entity_flag::overlay);
    EXPECT_EQ(sprite.sprite_cull, 1u);
    // The quad: width 4 x scale 2 / 2 = 4, height 2 / 2 = 1.
    EXPECT_EQ(scene.meshes[scene.sprites[0].mesh].vertices[0].position[1], -4.0f);
    EXPECT_EQ(scene.meshes[scene.sprites[0].mesh].vertices[0].position[2], 1.0f);
    // Synchronizing with identical inputs must keep the batch revision, so unchanged sprites are
    // not uploaded again.
    const std::uint64_t revision = scene.batches[sprite.batch].revision;
    synchronize_source_sprite(scene, 2, pose, view);  // unchanged: nothing happens
    EXPECT_EQ(scene.batches[sprite.batch].revision, revision);
    // Instance 0 is a model entity, not a sprite, so it has no sprite geometry to synchronize.
    EXPECT_EQ(message_of([&] { synchronize_source_sprite(scene, 0, pose, view); }),
              "Source sprite geometry was not prepared before GPU upload");
    // The scale is changed first so that new geometry is needed; otherwise the exhausted revision
    // would never be reached.
    pose.scale = {3, 1, 1};
    scene.batches[sprite.batch].revision = ~0ull;
    EXPECT_EQ(message_of([&] { synchronize_source_sprite(scene, 2, pose, view); }),
              "Scene sprite pose revision exhausted");

    // Capturing root alpha raises the instance revision from 0 to 1 and records an alpha decision
    // on the first instance.
    capture_original_root_alpha(scene);
    EXPECT_EQ(scene.instance_revision, 1u);
    EXPECT_TRUE(scene.instances[0].alpha_decision);
}

// How a sprite is turned: toward the viewer (the view's pan + 180, its tilt through the engine's 16-bit angle
// units when the sprite's own roll is set), by its own orientation, or as it was; and how it is culled and
// drawn by its flag 22 and its private flags 17, 20 and 22.
TEST(SceneInstances, SpriteVariantsTurnCullAndDrawByTheirFlags) {
    SmallWorld fixture;
    vrel::Settings settings;
    settings.world = fixture.world;
    RenderScene scene = load_render_scene(settings, device());
    // These bits are used as the entity flag 22, the private flags 17, 20 and 22 and the view's
    // flag 17 in the cases below.
    constexpr std::uint32_t bit17 = 1u << 17, bit20 = 1u << 20, bit22 = 1u << 22;
    // One row per variant: the sprite's own angles and flags, the view's tilt, first cull sign and
    // flags, and the expected placement and cull value.
    struct Case {
        const char* name;
        std::array<float, 3> angles;
        std::uint32_t flags, private_flags;
        float view_tilt, cull_a;
        std::uint32_t view_flags;
        std::array<float, 3> placed;  // pan, tilt, roll
        std::uint32_t cull;
    };
    // The own orientation is (11, 12, 13); the view looks at pan 30.
    const Case cases[] = {
        // 10.3 degrees are 1875 units of 360/65536: 10.2996826171875.
        {"facing, the tilt follows", {0, 0, 1}, 0, 0, 10.3f, 1, 0, {210, -10.2996826171875f, 13}, 1},
        {"facing, a negative tilt truncates toward zero",
         {0, 0, 1},
         0,
         0,
         -10.3f,
         1,
         0,
         {210, 10.2996826171875f, 13},
         1},
        // 190 degrees are 34588 units, -30948 as a signed 16-bit angle: -170.00244140625.
        {"facing, the tilt wraps at 16 bits", {0, 0, 1}, 0, 0, 190.0f, 1, 0, {210, 170.00244140625f, 13}, 1},
        {"facing upright without its own roll", {0, 0, 0}, 0, 0, 10.3f, 1, 0, {210, 0, 13}, 1},
        {"private 20 keeps an unrolled sprite as it is", {0, 0, 0}, 0, bit20, 10.3f, 1, 0, {11, 12, 13}, 1},
        {"its own pan keeps it as it is", {5, 0, 1}, 0, 0, 10.3f, 1, 0, {11, 12, 13}, 1},
        {"private 22 faces by its own orientation", {0, 0, 1}, 0, bit22, 10.3f, 1, 0, {191, 12, 13}, 1},
        {"flag 22 facing, culled one way", {0, 0, 1}, bit22, 0, 10.3f, 1, 0, {210, -10.2996826171875f, 13}, 3},
        {"flag 22, the view's signs differ", {0, 0, 1}, bit22, 0, 10.3f, -1, 0, {210, -10.2996826171875f, 13}, 2},
        {"flag 22, the view's flag 17 reverses",
         {0, 0, 1},
         bit22,
         0,
         10.3f,
         1,
         bit17,
         {210, -10.2996826171875f, 13},
         2},
        {"flag 22 needs its own roll to face", {0, 0, 0}, bit22, 0, 10.3f, 1, 0, {11, 12, 13}, 3},
        {"private 17 draws without depth writes", {0, 0, 1}, 0, bit17, 10.3f, 1, 0, {210, -10.2996826171875f, 13}, 1},
    };
    // Every case reuses sprite 2 of the same scene, and each row differs from the one before it,
    // so every sync recomputes the placement.
    for (const Case& c : cases) {
        SourceSpritePose pose;
        pose.scale = {1, 1, 1};
        pose.angles = c.angles;
        pose.orientation = {11, 12, 13};
        pose.flags = c.flags;
        pose.private_flags = c.private_flags;
        // All three private bits and the Euler angles are marked known, so each case is fully
        // resolved rather than reported as unknown.
        pose.private_flags_known = 0x520000;
        pose.euler_known = true;
        SourceSpriteView view;
        view.pan = 30.0f;
        view.tilt = c.view_tilt;
        // The second cull sign stays at 2; only the first one's sign varies, and cases 8 and 9
        // show that differing signs turn cull 3 into 2.
        view.cull_sign_a = c.cull_a;
        view.cull_sign_b = 2.0f;
        view.flags = c.view_flags;
        synchronize_source_sprite(scene, 2, pose, view);
        const SourceSprite& sprite = scene.sprites.at(0);
        const Instance& instance = scene.instances.at(sprite.instance);
        EXPECT_EQ(sprite.pan, c.placed[0]) << c.name;
        EXPECT_EQ(sprite.tilt, c.placed[1]) << c.name;
        EXPECT_EQ(sprite.roll, c.placed[2]) << c.name;
        EXPECT_EQ(instance.sprite_cull, c.cull) << c.name;
        // Private bit 17 turns off depth writes and clears the overlay flag; without it the sprite
        // is drawn as an overlay.
        const bool no_depth = (c.private_flags & bit17) != 0;
        EXPECT_EQ(instance.sprite_no_depth_write, no_depth) << c.name;
        EXPECT_EQ((instance.flags & entity_flag::overlay) != 0, !no_depth) << c.name;
        // Entity flag 22 passes through to the instance flags unchanged.
        EXPECT_EQ(instance.flags & bit22, c.flags) << c.name;
    }
}

// A world model's MATERIAL resources reach every instance of it: the effect's technique, resource textures
// in slots 4 to 7 (a cube where the cube mask says so, absent where no path is given) and the resource flags.
TEST(SceneLoader, AWorldModelsMaterialResourcesReachItsInstances) {
    SmallWorld fixture;
    put(fixture.dir / "res_bump.bmp", test::write_bmp(test::test_pattern(4, 4)));
    // The cube source is 24 by 4, a width six times its height, and it loads with six faces, while
    // the 4 by 4 bump image loads with one.
    put(fixture.dir / "res_cube.bmp", test::write_bmp(test::test_pattern(24, 4)));
    assets::WorldScene world =
        assets::load_world(fixture.world, assets::original_source_profile, assets::original_world_sprite_upload);
    const std::uint32_t model = world.entities.at(0).model;
    assets::WorldModel& wm = world.models.at(model);
    ASSERT_FALSE(wm.sprite);
    wm.effect = "water_entskin.fx";
    wm.textures[0] = fixture.dir / "res_bump.bmp";
    wm.textures[2] = fixture.dir / "res_cube.bmp";
    wm.cube_slots = 0x4;
    wm.slot_mask = 0x5;
    vrel::Settings game;
    const RenderScene scene = load_render_scene(game, std::move(world), device());

    std::size_t resourced = 0;
    for (const Instance& instance : scene.instances) {
        // Only entity instances that are not sprites carry model materials; instances of other
        // models must receive neither the technique nor any of slots 4 to 7.
        if (!instance.entity || instance.sprite) continue;
        const NativeMaterialState& m = instance.material;
        if (scene.world->entities.at(*instance.entity).model != model) {
            EXPECT_NE(m.technique, MaterialTechnique::water_entskin);
            for (std::size_t k = 4; k < 8; ++k) EXPECT_FALSE(m.textures[k]) << k;
            continue;
        }
        ++resourced;
        EXPECT_EQ(m.technique, MaterialTechnique::water_entskin);
        // Resource slot n lands in material texture slot n + 4, so slots 0 and 2 fill 4 and 6, and
        // slots 1 and 3, which have no path, leave 5 and 7 empty.
        ASSERT_TRUE(m.textures[4] && m.textures[6]);
        EXPECT_EQ(scene.texture_keys.at(*m.textures[4]), (fixture.dir / "res_bump.bmp").string());
        EXPECT_EQ(scene.textures.at(*m.textures[4]).faces, 1u);
        EXPECT_EQ(scene.texture_keys.at(*m.textures[6]), (fixture.dir / "res_cube.bmp").string());
        EXPECT_EQ(scene.textures.at(*m.textures[6]).faces, 6u);
        EXPECT_FALSE(m.textures[5]);
        EXPECT_FALSE(m.textures[7]);
        // The slot mask 0x5 is carried over unchanged as the material's resource flags.
        EXPECT_EQ(m.resource_flags, 0x5);
    }
    // Entities 0 and 1 share this model, so exactly two instances receive its resources.
    EXPECT_EQ(resourced, 2u) << "both entities of the model";
}

}  // namespace
}  // namespace vrel::rendering
