#pragma once

// The world's ambient actors as the bootstrap, the runtime and the
// diagnostics call them.
// STAND-IN: the actor scheduler is not built yet (world_actors_stand_in.cpp).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "assets/world.hpp"
#include "game/component_ids.hpp"
#include "game/frame_input.hpp"
#include "game/shared_state.hpp"
#include "game/visual_state.hpp"
#include "game/world_leaves.hpp"
#include "game/world_paths.hpp"
#include "physics/native_numeric.hpp"

namespace vrel::game {

struct GameContext;

// Prepares the actors' entities once, from the bootstrap, after the visual states exist.
void prepare_world_actors(assets::WorldScene& scene, SharedState& shared, std::vector<VisualState>& visuals);

class WorldActors {
public:
    struct Coverage {
        bool queued = false;
        bool started = false;
        std::uint64_t pending_entries = 0;
        std::uint64_t cycles = 0;
        std::uint64_t active_cycles = 0;
        std::uint64_t facing = 0;
        std::uint64_t active_facing = 0;
        std::uint64_t skins = 0;
        std::uint64_t active_skins = 0;
        std::uint64_t banners = 0;
        std::uint64_t active_banners = 0;
        std::uint64_t source_queue_size = 0;
        std::uint32_t first_queued_id = unset_entity;
        std::uint64_t water = 0;
        std::uint64_t materials = 0;
        WorldPaths::Coverage paths;
        WorldLeaves::Coverage leaves;
        std::uint32_t first_cycle_entity = unset_entity;
        std::uint32_t first_skin_entity = unset_entity;
        std::uint32_t first_banner_entity = unset_entity;
        physics::Var first_cycle_frame;
        physics::Var first_skin_frame;
        physics::Var first_banner_frame;
        physics::Var first_banner_wait;
        std::uint32_t first_skin_skin = 1;
        bool first_banner_reverse = false;
    };

    // The context must outlive the actors.
    explicit WorldActors(GameContext& context);
    ~WorldActors();
    WorldActors(const WorldActors&) = delete;
    WorldActors& operator=(const WorldActors&) = delete;

    void initialize(GameContext& context, FrameTiming timing);
    void update(GameContext& context, FrameTiming timing);
    void teardown(GameContext& context);
    unsigned queued_entity(std::size_t n) const;
    Coverage coverage() const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace vrel::game
