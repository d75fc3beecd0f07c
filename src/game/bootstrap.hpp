#pragma once

#include <filesystem>
#include <vector>

#include "assets/world.hpp"
#include "game/component_ids.hpp"
#include "game/shared_state.hpp"
#include "game/visual_state.hpp"

namespace vrel::game {

struct GameContext;

// Binds native behaviour to the loaded world's named entities, once per
// session, before the collision world and the render scene are built: finds
// the components, jump paths and turbo pickups, fills one visual state per
// entity, derives the profile's shared values, places the car on the spawn
// point and prepares the tree leaves and the world actors. Failures read
// "Original game bootstrap: <message> '<name>'".
ComponentIds bootstrap_game(assets::WorldScene& world, const std::filesystem::path& data_dir, SharedState& shared,
                            std::vector<VisualState>& visuals);

// Applies the game's tuning to the collision world, once, when the runtime is built.
void initialize_game_physics(GameContext& context);

}  // namespace vrel::game
