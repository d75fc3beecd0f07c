#pragma once

// The race's ten gates (five gate lines, each passed on both laps), the test
// of the car against the next gate and the recorder that counts the gates
// crossed in order.

#include <array>
#include <cstdint>

namespace vrel::game {

struct GameContext;

inline constexpr std::int32_t race_gate_count = 10;

// The five gate lines {x1, y1, x2, y2} as raw Var values; gate g uses line g mod 5.
extern const std::array<std::array<std::int32_t, 4>, 5> race_gate_lines;

struct GateObservation {
    bool in_zone = false;
    // -4..4: wheel points on the positive minus those on the negative side of the line.
    std::int32_t side_sum = 0;
};

// The car (component p_camera_target) against gate 0..9; reads only.
GateObservation observe_race_gate(GameContext& context, std::int32_t gate);

enum class ProgressKind : std::int32_t { nothing = 0, checkpoint = 1, finish = 2 };

struct ProgressEvent {
    ProgressKind kind = ProgressKind::nothing;
    // The new `passed` count for a checkpoint, else 0.
    std::int32_t checkpoint = 0;
    // Set only for the fifth checkpoint.
    bool halfway = false;
};

struct RaceProgress {
    // Checkpoints passed in the current cycle, 0..9.
    std::int32_t passed = 0;
    // The side sum last seen fully on one side of the next gate inside its zone; 0 when none.
    std::int32_t pending_side = 0;

    void reset();
    ProgressEvent observe(bool in_zone, std::int32_t side_sum, double ticks);
};

}  // namespace vrel::game
