#include "game/source_random.hpp"

#include <cstdint>

#include "game/shared_state.hpp"

namespace vrel::game {

physics::Var source_random(SharedState& shared, physics::Var bound) {
    shared.rng_calls += 1;
    shared.rng_state = shared.rng_state * 214013u + 2531011u;
    const std::int64_t r = (shared.rng_state >> 16) & 0x7FFF;
    const std::int64_t p = r * static_cast<std::int64_t>(bound.raw());
    // Divides by 1024 rounding to nearest with halves up, then keeps the engine's 32 bits.
    const std::int64_t q = (p >> 10) + ((p >> 9) & 1);
    return physics::Var{static_cast<std::int32_t>(static_cast<std::uint32_t>(q)) >> 5};
}

}  // namespace vrel::game
