// The game session's object in the runtime's diagnostics report: the game
// runtime's members, then the session's audio, gamma, bloom, user-interface
// counts, source profile and the source state in the engine's raw numbers.
#include <array>
#include <sstream>
#include <stdexcept>
#include <string_view>

#include "assets/json_text.hpp"
#include "rendering/game_session_impl.hpp"
#include "rendering/source_world_scans.hpp"

namespace vrel {
namespace {

// Names the first seven profile selectors in index order. profile_object writes one key per name
// at the matching index, so this order must match the selector indices.
constexpr std::array<std::string_view, 7> selector_names{"ATQ", "MTQ", "STQ", "CGM", "SHQ", "ANO", "Bloom"};
// The bloom view's near clipping, fixed by the source game.
constexpr std::int32_t bloom_clip_near_raw = 10463;

// Builds the quoted JSON form of the text with append_json_text, then writes it to the stream.
void json_string(std::ostream& out, std::string_view text) {
    std::string quoted;
    assets::append_json_text(quoted, text);
    out << quoted;
}

void key(std::ostream& out, std::string_view name) {
    json_string(out, name);
    out << ':';
}

const char* boolean(bool value) {
    return value ? "true" : "false";
}

// Writes "name":[x,y,z] using the raw integer values of the three components.
void raw_triple(std::ostream& out, std::string_view name, const std::array<physics::Var, 3>& values) {
    key(out, name);
    out << '[' << values[0].raw() << ',' << values[1].raw() << ',' << values[2].raw() << ']';
}

void raw_triple(std::ostream& out, std::string_view name, const physics::ScriptVec& v) {
    raw_triple(out, name, std::array<physics::Var, 3>{v.x, v.y, v.z});
}

void profile_object(std::ostream& out, const assets::SourceProfile& profile) {
    out << '{';
    for (std::size_t i = 0; i < selector_names.size(); ++i)
        out << (i ? "," : "") << '"' << selector_names[i] << "\":" << static_cast<unsigned>(profile.selectors[i]);
    out << '}';
}

// Writes one camera view object. clip_near is passed already raw so that the bloom view can supply
// its fixed constant in place of a Var.
void live_view(std::ostream& out, std::string_view name, const physics::ScriptVec& position,
               const physics::ScriptVec& angles, physics::Var arc, std::int32_t clip_near, physics::Var clip_far,
               physics::Var ambient) {
    key(out, name);
    out << '{';
    raw_triple(out, "position_raw", position);
    out << ',';
    raw_triple(out, "angles_raw", angles);
    out << ",\"arc_raw\":" << arc.raw() << ",\"clip_near_raw\":" << clip_near << ",\"clip_far_raw\":" << clip_far.raw()
        << ",\"ambient_raw\":" << ambient.raw() << '}';
}

}  // namespace

// An entity id at or beyond the body count gives body_present false with null position and angles,
// so a missing body still produces the same keys.
void session_entity_json(std::ostream& out, std::string_view name, std::uint32_t entity,
                         const physics::PhysicsWorld& physics) {
    const bool present = entity < physics.bodies.size();
    physics::ScriptVec position, angles;
    if (present) {
        position = physics::body_source(physics.body(entity).position);
        angles = physics::body_source(physics.body(entity).angles);
    }
    key(out, name);
    out << "{\"entity_id\":" << entity << ",\"body_present\":" << boolean(present) << ',';
    if (present) {
        raw_triple(out, "position_raw", position);
        out << ',';
        raw_triple(out, "angles_raw", angles);
    } else {
        out << "\"position_raw\":null,\"angles_raw\":null";
    }
    out << '}';
}

std::string GameSession::Impl::diagnostics() const {
    // The runtime's report must be a JSON object. Its closing brace is removed so the session's
    // members are appended inside the same object. The final "]}}" then closes the queue array,
    // source_state and the outer object.
    std::string runtime_text = runtime->diagnostics();
    if (runtime_text.empty() || runtime_text.back() != '}')
        throw std::logic_error("Native gameplay diagnostics is not a JSON object");
    runtime_text.pop_back();

    std::ostringstream out;
    out << runtime_text;
    const assets::SourceProfile& profile = scene.world->profile;
    const ui::UiFrame& ui_frame = ui->frame();
    out << ",\"source_callback_frames\":" << completed_frames << ",\"ui_images\":" << ui_frame.images.size()
        << ",\"ui_quads\":" << ui_frame.quads.size() << ",\"gamma_corrected_active\":" << boolean(gamma.use_corrected)
        << ",\"gamma_brightness\":" << gamma_brightness << ",\"source_bloom_enabled\":" << boolean(bloom.enabled)
        << ",\"original_ui_root\":";
    json_string(out, asset_root.string());
    out << ",\"audio_device_error\":";
    json_string(out, audio_device_error);
    out << ",\"audio_device_open\":" << boolean(mixer->mode() == audio::Mode::device) << ",\"source_compile_options\":";
    profile_object(out, profile);

    out << ",\"source_state\":{\"schema_version\":1,\"coverage\":\"observed_player_camera_phase_rng_world_queue\","
           "\"equivalence_scope\":\"not_complete_hidden_controller_ui_particle_actor_local_state\","
           "\"completed_source_frames\":"
        << completed_frames << ",\"last_source_frame_index\":";
    // Null before any completed frame, otherwise completed_frames - 1; for example, 3 frames give
    // index 2. The branch avoids an unsigned wrap at zero.
    if (completed_frames == 0)
        out << "null";
    else
        out << completed_frames - 1;
    out << ",\"phase\":" << static_cast<std::uint32_t>(shared.phase)
        << ",\"phase_request\":" << static_cast<std::uint32_t>(shared.phase_request)
        << ",\"freeze_raw\":" << shared.freeze_mode.raw() << ",\"rng_state\":" << shared.rng_state
        << ",\"rng_calls\":" << shared.rng_calls << ',';
    // Both entity ids come from the bootstrapped components and are checked against the physics
    // body count inside session_entity_json.
    session_entity_json(out, "player", components.p_aracgovde, *physics);
    out << ',';
    session_entity_json(out, "camera_target", components.p_camera_target, *physics);
    out << ',';
    live_view(out, "live_primary_view", shared.camera_position, shared.camera_angles, shared.camera_arc,
              shared.camera_clip_near.raw(), shared.camera_clip_far, shared.camera_ambient);
    out << ',';
    // The bloom view uses the primary view's far clip together with the fixed near clip.
    live_view(out, "live_bloom_view", shared.bloom_camera_position, shared.bloom_camera_angles, shared.bloom_camera_arc,
              bloom_clip_near_raw, shared.camera_clip_far, shared.bloom_camera_ambient);
    out << ',';
    key(out, "retained_draw_view");
    out << '{';
    raw_triple(out, "position_raw", view.position);
    out << ',';
    raw_triple(out, "angles_raw", view.angles);
    out << ",\"arc_raw\":" << view.arc.raw() << ",\"clip_near_raw\":" << view.clip_near.raw()
        << ",\"clip_far_raw\":" << view.clip_far.raw() << ",\"no_shader\":" << boolean(view.no_shader)
        << ",\"no_particle\":" << boolean(view.no_particle) << ",\"flags_value\":" << view.flags
        << ",\"flags_known_mask\":" << view.flags_known << ",\"effective_ambient\":" << view.effective_ambient
        << ",\"effective_ambient_known\":" << boolean(view.effective_ambient_known) << '}';

    out << ",\"source_sky\":{\"prepared\":" << boolean(scene.sky.has_value()) << ",\"resource\":";
    if (scene.sky)
        json_string(out, scene.sky->resource);
    else
        out << "null";
    // frame_eligible is computed from the cached camera, so it reflects the session's own
    // viewport, not the size of any requested frame.
    const bool frame_eligible = scene.sky && game::source_sky_frame(*scene.sky, view, camera, world_shown).valid;
    out << ",\"width\":" << (scene.sky ? scene.sky->width : 0u)
        << ",\"height\":" << (scene.sky ? scene.sky->height : 0u)
        << ",\"stage_known\":" << boolean(scene.sky && scene.sky->stage_known)
        << ",\"stage_enabled\":" << boolean(scene.sky && scene.sky->stage_enabled)
        << ",\"parsed_empty_root_known\":" << boolean(rendering::world_parsed_root_empty(*scene.world))
        << ",\"draw_world\":" << boolean(world_shown) << ",\"projection_known\":" << boolean(camera.projection_known)
        << ",\"frame_eligible\":" << boolean(frame_eligible) << '}';

    // The same profile is written again, here inside source_state under a second key.
    out << ",\"source_compile_profile\":";
    profile_object(out, profile);
    const std::size_t queued = runtime->source_world_queue_size();
    out << ",\"world_queue_count\":" << queued << ",\"ordered_world_queue\":[";
    // Entity ids are listed in queue order by index, separated by commas with no trailing comma.
    for (std::size_t i = 0; i < queued; ++i) out << (i ? "," : "") << runtime->source_world_queued_entity(i);
    out << "]}}";
    return out.str();
}

}  // namespace vrel
