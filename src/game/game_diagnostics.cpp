/*
 * Builds the runtime's diagnostics report as one JSON object string. A small writer tracks whether
 * a comma is due, and diagnostics() walks the shared state, component ids, world scene, actor
 * coverage, audio and particle frame in a fixed member order, adding counts derived from the world
 * entities and path ids. Script variables are gathered once into a name and raw-value table that
 * is printed twice, as unit values and as raw integers. The phase must index the phase names, or
 * the report throws before anything is written.
 */
#include <array>
#include <cstdint>
#include <cstdlib>
#include <locale>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "assets/json_text.hpp"
#include "game/bootstrap_tables.hpp"
#include "game/game_runtime_impl.hpp"
#include "game/world_actor_source_owners.hpp"

namespace vrel::game {

using physics::Var;

namespace {

// Indexed by the shared phase number; the runtime's paused and results constants, 5 and 6, match
// these positions.
constexpr std::array<std::string_view, 7> phase_names{"menu", "selection", "intro",  "countdown",
                                                      "race", "paused",    "results"};
// Helper entities whose action equals this string are counted as leaf entities in the report.
constexpr std::string_view leaf_action = "tl1_LeaveInit";

using ScriptVariable = std::pair<std::string_view, std::int32_t>;

// The script variables the report prints by name, in its order; the first
// two that are not shared-state members come from the runtime and the robot.
std::array<ScriptVariable, 78> script_variables(const SharedState& s, Var source_ticks, Var robot_percent) {
    // Each entry pairs the printed name with the raw value read at call time, so the table is a
    // snapshot, and its order is the order of both the unit section and the raw section.
    return {{
        {"source_ticks", source_ticks.raw()},
        {"arac_ivme", s.arac_ivme.raw()},
        {"arac_vites_no", s.arac_vites_no.raw()},
        {"turbo_ekle_miktar", s.turbo_ekle_miktar.raw()},
        {"model_robot_ok", s.model_robot_ok.raw()},
        {"arac_durum_tip", s.arac_durum_tip.raw()},
        {"robot_percent", robot_percent.raw()},
        {"camera_tipno", s.camera_tipno.raw()},
        {"oyun_oynanabilir", s.oyun_oynanabilir.raw()},
        {"ghost_reset_ok", s.ghost_reset_ok.raw()},
        {"ghost_yaris_start", s.ghost_yaris_start.raw()},
        {"freeze_mode", s.freeze_mode.raw()},
        {"checkpoint_no", s.checkpoint_no.raw()},
        {"t_oyun_zaman", s.t_oyun_zaman.raw()},
        {"game_over_ok", s.game_over_ok.raw()},
        {"gameover_panel_acik", s.gameover_panel_acik.raw()},
        {"hud_vites_frame", s.hud_vites_frame.raw()},
        {"hud_motor_frame", s.hud_motor_frame.raw()},
        {"loading_progress", s.loading_progress.raw()},
        {"selected_ghost", s.selected_ghost.raw()},
        {"arac_max_hiz", s.arac_max_hiz.raw()},
        {"arac_gidis_pan", s.arac_gidis_pan.raw()},
        {"arac_gidis_tilt", s.arac_gidis_tilt.raw()},
        {"arac_turbo", s.arac_turbo.raw()},
        {"start_turbo", s.start_turbo.raw()},
        {"vrel_leftright_yon", s.vrel_leftright_yon.raw()},
        {"arac_vites_ivme", s.arac_vites_ivme.raw()},
        {"motor_ses_ivme", s.motor_ses_ivme.raw()},
        {"motor_ses_volume", s.motor_ses_volume.raw()},
        {"vrel_vites1_time", s.vrel_vites1_time.raw()},
        {"vrel_vites7_time", s.vrel_vites7_time.raw()},
        {"arac_pati_aktif", s.arac_pati_aktif.raw()},
        {"yercekimi_gucu", s.yercekimi_gucu.raw()},
        {"yc_alt_mesafe", s.yc_alt_mesafe.raw()},
        {"vrel_guncel_havazaman", s.vrel_guncel_havazaman.raw()},
        {"vrel_eski_havazaman", s.vrel_eski_havazaman.raw()},
        {"vrel_havadongu_no", s.vrel_havadongu_no.raw()},
        {"vrel_dusme_dist", s.vrel_dusme_dist.raw()},
        {"vrel_yere_carpma", s.vrel_yere_carpma.raw()},
        {"toprak_yol_ok", s.toprak_yol_ok.raw()},
        {"collision_ok", s.collision_ok.raw()},
        {"crash_hedef", s.crash_hedef.raw()},
        {"crash_miktar", s.crash_miktar.raw()},
        {"crash_totaltime", s.crash_totaltime.raw()},
        {"body_skill2", s.body_skill2.raw()},
        {"robot_action_no", s.robot_action_no.raw()},
        {"robot_frame_no", s.robot_frame_no.raw()},
        {"temp_ghostframe", s.temp_ghostframe.raw()},
        {"r_kayma_fark", s.r_kayma_fark.raw()},
        {"cam_path_pan", s.cam_path_pan.raw()},
        {"cam_path_tilt", s.cam_path_tilt.raw()},
        {"cam_path_up", s.cam_path_up.raw()},
        {"cam_path_xy", s.cam_path_xy.raw()},
        {"cam_path_dist", s.cam_path_dist.raw()},
        {"cam_path_ivme", s.cam_path_ivme.raw()},
        {"camera_tip_no", s.camera_tip_no.raw()},
        {"camrec_regno", s.camrec_regno.raw()},
        {"checkpoint_oldframe", s.checkpoint_oldframe.raw()},
        {"t_oyun_bonus", s.t_oyun_bonus.raw()},
        {"race_lap", s.race_lap.raw()},
        {"level_restart_no", s.level_restart_no.raw()},
        {"smart_menu_islem", s.smart_menu_islem.raw()},
        {"oyunici_panel_acik", s.oyunici_panel_acik.raw()},
        {"min_ghost_dist", s.min_ghost_dist.raw()},
        {"black_alpha", s.black_alpha.raw()},
        {"ghost_rekor", s.ghost_rekor.raw()},
        {"local_ghost_ticks", s.local_ghost_ticks.raw()},
        {"checkpoint_delta_ticks", s.checkpoint_delta_ticks.raw()},
        {"gauge_needle_roll", s.gauge_needle_roll.raw()},
        {"particle_count", s.particle_count.raw()},
        {"camera_arc", s.camera_arc.raw()},
        {"camera_clip_near", s.camera_clip_near.raw()},
        {"camera_clip_far", s.camera_clip_far.raw()},
        {"bloom_camera_arc", s.bloom_camera_arc.raw()},
        {"bloom_aktif", s.bloom_aktif.raw()},
        {"bloom_fx_ok", s.bloom_fx_ok.raw()},
        {"mouse_mode", s.mouse_mode.raw()},
        {"d3d_anisotropy", s.d3d_anisotropy.raw()},
    }};
}

// Writes members separated by single commas, no blanks; numbers with 17 significant digits.
class JsonOut {
public:
    JsonOut() {
        // The classic locale keeps the decimal point a dot and adds no digit grouping, whatever
        // the global locale is, which JSON output needs.
        out_.imbue(std::locale::classic());
        out_.precision(17);
    }

