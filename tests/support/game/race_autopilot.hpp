#pragma once

// A closed-loop driver that plays the synthetic game from Play to the race's
// results as fast as the processor allows, writing every key change as a
// scripted input file, and the watcher that measures a replay of that file.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "support/game/headless_game.hpp"

namespace vrel::game {
struct GameContext;
}

namespace vrel::test::game {

// The updates after which a run first showed each milestone; 0 when it never did.
struct RaceMilestones {
    std::uint64_t race = 0;
    std::uint64_t finish = 0;
    std::uint64_t results = 0;
    // The race clock's raw value when the car crossed the finish.
    std::int32_t finish_ticks = 0;

    friend bool operator==(const RaceMilestones&, const RaceMilestones&) = default;
};

struct AutopilotRun {
    // The scripted input file's text: "update key value" lines.
    std::string script;
    RaceMilestones milestones;
};

inline constexpr std::uint64_t autopilot_update_limit = 9000;

struct AutopilotKeys {
    bool up = false;
    bool left = false;
    bool right = false;
};

// The keys that turn the car toward the next gate's midpoint; a driver of any game of the synthetic world
// (headless or a whole session) holds them from the green light to the finish.
AutopilotKeys steer(vrel::game::GameContext& context);

// Drives a fresh game (no update run yet) from Play through both laps to the results;
// throws std::runtime_error when the results have not come after `limit` updates.
AutopilotRun drive_race(HeadlessGame& game, std::uint64_t limit = autopilot_update_limit);

// Plays `script` in a fresh game until the results or `limit` updates, whichever comes first;
// `after_update`, when given, sees the game after every update.
RaceMilestones replay_race(HeadlessGame& game, const std::filesystem::path& script,
                           std::uint64_t limit = autopilot_update_limit,
                           const std::function<void(HeadlessGame&)>& after_update = {});

}  // namespace vrel::test::game
