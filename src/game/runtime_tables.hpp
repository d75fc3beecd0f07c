/*
 * Holds the fixed camera pose, travel pan and part visibility lists for a reset, as constants with
 * no code. The visible list shows the car body and its four separate wheels. The hidden list hides
 * the combined wheel part, the rear lights and all six robot parts, matching the parts shown once
 * the robot has settled back into the car.
 */
#pragma once

// Where the runtime puts the car and the camera when the race's reset flag
// drops, and which parts it shows and hides then.

#include <array>
#include <cstdint>

#include "game/component_ids.hpp"
#include "physics/native_numeric.hpp"

namespace vrel::game {

// Camera position and angles are raw values of the same fixed-point type as the rest of the game's
// script variables.
inline constexpr physics::ScriptVec respawn_camera_position{physics::Var{28309512}, physics::Var{-33352696},
                                                            physics::Var{-12647}};
inline constexpr physics::ScriptVec respawn_camera_angles{physics::Var{81899}, physics::Var{693}, physics::Var{0}};
inline constexpr physics::Var respawn_travel_pan{81904};

// Each entry is a member pointer into ComponentIds, read for the current session's component ids.
inline constexpr std::array<std::uint32_t ComponentIds::*, 12> respawn_visible_parts{
    &ComponentIds::p_arac_cam,     &ComponentIds::p_far_govde,   &ComponentIds::p_far_cam,
    &ComponentIds::p_arac_ontakim, &ComponentIds::p_arac_koltuk, &ComponentIds::p_arac_kaporta,
    &ComponentIds::p_arac_direx,   &ComponentIds::p_arac_ayna,   &ComponentIds::p_fsolteker,
    &ComponentIds::p_fsagteker,    &ComponentIds::p_bsolteker,   &ComponentIds::p_bsagteker,
};

inline constexpr std::array<std::uint32_t ComponentIds::*, 9> respawn_hidden_parts{
    &ComponentIds::p_arac_tekerler,  &ComponentIds::p_arac_arkafar,  &ComponentIds::p_arac_arkaglow,
    &ComponentIds::p_robot_teker,    &ComponentIds::p_robot_mekanik, &ComponentIds::p_robot_farcam,
    &ComponentIds::p_robot_fargovde, &ComponentIds::p_robot_camlar,  &ComponentIds::p_robot_kaporta,
};

}  // namespace vrel::game
