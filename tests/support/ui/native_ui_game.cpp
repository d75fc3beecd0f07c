/*
 * Drives a headless game together with the native interface, feeding it scripted input frame by
 * frame. The constructor runs the interface's first continuations and update at time zero.
 * play_script loads an InputScenario that next_input reads each update. dispatch forwards commands
 * to the runtime, first setting the selected ghost slot for the two select commands.
 */
#include "support/ui/native_ui_game.hpp"

#include "assets/gpu_image_runtime_context.hpp"
#include "assets/source_profile.hpp"
#include "support/game/headless_game.hpp"

namespace vrel::test::ui {

using vrel::game::UiCommand;

bool early_command(UiCommand command) {
    return command == UiCommand::Play || command == UiCommand::Restart || command == UiCommand::Menu ||
           command == UiCommand::Quit;
}

NativeUiGame::NativeUiGame(const std::filesystem::path& game_dir, int width, int height)
    : headless(game_dir, assets::SourceProfile{}),
      ui(vrel::test::game::game_data_directory(game_dir), assets::GpuImageRuntimeContext{}, width, height) {
    // As the session does once it has built the interface: the first continuations and update at time zero.
    vrel::game::FrameTiming zero;
    zero.step = physics::Var{};
    zero.wait_step = physics::Var{};
    (void)ui.advance_continuations(headless.runtime().context(), zero);
    ui.update(headless.runtime().context(), zero);
}

void NativeUiGame::play_script(const std::filesystem::path& script) {
    script_ = vrel::game::InputScenario::load(script);
}

vrel::game::InputSnapshot NativeUiGame::next_input(UiCommand& pending) {
    vrel::game::InputSnapshot input;
    if (script_) {
        // Past the script's last event, the held input keeps its other fields but drops one-shot
        // presses, mouse force and the command, so none of them repeats.
        if (script_->last_event_frame() >= frame_) {
            held_ = script_->frame(frame_);
        } else {
            held_.escape_pressed = false;
            held_.f1_pressed = false;
            held_.mouse_force_x = physics::Var{};
            held_.command = UiCommand::None;
        }
        input = held_;
    }
    // The command is handed back on its own and cleared from the snapshot, so the update template
    // can choose when to dispatch it.
    pending = input.command;
    input.command = UiCommand::None;
    return input;
}

void NativeUiGame::dispatch(UiCommand command, const vrel::game::InputSnapshot& input,
                            const vrel::game::FrameTiming& timing) {
    if (command == UiCommand::SelectLocal) ui.set_selected_ghost(1);
    if (command == UiCommand::SelectWeb) ui.set_selected_ghost(2);
    headless.runtime().dispatch_ui_command(command, input, timing);
}

}  // namespace vrel::test::ui
