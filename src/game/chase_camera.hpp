#pragma once

// The chase camera: places the engine camera behind, inside or on the
// player's car in every update of the countdown and the race, in the source
// game's fixed-point arithmetic. The race camera owns its state and applies
// the camera modes on its behalf.

#include <array>
#include <cstdint>
#include <span>

#include "game/component_ids.hpp"
#include "game/frame_input.hpp"
#include "physics/native_numeric.hpp"

namespace vrel::game {

struct GameContext;
struct SharedState;

// The chase camera's part of the race camera's state.
struct ChaseCamera {
    using Var = physics::Var;

    // The set-up has run; cleared by the race camera's reset.
    bool camera_ready = false;
    // Stopped after the finish; cleared by the race camera's reset.
    bool camera_frozen = false;
    std::uint64_t setup_frame = 0;
    // Pan offset steered with the mouse, degrees.
    Var mouse_look;
    // Smoothed direction from the target to the camera; tilt in 12994..51894.
    Var orbit_pan;
    Var orbit_tilt{12994};
    // Height of the look-at point above the target; 45148..126431.
    Var look_height{45148};
    // Smoothed elevation relative to the target's tilt.
    Var smoothed_tilt{12994};
    // 0..102400, rises in mode 1 and falls otherwise.
    Var far_blend;
    Var turbo_level{1024};
    // Extra distance, 0..225280, and extra aperture, 0..10240.
    Var zoom;
    Var arc_widen;
    // Lagging copy of the car's speed, 0..358400, and how much it lags, 0..102400.
    Var speed_follow;
    Var speed_lag;
    // Smoothed cockpit angles and results of the look-at.
    Var view_pan;
    Var view_tilt;
    Var view_roll;
    // Camera mode applied last, raw 1024 per mode; -1024 none yet.
    Var camera_mode{-1024};
    Var last_tip_no;
    // camera_tip_no is not 0: the camera draws back and up.
    bool pull_back = false;
    // Position in the shake table, 0..101376 in steps of 1024.
    Var shake_index;
    // The camera key was handled and has not been released.
    bool key_latch = false;
};

// Applies a camera mode (0..3): what each shows of the car. The race camera
// implements it; the chase camera calls it when the mode changes.
class CameraModes {
public:
    virtual void mode(GameContext& context, int mode, bool hide_exterior) = 0;

protected:
    ~CameraModes() = default;
};

// One camera update.
void chase_camera(ChaseCamera& camera, CameraModes& modes, GameContext& context, const InputSnapshot& input,
                  const FrameTiming& timing);

// One smoothing step toward `target` that never passes it; `snap` jumps there.
physics::Var smooth(physics::Var current, physics::Var target, physics::Var rate, physics::Var step, bool angle,
                    bool snap);

// The camera 232.96 units from `car` along (pan, tilt), looking at the point
// 40 above it, with a 60-degree arc: the set-up of the intro and of the chase.
void place_orbit_camera(SharedState& shared, physics::ScriptVec car, physics::Var pan, physics::Var tilt);

// The bloom view follows the camera when bloom is on.
void copy_bloom_camera(SharedState& shared);

// The car's parts that the camera modes show and hide.
inline constexpr std::array<std::uint32_t ComponentIds::*, 8> cockpit_group{
    &ComponentIds::p_ic_camlar, &ComponentIds::p_ic_turbo,  &ComponentIds::p_ic_panel,  &ComponentIds::p_ic_tavan,
    &ComponentIds::p_ic_simit,  &ComponentIds::p_ic_rakam0, &ComponentIds::p_ic_rakam1, &ComponentIds::p_ic_rakam2};
inline constexpr std::array<std::uint32_t ComponentIds::*, 13> exterior_group{
    &ComponentIds::p_arac_golge,  &ComponentIds::p_arac_cam,     &ComponentIds::p_far_govde,
    &ComponentIds::p_far_cam,     &ComponentIds::p_arac_ontakim, &ComponentIds::p_fsolteker,
    &ComponentIds::p_fsagteker,   &ComponentIds::p_bsolteker,    &ComponentIds::p_bsagteker,
    &ComponentIds::p_arac_koltuk, &ComponentIds::p_arac_direx,   &ComponentIds::p_arac_kaporta,
    &ComponentIds::p_arac_ayna};

// Hides or shows one entity and counts the change; an absent entity is skipped.
void set_hidden(GameContext& context, std::uint32_t entity, bool hidden);
void set_group_hidden(GameContext& context, std::span<std::uint32_t ComponentIds::*const> group, bool hidden);

}  // namespace vrel::game
