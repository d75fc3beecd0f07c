// What a frame snapshot submits, and the shared draw order.
#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "rendering/frame_snapshot.hpp"
#include "ui/ui_frame.hpp"

namespace vrel::rendering {
namespace {

// Builds one scene with a single batch of four vertices and five indices, plus fixed statistics.
// An instance refers to batch 0 unless a test sets it otherwise, so each submitted instance adds
// four vertices and one triangle to the counts.
struct SceneFixture {
    RenderScene scene;
    // The vertices and indices live in the fixture so the batch's raw pointers stay valid as long
    // as the scene is used.
    std::vector<assets::Vertex> vertices = std::vector<assets::Vertex>(4);
    std::vector<std::uint32_t> indices{0, 1, 2, 0, 2};

    SceneFixture() {
        SceneBatch batch;
        batch.vertices = vertices.data();
        batch.vertex_count = vertices.size();
        batch.indices = indices.data();
        batch.index_count = indices.size();  // five indices count one triangle
        scene.batches.push_back(batch);
        // Each statistic gets its own value so the assertions can match it to its counter.
        // world_hidden_entities starts at 2 so a test can see hidden runs added on top of it.
        scene.statistics.mesh_groups = 3;
        scene.statistics.world_materials = 4;
        scene.statistics.world_models = 5;
        scene.statistics.world_entities = 6;
        scene.statistics.world_sprite_entities = 7;
        scene.statistics.world_unresolved_actions = 8;
        scene.statistics.world_lightmaps = 9;
        scene.statistics.world_hidden_entities = 2;
    }

    // Returns a reference into scene.instances, so it is usable only until the next add can
    // reallocate the vector.
    Instance& add(std::optional<std::uint32_t> entity, std::uint32_t kind = instance_kind::world) {
        Instance instance;
        instance.entity = entity;
        instance.kind = kind;
        scene.instances.push_back(instance);
        return scene.instances.back();
    }

