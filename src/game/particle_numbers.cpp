/*
 * Converts between doubles and Q10 Vars for the particle code, through the body conversion, and
 * counts the whole units in a Var.
 */
#include "game/particle_numbers.hpp"

namespace vrel::game {

using physics::Var;

Var q10(double value) {
    return physics::body_source({value, 0.0, 0.0}).x;
}

physics::ScriptVec q10(physics::Vec3 value) {
    return physics::body_source(value);
}

Var through_single(Var value) {
    return Var::from_float(static_cast<float>(value.raw()) / 1024.0f);
}

std::int64_t whole_units(Var value, std::int64_t k) {
    // Division truncates toward zero: raw -1536 with k 1 gives -1.
    return (k * static_cast<std::int64_t>(value.raw())) / 1024;
}

}  // namespace vrel::game
