// STAND-IN until the race flow lands: no countdown, clock, gates or camera;
// the calls exist so that the runtime makes them in their places.

#include "game/race_camera.hpp"

namespace vrel::game {

struct RaceCamera::Impl {};

RaceCamera::RaceCamera() : impl_(std::make_unique<Impl>()) {}
RaceCamera::~RaceCamera() = default;

void RaceCamera::initialize(GameContext&) {}
void RaceCamera::reset(GameContext&) {}
void RaceCamera::update_early(GameContext&, const InputSnapshot&, const FrameTiming&) {}
void RaceCamera::update_late(GameContext&, const InputSnapshot&, const FrameTiming&) {}

}  // namespace vrel::game
