#include "game/shared_state.hpp"

namespace vrel::game {

// Out of line so that the strings and the leaf vector are built and released in one place.
SharedState::SharedState() = default;
SharedState::~SharedState() = default;

}  // namespace vrel::game
