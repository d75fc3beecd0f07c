#pragma once

// The actors that follow authored paths: the helicopter with its rotor, four
// fish trios and two anchovy schools. Each path is an invisible animated model
// whose "Frame" clip carries marker vertices 1 to 4 along the route.

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "assets/world.hpp"
#include "game/component_ids.hpp"
#include "game/frame_input.hpp"
#include "game/shared_state.hpp"
#include "game/visual_state.hpp"
#include "physics/native_numeric.hpp"

namespace vrel::game {

struct GameContext;

// Hides the path models, makes the actors passable and hides the gated fish
// when the particle setting is 0; once, before the game.
void prepare_world_paths(assets::WorldScene& scene, SharedState& shared, std::vector<VisualState>& visuals);

// The action of the actor that drives the group `action` belongs to; empty for any other action.
std::string_view world_paths_source_owner(std::string_view action);

class WorldPaths {
public:
    using Var = physics::Var;
    using ScriptVec = physics::ScriptVec;

    static constexpr std::size_t trio_count = 4;
    static constexpr std::size_t school_count = 2;
    static constexpr std::size_t school_size = 6;
    static constexpr std::size_t capacity = 33;

    struct Helicopter {
        std::uint32_t body = unset_entity;
        std::uint32_t rotor = unset_entity;
        std::uint32_t path = unset_entity;
        Var rotor_phase;
        Var blink;
        Var path_phase;
        ScriptVec angles;
        std::uint64_t body_frame = 0;
        std::uint64_t rotor_frame = 0;
        bool placed = false;
        bool blink_toggle = false;
        bool rotor_ready = false;
        bool body_started = false;
        bool rotor_started = false;
        bool path_ready = false;
    };

    struct Trio {
        std::uint32_t path = unset_entity;
        std::array<std::uint32_t, 3> fish{unset_entity, unset_entity, unset_entity};
        std::array<bool, 3> ready{};
        std::array<Var, 3> offsets{};
        Var path_phase;
        Var swim_phase;
        Var path_seconds;
        Var swim_seconds;
        ScriptVec angles;
        std::uint64_t last_frame = 0;
        bool enabled = false;
        bool started = false;
        bool path_ready = false;
    };

    struct SchoolFish {
        Var offset;
        Var path_phase;
        Var swim_phase;
        Var pace;
        Var speed{102400};
        Var target_speed{102400};
        Var start_speed{102400};
    };

    struct School {
        std::uint32_t path = unset_entity;
        std::array<std::uint32_t, school_size> fish{unset_entity, unset_entity, unset_entity,
                                                    unset_entity, unset_entity, unset_entity};
        std::array<bool, school_size> ready{};
        std::array<SchoolFish, school_size> fish_states{};
        ScriptVec angles;
        std::uint64_t last_frame = 0;
        bool enabled = false;
        bool started = false;
    };

    enum class SlotKind : std::uint8_t {
        none = 0,
        body = 1,
        rotor = 2,
        heli_path = 3,
        trio_path = 4,
        trio_fish = 5,
        school_path = 6,
        school_fish = 7
    };

    struct Slot {
        SlotKind kind = SlotKind::none;
        std::uint8_t group = 0;
        std::uint8_t member = 0;
    };

    struct Coverage {
        std::uint64_t helicopters = 0;
        std::uint64_t active_helicopters = 0;
        std::uint64_t trios = 0;
        std::uint64_t active_trios = 0;
        std::uint64_t schools = 0;
        std::uint64_t active_schools = 0;
        std::uint64_t gated_entities = 0;
    };

    // Finds and checks every path actor; throws when one is missing.
    explicit WorldPaths(GameContext& context);

    void initialize(GameContext& context, FrameTiming timing);
    // True keeps the entity's process queued.
    bool dispatch_entity(GameContext& context, FrameTiming timing, unsigned entity);
    void teardown();
    std::span<const unsigned> bound_entities() const { return {bound.data(), bound_count}; }
    Coverage coverage() const;

    const Helicopter& helicopter_state() const { return helicopter; }
    const Trio& trio_state(std::size_t row) const { return trios.at(row); }
    const School& school_state(std::size_t index) const { return schools.at(index); }

private:
    void start_trio(GameContext& context, Trio& trio);
    void start_school(GameContext& context, School& school);
    void update_trio(GameContext& context, Trio& trio, Var step);
    void update_school(GameContext& context, School& school, Var step);
    void update_helicopter(GameContext& context, Var step);

    Helicopter helicopter;
    std::array<Trio, trio_count> trios{};
    std::array<School, school_count> schools{};
    bool initialized = false;
    std::array<unsigned, capacity> bound{};
    std::array<Slot, capacity> slots{};
    std::size_t bound_count = 0;
    std::vector<std::int16_t> slot_of_entity;
    Coverage counts;
};

// Turns `current` toward `target` by a share of the difference; never past the target.
physics::Var smooth_angle(physics::Var current, physics::Var target, physics::Var factor, physics::Var step);

}  // namespace vrel::game
