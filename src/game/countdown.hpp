#pragma once

// What surrounds the driving itself: the car's release after a (re)start, the
// fade in from black, the race music, the start-light gantry lowered through
// four red lights and a green one and raised again, the start boost, the
// turbo pickups along the course and the six sharks resized at each raise.

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "game/component_ids.hpp"
#include "game/frame_input.hpp"
#include "game/turbo_pickups.hpp"
#include "physics/native_numeric.hpp"

namespace vrel::game {

struct GameContext;

// The sharks' action names, in slot order 1a, 1b, 1c, 2a, 2b, 2c.
inline constexpr std::array<std::string_view, 6> shark_actions{"fish_m_shark1a", "fish_m_shark1b", "fish_m_shark1c",
                                                               "fish_m_shark2a", "fish_m_shark2b", "fish_m_shark2c"};

struct CountdownPickups {
    using Var = physics::Var;

    // Builds the pickup list and finds the sharks; throws when a shark is missing.
    void initialize(GameContext& context);
    // Prepares a countdown: `after_intro` holds the car for 7 updates, a restart for 5.
    void reset(GameContext& context, bool after_intro);
    // One update: the countdown stage, the start boost, the gantry raise and the pickups.
    void update(GameContext& context, const InputSnapshot& input, const FrameTiming& timing);

    void countdown(GameContext& context, const InputSnapshot& input, const FrameTiming& timing);
    void start_boost(GameContext& context, const InputSnapshot& input, Var step);
    void retract(GameContext& context, Var step);
    void rescale_sharks(GameContext& context);
    void pickups(GameContext& context, const FrameTiming& timing);

    std::vector<TurboPickup> turbo_pickups;
    std::array<std::uint32_t, 6> sharks{unset_entity, unset_entity, unset_entity,
                                        unset_entity, unset_entity, unset_entity};
    std::int32_t stage = 0;
    std::int32_t wait_updates = 0;
    std::int32_t red_lights = 0;
    std::int32_t green_steps = 0;
    Var stage_percent;
    Var boost;
    Var retract_percent;
    double stage_deadline = 0.0;
    bool nitro_played = false;
    bool retract_started = false;
    bool retract_done = true;

private:
    void paint_car(GameContext& context);
    void green_window(GameContext& context, const InputSnapshot& input, double seconds);
    void raise(GameContext& context, Var step);
};

}  // namespace vrel::game
