/*
 * Moves and turns the player's car body each update in Q10 Var arithmetic, through the physics
 * world, audio and shared state in GameContext. The event hook bounce records a wall hit and
 * collision consumes it: it pushes the body out, cuts speed, plays impact and scrape sounds, and
 * over later updates turns the car along the wall. gravity traces the ground, grows the air time
 * and drops the body. airborne_angles tilts toward the pull vector using the vertical_step gravity
 * last stored, and ground_angles aligns the car to four wheel probes. landing_air_time and landing
 * carry a touchdown on to consume_landing_animation.
 */
#include "game/source_motion.hpp"

#include <algorithm>
#include <array>
#include <string_view>

#include "audio/audio.hpp"
#include "game/game_context.hpp"
#include "game/motion_math.hpp"

namespace vrel::game {

using physics::ScriptVec;
using physics::Var;
using physics::Vec3;

namespace {

using namespace motion;

// The air time at which the fall stops accelerating.
constexpr Var air_time_cap = num(1400.0);
constexpr physics::Mode turn_mode = 4;
constexpr physics::Mode gravity_mode = 253;
constexpr physics::Mode contact_mode = 0x45;
constexpr physics::Mode fallback_mode = 5;

// Chosen by a random draw: random(400) or random(300) divided by 100 and truncated gives an index
// of 0 to 3 or 0 to 2, one for each entry.
constexpr std::array<std::string_view, 4> high_impact_sounds{"carp_high1_wav", "carp_high2_wav", "carp_high3_wav",
                                                             "carp_high4_wav"};
constexpr std::array<std::string_view, 3> low_impact_sounds{"carp_low1_wav", "carp_low2_wav", "carp_low3_wav"};
// Indexed by the wheel dust kind 1 to 3; entry 0 is never played, because contact_height raises an
// effect only for a nonzero kind.
constexpr std::array<std::string_view, 4> dust_effects{"", "asfalt_duman_cik", "pati_toz_cik", "toprak_toz_cik"};

// The integer part of a non-negative Var.
std::size_t whole(Var x) {
    // Truncates the raw Q10 value by 1024, so raw 3071 gives 2; a negative raw would truncate
    // toward zero rather than floor.
    return static_cast<std::size_t>(x.raw() / 1024);
}

physics::Body& player(GameContext& context) {
    return context.physics.body(context.components.p_aracgovde);
}
ScriptVec player_position(GameContext& context) {
    return physics::body_source(player(context).position);
}
// Angles come back as pan in x, tilt in y and roll in z, the order the attitude code below reads
// them in.
ScriptVec player_angles(GameContext& context) {
    return physics::body_source(player(context).angles);
}

// Callers pass increments: heading_turn finishes a turn by passing the whole remaining difference
// e as the pan.
void turn_player(GameContext& context, Var pan, Var tilt, Var roll) {
    context.physics.rotate(context.components.p_aracgovde, {pan.to_double(), tilt.to_double(), roll.to_double()},
                           turn_mode, physics::no_entity);
}

void stop_if_playing(GameContext& context, std::uint64_t handle) {
    if (context.audio.playing(handle)) context.audio.stop(handle);
}

// The smaller step of a proportional and a capped approach, or the whole remainder once it crosses.
Var approach(Var remainder, Var proportional, Var cap, bool& arrived) {
    const Var change = abs(proportional) < abs(cap) ? proportional : cap;
    arrived = crossed(remainder, physics::var_ang(remainder - change));
    return arrived ? remainder : change;
}

ScriptVec vertex(GameContext& context, unsigned n) {
    const unsigned body = context.components.p_aracgovde;
    const auto& visual = context.visuals.at(body);
    return physics::body_source(context.physics.vec_for_vertex(body, n, visual.sample, 0));
}

// Probes past the body's corners when wheels lack ground: tilts toward the side that still finds some.
Var fallback(GameContext& context, Var step, Var rate, bool side) {
    const unsigned body = context.components.p_aracgovde;
    const auto probe = [&](unsigned from, unsigned to) {
        const ScriptVec p = vertex(context, from);
        const ScriptVec q = vertex(context, to);
        const ScriptVec end{q.x, q.y, q.z - Var{102}};
        return context.physics.trace(to_body(p), to_body(end), fallback_mode, body, physics::no_entity).hit;
    };
    // For tilt (side false) the probes run from vertex 12 to 11 and then 10 to 9; for roll they
    // run 12 to 10 and then 11 to 9. A hit on the first probe returns step*rate, a hit on the
    // second returns its negative, and two misses return Var{}.
    if (probe(12, side ? 10 : 11)) return step * rate;
    if (probe(side ? 11 : 10, 9)) return -(step * rate);
    return Var{};
}

void low_impact(GameContext& context, Var volume) {
    auto& shared = context.shared;
    // While a low impact is still playing, no new one starts and no random number is drawn.
    if (context.audio.playing(shared.low_impact_sound)) return;
    const std::size_t index = whole(context.random(num(300.0)) / hundred);
    shared.low_impact_sound = context.sound(low_impact_sounds.at(index), volume, false);
}

// Keeps one looping scrape alive and sets its volume from how squarely the car meets the wall and
// from its speed. For the robot with a = 30 and speed 100, (90 - 30) * 0.5 * min(50, 100) = 1500,
// which divided by 100 gives 15, above the floor of 5. Past a = 90 the product turns negative, so
// the floor (4 for the car, 5 for the robot) is used.
void scrape(GameContext& context, SourceMotion::Form form) {
    auto& shared = context.shared;
    const bool robot = form == SourceMotion::Form::robot;
    const Var a = abs(physics::var_ang(shared.crash_hedef - player_angles(context).x));
    if (!context.audio.playing(shared.scrape_sound))
        shared.scrape_sound = context.sound("carp_surt_wav", robot ? num(5.0) : num(10.0), true);
    const Var product = robot ? ((num(90.0) - a) * num(0.5)) * std::min(abs(shared.arac_ivme) / num(2.0), hundred)
                              : ((num(90.0) - a) * Var{1126}) * std::min(abs(shared.arac_ivme), hundred);
    Var volume = product / hundred;
    volume = std::max(volume, robot ? num(5.0) : num(4.0));
    if (product >= Var{10240100}) volume = hundred;
    context.audio.tune(shared.scrape_sound, physics::var_to_single(volume), 0.0f, 0.0f);
}

// Turns the car along the wall it hit, a little each update, and lets the travel heading follow.
void heading_turn(GameContext& context, Var step) {
    auto& shared = context.shared;
    const Var pan = player_angles(context).x;
    const Var e = physics::var_ang(shared.crash_hedef - pan);
    const Var m = abs(e);
    Var h;
    // h rises from 0 at m = 0 to 1 at m = 30 and falls back to 0 at m = 60, so m = 15 and m = 45
    // both give 0.5; from 60 on, h keeps its default value.
    if (m < num(30.0))
        h = m / num(30.0);
    else if (m < num(60.0))
        h = (num(60.0) - m) / num(30.0);
    const Var turn = (((step * num(6.0)) * (physics::raw_divided(physics::var_sin(m), 4) + num(0.75))) * h) * sgn(e);
    const Var r = physics::var_ang(shared.crash_hedef - (pan + turn));
    // If the turn would carry the pan past crash_hedef, the remainder's sign flips; the car then
    // turns by exactly e and the pending heading is cleared.
    if (sgn(r) == sgn(e)) {
        turn_player(context, turn, Var{}, Var{});
    } else {
        turn_player(context, e, Var{}, Var{});
        shared.crash_hedef = no_crash_heading;
    }

    const Var t = shared.arac_gidis_pan;
    const Var p = player_angles(context).x;
    Var w;
    // The travel heading chases the pan by 20 raw units per unit step on dirt and by 51 elsewhere;
    // when the heading already equals the pan, w keeps its default. A step that passes the pan
    // snaps the heading onto it.
    if (p != t) w = sgn(p - t) * (shared.toprak_yol_ok.raw() != 0 ? Var{20} : Var{51});
    shared.arac_gidis_pan = t + w * step;
    if (sgn(physics::var_ang(p - shared.arac_gidis_pan)) != sgn(physics::var_ang(p - t))) shared.arac_gidis_pan = p;
    scrape(context, SourceMotion::Form::car);
}

}  // namespace

void SourceMotion::reset() {
    *this = SourceMotion{};
}

// Accepts only events where the car is the first body and the other is an entity with
// entity_flag1. It stores the hit point and the normal's angle, and raises collision_ok for the
// next collision call; several events before that call leave only the last one's values.
void SourceMotion::bounce(GameContext& context, const physics::EntityEvent& event) {
    if (event.me != context.components.p_aracgovde || event.you == physics::no_entity) return;
    if (!context.physics.body(event.you).entity_flag1) return;
    auto& shared = context.shared;
    shared.crash_target = physics::body_source(event.point);
    shared.crash_angle = physics::var_vec_to_angle(physics::body_source(event.normal), shared.crash_angle);
    shared.collision_ok = one;
}

Var SourceMotion::collision(GameContext& context, Var step, Form form) {
    auto& shared = context.shared;
    const bool robot = form == Form::robot;
    const Var s0 = shared.collision_ok;
    // With no new hit, crash_totaltime grows by 25 per unit step, up to 100. With step 1 the
    // pending heading is dropped on the fourth quiet update, which stops the scrape.
    if (s0 != one) {
        const Var total = shared.crash_totaltime + step * num(25.0);
        shared.crash_totaltime = std::min(total, hundred);
        if (total >= hundred) shared.crash_hedef = no_crash_heading;
        if (shared.crash_hedef == no_crash_heading) {
            stop_if_playing(context, shared.scrape_sound);
            return s0;
        }
        if (robot)
            scrape(context, Form::robot);
        else
            heading_turn(context, step);
        return s0;
    }

    // Push the body back out of the wall, more the faster it came.
    const Var v = std::min(abs(shared.arac_ivme), num(30.0));
    const Var crash_pan = shared.crash_angle.x;
    auto& body = player(context);
    ScriptVec position = physics::body_source(body.position);
    // The push runs up and along the normal's pan, 5 units at speed 30 or more; at speed 15 it
    // moves 2.5 up, and 2.5 split by cos and sin over x and y.
    position.x += (v * (physics::var_cos(crash_pan) * num(5.0))) / num(30.0);
    position.y += (v * (physics::var_sin(crash_pan) * num(5.0))) / num(30.0);
    position.z += (v * num(5.0)) / num(30.0);
    body.position = to_body(position);

    const Var pan = player_angles(context).x;
    const Var d = physics::var_ang(crash_pan - pan);
    // The new heading runs along the wall, 90 degrees from the normal on the side nearer the pan:
    // crash_pan 0 and pan 30 give d = -30 and crash_hedef 90.
    shared.crash_hedef = crash_pan - num(90.0) * sgn(d);
    const Var s = abs(shared.arac_ivme);
    const Var a = abs(physics::var_ang(shared.crash_hedef - pan));

    // Speed keeps 1 - k, where k = (1 - sin(g)) * sqrt(2 * step), at most 1. A grazing hit gives g
    // near 90 and loses little; a square hit (a = 90) with step 0.5 gives k = 1, which stops the
    // car. For the car below a = 10, g is fixed at 80, a minimum loss.
    const Var q = physics::var_sqrt(step * num(2.0));
    const Var g = (robot || a > num(10.0)) ? num(90.0) - a : num(80.0);
    const Var k = std::min((one - physics::var_sin(g)) * q, one);
    shared.arac_ivme = (one - k) * shared.arac_ivme;
    const Var lost = s - abs(shared.arac_ivme);

    if (robot) {
        // The robot shakes only above speed 60, with an angle over 10 and more than 25 speed lost;
        // the strength scales with the angle and with the speed over 60, saturating at 350.
        if (s > num(60.0) && a > num(10.0) && lost > num(25.0)) {
            shared.shake_request = one;
            shared.shake_time = num(0.5);
            shared.shake_strength =
                (physics::raw_divided(a, 2) / num(90.0)) * (std::min(s - num(60.0), num(290.0)) / num(290.0));
            low_impact(context, std::min(s, hundred));
            scrape(context, Form::robot);
        } else if (s > num(25.0)) {
            scrape(context, Form::robot);
        } else {
            stop_if_playing(context, shared.scrape_sound);
        }
        shared.crash_totaltime = Var{};
        shared.collision_ok = Var{};
        if (shared.crash_hedef == no_crash_heading)
            stop_if_playing(context, shared.scrape_sound);
        else
            scrape(context, Form::robot);
        return s0;
    }

    bool impact_sounds = true;
    // A fast car hit that is nearly parallel or loses little speed stays silent and unshaken. Any
    // other hit above 50 shakes, with a strength that scales with the angle and over speeds from
    // 50 to 350.
    if (s > num(50.0) && (a <= num(2.0) || (lost <= num(5.0) && s <= abs(shared.arac_ivme) * Var{1137}))) {
        impact_sounds = false;
    } else if (s > num(50.0)) {
        shared.shake_request = one;
        shared.shake_time = num(0.5);
        shared.shake_strength =
            (std::min(s - num(50.0), num(300.0)) / num(300.0)) * (physics::raw_divided(a, 2) / num(90.0));
    }
    bool hard = false;
    // Impact sounds need speed over 40, an angle over 7.5 and more than 5 lost. A loss of up to 30
    // or an angle of up to 20 gives a low impact; otherwise a high impact plays at s / 2.5, capped
    // at 100 (s = 200 gives 80), unless one is still playing.
    if (impact_sounds && s > num(40.0) && a > num(7.5) && lost > num(5.0)) {
        if (lost <= num(30.0) || a <= num(20.0)) {
            low_impact(context, std::min(s, hundred));
        } else {
            hard = true;
            if (!context.audio.playing(shared.high_impact_sound)) {
                const std::size_t index = whole(context.random(num(400.0)) / hundred);
                shared.high_impact_sound =
                    context.sound(high_impact_sounds.at(index), std::min(s / num(2.5), hundred), false);
            }
        }
    }
    if (!hard) scrape(context, Form::car);
    const Var wall = physics::var_ang(crash_pan - pan);
    shared.crash_miktar = physics::var_ang(crash_pan - pan - num(90.0) * sgn(wall));
    shared.crash_totaltime = Var{};
    shared.collision_ok = Var{};
    if (shared.crash_hedef == no_crash_heading) {
        stop_if_playing(context, shared.scrape_sound);
        return s0;
    }
    heading_turn(context, step);
    return s0;
}

void SourceMotion::gravity(GameContext& context, Var step, Var collided) {
    auto& shared = context.shared;
    const unsigned body_entity = context.components.p_aracgovde;
    auto& body = player(context);
    ScriptVec position = physics::body_source(body.position);
    // T is the current air time, O the air time at the previous update, and L is one while the
    // fall continues from the last update.
    Var& T = shared.vrel_guncel_havazaman;
    Var& O = shared.vrel_eski_havazaman;
    Var& L = shared.vrel_havadongu_no;

    const ScriptVec below{position.x, position.y, position.z - num(1000.0)};
    const physics::Hit hit =
        context.physics.trace(to_body(position), to_body(below), gravity_mode, body_entity, physics::no_entity);
    const Var dist = hit.hit ? read_var(hit.distance) : Var{};
    shared.yc_alt_mesafe = dist;

    bool landed = false;
    if (hit.hit) {
        // Ground with entity_flag3 selects the dirt turn and slide values, and any other ground
        // selects the road set; a miss keeps whatever the last hit set.
        if (context.physics.body(hit.entity).entity_flag3) {
            shared.toprak_yol_ok = one;
            shared.surface_turn_percent = Var{59644};
            shared.surface_slide_factor = Var{1126};
            shared.surface_slide_percent = num(80.0);
        } else {
            shared.toprak_yol_ok = Var{};
            shared.surface_turn_percent = Var{85207};
            shared.surface_slide_factor = Var{1475};
            shared.surface_slide_percent = Var{73560};
        }
        if (dist.raw() < 0) {
            // Embedded in the ground: lift out at once and start the air time again.
            position.z += one - dist;
            body.position = to_body(position);
            T = Var{};
            L = Var{};
            vertical_step = one - dist;
            return;
        }
        // While the fall continues, O takes T before T grows, so the drop covers only this
        // update's slice of the fall. Once T reaches the cap, O stops too and each update drops
        // the same distance.
        if (L == one && T < air_time_cap) O = T;
        if (L != one) O = Var{};
        if (dist <= one) {
            landed = true;
            T = Var{};
            O = Var{};
            L = Var{};
        } else if (T < air_time_cap) {
            // The speed term counts at least 350.0, so even a slow car gains air time as a fast one.
            T += (step * num(6.25)) * (one + std::max(shared.arac_ivme, num(350.0)) / num(1050.0)) +
                 ((collided * num(6.25)) / Var{102}) * step;
        }
    } else {
        if (L == one && T < air_time_cap) O = T;
        if (L != one) O = Var{};
        if (T < air_time_cap) T += step * num(6.25);
    }

    if (!landed) L = one;
    // The drop is yercekimi_gucu times a constant times (t^2 - o^2), with t = (T + 10) / 100: T =
    // 90 and O = 40 give t = 1, o = 0.5 and a factor of 0.75. An O of 0 counts as o^2 = 0.
    const Var t = (T + num(10.0)) / hundred;
    const Var o = (O + num(10.0)) / hundred;
    const Var S = t * t;
    const Var S0 = O.raw() != 0 ? o * o : Var{};
    Var D = (shared.yercekimi_gucu * Var{20311}) * (S - S0);
    shared.vrel_dusme_dist = D;

    if (hit.hit) {
        // A drop that reaches dist - 1 is shortened and ends the fall like a landing, clearing all
        // three air-time values.
        if (D >= dist - one) {
            // Rest 1.0 above the ground.
            D = dist - one;
            T = Var{};
            O = Var{};
            L = Var{};
        }
    } else if (D >= num(1000.0)) {
        D = num(999.0);
    }
    position.z -= D;
    body.position = to_body(position);
    vertical_step = -D;
}

// Aims the tilt at the pull vector plus this update's vertical motion, and levels the roll toward
// 0. Both steps scale with q, the speed over arac_max_hiz, so at zero speed the body does not
// turn.
void SourceMotion::airborne_angles(GameContext& context, Var step) {
    auto& shared = context.shared;
    const ScriptVec pull = shared.arac_cekimkuvveti;
    work_vector = physics::var_vec_to_angle({pull.x, pull.y, pull.z + vertical_step}, work_vector);
    const ScriptVec angles = player_angles(context);
    const Var dt = physics::var_ang(work_vector.y - angles.y);
    const Var dr = physics::var_ang(-angles.z);
    const Var q = shared.arac_ivme / shared.arac_max_hiz;
    const Var r = physics::var_sqrt(step * num(2.0));

    bool arrived = false;
    const Var tilt = approach(dt, ((dt * Var{51}) * q) * r, ((num(4.0) * sgn(dt)) * step) * q, arrived);
    const Var roll = approach(dr, (dr * Var{204}) * r, ((num(0.5) * sgn(dr)) * step) * q, arrived);
    turn_player(context, Var{}, tilt, roll);

    // Grows while the fall already had air time above 1, up to 1000; contact_angles uses it
    // divided by 100 as its rate, so a long fall aligns the wheels faster.
    if (shared.vrel_eski_havazaman > one) shared.vrel_yere_carpma += step * Var{16023};
    shared.vrel_yere_carpma = std::min(shared.vrel_yere_carpma, num(1000.0));
    landing_air_time = shared.vrel_eski_havazaman;
}

Var SourceMotion::contact_height(GameContext& context, unsigned n, bool effects, WheelContact& out) {
    auto& shared = context.shared;
    const unsigned body = context.components.p_aracgovde;
    const ScriptVec v = vertex(context, n);
    const ScriptVec d = physics::var_vec_rotate({Var{}, Var{}, -hundred}, player_angles(context));
    // Halfway between the body's own down and the world's, each 100.0 long.
    const ScriptVec end{physics::ceil_half(v.x + v.x + d.x), physics::ceil_half(v.y + v.y + d.y),
                        physics::ceil_half(v.z + v.z + d.z - hundred)};
    out.hit = context.physics.trace(to_body(v), to_body(end), contact_mode, body, physics::no_entity);
    out.dust = 0;
    if (!out.hit.hit) return no_contact_height;

    // Raises dust only when effects is set: wheel spin at vertices other than 3 and 4 gives kind 1
    // on road or kind 2 on dirt; otherwise, a moving car on dirt gives kind 3.
    if (effects) {
        std::int32_t kind = 0;
        if (shared.arac_pati_aktif == one && n != 3 && n != 4)
            kind = shared.toprak_yol_ok.raw() == 0 ? 1 : 2;
        else if (shared.toprak_yol_ok == one && shared.arac_ivme.raw() != 0)
            kind = 3;
        if (kind != 0) {
            out.dust = kind;
            context.effect(dust_effects.at(static_cast<std::size_t>(kind)), out.hit.point, out.hit.normal, body, Var{});
        }
    }
    return read_var(out.hit.point.z);
}

void SourceMotion::contact_angles(GameContext& context, Var step, Form form, Var pan_turn, Align align) {
    auto& shared = context.shared;
    const bool robot = form == Form::robot;
    const bool instant = align == Align::instant;
    const Var h4 = contact_height(context, 4, !robot, contacts[0]);
    const Var h3 = contact_height(context, 3, !robot, contacts[1]);
    const Var h2 = contact_height(context, 2, !robot, contacts[2]);
    const Var h1 = contact_height(context, 1, !robot, contacts[3]);
    // The higher wheel of a pair; a wheel without ground does not count.
    const auto higher = [](Var a, Var b) {
        if (a == no_contact_height) return b;
        if (b == no_contact_height) return a;
        return std::max(a, b);
    };
    const Var front = higher(h4, h3);
    const Var back = higher(h2, h1);
    const Var side1 = higher(h4, h2);
    const Var side2 = higher(h3, h1);

    // The car starts from its last alignment, so it is written back unchanged when neither pair
    // has ground; the robot starts from a zero vector.
    ScriptVec base = robot ? ScriptVec{} : work_vector;
    const Var k = instant ? num(4.0) : robot ? num(2.5) : num(2.0);
    const ScriptVec angles = player_angles(context);
    const Var rate_cap = robot ? num(5.0) : num(4.0);
    const Var rate_gain = robot ? Var{128} : Var{102};

    // The rate is vrel_yere_carpma / 100: 1 at its normal value of 100, and up to 10 after a long
    // fall.
    const auto rated = [&](Var remainder, bool& arrived) {
        const Var rate = shared.vrel_yere_carpma / hundred;
        const Var cap = ((sgn(remainder) * rate_cap) * step) * rate;
        const Var proportional = ((remainder * rate_gain) * rate) * physics::var_sqrt(step * num(2.0));
        return approach(remainder, proportional, cap, arrived);
    };
    const auto pair_direction = [&](unsigned a1, unsigned a2, unsigned b1, unsigned b2, Var rise, unsigned anchor) {
        const ScriptVec va1 = vertex(context, a1);
        const ScriptVec va2 = vertex(context, a2);
        const ScriptVec vb1 = vertex(context, b1);
        const ScriptVec vb2 = vertex(context, b2);
        const ScriptVec dir{physics::ceil_half(va1.x + va2.x) - physics::ceil_half(vb1.x + vb2.x),
                            physics::ceil_half(va1.y + va2.y) - physics::ceil_half(vb1.y + vb2.y), rise};
        return physics::var_vec_to_angle(dir, vertex(context, anchor));
    };

    Var tilt;
    if (front == no_contact_height || back == no_contact_height) {
        tilt = fallback(context, step, k, false);
    } else {
        base = pair_direction(4, 3, 2, 1, front - back, 3);
        const Var dt = physics::var_ang(base.y - angles.y);
        if (instant) {
            tilt = dt;
            shared.vrel_yere_carpma = hundred;
        } else {
            bool arrived = false;
            tilt = rated(dt, arrived);
            // Arriving, or a zero step, returns the rate to its normal 100.
            if (arrived || tilt.raw() == 0) shared.vrel_yere_carpma = hundred;
        }
    }

    Var roll;
    if (side1 == no_contact_height || side2 == no_contact_height) {
        roll = fallback(context, step, k, true);
    } else {
        base = pair_direction(4, 2, 3, 1, side1 - side2, 1);
        const Var dr = physics::var_ang(base.y - angles.z);
        if (instant) {
            roll = dr;
        } else {
            bool arrived = false;
            roll = rated(dr, arrived);
        }
    }

    if (!robot) work_vector = base;
    turn_player(context, pan_turn, tilt, roll);
}

void SourceMotion::ground_angles(GameContext& context, Var step) {
    // The contacts are cleared first, so they stay empty, and no alignment runs, while the
    // previous air time is 1 or more.
    for (auto& contact : contacts) contact = WheelContact{};
    if (context.shared.vrel_eski_havazaman >= one) return;
    // A touchdown after more than 33 air time plays the landing sound, louder with the air time
    // and capped at 100, and raises landing once.
    if (landing_air_time > num(33.0)) {
        context.sound("arac_dusme_wav", std::min(landing_air_time * Var{1433}, hundred), false);
        landing_air_time = Var{};
        landing = true;
    }
    contact_angles(context, step, Form::car, Var{}, Align::rated);
}

void SourceMotion::robot_ground_angles(GameContext& context, Var step, Var pan_turn, Align align) {
    contact_angles(context, step, Form::robot, pan_turn, align);
}

bool SourceMotion::consume_landing_animation() {
    const bool was = landing;
    landing = false;
    return was;
}

// Lays the car shadow on the ground below, tilted to the ground normal as seen in the car's
// heading frame. On a miss the shadow sits 1000 below with the car's angles; the robot shadow
// copies its pose.
void SourceMotion::shadows(GameContext& context) {
    const auto& ids = context.components;
    const ScriptVec position = player_position(context);
    const ScriptVec angles = player_angles(context);
    const ScriptVec below{position.x, position.y, position.z - num(1000.0)};
    const physics::Hit hit =
        context.physics.trace(to_body(position), to_body(below), contact_mode, ids.p_aracgovde, physics::no_entity);

    ScriptVec place{position.x, position.y, position.z - num(1000.0)};
    ScriptVec pose = angles;
    if (hit.hit) {
        place = physics::body_source(hit.point);
        const ScriptVec normal = physics::body_source(hit.normal);
        const ScriptVec r = physics::var_vec_rotate(normal, {-angles.x, Var{}, Var{}});
        pose = {angles.x, -physics::var_asin(r.x), -physics::var_asin(r.y)};
    }
    auto& shadow = context.physics.body(ids.p_arac_golge);
    // A slope this steep would stand the shadow on edge: keep its last attitude.
    if (abs(physics::var_ang(pose.y)) <= num(35.0) && abs(physics::var_ang(pose.z)) <= num(35.0))
        shadow.angles = to_body(pose);
    shadow.position = to_body(place);
    context.copy_pose(ids.p_robot_golge, ids.p_arac_golge);
}

}  // namespace vrel::game
