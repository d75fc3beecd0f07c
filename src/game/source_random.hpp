#pragma once

#include "physics/native_numeric.hpp"

namespace vrel::game {

struct SharedState;

// The engine's random number: the classic C run-time generator scaled to a
// Var bound, drawn from and counted in the shared state. A positive bound
// gives [0, bound), a negative one [bound, 0]. Every call is one draw, even
// when the caller ignores the value.
physics::Var source_random(SharedState& shared, physics::Var bound);

}  // namespace vrel::game
