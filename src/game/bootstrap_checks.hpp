#pragma once

// The bootstrap's failure text and model lookup, shared by the bootstrap and
// the tree leaves it creates.

#include <string_view>
#include <vector>

#include "assets/model.hpp"
#include "assets/world.hpp"

namespace vrel::game::detail {

// Throws std::runtime_error "Original game bootstrap: <message> '<name>'".
[[noreturn]] void bootstrap_fail(std::string_view message, std::string_view name);

// The groups of the entity's model, morphed ones first; fails "missing
// original model for" or "missing original geometry for" naming its action.
const std::vector<assets::ModelGroup>& bootstrap_model(const assets::WorldScene& world, unsigned entity);

}  // namespace vrel::game::detail
