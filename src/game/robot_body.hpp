#pragma once

// What the robot's files share: the player body and the carrier read and
// written as the engine's numbers, a direction as a Var, vector sums and the
// sounds and rates the robot's rules name.

#include <algorithm>
#include <cstdint>
#include <string_view>

#include "audio/audio.hpp"
#include "game/game_context.hpp"
#include "game/motion_math.hpp"
#include "physics/native_numeric.hpp"

namespace vrel::game::robot_body {

using physics::ScriptVec;
using physics::Var;

inline physics::Body& player(GameContext& context) {
    return context.physics.body(context.components.p_aracgovde);
}
inline physics::Body& carrier(GameContext& context) {
    return context.physics.body(context.components.p_camera_target);
}
inline ScriptVec position_of(const physics::Body& body) {
    return physics::body_source(body.position);
}
inline ScriptVec angles_of(const physics::Body& body) {
    return physics::body_source(body.angles);
}

// +1 or -1 as a Var.
constexpr Var direction_var(std::int32_t direction) {
    return Var(direction * 1024);
}

constexpr ScriptVec plus(ScriptVec a, ScriptVec b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
constexpr ScriptVec minus(ScriptVec a, ScriptVec b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}

inline void stop_if_playing(GameContext& context, std::uint64_t handle) {
    if (context.audio.playing(handle)) context.audio.stop(handle);
}
inline void play(GameContext& context, std::string_view alias) {
    context.sound(alias, motion::hundred, false);
}

// Rates of the robot's rules, each the Var quotient 6.25 / d for a raw divisor d.
inline constexpr Var rate_409{16023};  // 6.25 / 0.3994
inline constexpr Var rate_614{10673};  // 6.25 / 0.5996
inline constexpr Var rate_307{21347};  // 6.25 / 0.2998
inline constexpr Var rate_102{64250};  // 6.25 / 0.0996
inline constexpr Var rate_51{128501};  // 6.25 / 0.0498
inline constexpr Var rate_204{32125};  // 6.25 / 0.1992
inline constexpr Var rate_2048{3200};  // 6.25 / 2.0

// The speed of the run cycle and the recorded run: 6.25 / (1.3994 - speed/280 x 0.5).
inline Var run_cycle_rate(Var speed) {
    return motion::num(6.25) /
           (Var{1433} - (std::min(speed, motion::num(280.0)) / motion::num(280.0)) * motion::num(0.5));
}

}  // namespace vrel::game::robot_body
