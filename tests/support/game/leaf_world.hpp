#pragma once

// Small worlds of trees for the tree leaves' tests: the eight leaf sprites
// written as images, and tree entities whose models carry their attachment
// points at known places.

#include <cstdint>
#include <filesystem>
#include <string_view>
#include <vector>

#include "assets/world.hpp"
#include "physics/native_numeric.hpp"

namespace vrel::test::game {

// Writes the eight leaf sprites into `dir` as small TGA images (sprite n is
// n + 2 pixels wide) and returns their paths in bootstrap alias order.
std::vector<std::filesystem::path> write_leaf_sprites(const std::filesystem::path& dir);

// The attachment point k of a tree model in model space: (10 k, -5 k, 100 + k).
vrel::physics::Vec3 leaf_attachment(std::uint32_t k);

struct TreeSpec {
    std::string_view action;
    vrel::physics::Vec3 origin;
    double x_scale = 1.0;
    // Source vertices of the tree's model; 12 carries every kind's leaves.
    std::uint32_t vertices = 12;
    float skill19 = 0.0f;
};

// A world that starts with a plain box entity and then holds one tree per spec, in order.
assets::WorldScene leaf_world(const std::vector<TreeSpec>& trees);

}  // namespace vrel::test::game
