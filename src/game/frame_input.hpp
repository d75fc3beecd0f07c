#pragma once

// The per-update values handed along with the game context.

#include <cstdint>

#include "physics/native_numeric.hpp"

namespace vrel::game {

// Half an engine tick, the step of every update.
inline constexpr physics::Var half_tick{512};

struct FrameTiming {
    physics::Var step = half_tick;
    std::uint64_t frame = 0;
    double seconds = 0.0;
    // The step by which the world actors' negative waits count down.
    physics::Var wait_step = half_tick;
};

enum class UiCommand : std::uint32_t {
    None = 0,
    Play = 1,
    SelectLocal = 2,
    SelectWeb = 3,
    Resume = 4,
    Restart = 5,
    Menu = 6,
    Help = 7,
    CloseHelp = 8,
    Quit = 9,
};

struct InputSnapshot {
    bool up = false;
    bool down = false;
    bool left = false;
    bool right = false;
    bool d = false;
    bool s = false;
    bool space = false;
    bool c = false;
    bool escape = false;
    bool f1 = false;
    bool mouse_right = false;
    bool escape_pressed = false;
    bool f1_pressed = false;
    physics::Var mouse_force_x;
    UiCommand command = UiCommand::None;

    friend bool operator==(const InputSnapshot&, const InputSnapshot&) = default;
};

}  // namespace vrel::game
