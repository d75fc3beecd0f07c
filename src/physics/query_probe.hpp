#pragma once

// Internal to the collision queries: the probe of one query and the per-body
// candidate that the narrow phases hand back.

#include <cstdint>

#include "physics/geometry.hpp"
#include "physics/native_numeric.hpp"
#include "physics/physics_world.hpp"

namespace vrel::physics::detail {

struct Probe {
    bool hull = false;
    // Ray start, or the hull centre C.
    Vec3 origin;
    Vec3 motion;
    // World half extents of the probe's box (zero for a ray).
    Vec3 extent;
    // Hull probes only: half extents h, axes A1..A3 and the motion in unit-sphere space.
    Vec3 half;
    Vec3 axis[3];
    Vec3 unit_motion;
};

struct Candidate {
    bool found = false;
    bool inside = false;
    double fraction = 1.0;
    Vec3 point;
    Vec3 normal;
};

// The triangle test of one body: the first triangle with the smallest fraction.
// `bound` is a fraction at or above which a candidate would not be recorded.
Candidate triangle_candidate(const Probe& probe, const Body& body, const TransformCache& cache, const ModelHull& hull,
                             NarrowPhase narrow_phase, double bound, std::uint64_t& tests);

}  // namespace vrel::physics::detail
