/*
 * Implements the out-of-line Var conversions and the checked arithmetic declared in the header.
 * The conversion helpers differ only in where float narrowing, truncation and the range check
 * happen, so they can give different results for the same input near the edges of the 32-bit
 * range. Division and modulo use 64-bit intermediates. The modulo path mixes wrapping steps
 * (wrap32) with checked ones (fits_int32).
 */
#include "physics/native_numeric.hpp"

#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>

namespace vrel::physics {

namespace {

// These are the int32 bounds as doubles. Comparing a scaled double against them before the cast
// keeps static_cast<int32_t> within range.
constexpr double kInt32Min = -2147483648.0;
constexpr double kInt32Max = 2147483647.0;

// Keeps the low 32 bits by going through unsigned, so an out-of-range value wraps modulo 2^32; for
// example, 2^31 becomes INT32_MIN.
std::int32_t wrap32(std::int64_t value) {
    return static_cast<std::int32_t>(static_cast<std::uint64_t>(value));
}

bool fits_int32(std::int64_t value) {
    return value >= std::numeric_limits<std::int32_t>::min() && value <= std::numeric_limits<std::int32_t>::max();
}

}  // namespace

bool is_finite(Vec3 v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

double to_single(double value) {
    return static_cast<double>(static_cast<float>(value));
}

// Both operands are float, so the product is rounded to single precision; for example, raw 1536
// gives 1.5f. A raw magnitude above 2^24 loses low bits in the float cast.
float var_to_single(Var v) {
    return static_cast<float>(v.raw()) * static_cast<float>(1.0 / 1024.0);
}

Var Var::from_float(float value) {
    // The range is checked before truncation, so 2147483647.5 already fails.
    const double scaled_value = static_cast<double>(value) * 1024.0;
    if (!std::isfinite(scaled_value) || scaled_value < kInt32Min || scaled_value > kInt32Max) {
        throw std::out_of_range("Original var conversion exceeds supported signed range");
    }
    return Var(static_cast<std::int32_t>(std::trunc(scaled_value)));
}

// Goes through from_float, so it inherits the float narrowing and the out_of_range throw. For
// example, 0.0019 x 1024 is about 1.95, which truncates to raw 1 and gives 0.0009765625.
double fixed_scalar(double value) {
    return static_cast<double>(Var::from_float(static_cast<float>(value)).raw()) / 1024.0;
}

Vec3 fixed_vector(Vec3 v) {
    const double x = fixed_scalar(v.x);
    const double y = fixed_scalar(v.y);
    const double z = fixed_scalar(v.z);
    return {x, y, z};
}

ScriptVec body_source(Vec3 v) {
    // Unlike from_float there is no narrowing, and the range is checked after truncation.
    const auto convert = [](double component) {
        // Truncation is toward zero: -0.0019 x 1024 is about -1.95, which becomes raw -1, not -2.
        const double truncated = std::trunc(component * 1024.0);
        if (!std::isfinite(truncated) || truncated < kInt32Min || truncated > kInt32Max) {
            throw std::out_of_range("Original Q10 property exceeds supported signed range");
        }
        return Var(static_cast<std::int32_t>(truncated));
    };
    const Var x = convert(v.x);
    const Var y = convert(v.y);
    const Var z = convert(v.z);
    return {x, y, z};
}

// Checks after truncation like body_source, so 2147483647.5 / 1024 still fits, but this one throws
// overflow_error rather than out_of_range.
Var engine_var(double value) {
    const double truncated = std::trunc(value * 1024.0);
    if (!std::isfinite(truncated) || truncated < kInt32Min || truncated > kInt32Max) {
        throw std::overflow_error("Original numeric conversion exceeds supported signed range");
    }
    return Var(static_cast<std::int32_t>(truncated));
}

// The 64-bit sum keeps raw INT32_MAX + 1 from wrapping. The shift floors, so (s + 1) >> 1 is the
// ceiling of s / 2: raw 5 gives 3, and raw -5 gives -2.
Var ceil_half(Var sum) {
    return Var(static_cast<std::int32_t>((static_cast<std::int64_t>(sum.raw()) + 1) >> 1));
}

Var raw_divided(Var value, std::int32_t divisor) {
    return Var(static_cast<std::int32_t>(static_cast<std::int64_t>(value.raw()) / divisor));
}

Var Var::operator/(Var b) const {
    if (b.raw_ == 0) throw std::domain_error("Original var division by zero");
    // The dividend is scaled by 1024 first so the quotient keeps 10 fraction bits. For example,
    // raw 1024 (1.0) / raw 2048 (2.0) gives 1024 x 1024 / 2048 = 512 (0.5), truncated toward zero.
    const std::int64_t quotient = (static_cast<std::int64_t>(raw_) * 1024) / b.raw_;
    if (!fits_int32(quotient)) throw std::overflow_error("Original var division quotient overflow");
    return Var(static_cast<std::int32_t>(quotient));
}

Var var_modulo(Var a, Var b) {
    const std::int32_t divisor = b.raw();
    if (divisor == 0) throw std::domain_error("Original modulo division by zero");
    std::int32_t dividend = a.raw();
    // A non-negative dividend takes the plain truncated remainder; for example, raw 7 mod raw 3 is
    // 7 - 3 x 2 = 1, and the same holds for divisor -3.
    if (dividend >= 0) {
        const std::int64_t quotient = static_cast<std::int64_t>(dividend) / divisor;
        return Var(wrap32(dividend - static_cast<std::int64_t>(divisor) * quotient));
    }
    // A negative dividend is first raised by whole divisors worth about 1,000,000.0.
    const std::int64_t k = std::int64_t{1048576000000} / divisor;
    // Any divisor of magnitude up to raw 488 makes k leave the int32 range, so it throws.
    if (!fits_int32(k)) throw std::overflow_error("Original modulo division quotient overflow");
    const std::int32_t n = wrap32((k >> 10) + 1);
    dividend =
        wrap32(static_cast<std::int64_t>(dividend) + static_cast<std::int64_t>(wrap32(std::int64_t{n} * divisor)));
    const std::int64_t quotient = static_cast<std::int64_t>(dividend) / divisor;
    // A quotient of exactly 2^31 has no int32 form and is rejected.
    if (quotient == std::int64_t{2147483648}) throw std::overflow_error("Original modulo division quotient overflow");
    return Var(wrap32(dividend - static_cast<std::int64_t>(divisor) * quotient));
}

}  // namespace vrel::physics
