#pragma once

// The synthetic source game's world as the game session hands it to a
// renderer: the render scene and one frame snapshot of a view over the course.
#include "assets/world.hpp"
#include "rendering/frame_snapshot.hpp"
#include "rendering/scene_loader.hpp"
#include "rendering/scene_textures.hpp"
#include "rendering/source_lighting.hpp"

#include <filesystem>
#include <memory>
#include <vector>

namespace vrel::test {

struct SyntheticFrame {
    rendering::RenderScene scene;
    rendering::NativeGameVisualState visual;
    rendering::SourceLightingState lighting;
    rendering::SourceBloomParameters bloom;
    std::vector<rendering::Instance> drawable;
    rendering::FrameSnapshot snapshot;
};

inline std::unique_ptr<SyntheticFrame> synthetic_frame(int width, int height) {
    const std::filesystem::path world_path =
        std::filesystem::path(std::string(VREL_SYNTHETIC_GAME_DIR) + "/kaynak_kap.rvrel::zovozevi.wmb");
    assets::GpuImageRuntimeContext context;
    context.maximum_dimension = 4096;
    assets::WorldScene world =
        assets::load_world(world_path, assets::original_source_profile, assets::original_world_sprite_upload);
    vrel::Settings settings;
    settings.world = world_path;
    auto frame = std::make_unique<SyntheticFrame>();
    frame->scene = rendering::load_render_scene(settings, std::move(world), context);
    rendering::prepare_source_sky(frame->scene, world_path);
    // What the game session establishes before its first frame: the world has
    // no floor tracing and no linked brightness writes, so brightness is known.
    rendering::initialize_source_entity_lighting_caches(frame->scene.entity_lighting, true, true);

    game::SourceViewSnapshot view;
    view.position = {physics::Var(0), physics::Var(0), physics::Var(100 * 1024)};
    view.arc = physics::Var(60 * 1024);
    view.clip_far = physics::Var(5000 * 1024);
    view.near_plane = 10.0;
    view.pixel_aspect = 1.0;
    view.effective_ambient_known = true;
    const rendering::CameraState camera = game::source_camera(view, width, height);
    frame->visual = rendering::source_game_visual_state(*frame->scene.world, {0, 0, 100}, {0, 0, 0});
    frame->lighting = rendering::source_lighting_state(*frame->scene.world, frame->visual);
    rendering::publish_source_view_ambient(frame->lighting, view.effective_ambient, view.effective_ambient_known);

    // Materials whose source values still await data, and normal-mapped
    // models before the session generated their tangents, are refused by the
    // renderer (it never guesses them); the frame shows everything else.
    for (const rendering::Instance& instance : frame->scene.instances) {
        const auto draw = rendering::original_material_draw_state(instance.material, true);
        const auto lighting = rendering::source_lighting_uniforms(
            frame->lighting, instance.material, instance.flags,
            instance.alpha_decision ? &*instance.alpha_decision : nullptr, instance.lighting, &draw, nullptr);
        const rendering::SceneBatch& batch = frame->scene.batches.at(instance.batch);
        const bool tangents = batch.tangent_count == batch.vertex_count && batch.tangent_source != 0;
        if (rendering::material_requires_tangent(draw.technique) ? tangents : lighting.status[0] != 0)
            frame->drawable.push_back(instance);
    }
    rendering::FrameSnapshot& snapshot = frame->snapshot;
    snapshot.scene = &frame->scene;
    snapshot.instances = frame->drawable.data();
    snapshot.instance_count = frame->drawable.size();
    snapshot.camera = camera;
    snapshot.visual = &frame->visual;
    snapshot.lighting = &frame->lighting;
    snapshot.bloom = &frame->bloom;
    snapshot.sky = game::source_sky_frame(*frame->scene.sky, view, camera, true);
    snapshot.visibility_revision = 1;
    return frame;
}

}  // namespace vrel::test
