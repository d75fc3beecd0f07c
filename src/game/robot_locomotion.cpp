// The robot on the ground: running with root motion and footsteps, the fast
// and slow glides, braking and standing, their entry animations and every
// transition among them, the triggers back into the car and into the jumps,
// and the robot's move through the collision world.

#include <algorithm>
#include <array>
#include <stdexcept>
#include <string_view>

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
using Heading = RobotController::Heading;
using GroundAlign = RobotController::GroundAlign;

// The move's query options: glide along what it meets, skip its own body and passable ones.
constexpr physics::Mode robot_move_mode = 316;
// The percent of the run cycle where the second foot comes down.
constexpr Var second_step{48504};
// The run's speed at a cycle end that switches it into the fast glide; it is also the floor below
// which decay_cap never pulls arac_max_hiz.
constexpr Var top_speed = num(280.0);
// The speed that up (or forward) must reach to send a slow glide or a brake into the fast glide; a
// fast glide below it with up held drops back into the run once its pose is straight.
constexpr Var fast_speed = num(240.0);
// A slow glide below this speed turns into a brake, both on its first update and in its steady
// state.
constexpr Var slow_speed = num(40.0);

// footsteps picks one of these four at random for each step; the at() lookup throws if the index
// ever falls outside them.
constexpr std::array<std::string_view, 4> step_sounds{"robot_adim_1_wav", "robot_adim_2_wav", "robot_adim_3_wav",
                                                      "robot_adim_4_wav"};

// The turn side of a pose: "sol" names for a positive value, "sag" names otherwise.
std::string_view sided(Var value, std::string_view left, std::string_view right) {
    // A value of exactly zero counts as not positive, so it picks the right-hand name.
    return value > Var{} ? left : right;
}

// Shrinks the magnitude by amount without crossing zero: 5 with amount 2 gives 3, while 1 with
// amount 2 gives 0.
Var move_toward_zero(Var value, Var amount) {
    if (value > Var{}) return std::max(value - amount, Var{});
    if (value < Var{}) return std::min(value + amount, Var{});
    return value;
}

// Samples a root-motion table at a cycle percent in [0, 100).
Var root_motion(const robot_tables::GaitTable& table, Var percent) {
    // The cycle is cut into segments 100/19 percent wide, and i is the segment that holds the
    // percent; p0 and p1 bound it, and f is how far along it the percent lies. For percent 50 the
    // segment runs from about 47.37 to 52.63, so f is 0.5 and the result lies halfway between
    // entries 9 and 10. Reading entry i+1 means the table needs an entry past the last segment.
    const auto i = static_cast<std::size_t>(((percent * num(19.0)) / hundred).raw() / 1024);
    const Var p0 = (num(static_cast<double>(i)) * hundred) / num(19.0);
    const Var p1 = (num(static_cast<double>(i + 1)) * hundred) / num(19.0);
    const Var f = (percent - p0) / (p1 - p0);
    return table.at(i) + f * (table.at(i + 1) - table.at(i));
}

// What one call of the ground phases does next.
enum class Next { dispatch, done };

// One call of the ground phases: the input classes and the phase updates.
class Ground {
public:
    // The input is reduced once per call. steer is +1 for left alone, -1 for right alone and 0 for
    // both or neither. forward, back and neutral exclude each other, so with up and down held
    // together all three are false.
    Ground(RobotController& robot, GameContext& context, const InputSnapshot& input, Var step)
        : r(robot), ctx(context), shared(context.shared), in(input), s(step) {
        alive = shared.game_over_ok.raw() == 0;
        steer = (input.left ? 1 : 0) - (input.right ? 1 : 0);
        forward = input.up && !input.down;
        back = input.down && !input.up;
        neutral = !input.up && !input.down;
    }

