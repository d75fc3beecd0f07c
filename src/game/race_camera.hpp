#pragma once

// Everything of one race as the game runtime drives it: the intro, the
// countdown and pickups, the camera shake, the race flow with its gates,
// clock, recording and finish, the chase camera and the record ghost.

#include <memory>

#include "game/frame_input.hpp"
#include "game/ghost_file.hpp"

namespace vrel::game {

struct GameContext;

class RaceCamera {
public:
    RaceCamera();
    ~RaceCamera();
    RaceCamera(const RaceCamera&) = delete;
    RaceCamera& operator=(const RaceCamera&) = delete;

    // Loads the record ghost; a broken ghost file leaves none and its message in record_error.
    void initialize(GameContext& context);
    // Prepares a new start. A run still waiting for the archive is tried again; when that
    // fails record_error names the run and the message, and the run is tried again at the next finish.
    void reset(GameContext& context);
    void update_early(GameContext& context, const InputSnapshot& input, const FrameTiming& timing);
    void update_late(GameContext& context, const InputSnapshot& input, const FrameTiming& timing);

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace vrel::game
