/*
 * Implements the engine's trigonometry on Var values. An angle in degrees is first reduced to a
 * 16-bit binary angle and turned into radians with the engine's pi. The function is then evaluated
 * in double, narrowed to float and returned through engine_var, which truncates toward zero onto
 * the 1/1024 grid. The vector functions read components through var_to_single, mix double sums
 * with float results, and reuse rotation_axes for var_vec_rotate. var_vec_to_angle also uses
 * binary_angle_of_degrees to snap pan onto the binary grid.
 */
#include <cmath>
#include <cstdint>
#include <stdexcept>

#include "physics/native_numeric.hpp"

namespace vrel::physics {

namespace {

constexpr double kBinaryUnitsPerDegree = 182.04444444444445;  // 65536 / 360
constexpr double kDegreesPerBinaryUnit = 0.0054931640625;     // 360 / 65536
// The engine's radians per binary unit: 3.14159265 / 32768, not 2 pi / 65536.
constexpr double kRadiansPerBinaryUnit = 9.587379913330079e-05;
constexpr double kEnginePi = 3.14159265;
constexpr double kDegreesPerRadian = 57.29577951308232;

// Truncates toward zero, checks the int32 range, then keeps the low 16 bits as signed. For
// example, 200 degrees gives 36408 units, which becomes -29128, and -1 degree gives -182.
std::int16_t binary_angle_of_degrees(double degrees) {
    const double units = std::trunc(degrees * kBinaryUnitsPerDegree);
    if (!std::isfinite(units) || units < -2147483648.0 || units > 2147483647.0) {
        throw std::overflow_error("Original numeric conversion exceeds supported signed range");
    }
    const auto whole = static_cast<std::int32_t>(units);
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(static_cast<std::uint32_t>(whole) & 0xFFFFu));
}

// The binary angle, not the degree value, becomes radians, so sin and cos only ever see 65536
// distinct angles. The radians are narrowed to float first.
double binary_radians(Var angle) {
    return static_cast<double>(static_cast<float>(binary_angle(angle) * kRadiansPerBinaryUnit));
}

}  // namespace

std::int16_t binary_angle(Var degrees) {
    return binary_angle_of_degrees(static_cast<double>(var_to_single(degrees)));
}

Var var_sin(Var angle) {
    const float s = static_cast<float>(std::sin(binary_radians(angle)));
    return engine_var(static_cast<double>(s));
}

Var var_cos(Var angle) {
    const float c = static_cast<float>(std::cos(binary_radians(angle)));
    return engine_var(static_cast<double>(c));
}

Var var_ang(Var angle) {
    const float degrees = static_cast<float>(binary_angle(angle) * kDegreesPerBinaryUnit);
    return engine_var(static_cast<double>(degrees));
}

Var var_sqrt(Var x) {
    // A negative input returns raw INT32_MIN without computing a root.
    if (x.raw() < 0) return Var(INT32_MIN);
    // A float argument selects the float overload, so the root is taken in single precision.
    const float root = std::sqrt(var_to_single(x));
    return engine_var(static_cast<double>(root));
}

Var var_asin(Var x) {
    std::int32_t raw = x.raw();
    // Clamping to raw -1024 .. 1024 keeps asin inside its domain.
    if (raw < -1024) raw = -1024;
    if (raw > 1024) raw = 1024;
    const float radians = static_cast<float>(std::asin(static_cast<double>(var_to_single(Var(raw)))));
    // Uses kEnginePi here, whereas var_vec_to_angle converts with kDegreesPerRadian.
    const float degrees = static_cast<float>(static_cast<double>(radians) * 180.0 / kEnginePi);
    return engine_var(static_cast<double>(degrees));
}

Var var_vec_length(ScriptVec v) {
    const double x = var_to_single(v.x);
    const double y = var_to_single(v.y);
    const double z = var_to_single(v.z);
    // The squares of float-exact values are summed in double, with x and y added first. The root
    // is rounded to float before engine_var.
    const double sum = (x * x + y * y) + z * z;
    const float root = static_cast<float>(std::sqrt(sum));
    return engine_var(static_cast<double>(root));
}

ScriptVec var_vec_to_angle(ScriptVec direction, ScriptVec angles) {
    const float x = var_to_single(direction.x);
    const float y = var_to_single(direction.y);
    const float z = var_to_single(direction.z);
    const double xd = x;
    const double yd = y;
    const double zd = z;
    // The squared length is narrowed to float before the float square root.
    const float g = std::sqrt(static_cast<float>((xd * xd + yd * yd) + zd * zd));
    // A direction of length at most 0.001 returns the given angles unchanged.
    if (g <= 0.001f) return angles;

    double pan = 0.0;
    bool axis_case = true;
    // When x is zero the pan is 90 or 270 by the sign of y; otherwise, when y is zero, it is 0 or
    // 180 by the sign of x. These cases skip atan2 and the binary-angle snapping.
    if (x == 0.0f) {
        pan = y > 0.0f ? 90.0 : 270.0;
    } else if (y == 0.0f) {
        pan = x > 0.0f ? 0.0 : 180.0;
    } else {
        axis_case = false;
        const float radians = static_cast<float>(std::atan2(yd, xd));
        const float degrees = static_cast<float>(static_cast<double>(radians) * kDegreesPerRadian);
        // An off-axis pan is snapped toward zero onto the 360/65536 grid and keeps atan2's signed
        // range, so a negative y gives a negative pan rather than one above 180.
        pan = binary_angle_of_degrees(static_cast<double>(degrees)) * kDegreesPerBinaryUnit;
    }

    if (z == 0.0f) {
        // Axis pans are whole degrees, so pan x 1024 casts exactly; off-axis pans use engine_var's
        // checked truncation. Tilt is 0, and roll passes through from angles.z.
        if (axis_case) return {Var(static_cast<std::int32_t>(pan * 1024.0)), Var(0), angles.z};
        return {engine_var(pan), Var(0), angles.z};
    }
    const float t = z / g;
    // A ratio outside [-1, 1] raises domain_error rather than being clamped as in var_asin.
    if (t < -1.0f || t > 1.0f) throw std::domain_error("Original vector tilt outside inverse sine domain");
    const float radians = static_cast<float>(std::asin(static_cast<double>(t)));
    const float tilt = static_cast<float>(static_cast<double>(radians) * kDegreesPerRadian);
    const Var pan_var = engine_var(pan);
    return {pan_var, engine_var(static_cast<double>(tilt)), angles.z};
}

ScriptVec var_vec_rotate(ScriptVec v, ScriptVec angles) {
    // The Var angles are read as floats and use the same single-precision axes as rotate_vector.
    // Each component sum is computed in double, narrowed to float, and then truncated onto the Var
    // grid.
    const RotationAxes axes =
        rotation_axes({var_to_single(angles.x), var_to_single(angles.y), var_to_single(angles.z)});
    const double x = var_to_single(v.x);
    const double y = var_to_single(v.y);
    const double z = var_to_single(v.z);
    const auto component = [&](double f, double l, double u) {
        const float value = static_cast<float>(f * x + l * y + u * z);
        return engine_var(static_cast<double>(value));
    };
    const Var rx = component(axes.forward.x, axes.left.x, axes.up.x);
    const Var ry = component(axes.forward.y, axes.left.y, axes.up.y);
    const Var rz = component(axes.forward.z, axes.left.z, axes.up.z);
    return {rx, ry, rz};
}

}  // namespace vrel::physics
