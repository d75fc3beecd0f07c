#pragma once

// The user interface's seat in the game session: every call the session makes
// into the menu and HUD goes through this class, in the order of one update.
// Until the native user interface joins the game it stands in neutrally: it
// captures no input, yields no command and composes an empty frame over which
// the game world is shown.

#include <filesystem>

#include "assets/gpu_image_runtime_context.hpp"
#include "game/frame_input.hpp"
#include "game/game_context.hpp"
#include "game/shared_state.hpp"
#include "ui/ui_frame.hpp"

namespace vrel::rendering {

class SessionUi {
public:
    SessionUi(const std::filesystem::path& asset_root, const assets::GpuImageRuntimeContext& context, int width,
              int height);

    game::UiCommand advance_continuations(game::GameContext& context, game::FrameTiming timing);
    void update(game::GameContext& context, game::FrameTiming timing);
    game::UiCommand input(const ui::MenuInput& menu, ui::UiPass pass);
    void apply_callbacks(game::GameContext& context);
    void compose(const game::SharedState& shared);
    // Whether the graphics panel is open or this input would open it.
    bool captures_game_input(const ui::MenuInput& menu) const;
    // Whether the graphics panel is open.
    bool captures_game_input() const;
    void set_selected_ghost(int source);
    const ui::UiFrame& frame() const { return frame_; }

private:
    ui::UiFrame frame_;
};

}  // namespace vrel::rendering
