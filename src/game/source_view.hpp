#pragma once

#include <array>
#include <cstdint>

#include "physics/native_numeric.hpp"

namespace vrel::game {

struct SharedState;

// One captured VIEW of the source engine; the Var members are raw Q10 values.
struct SourceViewSnapshot {
    std::array<physics::Var, 3> position{};
    std::array<physics::Var, 3> angles{};  // pan, tilt, roll in degrees
    physics::Var arc;
    physics::Var clip_near;
    physics::Var clip_far;
    double near_plane = 0.0;
    double pixel_aspect = 0.0;
    bool no_shader = false;
    bool no_particle = false;
    std::uint32_t flags = 0;
    std::uint32_t flags_known = 0x831410;
    int effective_ambient = 0;
    bool effective_ambient_known = false;
};

// The VIEW of the current update: the bloom view when bloom is on and ready,
// else the primary view. Reads the shared state only.
SourceViewSnapshot capture_source_view(const SharedState& shared);

}  // namespace vrel::game
