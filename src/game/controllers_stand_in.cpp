// STAND-IN until the car and robot controllers land: the runtime's calls
// reach these empty bodies, so the car stays where the respawn puts it and
// never asks to become the robot.

#include "game/robot_controller.hpp"
#include "game/vehicle_controller.hpp"

namespace vrel::game {

void VehicleController::initialize(GameContext&) {}
void VehicleController::reset(GameContext&) {}
void VehicleController::update(GameContext&, const InputSnapshot&, const FrameTiming&, bool, bool) {}
void VehicleController::start_settling(GameContext&, physics::Var, physics::Var) {}
void VehicleController::gear_animation(GameContext&) {}

void RobotController::initialize(GameContext&, FrameTiming) {}
void RobotController::reset(GameContext&) {}
void RobotController::update(GameContext&, const InputSnapshot&, FrameTiming) {}
void RobotController::update_auxiliary(GameContext&, FrameTiming) {}

}  // namespace vrel::game
