#pragma once

// Names and constants the game layers ask the source game for, kept here while
// those layers have no code of their own: each table moves to the layer that
// owns it when that layer lands, and the generator then reads it from there
// (the sound aliases and the bootstrap's tables already come from src/game).

#include <array>
#include <cstdint>
#include <string_view>

namespace vrel::test::synthetic::runtime_names {

// Helicopter parts, in the order body, rotor, path.
extern const std::array<std::string_view, 3> helicopter_actions;

struct FishTrio {
    std::string_view path;
    std::array<std::string_view, 3> fish;
    bool gated = false;  // hidden and disabled when the particle setting is 0
};
extern const std::array<FishTrio, 4> fish_trios;

struct FishSchool {
    std::string_view path;
    std::array<std::string_view, 6> fish;
};
extern const std::array<FishSchool, 2> fish_schools;

// Ambience emitters, slot order.
extern const std::array<std::string_view, 7> ambience_emitters;

// Tree kinds and the number of leaves (model vertices) each carries.
struct TreeKind {
    std::string_view action;
    std::uint32_t leaves = 0;
};
extern const std::array<TreeKind, 9> tree_kinds;

// Particle textures, resolved by file name under the all-zero profile.
extern const std::array<std::string_view, 5> particle_textures;

// The sky strip by MTQ: index 0 for MTQ 0, index 1 for MTQ 1 and 2.
extern const std::array<std::string_view, 2> sky_files;

// The car and robot colour skins the render bridge always resolves.
extern const std::array<std::string_view, 20> color_resources;
// The body MATERIAL definitions (car, then robot) and the tree materials.
extern const std::array<std::string_view, 6> body_materials;
extern const std::array<std::string_view, 2> tree_materials;

// Clip names the car and robot controllers play on their parts (no name
// begins another, so each clip's frames stand apart).
extern const std::array<std::string_view, 31> part_clips;
// The clip of path models (vertex 4 on the path, vertex 1 just ahead).
inline constexpr std::string_view path_clip = "Frame";
// Clips of the start-light gantry.
extern const std::array<std::string_view, 2> gantry_clips;

// Vertex numbers (counted from 1) of the robot's feet on its mechanics model.
inline constexpr std::array<std::uint32_t, 4> robot_foot_vertices{2065, 2067, 2563, 2565};

}  // namespace vrel::test::synthetic::runtime_names
