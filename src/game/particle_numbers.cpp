#include "game/particle_numbers.hpp"

namespace vrel::game {

using physics::Var;

Var callback_product(Var a, Var b) {
    std::int64_t p = static_cast<std::int64_t>(a.raw()) * static_cast<std::int64_t>(b.raw());
    if ((static_cast<std::uint64_t>(p) >> 32) == 0xFFFFFFFFu) p += 1023;
    return Var(static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(p >> 10))));
}

Var half_up_product(Var a, Var b) {
    const std::int64_t p = static_cast<std::int64_t>(a.raw()) * static_cast<std::int64_t>(b.raw());
    const std::int64_t rounded = (p >> 10) + ((p >> 9) & 1);
    return Var(static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(rounded))));
}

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
    return (k * static_cast<std::int64_t>(value.raw())) / 1024;
}

}  // namespace vrel::game
