#pragma once

// The source engine's number type and the fixed math built on it. Every
// rounding point below is part of the game's behaviour: each rule lives in one
// named helper, and callers use the helpers instead of re-deriving truncation
// or float narrowing inline.

#include <array>
#include <compare>
#include <cstdint>

namespace vrel::physics {

// Signed 32-bit fixed point with 10 fraction bits (raw 1024 is 1.0).
class Var {
public:
    constexpr Var() = default;
    constexpr explicit Var(std::int32_t raw) : raw_(raw) {}

    static constexpr Var from_raw(std::int32_t raw) { return Var(raw); }
    // double(f) x 1024 truncated toward zero; out_of_range when it does not fit.
    static Var from_float(float value);

    constexpr std::int32_t raw() const { return raw_; }
    constexpr double to_double() const { return static_cast<double>(raw_) * (1.0 / 1024.0); }

    // Sums and differences wrap like the engine's 32-bit integers.
    friend constexpr Var operator+(Var a, Var b) {
        return Var(static_cast<std::int32_t>(static_cast<std::uint32_t>(a.raw_) + static_cast<std::uint32_t>(b.raw_)));
    }
    friend constexpr Var operator-(Var a, Var b) {
        return Var(static_cast<std::int32_t>(static_cast<std::uint32_t>(a.raw_) - static_cast<std::uint32_t>(b.raw_)));
    }
    friend constexpr Var operator-(Var a) { return Var(0) - a; }
    // 64-bit product divided by 1024 toward zero, kept in 32 bits unchecked.
    friend constexpr Var operator*(Var a, Var b) {
        const std::int64_t product = static_cast<std::int64_t>(a.raw_) * static_cast<std::int64_t>(b.raw_);
        return Var(static_cast<std::int32_t>(static_cast<std::uint64_t>(product / 1024)));
    }
    // Checked quotient: domain_error on a zero divisor, overflow_error when the
    // quotient leaves the 32-bit range.
    Var operator/(Var b) const;

    Var& operator+=(Var b) { return *this = *this + b; }
    Var& operator-=(Var b) { return *this = *this - b; }
    Var& operator*=(Var b) { return *this = *this * b; }
    Var& operator/=(Var b) { return *this = *this / b; }

    friend constexpr bool operator==(Var a, Var b) = default;
    friend constexpr auto operator<=>(Var a, Var b) = default;

private:
    std::int32_t raw_ = 0;
};

// A vector of the source game's logic: positions, angles (pan, tilt, roll), scales.
struct ScriptVec {
    Var x;
    Var y;
    Var z;
    friend constexpr bool operator==(const ScriptVec&, const ScriptVec&) = default;
};

// The collision world's double-precision vector; z points up.
struct Vec3 {
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;

    friend constexpr bool operator==(const Vec3&, const Vec3&) = default;
    friend constexpr Vec3 operator+(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
    friend constexpr Vec3 operator-(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
    friend constexpr Vec3 operator-(Vec3 a) { return {-a.x, -a.y, -a.z}; }
    friend constexpr Vec3 operator*(Vec3 a, double s) { return {a.x * s, a.y * s, a.z * s}; }
    friend constexpr Vec3 operator*(double s, Vec3 a) { return {s * a.x, s * a.y, s * a.z}; }
    friend constexpr Vec3 operator/(Vec3 a, double s) { return {a.x / s, a.y / s, a.z / s}; }
};

constexpr double dot(Vec3 a, Vec3 b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
constexpr Vec3 cross(Vec3 a, Vec3 b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
// Component-wise product.
constexpr Vec3 scaled(Vec3 a, Vec3 s) {
    return {a.x * s.x, a.y * s.y, a.z * s.z};
}
bool is_finite(Vec3 v);

// Rotated unit axes of pan, tilt and roll; every element holds a single-precision value.
struct RotationAxes {
    Vec3 forward;
    Vec3 left;
    Vec3 up;
    friend constexpr bool operator==(const RotationAxes&, const RotationAxes&) = default;
};

// ---- Rounding rules -------------------------------------------------------

// Narrows a double to the nearest single-precision value.
double to_single(double value);
// Collision-world quantiser: each component to single, then Var::from_float, then raw / 1024.
Vec3 fixed_vector(Vec3 v);
// A length on the Var grid: to single, x 1024, range-checked like from_float, truncated, / 1024.
double fixed_scalar(double value);
// Native position to the source game's property vector: x 1024 in double, truncated, then checked.
ScriptVec body_source(Vec3 v);
// Result of an engine math function: x 1024, truncated toward zero, then range-checked.
Var engine_var(double value);
// Var to float the way the engine reads its numbers: float(raw) x float(1/1024).
float var_to_single(Var v);
// The 16-bit binary angle (1/65536 of a turn) of an angle in degrees.
std::int16_t binary_angle(Var degrees);

// Halves a raw sum rounding toward +infinity: raw (s + 1) >> 1.
Var ceil_half(Var sum);
// Divides the raw value by a whole number, truncating toward zero (not a Var quotient).
Var raw_divided(Var value, std::int32_t divisor);

// ---- Engine math ------------------------------------------------------------

Var var_sin(Var angle);
Var var_cos(Var angle);
Var var_ang(Var angle);
Var var_sqrt(Var x);
Var var_asin(Var x);
Var var_modulo(Var a, Var b);
Var var_vec_length(ScriptVec v);
ScriptVec var_vec_to_angle(ScriptVec direction, ScriptVec angles);
ScriptVec var_vec_rotate(ScriptVec v, ScriptVec angles);

// ---- Single-precision geometry -------------------------------------------

RotationAxes rotation_axes(Vec3 angles);
Vec3 rotate_vector(Vec3 v, Vec3 angles);
Vec3 model_vertex_position(Vec3 vertex, Vec3 position, Vec3 angles, Vec3 scale);
// 4x4 inverse by cofactors in single precision; false (out untouched) for a zero determinant.
bool source_matrix_inverse(const std::array<float, 16>& m, std::array<float, 16>& out);
bool source_matrix_inverse(const float (&m)[16], float (&out)[16]);

}  // namespace vrel::physics
