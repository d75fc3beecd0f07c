#pragma once

#include "support/synthetic/synthetic_files.hpp"
#include "support/synthetic/synthetic_world.hpp"

namespace vrel::test::synthetic {

// The world and what starting a game needs: the world file, every model,
// image, sound, mesh and effect the world and the game's tables reach under
// any source profile, and the two gamma tables.
Stage world_stage(const SyntheticWorld& world);

}  // namespace vrel::test::synthetic
