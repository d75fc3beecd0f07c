/*
 * Drives the view each frame from the car body and camera target bodies, writing its results to
 * the shared camera and bloom camera fields. The first call only runs setup, and the rest of that
 * frame is skipped. The first running update applies the stored mode, and control_mode then
 * handles the C key and robot form. Each frame updates the speed and turbo followers and, unless a
 * level restart is pending, ramps the zoom and orbit and places the camera by camera_tipno: chase
 * below 2048, cockpit at 2048, a fixed offset on the car above. Game over returns modes from 2048
 * up to the chase view and freezes the camera; otherwise mouse look is applied last.
 */
#include "game/chase_camera.hpp"

#include <algorithm>
#include <cstdint>

#include "game/game_context.hpp"
#include "game/shared_state.hpp"

// Shared-state names: the view revision is `teleport_revision`, the HUD
// panels flag `race_camera_flag`, the running shake level `shake_amount`, the
// views' no-particle flags `camera_no_particle` and `bloom_camera_no_particle`;
// a visual state's hidden flag is `invisible` and its change count `pose_revision`.

namespace vrel::game {

using physics::ScriptVec;
using physics::Var;

namespace {

// Raw values of the camera's constants.
constexpr Var full_percent(102400);
constexpr Var behind(184320);
constexpr Var tilt_min(12994);
constexpr Var tilt_max(51894);
constexpr Var height_min(45148);
constexpr Var height_max(126431);
constexpr Var zoom_max(225280);
constexpr Var widen_max(10240);
constexpr Var speed_cap(358400);
constexpr Var base_arc(61440);
constexpr Var chase_distance(226839);
constexpr Var orbit_radius(238551);
constexpr Var shake_centre(51200);

// The speed and shake jitter: whole numbers read in order, cyclically.
constexpr std::array<std::int32_t, 100> shake_table{
    68, 11, 12, 0,  22, 81, 4,  8,  9,  3,  43, 20, 62, 26, 74, 83, 67, 19, 51, 21, 44, 23, 88, 57, 56,
    27, 87, 58, 76, 94, 6,  33, 35, 34, 50, 84, 17, 69, 85, 66, 71, 79, 90, 89, 37, 47, 78, 7,  53, 59,
    15, 18, 60, 70, 65, 2,  95, 1,  36, 49, 13, 54, 92, 97, 24, 86, 5,  52, 91, 96, 72, 64, 75, 75, 30,
    77, 61, 55, 63, 14, 82, 16, 10, 41, 41, 39, 46, 38, 93, 45, 99, 31, 29, 42, 25, 73, 98, 28, 48, 0};

// Returns -1, 0 or 1 from the raw value.
int sign(Var v) {
    return (v.raw() > 0) - (v.raw() < 0);
}

Var abs_var(Var v) {
    return v.raw() < 0 ? -v : v;
}

Var clamp_var(Var v, Var low, Var high) {
    return std::clamp(v, low, high);
}

// The value moves up toward `high` when rising, else down toward `low`.
Var ramp(Var value, Var amount, bool rising, Var low, Var high) {
    return rising ? std::min(value + amount, high) : std::max(value - amount, low);
}

Var next_shake(ChaseCamera& camera) {
    // The index advances before the read, so the first value after setup is entry 1, not entry 0.
    // The index wraps at 100 (raw 102400), which keeps at() inside the 100-entry table; e.g. index
    // 0 becomes 1024, which reads 11 and returns raw 11264.
    camera.shake_index = physics::var_modulo(camera.shake_index + Var(1024), full_percent);
    return Var(shake_table.at(static_cast<std::size_t>(camera.shake_index.raw() / 1024)) * 1024);
}

struct BodyPose {
    ScriptVec position;
    ScriptVec angles;
};

BodyPose body_pose(const GameContext& context, std::uint32_t entity) {
    const physics::Body& body = context.physics.body(entity);
    // Converts the body's double position and angles back into script Vars.
    return {physics::body_source(body.position), physics::body_source(body.angles)};
}

// The quantities of the chase pose that do not change the camera's state.
struct ChaseFrame {
    Var pan;
    Var elev;
    Var dist;
    Var height;
    ScriptVec shift;
    Var h3;
};

void set_no_particle(SharedState& shared, bool value) {
    // Both views' flags are always set together.
    shared.camera_no_particle = value;
    shared.bloom_camera_no_particle = value;
}

// Back to the chase view without applying a mode (robot form and the finish).
void leave_for_chase(ChaseCamera& camera, GameContext& context) {
    SharedState& shared = context.shared;
    shared.camera_tipno = Var(0);
    // Any mode other than 0, including setup's -1024, bumps the view revision; an update already
    // in chase mode does not.
    if (camera.camera_mode != Var(0)) shared.teleport_revision += 1;
    set_group_hidden(context, cockpit_group, true);
}

// Modes 0 and 1: the camera around the target, looking ahead of it.
void chase_pose(ChaseCamera& camera, SharedState& shared, const BodyPose& target, ChaseFrame frame) {
    // The frame arrives by value, so the turbo additions to distance and height stay local to this
    // call.
    frame.dist += camera.turbo_level * Var(8192);
    frame.height += camera.turbo_level * Var(4096);
    const Var cos_elev = physics::var_cos(frame.elev);
    const Var cx = (physics::var_cos(frame.pan) * frame.dist) * cos_elev;
    const Var cy = (physics::var_sin(frame.pan) * frame.dist) * cos_elev;
    const Var cz = physics::var_sin(frame.elev) * frame.height;
    // The camera sits on a sphere around the target, less the rotated sideways shift; its z uses
    // frame.height rather than frame.dist.
    shared.camera_position = {target.position.x - frame.shift.x + cx, target.position.y - frame.shift.y + cy,
                              target.position.z + cz};
    // The look vector aims from the camera offset to a point cam_path_xy ahead of the target along
    // a pan turned from its own.
    const Var ahead = target.angles.x + Var(92160);
    const Var lx = shared.cam_path_xy * physics::var_cos(ahead);
    const Var ly = shared.cam_path_xy * physics::var_sin(ahead);
    const ScriptVec look{
        -(cx + lx), -(cy + ly),
        shared.cam_path_up + camera.look_height + target.position.z + frame.h3 - shared.camera_position.z};
    const ScriptVec angles = physics::var_vec_to_angle(look, {camera.view_pan, camera.view_tilt, camera.view_roll});
    // Only pan and tilt are taken from the look vector; the roll is left to the caller.
    camera.view_pan = angles.x;
    camera.view_tilt = angles.y;
}

// The speed jitter of the chase modes, as a raw offset of pan and tilt.
Var speed_jitter(ChaseCamera& camera, const SharedState& shared) {
    // Zero at or below the threshold, and in that case no shake entry is consumed.
    if (shared.arac_ivme <= Var(78848)) return Var(0);
    const Var v = next_shake(camera);
    const std::int64_t product = ((v - shake_centre) * (shared.arac_ivme - Var(78848))).raw();
    // Widened to 64 bits before the multiplication by 1024, so the intermediate cannot wrap in 32
    // bits.
    return Var(static_cast<std::int32_t>(product * 1024 / 141557760));
}

void setup(ChaseCamera& camera, GameContext& context, const FrameTiming& timing) {
    SharedState& shared = context.shared;
    // Called when camera_ready is false; it resets every follower and ramp to its low end.
    shared.teleport_revision += 1;
    camera.key_latch = false;
    camera.pull_back = false;
    camera.camera_ready = true;
    camera.camera_frozen = false;
    camera.setup_frame = timing.frame;
    camera.orbit_tilt = tilt_min;
    camera.look_height = height_min;
    camera.mouse_look = Var(0);
    camera.smoothed_tilt = tilt_min;
    camera.turbo_level = Var(1024);
    camera.speed_lag = Var(0);
    camera.speed_follow = Var(0);
    camera.arc_widen = Var(0);
    camera.zoom = Var(0);
    camera.last_tip_no = Var(0);
    camera.shake_index = Var(0);
    // Uses the orbit_pan left from before, which setup does not reset.
    place_orbit_camera(shared, body_pose(context, context.components.p_aracgovde).position, camera.orbit_pan,
                       camera.orbit_tilt);
    camera.view_pan = camera.view_tilt = camera.view_roll = Var(0);
    shared.r_kayma_fark = Var(0);
    // A negative mode tells the first running update to apply the stored mode.
    camera.camera_mode = Var(-1024);
    // Copied last, so the bloom view takes the freshly placed orbit camera.
    copy_bloom_camera(shared);
}

void control_mode(ChaseCamera& camera, CameraModes& modes, GameContext& context, const InputSnapshot& input) {
    SharedState& shared = context.shared;
    // In car form a recorded mode is restored once and then cleared. C cycles the modes on its
    // press edge only, through key_latch: 3072 plus 1024 modulo 4096 gives 0.
    if (shared.model_robot_ok == Var(0)) {
        if (shared.camrec_regno != Var(0)) {
            shared.camera_tipno = shared.camrec_regno;
            shared.camrec_regno = Var(0);
            modes.mode(context, shared.camera_tipno.raw() / 1024, true);
        }
        if (input.c && !camera.key_latch) {
            shared.camera_tipno = physics::var_modulo(shared.camera_tipno + Var(1024), Var(4096));
            modes.mode(context, shared.camera_tipno.raw() / 1024, false);
            camera.key_latch = true;
        }
        if (!input.c) camera.key_latch = false;
        return;
    }
    // In robot form any non-chase mode is saved in camrec_regno and the view returns to chase. The
    // latch is cleared, so a C held when car form returns cycles at once.
    if (shared.camera_tipno != Var(0)) {
        shared.camrec_regno = shared.camera_tipno;
        if (shared.camera_tipno == Var(2048)) {
            shared.race_camera_flag = true;
            set_hidden(context, context.components.p_arac_golge, false);
        }
        leave_for_chase(camera, context);
        shared.min_ghost_dist = full_percent;
        shared.race_camera_flag = true;
        set_no_particle(shared, false);
        camera.camera_mode = Var(0);
    }
    camera.key_latch = false;
}

void cockpit_instruments(GameContext& context) {
    SharedState& shared = context.shared;
    // The speed is scaled to a whole number and split into digits. Each skin is the digit plus 1,
    // so w = 137 gives skins 2, 4 and 8.
    const std::int32_t w = (abs_var(shared.arac_ivme) * Var(819)).raw() / 1024;
    const std::int32_t hundreds = w / 100;
    const std::int32_t tens = (w - hundreds * 100) / 10;
    const std::int32_t units = w - hundreds * 100 - tens * 10;
    context.visuals.at(context.components.p_ic_rakam2).skin = static_cast<std::uint32_t>(hundreds + 1);
    context.visuals.at(context.components.p_ic_rakam1).skin = static_cast<std::uint32_t>(tens + 1);
    context.visuals.at(context.components.p_ic_rakam0).skin = static_cast<std::uint32_t>(units + 1);
    context.animate(context.components.p_ic_turbo, "Frame", shared.turbo_ekle_miktar / Var(3072), false);
}

}  // namespace

Var smooth(Var current, Var target, Var rate, Var step, bool angle, bool snap) {
    Var d = target - current;
    if (angle) d = physics::var_ang(d);
    // The move is rate times the difference, scaled by the square root of the step.
    const Var s = physics::var_sqrt(step * Var(2048));
    const Var next = current + s * ((rate * d) * Var(512));
    Var r = target - next;
    if (angle) r = physics::var_ang(r);
    // snap jumps straight to the target. Otherwise a move that would cross the target, so that the
    // remaining difference changes sign, lands exactly on it. For angles, both differences are
    // wrapped by var_ang so the turn takes the short way round.
    if (snap) return target;
    return sign(r) == sign(d) ? next : target;
}

void place_orbit_camera(SharedState& shared, ScriptVec car, Var pan, Var tilt) {
    // The camera sits on a sphere of orbit_radius around the car and looks back at a point a fixed
    // height above it; the arc is reset to base_arc.
    const Var cos_tilt = physics::var_cos(tilt);
    const Var dx = (physics::var_cos(pan) * orbit_radius) * cos_tilt;
    const Var dy = (physics::var_sin(pan) * orbit_radius) * cos_tilt;
    const Var dz = physics::var_sin(tilt) * orbit_radius;
    shared.camera_position = {car.x + dx, car.y + dy, car.z + dz};
    shared.camera_arc = base_arc;
    shared.camera_angles = physics::var_vec_to_angle({-dx, -dy, Var(40960) - dz}, shared.camera_angles);
}

void copy_bloom_camera(SharedState& shared) {
    // With bloom off, the bloom camera keeps whatever it last held.
    if (shared.bloom_aktif == Var(0)) return;
    shared.bloom_camera_position = shared.camera_position;
    shared.bloom_camera_angles = shared.camera_angles;
    shared.bloom_camera_arc = shared.camera_arc;
}

void set_hidden(GameContext& context, std::uint32_t entity, bool hidden) {
    // unset_entity is ignored; the pose_revision bump marks the visual state as changed even when
    // the flag already had that value.
    if (entity == unset_entity) return;
    VisualState& visual = context.visuals.at(entity);
    visual.invisible = hidden;
    visual.pose_revision += 1;
}

void set_group_hidden(GameContext& context, std::span<std::uint32_t ComponentIds::*const> group, bool hidden) {
    for (const auto member : group) set_hidden(context, context.components.*member, hidden);
}

void chase_camera(ChaseCamera& camera, CameraModes& modes, GameContext& context, const InputSnapshot& input,
                  const FrameTiming& timing) {
    // Set at game over; nothing here clears it, so later calls return at once.
    if (camera.camera_frozen) return;
    if (!camera.camera_ready) {
        setup(camera, context, timing);
        return;
    }
    // Even a second call in the frame that ran setup returns here.
    if (timing.frame == camera.setup_frame) return;

    SharedState& shared = context.shared;
    const ComponentIds& ids = context.components;
    const Var step = timing.step;
    const BodyPose target = body_pose(context, ids.p_camera_target);

    // The first running update applies the stored mode.
    if (camera.camera_mode < Var(0)) {
        camera.orbit_pan = target.angles.x - behind;
        set_no_particle(shared, false);
        if (shared.camrec_regno == Var(0)) {
            if (shared.camera_tipno == Var(3072)) modes.mode(context, 2, false);
            modes.mode(context, shared.camera_tipno.raw() / 1024, false);
        } else {
            camera.camera_mode = shared.camera_tipno;
        }
    }
    control_mode(camera, modes, context, input);

    // Speed and turbo followers, in every form.
    const Var speed = std::min(abs_var(shared.arac_ivme), speed_cap);
    const Var d = speed - camera.speed_follow;
    const Var e = clamp_var(d, Var(-30720), Var(30720));
    const Var c = physics::var_cos(camera.speed_lag * Var(1228) - base_arc);
    const Var g(d.raw() > 0 ? 512 : d.raw() < 0 ? -512 : 0);
    camera.speed_lag = clamp_var(((c * g) * step) * abs_var(e) + camera.speed_lag, Var(0), full_percent);
    const Var arc = std::min(shared.camera_arc, Var(77824));
    // q shrinks to 0 as camera_arc nears its cap, which removes the speed lift terms h1 to h3.
    const Var q = (Var(77824) - arc) / Var(16384);
    const Var lift = ((arc - base_arc) * Var(1228)) / Var(16384);
    const Var h1 = ((camera.speed_lag * Var(2519)) / full_percent) * q;
    const Var h2 = ((camera.speed_lag * Var(60440)) / full_percent) * q;
    const Var h3 = ((camera.speed_lag * Var(-803)) / full_percent) * q;
    // Before the race start, speed_follow is pinned at the cap.
    camera.speed_follow = shared.ghost_yaris_start == Var(0) ? speed_cap : camera.speed_follow + (d * Var(204)) * step;
    // far_blend rises only in mode 1 and falls back in every other mode.
    camera.far_blend =
        ramp(camera.far_blend, step * Var(12800), shared.camera_tipno == Var(1024), Var(0), full_percent);
    camera.turbo_level =
        smooth(camera.turbo_level, shared.start_turbo + shared.arac_turbo, Var(204), step, false, false);

    // Before the race start, every smoothing below jumps straight to its target.
    const bool snap = shared.ghost_yaris_start == Var(0);
    // A lambda, so it reads the orbit, zoom and tilt after the ramps below have updated them.
    const auto frame_now = [&] {
        ChaseFrame frame;
        frame.pan = camera.orbit_pan + camera.mouse_look + shared.cam_path_pan;
        frame.elev = lift - Var(1443) + h1 + camera.smoothed_tilt + shared.cam_path_tilt +
                     (camera.far_blend * Var(555)) / full_percent;
        frame.dist =
            camera.zoom + shared.cam_path_dist + chase_distance + h2 + physics::raw_divided(camera.far_blend, 2);
        frame.height = shared.cam_path_dist + orbit_radius;
        frame.shift = physics::var_vec_rotate({Var(0), shared.r_kayma_fark, Var(0)}, target.angles);
        frame.h3 = h3;
        return frame;
    };
    const auto chase_arc = [&] {
        // Widening starts only above raw 102400. For example, raw 110400 is 8000 over, which gives
        // 8 times 8000 over 125, or raw 512, before the cam_path_ivme factor.
        const std::int64_t over = std::max<std::int64_t>(shared.arac_ivme.raw() - 102400, 0);
        return Var(static_cast<std::int32_t>(8 * over / 125)) * (shared.cam_path_ivme * Var(512) + Var(512));
    };

    // While a level restart is pending, the whole pose is skipped and the camera keeps its last
    // placement.
    if (shared.level_restart_no == Var(0)) {
        // Pulling back ramps up faster (factor 2048) than the return ramps down (1536).
        const Var f(camera.pull_back ? 2048 : 1536);
        const bool up = camera.pull_back;
        camera.zoom = ramp(camera.zoom, (step * Var(16181)) * f, up, Var(0), zoom_max);
        const Var old_tilt = camera.orbit_tilt;
        camera.orbit_tilt = ramp(camera.orbit_tilt, (step * Var(2792)) * f, up, tilt_min, tilt_max);
        // smoothed_tilt takes the same change as orbit_tilt, so the ramp shows at once instead of
        // waiting for the smoothing.
        camera.smoothed_tilt += camera.orbit_tilt - old_tilt;
        camera.look_height = ramp(camera.look_height, (step * Var(5840)) * f, up, height_min, height_max);
        camera.arc_widen = ramp(camera.arc_widen, (step * Var(735)) * f, up, Var(0), widen_max);
        camera.orbit_pan = smooth(camera.orbit_pan, target.angles.x - behind, Var(307), step, true, snap);
        camera.smoothed_tilt =
            smooth(camera.smoothed_tilt, camera.orbit_tilt - target.angles.y, Var(102), step, true, snap);

        const Var tip = shared.camera_tipno;
        Var roll(0);
        Var pan_add(0);
        Var tilt_add(0);
        // Below 2048 the view is the chase view, with no roll, and the speed jitter is added
        // equally to pan and tilt.
        if (tip < Var(2048)) {
            chase_pose(camera, shared, target, frame_now());
            camera.view_roll = Var(0);
            pan_add = tilt_add = speed_jitter(camera, shared);
        } else if (tip == Var(2048)) {
            const BodyPose car = body_pose(context, ids.p_aracgovde);
            const Var t = car.angles.y - Var(51137);
            const Var cos_t = physics::var_cos(t);
            shared.camera_position = {car.position.x + cos_t * (physics::var_cos(car.angles.x) * Var(-32766)),
                                      car.position.y + cos_t * (physics::var_sin(car.angles.x) * Var(-32766)),
                                      car.position.z + physics::var_sin(t) * Var(-32766)};
            camera.view_pan = smooth(camera.view_pan, car.angles.x, Var(1843), step, true, snap);
            camera.view_tilt = smooth(camera.view_tilt, car.angles.y - Var(9174), Var(614), step, true, snap);
            camera.view_roll = smooth(camera.view_roll, car.angles.z, Var(614), step, true, snap);
            roll = camera.view_roll;
            cockpit_instruments(context);
        } else {
            const BodyPose car = body_pose(context, ids.p_aracgovde);
            const ScriptVec o = physics::var_vec_rotate({Var(71680), Var(0), Var(22528)}, car.angles);
            shared.camera_position = {car.position.x + o.x, car.position.y + o.y, car.position.z + o.z};
            camera.view_pan = car.angles.x;
            camera.view_tilt = car.angles.y;
            camera.view_roll = car.angles.z;
            roll = car.angles.z;
        }
        if (shared.shake_active != Var(0)) {
            // Shake consumes two table entries, one for pan and one for tilt.
            const Var p = next_shake(camera);
            const Var r = next_shake(camera);
            pan_add += ((p - shake_centre) * shared.shake_amount) / Var(10240);
            tilt_add += ((r - shake_centre) * shared.shake_amount) / Var(10240);
        }
        shared.camera_angles = {camera.view_pan + pan_add, camera.view_tilt + tilt_add, roll};

        const Var k = chase_arc();
        if (tip < Var(2048)) {
            // The cockpit pins the arc and snaps turbo_level. The other modes smooth the arc
            // toward a target widened by speed, and the last branch also widens it by turbo.
            shared.camera_arc = smooth(shared.camera_arc, camera.arc_widen + base_arc + k, Var(102), step, false, snap);
        } else if (tip == Var(2048)) {
            shared.camera_arc = base_arc;
            camera.turbo_level = shared.start_turbo + shared.arac_turbo;
        } else {
            shared.camera_arc = smooth(shared.camera_arc,
                                       camera.arc_widen + Var(71680) + k + (camera.turbo_level - Var(1024)) * Var(4096),
                                       Var(102), step, false, snap);
        }
        // camera_tip_no, not camera_tipno, drives pull_back, and only a change of it is acted on.
        if (shared.camera_tip_no != camera.last_tip_no) {
            camera.pull_back = shared.camera_tip_no != Var(0);
            camera.last_tip_no = shared.camera_tip_no;
        }
    }

    if (shared.game_over_ok != Var(0)) {
        // From mode 2 upward the chase view is rebuilt in this same frame. The exterior is shown
        // only in car form, and the wheels are hidden.
        if (shared.camera_tipno >= Var(2048)) {
            // The finish is shown from the chase view.
            shared.camrec_regno = shared.camera_tipno;
            leave_for_chase(camera, context);
            if (shared.model_robot_ok == Var(0)) set_group_hidden(context, exterior_group, false);
            shared.min_ghost_dist = full_percent;
            shared.race_camera_flag = true;
            set_no_particle(shared, false);
            camera.camera_mode = Var(0);
            set_hidden(context, ids.p_arac_tekerler, true);
            chase_pose(camera, shared, target, frame_now());
            const Var jitter = speed_jitter(camera, shared);
            shared.camera_angles = {camera.view_pan + jitter, camera.view_tilt + jitter, camera.view_roll};
            shared.camera_arc = camera.arc_widen + base_arc + chase_arc();
        }
        // The bloom view takes the final pose before the camera freezes.
        copy_bloom_camera(shared);
        camera.camera_frozen = true;
        return;
    }

    copy_bloom_camera(shared);
    if (input.mouse_right) {
        // While the right button is held, mouse force adds to the look angle, wrapped by var_ang.
        camera.mouse_look = physics::var_ang(input.mouse_force_x * Var(10240) + camera.mouse_look);
    } else {
        // The look returns to the centre and stops there instead of swinging past it.
        const Var old = camera.mouse_look;
        camera.mouse_look -= physics::var_sqrt(step * Var(2048)) * (camera.mouse_look * Var(102));
        // A sign change means the decay crossed zero.
        if (sign(camera.mouse_look) != sign(old)) camera.mouse_look = Var(0);
    }
}

}  // namespace vrel::game
