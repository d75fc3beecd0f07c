// The robot's jumps: choosing a free jump, a rail or a hanging path in reach,
// following the path on the carrier, and landing back on the ground.

#include <algorithm>
#include <array>

#include "game/game_context.hpp"
#include "game/robot_body.hpp"
#include "game/robot_controller.hpp"
#include "game/robot_tables.hpp"

namespace vrel::game {

using physics::ScriptVec;
using physics::Var;

namespace {

using namespace motion;
using namespace robot_body;
using Phase = RobotController::Phase;
using Playback = RobotController::Playback;
using Anchor = RobotController::Anchor;

// The jump's landing probe and the rail's ground test.
constexpr physics::Mode landing_mode = 253;
// Nearer than this a path can be taken.
constexpr Var reach = num(500.0);
// Starting distance for both scans. A scan that finds nothing leaves best here, at or past reach,
// which makes the jump a free one.
constexpr Var far_away = num(10000.0);
// A path with no more than this left to run (seconds) is not worth the jump.
constexpr Var least_path_time{1331};
// Speed per path time unit: 0.2773.
constexpr Var path_speed_factor{284};
// The slowest a path is ridden at, 11.1191 units a second.
constexpr Var slowest_path_speed{11386};
// The rail's landing animation starts here.
constexpr Var rail_landing_start{34304};
// Equals hundred minus rail_landing_start in raw units, so a rail landing blends across this span
// from rail_landing_start up to 100.
constexpr Var rail_landing_span{68096};
// The rail dismount and landing run at 6.25 / 0.7998 = 7.8135 per tick.
constexpr Var rail_drop_rate{8001};

// True when any hanging-path entry names the slot; the other slots take the rail phases.
bool hanging_slot(std::int32_t slot) {
    return std::any_of(robot_tables::hanging_paths.begin(), robot_tables::hanging_paths.end(),
                       [&](const auto& path) { return static_cast<std::int32_t>(path.slot) == slot; });
}
// The first matching entry's minimum_y, or a zero Var for a slot that has no entry.
Var hanging_minimum_y(std::int32_t slot) {
    for (const auto& path : robot_tables::hanging_paths)
        if (static_cast<std::int32_t>(path.slot) == slot) return path.minimum_y;
    return Var{};
}
bool hanging_phase(Phase phase) {
    return phase == Phase::HangMount || phase == Phase::Hang || phase == Phase::HangLanding;
}

struct PathSample {
    ScriptVec point;
    ScriptVec ahead;
};

// The path's point at `t` percent (vertex 4 of its "Frame" clip) and a point just ahead of it (vertex 1).
PathSample path_at(GameContext& context, unsigned entity, Var t) {
    // The clip is posed before the sample is read, so sampling also moves the path entity's visual
    // state.
    context.animate(entity, "Frame", t, false);
    const auto& sample = context.visuals.at(entity).sample;
    return {physics::body_source(context.physics.vec_for_vertex(entity, 4, sample, 0)),
            physics::body_source(context.physics.vec_for_vertex(entity, 1, sample, 0))};
}

// The distance with every component first cut to whole thousands of raw units, as the scan measures it.
Var coarse_distance(ScriptVec from, ScriptVec to) {
    // The result is scaled back up by 1000, so small differences vanish and different paths can
    // tie.
    const ScriptVec d = minus(from, to);
    return physics::var_vec_length(
               {physics::raw_divided(d.x, 1000), physics::raw_divided(d.y, 1000), physics::raw_divided(d.z, 1000)}) *
           num(1000.0);
}

// The pan of a path's direction at a sample.
Var path_pan(const PathSample& at) {
    return physics::var_vec_to_angle(minus(at.ahead, at.point), at.ahead).x;
}

void place(physics::Body& body, ScriptVec position, ScriptVec angles) {
    body.position = to_body(position);
    body.angles = to_body(angles);
}

}  // namespace

// A y inside any no-drop band, inclusive at both ends, forbids the drop.
bool RobotController::hanging_dismount_allowed(Var y) {
    return std::none_of(robot_tables::hanging_no_drop_bands.begin(), robot_tables::hanging_no_drop_bands.end(),
                        [&](const auto& band) { return y.raw() >= band.low && y.raw() <= band.high; });
}

ScriptVec angles_between(ScriptVec a, ScriptVec b, Var n, Var d) {
    return {a.x + (physics::var_ang(b.x - a.x) * n) / d, a.y + (physics::var_ang(b.y - a.y) * n) / d,
            a.z + (physics::var_ang(b.z - a.z) * n) / d};
}

void RobotController::advance_path(Var s) {
    // Percent moves by 6.25 / duration per unit of step in the path direction, so the whole path
    // takes steps totalling 16 x duration. A zero duration leaves percent still, and the clamp
    // holds it at either end.
    if (path_duration > Var{}) path_percent += ((num(6.25) / path_duration) * s) * direction_var(path_direction);
    path_percent = clamp(path_percent, Var{}, hundred);
}

void RobotController::path_pose(GameContext& context, PathAngleDestination destination) {
    const PathSample at = path_at(context, context.shared.selected_path_entity, path_percent);
    auto& body = carrier(context);
    const ScriptVec start = destination == PathAngleDestination::Carrier ? angles_of(body)
                            : destination == PathAngleDestination::Ahead ? at.ahead
                                                                         : at.point;
    const ScriptVec a = physics::var_vec_to_angle(minus(at.ahead, at.point), start);
    // Along the path d is 1 and the pan is kept. Against it d is -1, so the pan turns by -180 and
    // the tilt changes sign.
    const Var d = direction_var(path_direction);
    // Against the path the carrier faces the other way.
    place(body, at.point, {a.x + (d - one) * num(90.0), a.y * d, Var{}});
}

void RobotController::speed_from_path(GameContext& context) const {
    // Inverts path_duration = path_length / speed_divisor from acquire_path, so at first this
    // yields about max(arac_ivme, 40). The speed then falls as drag stretches path_duration. It is
    // zero when there is no duration.
    context.shared.arac_ivme = path_duration > Var{} ? path_length / (path_duration * path_speed_factor) : Var{};
}

void RobotController::acquire_path(GameContext& context) {
    auto& shared = context.shared;
    const auto& paths = context.components.paths;
    stop_skid(context);
    const ScriptVec position = position_of(player(context));
    const ScriptVec angles = angles_of(player(context));

    // A coarse scan finds the four nearest paths.
    shared.path_dist_diz.fill(far_away);
    // Takes eleven samples per path, at 0, 10, ..., 100 percent. Slot 0 is never scanned and stays
    // at far_away, since path_slot 0 means no path.
    for (std::int32_t t = 0; t <= 100; t += 10)
        for (std::size_t i = 1; i < path_slot_count; ++i) {
            const PathSample at = path_at(context, paths[i], num(static_cast<double>(t)));
            shared.path_dist_diz[i] = std::min(shared.path_dist_diz[i], coarse_distance(position, at.point));
        }
    std::array<std::size_t, 4> top{};
    // Each round picks the nearest slot not yet in top[0..k), so the four are distinct whenever at
    // least four slots exist.
    for (std::size_t k = 0; k < top.size(); ++k) {
        Var nearest;
        std::size_t chosen = 0;
        for (std::size_t i = 1; i < path_slot_count; ++i) {
            if (std::find(top.begin(), top.begin() + static_cast<std::ptrdiff_t>(k), i) !=
                top.begin() + static_cast<std::ptrdiff_t>(k))
                continue;
            // Ties go to the later slot.
            if (chosen == 0 || shared.path_dist_diz[i] <= nearest) {
                nearest = shared.path_dist_diz[i];
                chosen = i;
            }
        }
        top[k] = chosen;
        // The chosen slots are also published in shared as Var numbers.
        shared.path_top_no[k] = num(static_cast<double>(chosen));
    }

    // The fine scan takes the nearest point ahead of the robot with enough path left to ride.
    Var best = far_away;
    path_slot = 0;
    ScriptVec previous;
    // Speeds under 40 count as 40 here, which bounds how long a path is taken to last.
    const Var speed_divisor = std::max(shared.arac_ivme, num(40.0)) * path_speed_factor;
    // Steps percent by 204 raw units and tests all four chosen slots at each step. `previous`
    // carries each bearing on as the seed of the next.
    for (Var t; t < hundred; t += Var{204}) {
        for (const std::size_t slot : top) {
            const auto s = static_cast<std::int32_t>(slot);
            const PathSample at = path_at(context, paths[slot], t);
            previous = physics::var_vec_to_angle(minus(at.point, position), previous);
            const Var cone = hanging_slot(s) ? num(30.0) : num(40.0);
            // Skips points outside a 30-degree (hanging) or 40-degree (rail) cone around the
            // robot's pan.
            if (abs(physics::var_ang(previous.x - angles.x)) > cone) continue;
            const Var d = coarse_distance(position, at.point);
            // Only a strictly nearer point replaces best, so on equal distances the earlier
            // percent and the earlier entry of top win.
            if (!(d < best)) continue;
            const Var T = robot_tables::path_lengths[slot] / speed_divisor;
            // Facing more than 90 degrees away from the path's pan means riding toward 0 percent,
            // so the time left is the part already behind t.
            const bool against = abs(physics::var_ang(angles.x - path_pan(at))) > num(90.0);
            const Var left = against ? (t * T) / hundred : ((hundred - t) * T) / hundred;
            // Example: with T of 4, t = 80 along the path leaves 0.8, not above least_path_time,
            // so the point is skipped. A zero T skips nothing.
            if (T != Var{} && left <= least_path_time) continue;
            best = d;
            path_slot = s;
            path_percent = t;
            shared.selected_path_entity = paths[slot];
        }
    }

    percent = Var{};
    // The current slide value is kept so the jump phases can fade it to zero.
    reverse_slide = shared.r_kayma_fark;
    const auto free_jump = [&] {
        phase = Phase::FreeJump;
        play(context, "robot_zipla_wav");
    };
    // The jump is free when nothing lies within reach, no slot was taken, or a hanging path was
    // chosen while the robot is at or below its minimum y.
    if (best >= reach || path_slot == 0 || (hanging_slot(path_slot) && position.y <= hanging_minimum_y(path_slot))) {
        free_jump();
        return;
    }

    path_length = robot_tables::path_lengths[static_cast<std::size_t>(path_slot)];
    path_duration = path_length / speed_divisor;
    PathSample at = path_at(context, shared.selected_path_entity, path_percent);
    Var left;
    // Takes the direction from the robot's pan against the path at the chosen point, the same test
    // the scan used.
    if (abs(physics::var_ang(angles.x - path_pan(at))) > num(90.0)) {
        path_direction = -1;
        left = (path_percent * path_duration) / hundred;
    } else {
        path_direction = 1;
        left = ((hundred - path_percent) * path_duration) / hundred;
    }
    if (path_duration != Var{} && left <= least_path_time) {
        free_jump();
        return;
    }

    // The collision and crash values and the scrape sound are cleared before the ride starts.
    shared.collision_ok = Var{};
    shared.crash_hedef = no_crash_heading;
    shared.crash_totaltime = hundred;
    stop_if_playing(context, shared.scrape_sound);
    if (hanging_slot(path_slot)) {
        auto& path = context.physics.body(shared.selected_path_entity);
        // A hanging path is moved in x to one of two table positions chosen by direction. The
        // point is then sampled again, because moving the entity moves its points.
        path.position.x =
            (path_direction == 1 ? robot_tables::hanging_path_x_along : robot_tables::hanging_path_x_against)
                .to_double();
        at = path_at(context, shared.selected_path_entity, path_percent);
        phase = Phase::HangMount;
        play(context, "robot_zipla_wav");
    } else {
        phase = Phase::RailMount;
        play(context, "robot_raya_cik_wav");
    }
    // The offset from the robot to the path point; the mount phases slide the carrier back across
    // it from where the robot stood.
    path_offset = minus(at.point, position);
    start_angles = angles;
    path_drag = Var{};
    landing_angles = {};
}

bool RobotController::probe_landing(GameContext& context, Var s, bool side_step) {
    const PathSample at = path_at(context, context.shared.selected_path_entity, path_percent);
    const ScriptVec a = physics::var_vec_to_angle(minus(at.ahead, at.point), landing_angles);
    const Var d = direction_var(path_direction);
    // Seeded by the previous landing angles and flipped against the path, as in path_pose.
    landing_angles = {a.x + (d - one) * num(90.0), a.y * d, Var{}};
    // Without a side step the probe starts 100 above the path point.
    ScriptVec start{at.point.x, at.point.y, at.point.z + hundred};
    if (side_step) {
        // Step off the rail sideways, away from the side the robot rides on.
        const Var pan = landing_angles.x - num(90.0);
        // Moves 260 along the perpendicular of the landing pan, mirrored by d, and starts 220 up.
        start = {at.point.x - (physics::var_cos(pan) * num(260.0)) * d,
                 at.point.y - (physics::var_sin(pan) * num(260.0)) * d, at.point.z + num(220.0)};
    }
    auto& body = player(context);
    // The player body stays at the probe start even when no ground is found.
    place(body, start, landing_angles);
    const ScriptVec below{start.x, start.y, start.z - num(1000.0)};
    // Traces 1000 units straight down in landing_mode and skips the player body itself.
    const physics::Hit hit = context.physics.trace(to_body(start), to_body(below), landing_mode,
                                                   context.components.p_aracgovde, physics::no_entity);
    if (!hit.hit) return false;
    const Var distance = read_var(hit.distance);
    // A hit closer than one raw unit counts as no ground.
    if (distance < Var{1}) return false;
    ScriptVec landed = start;
    // Rests the body one unit above the hit, then aligns it to the ground at once.
    landed.z = start.z - distance + one;
    body.position = to_body(landed);
    motion.robot_ground_angles(context, s, Var{}, SourceMotion::Align::instant);
    return true;
}

void RobotController::begin_landing(GameContext& context) {
    const auto& body = player(context);
    const auto& ride = carrier(context);
    // Takes the carrier's offset and angles relative to the body, which the landing phases blend
    // away.
    path_offset = minus(position_of(body), position_of(ride));
    start_angles = angles_of(ride);
    speed_from_path(context);
    landing_pan = angles_of(body).x;
    // A hanging landing runs percent from 0. A rail landing carries on from rail_landing_start,
    // where the dismount stopped.
    if (hanging_phase(phase)) {
        percent = Var{};
        phase = Phase::HangLanding;
    } else {
        percent = rail_landing_start;
        phase = Phase::RailLanding;
    }
}

void RobotController::jump(GameContext& context, const InputSnapshot& input, Var s) {
    auto& shared = context.shared;
    const auto on_carrier = [&](std::string_view clip, Var at, Playback playback) {
        pose(context, clip, at, playback, Anchor::carrier);
    };
    const auto near_dirt = [&] { return shared.toprak_yol_ok == one && shared.vrel_eski_havazaman < one; };
    // Applies a per-foot effect to foot 0 and then foot 1.
    const auto both = [&](void (RobotController::*effect)(GameContext&, int)) {
        (this->*effect)(context, 0);
        (this->*effect)(context, 1);
    };
    const bool along = path_direction == 1;

    // A phase that hands over uses continue, so the next phase runs in the same update; every case
    // ends in a return.
    for (;;) {
        const bool hanging = hanging_phase(phase);
        const CameraPath camera = hanging ? CameraPath::hanging : CameraPath::rail;
        switch (phase) {
            case Phase::FreeJump: {
                // Past 100 percent the robot lands, switches to Run with mode 6, and runs one
                // ground update with the same step.
                if (percent > hundred) {
                    play(context, "robot_zipla_dus_wav");
                    clear_camera(context);
                    shared.r_kayma_fark = Var{};
                    enter(context, Phase::Run, 6, Var{});
                    locomotion(context, input, s);
                    shared.temp_ghostframe = Var{};
                    return;
                }
                Var turn;
                // Steering needs exactly one of left and right, and game_over_ok must be zero.
                // Example: speed 110 gives k = 0.5 and a turn of 8 x step, and speed 220 gives 6 x
                // step; below 80 the turn shrinks in proportion.
                if (shared.game_over_ok.raw() == 0 && input.left != input.right) {
                    const Var steer = input.left ? one : -one;
                    const Var k = std::min(shared.arac_ivme, num(220.0)) / num(220.0);
                    turn = ((((num(10.0) - num(4.0) * k) * steer) * s) * std::min(shared.arac_ivme, num(80.0))) /
                           num(80.0);
                }
                motion.robot_ground_angles(context, s, turn, SourceMotion::Align::rated);
                // Speed decays by raw 589 per unit of step, clamped to [0, arac_max_hiz].
                shared.arac_ivme = clamp(shared.arac_ivme - Var{589} * s, Var{}, shared.arac_max_hiz);
                move(context, s, Var{}, {}, Heading::body, GroundAlign::skip);

                // The camera rises with the jump until 55 percent and comes down after.
                shared.cam_path_pan = shared.cam_path_tilt = shared.cam_path_xy = shared.cam_path_dist = Var{};
                const Var rise = num(55.0);
                if (percent < rise) {
                    // cam_path_up climbs to raw 87663 at 55 percent and falls back to 0 at 100,
                    // while cam_path_ivme runs from 1 to 0 and back to 1.
                    shared.cam_path_up = (percent * Var{87663}) / rise;
                    shared.cam_path_ivme = (rise - percent) / rise;
                } else {
                    shared.cam_path_up = ((hundred - percent) * Var{87663}) / num(45.0);
                    shared.cam_path_ivme = (percent - rise) / num(45.0);
                }
                // The kept slide fades linearly to zero by 55 percent.
                shared.r_kayma_fark = ((rise - std::min(percent, rise)) * reverse_slide) / rise;
                pose(context, "bosa_zipla", percent, Playback::once, Anchor::body);
                // Action 6 covers the first half and action 8 the second, each with frames 0..100.
                if (percent < num(50.0)) {
                    shared.robot_action_no = num(6.0);
                    shared.robot_frame_no = num(2.0) * percent;
                } else {
                    shared.robot_action_no = num(8.0);
                    shared.robot_frame_no = num(2.0) * percent - hundred;
                }
                // The jump lasts steps totalling 16.
                percent += num(6.25) * s;
                motion.shadows(context);
                if (near_dirt() && percent < num(12.0)) both(&RobotController::dust);
                return;
            }

            case Phase::RailMount:
            case Phase::HangMount: {
                // W is the percent at which the carrier reaches the path.
                const Var W = hanging ? Var{29286} : num(50.0);
                const std::string_view clip = hanging ? "tutma_up" : along ? "hopsag_up" : "hopsol_up";
                const auto arrive = [&] {
                    // arrive snaps the camera and the carrier fully onto the path, poses the
                    // clip's end, and starts the ride or hang at 0 percent; continue then runs
                    // that phase now.
                    camera_offsets(context, one, one, camera);
                    shared.r_kayma_fark = Var{};
                    path_pose(context, PathAngleDestination::Carrier);
                    on_carrier(clip, hundred, Playback::once);
                    path_drag = Var{};
                    percent = Var{};
                    phase = hanging ? Phase::Hang : Phase::RailSlide;
                };
                if (percent > hundred) {
                    arrive();
                    continue;
                }
                advance_path(s);
                path_pose(context, PathAngleDestination::Ahead);
                // The carrier moves from where the robot stood onto the path while the leap rises.
                const Var m = std::min(percent, W);
                auto& ride = carrier(context);
                ScriptVec place_at = position_of(ride);
                // At m = 0 the carrier sits back at the robot's start (the path point minus
                // path_offset); at m = W it sits on the path point.
                place_at.x -= (path_offset.x * (W - m)) / W;
                place_at.y -= (path_offset.y * (W - m)) / W;
                place_at.z -= (path_offset.z * (W - m)) / W;
                ride.position = to_body(place_at);
                // The angles blend from start_angles toward the path angles by m / W.
                ride.angles = to_body(angles_between(start_angles, angles_of(ride), m, W));
                camera_offsets(context, m, W, camera);
                shared.r_kayma_fark = (reverse_slide * (W - m)) / W;
                on_carrier(clip, percent, Playback::once);
                if (hanging) {
                    shared.robot_action_no = num(6.0);
                    shared.robot_frame_no = std::min(percent * Var{3532}, hundred);
                } else {
                    shared.robot_action_no = along ? num(3.0) : num(9.0);
                    shared.robot_frame_no = std::min(num(2.0) * percent, hundred);
                }
                percent += (hanging ? Var{4923} : num(6.25)) * s;
                if (hanging) {
                    // Holding S past 50 percent ends a hanging mount early, where the carrier's y
                    // allows a drop.
                    if (input.s && percent > num(50.0) && hanging_dismount_allowed(position_of(ride).y)) {
                        arrive();
                        continue;
                    }
                    return;
                }
                speed_from_path(context);
                // Metal skid and sparks run from 60 percent of a rail mount onward.
                if (percent >= num(60.0)) {
                    skid(context, SkidSurface::metal);
                    both(&RobotController::sparks);
                }
                if (near_dirt() && percent < num(16.0)) both(&RobotController::dust);
                return;
            }

            case Phase::RailSlide: {
                // The duration at which the ride is at slowest_path_speed; reaching it ends the
                // slide.
                const Var cap = path_length / slowest_path_speed;
                // Holding S, or a duration at the cap, ends the slide at once.
                if (!input.s && path_duration < cap && path_percent >= Var{} && path_percent <= hundred) {
                    both(&RobotController::sparks);
                    path_pose(context, PathAngleDestination::Carrier);
                    on_carrier(along ? "hopsag_kay" : "hopsol_kay", percent, Playback::loop);
                    shared.robot_frame_no = Var{};
                    shared.robot_action_no = along ? num(4.0) : num(10.0);
                    // The loop clip moves a quarter of the way round every update, whatever the
                    // step.
                    percent = physics::var_modulo(percent + num(25.0), hundred);
                    advance_path(s);
                    const Var left = (path_duration * (along ? hundred - path_percent : path_percent)) / hundred;
                    // The slide continues while more than raw 307 of time is left; at or below
                    // that the robot dismounts.
                    if (left > Var{307}) {
                        // The rail drags: the rest of the path takes longer and longer.
                        path_duration = std::min(path_duration + (path_drag * (num(0.5) * s)) / hundred, cap);
                        path_drag += Var{1600} * s;
                        speed_from_path(context);
                        skid(context, SkidSurface::metal);
                        return;
                    }
                }
                // Percent restarts at 0 for the dismount clip, and continue runs the dismount now.
                percent = Var{};
                phase = Phase::RailDismount;
                continue;
            }

            case Phase::RailDismount: {
                path_pose(context, PathAngleDestination::Carrier);
                advance_path(s);
                on_carrier(along ? "hopsag_in" : "hopsol_in", percent, Playback::once);
                shared.robot_frame_no = Var{};
                shared.robot_action_no = along ? num(5.0) : num(11.0);
                percent += rail_drop_rate * s;
                // From rail_landing_start on, a side-step probe looks for ground; on success
                // begin_landing hands over to RailLanding in this update.
                if (percent >= rail_landing_start) {
                    if (probe_landing(context, s, true)) {
                        stop_skid(context);
                        play(context, "robot_raydan_in_wav");
                        begin_landing(context);
                        continue;
                    }
                    // Wait at the end of the rail until there is ground below.
                    percent = rail_landing_start;
                }
                // While the robot waits, the path still advances and clamps at its end.
                speed_from_path(context);
                skid(context, SkidSurface::metal);
                return;
            }

            case Phase::Hang: {
                path_pose(context, PathAngleDestination::Carrier);
                on_carrier("tutma_loop", percent, Playback::loop);
                shared.robot_action_no = num(7.0);
                shared.robot_frame_no = percent;
                // The hang loop cycles at rate_102 per unit of step.
                percent = physics::var_modulo(percent + rate_102 * s, hundred);
                advance_path(s);
                const Var cap = path_length / slowest_path_speed;
                path_duration = std::min(path_duration + (path_drag * (num(0.5) * s)) / hundred, cap);
                // Drag grows at raw 1066 per unit of step, slower than the rail's 1600.
                path_drag += Var{1066} * s;
                const Var left = (path_duration * (along ? hundred - path_percent : path_percent)) / hundred;
                // The hang continues while more than raw 102 of time is left, S is up, and the
                // duration is under the cap.
                if (left > Var{102} && !input.s && path_duration < cap) return;
                // Otherwise the robot drops only where the carrier's y lies outside every no-drop
                // band and ground is found below the path point. If either fails, it hangs on and
                // tries again next update.
                if (hanging_dismount_allowed(position_of(carrier(context)).y) && probe_landing(context, s, false)) {
                    begin_landing(context);
                    continue;
                }
                return;
            }

            case Phase::RailLanding:
            case Phase::HangLanding: {
                // n / c runs from 0 to 1 in both cases: percent 0..100 for a hang, and
                // rail_landing_start..100 over rail_landing_span for a rail.
                const Var c = hanging ? hundred : rail_landing_span;
                if (percent > hundred) {
                    clear_camera(context);
                    play(context, "robot_zipla_dus_wav");
                    if (hanging) {
                        enter(context, Phase::Run, 6, Var{});
                    } else if (path_direction == -1) {
                        // Against the rail the robot comes down on its second foot.
                        shared.temp_ghostframe = Var{48504};
                        enter(context, Phase::Run, 5, Var{});
                    } else {
                        shared.temp_ghostframe = Var{};
                        enter(context, Phase::Run, 6, Var{});
                    }
                    locomotion(context, input, s);
                    return;
                }
                // The path runs at double rate while the robot comes down.
                advance_path(s);
                path_pose(context, PathAngleDestination::Point);
                // K is the carrier's pan after the first of the two advances.
                const Var K = angles_of(carrier(context)).x;
                advance_path(s);
                auto& body = player(context);
                ScriptVec turned = angles_of(body);
                // The body's pan is reset to landing_pan each update, and move then turns it by
                // half the wrapped gap toward K.
                turned.x = landing_pan;
                body.angles = to_body(turned);
                move(context, s, physics::var_ang(K - landing_pan) / num(2.0), {}, Heading::body, GroundAlign::align);

                const Var n = hanging ? percent : percent - rail_landing_start;
                const ScriptVec under = position_of(body);
                auto& ride = carrier(context);
                // Example for a rail: at percent 33.5, 100 - percent equals c, so the carrier
                // keeps the full path_offset from the body; at 100 it sits on the body.
                ride.position = to_body({under.x - (path_offset.x * (hundred - percent)) / c,
                                         under.y - (path_offset.y * (hundred - percent)) / c,
                                         under.z - (path_offset.z * (hundred - percent)) / c});
                ride.angles = to_body(angles_between(start_angles, angles_of(body), n, c));
                // The camera offsets shrink from full to none as percent reaches 100.
                camera_offsets(context, hundred - percent, c, camera);
                on_carrier(hanging ? "tutma_in" : along ? "hopsag_in" : "hopsol_in", percent, Playback::once);
                if (hanging) {
                    shared.robot_action_no = num(8.0);
                    shared.robot_frame_no = percent;
                } else {
                    shared.robot_action_no = along ? num(5.0) : num(11.0);
                    // Maps rail percent 33.5..100 onto frames 0..100.
                    shared.robot_frame_no = ((percent - rail_landing_start) * hundred) / num(66.5);
                }
                percent += (hanging ? rate_409 : rail_drop_rate) * s;
                // Only the rail landing keeps updating the speed from the path.
                if (!hanging) speed_from_path(context);
                return;
            }

            default:
                // Phases outside the jump do nothing here.
                return;
        }
    }
}

}  // namespace vrel::game
