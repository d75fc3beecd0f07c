#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "game/component_ids.hpp"
#include "physics/native_numeric.hpp"

namespace vrel::game {

// Effect requests one update may raise.
inline constexpr std::size_t effect_request_capacity = 128;

// One particle effect request; `emitter` points to storage that outlives the
// update (in practice a string literal).
struct EffectRequest {
    std::string_view emitter;
    physics::Vec3 position;
    physics::Vec3 velocity;
    std::uint32_t entity = unset_entity;
    physics::Var value;
};

}  // namespace vrel::game
