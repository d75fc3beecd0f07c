#pragma once

// The race clock and the HUD texts derived from it: the time, the record,
// the lap and the split against the record at a checkpoint.

#include <cstdint>

#include "physics/native_numeric.hpp"

namespace vrel::game {

struct SharedState;

// The texts at the start of a race; the record shows only when it is above 0.
void reset_race_texts(SharedState& shared);
// Advances the clock by one step, passes it through the engine's number text and shows it.
void advance_race_clock(SharedState& shared, physics::Var& race_ticks, physics::Var step);
// "N. KONTROL NOKTASI: " with the sign and the time of `delta` against the record.
void write_split_text(SharedState& shared, std::int32_t checkpoint, physics::Var delta);

}  // namespace vrel::game
