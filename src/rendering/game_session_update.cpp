// One source update of the game session, the capture of the view and the gamma refresh.
#include <cmath>

#include "rendering/game_session_impl.hpp"
#include "rendering/scene_instances.hpp"

namespace vrel {
namespace {

using game::UiCommand;

// Scripted commands dispatched right after the user interface's continuations.
bool early_command(UiCommand command) {
    // Play, Restart, Menu and Quit are dispatched in the first half of the update, before the
    // source frame finishes. Any other pending command waits for the user interface's first input
    // pass.
    return command == UiCommand::Play || command == UiCommand::Restart || command == UiCommand::Menu ||
           command == UiCommand::Quit;
}

constexpr std::uint32_t sprite_view_flag = 0x20000;

}  // namespace

// A ghost selection also tells the user interface which ghost is chosen (local 1, web 2). Every
// command, None included, still reaches the runtime.
void GameSession::Impl::dispatch(UiCommand command, const game::InputSnapshot& input, const game::FrameTiming& timing) {
    if (command == UiCommand::SelectLocal) ui->set_selected_ghost(1);
    if (command == UiCommand::SelectWeb) ui->set_selected_ghost(2);
    runtime->dispatch_ui_command(command, input, timing);
}

void GameSession::Impl::update(game::InputSnapshot input, const ui::MenuInput& menu, double seconds) {
    game::FrameTiming timing;
    timing.step = game::half_tick;
    timing.frame = completed_frames;
    timing.seconds = seconds;

    if (scenario) {
        // While events remain at or after this frame, the scenario supplies the whole snapshot.
        // After that, the last snapshot is reused with its one-shot fields cleared, so a press or
        // a command is not repeated every frame.
        if (scenario->last_event_frame() >= completed_frames) {
            held_input = scenario->frame(completed_frames);
        } else {
            // After the last event the keys stay held; presses, mouse force and command end.
            held_input.escape_pressed = false;
            held_input.f1_pressed = false;
            held_input.mouse_force_x = physics::Var{};
            held_input.command = UiCommand::None;
        }
        input = held_input;
    }
    // The command is lifted out of the input so it runs once, through dispatch, at its scheduled
    // point and not inside the source processes.
    UiCommand pending = input.command;
    input.command = UiCommand::None;

    ui::MenuInput pointer = menu;
    // The pointer flag is re-read before each user interface call because the steps in between can
    // change mouse_mode in the shared state.
    const auto pointer_enabled = [&] { pointer.pointer_enabled = shared.mouse_mode.raw() != 0; };
    pointer_enabled();
    // While the user interface captures input, the game sees an empty snapshot and the scripted
    // command is dropped.
    if (ui->captures_game_input(pointer)) {
        input = game::InputSnapshot{};
        pending = UiCommand::None;
    }

    game::GameContext& context = runtime->context();
    runtime->advance_source_processes(input, timing);
    bridge->advance_material_processes(game::half_tick, game::half_tick);
    dispatch(ui->advance_continuations(context, timing), input, timing);
    if (early_command(pending)) dispatch(pending, input, timing);
    runtime->finish_source_frame(input, timing);

    ui->update(context, timing);
    bridge->reconcile_material_events(game::half_tick);
    pointer_enabled();
    UiCommand first = ui->input(pointer, ui::UiPass::First);
    // A late command replaces the first pass's result only while no panel is open. For example, a
    // pending SelectLocal overrides whatever the pass returned.
    if (pending != UiCommand::None && !early_command(pending) && !ui->captures_game_input()) first = pending;
    dispatch(first, input, timing);
    ui->apply_callbacks(context);
    ui->compose(shared);

    runtime->publish_draw_frame();
    // The capture comes after publish_draw_frame, so the view reflects this frame's published draw
    // state.
    capture_world(true);

    pointer_enabled();
    dispatch(ui->input(pointer, ui::UiPass::Second), input, timing);
    ui->apply_callbacks(context);
    ui->compose(shared);

    refresh_gamma();
    // completed_frames feeds timing.frame and the scenario lookup. Counting up last makes the
    // first update run as frame 0.
    ++completed_frames;
}

void GameSession::Impl::capture_world(bool publish) {
    view = runtime->capture_draw_view();
    // visibility_revision is bumped only when bloom or world visibility flips, not on every frame.
    const bool bloom_switch = shared.bloom_aktif.raw() != 0 && shared.bloom_fx_ok.raw() != 0;
    if (bloom_switch != bloom_on) ++visibility_revision;
    bloom_on = bloom_switch;
    const bool world_switch = ui->frame().world_visible;
    if (world_switch != world_shown) ++visibility_revision;
    world_shown = world_switch;

    bridge->synchronize();

    // Positions and angles are Q10 fixed point: raw 2048 becomes 2.0.
    const auto degrees = [](physics::Var v) { return static_cast<double>(v.raw()) / 1024.0; };
    visual = rendering::source_game_visual_state(
        *scene.world, physics::Vec3{degrees(view.position[0]), degrees(view.position[1]), degrees(view.position[2])},
        physics::Vec3{degrees(view.angles[0]), degrees(view.angles[1]), degrees(view.angles[2])});
    visual.view_flags = view.flags;
    visual.view_flags_known = view.flags_known;
    lighting = rendering::source_lighting_state(*scene.world, visual);
    rendering::publish_source_view_ambient(lighting, view.effective_ambient, view.effective_ambient_known);
    bloom.enabled = bloom_switch;
    camera = game::source_camera(view, viewport_width, viewport_height);

    // Without publish, or with the world hidden, the view, lighting and camera are still
    // refreshed. The sprite view and the root alpha are not pushed.
    if (!publish || !world_shown) return;
    rendering::SourceSpriteView sprite_view;
    sprite_view.pan = static_cast<float>(degrees(view.angles[0]));
    sprite_view.tilt = static_cast<float>(degrees(view.angles[1]));
    sprite_view.cull_sign_a = camera.projection[0];
    sprite_view.cull_sign_b = camera.projection[5];
    // Only the sprite_view_flag bit of the view flags reaches the sprite view.
    sprite_view.flags = view.flags & sprite_view_flag;
    bridge->synchronize_view(visual, sprite_view);
    rendering::capture_original_root_alpha(scene);
}

void GameSession::Impl::refresh_gamma() {
    // menu_gamma is Q10 and the cast truncates toward zero: raw 5120 gives 5, and raw -1500 gives
    // -1.
    const int brightness = static_cast<int>(static_cast<double>(shared.menu_gamma.raw()) / 1024.0);
    // Decoding only on a change keeps the ramps stable between frames. gamma_decodes counts these
    // decodes.
    if (brightness != gamma_brightness) {
        gamma_brightness = brightness;
        gamma = rendering::decode_original_gamma(gamma_resource, gamma_brightness);
        ++gamma_decodes;
    }
    // Set on every update, because a fresh decode resets use_corrected to false.
    gamma.use_corrected = shared.gamma_corrected_active;
}

}  // namespace vrel
