// Batches and instance templates of crafted models and worlds, and the loader's failures.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

#include "rendering/scene_instances.hpp"
#include "rendering/scene_loader.hpp"
#include "rendering/scene_loader_state.hpp"
#include "rendering/scene_textures.hpp"
#include "rendering/source_camera.hpp"
#include "support/exception_message.hpp"

namespace vrel::rendering {
namespace {

using detail::Loader;

// Every Loader in these tests is built on this context, so any change to its limits shifts the
// texture padding and UV scaling checks below; only the maximum side is set and every other field
// keeps its default.
assets::GpuImageRuntimeContext device() {
    assets::GpuImageRuntimeContext context;
    context.maximum_dimension = 4096;
    return context;
}

using test::message_of;

// A 2 x 2 embedded 24-bit skin.
assets::Skin skin(const std::string& name) {
    assets::Skin s;
    s.encoding = 4;
    s.flags = 4;
    s.width = 2;
    s.height = 2;
    s.name = name;
    // Twelve bytes are 2 x 2 pixels at three bytes each, all set to the same value.
    s.pixels.assign(12, 0x80);
    return s;
}

// One group of four vertices whose triangles use the given skins.
assets::Model model(const std::vector<std::uint32_t>& triangle_skins, std::size_t skins) {
    // Builds a decoded model that needs no loading: one group named "body", four vertices, one
    // triangle per entry of triangle_skins and `skins` embedded 2 x 2 skins named skin0, skin1 and
    // so on; source_vertices copies the mesh and mesh_sources maps each vertex to itself.
    assets::Model m;
    assets::ModelGroup& g = m.groups.emplace_back();
    g.name = "body";
    g.mesh.vertices.resize(4);
    // Vertex i sits at (i, i % 2, 0), so the four positions are (0,0,0), (1,1,0), (2,0,0) and
    // (3,1,0).
    for (std::size_t i = 0; i < 4; ++i) g.mesh.vertices[i].position = {float(i), float(i % 2), 0.0f};
    // Even triangles use vertices {0,1,2} and odd ones {0,2,3}; with skins {1,0,1}, triangles 0
    // and 2 give skin 1 the list {0,1,2,0,1,2} and triangle 1 gives skin 0 the list {0,2,3}.
    for (std::size_t t = 0; t < triangle_skins.size(); ++t)
        g.mesh.indices.insert(g.mesh.indices.end(), {0, std::uint32_t(1 + t % 2), std::uint32_t(2 + t % 2)});
    g.triangle_skins = triangle_skins;
    for (std::size_t k = 0; k < skins; ++k) g.skins.push_back(skin("skin" + std::to_string(k)));
    g.source_vertices = g.mesh.vertices;
    g.mesh_sources = {0, 1, 2, 3};
    m.decoded = true;
    return m;
}

// One default path per skin; the loader looks up an entry by skin index, and an empty list makes
// that lookup throw std::out_of_range.
detail::SkinPaths embedded(std::size_t skins) {
    return {std::vector<std::filesystem::path>(skins)};
}

// Uses the triangle layout from model(): skin 0 gets one triangle and skin 1 gets two, so the
// pieces come back as skin 0 then skin 1 even though skin 1 appears first.
TEST(ModelBatches, PiecesPerSkinInAscendingOrder) {
    const vrel::Settings settings;
    Loader loader(settings, device());
    const assets::Model m = model({1, 0, 1}, 2);
    const std::vector<Instance> instances = loader.model_batches(m, embedded(2), "m.mdl", "", {});
    ASSERT_EQ(instances.size(), 2u);
    EXPECT_EQ(instances[0].skin, 0u);
    EXPECT_EQ(instances[1].skin, 1u);
    const RenderScene& scene = loader.scene;
    ASSERT_EQ(scene.index_lists.size(), 2u);
    EXPECT_EQ(scene.index_lists[0], (std::vector<std::uint32_t>{0, 2, 3}));
    EXPECT_EQ(scene.index_lists[1], (std::vector<std::uint32_t>{0, 1, 2, 0, 1, 2}));
    EXPECT_EQ(scene.batches[instances[0].batch].index_count, 3u);
    EXPECT_EQ(scene.batches[instances[1].batch].index_count, 6u);
    // Both pieces of the group read the same vertex data and differ only in their index lists.
    EXPECT_EQ(scene.batches[0].vertices, scene.batches[1].vertices);
    ASSERT_EQ(scene.tangent_bindings.size(), 1u);
    // A single tangent binding covers both batches of the group, and its index count is their sum,
    // 3 + 6 = 9.
    EXPECT_EQ(scene.tangent_bindings[0].batches, (std::vector<std::uint32_t>{0, 1}));
    EXPECT_EQ(scene.tangent_bindings[0].index_count, 9u);
    EXPECT_EQ(instances[0].source, "m.mdl#group=0:body");
    EXPECT_EQ(instances[0].material_name, "skin0");
    EXPECT_TRUE(instances[0].material_name_from_skin);
    // Texture keys add "#skin=<index>" to the instance source "<path>#group=<index>:<name>".
    EXPECT_EQ(scene.texture_keys.at(*instances[0].base_texture), "m.mdl#group=0:body#skin=0");
    // Slot 1 holds skin 1 whatever skin the piece has.
    EXPECT_EQ(instances[0].material.textures[1], instances[1].base_texture);
    EXPECT_EQ(scene.statistics.mesh_groups, 1u);
    EXPECT_EQ(scene.statistics.world_materials, 2u);

    // Meeting the group again makes instances only.
    const std::vector<Instance> again = loader.model_batches(m, embedded(2), "m.mdl", "", {});
    EXPECT_EQ(again.size(), 2u);
    EXPECT_EQ(again[0].batch, instances[0].batch);
    EXPECT_EQ(loader.scene.statistics.mesh_groups, 1u);
    EXPECT_EQ(loader.scene.statistics.world_materials, 4u);
    EXPECT_EQ(loader.scene.batches.size(), 2u);
}

// Both triangles use skin 2, so no separate index list is made and the batch points straight at
// the group's own index data.
TEST(ModelBatches, OneSkinViewsTheWholeIndexList) {
    const vrel::Settings settings;
    Loader loader(settings, device());
    const assets::Model m = model({2, 2}, 6);
    const std::vector<Instance> instances = loader.model_batches(m, embedded(6), "m.mdl", "Mtl_x", {});
    ASSERT_EQ(instances.size(), 1u);
    EXPECT_TRUE(loader.scene.index_lists.empty());
    EXPECT_EQ(loader.scene.batches[0].indices, m.groups[0].mesh.indices.data());
    // A nonempty material name argument takes the place of the skin name.
    EXPECT_EQ(instances[0].material_name, "Mtl_x");
    EXPECT_FALSE(instances[0].material_name_from_skin);
    // Six skins fill slots 1 to 3 only.
    for (std::size_t k = 1; k <= 3; ++k) EXPECT_TRUE(instances[0].material.textures[k]) << k;
    EXPECT_FALSE(instances[0].material.textures[4]);
    EXPECT_EQ(loader.scene.textures.size(), 3u);  // skins 2 (base, and slot 2), 1 and 3
}

// Each block uses a fresh Loader, so a failure in one leaves no state for the next.
TEST(ModelBatches, MaterialRecordsAndFailures) {
    const vrel::Settings settings;
    {
        Loader loader(settings, device());
        assets::Model m = model({0}, 1);
        // Flag 0x10 tells the loader the skin carries a material record; the first block gives it
        // 17 floats, all 0.25 except the last.
        m.groups[0].skins[0].flags |= 0x10;
        m.groups[0].skins[0].material.assign(17, 0.25f);
        m.groups[0].skins[0].material[16] = 8.0f;
        m.groups[0].skins[0].material_text = "fx\\EnvCube_Mix.fx";
        const std::vector<Instance> instances = loader.model_batches(m, embedded(1), "m.mdl", "", {});
        ASSERT_EQ(instances.size(), 1u);
        EXPECT_EQ(instances[0].tint, (std::array<float, 4>{0.25f, 0.25f, 0.25f, 0.25f}));
        EXPECT_FALSE(instances[0].original_model);
        EXPECT_TRUE(instances[0].material.values_locked);
        // The power comes from material[16], the 17th value, set to 8 here.
        EXPECT_EQ(instances[0].material.power, 8.0f);
        EXPECT_EQ(instances[0].material.diffuse[0], 0.25f);
        // The technique follows the file named in material_text, and that text also becomes the
        // material name.
        EXPECT_EQ(instances[0].material.technique, MaterialTechnique::env_cube_mix);
        EXPECT_EQ(instances[0].material_name, "fx\\EnvCube_Mix.fx");
        EXPECT_TRUE(instances[0].material_name_from_skin);
    }
    {
        Loader loader(settings, device());
        assets::Model m = model({0}, 1);
        m.groups[0].skins[0].flags |= 0x10;
        // With the same flag, a record of only 16 floats is rejected as incomplete.
        m.groups[0].skins[0].material.assign(16, 0.0f);
        EXPECT_EQ(message_of([&] { loader.model_batches(m, embedded(1), "m.mdl", "", {}); }),
                  "Incomplete original material record: m.mdl#group=0:body");
    }
    {
        Loader loader(settings, device());
        assets::Model m = model({0, 0}, 1);
        // Two triangles with one skin entry give a count mismatch, reported against the model path
        // alone.
        m.groups[0].triangle_skins.pop_back();
        EXPECT_EQ(message_of([&] { loader.model_batches(m, embedded(1), "m.mdl", "", {}); }),
                  "Model triangle material count does not match geometry: m.mdl");
    }
    {
        Loader loader(settings, device());
        // Skin index 3 with only one skin in the group is reported against the group's source.
        const assets::Model m = model({3}, 1);
        EXPECT_EQ(message_of([&] { loader.model_batches(m, embedded(1), "m.mdl", "", {}); }),
                  "Model triangle references an absent skin: m.mdl#group=0:body");
    }
    {
        Loader loader(settings, device());
        const assets::Model m = model({0}, 1);
        // An empty SkinPaths has no entry for skin 0, so the lookup throws before any message is
        // built.
        EXPECT_THROW(loader.model_batches(m, {}, "m.mdl", "", {}), std::out_of_range);
        assets::Mesh lines;
        lines.vertices.resize(2);
        lines.indices = {0, 1};
        // Two vertices joined by two indices are not a triangle list, and batch() rejects them by
        // name.
        EXPECT_EQ(message_of([&] { loader.batch(lines, "lines", ""); }),
                  "Scene geometry is not a nonempty triangle mesh: lines");
    }
}

// Both frame names agree with the 21-byte setting on their first 16 bytes, the first one only when
// case is ignored, so the clip counts as found even though no full name matches.
TEST(ModelBatches, ClipNamesMatchOnTheirFirstSixteenBytes) {
    vrel::Settings settings;
    settings.animation = "a_very_long_clip_name";  // 21 bytes
    settings.percentage = 0.0f;
    Loader loader(settings, device());
    assets::Model m = model({0}, 1);
    m.groups[0].frames.push_back({"A_VERY_LONG_CLIP_other", {}});
    m.groups[0].frames.push_back({"a_very_long_clip_name2", {}});
    loader.model_batches(m, embedded(1), "m.mdl", "", {});
    EXPECT_TRUE(loader.animation_found);
    // A found clip gives the group a pose binding, and the batch then reads its vertices from the
    // pose buffer instead of the mesh.
    ASSERT_EQ(loader.scene.pose_bindings.size(), 1u);
    EXPECT_EQ(loader.scene.batches[0].vertices, loader.scene.pose_vertices[0].data());
    EXPECT_EQ(loader.scene.pose_bindings[0].tangent_binding, 0u);

    // Neither frame name starts with "swim", so this loader builds no pose binding.
    settings.animation = "swim";
    Loader other(settings, device());
    other.model_batches(m, embedded(1), "m.mdl", "", {});
    EXPECT_FALSE(other.animation_found);
    EXPECT_TRUE(other.scene.pose_bindings.empty());
}

TEST(ModelBatches, UnpaddedSkinsLeaveTheModelUnmapped) {
    const vrel::Settings settings;
    Loader loader(settings, device());
    const assets::Model m = model({0}, 1);
    // A 2 x 2 skin is padded to the device's smallest side of 8: its coordinates shrink by 2 / 8.
    const std::shared_ptr<const assets::Model> mapped = loader.source_uv_domain(m, embedded(1), "m.mdl");
    ASSERT_TRUE(mapped);
    // A vertex with its default UV comes out unchanged, since the scaling leaves it as it was.
    EXPECT_EQ(mapped->groups[0].mesh.vertices[0].uv, m.groups[0].mesh.vertices[0].uv);
    assets::Model textured = m;
    textured.groups[0].mesh.vertices[1].uv = {1.0f, 0.5f};
    Loader second(settings, device());
    // Tracing the 2 / 8 factor: u = 1 becomes 0.25 and v = 0.5 becomes 0.125.
    EXPECT_EQ(second.source_uv_domain(textured, embedded(1), "t.mdl")->groups[0].mesh.vertices[1].uv,
              (std::array<float, 2>{0.25f, 0.125f}));

    assets::GpuImageRuntimeContext tiny = device();
    tiny.minimum_dimension = 2;
    Loader exact(settings, tiny);
    // With a smallest side of 2 the skin needs no padding, and source_uv_domain returns null
    // instead of a remapped copy.
    EXPECT_FALSE(exact.source_uv_domain(textured, embedded(1), "t.mdl"));
}

// A world of one entity on one world model, as the loader holds it.
struct CraftedWorld {
    // Declared before loader, so it is already constructed when loader's initializer reads it.
    vrel::Settings settings;
    Loader loader{settings, device()};
    // These references point into the world's vectors and stay valid only while those vectors do
    // not grow; the tests set entity before adding further entities.
    assets::WorldModel& model;
    assets::WorldEntity& entity;

