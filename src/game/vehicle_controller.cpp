/*
 * Drives the player's car each frame from update. update checks the freeze and reset flags, runs
 * the body animation and may turn the car into the robot. It then steers, accelerates or brakes,
 * moves the body, and hands on to publish_pose, nitro and gears. Speed, steering, heading, turbo
 * and gear live in context.shared; the controller's own fields carry the ramps, delays, drift and
 * grip between frames. ground_turn must run before the move, because it leaves the
 * pivot_correction that the move adds.
 */
#include "game/vehicle_controller.hpp"

#include <algorithm>
#include <array>

#include "audio/audio.hpp"
#include "game/game_context.hpp"
#include "game/motion_math.hpp"

namespace vrel::game {

using physics::ScriptVec;
using physics::Var;

namespace {

using namespace motion;

// The move's query options: glide along what it meets, skip its own body and passable ones.
constexpr physics::Mode drive_mode = 316;
constexpr physics::Mode turn_mode = 4;

// Throttle bands, top band first: the speed range, its width and the band's rate.
struct ThrottleBand {
    Var low;
    Var high;
    Var width;
    Var ratio;
};
// Only one band takes effect per throttle call. The raw ratios grow from the top band to the
// bottom one, so acceleration is strongest at low speed. The bottom band is handled apart from the
// others because pulling away from rest waits for launch_delay.
constexpr std::array<ThrottleBand, 5> throttle_bands{{
    {num(273.0), num(350.0), num(77.0), one},
    {num(200.0), num(273.0), num(73.0), Var{1343}},
    {num(136.0), num(200.0), num(64.0), Var{1725}},
    {num(86.0), num(136.0), num(50.0), Var{2416}},
    {Var{}, num(86.0), num(86.0), Var{3918}},
}};

// Where a band's full rate starts to fall off toward 0.4 of it at the band's top.
Var knee(const ThrottleBand& band) {
    // Raw 204 is about 0.2 of 1.0, so for the top band the knee is 273 + 77 × 0.2 ≈ 288.3.
    return band.low + band.width * Var{204};
}

// Coasting loss per tick by the speed before the change.
Var coast_rate(Var v) {
    // Faster cars lose more per tick: at speed 30 the rate is raw 1474, and at 100 it is raw 1822.
    if (v <= num(40.0)) return Var{1474};
    if (v <= num(60.0)) return Var{1580};
    if (v <= num(90.0)) return Var{1648};
    if (v <= num(140.0)) return Var{1822};
    if (v <= num(240.0)) return Var{1900};
    return Var{2080};
}

physics::Body& player(GameContext& context) {
    return context.physics.body(context.components.p_aracgovde);
}
ScriptVec player_angles(GameContext& context) {
    return physics::body_source(player(context).angles);
}
// A model vertex of the body at the rest pose.
ScriptVec rest_vertex(GameContext& context, unsigned n) {
    return physics::body_source(
        context.physics.vec_for_vertex(context.components.p_aracgovde, n, assets::AnimationSample{}, 0));
}
void stop_if_playing(GameContext& context, std::uint64_t handle) {
    // A handle that has already ended is left untouched.
    if (context.audio.playing(handle)) context.audio.stop(handle);
}

enum class RearLight { hidden, brake, reversing };

// Skin 1 with the glow is the brake light, skin 2 without it the reversing light.
void rear_light(GameContext& context, RearLight light) {
    auto& lamp = context.visuals.at(context.components.p_arac_arkafar);
    auto& glow = context.visuals.at(context.components.p_arac_arkaglow);
    switch (light) {
        case RearLight::hidden:
            lamp.invisible = true;
            glow.invisible = true;
            break;
        case RearLight::brake:
            lamp.skin = 1;
            lamp.invisible = false;
            glow.invisible = false;
            break;
        case RearLight::reversing:
            lamp.skin = 2;
            lamp.invisible = false;
            glow.invisible = true;
            break;
    }
}

}  // namespace

// value holds the ramp from 0 to 100. On the first update of a press (rise 0) or a release (fall
// 0), base takes the current value. Clearing the other accumulator makes the next change start
// from wherever value stands. Each update moves the ramp by 6.25 / (ms / 1000) per unit of step.
// With rise_ms 250 that is 25 per unit, so a ramp from 0 reaches 100 after 4 units of step.
void VehicleController::SteeringRamp::update(bool held, Var step_size, Var rise_ms, Var fall_ms) {
    if (held) {
        if (rise.raw() == 0) base = value;
        fall = Var{};
        const Var d = rise_ms / num(1000.0);
        rise += (num(6.25) / d) * step_size;
        value = clamp(base + rise, Var{}, hundred);
    } else {
        if (fall.raw() == 0) base = value;
        rise = Var{};
        const Var d = fall_ms / num(1000.0);
        fall -= (num(6.25) / d) * step_size;
        value = clamp(base - abs(fall), Var{}, hundred);
    }
}

// Puts the body parts at the end of the "inis" clip, places each wheel on its rest vertex with the
// body's angles, and picks the gear from the current speed.
void VehicleController::initialize(GameContext& context) {
    left_ramp = {};
    right_ramp = {};
    reverse_delay = spin = grip_bonus = drift = start_loop = start_percent = rear_spin = wheel_spin = wheel_turn =
        transform_ready = Var{};
    // launch_delay starts full, so the first pull-away is not delayed.
    launch_delay = hundred;
    motion.reset();
    pivot_correction = {};
    animate_parts(context, "inis", hundred, false, Column::with);

    const auto& ids = context.components;
    const std::array<std::uint32_t, 4> wheels{ids.p_fsolteker, ids.p_fsagteker, ids.p_bsolteker, ids.p_bsagteker};
    const physics::Body& body = player(context);
    for (std::size_t i = 0; i < wheels.size(); ++i) {
        auto& wheel = context.physics.body(wheels[i]);
        // Wheel i takes vertex 4 - i: front left 4, front right 3, rear left 2 and rear right 1.
        // ground_turn pivots about vertices 2 and 1.
        wheel.position = to_body(rest_vertex(context, static_cast<unsigned>(4 - i)));
        wheel.angles = body.angles;
    }

    auto& shared = context.shared;
    shared.vrel_leftright_yon = Var{};
    shared.arac_turbo = one;
    shared.arac_gidis_pan = player_angles(context).x;
    nitro_on = Var{};
    shared.robot_action_no = Var{};
    shared.robot_frame_no = Var{};

    const Var v = shared.arac_ivme;
    if (v.raw() >= 0) {
        // Speed 120 lies in the third range, which gives gear 3. A negative speed leaves the gear
        // as it was.
        shared.arac_vites_no = v <= num(53.0)    ? one
                               : v <= num(96.0)  ? num(2.0)
                               : v <= num(160.0) ? num(3.0)
                               : v <= num(245.0) ? num(4.0)
                                                 : num(5.0);
    }
    shared.vrel_vites7_time = Var{};
    shared.vrel_vites1_time = std::min(abs(v), Var{63846});
}

void VehicleController::reset(GameContext& context) {
    stop_if_playing(context, context.shared.nitro_loop_sound);
    // The body animation is cleared first, so a leftover one cannot block later begin_animation
    // calls.
    body_animation = BodyAnimation::none;
    initialize(context);
}

void VehicleController::update(GameContext& context, const InputSnapshot& input, const FrameTiming& timing,
                               bool animate, bool drive) {
    auto& shared = context.shared;
    const auto& ids = context.components;
    // A frozen or resetting game skips the body animation too.
    if (shared.freeze_mode.raw() > 0 || shared.ghost_reset_ok.raw() != 0) return;
    const Var dt = timing.step;
    // step is kept for begin_animation, which runs the first animation frame with it.
    step = dt;
    if (animate) update_animation(context, dt);
    // arac_durum_tip becomes nonzero once the car has turned into the robot, and driving stops
    // here from then on.
    if (!drive || shared.arac_durum_tip.raw() != 0) return;

    // initialize zeroes transform_ready, and each drive update sets it below. A D press on the
    // first driven update after initialize is therefore ignored. On the transform, the robot parts
    // take the body's pose and show, the car parts hide, the nitro loop stops and phase 1 is
    // requested.
    if (input.d && transform_ready == one && shared.ghost_yaris_start.raw() != 0 && shared.game_over_ok.raw() == 0) {
        shared.camera_tip_no = one;
        shared.model_robot_ok = one;
        shared.arac_durum_tip = one;
        shared.arac_turbo = one;
        for (const std::uint32_t part : {ids.p_robot_teker, ids.p_robot_mekanik, ids.p_robot_farcam,
                                         ids.p_robot_fargovde, ids.p_robot_camlar, ids.p_robot_kaporta}) {
            context.copy_pose(part, ids.p_aracgovde);
            context.visuals.at(part).invisible = false;
        }
        for (const std::uint32_t part :
             {ids.p_arac_cam, ids.p_far_govde, ids.p_far_cam, ids.p_arac_ontakim, ids.p_arac_koltuk, ids.p_arac_kaporta,
              ids.p_arac_direx, ids.p_arac_ayna, ids.p_arac_arkafar, ids.p_arac_arkaglow, ids.p_fsolteker,
              ids.p_fsagteker, ids.p_bsolteker, ids.p_bsagteker, ids.p_arac_tekerler})
            context.visuals.at(part).invisible = true;
        stop_if_playing(context, shared.nitro_loop_sound);
        shared.phase_request = 1;
        return;
    }
    transform_ready = one;

    // While rolling backwards the steering only answers with Down held.
    const bool enable = shared.arac_ivme.raw() >= 0 || input.down;
    left_ramp.update(enable && input.left, dt, shared.steer_ramp_rise, shared.steer_ramp_fall);
    right_ramp.update(enable && input.right, dt, shared.steer_ramp_rise, shared.steer_ramp_fall);
    // The result runs from -100 (right) to 100 (left).
    shared.vrel_leftright_yon = left_ramp.value - right_ramp.value;

    // A value of 1.0 or more means the car is in the air. Below 1.0, the same value scales down
    // turning, throttle and braking on the ground.
    if (shared.vrel_eski_havazaman >= one) {
        drift = std::max(drift - dt * Var{64250}, Var{});
        motion.airborne_angles(context, dt);
    } else {
        ground_turn(context, dt);
        if (shared.ghost_yaris_start.raw() != 0) {
            const bool over = shared.game_over_ok.raw() != 0;
            // Up takes precedence over Down. Without a race none of these run, and the speed is
            // left as it is.
            if (input.up && !over)
                throttle(context, dt);
            else if (input.down && !input.up && !over)
                brake_and_reverse(context, dt);
            else
                coast(context, dt);
            if (input.space || over) {
                drift = std::min(drift + dt * Var{64250}, hundred);
                Var& v = shared.arac_ivme;
                const Var s = sgn(v);
                // The handbrake pulls speed toward 0 by raw 4874 per unit of step. If that crosses
                // 0, the speed is set to 0, so the handbrake never reverses the car.
                v -= ((dt * Var{4874}) * (one - shared.vrel_eski_havazaman)) * s;
                if (sgn(v) != s) v = Var{};
            } else {
                drift = std::max(drift - dt * Var{64250}, Var{});
            }
        }
        // The tilt follows the body only on the ground; in the air the last value stays.
        shared.arac_gidis_tilt = player_angles(context).y;
    }

    // The travel heading follows the body's heading at a rate the ground and the grip set.
    spin = shared.arac_pati_aktif.raw() != 0 ? hundred : std::max(spin - dt * num(3.125), Var{});
    const Var pan = player_angles(context).x;
    const Var d = physics::var_ang(pan - shared.arac_gidis_pan);
    // The catch-up is proportional to the square root of the angle gap, so large gaps close fast
    // and small ones slowly.
    const Var r = physics::var_sqrt(abs(d));
    const Var v = shared.arac_ivme;
    const Var grip = shared.surface_slide_factor + ((shared.slide_speed_factor / num(1000.0)) * grip_bonus) / hundred -
                     (((shared.surface_slide_percent / hundred) * shared.surface_slide_factor) *
                      (std::max(v, num(40.0)) - num(40.0))) /
                         num(400.0);
    // The rate is raw 1023 with no spin and raw 358 at spin 100, so spinning wheels slow the
    // heading's catch-up. grip grows with grip_bonus. Above speed 40 it shrinks by
    // surface_slide_percent of the surface factor per 400 of speed.
    const Var rate = (one - spin / hundred) * Var{665} + Var{358};
    shared.arac_gidis_pan += (((rate * grip) * r) * sgn(d)) * dt;
    // If the step overshot the body's pan, the heading snaps to it, so it never passes the body.
    if (sgn(physics::var_ang(pan - shared.arac_gidis_pan)) != sgn(d)) shared.arac_gidis_pan = pan;

    const Var collided = motion.collision(context, dt, SourceMotion::Form::car);
    const Var p = shared.arac_gidis_pan;
    const Var q = shared.arac_gidis_tilt;
    // The displacement runs along the travel heading and tilt rather than the body's, with the
    // rear-wheel pivot correction added.
    const Var w = (shared.arac_ivme * Var{705}) * dt;
    ScriptVec c;
    c.x = pivot_correction.x + (w * physics::var_cos(p)) * physics::var_cos(q);
    c.y = pivot_correction.y + (w * physics::var_sin(p)) * physics::var_cos(q);
    c.z = w * physics::var_sin(q) + pivot_correction.z;
    shared.arac_cekimkuvveti = c;
    const auto moved = context.physics.move(ids.p_aracgovde, {}, to_body(c), drive_mode, physics::no_entity);
    // The distance actually moved is kept for the wheel spin in publish_pose.
    shared.body_skill2 = read_var(moved.moved);
    motion.gravity(context, dt, collided);
    // Sparks appear at crash_target only when collision returned 1.0.
    if (collided == one) context.effect("kivilci_cik_fx", to_body(shared.crash_target), {}, ids.p_aracgovde, Var{});
    motion.ground_angles(context, dt);
    // consume_landing_animation runs first, so the landing flag is taken even while another body
    // animation runs.
    if (motion.consume_landing_animation() && body_animation == BodyAnimation::none)
        begin_animation(context, BodyAnimation::landing, num(50.0), Var{});

    // The parts are posed after the move and the ground alignment, so they follow this frame's
    // body.
    publish_pose(context, input, dt);
    nitro(context, input, dt);
    gears(context, input, dt);
}

void VehicleController::ground_turn(GameContext& context, Var dt) {
    auto& shared = context.shared;
    const Var v = shared.arac_ivme;
    const Var O = shared.vrel_eski_havazaman;
    // g is the signed turn rate that the steering asks for; it fades as vrel_eski_havazaman nears
    // 1.0.
    const Var g = ((shared.vrel_leftright_yon / hundred) * shared.steer_turn_rate) * (one - O);
    const Var s43 = shared.surface_turn_percent;
    Var t;
    if (v.raw() == 0) {
        t = Var{};
    } else if (v.raw() > 0 && v <= num(40.0)) {
        t = ((((v / num(40.0)) * g) * dt) * (hundred + physics::raw_divided(drift, 4))) / hundred;
    } else if (v > num(40.0)) {
        // Above 40 the rate falls by surface_turn_percent of g per 400 of speed. With 50 percent
        // at speed 240, g - 0.5 × g × 200 / 400 = 0.75 × g. Drift can add up to half.
        t = (((g - (((s43 / hundred) * g) * (v - num(40.0))) / num(400.0)) * dt) *
             (hundred + physics::raw_divided(drift, 2))) /
            hundred;
    } else if (v >= num(-40.0)) {
        // Reversing slowly makes v / 40 negative, so the turn runs the other way. Drift gives no
        // boost backwards.
        t = ((v / num(40.0)) * g) * dt;
    } else {
        t = (-(g - (((s43 / hundred) * g) * (num(-40.0) - v)) / num(400.0))) * dt;
    }

    // Turn about a rear wheel: the correction brings that wheel back, less the more the car drifts.
    const unsigned n = t.raw() > 0 ? 2 : 1;
    const ScriptVec p0 = rest_vertex(context, n);
    // The rear vertex is measured before and after the yaw. Their difference, scaled by (100 -
    // drift) / 100, is the move that puts the vertex back. At drift 100 the correction is 0 and
    // the car turns about its own origin.
    context.physics.rotate(context.components.p_aracgovde, {t.to_double(), 0.0, 0.0}, turn_mode, physics::no_entity);
    const ScriptVec p1 = rest_vertex(context, n);
    motion.work_vector = p1;
    const Var f = (hundred - drift) / hundred;
    pivot_correction = {(p0.x - p1.x) * f, (p0.y - p1.y) * f, (p0.z - p1.z) * f};
}

void VehicleController::throttle(GameContext& context, Var dt) {
    auto& shared = context.shared;
    Var v = shared.arac_ivme;
    const Var O = shared.vrel_eski_havazaman;
    const Var lr = shared.vrel_leftright_yon;
    // T is 1.0 plus start_turbo normally, and 5.0 plus start_turbo with nitro.
    const Var T = shared.arac_turbo + shared.start_turbo;
    Var drag;
    if (lr.raw() != 0)
        drag = ((abs(lr) * (shared.surface_slide_factor / Var{1242})) * (std::max(v, num(160.0)) - num(160.0))) /
               (hundred + (T - one) * hundred);
    // K scales every increment below: it is 0 when vrel_eski_havazaman is 1.0, grows with T and
    // falls with drag.
    const Var K = ((((one - O) * T) * Var{819}) * (hundred - drag)) / hundred;

    // Above the knee the rate falls linearly with f, the share of the way from the knee to the
    // band top. At f = 0 it is the full ratio; at f = 1 it is ratio × (1 - 614/1024), about 0.4 of
    // it.
    const auto upper = [&](const ThrottleBand& band, Var k) {
        const Var f = (v - k) / (band.high - k);
        v += ((band.ratio - (band.ratio * Var{614}) * f) * dt) * K;
    };
    if (v > num(350.0)) v += (dt * Var{812}) * K;
    // Bands are tried top first, and the first match breaks out, so only one band adds per call.
    for (std::size_t i = 0; i < 4; ++i) {
        const auto& band = throttle_bands[i];
        const Var k = knee(band);
        if (band.low < v && v <= k) {
            v += (band.ratio * dt) * K;
            break;
        }
        if (k < v && v <= band.high) {
            upper(band, k);
            break;
        }
    }
    // The bottom band sees the already updated speed. A speed that a higher band has just raised
    // is above 86 and skips it.
    const auto& first = throttle_bands[4];
    const Var k4 = knee(first);
    if (k4 < v && v <= first.high) {
        upper(first, k4);
    } else if (v.raw() >= 0 && v <= k4) {
        // Pulling away waits until the delay left by reversing has run out.
        if (launch_delay < hundred) {
            launch_delay += dt * num(25.0);
        } else {
            reverse_delay = Var{};
            v += (first.ratio * dt) * K;
        }
    }
    // Up while rolling backwards brakes the reverse toward 0 at raw 6430 per unit of step times K,
    // with the brake light on.
    if (v.raw() < 0) {
        v = std::min(v + (dt * Var{6430}) * K, Var{});
        rear_light(context, RearLight::brake);
    } else {
        rear_light(context, RearLight::hidden);
    }
    // arac_max_hiz caps the result; nitro raises that cap up to 440.
    shared.arac_ivme = std::min(v, shared.arac_max_hiz);
    grip_bonus = std::max(grip_bonus - dt * num(12.5), Var{});
}

void VehicleController::brake_and_reverse(GameContext& context, Var dt) {
    auto& shared = context.shared;
    Var& v = shared.arac_ivme;
    const Var air = one - shared.vrel_eski_havazaman;
    // Forward speed is braked to 0 first. The car reverses, down to -107, only after reverse_delay
    // reaches 100, which takes 4 units of step at 25 per unit.
    if (v.raw() > 0) {
        rear_light(context, RearLight::brake);
        v = std::max(v - (dt * Var{6430}) * air, Var{});
    } else if (reverse_delay < hundred) {
        rear_light(context, RearLight::hidden);
        reverse_delay += dt * num(25.0);
    } else {
        rear_light(context, RearLight::reversing);
        v = std::max(v - (dt * num(3.0)) * air, num(-107.0));
        // Zeroing launch_delay makes the next pull-away in throttle wait. reverse_delay is zeroed
        // only there, so until then Down reverses at once.
        launch_delay = Var{};
    }
    grip_bonus = std::max(grip_bonus - dt * num(12.5), Var{});
}

void VehicleController::coast(GameContext& context, Var dt) {
    auto& shared = context.shared;
    Var& v = shared.arac_ivme;
    const Var air = one - shared.vrel_eski_havazaman;
    if (v.raw() != 0) rear_light(context, RearLight::hidden);
    if (v.raw() < 0) {
        v = std::min(v + (dt * Var{1474}) * air, Var{});
    } else if (v.raw() > 0) {
        v = std::max(v - (dt * coast_rate(v)) * air, Var{});
    }
    // Coasting builds grip_bonus up to 100, and throttle and braking drain it at 12.5 per unit.
    // The heading lag in update reads it.
    grip_bonus = std::min(grip_bonus + dt * num(6.25), hundred);
}

void VehicleController::nitro(GameContext& context, const InputSnapshot& input, Var dt) {
    auto& shared = context.shared;
    const Var v = shared.arac_ivme;
    // Nitro needs reserve left, Up and S held, speed above 50 and no game over.
    if (shared.turbo_ekle_miktar.raw() > 0 && input.up && input.s && v > num(50.0) && shared.game_over_ok.raw() == 0) {
        // A turbo of 5.0 raises T in throttle, which multiplies K and cuts the steering drag.
        shared.arac_turbo = num(5.0);
        shared.arac_max_hiz = std::min(shared.arac_max_hiz + dt * Var{16023}, num(440.0));
        // The reserve burns at 2.5 per unit of step, so a full 300 lasts 120 units.
        shared.turbo_ekle_miktar = std::max(shared.turbo_ekle_miktar - dt * num(2.5), Var{});
        // The start sound plays once per activation; nitro_on clears when the boost ends.
        if (nitro_on.raw() == 0) {
            stop_if_playing(context, shared.nitro_start_sound);
            shared.nitro_start_sound = context.sound("nitro_start_wav", hundred, false);
            nitro_on = one;
        }
        // The loop is restarted whenever it is not playing.
        if (!context.audio.playing(shared.nitro_loop_sound))
            shared.nitro_loop_sound = context.sound("nitro_loop_wav", num(80.0), true);
        return;
    }
    stop_if_playing(context, shared.nitro_loop_sound);
    nitro_on = Var{};
    shared.arac_turbo = one;
    // While the speed is above 350, the cap drops at raw 1600 per unit. Otherwise it drops at raw
    // 16023, the rate at which it rose. It never goes below 350.
    const Var r = v >= num(350.0) + Var{1} ? Var{1600} : Var{16023};
    shared.arac_max_hiz = std::max(shared.arac_max_hiz - dt * r, num(350.0));
}

}  // namespace vrel::game
