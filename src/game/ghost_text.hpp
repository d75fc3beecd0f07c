#pragma once

// The ghost text: the source game's format of its local best run, a row of
// '~'-terminated tokens whose characters are shifted by a key, the name, the
// token's ordinal and the character's position.

#include <cstddef>
#include <string>
#include <string_view>

#include "game/ghost_track.hpp"

namespace vrel::game {

// The text of a valid track; invalid_argument with the validation's message.
std::string serialize_ghost(const GhostTrack& track);

// Reads a ghost text of at most `capacity` samples. Every defect is an
// invalid_argument with a fixed message; a number beyond the Var range is the
// number conversion's out_of_range. Shared by the ghost files and the fuzz target.
GhostTrack parse_ghost_impl(std::string_view text, std::size_t capacity);

// Refuses a track the text cannot hold or the playback cannot play.
void validate_track(const GhostTrack& track);

}  // namespace vrel::game
