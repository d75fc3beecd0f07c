#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "support/assets/fixture_bytes.hpp"

namespace vrel::test::synthetic {

// The external skin textures a synthetic model file names, in skin order: its
// stem and "_skin.tga", and for a model whose skin the game switches (the
// start-light gantry's lights, the cockpit digits) one more for every further
// skin the game selects: "_skin2.tga", "_skin3.tga" ...
std::vector<std::string> model_skin_names(std::string_view model_file);

// The water model of the synthetic world.
inline constexpr std::string_view water_model_file = "sentetik_deniz.mdl";

// A solid model draws opaque: its skins are 24-bit pictures and carry a
// MATERIAL record that the source sun lights. Glass, lights, ghosts, the
// ground shadows and the water blend: their skins keep an alpha channel and
// no MATERIAL record.
bool solid_model(std::string_view model_file);

// A small part: a quad of `size` units, `height` units above its origin, with
// every clip the car and robot controllers and the start-light gantry play
// (two frames each).
Bytes part_model(std::string_view file, float size, float height = 0);

// The start-light gantry's lights: a panel `width` units across the model's
// y axis, from `bottom` to `top` on z, with a face on either side, each lit by
// its own normal; it carries every clip a part carries.
Bytes gantry_model(std::string_view file, float width, float top, float bottom);

// The car body and the race target: vertices 1-4 are the wheel contacts
// (back right, back left, front right, front left; forward is +x, left +y),
// 9-12 the points the fallback traces use. Its clips move nothing, so the
// wheel points stay where the physics expects them.
Bytes car_body_model(std::string_view file);

// The robot's mechanics: enough vertices for its foot vertices, which sit
// under the robot; clips move nothing.
Bytes robot_mechanics_model(std::string_view file);

// A path: vertex 4 runs `length` units along +x over the clip "Frame" with
// vertex 1 a little ahead of it; vertices 2 and 3 mark the sides.
Bytes path_model(std::string_view file, float length);

// A tree: a trunk and `leaves` canopy vertices first, which carry the leaves.
Bytes tree_model(std::string_view file, std::uint32_t leaves);

// Flat ground made of the given triangles (world coordinates, z up); texture
// coordinates repeat every `tile` units.
struct GroundTriangle {
    std::array<std::array<float, 3>, 3> corners{};
};
Bytes ground_model(std::string_view file, const std::vector<GroundTriangle>& triangles, float tile);

}  // namespace vrel::test::synthetic
