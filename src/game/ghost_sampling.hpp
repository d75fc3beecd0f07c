#pragma once

// Playing a ghost back: its pose at a race time and how opaque it is drawn.

#include <cstdint>
#include <optional>

#include "game/ghost_track.hpp"

namespace vrel::game {

struct GhostPose {
    // Interpolated; time is the requested time, action and form the earlier sample's.
    GhostSample sample;
    std::int32_t next_action = 0;
    physics::Var next_percent;
    // Position between the two samples, raw 0..1023.
    physics::Var blend;
    bool action_changes = false;
};

// Empty when the time lies outside the track's samples; overflow_error when
// an interpolation quotient leaves the 32-bit range.
std::optional<GhostPose> sample_ghost(const GhostTrack& track, physics::Var time);

// Opacity in percent (raw 0..102400) of a ghost `distance` away (raw 1000 per
// whole unit) under the camera mode's minimum distance.
physics::Var ghost_alpha(physics::Var distance, physics::Var min_distance);

}  // namespace vrel::game
