/*
 * Answers collision queries for PhysicsWorld. query sweeps either a point or the mover's oriented
 * hull box along a motion and keeps the earliest hit over all bodies; trace and occupied wrap it,
 * and event forwards hits to a hook. Each body that filtered does not reject first passes a slab
 * test against an expanded box. It is then tested either by mesh triangles through
 * detail::triangle_candidate or by separating axes against its hull box. A candidate replaces the
 * result only if it is strictly earlier, and overlapping candidates get their penetration depth as
 * a negative distance.
 */
#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "physics/physics_world.hpp"
#include "physics/query_probe.hpp"
#include "physics/scene_access.hpp"

namespace vrel::physics {

namespace {

using detail::Candidate;
using detail::Probe;

constexpr double kInfinity = std::numeric_limits<double>::infinity();

void require_finite(Vec3 v) {
    if (!is_finite(v)) throw std::invalid_argument("Nonfinite original-world vector");
}

// Half extents of a hull box; a flat or inverted side counts as 0.5.
Vec3 half_extents(const Body& hull_body) {
    // require_finite runs first so infinities throw. A zero, negative or NaN half extent then
    // fails !(h > 0) and becomes 0.5.
    Vec3 h = (hull_body.max - hull_body.min) * 0.5;
    require_finite(h);
    if (!(h.x > 0.0)) h.x = 0.5;
    if (!(h.y > 0.0)) h.y = 0.5;
    if (!(h.z > 0.0)) h.z = 0.5;
    return h;
}

// The hull's min corner plus its half extents gives the centre in the body's frame, which is
// mapped to world through the axes. For example, min (-1, -1, 0) and max (1, 1, 2) with no
// rotation at position (5, 0, 0) give centre (5, 0, 1).
Vec3 box_centre(Vec3 position, const Body& hull_body, Vec3 h, const RotationAxes& axes) {
    const Vec3 centre = position + axes.forward * (hull_body.min.x + h.x) + axes.left * (hull_body.min.y + h.y) +
                        axes.up * (hull_body.min.z + h.z);
    require_finite(centre);
    return centre;
}

// Gives the world-axis half extents of the rotated box: each world component sums the absolute
// axis projections, giving the smallest axis-aligned box around it.
Vec3 folded_extent(const RotationAxes& axes, Vec3 h) {
    return {std::fabs(axes.forward.x) * h.x + std::fabs(axes.left.x) * h.y + std::fabs(axes.up.x) * h.z,
            std::fabs(axes.forward.y) * h.x + std::fabs(axes.left.y) * h.y + std::fabs(axes.up.y) * h.z,
            std::fabs(axes.forward.z) * h.x + std::fabs(axes.left.z) * h.y + std::fabs(axes.up.z) * h.z};
}

// The probe box's reach along a unit direction.
double box_reach(const Probe& probe, Vec3 n) {
    return probe.half.x * std::fabs(dot(probe.axis[0], n)) + probe.half.y * std::fabs(dot(probe.axis[1], n)) +
           probe.half.z * std::fabs(dot(probe.axis[2], n));
}

// This is the support distance of an ellipsoid with the probe's half extents, taken as the length
// of the scaled projections; a unit sphere gives 1 for any unit n.
double ellipsoid_reach(const Probe& probe, Vec3 n) {
    return length({probe.half.x * dot(probe.axis[0], n), probe.half.y * dot(probe.axis[1], n),
                   probe.half.z * dot(probe.axis[2], n)});
}

// The segment origin + t x motion against a box grown by the probe's extent.
bool broad_phase(const Probe& probe, Vec3 lo, Vec3 hi) {
    // Each axis narrows the interval of t within [0, 1] where the moving probe lies inside the
    // grown slab, and an empty interval rejects. Comparisons are inclusive, so touching counts as
    // a pass.
    double t_min = 0.0;
    double t_max = 1.0;
    const double origin[3] = {probe.origin.x, probe.origin.y, probe.origin.z};
    const double motion[3] = {probe.motion.x, probe.motion.y, probe.motion.z};
    const double extent[3] = {probe.extent.x, probe.extent.y, probe.extent.z};
    const double low[3] = {lo.x, lo.y, lo.z};
    const double high[3] = {hi.x, hi.y, hi.z};
    for (int axis = 0; axis < 3; ++axis) {
        const double a = low[axis] - extent[axis];
        const double b = high[axis] + extent[axis];
        if (motion[axis] == 0.0) {
            if (!(a <= origin[axis] && origin[axis] <= b)) return false;
            continue;
        }
        const double t1 = (b - origin[axis]) / motion[axis];
        const double t2 = (a - origin[axis]) / motion[axis];
        t_min = std::max(t_min, std::min(t1, t2));
        t_max = std::min(t_max, std::max(t1, t2));
        if (t_min > t_max) return false;
    }
    return true;
}

struct OrientedBox {
    Vec3 centre;
    Vec3 half;
    const RotationAxes* axes;
};

// Separating axes of the probe's box against a body's hull box.
Candidate box_candidate(const Probe& probe, const OrientedBox& body_box) {
    const Vec3 a[3] = {probe.axis[0], probe.axis[1], probe.axis[2]};
    const Vec3 b[3] = {body_box.axes->forward, body_box.axes->left, body_box.axes->up};
    const Vec3& h = probe.half;
    const Vec3& g = body_box.half;
    // There are 15 candidate axes: three face axes from each box and nine edge cross products.
    // Near-zero crosses from parallel edges are skipped.
    Vec3 candidates[15] = {a[0], a[1], a[2], b[0], b[1], b[2]};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) candidates[6 + i * 3 + j] = cross(a[i], b[j]);
    }
    double t_in = -kInfinity;
    double t_out = kInfinity;
    double best_overlap = kInfinity;
    bool all_overlap = true;
    Vec3 overlap_normal;
    Vec3 contact_normal;
    const Vec3 offset = probe.origin - body_box.centre;
    for (const Vec3& axis : candidates) {
        const double axis_length = length(axis);
        if (axis_length < 1e-12) continue;
        const Vec3 n = axis / axis_length;
        // r is the sum of both boxes' projected radii on n, s is the centre offset along n, and v
        // is the motion along n.
        const double r = std::fabs(dot(n, a[0])) * h.x + std::fabs(dot(n, a[1])) * h.y + std::fabs(dot(n, a[2])) * h.z +
                         std::fabs(dot(n, b[0])) * g.x + std::fabs(dot(n, b[1])) * g.y + std::fabs(dot(n, b[2])) * g.z;
        const double s = dot(offset, n);
        const double v = dot(probe.motion, n);
        const double overlap = r - std::fabs(s);
        // If every axis overlaps by more than 1e-10, the boxes already intersect. The shallowest
        // axis becomes the push-out normal, pointing from the body toward the probe.
        all_overlap = all_overlap && overlap > 1e-10;
        if (overlap < best_overlap) {
            best_overlap = overlap;
            overlap_normal = s >= 0.0 ? n : -n;
        }
        // With no motion along this axis, a separation now lasts for the whole sweep.
        if (v == 0.0) {
            if (std::fabs(s) > r) return {};
            continue;
        }
        // These are the times when the offset crosses plus or minus r. The latest entry over all
        // axes is the contact time, and its axis gives the normal; the earliest exit bounds it.
        const double t1 = (r - s) / v;
        const double t2 = (-r - s) / v;
        const Vec3 entering = v > 0.0 ? -n : n;
        if (std::min(t1, t2) > t_in) {
            t_in = std::min(t1, t2);
            contact_normal = entering;
        }
        t_out = std::min(t_out, std::max(t1, t2));
        if (t_in > t_out) return {};
    }
    if (all_overlap) {
        // An inside hit has fraction 0, with its point on the probe box's surface on the side
        // facing away from the normal.
        return {true, true, 0.0, probe.origin - overlap_normal * box_reach(probe, overlap_normal), overlap_normal};
    }
    // Rejects an entry before the start (beyond a 1e-10 tolerance), an entry after the motion's
    // end, or an exit at or before the start. A tiny negative entry is clamped to 0.
    if (t_in < -1e-10 || t_in > 1.0 || t_out <= 0.0) return {};
    const double t = std::max(t_in, 0.0);
    // The contact point is the probe centre at time t, moved back along the normal by the box's
    // reach.
    return {true, false, t, probe.origin + probe.motion * t - contact_normal * box_reach(probe, contact_normal),
            contact_normal};
}

}  // namespace