    // The snapshot points into this fixture's scene and instances, so the fixture must outlive it.
    FrameSnapshot snapshot() const { return inspection_frame_snapshot(scene, CameraState{}); }
};

TEST(SubmittedCounts, RunsOfOneEntity) {
    SceneFixture f;
    f.add(std::nullopt);  // level geometry never starts a run
    f.add(std::nullopt, instance_kind::object_mesh);
    f.add(1);
    f.add(1);
    Instance& omitted = f.add(1);
    omitted.sprite = true;
    omitted.sprite_unknown = 3;
    f.add(1);  // the omitted sprite keeps this in the first run
    f.add(2);
    f.add(1);  // entity 1 again: a new run
    f.add(3).removed = true;
    const SubmittedSceneCounts counts = submitted_scene_counts(f.snapshot());
    // Three runs: entity 1 (with the omitted sprite inside it), then entity 2, then entity 1
    // again. The removed entity 3 adds none.
    EXPECT_EQ(counts.world_instances, 3u);
    // Seven instances submit, one triangle and four vertices each. The removed instance and the
    // omitted sprite submit nothing.
    EXPECT_EQ(counts.mesh_vertices, 4u * 7);
    EXPECT_EQ(counts.mesh_triangles, 7u);
    // The world totals leave out the object mesh, so six remain.
    EXPECT_EQ(counts.world_vertices, 4u * 6);
    EXPECT_EQ(counts.world_triangles, 6u);
    EXPECT_EQ(counts.world_omitted_sprite_entities, 1u);
    // A sprite_unknown of 3 counts this sprite once under each of the two unknown counters.
    EXPECT_EQ(counts.sprite_private_flags_unknown, 1u);
    EXPECT_EQ(counts.sprite_cached_euler_unknown, 1u);
    // The scene statistics pass through unchanged.
    EXPECT_EQ(counts.mesh_groups, 3u);
    EXPECT_EQ(counts.world_materials, 4u);
    EXPECT_EQ(counts.world_models, 5u);
    EXPECT_EQ(counts.world_entities, 6u);
    EXPECT_EQ(counts.world_sprite_entities, 7u);
    EXPECT_EQ(counts.world_unresolved_actions, 8u);
    EXPECT_EQ(counts.world_lightmaps, 9u);
}

TEST(SubmittedCounts, HiddenRunsAndKnownSprites) {
    SceneFixture f;
    f.add(4).flags = entity_flag::invisible;
    f.add(4).flags = entity_flag::invisible;
    f.add(5).flags = entity_flag::invisible;
    f.add(std::nullopt, instance_kind::image).flags = entity_flag::invisible;  // only world instances count
    Instance& sprite = f.add(6);
    sprite.sprite = true;
    sprite.sprite_raster_known = true;
    const SubmittedSceneCounts counts = submitted_scene_counts(f.snapshot());
    // The starting statistic of 2, plus one hidden run each for entities 4 and 5. The invisible
    // image instance is not a world instance and adds nothing.
    EXPECT_EQ(counts.world_hidden_entities, 2u + 2u);
    // Only the sprite with a known raster is drawn, and it is not omitted.
    EXPECT_EQ(counts.world_instances, 1u);
    EXPECT_EQ(counts.world_omitted_sprite_entities, 0u);
    // Hidden instances submit no geometry, leaving the sprite's single triangle.
    EXPECT_EQ(counts.mesh_triangles, 1u);
}

TEST(SubmittedCounts, NothingDrawnBehindAMenuOrWithoutInstances) {
    SceneFixture f;
    f.add(1);
    FrameSnapshot menu = f.snapshot();
    ui::UiFrame frame;
    // A menu frame with world_visible false submits no geometry, while the scene statistics still
    // come through.
    frame.world_visible = false;
    menu.ui = &frame;
    const SubmittedSceneCounts counts = submitted_scene_counts(menu);
    EXPECT_EQ(counts.mesh_vertices, 0u);
    EXPECT_EQ(counts.world_instances, 0u);
    EXPECT_EQ(counts.world_entities, 6u);
    // The same snapshot still points at the frame. Once the world shows, the instance counts
    // again.
    frame.world_visible = true;
    EXPECT_EQ(submitted_scene_counts(menu).world_instances, 1u);

    FrameSnapshot empty = f.snapshot();
    // With no instances, the batches submit nothing either.
    empty.instance_count = 0;
    EXPECT_EQ(submitted_scene_counts(empty).mesh_vertices, 0u);
}

TEST(SubmittedCounts, BatchOutOfRange) {
    SceneFixture f;
    // The fixture has only batch 0, so index 1 is past the end.
    f.add(1).batch = 1;
    EXPECT_THROW(submitted_scene_counts(f.snapshot()), std::out_of_range);
}

TEST(FrameSnapshotRecord, InspectionSnapshotAndBloom) {
    SceneFixture f;
    f.add(1);
    const FrameSnapshot snapshot = f.snapshot();
    EXPECT_EQ(snapshot.scene, &f.scene);
    EXPECT_EQ(snapshot.instances, f.scene.instances.data());
    EXPECT_EQ(snapshot.instance_count, 1u);
    EXPECT_TRUE(snapshot.material_effects);
    // An inspection snapshot starts at visibility revision 1, with material effects on and no
    // valid sky.
    EXPECT_EQ(snapshot.visibility_revision, 1u);
    EXPECT_FALSE(snapshot.sky.valid);
    // Default bloom parameters: disabled, a 256 by 256 target and fixed fractions.
    const SourceBloomParameters bloom;
    EXPECT_FALSE(bloom.enabled);
    EXPECT_EQ(bloom.width, 256);
    EXPECT_EQ(bloom.height, 256);
    EXPECT_EQ(bloom.threshold, 0.279296875f);
    EXPECT_EQ(bloom.blur_width, 0.1875f);
    EXPECT_EQ(bloom.highlight, 0.46875f);
    EXPECT_EQ(bloom.scene_intensity, 0.515625f);
    EXPECT_EQ(bloom.glow, 0.09375f);
}

TEST(DrawOrder, OpaqueFirstThenTranslucentFarthestFirst) {
    SceneFixture f;
    f.scene.textures.resize(2);
    f.scene.textures[1].source_alpha = true;
    // Places an instance by transform[12]. With the default camera, the translucent instances sort
    // by this value, largest first.
    const auto at = [](Instance& instance, float x) -> Instance& {
        instance.transform[12] = x;
        return instance;
    };
    at(f.add(0), 1).flags = entity_flag::translucent;  // 0: translucent, near
    at(f.add(1), 50);                                  // 1: opaque
    at(f.add(2), 9).flags = 0x8000;                    // 2: translucent, far
    at(f.add(std::nullopt), 99).flags = 0x8000;        // 3: no entity: never sorted
    Instance& textured = at(f.add(4), 5);              // 4: bitmap alpha
    textured.material.textures[0] = 1;
    Instance& keyed = at(f.add(5), 7);  // 5: overlay keeps it opaque
    keyed.material.textures[0] = 1;
    keyed.flags = entity_flag::overlay;
    at(f.add(6), 5).entity_alpha = 0.5f;   // 6: faded, ties with 4
    Instance& material = at(f.add(7), 3);  // 7: translucent material flags
    material.material.source_flags = material.material.source_flags_known = entity_flag::translucent;
    at(f.add(8), 4).entity_alpha = 0.9995f;  // 8: opaque enough
    // The starting 42 shows that the call replaces the vector's contents rather than appending to
    // them.
    std::vector<std::uint32_t> order{42};
    source_entity_draw_order(f.snapshot(), order);
    // Opaque instances keep their own order (1, 3, 5, 8). Translucent ones follow by descending
    // position: 2 at 9, then 4 and 6 tied at 5 in instance order, then 7 at 3, then 0 at 1.
    EXPECT_EQ(order, (std::vector<std::uint32_t>{1, 3, 5, 8, 2, 4, 6, 7, 0}));

    // Texture 2 is past the scene's two textures, so looking up instance 4's alpha throws.
    f.scene.instances[4].material.textures[0] = 2;
    EXPECT_THROW(source_entity_draw_order(f.snapshot(), order), std::out_of_range);
}

}  // namespace
}  // namespace vrel::rendering