    // Opening a container resets the flag, so its first member gets no leading comma.
    void open(char brace) {
        out_ << brace;
        first_ = true;
    }
    // Closing counts the container as one written value, so the next sibling at the outer level is
    // preceded by a comma.
    void close(char brace) {
        out_ << brace;
        first_ = false;
    }
    // The name gets the same escaping as text values, then a colon; the caller must write the
    // value straight after.
    void key(std::string_view name) {
        separator();
        text(name);
        out_ << ':';
    }
    // A value inside an array.
    void item() { separator(); }

    // Builds the escaped form with the asset JSON helper in a temporary string, then streams it.
    void text(std::string_view value) {
        std::string escaped;
        assets::append_json_text(escaped, value);
        out_ << escaped;
    }
    // Writes a Var's unit value as a double; where the report also needs exact values, the raw
    // integer is printed separately.
    void units(Var value) { out_ << value.to_double(); }
    void number(double value) { out_ << value; }
    void uint(std::uint64_t value) { out_ << value; }
    void integer(std::int64_t value) { out_ << value; }
    void boolean(bool value) { out_ << (value ? "true" : "false"); }

    void member(std::string_view name, std::string_view value) {
        key(name);
        text(value);
    }
    void member_units(std::string_view name, Var value) {
        key(name);
        units(value);
    }
    void member_uint(std::string_view name, std::uint64_t value) {
        key(name);
        uint(value);
    }
    void member_int(std::string_view name, std::int64_t value) {
        key(name);
        integer(value);
    }
    void member_bool(std::string_view name, bool value) {
        key(name);
        boolean(value);
    }
    // The three coordinates are written inline as a JSON array without open and close, so the
    // comma flag is handled here directly.
    void vector(std::string_view name, physics::Vec3 v) {
        key(name);
        out_ << '[' << v.x << ',' << v.y << ',' << v.z << ']';
        first_ = false;
    }
    void vector_units(std::string_view name, physics::ScriptVec v) {
        vector(name, {v.x.to_double(), v.y.to_double(), v.z.to_double()});
    }
    // Prints the raw integers, so values can be compared exactly without going through a double.
    void vector_raw(std::string_view name, physics::ScriptVec v) {
        key(name);
        out_ << '[' << v.x.raw() << ',' << v.y.raw() << ',' << v.z.raw() << ']';
    }
    // Writes each element's raw integer; calling item() before each element puts commas between
    // elements but not before the first.
    template <std::size_t N>
    void array_raw(std::string_view name, const std::array<Var, N>& values) {
        key(name);
        open('[');
        for (const Var v : values) {
            item();
            integer(v.raw());
        }
        close(']');
    }

