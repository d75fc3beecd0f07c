#pragma once

// Names and constants the game layers ask the source game for, kept here while
// those layers have no code of their own: each table moves to the layer that
// owns it when that layer lands, and the generator then reads it from there.

#include <array>
#include <cstdint>
#include <string_view>

namespace vrel::test::synthetic::runtime_names {

// Sound aliases the game runtime resolves at start-up, in its order.
extern const std::array<std::string_view, 53> sound_aliases;

// Resource names the world bootstrap resolves under the world's profile.
extern const std::array<std::string_view, 13> bootstrap_aliases;

// One required world component: its action, the flags the bootstrap adds, and
// what its model must carry.
enum class ComponentShape : std::uint8_t { part, car_body, robot_mechanics };

struct Component {
    std::string_view action;
    ComponentShape shape = ComponentShape::part;
};

extern const std::array<Component, 36> components;

inline constexpr int jump_path_count = 23;
// Jump paths whose height the bootstrap forces to the hanging rails' level.
inline constexpr std::array<int, 4> hanging_jump_paths{2, 17, 18, 19};
inline constexpr float hanging_rail_z = -1362.0f;
inline constexpr float jump_path_drop = 19.0f;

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
// Source vertices the car body and the race target need.
inline constexpr std::uint32_t car_body_vertices = 12;
inline constexpr std::uint32_t race_target_vertices = 4;

// The fixed spawn point and angles as raw Var values (1024 = 1.0).
inline constexpr std::array<std::int32_t, 3> spawn_position_raw{28349726, -33124954, -55060};
inline constexpr std::array<std::int32_t, 3> spawn_angles_raw{81904, 1257, -38};

// The race's five gate lines {x1, y1, x2, y2} as raw Var values.
extern const std::array<std::array<std::int32_t, 4>, 5> gate_segments_raw;

}  // namespace vrel::test::synthetic::runtime_names