    // The initializers run in declaration order: model's initializer creates the world, which
    // entity's initializer then needs. The entity uses model 0 at path "crafted.mdl".
    CraftedWorld()
        : model(loader.scene.world.emplace().models.emplace_back()),
          entity(loader.scene.world->entities.emplace_back()) {
        model.path = "crafted.mdl";
        entity.model = 0;
    }
};

TEST(WorldSceneBuilding, FailuresOfAWorldModel) {
    {
        CraftedWorld world;
        // With neither a model nor an image, the world model has no geometry to draw.
        EXPECT_EQ(message_of([&] { world.loader.world_scene(); }),
                  "World entity has no original model geometry: crafted.mdl");
    }
    {
        CraftedWorld world;
        auto empty = std::make_shared<assets::Model>(model({0}, 1));
        // The group still has vertices but no indices, so nothing usable is left.
        empty->groups[0].mesh.indices.clear();
        world.model.model = empty;
        world.model.skins = embedded(1);
        EXPECT_EQ(message_of([&] { world.loader.world_scene(); }),
                  "World model contains no supported geometry: crafted.mdl");
    }
    {
        CraftedWorld world;
        // A 1 x 1 image with four bytes makes the model a sprite, and world_scene() fails because
        // no sprite GPU cache was built for it.
        world.model.image.width = world.model.image.height = 1;
        world.model.image.pixels.assign(4, 255);
        EXPECT_EQ(message_of([&] { world.loader.world_scene(); }),
                  "Original sprite GPU cache was not prepared: crafted.mdl");
    }
}

TEST(WorldSceneBuilding, EntityFlagsAndRemovedEntities) {
    CraftedWorld world;
    world.model.model = std::make_shared<assets::Model>(model({0}, 1));
    world.model.skins = embedded(1);
    // The flag is set and then cleared again, so the instance ends with flags 0.
    world.entity.flags = 0x100;
    world.entity.flags_set = 0x100;
    world.entity.flags_clear = 0x100;  // cleared again: visible
    world.entity.index = 17;
    world.entity.name = "N";
    assets::WorldEntity& removed = world.loader.scene.world->entities.emplace_back();
    removed.model = 0;
    removed.uncreated = true;
    assets::WorldEntity& empty = world.loader.scene.world->entities.emplace_back();
    empty.flags = 0x100;
    world.loader.world_scene();
    const RenderScene& scene = world.loader.scene;
    const SceneStatistics& s = scene.statistics;
    // Three entities are added: the visible one, an uncreated one on the same model and one with
    // flag 0x100 that is given no model. The checks show two counted entities, one instance and
    // one hidden entity.
    EXPECT_EQ(s.world_entities, 2u);
    EXPECT_EQ(s.world_instances, 1u);
    EXPECT_EQ(s.world_hidden_entities, 1u);
    EXPECT_EQ(s.world_hidden_entities_all, 1u);
    ASSERT_EQ(scene.instances.size(), 2u);
    // A world instance's source adds "#object=<index>:<name>" to the group source.
    EXPECT_EQ(scene.instances[0].source, "crafted.mdl#group=0:body#object=17:N");
    EXPECT_EQ(scene.instances[0].flags, 0u);
    // The uncreated entity still gets an instance, marked removed and sharing the visible entity's
    // batch.
    EXPECT_TRUE(scene.instances[1].removed);
    EXPECT_EQ(scene.instances[0].batch, scene.instances[1].batch);
}

TEST(SceneInstances, TangentsFollowMaterialRequestsAndPoses) {
    CraftedWorld world;
    world.loader.scene.world->profile[assets::SourceSelector::shq] = 1;  // "Mtl_kul_car" asks for tangents
    auto animated = std::make_shared<assets::Model>(model({0, 0}, 1));
    assets::Vertex moved = animated->groups[0].mesh.vertices[0];
    moved.position = {0.0f, 0.0f, 2.0f};
    // The idle1 frame leaves the vertices alone, and idle2 moves vertex 0 to z = 2.
    animated->groups[0].frames = {{"idle1", {}}, {"idle2", {{0, moved}}}};
    world.model.model = animated;
    world.model.skins = embedded(1);
    world.model.material = "Mtl_kul_car";
    // load() runs the whole loader, and the material asks for tangents, so the shared batch gets
    // them at once: one request, revision 1, one tangent per vertex (4).
    RenderScene scene = world.loader.load();
    ASSERT_EQ(scene.instances.size(), 1u);
    Instance& instance = scene.instances[0];
    EXPECT_TRUE(instance.tangents_requested);
    const std::uint32_t shared_batch = instance.batch;
    const std::uint64_t shared_binding = *scene.batches[shared_batch].tangent_binding;
    EXPECT_EQ(scene.tangent_bindings[shared_binding].requests, 1u);
    EXPECT_TRUE(scene.tangent_bindings[shared_binding].generated);
    EXPECT_EQ(scene.batches[shared_batch].tangent_source, 2);
    EXPECT_EQ(scene.batches[shared_batch].revision, 1u);
    EXPECT_EQ(scene.batches[shared_batch].tangent_count, 4u);

    // The entity's animated group gets its own buffer, binding and batch; the old request is returned.
    prepare_entity_animation(scene, 0);
    prepare_entity_animation(scene, 0);  // once per entity and group
    ASSERT_EQ(scene.pose_bindings.size(), 1u);
    // Moving to its own batch hands the request on the shared binding back, leaving it at 0
    // requests.
    EXPECT_EQ(scene.tangent_bindings[shared_binding].requests, 0u);
    EXPECT_FALSE(instance.tangents_requested);
    const std::uint32_t own = instance.batch;
    EXPECT_NE(own, shared_batch);
    const std::uint64_t binding = *scene.batches[own].tangent_binding;
    EXPECT_EQ(scene.pose_bindings[0].tangent_binding, binding);
    // The new batch starts at revision 0 and is not requested until ensure_source_tangents is
    // called.
    EXPECT_EQ(scene.batches[own].revision, 0u);

    // A pose change without requests only marks the tangents stale.
    assets::AnimationSample pose;
    pose.frame = pose.next_frame = 1;
    // Frame 1 is idle2, so vertex 0 of the pose buffer moves to z = 2 and the batch revision goes
    // from 0 to 1.
    sample_entity_pose(scene, 0, 0, pose);
    EXPECT_EQ(scene.batches[own].revision, 1u);
    EXPECT_FALSE(scene.tangent_bindings[binding].generated);
    EXPECT_EQ(scene.pose_vertices[0][0].position[2], 2.0f);
    // The next request generates them once.
    ensure_source_tangents(scene, instance);
    EXPECT_TRUE(instance.tangents_requested);
    EXPECT_EQ(scene.tangent_bindings[binding].requests, 1u);
    EXPECT_EQ(scene.batches[own].revision, 2u);
    // A second request on a binding that is already generated leaves the revision at 2.
    ensure_source_tangents(scene, instance);
    EXPECT_EQ(scene.batches[own].revision, 2u);
    // With a request, a pose change regenerates the tangents.
    pose.frame = pose.next_frame = 0;
    sample_entity_pose(scene, 0, 0, pose);
    EXPECT_EQ(scene.batches[own].revision, 3u);
    EXPECT_TRUE(scene.tangent_bindings[binding].generated);
    // A material that no longer decides tangents returns its request.
    instance.material.source_flags_known = 0;
    ensure_source_tangents(scene, instance);
    EXPECT_FALSE(instance.tangents_requested);
    EXPECT_EQ(scene.tangent_bindings[binding].requests, 0u);
}

// A group without frames gets no pose buffer, and sampling a pose leaves its batch revision at 0.
TEST(SceneInstances, StaticGroupsNeedNoPoseBuffer) {
    CraftedWorld world;
    world.model.model = std::make_shared<assets::Model>(model({0}, 1));
    world.model.skins = embedded(1);
    RenderScene scene = world.loader.load();
    prepare_entity_animation(scene, 0);
    EXPECT_TRUE(scene.pose_bindings.empty());
    sample_entity_pose(scene, 0, 0, assets::AnimationSample{});
    EXPECT_EQ(scene.batches[scene.instances[0].batch].revision, 0u);
}

TEST(SceneLoaderBounds, BrokenGeometryFails) {
    const vrel::Settings settings;
    {
        Loader loader(settings, device());
        assets::Mesh& mesh = loader.scene.meshes.emplace_back();
        mesh.vertices.resize(3);
        // Index 3 is past the last of three vertices, which count_and_bound() rejects.
        mesh.indices = {0, 1, 3};
        loader.scene.instances.push_back(loader.batch(mesh, "m", ""));
        EXPECT_EQ(message_of([&] { loader.count_and_bound(); }), "Scene mesh index exceeds vertex count");
    }
    {
        Loader loader(settings, device());
        assets::Mesh& mesh = loader.scene.meshes.emplace_back();
        mesh.vertices.resize(3);
        mesh.vertices[1].position = {1, 1, 1};
        mesh.indices = {0, 1, 2};
        Instance instance = loader.batch(mesh, "m", "");
        // Two transform entries set to the largest float push the transformed geometry past float
        // range.
        instance.transform[0] = std::numeric_limits<float>::max();
        instance.transform[12] = std::numeric_limits<float>::max();
        loader.scene.instances.push_back(instance);
        EXPECT_EQ(message_of([&] { loader.count_and_bound(); }), "Nonfinite transformed scene geometry");
    }
    {
        // Hidden, removed and unknown sprites neither count nor widen; an empty index list counts its vertices.
        Loader loader(settings, device());
        assets::Mesh& mesh = loader.scene.meshes.emplace_back();
        mesh.vertices.resize(3);
        mesh.indices = {0, 1, 2};
        Instance instance = loader.batch(mesh, "m", "");
        // The same instance is pushed four times: invisible, removed, as a sprite and finally on
        // batch 1.
        instance.flags = entity_flag::invisible;
        loader.scene.instances.push_back(instance);
        instance.flags = 0;
        instance.removed = true;
        loader.scene.instances.push_back(instance);
        instance.removed = false;
        instance.sprite = true;
        loader.scene.instances.push_back(instance);
        // Batch 1 copies batch 0 with no indices, so the last instance adds its 3 vertices but no
        // triangles, and bounds stay invalid because nothing widened them.
        loader.scene.batches.push_back(loader.scene.batches[0]);
        loader.scene.batches.back().index_count = 0;
        instance.sprite = false;
        instance.batch = 1;
        loader.scene.instances.push_back(instance);
        loader.count_and_bound();
        EXPECT_EQ(loader.scene.statistics.mesh_vertices, 3u);
        EXPECT_EQ(loader.scene.statistics.mesh_triangles, 0u);
        EXPECT_FALSE(loader.scene.bounds_valid);
    }
}

TEST(SceneTextures, ADdsCubemapIsNoBitmap) {
    RenderScene scene;
    assets::GpuImage cube;
    cube.width = cube.height = 4;
    cube.faces = 6;
    cube.source_format = static_cast<std::uint8_t>(assets::ImageSourceFormat::dds);
    // A six-face DDS image is stored under its name and gives the index that later lookups must
    // return.
    const std::uint32_t index = detail::add_texture(scene, cube, "sky.dds");
    EXPECT_EQ(message_of([&] { cache_texture(scene, "sky.dds", false); }),
              "Original DDS cubemap cannot be bound as a 2D bitmap: sky.dds");
    // Asking for a cubemap finds the stored texture again, with the same index and no second
    // entry.
    EXPECT_EQ(cache_texture(scene, "sky.dds", true), index);
    EXPECT_EQ(scene.textures[index].faces, 6u);
    EXPECT_EQ(scene.textures.size(), 1u);
}

TEST(SceneInstances, EntityWithoutAModel) {
    RenderScene scene;
    scene.world.emplace().entities.emplace_back();
    // The one default entity has no model; index 1 is past the end of the entity list and throws
    // std::out_of_range.
    EXPECT_EQ(message_of([&] { source_model_group(scene, 0, 0); }), "Original entity has no model resource");
    EXPECT_THROW(source_model_group(scene, 1, 0), std::out_of_range);
}

TEST(InspectionCamera, ExtentBeyondFloatRange) {
    RenderScene scene;
    scene.bounds_valid = true;
    // Each axis spans 2e38, which is below the float maximum of about 3.4e38, yet the camera still
    // rejects the box.
    scene.bounds_min = {-1e38f, -1e38f, -1e38f};
    scene.bounds_max = {1e38f, 1e38f, 1e38f};
    EXPECT_EQ(message_of([&] { inspection_camera(scene, 320, 240); }), "Inspection camera extent exceeds float range");
}

}  // namespace
}  // namespace vrel::rendering
