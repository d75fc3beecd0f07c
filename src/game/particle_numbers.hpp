#pragma once

// The rounding rules of the particle code. The callbacks' product and the
// engine step's rounding differ from the Var product elsewhere in the game,
// so each is its own helper.

#include <cstdint>
#include <stdexcept>

#include "physics/native_numeric.hpp"

namespace vrel::game {

// The particle callbacks' product: the 64-bit product, raised by 1023 when
// its upper 32 bits are all ones, then shifted right by 10 (arithmetic). It
// truncates toward zero for small negative products and rounds down below
// -2^32, where the Var product still truncates toward zero. Inline: every
// live particle takes several of these in each update.
inline physics::Var callback_product(physics::Var a, physics::Var b) {
    std::int64_t p = static_cast<std::int64_t>(a.raw()) * static_cast<std::int64_t>(b.raw());
    if ((static_cast<std::uint64_t>(p) >> 32) == 0xFFFFFFFFu) p += 1023;
    return physics::Var(static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(p >> 10))));
}

// The engine step's product: the 64-bit product rounded half up,
// (p >> 10) + ((p >> 9) & 1) with arithmetic shifts.
inline physics::Var half_up_product(physics::Var a, physics::Var b) {
    const std::int64_t p = static_cast<std::int64_t>(a.raw()) * static_cast<std::int64_t>(b.raw());
    const std::int64_t rounded = (p >> 10) + ((p >> 9) & 1);
    return physics::Var(static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(rounded))));
}

// The Var quotient (Var::operator/) inline, for the particle callbacks, which
// divide several times for every particle in every update: raw x 1024 /
// divisor toward zero; domain_error on a zero divisor, overflow_error when the
// quotient leaves 32 bits. A dividend that fits 32 bits takes the shorter
// 32-bit division.
inline physics::Var callback_quotient(physics::Var a, physics::Var b) {
    const std::int32_t divisor = b.raw();
    if (divisor == 0) throw std::domain_error("Original var division by zero");
    const std::int64_t dividend = static_cast<std::int64_t>(a.raw()) * 1024;
    if (dividend == static_cast<std::int32_t>(dividend) && divisor != -1)
        return physics::Var(static_cast<std::int32_t>(dividend) / divisor);
    const std::int64_t quotient = dividend / divisor;
    if (quotient != static_cast<std::int32_t>(quotient))
        throw std::overflow_error("Original var division quotient overflow");
    return physics::Var(static_cast<std::int32_t>(quotient));
}

// callback_quotient through the floating-point divider, so that a step with
// several quotients can keep both dividers busy at once. Exact: |raw x 1024| is
// at most 2^41, so the rounding error of the double quotient stays below
// 2^-12 / |divisor|, while a quotient that is not whole lies at least
// 1 / |divisor| from every whole number; it truncates to the same value.
inline physics::Var callback_quotient_fp(physics::Var a, physics::Var b) {
    const std::int32_t divisor = b.raw();
    if (divisor == 0) throw std::domain_error("Original var division by zero");
    const double dividend = static_cast<double>(static_cast<std::int64_t>(a.raw()) * 1024);
    const std::int64_t quotient = static_cast<std::int64_t>(dividend / static_cast<double>(divisor));
    if (quotient != static_cast<std::int32_t>(quotient))
        throw std::overflow_error("Original var division quotient overflow");
    return physics::Var(static_cast<std::int32_t>(quotient));
}

// A double as a Var: x 1024 truncated toward zero; out_of_range "Original Q10
// property exceeds supported signed range" when not finite or outside 32 bits.
physics::Var q10(double value);
physics::ScriptVec q10(physics::Vec3 value);

// A placed particle's coordinate passes through single precision: the raw
// value as a float, divided by 1024, back through Var::from_float.
physics::Var through_single(physics::Var value);

// A whole number of units counted in a Var: trunc(k x pc), the integer part
// toward zero of raw x k / 1024.
std::int64_t whole_units(physics::Var value, std::int64_t k);

}  // namespace vrel::game
