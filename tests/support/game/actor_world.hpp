#pragma once

// The path actors and ambience emitters that every world the game runs on
// must hold, added to a world under construction.

#include <cstdint>

#include "support/physics/world_builder.hpp"

namespace vrel::test::game {

// Adds the helicopter (body, rotor, path), the four fish trios (path, three
// fish), the two anchovy schools (path, six fish) and the seven ambience
// emitters, in that order, around `at`, leaving out any action the world
// already holds; `part_model` needs a "frame" clip.
void add_world_actors(physics::WorldBuilder& builder, std::uint32_t part_model, physics::Vec3 at);

// A path model whose "Frame" clip carries markers 1 to 4 along +x over
// `length`: marker 1 is 50 ahead of marker 4, markers 2 and 3 20 to its sides.
std::uint32_t path_model(physics::WorldBuilder& builder, double length);

}  // namespace vrel::test::game
