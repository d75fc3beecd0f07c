#pragma once

// A countdown, or a whole race camera, driven update by update on the
// bootstrap world with the runtime's clock: game seconds are updates / 32.

#include "game/countdown.hpp"
#include "runtime_rig.hpp"

namespace vrel::game {

inline constexpr physics::Var full_percent{102400};

struct CountdownRig {
    RuntimeRig rig;
    GameContext& context = rig.runtime->context();
    CountdownPickups countdown;
    FrameTiming timing;

    CountdownRig() { countdown.initialize(context); }

    void update(InputSnapshot input = {}) {
        ++timing.frame;
        timing.seconds = static_cast<double>(timing.frame) / 32.0;
        countdown.update(context, input, timing);
    }
    // Updates until the green light; returns how many it took.
    int run_to_green(bool hold_up_from_start = false) {
        int n = 0;
        while (countdown.stage != 11 && n < 1000) {
            InputSnapshot input;
            input.up = hold_up_from_start;
            update(input);
            ++n;
        }
        return n;
    }
    std::uint32_t gantry_skin() const { return rig.visuals.at(rig.ids.p_zamanlama).skin; }
};

}  // namespace vrel::game