    // Picks the update for the current phase. A phase can be in its entry animation (intro), on
    // its first steady update (entered still false), or in its steady state. Returning dispatch
    // sends the caller around again for the phase that was just entered.
    Next dispatch() {
        switch (r.phase) {
            case Phase::Run:
                // A run entered with mode 0 has no entry animation. If the car is already at top
                // speed it goes straight on into the fast glide.
                if (r.entry_mode == 0 && !r.entered) {
                    if (shared.arac_ivme >= top_speed) return enter(Phase::FastGlide, 1, Var{});
                    return first();
                }
                // A run entered in mode 1 plays its entry percent downward, so the entry lasts
                // while the percent stays at or above zero rather than up to 100.
                if (r.entry_mode == 1 && r.intro) {
                    if (r.percent >= Var{}) return entry();
                    r.intro = false;
                    return r.entered ? steady() : first();
                }
                break;
            case Phase::SlowGlide:
                // This is checked only on the entry's first frame, when the percent is still
                // exactly zero. Too slow a slow glide is redirected into a brake before any entry
                // frame plays, unless it came in by mode 3.
                if (r.intro && r.percent == Var{}) {
                    if (r.entry_mode == 3 || shared.arac_ivme >= slow_speed) return entry();
                    if (r.entry_mode == 1) return enter(Phase::Brake, 2, r.entry_value);
                    return enter(Phase::Brake, 1, Var{});
                }
                break;
            case Phase::FastGlide:
            case Phase::Brake:
            case Phase::Idle:
                break;
            default:
                // Any phase outside the ground phases ends the call without an update.
                return Next::done;
        }
        if (r.intro) {
            if (r.percent <= hundred) return entry();
            r.intro = false;
        }
        // The first update after an entry runs first(), and each later one runs steady().
        return r.entered ? steady() : first();
    }

private:
    // Returns dispatch so that the new phase's own update runs in this same call.
    Next enter(Phase next, std::int32_t mode, Var value) {
        r.enter(ctx, next, mode, value);
        return Next::dispatch;
    }

    // Into the back-to-car phases, which run their first update at once.
    Next back_to_car(std::int32_t kind, Var value) {
        // Kinds 1 to 3 leave through BrakeToCar; kind 0 and any other kind leave through
        // FoldToCar. Returning done stops the dispatch loop, because reverse has already run the
        // new phase.
        r.enter(ctx, kind >= 1 && kind <= 3 ? Phase::BrakeToCar : Phase::FoldToCar, kind, value);
        r.reverse(ctx, s);
        return Next::done;
    }

    // The s button starts a jump only while the game is on and the shared cooldown has run out.
    bool jump_allowed() const { return alive && in.s && shared.robot_jump_cooldown <= Var{}; }
    Next start_jump() {
        r.acquire_path(ctx);
        r.jump(ctx, in, s);
        return Next::done;
    }

    // k rises from 0 at standstill to 1 at speed 220 and above, so the rate drops from a to a - b
    // as speed grows. With 8 and 5 it is 8 per step unit when stopped and 3 at speed 220. The
    // scaled form also multiplies by speed/80 up to 80, so a scaled turn is zero at standstill and
    // half strength at 40.
    Var turn_rate(Var a, Var b, bool scaled) const {
        if (!alive || steer == 0) return Var{};
        const Var k = std::min(shared.arac_ivme, num(220.0)) / num(220.0);
        Var turn = ((a - b * k) * direction_var(steer)) * s;
        if (scaled) turn = (turn * std::min(shared.arac_ivme, num(80.0))) / num(80.0);
        return turn;
    }

    // Snaps the current turn pose to one of 0, ±50 or ±100, which becomes the entry value of the
    // next phase.
    Var tp() const { return transition_percent(r.turn_percent); }
    void cool_down() { shared.robot_jump_cooldown = std::max(shared.robot_jump_cooldown - rate_409 * s, Var{}); }
    void decay_cap(Var rate) { shared.arac_max_hiz = std::max(shared.arac_max_hiz - rate * s, top_speed); }
    // Speed is kept between zero and the current cap, so slowing can never make it negative.
    void slow_down(Var rate) { shared.arac_ivme = clamp(shared.arac_ivme - rate * s, Var{}, shared.arac_max_hiz); }
    bool near_dirt() const { return shared.toprak_yol_ok == one && shared.vrel_eski_havazaman < one; }
    void both_dust() {
        r.dust(ctx, 0);
        r.dust(ctx, 1);
    }
    void pose(std::string_view clip, Var at, Playback playback = Playback::once) {
        r.pose(ctx, clip, at, playback, Anchor::body);
    }

