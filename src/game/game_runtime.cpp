/*
 * Drives each update behind a pimpl: advance runs the source processes, dispatch applies menu
 * commands, and finish handles the pause and help keys, then updates the effects and renders
 * offline audio. An update may first run a deferred restart reset and then the robot's auxiliary
 * step. After that comes either a menu or frozen path that only feeds the engine sound, or the
 * active path, which counts ticks, steps loading or the race camera, respawns on a falling reset
 * flag and hands control between vehicle and robot. When the ghost save refuses a restart, the
 * saved pre-restart state comes back.
 */
#include "game/game_runtime.hpp"

#include <map>
#include <stdexcept>

#include "assets/resource_catalog.hpp"
#include "audio/clip.hpp"
#include "game/bootstrap.hpp"
#include "game/bootstrap_tables.hpp"
#include "game/game_runtime_impl.hpp"
#include "game/runtime_tables.hpp"
#include "game/sound_aliases.hpp"
#include "game/source_view.hpp"

namespace vrel::game {

using physics::Var;

namespace {

// One unit in raw Var terms; full_percent is 100 such units.
constexpr Var one{1024};
constexpr Var full_percent{102400};
// Loading progress rises by step x 2.5 per update: 1.25 % at half a tick.
constexpr Var loading_rate{2560};
// These match positions 5 and 6 of the phase names in the diagnostics report.
constexpr std::int32_t paused_phase = 5;
constexpr std::int32_t results_phase = 6;

// Converts a script vector, component by component, to the doubles that bodies use.
physics::Vec3 body_vector(physics::ScriptVec v) {
    return {v.x.to_double(), v.y.to_double(), v.z.to_double()};
}

}  // namespace

// The context holds the addresses of effects and the clip table, and actors is built from the
// context, so those members must already exist when each is used.
GameRuntime::Impl::Impl(assets::WorldScene& world, physics::PhysicsWorld& physics, audio::Audio& audio,
                        SharedState& shared, ComponentIds& components, std::vector<VisualState>& visuals,
                        std::filesystem::path dir)
    : data_dir(std::move(dir)),
      effects(data_dir),
      context{world, physics, audio, shared, components, visuals, data_dir, clips, &effects},
      actors(context) {
    shared.player_name = source_player_name();
    if (audio.mode() == audio::Mode::offline) {
        output_rate = static_cast<std::uint32_t>(audio.output_rate());
        // Holds the largest per-update render, the rate divided by 32 and rounded up, in frames of
        // two floats: at 44100 Hz this is 1379 frames, or 2758 floats.
        offline_buffer.assign(static_cast<std::size_t>((output_rate + 31) / 32) * 2, 0.0f);
    }
    // Sounds are bound before the motor clips are fetched, because clip() throws for any alias not
    // yet in the table.
    bind_sounds();
    audio::MotorClips motor_clips{
        context.clip(motor_sound_aliases[0]), context.clip(motor_sound_aliases[1]),
        context.clip(motor_sound_aliases[2]), context.clip(motor_sound_aliases[3]),
        context.clip(motor_sound_aliases[4]), context.clip(motor_sound_aliases[5]),
        context.clip(motor_sound_aliases[6]),
    };
    motor = std::make_unique<audio::MotorAudio>(audio, std::move(motor_clips));
    initialize_game_physics(context);
    race_camera.initialize(context);
    effects.initialize(context);
}

GameRuntime::Impl::~Impl() {
    // The physics event hook's lambda holds a pointer to this context, so the hook is cleared
    // before the context goes away.
    actors.teardown(context);
    context.physics.event_hook = nullptr;
}

void GameRuntime::Impl::bind_sounds() {
    // Resolves every alias against the resource script with the original source profile; paths
    // follows the alias order.
    const auto paths = assets::resolve_resources(data_dir / "Vrel.wrs", sound_aliases, assets::original_source_profile);
    // Aliases that name the same file share one decoded clip; the first binding of an alias wins.
    std::map<std::filesystem::path, audio::ClipPtr> loaded;
    for (std::size_t i = 0; i < sound_aliases.size(); ++i) {
        // operator[] creates an empty slot for a new path; the first load fills it and later
        // aliases of that path reuse it.
        auto& clip = loaded[paths.at(i)];
        if (!clip) clip = audio::load_clip(paths[i]);
        clips.try_emplace(std::string(sound_aliases[i]), clip);
    }
}

void GameRuntime::Impl::advance(const InputSnapshot& snapshot, FrameTiming timing) {
    // Tick counting, the loading rate and the 32-way audio split all assume half a tick per
    // update, so any other step is refused.
    if (timing.step != half_tick)
        throw std::invalid_argument("Native source runtime requires one half-tick per update");
    auto& shared = context.shared;
    // Clearing here lets effect() queue up to its capacity again in this update.
    shared.effect_request_count = 0;

    // A restart queued on frame f resets on the first update whose frame is f + 1 or later.
    if (restart_pending && timing.frame >= restart_frame) {
        restart_pending = false;
        // Cleared first, so that a message the reset itself leaves (a run still pending for the archive) stays.
        shared.record_error.clear();
        try {
            race_camera.reset(context);
        } catch (const GhostSaveError& error) {
            shared.record_error = error.what();
            shared.start_refused = true;
            // On refusal the pre-restart state comes back and previous_reset follows the restored
            // flag, so the aborted restart yields no respawn edge.
            restore_restart_backup();
            previous_reset = shared.ghost_reset_ok;
        }
    }

    robot.update_auxiliary(context, timing);

    bool active = false;
    // In menu, selection or after a quit request, no ticks advance and only the engine sound runs;
    // previous_reset keeps tracking the flag, so leaving this path fires no stale respawn.
    if (shared.phase <= 1 || shared.quit_requested) {
        previous_reset = shared.ghost_reset_ok;
        engine_sounds(snapshot, timing);
    } else if (shared.freeze_mode.raw() != 0) {
        paused_frames += 1;
        previous_reset = shared.ghost_reset_ok;
        engine_sounds(snapshot, timing);
    } else {
        active = true;
        source_ticks += timing.step;
        // Sixteen engine ticks a second, truncated to the Var grid.
        timing.seconds = static_cast<double>(source_ticks.raw() / 16) / 1024.0;
        active_step(snapshot, timing);
    }

    // Actors and particle processes run on every update, including in the menu and while paused.
    actors.update(context, timing);
    effects.run_processes(context, timing);
    close_help_on_escape_release(snapshot);
    // Only updates that took the active path count as source frames.
    if (active) source_frames += 1;
}

void GameRuntime::Impl::active_step(const InputSnapshot& snapshot, const FrameTiming& timing) {
    auto& shared = context.shared;
    // While loading, at most one loading step runs per frame number; the race camera, respawn and
    // handover wait until loading ends.
    if (loading_step != 0) {
        if (timing.frame >= loading_frame) {
            run_loading_step(timing);
            loading_frame = timing.frame + 1;
        }
        engine_sounds(snapshot, timing);
        return;
    }
    race_camera.update_early(context, snapshot, timing);
    // Respawn fires on the falling edge of ghost_reset_ok: one on the previous update and zero
    // now.
    if (previous_reset == one && shared.ghost_reset_ok.raw() == 0) respawn();
    previous_reset = shared.ghost_reset_ok;
    engine_sounds(snapshot, timing);
    // Handover runs only after the first respawn has launched the vehicle controller, and only
    // while no reset is pending.
    if (vehicle_controller_launched && shared.ghost_reset_ok.raw() == 0) handover(snapshot, timing);
    race_camera.update_late(context, snapshot, timing);
}

void GameRuntime::Impl::run_loading_step(const FrameTiming& timing) {
    auto& shared = context.shared;
    switch (loading_step) {
        // Shows the loading panel and raises its progress until it passes 100 %; at 1.25 % per
        // update that takes 82 runs of this case.
        case 1:
            shared.loading_stage = 4;
            shared.loading_visible = true;
            shared.loading_progress = loading_percent;
            if (loading_percent > full_percent)
                loading_step = 2;
            else
                loading_percent += timing.step * loading_rate;
            break;
        case 2:
            // The volume is 20 units, which is 20 on the percent scale that sound() takes.
            context.sound("sokak_ses_ogg", Var{20 * 1024}, true);
            shared.loading_visible = false;
            loading_step = 3;
            break;
        case 3:
            shared.camera_no_particle = false;
            shared.camera_no_shader = false;
            shared.bloom_camera_no_shader = false;
            shared.bloom_camera_no_particle = false;
            shared.bloom_fx_ok = one;
            shared.gamma_corrected_active = true;
            shared.loading_stage = 0;
            loading_step = 0;
            // The last step turns camera particles and shaders back on, enables bloom and resets
            // the race camera; loading_step is left at 0, so from the next update active_step
            // takes the race path.
            race_camera.reset(context);
            break;
        default:
            break;
    }
}

void GameRuntime::Impl::engine_sounds(const InputSnapshot& snapshot, const FrameTiming& timing) {
    auto& shared = context.shared;
    // The motor updates only while the in-game panel flag is exactly one.
    if (shared.oyunici_panel_acik != one) return;
    audio::MotorInput input;
    input.gear = shared.arac_vites_no;
    input.gear_acceleration = shared.arac_vites_ivme;
    input.sound_acceleration = shared.motor_ses_ivme;
    input.acceleration = shared.arac_ivme;
    input.race_started = shared.ghost_yaris_start.raw() != 0;
    input.dirt_road = shared.toprak_yol_ok.raw() != 0;
    input.air_time = shared.vrel_eski_havazaman;
    input.up_held = snapshot.up;
    input.space_held = snapshot.space;
    input.vehicle_state = shared.arac_durum_tip;
    input.ghost_reset = shared.ghost_reset_ok.raw() != 0;
    input.freeze = shared.freeze_mode;
    input.game_over_panel = shared.gameover_panel_acik.raw() != 0;
    input.step = timing.step;
    const audio::MotorUpdate update = motor->update(input);
    // The motor's skid, level and pitch are copied back to the shared state on each update it
    // runs.
    shared.arac_pati_aktif = motor->skidding() ? one : Var{0};
    shared.hud_vites_frame = motor->level();
    shared.hud_motor_frame = motor->pitch();
    // A started gear event plays the gear animation only once the vehicle controller exists.
    if (update.started && vehicle_controller_launched) vehicle.gear_animation(context);
}

void GameRuntime::Impl::respawn() {
    auto& shared = context.shared;
    auto& ids = context.components;
    shared.collision_ok = Var{0};
    shared.crash_totaltime = Var{100 * 1024};
    shared.crash_hedef = Var{-666 * 1024};
    shared.vrel_guncel_havazaman = shared.vrel_eski_havazaman = Var{0};
    shared.vrel_havadongu_no = shared.vrel_dusme_dist = Var{0};
    shared.vrel_yere_carpma = full_percent;
    shared.ghost_yaris_start = Var{0};
    shared.teleport_revision += 1;

    // The body and the camera target are both placed at the same spawn position and angles.
    for (const unsigned entity : {ids.p_aracgovde, ids.p_camera_target}) {
        auto& body = context.physics.body(entity);
        body.position = body_vector(spawn_position);
        body.angles = body_vector(spawn_angles);
    }
    shared.camera_position = respawn_camera_position;
    shared.camera_angles = respawn_camera_angles;
    shared.arac_gidis_pan = respawn_travel_pan;
    shared.arac_ivme = Var{0};
    shared.arac_turbo = one;
    shared.turbo_ekle_miktar = Var{0};
    shared.vrel_leftright_yon = Var{0};

    auto& robot_shadow = context.visuals.at(ids.p_robot_golge);
    robot_shadow.alpha = Var{0};
    robot_shadow.invisible = true;
    robot_shadow.translucent = false;
    auto& car_shadow = context.visuals.at(ids.p_arac_golge);
    car_shadow.alpha = full_percent;
    car_shadow.translucent = false;
    car_shadow.invisible = false;
    // The parts are ComponentIds member pointers; visible parts are shown first, so a part in both
    // lists ends up hidden.
    for (const auto part : respawn_visible_parts) context.visuals.at(ids.*part).invisible = false;
    for (const auto part : respawn_hidden_parts) context.visuals.at(ids.*part).invisible = true;

    shared.camera_tip_no = Var{0};
    shared.model_robot_ok = Var{0};
    shared.arac_durum_tip = Var{0};
    shared.phase_request = 0;
    robot.reset(context);
    vehicle.reset(context);
    // The event hook is installed once, on the first respawn, and it captures the context by
    // pointer.
    if (!vehicle_controller_launched) {
        vehicle_controller_launched = true;
        GameContext* hooked = &context;
        context.physics.event_hook = [hooked](const physics::EntityEvent& event) {
            SourceMotion::bounce(*hooked, event);
        };
    }
}

void GameRuntime::Impl::handover(const InputSnapshot& snapshot, const FrameTiming& timing) {
    auto& shared = context.shared;
    // The robot's phase before the vehicle update decides whether the robot also updates this
    // frame.
    const bool was_car = robot.phase == RobotController::Phase::Car;
    vehicle.update(context, snapshot, timing, true, was_car);
    // A request of 1 starts the robot: it is initialised and updated in the same frame, and the
    // request is consumed.
    if (shared.phase_request == 1) {
        shared.phase_request = 0;
        robot.initialize(context, timing);
        robot.update(context, snapshot, timing);
    } else if (!was_car) {
        robot.update(context, snapshot, timing);
    }
    // A request of 2 hands control back to the vehicle: it settles with the shared percent and
    // step, is reinitialised, then gets one update with the two flags the other way round.
    if (shared.phase_request == 2) {
        shared.phase_request = 0;
        vehicle.start_settling(context, shared.settle_percent, shared.settle_step);
        vehicle.initialize(context);
        vehicle.update(context, snapshot, timing, false, true);
        context.sound("robot_donus_dus_wav", full_percent, false);
    }
}

void GameRuntime::Impl::close_help_on_escape_release(const InputSnapshot& snapshot) {
    // Help closes when escape is released: a held escape only arms the close, and the next update
    // without escape carries it out.
    if (!help_open) return;
    if (snapshot.escape) {
        escape_seen = true;
        return;
    }
    if (!escape_seen) return;
    auto& shared = context.shared;
    shared.smart_menu_islem = Var{0};
    shared.freeze_mode = Var{0};
    shared.phase = saved_phase;
    help_open = false;
    shared.help_visible = false;
}

void GameRuntime::Impl::finish(const InputSnapshot& snapshot, const FrameTiming& timing) {
    auto& shared = context.shared;
    // Both keys are ignored while a menu operation is active.
    if (snapshot.escape_pressed && shared.smart_menu_islem.raw() == 0) pause();
    if (snapshot.f1_pressed && shared.smart_menu_islem.raw() == 0) open_help();
    // If escape is still down in the frame that F1 opens help, releasing that escape closes help
    // again.
    if (snapshot.f1_pressed && help_open && snapshot.escape) escape_seen = true;
    effects.update(context, timing);
    render_offline_audio();
}

void GameRuntime::Impl::render_offline_audio() {
    if (offline_buffer.empty()) return;
    // A second of 32 updates renders exactly the output rate; the fraction of a frame carries over.
    const std::uint32_t n = output_rate + sample_remainder;
    // Example at 44100 Hz: the first update renders 1378 frames and carries 4; the eighth brings
    // the carry to 32 and renders 1379, so 32 updates total 44100 frames.
    sample_remainder = n % 32;
    const std::size_t frames = n / 32;
    context.audio.render(std::span<float>(offline_buffer.data(), frames * 2));
}

void GameRuntime::Impl::pause() {
    auto& shared = context.shared;
    saved_phase = shared.phase;
    shared.smart_menu_islem = shared.freeze_mode = one;
    shared.phase = paused_phase;
    shared.camera_no_particle = shared.bloom_camera_no_particle = true;
    // The nitro loop is stopped only if it is still playing.
    if (context.audio.playing(shared.nitro_loop_sound)) context.audio.stop(shared.nitro_loop_sound);
    shared.mouse_mode = Var{2048};
    help_open = escape_seen = false;
    shared.help_visible = false;
}

void GameRuntime::Impl::open_help() {
    auto& shared = context.shared;
    saved_phase = shared.phase;
    shared.smart_menu_islem = shared.freeze_mode = one;
    shared.phase = paused_phase;
    help_open = true;
    escape_seen = false;
    shared.help_visible = true;
}

void GameRuntime::Impl::resume() {
    auto& shared = context.shared;
    shared.mouse_mode = Var{0};
    shared.camera_no_particle = shared.bloom_camera_no_particle = false;
    shared.phase = saved_phase;
    shared.smart_menu_islem = shared.freeze_mode = Var{0};
    help_open = false;
    shared.help_visible = false;
}

void GameRuntime::Impl::dispatch(UiCommand command, const InputSnapshot& snapshot, const FrameTiming& timing) {
    auto& shared = context.shared;
    // Resume, restart and menu are refused while help owns the pause; restart and menu are also
    // allowed once results are ready.
    const bool paused_without_help = shared.phase == paused_phase && !help_open;
    const bool results_open = shared.phase == results_phase && shared.results_ready;
    switch (command) {
        case UiCommand::Play:
        case UiCommand::SelectLocal:
        case UiCommand::SelectWeb:
            if (shared.phase <= 1) start_play(command, snapshot, timing);
            break;
        case UiCommand::Resume:
            if (paused_without_help) resume();
            break;
        case UiCommand::Restart:
            if (paused_without_help || results_open) restart(timing);
            break;
        case UiCommand::Menu:
            if (paused_without_help || results_open) return_to_menu();
            break;
        case UiCommand::Help:
            if (shared.smart_menu_islem.raw() == 0) open_help();
            break;
        case UiCommand::CloseHelp:
            if (!shared.help_visible) break;
            // With help_open set, only help's own freeze is undone; otherwise closing help resumes
            // as from a pause.
            if (help_open) {
                shared.phase = saved_phase;
                shared.smart_menu_islem = shared.freeze_mode = Var{0};
                help_open = false;
                shared.help_visible = false;
            } else {
                resume();
            }
            break;
        case UiCommand::Quit:
            // Quit is honoured only in menu or selection, and it silences every voice at once.
            if (shared.phase <= 1) {
                shared.quit_requested = true;
                context.audio.stop_all();
            }
            break;
        case UiCommand::None:
        default:
            break;
    }
}

void GameRuntime::Impl::start_play(UiCommand command, const InputSnapshot& snapshot, const FrameTiming& timing) {
    auto& shared = context.shared;
    // Cleared first so a refusal leaves only this attempt's message; on refusal the phase stays as
    // it was.
    shared.record_error.clear();
    shared.start_refused = false;
    try {
        race_camera.reset(context);
    } catch (const GhostSaveError& error) {
        shared.record_error = error.what();
        shared.start_refused = true;
        return;
    }
    // Play leaves selected_ghost unchanged; local sets it to 1 unit and web to 2 units.
    if (command == UiCommand::SelectLocal) shared.selected_ghost = one;
    if (command == UiCommand::SelectWeb) shared.selected_ghost = Var{2048};
    shared.smart_menu_islem = one;
    shared.freeze_mode = Var{0};
    shared.phase = 2;
    context.stop_music();
    // The first start plays the load music and gives each created original entity back its own
    // material. Later starts run the loading sequence instead: its first step runs in this update,
    // the next no earlier than the following frame.
    if (shared.load_music_started.raw() == 0) {
        shared.load_music_sound = context.sound("load_music_wav", full_percent, true);
        shared.load_music_started = one;
        // Every world entity shows its own material again.
        for (std::size_t i = 0; i < context.world.entities.size(); ++i) {
            const auto& entity = context.world.entities[i];
            if (entity.index == unset_entity || entity.uncreated) continue;
            auto& visual = context.visuals.at(i);
            visual.material = entity.material_identity.name;
            visual.material_override = entity.material_identity.present;
        }
    } else {
        loading_step = 1;
        loading_percent = Var{0};
        loading_frame = timing.frame;
        run_loading_step(timing);
        loading_frame = timing.frame + 1;
    }
    actors.initialize(context, timing);
    // The race camera's early update runs now only if no loading sequence was started.
    if (loading_step == 0) race_camera.update_early(context, snapshot, timing);
}

void GameRuntime::Impl::restart(const FrameTiming& timing) {
    auto& shared = context.shared;
    // Saves what the restart is about to change, so restore_restart_backup can put it back if the
    // deferred reset throws.
    restart_backup = RestartBackup{shared.phase,
                                   shared.freeze_mode,
                                   shared.ghost_reset_ok,
                                   shared.smart_menu_islem,
                                   shared.black_alpha,
                                   shared.camera_no_particle,
                                   shared.bloom_camera_no_particle,
                                   shared.fade_active,
                                   shared.help_visible,
                                   help_open,
                                   escape_seen};
    shared.smart_menu_islem = one;
    shared.freeze_mode = Var{0};
    shared.fade_active = true;
    shared.black_alpha = full_percent;
    // Setting ghost_reset_ok and previous_reset to one arms the falling edge that respawns the car
    // once the flag clears.
    shared.ghost_reset_ok = one;
    context.stop_music();
    previous_reset = one;
    // Particles are cleared at once; the camera reset waits for the next frame.
    effects.clear();
    restart_frame = timing.frame + 1;
    restart_pending = true;
    // The reset runs next update; until then the menu must not take the old phase for a refusal.
    shared.start_refused = false;
    help_open = false;
    shared.help_visible = false;
}

void GameRuntime::Impl::restore_restart_backup() {
    auto& shared = context.shared;
    const RestartBackup& b = restart_backup;
    shared.phase = b.phase;
    shared.freeze_mode = b.freeze_mode;
    shared.ghost_reset_ok = b.ghost_reset_ok;
    shared.smart_menu_islem = b.smart_menu_islem;
    shared.black_alpha = b.black_alpha;
    shared.camera_no_particle = b.camera_no_particle;
    shared.bloom_camera_no_particle = b.bloom_camera_no_particle;
    shared.fade_active = b.fade_active;
    shared.help_visible = b.help_visible;
    help_open = b.help_open;
    escape_seen = b.escape_seen;
}

void GameRuntime::Impl::return_to_menu() {
    auto& shared = context.shared;
    // Returning to the menu cancels any pending restart, stops the music and the street loop, and
    // arms a respawn edge as restart does.
    shared.phase = 0;
    shared.smart_menu_islem = one;
    shared.freeze_mode = Var{0};
    shared.ghost_reset_ok = one;
    shared.ghost_yaris_start = Var{0};
    shared.gamma_corrected_active = false;
    previous_reset = one;
    effects.clear();
    context.stop_music();
    context.audio.stop(shared.street_sound);
    shared.street_sound = 0;
    restart_pending = false;
    help_open = false;
    shared.help_visible = false;
}

GameRuntime::GameRuntime(assets::WorldScene& world, physics::PhysicsWorld& physics, audio::Audio& audio,
                         SharedState& shared, ComponentIds& components, std::vector<VisualState>& visuals,
                         std::filesystem::path data_dir)
    : impl_(std::make_unique<Impl>(world, physics, audio, shared, components, visuals, std::move(data_dir))) {}

GameRuntime::~GameRuntime() = default;
// A move transfers the Impl pointer, so the context and the hook that points at it keep their
// address.
GameRuntime::GameRuntime(GameRuntime&&) noexcept = default;
GameRuntime& GameRuntime::operator=(GameRuntime&&) noexcept = default;

GameContext& GameRuntime::context() {
    return impl_->context;
}

void GameRuntime::advance_source_processes(const InputSnapshot& snapshot, FrameTiming timing) {
    impl_->advance(snapshot, timing);
}

void GameRuntime::dispatch_ui_command(UiCommand command, const InputSnapshot& snapshot, const FrameTiming& timing) {
    impl_->dispatch(command, snapshot, timing);
}

void GameRuntime::finish_source_frame(const InputSnapshot& snapshot, const FrameTiming& timing) {
    impl_->finish(snapshot, timing);
}

SourceViewSnapshot GameRuntime::capture_draw_view() const {
    return capture_source_view(impl_->context.shared);
}

void GameRuntime::publish_draw_frame() {
    impl_->effects.publish_frame(impl_->context);
}

const EffectsFrame& GameRuntime::effects_frame() const {
    return impl_->effects.frame();
}

std::string GameRuntime::diagnostics() const {
    return impl_->diagnostics();
}

std::size_t GameRuntime::source_world_queue_size() const {
    // Takes a fresh coverage snapshot of the actors on each call and returns its queue size.
    return impl_->actors.coverage().source_queue_size;
}

unsigned GameRuntime::source_world_queued_entity(std::size_t index) const {
    return impl_->actors.queued_entity(index);
}

}  // namespace vrel::game
