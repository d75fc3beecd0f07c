#pragma once

// The race flow's camera and steps as the game runtime calls them.
// STAND-IN: the race flow is not built yet; race_camera_stand_in.cpp keeps
// these calls inert until it lands.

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

    void initialize(GameContext& context);
    // May save a pending ghost recording and throw GhostSaveError.
    void reset(GameContext& context);
    void update_early(GameContext& context, const InputSnapshot& input, const FrameTiming& timing);
    void update_late(GameContext& context, const InputSnapshot& input, const FrameTiming& timing);

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace vrel::game
