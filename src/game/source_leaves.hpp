#pragma once

#include <filesystem>
#include <span>

#include "assets/world.hpp"
#include "game/shared_state.hpp"

namespace vrel::game::detail {

// Creates the tree leaves: a prepared record and an unborn entity per leaf;
// `sprites` are the resolved bootstrap aliases, of which the first eight are used.
void create_source_leaves(assets::WorldScene& world, SharedState& shared,
                          std::span<const std::filesystem::path> sprites);

}  // namespace vrel::game::detail
