#pragma once

// What one frame hands a renderer: non-owning views into the render scene and
// the frame's records, valid until the next update of the game or the next
// change of the inspection scene; only the camera and the sky frame are copies.

#include <cstdint>
#include <vector>

#include "rendering/material_state.hpp"
#include "rendering/render_scene.hpp"
#include "rendering/source_camera.hpp"
#include "rendering/source_lighting.hpp"

namespace vrel::ui {
struct UiFrame;
}  // namespace vrel::ui
namespace vrel::game {
struct EffectsFrame;
}  // namespace vrel::game

namespace vrel::rendering {

// The source-look bloom settings; only `enabled` ever changes.
struct SourceBloomParameters {
    bool enabled = false;
    int width = 256;
    int height = 256;
    float threshold = 0.279296875f;
    float blur_width = 0.1875f;
    float highlight = 0.46875f;
    float scene_intensity = 0.515625f;
    float glow = 0.09375f;
};

struct FrameSnapshot {
    const RenderScene* scene = nullptr;
    const Instance* instances = nullptr;
    std::uint64_t instance_count = 0;
    CameraState camera;
    const ui::UiFrame* ui = nullptr;
    const NativeGameVisualState* visual = nullptr;
    const SourceBloomParameters* bloom = nullptr;
    const game::EffectsFrame* effects = nullptr;
    const OriginalGammaRamps* gamma = nullptr;
    const SourceLightingState* lighting = nullptr;
    bool material_effects = true;
    SourceSkyFrame sky;
    std::uint64_t visibility_revision = 0;
};

struct SubmittedSceneCounts {
    std::uint64_t mesh_vertices = 0;
    std::uint64_t mesh_triangles = 0;
    std::uint64_t mesh_groups = 0;
    std::uint64_t world_materials = 0;
    std::uint64_t world_models = 0;
    std::uint64_t world_instances = 0;
    std::uint64_t world_entities = 0;
    std::uint64_t world_vertices = 0;
    std::uint64_t world_triangles = 0;
    std::uint64_t world_sprite_entities = 0;
    std::uint64_t world_omitted_sprite_entities = 0;
    std::uint64_t world_hidden_entities = 0;
    std::uint64_t sprite_private_flags_unknown = 0;
    std::uint64_t sprite_cached_euler_unknown = 0;
    std::uint64_t world_unresolved_actions = 0;
    std::uint64_t world_lightmaps = 0;
};

SubmittedSceneCounts submitted_scene_counts(const FrameSnapshot& snapshot);

// A sprite the frame leaves out because its raster state is unknown: present,
// visible and counted in world_omitted_sprite_entities.
bool omitted_sprite(const Instance& instance);

// The snapshot of an inspection scene: every instance, material effects on, visibility revision 1.
FrameSnapshot inspection_frame_snapshot(const RenderScene& scene, const CameraState& camera);

// The drawing order of the frame's instances, shared by both renderers: the
// opaque instances in snapshot order, then the translucent ones farthest first.
// Returns the number of opaque instances (the sky is drawn between the two ranges).
std::size_t source_entity_draw_order(const FrameSnapshot& snapshot, std::vector<std::uint32_t>& order);

}  // namespace vrel::rendering
