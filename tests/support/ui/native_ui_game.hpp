#pragma once

// A headless game with the native user interface, advanced update by update
// in the game session's order, so the facade's share of an update can be
// measured apart from the game's own steps.

#include <cstdint>
#include <filesystem>
#include <optional>

#include "game/frame_input.hpp"
#include "game/game_context.hpp"
#include "game/game_runtime.hpp"
#include "game/input_scenario.hpp"
#include "support/game/headless_game.hpp"
#include "ui/native_ui.hpp"

namespace vrel::test::ui {

class NativeUiGame {
public:
    // `width` and `height` choose the canvas tier.
    NativeUiGame(const std::filesystem::path& game_dir, int width, int height);

    void play_script(const std::filesystem::path& script);
    // One update; `meter` is called with true before and false after each
    // stretch of the facade's own work (continuations, update, the two input
    // passes with their callbacks and compositions).
    template <class Meter>
    void update(Meter&& meter, const vrel::ui::MenuInput& menu = {});
    void update(const vrel::ui::MenuInput& menu = {}) {
        update([](bool) {}, menu);
    }

    std::uint64_t updates() const { return frame_; }

    vrel::test::game::HeadlessGame headless;
    vrel::ui::NativeUi ui;

private:
    vrel::game::InputSnapshot next_input(vrel::game::UiCommand& pending);
    void dispatch(vrel::game::UiCommand command, const vrel::game::InputSnapshot& input,
                  const vrel::game::FrameTiming& timing);

    std::optional<vrel::game::InputScenario> script_;
    vrel::game::InputSnapshot held_;
    std::uint64_t frame_ = 0;
};

bool early_command(vrel::game::UiCommand command);

template <class Meter>
void NativeUiGame::update(Meter&& meter, const vrel::ui::MenuInput& menu) {
    using vrel::game::UiCommand;
    vrel::game::FrameTiming timing;
    timing.frame = frame_;
    timing.seconds = static_cast<double>(frame_) / 32.0;
    UiCommand pending = UiCommand::None;
    vrel::game::InputSnapshot input = next_input(pending);
    vrel::ui::MenuInput pointer = menu;
    vrel::game::GameRuntime& runtime = headless.runtime();
    vrel::game::GameContext& context = runtime.context();
    const auto enable = [&] { pointer.pointer_enabled = headless.shared().mouse_mode.raw() != 0; };
    enable();
    if (ui.captures_game_input(pointer)) {
        input = {};
        pending = UiCommand::None;
    }

    runtime.advance_source_processes(input, timing);
    meter(true);
    const UiCommand continuation = ui.advance_continuations(context, timing);
    meter(false);
    dispatch(continuation, input, timing);
    if (early_command(pending)) dispatch(pending, input, timing);
    runtime.finish_source_frame(input, timing);

    meter(true);
    ui.update(context, timing);
    enable();
    UiCommand first = ui.input(pointer, vrel::ui::UiPass::First);
    meter(false);
    if (pending != UiCommand::None && !early_command(pending) && !ui.captures_game_input()) first = pending;
    dispatch(first, input, timing);
    meter(true);
    ui.apply_callbacks(context);
    ui.compose(headless.shared());
    meter(false);

    runtime.publish_draw_frame();

    meter(true);
    enable();
    const UiCommand second = ui.input(pointer, vrel::ui::UiPass::Second);
    meter(false);
    dispatch(second, input, timing);
    meter(true);
    ui.apply_callbacks(context);
    ui.compose(headless.shared());
    meter(false);
    ++frame_;
}

}  // namespace vrel::test::ui
