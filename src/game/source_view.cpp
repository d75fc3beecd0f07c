#include "game/source_view.hpp"

#include "game/shared_state.hpp"

namespace vrel::game {

SourceViewSnapshot capture_source_view(const SharedState& shared) {
    SourceViewSnapshot view;
    view.clip_far = shared.camera_clip_far;
    view.aspect = shared.camera_aspect;
    if (shared.bloom_aktif.raw() != 0 && shared.bloom_fx_ok.raw() != 0) {
        view.bloom = true;
        view.position = shared.bloom_camera_position;
        view.angles = shared.bloom_camera_angles;
        view.arc = shared.bloom_camera_arc;
        view.ambient = shared.bloom_camera_ambient;
        view.no_shader = shared.bloom_camera_no_shader;
        view.no_particle = shared.bloom_camera_no_particle;
        return view;
    }
    view.position = shared.camera_position;
    view.angles = shared.camera_angles;
    view.arc = shared.camera_arc;
    view.clip_near = shared.camera_clip_near;
    view.near_distance = shared.camera_near_distance;
    view.ambient = shared.camera_ambient;
    view.no_shader = shared.camera_no_shader;
    view.no_particle = shared.camera_no_particle;
    return view;
}

}  // namespace vrel::game
