/*
 * Shared assertions for physics world tests. expect_throw_message runs a callable and checks that
 * it throws the given exception type with exactly the given text. expect_same_hit compares two Hit
 * records member by member and tags each mismatch with a label. identical and the two same_bits
 * overloads compare Hits bit for bit, down to each Vec3 component.
 */
#pragma once

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <functional>
#include <string>

#include "physics/physics_world.hpp"
#include "support/physics/world_builder.hpp"

namespace vrel::physics::testing {

// A throw of any other type is not caught here, so it reaches gtest as an unexpected exception and
// fails the test.
template <typename Exception>
void expect_throw_message(const std::function<void()>& call, const std::string& message) {
    try {
        call();
        // Reached only when call returns normally.
        ADD_FAILURE() << "expected an exception: " << message;
    } catch (const Exception& error) {
        EXPECT_EQ(std::string(error.what()), message);
    }
}

// Each member goes through its own ==, so -0 and +0 distances match here, while identical below
// tells them apart.
inline void expect_same_hit(const Hit& a, const Hit& b, const std::string& label) {
    EXPECT_EQ(a.hit, b.hit) << label;
    EXPECT_EQ(a.inside, b.inside) << label;
    EXPECT_EQ(a.entity, b.entity) << label;
    EXPECT_EQ(a.distance, b.distance) << label;
    EXPECT_EQ(a.fraction, b.fraction) << label;
    EXPECT_EQ(a.point, b.point) << label;
    EXPECT_EQ(a.normal, b.normal) << label;
}

// Compares raw IEEE bit patterns, so -0.0 differs from +0.0, and two NaNs with the same bits count
// as equal, unlike ==.
inline bool same_bits(double a, double b) {
    return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

inline bool same_bits(Vec3 a, Vec3 b) {
    return same_bits(a.x, b.x) && same_bits(a.y, b.y) && same_bits(a.z, b.z);
}

// Every member equal, bit for bit (so -0 and +0 differ).
inline bool identical(const Hit& a, const Hit& b) {
    return a.hit == b.hit && a.inside == b.inside && a.entity == b.entity && same_bits(a.distance, b.distance) &&
           same_bits(a.fraction, b.fraction) && same_bits(a.point, b.point) && same_bits(a.normal, b.normal);
}

}  // namespace vrel::physics::testing
