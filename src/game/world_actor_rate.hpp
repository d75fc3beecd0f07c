#pragma once

// How far a world process advances a percentage in one update when a full
// 100 % takes `seconds`: step x (6.25 / seconds), as the source scripts wrote it.

#include <cstdint>
#include <stdexcept>

#include "physics/native_numeric.hpp"

namespace vrel::game {

inline physics::Var percent_per_update(physics::Var step, physics::Var seconds) {
    if (seconds.raw() == 0) throw std::domain_error("Original var division by zero");
    // 6.25 / seconds as the integer quotient of the raw values, then times the step.
    const std::int64_t rate = std::int64_t{6553600} / seconds.raw();
    return physics::Var{static_cast<std::int32_t>(rate * step.raw() / 1024)};
}

// The raw value times a whole-number factor over 1024, truncated toward zero.
inline physics::Var scaled_step(physics::Var step, std::int32_t factor) {
    return physics::Var{static_cast<std::int32_t>(static_cast<std::int64_t>(step.raw()) * factor / 1024)};
}

}  // namespace vrel::game