    // One frame of a phase's entry animation. Speed and the cap are updated here as they are in
    // steady play, but the transitions are not checked. Idle gets no steering and moves only by
    // collision and gravity.
    Next entry() {
        const Phase phase = r.phase;
        const std::int32_t mode = r.entry_mode;
        Var turn;
        if (phase == Phase::Run || phase == Phase::FastGlide)
            turn = turn_rate(num(8.0), num(5.0), false);
        else if (phase == Phase::SlowGlide)
            turn = turn_rate(num(10.0), num(4.0), true);
        else if (phase == Phase::Brake)
            turn = turn_rate(num(8.0), num(5.0), true);
        r.motion.robot_ground_angles(ctx, s, turn, SourceMotion::Align::rated);
        Var collided;
        if (phase == Phase::Idle) collided = r.motion.collision(ctx, s, SourceMotion::Form::robot);
        decay_cap(num(12.5));
        // An entering run speeds up toward the cap. Every other entry slows down, and a fast glide
        // that did not come from a brake slows at the smaller rate.
        if (phase == Phase::Run)
            shared.arac_ivme = std::min(shared.arac_ivme + Var{3538} * s, shared.arac_max_hiz);
        else
            slow_down(phase == Phase::FastGlide && mode != 3 ? Var{589} : Var{884});

        if (phase == Phase::Idle) {
            r.motion.gravity(ctx, s, collided);
        } else {
            // The body steps sideways while it turns into the new gait.
            Var y;
            if (phase == Phase::Run && mode == 1)
                y = -(num(15.0) * s);
            else if (phase == Phase::Run && (mode == 3 || mode == 4))
                y = -(num(10.0) * s);
            else if (phase == Phase::FastGlide && mode == 1)
                y = num(15.0) * s;
            else if (phase == Phase::Brake && mode == 1)
                y = num(10.0) * s;
            r.move(ctx, s, Var{}, {Var{}, y, Var{}}, Heading::body, GroundAlign::skip);
        }

        entry_pose(phase, mode);

        // Quick entries advance by rate_204 and the rest by rate_307. Run and fast glide are quick
        // in mode 1, slow glide and brake in mode 3, and idle never.
        const bool quick = (phase == Phase::Run || phase == Phase::FastGlide)     ? mode == 1
                           : (phase == Phase::SlowGlide || phase == Phase::Brake) ? mode == 3
                                                                                  : false;
        const Var advance = (quick ? rate_204 : rate_307) * s;
        // Only the mode-1 run entry counts down, which matches the test in dispatch that ends it
        // once the percent drops below zero.
        if (phase == Phase::Run && mode == 1)
            r.percent -= advance;
        else
            r.percent += advance;

        // d pressed during an entry is only remembered. first() checks it once the entry has
        // finished and then leaves for the car.
        if (alive && in.d) r.transform_request = true;
        r.motion.shadows(ctx);
        // Idle and the run started from idle (mode 4) leave no skid marks or dust while they
        // enter.
        if (phase != Phase::Idle && !(phase == Phase::Run && mode == 4)) {
            r.skid(ctx, RobotController::SkidSurface::asphalt);
            if (near_dirt()) both_dust();
        }
        r.ghost_run(ctx, s, true);
        return Next::done;
    }

    // The entry pose holds the clip of the phase left behind at a fixed frame and blends into the
    // new phase's clip by the entry percent. Turn clips use the sign of entry_value for the side
    // and its magnitude as the frame.
    void entry_pose(Phase phase, std::int32_t mode) {
        const Var value = r.entry_value;
        const Var a = abs(value);
        const Var p = r.percent;
        switch (phase) {
            case Phase::Idle:
                pose("bekle_basla", p);
                return;
            case Phase::Run:
                if (mode == 1) {
                    pose("hiz_kosma", p);
                    return;
                }
                // Mode 2 comes from a slow glide and mode 3 from a brake, and both hold their loop
                // at frame 0. Mode 4 comes from idle and holds bekle_basla at its end.
                pose(mode == 2   ? "yavas_loop"
                     : mode == 3 ? "fren_loop"
                                 : "bekle_basla",
                     mode == 2 || mode == 3 ? Var{} : hundred);
                r.blend(ctx, "kosma", Var{}, p);
                return;
            case Phase::FastGlide:
                if (mode == 1) {
                    pose("hiz_kosma", p);
                } else if (mode == 2 && value == Var{}) {
                    // Straight out of a slow glide, the slowing clip plays backward as the entry
                    // percent rises.
                    pose("yavasla", hundred - p);
                } else if (mode == 2) {
                    pose(sided(value, "yavas_sol", "yavas_sag"), a);
                    r.blend(ctx, sided(value, "hiz_sol", "hiz_sag"), a, p);
                } else {
                    pose("fren_loop", Var{});
                    r.blend(ctx, value == Var{} ? "hiz_loop" : sided(value, "hiz_sol", "hiz_sag"), a, p);
                }
                return;
            case Phase::SlowGlide:
                if (mode == 1 && value == Var{}) {
                    pose("yavasla", p);
                } else if (mode == 1) {
                    pose(sided(value, "hiz_sol", "hiz_sag"), a);
                    r.blend(ctx, sided(value, "yavas_sol", "yavas_sag"), a, p);
                } else {
                    pose(mode == 2 ? "kosma" : "fren_loop", Var{});
                    r.blend(ctx, value == Var{} ? "yavas_loop" : sided(value, "yavas_sol", "yavas_sag"), a, p);
                }
                return;
            case Phase::Brake:
                if (mode == 1)
                    pose("kosma", Var{});
                else if (mode == 2)
                    pose(sided(value, "hiz_sol", "hiz_sag"), a);
                else
                    pose(sided(value, "yavas_sol", "yavas_sag"), a);
                r.blend(ctx, "fren_loop", Var{}, p);
                return;
            default:
                return;
        }
    }

