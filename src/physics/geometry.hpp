#pragma once

// Exact double-precision tests of a segment and of a unit sphere against one
// triangle. The order of the tests, the inclusive edge checks and the tie rules
// are part of the collision behaviour the source game's motion depends on.

#include "physics/native_numeric.hpp"

namespace vrel::physics {

// Three vertices in the winding order of the mesh indices.
struct Triangle {
    Vec3 a;
    Vec3 b;
    Vec3 c;
};

struct TriangleHit {
    bool hit = false;
    // The unit sphere already overlaps the triangle at the start (sweep only).
    bool inside = false;
    double fraction = 1.0;
    Vec3 normal;
    Vec3 point;
};

// Euclidean length, scaled by the largest component against overflow.
double length(Vec3 v);
// Unit vector, or the zero vector for a zero input; invalid_argument on a non-finite component.
Vec3 normalized(Vec3 v);
// Unit normal following the winding a, b, c; zero for a degenerate triangle.
Vec3 triangle_normal(const Triangle& t);

// The segment start .. start + delta against the triangle (double-sided).
TriangleHit ray_triangle(Vec3 start, Vec3 delta, const Triangle& t);
// A sphere of radius 1 centred at start, moved by delta, against the triangle.
TriangleHit sweep_unit_sphere(Vec3 start, Vec3 delta, const Triangle& t);

}  // namespace vrel::physics
