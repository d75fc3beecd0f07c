// STAND-IN until the robot controller lands: the runtime's calls reach these
// empty bodies, so the robot never moves and never asks to become the car.

#include "game/robot_controller.hpp"

namespace vrel::game {

void RobotController::initialize(GameContext&, FrameTiming) {}
void RobotController::reset(GameContext&) {}
void RobotController::update(GameContext&, const InputSnapshot&, FrameTiming) {}
void RobotController::update_auxiliary(GameContext&, FrameTiming) {}

}  // namespace vrel::game