    // The first steady update of a phase. It sets entered so that later calls go to steady(),
    // shows the phase's starting pose, and checks the transitions that must win before the steady
    // update runs.
    Next first() {
        r.entered = true;
        const std::int32_t mode = r.entry_mode;
        const Var value = r.entry_value;
        const Var a = abs(value);
        switch (r.phase) {
            case Phase::Run:
                if (mode >= 1 && mode <= 4) {
                    pose(mode == 1 ? "hiz_kosma" : "kosma", Var{});
                    // A d press remembered during the entry leaves for the car before the run
                    // cycle starts.
                    if (r.transform_request) return back_to_car(0, Var{});
                }
                shared.r_kayma_fark = Var{};
                // Setting 100 makes steady_run see a finished cycle. It then clears the step
                // state, re-chooses start_gait from the speed, and wraps the percent to 0, so the
                // start_gait set just below is replaced.
                r.percent = hundred;
                r.step_count = 0;
                r.start_gait = true;
                r.landing_gait = false;
                if (mode == 5) {
                    // A landing comes down on the second foot.
                    r.percent = second_step;
                    // With step_count at 1 and the percent at second_step, the first footsteps
                    // call plays the second foot's step at once, and the first foot stays silent
                    // until the next cycle.
                    r.step_count = 1;
                    r.landing_gait = true;
                    r.start_gait = shared.arac_ivme < num(120.0);
                }
                if (jump_allowed()) return start_jump();
                r.stop_skid(ctx);
                break;
            case Phase::FastGlide:
                if (mode == 1) {
                    pose("hiz_kosma", hundred);
                } else {
                    r.turn_percent = value;
                    pose(value < Var{} ? "hiz_sag" : value > Var{} ? "hiz_sol" : mode == 2 ? "yavasla" : "hiz_loop", a);
                }
                if (r.transform_request) return back_to_car(0, Var{});
                if (jump_allowed()) return start_jump();
                // This test uses up alone, so up held with down still straightens or drops into
                // the run. A straight pose drops into the run at once, and a turned one
                // straightens first.
                if (in.up && shared.arac_ivme < fast_speed) {
                    if (r.turn_percent == Var{}) return enter(Phase::Run, 1, Var{});
                    r.straighten = true;
                }
                if (back) return enter(Phase::Brake, 2, r.turn_percent);
                if (neutral) r.neutral_time += rate_204 * s;
                r.percent = Var{};
                break;
            case Phase::SlowGlide:
                r.turn_percent = value;
                if (value < Var{})
                    pose("yavas_sag", a);
                else if (value > Var{})
                    pose("yavas_sol", a);
                else if (mode == 1)
                    pose("yavasla", hundred);
                else
                    pose("yavas_loop", Var{});
                // Only the slow glide carries its snapped turn pose back into the car.
                if (r.transform_request) return back_to_car(3, tp());
                if (jump_allowed()) return start_jump();
                if (forward) {
                    if (shared.arac_ivme >= fast_speed) return enter(Phase::FastGlide, 2, r.turn_percent);
                    r.straighten = true;
                }
                if (back || shared.arac_ivme < slow_speed) return enter(Phase::Brake, 3, r.turn_percent);
                r.percent = Var{};
                break;
            case Phase::Brake:
                r.turn_percent = value;
                pose("fren_loop", Var{});
                if (r.transform_request) return back_to_car(2, Var{});
                if (jump_allowed()) return start_jump();
                if (forward) {
                    if (shared.arac_ivme >= fast_speed) return enter(Phase::FastGlide, 3, r.turn_percent);
                    return enter(Phase::Run, 3, r.turn_percent);
                }
                // A brake becomes idle only when the speed is exactly zero, which slow_down's
                // clamp reaches.
                if (shared.arac_ivme == Var{}) return enter(Phase::Idle, 0, Var{});
                r.percent = Var{};
                break;
            case Phase::Idle:
                pose("bekle_loop", Var{});
                if (r.transform_request) return back_to_car(1, Var{});
                if (jump_allowed()) return start_jump();
                if (forward) return enter(Phase::Run, 4, Var{});
                r.percent = Var{};
                break;
            default:
                return Next::done;
        }
        return steady();
    }

