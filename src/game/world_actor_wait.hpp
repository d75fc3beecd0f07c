#pragma once

// The wait state of one world process, with the source engine's wait rules:
// a process waits whole updates, or game time counted down by the update's
// wait step, and runs at most once per update index.

#include <algorithm>
#include <cstdint>

#include "game/frame_input.hpp"
#include "physics/native_numeric.hpp"

namespace vrel::game {

struct WorldActorWait {
    // 0 runs at the next update; negative is time still to wait; 1024 * n skips n updates.
    physics::Var remaining;
    std::uint64_t last_frame = 0;

    // Runs again at the next update.
    void frame(FrameTiming t) {
        remaining = physics::Var{0};
        last_frame = t.frame;
    }

    // Waits `duration` seconds of game time, at most just under 64 s.
    void seconds(physics::Var duration, FrameTiming t) {
        // Sixteen engine ticks a second; the product is exact in Var ticks.
        const std::int64_t ticks = static_cast<std::int64_t>(duration.raw()) * 16;
        if (ticks >= t.step.raw())
            remaining = physics::Var{static_cast<std::int32_t>(t.step.raw() - std::min<std::int64_t>(ticks, 1048575))};
        else
            remaining = physics::Var{0};
        last_frame = t.frame;
    }

    // True when the process body runs in this update.
    bool resume(FrameTiming t) {
        if (last_frame == t.frame) return false;
        last_frame = t.frame;
        if (remaining.raw() > 1023) {
            remaining -= physics::Var{1024};
            return false;
        }
        if (remaining.raw() > -std::min(t.wait_step.raw(), 1024)) return true;
        remaining = physics::Var{std::min(remaining.raw() + t.wait_step.raw(), 0)};
        return false;
    }
};

}  // namespace vrel::game
