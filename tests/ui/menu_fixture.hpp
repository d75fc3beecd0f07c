#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "game/frame_input.hpp"
#include "game/shared_state.hpp"
#include "ui/canvas_tier.hpp"
#include "ui/menu_panel.hpp"
#include "ui/resources.hpp"

namespace vrel::ui::test {

// A menu over the synthetic game's interface images at one canvas tier,
// with a game state and a 32 Hz clock to drive it.
class MenuFixture {
public:
    explicit MenuFixture(int tier = 2, bool load = true)
        : resources(VREL_SYNTHETIC_GAME_DIR, std::nullopt, canvas_sizes.at(static_cast<std::size_t>(tier)).width,
                    canvas_sizes.at(static_cast<std::size_t>(tier)).height),
          menu(std::make_unique<MenuPanel>(resources)) {
        if (load) resources.load();
    }

    // One update at the next tick of the 32 Hz schedule; returns the cues it left.
    std::vector<std::string> update() {
        timing.seconds = static_cast<double>(timing.frame) / 32.0;
        menu->update(state, timing);
        ++timing.frame;
        return drain();
    }

    std::vector<std::string> drain() {
        std::vector<std::string> cues;
        for (std::string_view s = menu->take_sound(); !s.empty(); s = menu->take_sound()) cues.emplace_back(s);
        return cues;
    }

    // Updates until the curtain rests with nothing pending; the count of updates.
    int settle(int limit = 400) {
        int n = 0;
        do {
            update();
            ++n;
        } while ((menu->curtain != 13 || menu->pending_command != game::UiCommand::None) && n < limit);
        return n;
    }

    Resources resources;
    std::unique_ptr<MenuPanel> menu;
    game::SharedState state;
    game::FrameTiming timing;
};

}  // namespace vrel::ui::test