    // Run and idle have their own updates; fast glide, slow glide and brake share steady_glide.
    Next steady() {
        switch (r.phase) {
            case Phase::Run:
                return steady_run();
            case Phase::Idle:
                return steady_idle();
            default:
                return steady_glide();
        }
    }

    Next steady_run() {
        // A finished cycle starts the footsteps over and decides again between the start stride
        // (below speed 120) and the looping gait.
        if (r.percent >= hundred) {
            r.step_count = 0;
            r.landing_gait = false;
            shared.r_kayma_fark = Var{};
            r.start_gait = shared.arac_ivme < num(120.0);
        }
        r.percent = physics::var_modulo(r.percent, hundred);
        r.footsteps(ctx, r.percent);

        const Var turn = turn_rate(num(8.0), num(5.0), false);
        // turn_rate is nonzero only when exactly one of left or right is held, so in.left alone
        // tells the side. Without steering the pose relaxes toward straight at rate_614.
        if (turn != Var{})
            r.turn_percent =
                clamp(in.left ? r.turn_percent + rate_409 * s : r.turn_percent - rate_409 * s, -hundred, hundred);
        else
            r.turn_percent = move_toward_zero(r.turn_percent, rate_614 * s);
        r.motion.robot_ground_angles(ctx, s, turn, SourceMotion::Align::rated);
        decay_cap(num(12.5));

        Var lateral;
        if (r.start_gait) {
            // Pulling away follows the start animation's own stride; the speed cap does not apply.
            lateral = (root_motion(robot_tables::start_side, r.percent) * s) * Var{1280};
            // The gain per frame is multiplied by a factor that shrinks linearly as speed rises to
            // 90 and stays at its lowest value above 90.
            shared.arac_ivme += (((root_motion(robot_tables::start_forward, r.percent) * Var{1280}) / Var{705}) * s) *
                                (Var{256} - (std::min(shared.arac_ivme, num(90.0)) * Var{204}) / num(90.0));
        } else {
            if (forward && alive) shared.arac_ivme += Var{1179} * s;
            shared.arac_ivme = std::min(shared.arac_ivme, shared.arac_max_hiz);
            // The sideways sway of the run table grows with speed, up to its largest amount at
            // top_speed.
            lateral = ((one + (std::min(shared.arac_ivme, top_speed) / top_speed) * Var{568}) *
                       root_motion(robot_tables::run_side, r.percent)) *
                      s;
        }
        r.move(ctx, s, Var{}, {Var{}, lateral, Var{}}, Heading::body, GroundAlign::skip);
        // r_kayma_fark adds up the sideways drift of the looping gait only, and is cleared at each
        // cycle end and each change of phase.
        if (!r.start_gait && !r.landing_gait) shared.r_kayma_fark += lateral;

        pose("kosma", r.percent, Playback::loop);
        r.percent += run_cycle_rate(shared.arac_ivme) * s;

        if (alive) {
            if (in.d) return back_to_car(0, Var{});
            if (jump_allowed()) return start_jump();
        }
        cool_down();

        // The gait changes only where a cycle ends.
        if (r.percent == Var{} || r.percent >= hundred) {
            if (in.up) {
                if (shared.arac_ivme >= top_speed) {
                    shared.r_kayma_fark = Var{};
                    return enter(Phase::FastGlide, 1, Var{});
                }
            } else if (back) {
                shared.r_kayma_fark = Var{};
                return enter(Phase::Brake, 1, Var{});
            } else if (neutral) {
                shared.r_kayma_fark = Var{};
                return enter(Phase::SlowGlide, 2, tp());
            }
        }

        r.motion.shadows(ctx);
        if (near_dirt()) {
            // The three raw thresholds split the cycle: one foot raises dust up to the first
            // threshold, the other above it, and the other also near both ends of that earlier
            // span.
            if (r.percent <= Var{53894}) {
                r.dust(ctx, 0);
                if (r.percent < Var{10778} || r.percent > Var{43115}) r.dust(ctx, 1);
            } else {
                r.dust(ctx, 1);
            }
        }
        r.ghost_run(ctx, s, true);
        return Next::done;
    }

