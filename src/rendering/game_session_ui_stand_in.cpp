// Stand-in for the native user interface: no menu, no HUD, the world shown.
#include "rendering/game_session_ui.hpp"

namespace vrel::rendering {

// Answers every session call neutrally: continuations and both input passes yield UiCommand::None,
// neither capture query claims game input, and the frame is never written after construction, so
// the session's update runs the game unhindered.
SessionUi::SessionUi(const std::filesystem::path&, const assets::GpuImageRuntimeContext&, int, int) {}

game::UiCommand SessionUi::advance_continuations(game::GameContext&, game::FrameTiming) {
    return game::UiCommand::None;
}

void SessionUi::update(game::GameContext&, game::FrameTiming) {}

game::UiCommand SessionUi::input(const ui::MenuInput&, ui::UiPass) {
    return game::UiCommand::None;
}

void SessionUi::apply_callbacks(game::GameContext&) {}

void SessionUi::compose(const game::SharedState&) {}

bool SessionUi::captures_game_input(const ui::MenuInput&) const {
    return false;
}

bool SessionUi::captures_game_input() const {
    return false;
}

void SessionUi::set_selected_ghost(int) {}

}  // namespace vrel::rendering