    std::string str() const { return out_.str(); }

private:
    // Every key and every array item calls this. After open the flag is true, so the first sibling
    // only clears it and each later sibling gets a comma.
    void separator() {
        if (!first_) out_ << ',';
        first_ = false;
    }

    std::ostringstream out_;
    bool first_ = true;
};

}  // namespace

// The phase check comes first, so a bad phase throws before any lookup or output.
std::string GameRuntime::Impl::diagnostics() const {
    const SharedState& s = context.shared;
    if (s.phase < 0 || s.phase >= static_cast<std::int32_t>(phase_names.size()))
        throw std::logic_error("Invalid game phase");
    const ComponentIds& ids = context.components;
    const assets::WorldScene& world = context.world;
    // Both bodies are looked up once, by the ids in the component table, and their position and
    // angle vectors are written further down.
    const physics::Body& body = context.physics.body(ids.p_aracgovde);
    const physics::Body& target = context.physics.body(ids.p_camera_target);

    const std::size_t entities = world.entities.size();
    std::uint64_t original = 0;
    std::uint64_t leaves = 0;
    for (const auto& entity : world.entities) {
        // An entity with an object index counts as original; of the rest, those running the leaf
        // action count as leaves, so every leaf is also a helper.
        if (entity.index != unset_entity)
            ++original;
        else if (entity.action == leaf_action)
            ++leaves;
    }
    std::uint64_t bound_paths = 0;
    // Path ids at or past the entity count are treated as unbound; for example, paths {3, 900} in
    // a 500-entity world give 1.
    for (const auto path : ids.paths)
        if (path < entities) ++bound_paths;
    const WorldActors::Coverage coverage = actors.coverage();
    // Built once, so the unit section and the raw section print the same values.
    const auto variables = script_variables(s, source_ticks, robot.percent);

    JsonOut j;
    // The whole report is a single object; each member below sits at its top level unless it is
    // written between an open and a close.
    j.open('{');
    j.member("game_mode", "native-source-port");
    j.member("numeric_parity", "not-proven");
    j.member("scheduler_parity", "not-proven");
    // Indexed only after the range check at the top, so the cast to size_t never sees a negative
    // value.
    j.member("phase", phase_names[static_cast<std::size_t>(s.phase)]);
    j.member_uint("source_frames", source_frames);
    j.member_uint("paused_frames", paused_frames);
    j.member_uint("prepared_world_entities", entities);
    j.member_uint("bound_paths", bound_paths);
    j.member_uint("bound_pickups", ids.pickups.size());
    j.member_bool("vehicle_controller_launched", vehicle_controller_launched);
    j.member_units("source_ticks", source_ticks);
    j.member_uint("prepared_original_world_entities", original);
    // Helpers are the prepared entities that are not original; the subtraction cannot underflow,
    // because original counts a subset of the same entities.
    j.member_uint("prepared_helper_entities", entities - original);
    j.member_uint("prepared_leaf_entities", leaves);
    // Original entities count as source-loaded only once the actors report their actions as
    // queued; until then this is 0.
    j.member_uint("source_loaded_world_entities", coverage.queued ? original : 0);
    j.member_uint("source_born_leaf_entities", coverage.leaves.born);
    j.member_uint("source_initialized_leaf_entities", coverage.leaves.initialized);

    j.key("source_profile");
    j.open('{');
    static constexpr std::array<std::string_view, 7> selector_keys{"atq", "mtq", "stq", "cgm", "shq", "ano", "bloom"};
    // The seven keys follow the profile's selector order: key i reads profile[i].
    for (std::size_t i = 0; i < selector_keys.size(); ++i) j.member_uint(selector_keys[i], world.profile[i]);
    j.close('}');
    j.key("particle_source_count");
    j.open('{');
    j.member_units("value", s.particle_count);
    j.member_int("raw", s.particle_count.raw());
    j.close('}');
    j.key("camera_far_source");
    j.open('{');
    // Groups the cgm selector with the far clip value, given both as units and as raw.
    j.member_uint("cgm", world.profile[assets::SourceSelector::cgm]);
    j.member_units("clip_far", s.camera_clip_far);
    j.member_int("clip_far_raw", s.camera_clip_far.raw());
    j.close('}');

    j.member("runtime_phase_order",
             "source-processes,source-ui-continuation,keyboard,particles,audio,ui1,frame-publication,ui2");
    j.member("keyboard_callback_scope", "recovered-press-latch-order");
    // Offline mode reports the mixer rendering into the runtime's own buffer; any other mode
    // reports a device.
    j.member("audio_mode", context.audio.mode() == audio::Mode::offline ? "offline-real-mixer" : "device");
    j.member_int("audio_output_rate", context.audio.output_rate());
    j.member_uint("audio_rendered_frames", context.audio.rendered_frames());

    j.key("world_source_actions");
    j.open('{');
    j.member_bool("queued", coverage.queued);
    j.member_bool("started", coverage.started);
    j.member_uint("pending_entries", coverage.pending_entries);
    j.member_uint("source_queue_size", coverage.source_queue_size);
    j.member_uint("first_queued_id", coverage.first_queued_id);
    j.member_uint("cycles", coverage.cycles);
    j.member_uint("active_cycles", coverage.active_cycles);
    j.member_uint("facing", coverage.facing);
    j.member_uint("active_facing", coverage.active_facing);
    j.member_uint("skins", coverage.skins);
    j.member_uint("active_skins", coverage.active_skins);
    j.member_uint("banners", coverage.banners);
    j.member_uint("active_banners", coverage.active_banners);
    j.member_uint("water", coverage.water);
    j.member_uint("helicopters", coverage.paths.helicopters);
    j.member_uint("active_helicopters", coverage.paths.active_helicopters);
    j.member_uint("trios", coverage.paths.trios);
    j.member_uint("active_trios", coverage.paths.active_trios);
    j.member_uint("schools", coverage.paths.schools);
    j.member_uint("active_schools", coverage.paths.active_schools);
    j.member_uint("gated_entities", coverage.paths.gated_entities);
    j.key("leaves");
    j.open('{');
    j.member_bool("queued", coverage.leaves.queued);
    j.member_uint("trees", coverage.leaves.trees);
    j.member_uint("prepared", coverage.leaves.prepared);
    j.member_uint("pending_trees", coverage.leaves.pending_trees);
    j.member_uint("born", coverage.leaves.born);
    j.member_uint("initialized", coverage.leaves.initialized);
    j.member_uint("pending_callbacks", coverage.leaves.pending_callbacks);
    j.close('}');
    j.key("first_cycle");
    j.open('{');
    j.member_uint("entity_id", coverage.first_cycle_entity);
    j.member_units("frame", coverage.first_cycle_frame);
    j.member_int("frame_raw", coverage.first_cycle_frame.raw());
    j.close('}');
    j.key("first_skin");
    j.open('{');
    j.member_uint("entity_id", coverage.first_skin_entity);
    j.member_units("frame", coverage.first_skin_frame);
    j.member_int("frame_raw", coverage.first_skin_frame.raw());
    j.member_int("skin", static_cast<std::int32_t>(coverage.first_skin_skin));
    j.close('}');
    j.key("first_banner");
    j.open('{');
    j.member_uint("entity_id", coverage.first_banner_entity);
    j.member_units("frame", coverage.first_banner_frame);
    j.member_int("frame_raw", coverage.first_banner_frame.raw());
    j.member_units("wait", coverage.first_banner_wait);
    j.member_int("wait_raw", coverage.first_banner_wait.raw());
    j.member_bool("reverse", coverage.first_banner_reverse);
    j.close('}');
    // This close ends world_source_actions; the one before it ended first_banner.
    j.close('}');

    j.key("world_action_queue");
    j.open('[');
    // Lists each queued entity id in queue order, for every index below the reported queue size.
    for (std::size_t i = 0; i < coverage.source_queue_size; ++i) {
        j.item();
        j.uint(actors.queued_entity(i));
    }
    j.close(']');
    j.member("world_action_start_scope", "original-mode1-queued-initial");
    j.member("world_action_order_scope", "cross-family/load-progress-order-unproven");

    j.key("world_action_source_owners");
    j.open('[');
    // One object per entry of the owner table, with the source file looked up by action name.
    for (const auto& owner : world_actor_source_owners) {
        j.item();
        j.open('{');
        j.member("action", owner.action);
        j.member("native_owner", owner.native_owner);
        j.member("source_file", world_actor_source_file(owner.action));
        j.member_uint("source_begin", owner.begin);
        j.member_uint("source_end", owner.end);
        j.close('}');
    }
    j.close(']');

    j.key("component_bindings");
    j.open('{');
    for (const auto& row : components) {
        // Each row holds a pointer to a ComponentIds member, so this reads the id bound under that
        // row's binding name.
        const std::uint32_t index = ids.*row.slot;
        j.key(row.binding);
        j.open('{');
        j.member_uint("entity_id", index);
        // An id outside the entity list prints only entity_id; model details are added only when
        // the entity's model index is also in range.
        if (index < entities) {
            const auto& entity = world.entities[index];
            j.member_uint("object_index", entity.index);
            j.member_uint("model_index", entity.model);
            j.member("source_resource", entity.file);
            j.member("source_action", entity.action);
            if (entity.model < world.models.size()) {
                const auto& model = world.models[entity.model];
                j.member("model_resource", model.path.generic_string());
                j.member("morphed_resource", model.binding_model_path.generic_string());
            }
        }
        j.close('}');
    }
    j.close('}');

    j.key("pickup_entities");
    j.open('[');
    // Pickup ids are printed as stored, with no range check against the entity list.
    for (const auto pickup : ids.pickups) {
        j.item();
        j.uint(pickup);
    }
    j.close(']');
    j.key("inspection_unresolved_actions");
    j.open('[');
    // Each report line from the world scene is escaped as one JSON string.
    for (const auto& action : world.report_lines) {
        j.item();
        j.text(action);
    }
    j.close(']');
    // The runtime clears this before each start and before each deferred restart reset, so a
    // refusal message left here belongs to the latest attempt.
    j.member("record_error", s.record_error);
    j.member("effects_diagnostics", effects.diagnostics());

    j.vector("body_position", body.position);
    j.vector("body_angles", body.angles);
    j.vector("camera_target_position", target.position);
    j.vector_units("camera_position", s.camera_position);
    j.vector_units("camera_angles", s.camera_angles);
    j.vector_units("bloom_camera_position", s.bloom_camera_position);
    j.vector_units("bloom_camera_angles", s.bloom_camera_angles);

    // Starts at 1 because the first entry, source_ticks, was already written as a unit member
    // above, and writing it again would duplicate the key.
    for (std::size_t i = 1; i < variables.size(); ++i) j.member_units(variables[i].first, Var{variables[i].second});

    // Widened to 64 bits before the absolute value and the multiply, so neither overflows for any
    // 32-bit raw value. Example: raw 102400 gives 102400 × 819 = 83865600, shifted right by 10 to
    // 81900, divided by 1024 to 79.
    const std::int64_t speed = std::llabs(static_cast<std::int64_t>(s.arac_ivme.raw()));
    j.member_int("hud_speed", ((speed * 819) >> 10) / 1024);
    j.member_int("robot_phase", static_cast<std::int32_t>(robot.phase));
    j.member_bool("gamma_corrected_active", s.gamma_corrected_active);
    j.member_bool("help_visible", s.help_visible);
    j.member_bool("loading_visible", s.loading_visible);
    j.member_int("loading_stage", s.loading_stage);
    j.member_uint("body_entity", ids.p_aracgovde);
    j.member_uint("camera_target_entity", ids.p_camera_target);
    j.member_uint("selected_path_entity", s.selected_path_entity);
    j.key("path_entities");
    j.open('[');
    for (const auto path : ids.paths) {
        j.item();
        j.uint(path);
    }
    j.close(']');

    j.key("source_raw");
    j.open('{');
    // Here every entry, source_ticks included, is printed as its raw integer.
    for (const auto& [name, raw] : variables) j.member_int(name, raw);
    j.close('}');
    j.key("source_vector_raw");
    j.open('{');
    j.vector_raw("arac_cekimkuvveti", s.arac_cekimkuvveti);
    j.vector_raw("crash_angle", s.crash_angle);
    j.vector_raw("crash_target", s.crash_target);
    j.vector_raw("camera_position", s.camera_position);
    j.vector_raw("camera_angles", s.camera_angles);
    j.vector_raw("bloom_camera_position", s.bloom_camera_position);
    j.vector_raw("bloom_camera_angles", s.bloom_camera_angles);
    j.close('}');
    j.key("source_array_raw");
    j.open('{');
    j.array_raw("path_dist_diz", s.path_dist_diz);
    j.array_raw("path_top_no", s.path_top_no);
    j.array_raw("t_point_zaman", s.t_point_zaman);
    j.array_raw("ghost_point_time", s.ghost_point_time);
    j.close('}');

    // The counters come from the last published particle frame, while effect_requests reads the
    // shared count of the current update.
    const EffectsFrame& frame = effects.frame();
    j.member_uint("effect_requests", s.effect_request_count);
    j.member_int("effect_particles", frame.active);
    j.member_uint("effects_emitted", frame.emitted);
    j.member_uint("effects_expired", frame.expired);
    j.member_uint("effects_allocation_failures", frame.allocation_failures);
    j.member_uint("effects_recycled", frame.recycled);
    j.member("rng_scope", "original-sdk-algorithm-port");
    j.member("rng_order_scope", "native-enginecall-scope/order-unproven");
    // The state and call count let two reports be checked for the same sequence of random draws.
    j.member_uint("rng_state", s.rng_state);
    j.member_uint("rng_calls", s.rng_calls);
    j.close('}');
    return j.str();
}

}  // namespace vrel::game