    // The shared steady state of the fast glide, the slow glide and the brake. It covers the turn
    // pose with its ramps, slowing, the pose and animation, the leave to the car or to a jump, and
    // the changes between gaits.
    Next steady_glide() {
        const Phase phase = r.phase;
        const bool fast = phase == Phase::FastGlide;
        Var turn;
        if (alive && steer != 0)
            turn = fast ? turn_rate(num(8.0), num(5.0), false) : turn_rate(num(10.0), num(4.0), true);

        if (turn != Var{} && !r.straighten) {
            // turn_ramp starts at zero, so a fresh turn barely moves the pose. It climbs by
            // rate_102 per step unit up to 100, and halfway there the pose changes at half rate.
            const Var change = ((rate_409 * s) * r.turn_ramp) / hundred;
            r.turn_percent = clamp(in.left ? r.turn_percent + change : r.turn_percent - change, -hundred, hundred);
            r.straighten_ramp = Var{};
            r.turn_ramp = std::min(r.turn_ramp + rate_102 * s, hundred);
        } else {
            // Up held in a glide straightens the pose at the double rate, whatever the steering.
            const Var b = r.straighten ? hundred : r.straighten_ramp;
            // Without straighten, relaxing also ramps in through straighten_ramp. The brake builds
            // that ramp at 12.5 per step unit and the glides at rate_204.
            const Var rate = r.straighten ? rate_307 : rate_614;
            r.turn_percent = move_toward_zero(r.turn_percent, ((rate * s) * b) / hundred);
            r.turn_ramp = Var{};
            r.straighten_ramp = std::min(b + (phase == Phase::Brake ? num(12.5) : rate_204) * s, hundred);
        }

        r.motion.robot_ground_angles(ctx, s, turn, SourceMotion::Align::rated);
        decay_cap(fast ? num(12.5) : rate_204);
        // The fast glide loses speed at the smallest raw rate, the slow glide at a larger one and
        // the brake at the largest.
        slow_down(fast ? Var{589} : phase == Phase::SlowGlide ? Var{1179} : Var{4718});
        // No sideways offset is given, so the body moves only by its speed along its heading.
        r.move(ctx, s, Var{}, {}, Heading::body, GroundAlign::skip);

        if (phase == Phase::Brake) {
            pose("fren_loop", r.percent, Playback::loop);
            // The brake animation slows with the speed below 80 and freezes at standstill.
            r.percent += ((rate_102 * s) * std::min(shared.arac_ivme, num(80.0))) / num(80.0);
        } else if (r.turn_percent != Var{}) {
            sway_pose(fast);
        } else {
            pose(fast ? "hiz_loop" : "yavas_loop", r.percent, Playback::loop);
            r.percent += (fast ? rate_51 : rate_102) * s;
        }

        if (alive) {
            if (in.d) {
                if (fast) return back_to_car(0, Var{});
                if (phase == Phase::SlowGlide) return back_to_car(3, tp());
                return back_to_car(2, Var{});
            }
            if (jump_allowed()) return start_jump();
        }
        cool_down();

        if (fast) {
            // straighten is set only while up is held and the speed is below fast_speed. A
            // straight pose then drops into the run, and a turned one straightens first at the
            // faster rate.
            if (in.up) {
                if (shared.arac_ivme >= fast_speed) {
                    r.straighten = false;
                } else if (r.turn_percent == Var{}) {
                    return enter(Phase::Run, 1, Var{});
                } else {
                    r.straighten = true;
                }
            } else {
                r.straighten = false;
            }
            if (back) return enter(Phase::Brake, 2, tp());
            if (neutral) {
                // Neutral input must last until neutral_time passes 100 before the fast glide
                // eases into the slow one. Any other input resets the count.
                if (r.neutral_time > hundred) return enter(Phase::SlowGlide, 1, tp());
                r.neutral_time += rate_204 * s;
            } else {
                r.neutral_time = Var{};
            }
        } else if (phase == Phase::SlowGlide) {
            if (forward) {
                if (shared.arac_ivme >= fast_speed) return enter(Phase::FastGlide, 2, tp());
                if (r.turn_percent == Var{}) return enter(Phase::Run, 2, Var{});
                r.straighten = true;
            } else if (back || shared.arac_ivme < slow_speed) {
                return enter(Phase::Brake, 3, tp());
            } else {
                r.straighten = false;
            }
        } else {
            if (forward) {
                if (shared.arac_ivme >= fast_speed) return enter(Phase::FastGlide, 3, tp());
                return enter(Phase::Run, 3, Var{});
            }
            // A neutral brake still moving faster than 50 goes back to a slow glide after the same
            // wait. Slower or held brakes stay, and idle follows once the speed is exactly zero.
            if (neutral && shared.arac_ivme > num(50.0)) {
                if (r.neutral_time > hundred) return enter(Phase::SlowGlide, 3, tp());
                r.neutral_time += rate_204 * s;
            } else {
                r.neutral_time = Var{};
            }
            if (shared.arac_ivme == Var{}) return enter(Phase::Idle, 0, Var{});
        }

        // A turning glide left the percent at 100 in sway_pose, so this wraps it to 0 and the loop
        // restarts from its start when the pose comes straight.
        r.percent = physics::var_modulo(r.percent, hundred);
        r.motion.shadows(ctx);
        r.skid(ctx, RobotController::SkidSurface::asphalt);
        if (near_dirt()) both_dust();
        r.ghost_run(ctx, s, true);
        return Next::done;
    }

