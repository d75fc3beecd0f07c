#pragma once

#include "physics/native_numeric.hpp"

namespace vrel::game {

struct SharedState;

// The engine view of one update, taken from the shared state's camera fields.
struct SourceViewSnapshot {
    physics::ScriptVec position;
    physics::ScriptVec angles;
    physics::Var arc;
    physics::Var clip_near;
    physics::Var clip_far;
    physics::Var ambient;
    double near_distance = 0.0;
    double aspect = 0.0;
    bool no_shader = false;
    bool no_particle = false;
    // The bloom view was taken instead of the primary one.
    bool bloom = false;
};

// The bloom view when bloom is on and ready, else the primary view.
SourceViewSnapshot capture_source_view(const SharedState& shared);

}  // namespace vrel::game
