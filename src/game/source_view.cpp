/*
 * Fills a view snapshot from the shared state, taking the bloom camera's fields when bloom is on
 * and ready and the primary camera's otherwise. The far clip and aspect always come from the
 * primary camera.
 */
#include "game/source_view.hpp"

#include "game/shared_state.hpp"

namespace vrel::game {

namespace {

// The bloom view always clips at this near distance, whatever the shared state holds.
constexpr physics::Var bloom_clip_near{10463};
// Bits set in flags for no shader and no particle; both lie inside the flags_known mask.
constexpr std::uint32_t no_shader_flag = 0x1000;
constexpr std::uint32_t no_particle_flag = 0x800000;

std::array<physics::Var, 3> components(physics::ScriptVec v) {
    return {v.x, v.y, v.z};
}

}  // namespace

SourceViewSnapshot capture_source_view(const SharedState& shared) {
    SourceViewSnapshot view;
    physics::Var ambient;
    if (shared.bloom_aktif.raw() != 0 && shared.bloom_fx_ok.raw() != 0) {
        view.position = components(shared.bloom_camera_position);
        view.angles = components(shared.bloom_camera_angles);
        view.arc = shared.bloom_camera_arc;
        view.clip_near = bloom_clip_near;
        // The bloom view takes its near plane from the fixed clip distance, while the primary view
        // reads its own camera_near_distance.
        view.near_plane = bloom_clip_near.to_double();
        view.no_shader = shared.bloom_camera_no_shader;
        view.no_particle = shared.bloom_camera_no_particle;
        ambient = shared.bloom_camera_ambient;
    } else {
        view.position = components(shared.camera_position);
        view.angles = components(shared.camera_angles);
        view.arc = shared.camera_arc;
        view.clip_near = shared.camera_clip_near;
        view.near_plane = shared.camera_near_distance;
        view.no_shader = shared.camera_no_shader;
        view.no_particle = shared.camera_no_particle;
        ambient = shared.camera_ambient;
    }
    view.clip_far = shared.camera_clip_far;
    view.pixel_aspect = shared.camera_aspect;
    view.flags = (view.no_shader ? no_shader_flag : 0u) | (view.no_particle ? no_particle_flag : 0u);
    // A shift by 10 floors the raw Q10 ambient to whole units, so raw 51200 gives 50; only 0 to
    // 127 counts as known.
    view.effective_ambient = ambient.raw() >> 10;
    view.effective_ambient_known = view.effective_ambient >= 0 && view.effective_ambient <= 127;
    return view;
}

}  // namespace vrel::game
