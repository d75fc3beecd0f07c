#pragma once

// The tree kinds that carry leaves, and the names and flags their leaf
// entities are made with.

#include <array>
#include <cstdint>
#include <string_view>

#include "physics/native_numeric.hpp"

namespace vrel::game {

// One tree kind: its action, the leaf sprite (an index into the first eight
// bootstrap aliases), leaves per tree, the leaf size and height factors (times
// the tree's x scale) and the range of the settled leaf's random roll.
struct LeafKind {
    std::string_view action;
    std::uint32_t sprite;
    std::uint32_t count;
    physics::Var scale;
    physics::Var height;
    physics::Var roll_range;
};

inline constexpr std::array<LeafKind, 9> leaves{{
    {"can_agac1", 0, 11, physics::Var{921}, physics::Var{16384}, physics::Var{368640}},
    {"can_agac2", 1, 5, physics::Var{614}, physics::Var{16384}, physics::Var{368640}},
    {"can_agac3", 1, 8, physics::Var{614}, physics::Var{16384}, physics::Var{368640}},
    {"can_agac4", 2, 8, physics::Var{614}, physics::Var{14336}, physics::Var{368640}},
    {"can_agac5", 3, 7, physics::Var{665}, physics::Var{16384}, physics::Var{368640}},
    {"can_agac6", 4, 7, physics::Var{870}, physics::Var{16384}, physics::Var{368640}},
    {"can_agac7", 5, 12, physics::Var{819}, physics::Var{4096}, physics::Var{61440}},
    {"can_agac8", 6, 11, physics::Var{1126}, physics::Var{0}, physics::Var{368640}},
    {"can_agac9", 7, 12, physics::Var{1126}, physics::Var{0}, physics::Var{368640}},
}};

// The action every leaf entity carries until the game is torn down.
inline constexpr std::string_view leaf_action = "tl1_LeaveInit";
// The material an activated tree switches to.
inline constexpr std::string_view activated_tree_material = "Mtl_agaclar";

// Leaf sprites are drawn at twice their scale unless the profile's MTQ selector is 2.
inline constexpr physics::Var leaf_sprite_factor_mtq2{1024};
inline constexpr physics::Var leaf_sprite_factor{2048};

// Flag masks a leaf takes when it settles: set-mask bits added and clear-mask bits added.
inline constexpr std::uint32_t settled_leaf_set_flags = 0x402200;
inline constexpr std::uint32_t settled_leaf_clear_flags = 0x1400;

// Ambient of an activated tree; opacity and ambient of a created and a settled leaf.
inline constexpr float activated_tree_ambient = -42.0f;
inline constexpr float created_leaf_alpha = 50.0f;
inline constexpr float settled_leaf_alpha = 100.0f;
inline constexpr float settled_leaf_ambient = 50.0f;

}  // namespace vrel::game
