#pragma once

// A game data directory and an in-memory world that the game's bootstrap
// accepts, for the game layer's tests and benchmarks.

#include <filesystem>

#include "assets/source_profile.hpp"
#include "assets/world.hpp"

namespace vrel::test::game {

// Writes, loose into `data_dir`, a short tone under the file name of every
// sound alias, a placeholder file under the name each bootstrap alias
// resolves to under `profile`, and the particle textures.
void write_game_data(const std::filesystem::path& data_dir, const assets::SourceProfile& profile = {});

// Writes the five particle textures loose into `data_dir` as TGA images;
// texture n is n + 4 pixels wide and n + 2 high.
void write_particle_textures(const std::filesystem::path& data_dir);

// Entity numbers in bootstrap_world.
inline constexpr unsigned first_component_entity = 0;  // the 36 components in table order
inline constexpr unsigned first_path_entity = 36;      // paths 1..23
inline constexpr unsigned first_pickup_entity = 59;    // red, blue, green
inline constexpr unsigned ground_entity = 62;
inline constexpr unsigned first_shark_entity = 63;  // sharks 1a, 1b, 1c, 2a, 2b, 2c
// The rest of the path actors (the helicopter's body, rotor and path, the
// other trios' fish and every path, the two anchovy schools) and the seven
// ambience emitters.
inline constexpr unsigned first_actor_entity = 69;
inline constexpr unsigned bootstrap_world_entities = 103;

// A world with the 36 components (their model has every clip the car and the
// robot play), the 23 jump paths (each point runs 1000 along +x over its
// "Frame" clip), three coloured turbo
// pickups (their morphs resolved from `data_dir`, which write_game_data
// filled), a ground slab under the spawn point, six sharks and, high above
// the spawn point, the other path actors and ambience emitters every world
// must hold.
assets::WorldScene bootstrap_world(const std::filesystem::path& data_dir, const assets::SourceProfile& profile = {});

}  // namespace vrel::test::game
