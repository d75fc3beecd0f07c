#pragma once

#include <cstddef>

#include "game/frame_input.hpp"
#include "game/shared_state.hpp"
#include "ui/canvas_tier.hpp"
#include "ui/hud_meshes.hpp"
#include "ui/hud_panel.hpp"
#include "ui/resources.hpp"

namespace vrel::ui::test {

// The race HUD and its gauge meshes over the synthetic game's interface
// files at one canvas tier, driven the way the interface drives them: the
// HUD's update, its needle angle copied into the shared state, then the
// gauges' update.
class HudFixture {
public:
    explicit HudFixture(int tier = 2)
        : resources(VREL_SYNTHETIC_GAME_DIR, std::nullopt, canvas_sizes.at(static_cast<std::size_t>(tier)).width,
                    canvas_sizes.at(static_cast<std::size_t>(tier)).height),
          hud(resources),
          gauges(resources) {
        resources.load();
    }

    // The state of a race in progress: the HUD shown, no ghost reset pending.
    void start_race() {
        state.oyunici_panel_acik = physics::Var(1024);
        state.ghost_reset_ok = physics::Var(0);
    }

    void update(int count = 1) {
        for (int i = 0; i < count; ++i) {
            hud.update(state, timing);
            state.gauge_needle_roll = hud.needle_angle;
            if (gauges.initialized) gauges.update(state, hud.visible);
            ++timing.frame;
        }
    }

    Resources resources;
    NativeHud hud;
    HudMeshes gauges;
    game::SharedState state;
    game::FrameTiming timing;
};

}  // namespace vrel::ui::test