    // A turning glide sways its pose back and forth around the turn.
    void sway_pose(bool fast) {
        // sway bounces between 0 and 10, and overshoot is reflected back. If a step carries it to
        // 10.5, it returns as 9.5 and starts falling.
        r.sway += (direction_var(r.sway_direction) * rate_51) * s;
        if (r.sway_direction == 1 && r.sway >= num(10.0)) {
            r.sway = num(10.0) - physics::var_modulo(r.sway, num(10.0));
            r.sway_direction = -1;
        } else if (r.sway_direction == -1 && r.sway <= Var{}) {
            r.sway = physics::var_modulo(-r.sway, num(10.0));
            r.sway_direction = 1;
        }
        const Var a = abs(r.turn_percent);
        // This works out to a - sway*(a+100)/400. At a = 100 and sway 10 it gives 95; at a = 50
        // and sway 10 it gives 46.25. The result is clamped to [0, 100].
        const Var amount = clamp(a - ((a * r.sway) / num(200.0) + r.sway / num(2.0)) / num(2.0), Var{}, hundred);
        const std::string_view clip =
            fast ? sided(r.turn_percent, "hiz_sol", "hiz_sag") : sided(r.turn_percent, "yavas_sol", "yavas_sag");
        pose(clip, amount);
        r.percent = hundred;
    }

    // Standing still: the robot gets no steering and no speed change, only collision, gravity and
    // a slow loop. forward leaves into the run started from idle.
    Next steady_idle() {
        r.motion.robot_ground_angles(ctx, s, Var{}, SourceMotion::Align::rated);
        const Var collided = r.motion.collision(ctx, s, SourceMotion::Form::robot);
        decay_cap(rate_204);
        r.motion.gravity(ctx, s, collided);
        pose("bekle_loop", r.percent, Playback::loop);
        r.percent += rate_2048 * s;
        if (alive) {
            if (in.d) return back_to_car(1, Var{});
            if (jump_allowed()) return start_jump();
        }
        cool_down();
        if (forward) return enter(Phase::Run, 4, Var{});
        r.percent = physics::var_modulo(r.percent, hundred);
        r.motion.shadows(ctx);
        // Publishes the robot's action and frame numbers to shared state each idle frame.
        shared.robot_action_no = one;
        shared.robot_frame_no = shared.temp_ghostframe;
        return Next::done;
    }

    RobotController& r;
    GameContext& ctx;
    SharedState& shared;
    const InputSnapshot& in;
    Var s;
    bool alive = false;
    std::int32_t steer = 0;
    bool forward = false;
    bool back = false;
    bool neutral = false;
};

}  // namespace

// Snaps a steering percent to the pose used by a transition. Magnitudes up to 25 give 0, those
// below 75 give ±50, and 75 and above give ±100: 30 gives 50, -60 gives -50 and 75 gives 100.
// Values outside [-100, 100] throw.
Var transition_percent(Var percent) {
    if (percent < -hundred || percent > hundred) throw std::invalid_argument("steering percent must be in [-100,100]");
    const Var a = abs(percent);
    if (a <= num(25.0)) return Var{};
    const Var pose = a < num(75.0) ? num(50.0) : hundred;
    return percent < Var{} ? -pose : pose;
}

// Does nothing while a ghost reset is pending. The reset is checked again after every change of
// phase, so it stops the chain of updates.
void RobotController::locomotion(GameContext& context, const InputSnapshot& input, Var s) {
    if (context.shared.ghost_reset_ok.raw() != 0) return;
    Ground ground(*this, context, input, s);
    // A change into another ground phase runs that phase's update in the same call.
    while (ground.dispatch() == Next::dispatch)
        if (context.shared.ghost_reset_ok.raw() != 0) return;
}

