#pragma once

// The world's scripted actors as native processes: looping animations, planes
// that face the camera, blinking skins, a waving banner, one-shot material
// switches, the path actors and the tree leaves, each run at most once per
// update with the source engine's wait rules, and the ambience loops.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "assets/world.hpp"
#include "game/component_ids.hpp"
#include "game/frame_input.hpp"
#include "game/shared_state.hpp"
#include "game/visual_state.hpp"
#include "game/world_actor_wait.hpp"
#include "game/world_ambience.hpp"
#include "game/world_leaves.hpp"
#include "game/world_paths.hpp"
#include "physics/native_numeric.hpp"

namespace vrel::game {

struct GameContext;

// Prepares the actors' entities once, from the bootstrap, after the visual states exist.
void prepare_world_actors(assets::WorldScene& scene, SharedState& shared, std::vector<VisualState>& visuals);

class WorldActors {
public:
    using Var = physics::Var;

    enum class Kind : std::uint32_t {
        cycle = 0,
        facing = 1,
        skin = 2,
        banner = 3,
        water = 4,
        material = 5,
        path = 6,
        leaves = 7
    };

    struct Process {
        Kind kind = Kind::cycle;
        std::uint32_t entity = 0;
        // The record's index in its kind's list; 0 for paths and leaves.
        std::uint64_t index = 0;
        // Queued only when its tree wakes it.
        bool dormant = false;
    };

    struct Cycle {
        std::uint32_t entity = 0;
        Var phase;
        Var period;
        WorldActorWait wait;
        bool deferred_start = true;
        bool running = false;
        bool started = false;
        bool random_phase = false;
    };

    struct Facing {
        std::uint32_t entity = 0;
        WorldActorWait wait;
        bool only_turn = false;
        bool material_set = false;
        bool started = false;
    };

    struct Skin {
        std::uint32_t entity = 0;
        std::uint32_t partner = unset_entity;
        Var elapsed;
        Var period;
        WorldActorWait wait;
        std::uint32_t current = 1;
        bool start_lamp = false;
        bool applied = false;
        bool started = false;
    };

    struct Banner {
        std::uint32_t entity = 0;
        Var frame;
        WorldActorWait wait;
        std::uint32_t state = 0;
        bool reverse = false;
    };

    // The water switch and the material switch: a one-shot material change.
    struct Switch {
        std::uint32_t entity = 0;
        WorldActorWait wait;
        bool done = false;
    };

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
        Var first_cycle_frame;
        Var first_skin_frame;
        Var first_banner_frame;
        Var first_banner_wait;
        std::uint32_t first_skin_skin = 1;
        bool first_banner_reverse = false;
    };

    // Binds every recognised entity to its process; the context must outlive the actors.
    explicit WorldActors(GameContext& context);
    WorldActors(const WorldActors&) = delete;
    WorldActors& operator=(const WorldActors&) = delete;

    void initialize(GameContext& context, FrameTiming timing);
    void update(GameContext& context, FrameTiming timing);
    void teardown(GameContext& context);
    unsigned queued_entity(std::size_t n) const;
    Coverage coverage() const;

    const std::vector<Process>& process_list() const { return processes; }
    const WorldLeaves& leaf_processes() const { return leaves; }
    const WorldPaths& path_actors() const { return paths; }
    const WorldAmbience& ambience_loops() const { return ambience; }

private:
    bool dispatch(GameContext& context, const Process& process, FrameTiming timing);
    void cycle(GameContext& context, Cycle& c, FrameTiming timing);
    void face(GameContext& context, Facing& f, FrameTiming timing);
    void skin(GameContext& context, Skin& s, FrameTiming timing);
    void banner(GameContext& context, Banner& b, FrameTiming timing);

    std::vector<Process> processes;
    std::vector<std::uint64_t> queue;
    std::vector<std::uint64_t> next_queue;
    std::vector<std::uint64_t> process_of_entity;
    std::vector<Cycle> cycles;
    std::vector<Facing> facings;
    std::vector<Skin> skins;
    std::vector<Banner> banners;
    std::vector<Switch> waters;
    std::vector<Switch> materials;
    WorldLeaves leaves;
    WorldPaths paths;
    WorldAmbience ambience;
    bool initialized = false;
    std::uint64_t last_frame = ~std::uint64_t{0};
};

}  // namespace vrel::game