// Returns true when a body must be ignored. With SKIP_PUSH and a mover, a candidate whose push is
// lower than the mover's is filtered; otherwise one sharing the mover's nonzero group is filtered.
bool PhysicsWorld::filtered(std::uint32_t entity, Mode mode, std::uint32_t me, std::uint32_t you) const {
    const Body& candidate = bodies.at(entity);
    if (scene_access::removed(scene_access::entity(*scene, entity))) return true;
    if ((mode & mode::SKIP_ME) && entity == me) return true;
    if ((mode & mode::SKIP_YOU) && entity == you) return true;
    if ((mode & mode::SKIP_PASSABLE) && candidate.passable) return true;
    if ((mode & mode::SKIP_SPRITES) && candidate.sprite) return true;
    if ((mode & mode::SKIP_FLAG1) && candidate.entity_flag1) return true;
    if ((mode & mode::SKIP_PUSH) && me != no_entity) {
        const Body& mover = bodies.at(me);
        if (mover.push > candidate.push) return true;
        return candidate.group != 0 && candidate.group == mover.group;
    }
    return false;
}

Hit PhysicsWorld::query(Vec3 start, Vec3 motion, Mode mode, std::uint32_t me, std::uint32_t you, bool moving) const {
    require_finite(start);
    require_finite(motion);
    // bodies.at throws out_of_range for an unknown me or you before any work is done.
    if (me != no_entity) (void)bodies.at(me);
    if (you != no_entity) (void)bodies.at(you);
    Probe probe;
    // Moving queries always use the hull box, while stationary ones do so only with USE_BOX. A
    // point probe keeps its default half, axes and extent.
    probe.hull = moving || (mode & mode::USE_BOX) != 0;
    if (probe.hull) {
        if (me == no_entity) throw std::invalid_argument("Original USE_BOX query requires a me entity");
        if (scene_access::removed(scene_access::entity(*scene, me))) {
            throw std::invalid_argument("Original entity has not been created");
        }
        const std::uint32_t model = transforms.at(me).model;
        if (bodies[me].sprite || model == no_entity || !std::isfinite(hulls.at(model).vertex_min.x)) {
            throw std::invalid_argument("Original probe entity has no recovered model hull");
        }
    }

    Hit result;
    // Without a hit, the point stays at the end of the motion.
    result.point = start + motion;
    const double motion_length = length(motion);
    probe.motion = motion;
    if (!probe.hull) {
        probe.origin = start;
    } else {
        const Body hull_body = collision_body(me);
        probe.half = half_extents(hull_body);
        const RotationAxes axes = rotation_axes(hull_body.angles);
        probe.axis[0] = axes.forward;
        probe.axis[1] = axes.left;
        probe.axis[2] = axes.up;
        probe.origin = box_centre(start, hull_body, probe.half, axes);
        probe.extent = folded_extent(axes, probe.half);
        // This is the motion in the hull's frame, measured in half extents.
        probe.unit_motion = {dot(motion, axes.forward) / probe.half.x, dot(motion, axes.left) / probe.half.y,
                             dot(motion, axes.up) / probe.half.z};
    }

    for (std::uint32_t i = 0; i < bodies.size(); ++i) {
        // A moving query never tests the mover itself, even without SKIP_ME.
        if (moving && i == me) continue;
        if (filtered(i, mode, me, you)) continue;
        const Body& body = bodies[i];
        // An unfiltered sprite throws runtime_error, so callers must filter sprites out.
        if (body.sprite) throw std::runtime_error("Unfiltered original sprite collision orientation is not recovered");
        const TransformCache& cache = transforms[i];
        if (cache.model == no_entity) continue;
        const ModelHull& hull = hulls.at(cache.model);
        // Stationary queries, bodies flagged for triangle collision, and the USE_TRIANGLES mode
        // use mesh triangles; a moving query otherwise tests box against box.
        const bool triangle_test = !moving || body.triangle_collision || (mode & mode::USE_TRIANGLES) != 0;
        // A non-finite vertex_min marks a hull without bounds, and such bodies are skipped.
        if (!std::isfinite(hull.vertex_min.x)) continue;
        if (triangle_test && hull.triangles.empty()) continue;
        cache_transform(i);

        Candidate candidate;
        if (triangle_test) {
            if (!broad_phase(probe, cache.world_min, cache.world_max)) continue;
            // Passing the current best fraction lets the triangle test skip anything that is not
            // earlier.
            const double bound = result.hit ? result.fraction : kInfinity;
            candidate = detail::triangle_candidate(probe, body, cache, hull, narrow_phase, bound, triangle_tests);
        } else {
            const Body hull_body = collision_body(i);
            const Vec3 g = half_extents(hull_body);
            const Vec3 centre = box_centre(body.position, hull_body, g, cache.axes);
            const Vec3 reach = folded_extent(cache.axes, g);
            if (!broad_phase(probe, centre - reach, centre + reach)) continue;
            candidate = box_candidate(probe, {centre, g, &cache.axes});
        }
        // Only a strictly earlier candidate replaces the result, so on equal fractions the lower
        // body index wins.
        if (!candidate.found || (result.hit && !(candidate.fraction < result.fraction))) continue;

        result.hit = true;
        result.inside = candidate.inside;
        result.entity = i;
        result.distance = candidate.fraction * motion_length;
        result.fraction = candidate.fraction;
        result.point = candidate.point;
        result.normal = candidate.normal;
        if (candidate.inside) {
            const Vec3 n = candidate.normal;
            // Depth is the shape's reach along n minus the probe centre's distance past the
            // contact point. For example, a reach of 1 with the point 0.75 away gives distance
            // -0.25.
            const double reach = triangle_test ? ellipsoid_reach(probe, n) : box_reach(probe, n);
            const double depth = reach - dot(probe.origin - candidate.point, n);
            result.distance = -std::max(depth, 0.0);
        }
    }
    // With SKIP_YOU, the reported entity is always you, whether or not there was a hit.
    if (mode & mode::SKIP_YOU) result.entity = you;
    return result;
}

