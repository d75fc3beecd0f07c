/*
 * Interpolates a recorded ghost at a race time and gives the opacity it is drawn with.
 * sample_ghost blends position and angles between the two samples around the time, keeps the
 * earlier sample's action and form, and advances the animation percentage only while the action
 * stays the same.
 */
#include "game/ghost_sampling.hpp"

#include <algorithm>

namespace vrel::game {

using physics::Var;

namespace {

constexpr Var full_percent(102400);

// A + (B - A) x f / d, the engine's product and checked quotient.
Var between(Var a, Var b, Var f, Var d) {
    return a + ((b - a) * f) / d;
}

// Angles turn the short way; the sum is left unnormalised.
Var angle_between(Var a, Var b, Var f, Var d) {
    return a + (physics::var_ang(b - a) * f) / d;
}

}  // namespace

std::optional<GhostPose> sample_ghost(const GhostTrack& track, Var time) {
    const auto& samples = track.samples;
    if (samples.empty() || time < samples.front().time || time > samples.back().time) return std::nullopt;
    // upper_bound finds the first sample later than time. The range check above ensures that is
    // not the first sample, so later - 1 is the last sample at or before time.
    const auto later =
        std::upper_bound(samples.begin(), samples.end(), time, [](Var t, const GhostSample& s) { return t < s.time; });
    const GhostSample& a = *(later - 1);
    GhostPose pose;
    // Only a time equal to the last sample's lands here; that sample is returned unchanged and
    // blend stays zero.
    if (later == samples.end()) {
        pose.sample = a;
        pose.next_action = a.action;
        pose.next_percent = a.percent;
        return pose;
    }
    const GhostSample& b = *later;
    const Var f = time - a.time;
    const Var d = b.time - a.time;
    pose.blend = f / d;
    GhostSample& s = pose.sample;
    s.time = time;
    s.x = between(a.x, b.x, f, d);
    s.y = between(a.y, b.y, f, d);
    s.z = between(a.z, b.z, f, d);
    s.pan = angle_between(a.pan, b.pan, f, d);
    s.tilt = angle_between(a.tilt, b.tilt, f, d);
    s.roll = angle_between(a.roll, b.roll, f, d);
    s.action = a.action;
    s.form = a.form;
    pose.next_action = b.action;
    pose.next_percent = b.percent;
    pose.action_changes = b.action != a.action;
    if (b.action == a.action) {
        // A later percentage below the earlier one means the clip wrapped in between.
        const Var target = b.percent < a.percent ? b.percent + full_percent : b.percent;
        s.percent = a.percent + (target - a.percent) * pose.blend;
        if (s.percent > full_percent) s.percent = physics::var_modulo(s.percent, full_percent);
    } else {
        s.percent = a.percent;
    }
    return pose;
}

Var ghost_alpha(Var distance, Var min_distance) {
    // Below the minimum distance the ghost is not drawn.
    if (distance < min_distance) return Var(0);
    const std::int64_t d = distance.raw();
    // From raw 3072000 on, opacity starts at 51200 and gains 1024 per 10240 raw, capped at 102400,
    // whatever the minimum.
    if (d >= 3072000) {
        const std::int64_t ramp = 51200 + (d - 3072000) * 1024 / 10240;
        return Var(static_cast<std::int32_t>(std::min<std::int64_t>(ramp, 102400)));
    }
    const std::int64_t difference = d - min_distance.raw();
    // Nearer than that, opacity grows by 1024 per 8192 raw past the minimum. It is capped at 51200
    // for a minimum of 184320 or more. Otherwise it is floored at 10240, and is 51200 once the
    // difference reaches 409608.
    const std::int64_t q = difference * 1024 / 8192;
    if (min_distance.raw() >= 184320) return Var(static_cast<std::int32_t>(std::min<std::int64_t>(q, 51200)));
    if (difference >= 409608) return Var(51200);
    return Var(static_cast<std::int32_t>(std::max<std::int64_t>(q, 10240)));
}

}  // namespace vrel::game
