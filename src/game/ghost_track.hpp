#pragma once

// One recorded run of the race: filled while racing, played back, saved and
// loaded as ghost text.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "physics/native_numeric.hpp"

namespace vrel::game {

// The most samples a track may hold (the native archive's capacity).
inline constexpr std::size_t ghost_max_samples = 4999;
// The most characters of a run's name.
inline constexpr std::size_t ghost_max_name = 128;

// One sample of the player's run, in the order of the ghost text.
struct GhostSample {
    physics::Var time;
    physics::Var x;
    physics::Var y;
    physics::Var z;
    physics::Var pan;
    physics::Var tilt;
    physics::Var roll;
    // Index into the playback's twelve robot animations.
    std::int32_t action = 0;
    physics::Var percent;
    // 0 the car, 1 the robot.
    std::int32_t form = 0;

    friend bool operator==(const GhostSample&, const GhostSample&) = default;
};

struct GhostTrack {
    std::string name;
    physics::Var total_time;
    std::array<physics::Var, 9> checkpoints{};
    std::vector<GhostSample> samples;

    friend bool operator==(const GhostTrack&, const GhostTrack&) = default;
};

}  // namespace vrel::game
