/*
 * Moves and rotates bodies in PhysicsWorld. move combines a relative motion, rotated by the body's
 * angles, with an absolute one. It then either places a passable body directly, takes one
 * stop-short step, or runs up to four glide steps that slide along hit surfaces. Each step queries
 * the world with the body's hull, fires the event hook on a hit, and snaps the position onto the
 * Var grid. rotate applies new angles; if the body then overlaps, it tries short pushes along
 * contact normals and restores position and angles when none clears the overlap.
 */
#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "physics/physics_world.hpp"
#include "physics/scene_access.hpp"

namespace vrel::physics {

namespace {

// Caps the number of glide iterations; any motion left after four steps is dropped.
constexpr int kMaxGlideSteps = 4;
// These are float-rounded constants held as doubles. Motion shorter than kMinStep is not
// attempted.
constexpr double kMinStep = static_cast<double>(0.015f);
constexpr double kStopShortRaw = 3.0;
// kMinPush is the smallest push out of an overlap. kGlideRemoval removes slightly more than the
// normal component, so a glide step leans away from the surface.
constexpr double kMinPush = static_cast<double>(0.017f);
constexpr double kFrictionWeight = static_cast<double>(0.05f);
constexpr double kGlideRemoval = static_cast<double>(1.01f);

void require_finite(Vec3 v) {
    if (!is_finite(v)) throw std::invalid_argument("Nonfinite original-world vector");
}

void require_created(const assets::WorldScene& scene, std::uint32_t me) {
    if (scene_access::removed(scene_access::entity(scene, me))) {
        throw std::invalid_argument("Original entity has not been created");
    }
}

// How far a step advances toward a hit: the hit distance truncated to the Var
// grid through single precision, minus 3 raw units, within [0, step length].
double stop_short_advance(double hit_distance, double step_length) {
    // For example, a hit at 1.0 within a 2.0 step gives 1024 - 3 = 1021 raw, so the body advances
    // 0.9970703125. A hit at 0.001 gives 1 - 3 = -2 raw, which clamps to 0.
    const double raw = std::trunc(to_single(hit_distance) * 1024.0) - kStopShortRaw;
    return std::clamp(raw / 1024.0, 0.0, step_length);
}

bool overlapping(const Hit& hit) {
    return hit.hit && hit.inside;
}

}  // namespace

MoveResult PhysicsWorld::move(std::uint32_t me, Vec3 relative, Vec3 absolute, Mode mode, std::uint32_t you) {
    require_created(*scene, me);
    require_finite(relative);
    require_finite(absolute);
    // The parameters are checked before anything changes, so a bad friction or threshold throws
    // without moving the body.
    if (!std::isfinite(friction) || friction < 0.0 || friction > 1.0 || !std::isfinite(min_glide_normal_z)) {
        throw std::invalid_argument("Invalid native gliding parameters");
    }
    Body& mover = bodies.at(me);
    const Vec3 start = mover.position;
    // relative is in the body's frame and is rotated by mover.angles; absolute is already world
    // motion.
    const Vec3 motion = rotate_vector(relative, mover.angles) + absolute;

    Hit reported;
    if (mover.passable) {
        // A passable body skips collision and the event hook entirely.
        mover.position = fixed_vector(mover.position + motion);
    } else if ((mode & mode::GLIDE) == 0) {
        reported = stop_short_move(me, motion, mode, you);
    } else {
        Vec3 remaining = motion;
        for (int step = 0; step < kMaxGlideSteps; ++step) {
            const double step_length = length(remaining);
            if (step_length < kMinStep) break;
            const Vec3 target = mover.position + remaining;
            // A moving query uses the body's hull box and never tests the mover itself.
            const Hit hit = query(mover.position, remaining, mode, me, you, true);
            if (!hit.hit) {
                mover.position = fixed_vector(target);
                break;
            }
            event(me, hit);
            reported = hit;
            const Vec3 direction = remaining / step_length;
            // An overlapping hit leaves the position unchanged; only a non-inside hit advances the
            // body.
            if (!hit.inside) {
                mover.position =
                    fixed_vector(mover.position + direction * stop_short_advance(hit.distance, step_length));
            }
            const Vec3 n = hit.normal;
            // A negative distance is penetration depth. The body is pushed out along the normal by
            // at least kMinPush and at most the step length, so a depth of 0.005 still pushes
            // 0.017.
            if (hit.distance < 0.0) {
                double push = hit.distance <= -kMinPush ? -hit.distance : kMinPush;
                push = std::min(push, step_length);
                remaining = n * push;
            } else {
                const double c = dot(direction, n);
                // c is the cosine between the motion and the normal. The body glides only when
                // moving into the surface and not too head-on. With friction 0, any c in (-1, 0)
                // glides; with friction 1 the limit is 0.95, so c = -0.97 backs off instead.
                if (c < 0.0 && (1.0 - friction * kFrictionWeight) > -c) {
                    // Glide: what the step did not cover, less its part along the normal, slowed by friction.
                    const Vec3 uncovered = target - mover.position;
                    const double along = dot(uncovered, n) * kGlideRemoval;
                    remaining = (uncovered - n * along) * (1.0 - friction);
                } else {
                    // The next step is one unit straight back along the motion direction.
                    remaining = -direction;
                }
            }
            // With flat gliding, or a normal whose z is below the threshold, the next step loses
            // its vertical part.
            if (flat_glide || n.z < min_glide_normal_z) remaining.z = 0.0;
        }
    }

    MoveResult result;
    // moved is the straight-line distance from start, not the length of the path taken.
    result.moved = fixed_scalar(length(mover.position - start));
    if (reported.hit) {
        result.hit = reported;
        result.hit.distance = fixed_scalar(reported.distance);
        result.hit.point = fixed_vector(reported.point);
        result.hit.normal = fixed_vector(reported.normal);
    }
    return result;
}

// Called from move after its checks. A motion shorter than kMinStep returns no hit and leaves the
// body in place.
Hit PhysicsWorld::stop_short_move(std::uint32_t me, Vec3 motion, Mode mode, std::uint32_t you) {
    Body& mover = bodies[me];
    const double step_length = length(motion);
    if (step_length < kMinStep) return {};
    const Hit hit = query(mover.position, motion, mode, me, you, true);
    if (!hit.hit) {
        mover.position = fixed_vector(mover.position + motion);
        return {};
    }
    event(me, hit);
    if (!hit.inside) {
        const Vec3 direction = motion / step_length;
        mover.position = fixed_vector(mover.position + direction * stop_short_advance(hit.distance, step_length));
    }
    return hit;
}

bool PhysicsWorld::rotate(std::uint32_t me, Vec3 increments, Mode mode, std::uint32_t you) {
    require_created(*scene, me);
    require_finite(increments);
    Body& mover = bodies.at(me);
    const Vec3 start = mover.position;
    const Vec3 old_angles = mover.angles;
    // The new angles are snapped onto the Var grid and applied before any overlap test.
    const Vec3 new_angles = fixed_vector(old_angles + increments);
    mover.angles = new_angles;
    if (mover.passable) return true;

    const auto overlap_test = [&] { return query(mover.position, {0, 0, 0}, mode, me, you, true); };
    const Hit first = overlap_test();
    // If there is no overlap at the new angles, the rotation is accepted without moving the body.
    if (!overlapping(first)) return true;
    event(me, first);

    const Body hull_body = collision_body(me);
    const Vec3 e = hull_body.max - hull_body.min;
    // The push step is half of (half the hull diagonal minus half its smallest side). For example,
    // a 2 x 2 x 2 hull gives (1.732 - 1) x 0.5, which is about 0.366.
    const double step = (0.5 * length(e) - 0.5 * std::min({e.x, e.y, e.z})) * 0.5;
    const Mode push_mode = mode & ~mode::GLIDE;
    const auto push_normal = [&](Vec3 n) {
        if (flat_glide || n.z < min_glide_normal_z) n.z = 0.0;
        return n;
    };
    // A push carries the old angles; the overlap test that follows uses the new ones.
    const auto push_and_test = [&](Vec3 from, Vec3 push) {
        mover.position = from;
        mover.angles = old_angles;
        // Every try restarts from its given position, so k = 2 pushes twice the step from start
        // rather than adding to the previous try.
        move(me, {0, 0, 0}, push, push_mode, you);
        mover.angles = new_angles;
        return overlap_test();
    };
    const auto come_back = [&] { move(me, {0, 0, 0}, start - mover.position, push_mode, you); };

    const Vec3 first_normal = push_normal(first.normal);
    // Tries pushes of one and two steps along the first normal. From each spot that still
    // overlaps, it tries pushes of one and two steps along the new normal. That makes at most six
    // pushes.
    for (int k = 1; k <= 2; ++k) {
        const Hit after = push_and_test(start, first_normal * (k * step));
        if (!overlapping(after)) {
            // The body keeps the new angles and moves back toward start, stopping short if that
            // path is blocked.
            come_back();
            return true;
        }
        const Vec3 second_normal = push_normal(after.normal);
        const Vec3 reached = mover.position;
        for (int j = 1; j <= 2; ++j) {
            const Hit again = push_and_test(reached, second_normal * (j * step));
            if (!overlapping(again)) {
                come_back();
                return true;
            }
        }
    }
    // Every push still overlapped, so position and angles revert; events from the tries have
    // already fired.
    mover.position = start;
    mover.angles = old_angles;
    return false;
}

}  // namespace vrel::physics
