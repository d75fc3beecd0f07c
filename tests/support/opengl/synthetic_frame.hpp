#pragma once

// The synthetic source game's world as the game session hands it to a
// renderer: the render scene and one frame snapshot of a view over the course.
#include "assets/world.hpp"
#include "rendering/frame_snapshot.hpp"
#include "rendering/scene_instances.hpp"
#include "rendering/scene_loader.hpp"
#include "rendering/scene_textures.hpp"
#include "rendering/source_lighting.hpp"
#include "support/synthetic/synthetic_world.hpp"

#include <algorithm>
#include <array>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace vrel::test {

struct SyntheticFrame {
    rendering::RenderScene scene;
    rendering::NativeGameVisualState visual;
    rendering::SourceLightingState lighting;
    rendering::SourceBloomParameters bloom;
    // The light level a running game gives every entity (the world's neutral brightness, no offsets), so
    // the models the source sun lights can draw as they do in a game.
    rendering::SourceEntityLightingCache entity_lighting;
    std::vector<rendering::Instance> drawable;
    rendering::FrameSnapshot snapshot;
};

// Where the frame looks from: a source position and pan, tilt and roll in degrees.
struct SyntheticView {
    std::array<double, 3> position{0, 0, 100};
    std::array<double, 3> angles{0, 0, 0};
    // Stand the world's sprites where the game's render bridge does each
    // update, facing this view; unplaced sprites are not drawn.
    bool place_sprites = false;
};

inline std::unique_ptr<SyntheticFrame> synthetic_frame(int width, int height, const SyntheticView& eye = {}) {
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
    for (std::size_t i = 0; i < 3; ++i) {
        view.position[i] = physics::Var::from_float(static_cast<float>(eye.position[i]));
        view.angles[i] = physics::Var::from_float(static_cast<float>(eye.angles[i]));
    }
    view.arc = physics::Var(60 * 1024);
    view.clip_far = physics::Var(5000 * 1024);
    view.near_plane = 10.0;
    view.pixel_aspect = 1.0;
    view.effective_ambient_known = true;
    const rendering::CameraState camera = game::source_camera(view, width, height);
    frame->visual =
        rendering::source_game_visual_state(*frame->scene.world, {eye.position[0], eye.position[1], eye.position[2]},
                                            {eye.angles[0], eye.angles[1], eye.angles[2]});
    frame->lighting = rendering::source_lighting_state(*frame->scene.world, frame->visual);
    rendering::publish_source_view_ambient(frame->lighting, view.effective_ambient, view.effective_ambient_known);
    if (eye.place_sprites) {
        for (const rendering::SourceSprite& sprite : frame->scene.sprites) {
            const assets::WorldEntity& entity = frame->scene.world->entities.at(sprite.entity);
            rendering::SourceSpritePose pose;
            pose.position = entity.origin;
            pose.angles = entity.angles;
            pose.scale = entity.scale;
            pose.flags = entity.flags;
            pose.private_flags_known = 0x520000;
            pose.euler_known = true;
            rendering::SourceSpriteView sprite_view;
            sprite_view.pan = static_cast<float>(eye.angles[0]);
            sprite_view.tilt = static_cast<float>(eye.angles[1]);
            sprite_view.cull_sign_a = camera.projection[0];
            sprite_view.cull_sign_b = camera.projection[5];
            rendering::synchronize_source_sprite(frame->scene, sprite.entity, pose, sprite_view);
        }
        rendering::capture_original_root_alpha(frame->scene);
    }

    frame->entity_lighting.brightness_known = true;
    frame->entity_lighting.brightness_offset_known = true;
    frame->entity_lighting.light_color_known = true;
    frame->entity_lighting.light_range_known = true;
    for (rendering::Instance& instance : frame->scene.instances)
        if (instance.entity && instance.lighting == nullptr) instance.lighting = &frame->entity_lighting;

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

// The flower sprite by the start gate, the synthetic world's one shadow
// caster (the models draw blended and cast nothing), seen over the ground its
// shadow falls on; null when the world has no flower.
inline std::unique_ptr<SyntheticFrame> synthetic_flower_frame(int width, int height) {
    const auto world = synthetic::synthetic_world();
    const auto flower = std::find_if(world.entities.begin(), world.entities.end(),
                                     [](const auto& e) { return e.file == "cicek_1.bmp"; });
    if (flower == world.entities.end()) return nullptr;
    SyntheticView eye;
    eye.position = {flower->origin[0] - 150.0, flower->origin[1], flower->origin[2] + 40.0};
    eye.angles = {0.0, -20.0, 0.0};
    eye.place_sprites = true;
    return synthetic_frame(width, height, eye);
}

// The terrain among the frame's drawn instances, or null.
inline rendering::Instance* synthetic_ground(SyntheticFrame& frame) {
    const auto ground = std::find_if(frame.drawable.begin(), frame.drawable.end(), [](const rendering::Instance& i) {
        return i.source.find("sentetik_zemin.mdl") != std::string::npos;
    });
    return ground == frame.drawable.end() ? nullptr : &*ground;
}

// Lights the terrain with the source sun, as a named source material is.
inline void light_synthetic_ground_with_the_sun(rendering::Instance& ground) {
    ground.material.albedo = 50.2177734375f;
    ground.material.diffuse = {1.0f, 1.0f, 1.0f, 1.0f};
}

}  // namespace vrel::test
