#pragma once

// One particle of the effects pool and the nitro flame geometry its callbacks read.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "physics/native_numeric.hpp"

namespace vrel::game {

// Aligned to half a cache line, so that every record starts at the beginning
// or the middle of a line.
struct alignas(32) SourceParticle {
    // What publication reads comes first: these 27 bytes lie within one cache
    // line, and the publishing pass fetches one line per particle.
    physics::ScriptVec position;
    // Billboard edge length in world units.
    physics::Var size;
    physics::Var alpha;
    std::uint32_t texture = 0;
    std::uint8_t additive = 0;
    // Set with `additive`; copied into the batch, read by no renderer.
    std::uint8_t secondary_flag = 0;
    bool pending = false;
    bool moving = false;
    // Units per tick.
    physics::ScriptVec velocity;
    // Remaining life in ticks.
    physics::Var lifespan;
    // Taken off the vertical velocity by the engine step.
    physics::Var gravity;
    physics::Var initial_alpha;
    physics::Var param_a;
    physics::Var param_b;
    // The anchor body's position at the previous follow step.
    physics::ScriptVec anchor_last;
    std::int32_t sequence = 0;
    bool born = false;
    // Points at the static callback name, never owned.
    std::string_view callback;
};
static_assert(offsetof(SourceParticle, pending) < 32);

// The two exhaust points and flame ends of the nitro, refreshed every update it burns.
struct NitroParticleContext {
    std::array<physics::ScriptVec, 2> origin{};
    std::array<physics::ScriptVec, 2> target{};
    bool active = false;
    // The integer part of the freeze_mode game variable.
    std::int32_t frozen = 0;
};

}  // namespace vrel::game
