#pragma once

// The renderer-neutral scene that the loader builds once per run and both
// renderers read: geometry views, textures, instances, sprites, the sky and
// the per-entity lighting caches. Vector indices are the scene's identities.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "assets/animation.hpp"
#include "assets/gpu_image.hpp"
#include "assets/image.hpp"
#include "assets/mesh.hpp"
#include "assets/model.hpp"
#include "assets/source_profile.hpp"
#include "assets/world.hpp"
#include "physics/native_numeric.hpp"
#include "rendering/material_state.hpp"

namespace vrel::rendering {

// One drawable piece of geometry: views into the scene's meshes, index lists or pose buffers.
struct SceneBatch {
    const assets::Vertex* vertices = nullptr;
    std::uint64_t vertex_count = 0;
    const std::uint32_t* indices = nullptr;
    std::uint64_t index_count = 0;
    std::uint64_t revision = 0;
    const std::array<float, 2>* uv1 = nullptr;
    std::uint64_t uv1_count = 0;
    const std::array<float, 4>* tangents = nullptr;
    std::uint64_t tangent_count = 0;
    // 0 none, 1 imported with the mesh, 2 generated at run time.
    std::uint8_t tangent_source = 0;
    std::optional<std::uint64_t> tangent_binding;
};
static_assert(std::is_trivially_copyable_v<SceneBatch>);

// The entity's light level and colour as the source engine worked them out.
struct SourceEntityLightingCache {
    std::int16_t brightness = 127;
    std::array<std::int16_t, 3> brightness_offset{};  // blue, green, red
    std::array<physics::Var, 3> light_color{physics::Var(0x20000), physics::Var(0x20000), physics::Var(0x20000)};
    physics::Var light_range;
    bool brightness_known = false;
    bool brightness_offset_known = false;
    bool light_color_known = false;
    bool light_range_known = false;
};

// Draw categories of Instance::kind.
namespace instance_kind {
inline constexpr std::uint32_t world = 0;
inline constexpr std::uint32_t object_mesh = 1;
inline constexpr std::uint32_t image = 2;
}  // namespace instance_kind

struct Instance {
    std::uint32_t batch = 0;
    std::optional<std::uint32_t> base_texture;
    std::array<float, 16> transform{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    std::string source;
    std::string material_name;
    // The name came from the model's skin (its effect text or its name) because nothing named a
    // material: it labels the instance, and the material stays configured as an unnamed one.
    bool material_name_from_skin = false;
    std::array<float, 4> tint{1.0f, 1.0f, 1.0f, 1.0f};
    std::uint32_t flags = 0;
    std::uint32_t kind = instance_kind::world;
    std::optional<std::uint32_t> entity;
    std::optional<std::uint32_t> group;
    std::optional<std::uint32_t> skin;
    NativeMaterialState material;
    const SourceEntityLightingCache* lighting = nullptr;
    bool sprite = false;
    bool sprite_raster_known = false;
    // 1 private cache flags unknown, 2 conditional Euler cache unknown, 3 both, 0 none.
    std::uint32_t sprite_unknown = 0;
    // Source render state 22: 1 none, 2 cull clockwise, 3 cull counter-clockwise.
    std::uint32_t sprite_cull = 1;
    bool sprite_no_depth_write = false;
    std::optional<float> entity_alpha;
    bool original_model = true;
    std::optional<OriginalModelAlphaDecision> alpha_decision;
    float alpha_percent = 50.0f;
    bool removed = false;
    bool tangents_requested = false;
};

struct PoseBinding {
    const assets::ModelGroup* group = nullptr;
    std::uint64_t buffer = 0;
    std::vector<std::uint32_t> batches;
    assets::AnimationSample sample;
    std::uint32_t entity = 0;
    bool entity_bound = false;
    std::uint32_t group_index = 0;
    bool sampled = false;
    std::optional<std::uint64_t> tangent_binding;
};

struct TangentBinding {
    const assets::Vertex* vertices = nullptr;
    std::uint64_t vertex_count = 0;
    const std::uint32_t* indices = nullptr;
    std::uint64_t index_count = 0;
    std::vector<std::uint32_t> batches;
    std::vector<std::array<float, 4>> tangents;
    std::uint64_t requests = 0;
    bool generated = false;
};

// A sprite entity's pose, built by the render bridge.
struct SourceSpritePose {
    std::array<float, 3> position{};
    std::array<float, 3> angles{};
    std::array<float, 3> orientation{};
    std::array<float, 3> scale{};
    std::uint32_t flags = 0;
    std::uint32_t private_flags = 0;
    std::uint32_t private_flags_known = 0;
    bool euler_known = false;
};

// The view a sprite is rebuilt for.
struct SourceSpriteView {
    float pan = 0.0f;
    float tilt = 0.0f;
    float cull_sign_a = 0.0f;
    float cull_sign_b = 0.0f;
    std::uint32_t flags = 0;
};

struct SourceSprite {
    std::uint32_t entity = 0;
    std::uint32_t batch = 0;
    std::uint32_t mesh = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t instance = 0;
    SourceSpritePose pose;
    SourceSpriteView view;
    bool pose_valid = false;
    float pan = 0.0f;
    float tilt = 0.0f;
    float roll = 0.0f;
    bool placed = false;
};

struct SceneStatistics {
    std::uint64_t mesh_vertices = 0;
    std::uint64_t mesh_triangles = 0;
    std::uint64_t mesh_groups = 0;
    std::uint64_t world_materials = 0;
    std::uint64_t world_models = 0;
    std::uint64_t world_instances = 0;
    std::uint64_t world_entities = 0;
    std::uint64_t world_objects = 0;
    std::uint64_t world_vertices = 0;
    std::uint64_t world_triangles = 0;
    std::uint64_t world_sprite_entities = 0;
    std::uint64_t world_omitted_sprite_entities = 0;
    std::uint64_t world_hidden_entities_all = 0;
    std::uint64_t sprite_private_flags_unknown = 0;
    std::uint64_t sprite_cached_euler_unknown = 0;
    std::uint64_t world_unresolved_actions = 0;
    std::uint64_t world_lightmaps = 0;
    std::uint64_t world_unknown_effect_materials = 0;
    std::uint64_t world_hidden_entities = 0;
};

struct SourceSkyFace {
    std::uint32_t batch = 0;
    std::uint32_t texture = 0;
    NativeMaterialState material;
    OriginalModelAlphaDecision alpha_decision;
};

// Entity flag of the sky faces: ambient from the light colour, no fog.
inline constexpr std::uint32_t sky_face_flags = 0x08000000u;

struct SourceSkyBinding {
    std::string resource;
    std::array<SourceSkyFace, 6> faces{};
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t flags = sky_face_flags;
    SourceEntityLightingCache lighting;
    bool stage_enabled = false;
    bool stage_known = false;
};

struct RenderScene {
    std::optional<assets::WorldScene> world;
    std::optional<assets::Model> model;
    std::vector<assets::Mesh> meshes;
    std::vector<std::vector<assets::Vertex>> pose_vertices;
    std::vector<PoseBinding> pose_bindings;
    std::vector<TangentBinding> tangent_bindings;
    std::string animation_clip;
    std::vector<std::vector<std::uint32_t>> index_lists;
    std::vector<assets::Image> textures;
    std::vector<assets::GpuImage> gpu_images;
    std::vector<std::uint32_t> referenced_textures;
    std::vector<std::string> texture_keys;
    std::vector<SceneBatch> batches;
    std::vector<Instance> instances;
    std::vector<SourceSprite> sprites;
    std::optional<SourceSkyBinding> sky;
    std::vector<SourceEntityLightingCache> entity_lighting;
    SceneStatistics statistics;
    std::array<float, 3> bounds_min{};
    std::array<float, 3> bounds_max{};
    bool bounds_valid = false;
    std::array<std::uint8_t, 768> palette{};
    bool palette_valid = false;
    assets::SourceProfile source_profile{};
    std::optional<assets::GpuImageRuntimeContext> runtime_context;
    std::uint64_t instance_revision = 0;
    std::uint64_t view_cut_count = 1;

    RenderScene() = default;
    RenderScene(RenderScene&&) noexcept = default;
    RenderScene& operator=(RenderScene&&) noexcept = default;
    RenderScene(const RenderScene&) = delete;
    RenderScene& operator=(const RenderScene&) = delete;
};

}  // namespace vrel::rendering
