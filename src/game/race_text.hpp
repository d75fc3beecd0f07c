#pragma once

// The engine's own number texts and the race-time text. Race times on the
// HUD, the race clock and every number of a ghost file pass through these,
// so a time is cut, printed and read back exactly as the source game does.

#include <string>
#include <string_view>

#include "physics/native_numeric.hpp"

namespace vrel::game {

// "%d" for a whole number, else the single-precision value with three
// decimals, halves taken upward on the magnitude.
std::string source_str_for_num(physics::Var value);

// strtod, narrowed to single precision, times 1024, truncated; out_of_range
// when the scaled value is not finite or leaves the signed 32-bit range.
physics::Var source_str_to_num(const char* text);

// The number text read back; the race clock passes through it every update.
physics::Var source_time_roundtrip(physics::Var value);

// Replaces `out` with the prefix and the time of `ticks` as mm:ss.ttt. The
// prefix may view `out` itself. Defined for non-negative times.
void source_time_text(std::string& out, physics::Var ticks, std::string_view prefix);

}  // namespace vrel::game
