/*
 * Turns the controller's state into what is shown and heard: the body animations, the pose of each
 * car part and the camera target, the steering and spin of the wheels, the gear and the engine
 * sound values. begin_animation starts one of three body animations: settle, gear shift or
 * landing. update_animation, called from update each frame, advances it until body_animation
 * returns to none. While one runs, the speed lean in publish_pose is skipped. update calls
 * publish_pose and gears after the move, so both read this frame's speed and pose.
 */
#include <algorithm>
#include <array>

#include "game/game_context.hpp"
#include "game/motion_math.hpp"
#include "game/vehicle_controller.hpp"

namespace vrel::game {

using physics::ScriptVec;
using physics::Var;

namespace {

using namespace motion;

// The top speed of each gear; 0 neutral, 1-5 forward, 7 reverse, 6 never used.
constexpr std::array<Var, 8> max_gears{Var{},      num(86.0),  num(136.0), num(200.0),
                                       num(273.0), num(350.0), Var{},      num(107.0)};
// The first-gear clutch time's ceiling, 101.18.
constexpr Var clutch_cap{103608};

// Which of a clip's first or mirrored half the landing wobble shows at percent p.
Var wobble_percent(Var p) {
    // p runs from 50 up to 450, and the result is a triangle wave. From 50 to 100 it rises to 100,
    // from 100 to 200 it falls to 0, from 200 to 300 it rises, from 300 to 400 it falls, and from
    // 400 to 450 it rises back to 50. For example, p = 250 gives m = 50 on a rising stretch, so
    // 50; p = 150 gives 100 - 50 = 50.
    const Var m = physics::var_modulo(p, hundred);
    const bool rising = p <= hundred || (num(200.0) < p && p <= num(300.0)) || p > num(400.0);
    return rising ? m : hundred - m;
}

}  // namespace

void VehicleController::animate_parts(GameContext& context, std::string_view clip, Var percent, bool loop,
                                      Column column) {
    const auto& ids = context.components;
    for (const std::uint32_t part :
         {ids.p_arac_cam, ids.p_far_govde, ids.p_far_cam, ids.p_arac_ontakim, ids.p_arac_koltuk, ids.p_arac_direx,
          ids.p_arac_kaporta, ids.p_arac_ayna, ids.p_arac_arkafar, ids.p_arac_arkaglow}) {
        // Column::without leaves p_arac_direx alone, so it keeps the "dondur" pose that
        // publish_pose gives it.
        if (column == Column::without && part == ids.p_arac_direx) continue;
        context.animate(part, clip, percent, loop);
    }
}

void VehicleController::begin_animation(GameContext& context, BodyAnimation kind, Var percent, Var speed) {
    // Only one body animation runs at a time; a request while another runs is dropped.
    if (body_animation != BodyAnimation::none) return;
    body_animation = kind;
    dust_emitted = Var{};
    switch (kind) {
        case BodyAnimation::landing:
            // Landing ignores the given percent and starts at 50, the middle of its wobble.
            animation_percent = num(50.0);
            animation_speed = speed;
            animation_delay = Var{};
            // The first frame is shown at once, using the step that update stored.
            update_animation(context, step);
            break;
        case BodyAnimation::gear_shift:
            animation_percent = percent;
            animation_speed = speed;
            // The gear shift waits until raw 1632 of step has passed.
            animation_delay = Var{1632};
            break;
        case BodyAnimation::settle:
            animation_percent = percent;
            animation_speed = speed;
            animation_delay = Var{};
            // model_robot_ok at 2.0 marks the settle as running. If other code changes it,
            // update_animation ends the settle without its final pose.
            context.shared.model_robot_ok = num(2.0);
            update_animation(context, step);
            break;
        case BodyAnimation::none:
            break;
    }
}

void VehicleController::gear_animation(GameContext& context) {
    begin_animation(context, BodyAnimation::gear_shift, Var{}, Var{});
}

void VehicleController::start_settling(GameContext& context, Var percent, Var speed) {
    begin_animation(context, BodyAnimation::settle, percent, speed);
}

void VehicleController::update_animation(GameContext& context, Var dt) {
    auto& shared = context.shared;
    if (body_animation == BodyAnimation::none) return;
    if (animation_delay.raw() > 0) {
        animation_delay -= dt;
        // Once the delay runs out, the animation starts in the same update.
        if (animation_delay.raw() > 0) return;
    }
    Var& p = animation_percent;
    const bool resetting = shared.ghost_reset_ok.raw() != 0;
    switch (body_animation) {
        case BodyAnimation::settle: {
            const auto finish = [&] {
                if (shared.model_robot_ok == num(2.0)) {
                    animate_parts(context, "inis", hundred, false, Column::without);
                    shared.model_robot_ok = Var{};
                }
                body_animation = BodyAnimation::none;
            };
            // The seat's percent is p × 1024 / 1126, so past 110 it has also reached 100: 110 ×
            // 1024 / 1126 ≈ 100.0.
            if (p > num(110.0)) {
                finish();
            } else if (shared.model_robot_ok != num(2.0)) {
                body_animation = BodyAnimation::none;
            } else if (resetting) {
                finish();
            } else {
                // The dust appears once, at 27 percent, and only on a dirt road while the car is
                // on the ground.
                if (p > num(27.0) && dust_emitted.raw() == 0) {
                    if (shared.toprak_yol_ok == one && shared.vrel_eski_havazaman < one) {
                        const auto& body = context.physics.body(context.components.p_aracgovde);
                        context.effect("daire_toz_cik", body.position, {}, context.components.p_aracgovde, one);
                    }
                    dust_emitted = one;
                }
                // The other parts stop at 100, while the seat keeps going until p passes 110.
                animate_parts(context, "inis", std::min(p, hundred), false, Column::with);
                context.animate(context.components.p_arac_koltuk, "inis", p / Var{1126}, false);
                // animation_speed sets the pace. With speed 0 the settle ends only on a reset or
                // when model_robot_ok changes.
                p += ((dt * Var{3493}) * num(3.5)) * animation_speed;
            }
            break;
        }
        case BodyAnimation::gear_shift:
            // A reset shows the clip's last frame and ends the shift at once.
            if (p > hundred || resetting) {
                animate_parts(context, "vites_at", hundred, false, Column::with);
                body_animation = BodyAnimation::none;
            } else {
                animate_parts(context, "vites_at", p, false, Column::with);
                p += dt * Var{18306};
            }
            break;
        case BodyAnimation::landing:
            if (p > num(450.0) || resetting) {
                // The landing ends at 50, which is the lean clip's pose for no steering.
                animate_parts(context, "sagasola_yat", num(50.0), false, Column::with);
                body_animation = BodyAnimation::none;
            } else {
                animate_parts(context, "sagasola_yat", wobble_percent(p), false, Column::with);
                // Each swing takes longer than the one before.
                p += (num(6.25) / ((((p - num(50.0)) * Var{153}) / num(400.0)) + Var{51})) * dt;
            }
            break;
        case BodyAnimation::none:
            break;
    }
}

void VehicleController::publish_pose(GameContext& context, const InputSnapshot& input, Var dt) {
    auto& shared = context.shared;
    const auto& ids = context.components;
    const unsigned body = ids.p_aracgovde;
    context.copy_pose(ids.p_camera_target, body);
    // The camera follows the travel heading, not the body's.
    context.physics.body(ids.p_camera_target).angles.x = shared.arac_gidis_pan.to_double();
    for (const std::uint32_t part :
         {ids.p_arac_cam, ids.p_far_govde, ids.p_far_cam, ids.p_arac_ontakim, ids.p_arac_koltuk, ids.p_arac_direx,
          ids.p_arac_kaporta, ids.p_arac_ayna, ids.p_arac_arkafar, ids.p_arac_arkaglow, ids.p_arac_tekerler,
          ids.p_ic_camlar, ids.p_ic_panel, ids.p_ic_tavan, ids.p_ic_simit, ids.p_ic_rakam0, ids.p_ic_rakam1,
          ids.p_ic_rakam2, ids.p_ic_turbo})
        context.copy_pose(part, body);

    const Var v = shared.arac_ivme;
    Var& w = wheel_turn;
    // With neither key held, or after game over, the wheels turn back toward straight at 8 per
    // unit of step. They stop at 0 rather than cross it.
    if ((!input.left && !input.right) || shared.game_over_ok.raw() != 0) {
        const Var back = w - sgn(w) * (num(8.0) * dt);
        w = (w.raw() == 0 || sgn(back) != sgn(w)) ? Var{} : back;
    } else {
        const Var keys = (input.left ? one : Var{}) - (input.right ? one : Var{});
        // The turn rate and the limit both fall with speed. At speed 0 the wheels turn 10 per unit
        // up to 40; at 340 they turn 5 per unit up to 24. Steering against the current turn
        // doubles the increment.
        Var inc = ((num(10.0) - (v * num(5.0)) / num(340.0)) * keys) * dt;
        if ((w.raw() < 0 && inc.raw() >= 0) || (w.raw() > 0 && inc.raw() <= 0)) inc = inc + inc;
        w += inc;
        const Var limit = num(40.0) - (v / num(340.0)) * num(16.0);
        w = clamp(w, -limit, limit);
    }

    motion.shadows(context);
    // w × 1280 / 1024 is 1.25 × w, so w = 40 shows frame 0 and w = -40 shows frame 100.
    context.animate(ids.p_arac_direx, "dondur", num(50.0) - w * Var{1280}, false);
    // The steering wheel's frame is half of yon + 100. Full left, 100, shows frame 100, and full
    // right shows frame 0.
    context.animate(ids.p_ic_simit, "dondur", physics::raw_divided(shared.vrel_leftright_yon + hundred, 2), false);

    // The lean is left to a running body animation.
    if (body_animation == BodyAnimation::none) {
        const Var a = clamp(abs(v), num(50.0), num(200.0));
        // Take steering at 35 and speed 125. 3500 / 70 = 50, times (125 - 50) / 150 = 0.5, gives
        // 25, so the lean clip shows (25 + 100) / 2 = 62.5. Below speed 50 there is no lean.
        const Var lean =
            ((clamp(shared.vrel_leftright_yon * hundred, num(-7000.0), num(7000.0)) / num(70.0)) * (a - num(50.0))) /
            num(150.0);
        animate_parts(context, "sagasola_yat", (lean + hundred) / num(2.0), false, Column::without);
    }

    // Wheel spin follows the distance the move reported, at most 10 per update, and turns
    // backwards when the speed is negative.
    const Var x = std::min((shared.body_skill2 * num(65.0)) / Var{82998}, num(10.0));
    wheel_spin = physics::var_modulo(wheel_spin + x * sgn(v), hundred);
    // The rear wheels add their own spin while arac_pati_aktif is set.
    rear_spin = shared.arac_pati_aktif.raw() != 0 ? physics::var_modulo(rear_spin + dt * num(6.25), hundred) : Var{};

    const std::array<std::uint32_t, 4> wheels{ids.p_fsolteker, ids.p_fsagteker, ids.p_bsolteker, ids.p_bsagteker};
    const physics::Vec3 angles = context.physics.body(body).angles;
    for (std::size_t i = 0; i < wheels.size(); ++i) {
        const unsigned n = static_cast<unsigned>(4 - i);
        const ScriptVec at =
            physics::body_source(context.physics.vec_for_vertex(body, n, assets::AnimationSample{}, 0));
        auto& wheel = context.physics.body(wheels[i]);
        wheel.position = to_body(at);
        wheel.angles = angles;
        if (i < 2) {
            // The front wheels add the steering angle w to the body's pan.
            wheel.angles.x = (physics::body_source(angles).x + w).to_double();
            context.animate(wheels[i], "frame", wheel_spin, true);
        } else {
            context.animate(wheels[i], "frame", physics::var_modulo(rear_spin + wheel_spin, hundred), true);
        }
    }
}

void VehicleController::gears(GameContext& context, const InputSnapshot& input, Var dt) {
    auto& shared = context.shared;
    const bool race = shared.ghost_yaris_start.raw() != 0;
    const bool over = shared.game_over_ok.raw() != 0;
    const Var v = shared.arac_ivme;
    Var& G = shared.arac_vites_no;
    Var& T1 = shared.vrel_vites1_time;
    Var& T7 = shared.vrel_vites7_time;

    // Under Up in a race, the gear follows the tops of the throttle bands: 86, 136, 200 and 273. A
    // higher gear holds a little below its band, so gear 2 stays at 70 and drops to 1 only at 64
    // or less.
    if (input.up && !over) {
        if (race && v.raw() >= 0) {
            if (v <= num(86.0))
                G = (G == num(2.0) && v > num(64.0)) ? num(2.0) : one;
            else if (v <= num(136.0))
                G = (G == num(3.0) && v > num(109.0)) ? num(3.0) : num(2.0);
            else if (v <= num(200.0))
                G = (G == num(4.0) && v > num(167.0)) ? num(4.0) : num(3.0);
            else if (v <= num(273.0))
                G = (G == num(5.0) && v > num(234.0)) ? num(5.0) : num(4.0);
            else
                G = num(5.0);
        }
        if (race) {
            // Outside a race the clutch time rises more slowly as the revs in arac_vites_ivme
            // climb.
            T1 = std::min(T1 + dt * Var{10673}, clutch_cap);
        } else {
            const Var m = shared.arac_vites_ivme / hundred;
            T1 = std::min(T1 + (num(6.25) / ((m * (m * Var{51})) + Var{51})) * dt, clutch_cap);
        }
    } else {
        if (v.raw() > 0 && race) {
            // Without Up the gear is only lowered, to the speed's cap: at 70 it is at most 3, and
            // above 96 it stays as it is.
            const Var cap = v <= num(43.0)   ? one
                            : v <= num(61.0) ? num(2.0)
                            : v <= num(80.0) ? num(3.0)
                            : v <= num(96.0) ? num(4.0)
                                             : G;
            G = std::min(G, cap);
        }
        // Standing still with no key pressed shows the brake light and puts the car in neutral.
        if (v.raw() == 0 && !input.up && !input.down) {
            auto& lamp = context.visuals.at(context.components.p_arac_arkafar);
            lamp.skin = 1;
            lamp.invisible = false;
            context.visuals.at(context.components.p_arac_arkaglow).invisible = false;
            G = Var{};
            T7 = Var{};
            if (race) T1 = Var{};
        }
        if (race) {
            T1 = std::max(T1 - dt * Var{32125}, Var{});
        } else {
            const Var m = shared.arac_vites_ivme / hundred;
            T1 = std::max(T1 - (num(6.25) / (Var{409} - m * Var{204})) * dt, Var{});
        }
    }
    if (input.down && !input.up && !over) {
        // Gear 7 is reverse. It is set by Down at rest in a race, and whenever the car rolls
        // backwards.
        if (v.raw() <= 0 && race) G = num(7.0);
        T7 = std::min(T7 + dt * Var{5336}, num(107.0));
    } else {
        if (v.raw() < 0) G = num(7.0);
        T7 = std::max(T7 - dt * Var{32125}, Var{});
    }
    // Moving forward clears the reverse timer, and moving back clears the clutch timer.
    if (v.raw() > 0) T7 = Var{};
    if (v.raw() < 0) T1 = Var{};

    // Dividing the raw value by 1024 turns the gear into its index in max_gears.
    const std::size_t g = static_cast<std::size_t>(G.raw() / 1024);
    Var u;
    if (g == 0) {
        // In a race, neutral silences the engine; outside a race, the clutch time drives a free
        // rev.
        if (race) {
            shared.arac_vites_ivme = Var{};
            shared.motor_ses_ivme = num(50.0);
            shared.motor_ses_volume = Var{};
        } else {
            u = T1 / clutch_cap;
            const Var s = physics::var_sin(u * num(30.0));
            shared.arac_vites_ivme = (s * hundred) * num(2.0);
            shared.motor_ses_ivme = (s * num(80.0)) * num(2.0) + hundred;
            shared.motor_ses_volume = clamp(u * hundred, Var{}, hundred);
        }
    } else {
        // First gear slips the clutch while the speed is below T1 × 870 / 1024. During the slip
        // the revs follow T1 rather than the speed.
        const bool clutch = g == 1 && v < T1 * Var{870};
        // Reverse revs follow the larger of the speed and T7, divided by 107.
        if (g == 7)
            u = std::max(abs(v), T7) / num(107.0);
        else if (clutch)
            u = T1 / clutch_cap;
        else
            u = std::min(abs(v), num(350.0)) / max_gears.at(g);
        // In gear, u is the speed's share of the gear's top speed: in gear 3 at 168, 168 / 200 =
        // 0.84.
        const Var amplitude = clutch ? hundred : num(85.0);
        const Var s = physics::var_sin(u * num(30.0));
        shared.arac_vites_ivme = (s * amplitude) * num(2.0);
        shared.motor_ses_ivme = (s * hundred) * num(2.0) + hundred;
        // The volume is the speed's place between the gear's bottom and top: gear 3 at 168 gives
        // (168 - 136) × 100 / 64 = 50.
        shared.motor_ses_volume =
            clamp(((abs(v) - max_gears.at(g - 1)) * hundred) / (max_gears.at(g) - max_gears.at(g - 1)), Var{}, hundred);
    }

    // Outside a race the start clip follows u up to 1.0. After that, start_loopgaz loops,
    // advancing 38 per update regardless of step.
    if (!race) {
        // Revving hides both rear lights; at rest (u = 0) they show again, also while Down is held.
        const bool revving = u.raw() != 0;
        context.visuals.at(context.components.p_arac_arkafar).invisible = revving;
        context.visuals.at(context.components.p_arac_arkaglow).invisible = revving;
        if (u < one) {
            start_percent = u * hundred;
            animate_parts(context, "start_ilkgaz", start_percent, false, Column::with);
            start_loop = Var{};
        } else {
            animate_parts(context, "start_loopgaz", start_loop, true, Column::with);
            start_loop = physics::var_modulo(start_loop + num(38.0), hundred);
            start_percent = hundred;
        }
    } else if (start_percent.raw() > 0) {
        if (body_animation != BodyAnimation::none) {
            start_percent = Var{};
        } else {
            start_percent = std::max(start_percent - dt * Var{1828}, Var{});
            animate_parts(context, "start_ilkgaz", start_percent, false, Column::with);
        }
    }
}

}  // namespace vrel::game