Hit PhysicsWorld::trace(Vec3 from, Vec3 to, Mode mode, std::uint32_t me, std::uint32_t you) const {
    // Endpoints are snapped to the Var grid, and the non-moving path is used, so me is tested
    // unless SKIP_ME is set.
    const Vec3 a = fixed_vector(from);
    const Vec3 b = fixed_vector(to);
    Hit r = query(a, b - a, mode, me, you, false);
    r.distance = fixed_scalar(r.distance);
    r.point = fixed_vector(r.point);
    r.normal = fixed_vector(r.normal);
    return r;
}

void PhysicsWorld::event(std::uint32_t me, const Hit& hit) const {
    // Nothing is sent without a hook, or for a miss.
    if (!event_hook || !hit.hit) return;
    EntityEvent e;
    e.me = me;
    e.you = hit.entity;
    e.point = fixed_vector(hit.point);
    e.normal = fixed_vector(hit.normal);
    event_hook(e);
}

// Tests for overlap at the current position with a zero-motion moving query. It returns true only
// for an inside hit, and out is always filled.
bool PhysicsWorld::occupied(std::uint32_t me, Mode mode, std::uint32_t you, Hit& out) const {
    const Vec3 position = bodies.at(me).position;
    out = query(position, {0, 0, 0}, mode, me, you, true);
    return out.hit && out.inside;
}

}  // namespace vrel::physics
