#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "support/models/world_writer.hpp"

namespace vrel::test {

// A small synthetic game data directory for world loading. Its world (the member zovozevi.wmb of
// kaynak_kap.rvrel) uses only actions and materials whose table rows are fully given, under the all-zero
// profile: plain models, a sprite, a replacement model, a mesh-bound entity, texture and material bindings
// and notes. Every file the world needs is written beside the container.
struct SyntheticGame {
    std::filesystem::path container;  // kaynak_kap.rvrel
    std::filesystem::path world;      // kaynak_kap.rvrel::zovozevi.wmb
    std::vector<WmbEntity> entities;  // as written, in order
};

SyntheticGame write_synthetic_game(const std::filesystem::path& directory);

// The entities of write_synthetic_game, for tests that change one and write their own world.
std::vector<WmbEntity> synthetic_game_entities();

// Writes the files every synthetic world may reference (models, meshes, textures, effects, sprites) and a
// container holding `world` as zovozevi.wmb; returns the world's resource path.
std::filesystem::path write_game_files(const std::filesystem::path& directory, const std::vector<std::uint8_t>& world);

}  // namespace vrel::test
