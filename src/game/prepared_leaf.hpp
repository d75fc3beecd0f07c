#pragma once

#include <cstdint>

#include "physics/native_numeric.hpp"

namespace vrel::game {

// One tree leaf as the bootstrap prepares it for the leaf processes.
struct PreparedLeaf {
    std::uint32_t leaf = 0;
    std::uint32_t tree = 0;
    physics::ScriptVec position;
    physics::Var height;
    physics::Var scale;
    physics::Var roll_range;
    physics::Var tree_skill;
};

}  // namespace vrel::game