// Moves the body by the relative offset plus the speed along either its travel pan or its own
// heading. The pitch, taken from the y angle, splits that speed between the horizontal and
// vertical axes. The collision result is read before the move and feeds gravity afterward.
void RobotController::move(GameContext& context, Var s, Var turn, ScriptVec relative, Heading heading,
                           GroundAlign align) {
    auto& shared = context.shared;
    if (align == GroundAlign::align) motion.robot_ground_angles(context, s, turn, SourceMotion::Align::rated);
    const Var c = motion.collision(context, s, SourceMotion::Form::robot);
    const ScriptVec angles = angles_of(player(context));
    const Var pan = heading == Heading::travel ? shared.arac_gidis_pan : angles.x;
    // This forward displacement is kept in shared.arac_cekimkuvveti as well as being used for the
    // move.
    const Var d = (shared.arac_ivme * Var{705}) * s;
    shared.arac_cekimkuvveti = {(d * physics::var_cos(pan)) * physics::var_cos(angles.y),
                                (d * physics::var_sin(pan)) * physics::var_cos(angles.y),
                                d * physics::var_sin(angles.y)};
    const auto moved = context.physics.move(context.components.p_aracgovde, to_body(relative),
                                            to_body(shared.arac_cekimkuvveti), robot_move_mode, physics::no_entity);
    shared.body_skill2 = read_var(moved.moved);
    motion.gravity(context, s, c);
    // Sparks fly at the crash target only when the collision reports one and the phase lies
    // between Run and Brake in the enum order.
    if (c == one && phase >= Phase::Run && phase <= Phase::Brake) sparks(context, -1);
}

// Plays at most two steps per cycle: the first when step_count is 0, the second once the percent
// reaches second_step. steady_run clears step_count at each cycle end. A negative percent plays
// nothing.
void RobotController::footsteps(GameContext& context, Var at) {
    if (at < Var{}) return;
    // The period shrinks as speed rises toward top_speed, so the pitch ratio passed to tune rises
    // with speed, and the second foot's step sounds higher than the first.
    const Var period = Var{1433} - (std::min(context.shared.arac_ivme, top_speed) / top_speed) * num(0.5);
    const auto play_step = [&](Var pitch) {
        const auto i = static_cast<std::size_t>((context.random(num(400.0)) / hundred).raw() / 1024);
        const std::uint64_t voice = context.sound(step_sounds.at(i), hundred, false);
        context.audio.tune(voice, 0.0f, physics::var_to_single(pitch / period), 0.0f);
    };
    if (step_count == 0) {
        play_step(num(140.0));
        step_count = 1;
    }
    if (step_count == 1 && at >= second_step) {
        play_step(num(150.0));
        step_count = 2;
    }
}

namespace {

// The midpoint of one foot's two vertices on the mechanics part, rounding odd sums up.
ScriptVec foot_point(GameContext& context, int foot) {
    // Both vertices are read from the mechanics part at its current visual sample, so the point
    // follows the playing pose.
    const unsigned e = context.components.p_robot_mekanik;
    const auto& sample = context.visuals.at(e).sample;
    const auto& vertices = foot == 0 ? robot_tables::first_foot_vertices : robot_tables::second_foot_vertices;
    const ScriptVec a = physics::body_source(context.physics.vec_for_vertex(e, vertices[0], sample, 0));
    const ScriptVec b = physics::body_source(context.physics.vec_for_vertex(e, vertices[1], sample, 0));
    return {physics::ceil_half(a.x + b.x), physics::ceil_half(a.y + b.y), physics::ceil_half(a.z + b.z)};
}

}  // namespace

// Raises dust at the given foot's point, attached to the mechanics part.
void RobotController::dust(GameContext& context, int foot) {
    context.effect("robotkum_toz_cik", to_body(foot_point(context, foot)), {}, context.components.p_robot_mekanik,
                   Var{});
}

void RobotController::sparks(GameContext& context, int foot) {
    // A negative foot means a collision spark at the crash target on the body part rather than at
    // a foot.
    if (foot < 0) {
        context.effect("kivilci_cik_fx", to_body(context.shared.crash_target), {}, context.components.p_aracgovde,
                       Var{});
        return;
    }
    context.effect("kivilci_kay_fx", to_body(foot_point(context, foot)), {}, context.components.p_robot_mekanik, Var{});
}

}  // namespace vrel::game
