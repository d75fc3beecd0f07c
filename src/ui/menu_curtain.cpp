/*
 * Advances the menu panel by one frame. update first copies the shared game state into the panel
 * through synchronize, then runs the curtain state machine in advance, then scrolls the backdrop
 * and the loading smoke. The integer curtain holds the machine's state, and menu::resting when
 * idle. synchronize and enter_phase pick the screen from the game phase, help, loading and refused
 * starts, while advance opens, bounces and closes the panel and hands commands over through
 * continuation. Positions and timers are Q10 Var values in source pixels scaled by the tier, and
 * speeds are multiplied by the frame's step.
 */
#include <algorithm>
#include <array>
#include <cstdlib>
#include <utility>

#include "game/shared_state.hpp"
#include "ui/menu_panel.hpp"
#include "ui/menu_tables.hpp"

namespace vrel::ui {

using physics::Var;

namespace {

// One whole unit in Q10: raw 1024, the same scale on which Var(25 * 1024) below means 25.
constexpr Var one{1024};

// Takes the absolute value of the raw value widened to 64 bits, so the wrap-around code below runs
// its modulo on a non-negative number.
Var magnitude(Var v) {
    return Var(static_cast<std::int32_t>(std::llabs(static_cast<long long>(v.raw()))));
}

// Limits a percentage to 0..100 before it sizes the loading bar, so progress past 100 or below 0
// cannot stretch the bar.
Var clamp_percent(Var v) {
    return std::clamp(v, Var(0), menu::full_percent);
}

// A raw product shifted right by 10: the source game's scaling of a
// percentage by a whole-number factor.
Var scaled_raw(Var v, std::int32_t factor) {
    // Example: 50 % is raw 51200; times 8427 and shifted by 10 this gives raw 421350, about 411.5
    // units, a factor of about 8.23.
    return Var(static_cast<std::int32_t>((static_cast<std::int64_t>(v.raw()) * factor) >> 10));
}

// A rate per d seconds over one step: 100 % in d seconds at 32 updates a second.
Var rate_per(double seconds_for_full, Var step) {
    // Halving the seconds doubles the rate: for 0.5 the per-second rate is divided by 0.5, so wait
    // reaches 100 % in half a second.
    return menu::percent_per_second / var_through_single(seconds_for_full) * step;
}

}  // namespace

// Order matters. synchronize sets step, seconds and the screen that advance and the drawing read.
// The backdrop stays still until the curtain has left state 0.
void MenuPanel::update(const game::SharedState& state, game::FrameTiming timing) {
    synchronize(state, timing);
    advance(step, seconds);
    if (menu_visible() && curtain != 0) animate_backdrop(state);
    if (state.loading_visible) {
        // Loading stages 0 and 4 move the smoke by raw 16023 (about 15.6 units) per step unit, and
        // other stages by raw 6400 (6.25 units), both scaled by the tier's width factor.
        const Var m = state.loading_stage == 0 || state.loading_stage == 4 ? Var(16023) : Var(6400);
        const Var c = step * m * scale_x(tier());
        const Var w = canvas_width();
        smoke2_x += c;
        smoke1_x += c;
        // A smoke strip that runs past the right edge is moved back by its remainder less one
        // width. With w at 1024 units, x 1030 becomes 6 - 1024 = -1018.
        for (Var* v : {&smoke2_x, &smoke1_x})
            if (*v > w) *v = physics::var_modulo(magnitude(*v), w) - w;
    }
}

void MenuPanel::animate_backdrop(const game::SharedState&) {
    const Var h = canvas_height();
    // The tiles move down by a each step and the strips move up by a times raw 819, about 0.8 of
    // that speed. Both wrap by one canvas height, like the smoke.
    const Var a = menu::percent_per_second / Var(409) * step * scale_y(tier());
    tile2_y += a;
    tile1_y += a;
    for (Var* v : {&tile2_y, &tile1_y})
        if (*v > h) *v = physics::var_modulo(magnitude(*v), h) - h;
    const Var b = a * Var(819);
    strip_a_y -= b;
    strip_b_y -= b;
    // Strips leave through the top and re-enter from below: once past -h, the value becomes h less
    // the remainder.
    for (Var* v : {&strip_a_y, &strip_b_y})
        if (*v < -h) *v = h - physics::var_modulo(magnitude(*v), h);

    // Two quick blinks to 25 and a one-second fade in every 8 s.
    pulse_phase += step * menu::percent_per_second;
    // With the phase gaining 100 units a second, as the one-second fade implies: from 0 to 25 the
    // pulse rises from 0 to 25, from 25 to 50 it falls back, and from 50 to 75 it rises again.
    // From 75 to 175 it falls from 25 to 0 over one second, then stays 0 until 800 wraps the
    // cycle.
    const Var v = pulse_phase;
    if (v <= Var(25 * 1024))
        pulse = v;
    else if (v <= Var(50 * 1024))
        pulse = Var(50 * 1024) - v;
    else if (v <= Var(75 * 1024))
        pulse = v - Var(50 * 1024);
    else if (v <= Var(175 * 1024))
        pulse = (Var(175 * 1024) - v) / Var(4 * 1024);
    else
        pulse = Var(0);
    // Wrapping happens after the pulse is chosen. A phase that overshoots 800 keeps its remainder,
    // so the cycle stays 8 s long.
    pulse_phase = physics::var_modulo(pulse_phase, Var(800 * 1024));

    if (screen == Screen::Credits && curtain == menu::resting) {
        // Credits scroll only on the resting credits screen, by about 1.6 units (raw 1638) per
        // step unit times the tier's font ratio. They restart from credits_start once past 646
        // units times that ratio.
        const Var ratio = var_through_single(menu::font_y_ratio.at(tier()));
        credits_y += ratio * Var(1638) * step;
        if (credits_y > ratio * Var(646 * 1024)) credits_y = credits_start();
    }
    if (screen == Screen::Ghost && curtain == menu::resting && ghost_image != 0) {
        // The ghost hint set by a hover callback is dropped once the pointer leaves the box
        // 354..684 by 390..484 in source coordinates.
        const bool inside_x = pointer_x >= canvas_x(354) && pointer_x <= canvas_x(684);
        const bool inside_y = pointer_y >= canvas_y(390) && pointer_y <= canvas_y(484);
        if (!inside_x || !inside_y) ghost_image = 0;
    }
}

void MenuPanel::synchronize(const game::SharedState& state, game::FrameTiming timing) {
    seconds = timing.seconds;
    // Negative steps are clamped to zero, so a bad timing never runs the animations backwards.
    step = std::max(timing.step, Var(0));
    loading_visible = state.loading_visible;
    // The first opening waits half a second after the first update.
    if (due == 0.0 && curtain == 0) due = seconds + 0.5;
    bloom_active = state.bloom_aktif != Var(0);
    initialize_source_panels();
    finish_ready = state.results_ready;
    if (start_error != state.record_error) start_error = state.record_error;
    start_refused = state.start_refused;
    // The results background covers the screen only while both game-over flags are exactly one and
    // a fade is running; black_alpha then sets its opacity.
    black_cover = state.game_over_ok == one && state.gameover_panel_acik == one && state.fade_active;
    black_alpha = state.black_alpha;

    const std::int32_t phase = state.phase;
    // Help overrides every other screen. It cancels any curtain motion by forcing the resting
    // state, and it clears focus.
    if (state.help_visible) {
        if (screen != Screen::Help) {
            screen = Screen::Help;
            curtain = menu::resting;
            focus = hovered = -1;
        }
    } else {
        if (screen == Screen::Help) screen = Screen::Hidden;
        bool phase_step = true;
        // Only a refused start returns to the screen it came from: a race that started well may
        // still carry a message (a failed save, a run waiting for the archive) for the results.
        if (start_refused && continuation == UiCommand::None && curtain == menu::resting) {
            // phase_step is cleared on these paths so that enter_phase is not called a second time
            // for the same phase at the end of this block.
            if (screen == Screen::Hidden && (phase == 5 || phase == 6)) {
                // A failed race start leaves the overlay of the phase it was in.
                screen = phase == 5 ? Screen::Pause : Screen::Results;
                request_mouse_mode(2);
                if (last_phase != phase) enter_phase(state, phase);
                phase_step = false;
            } else if (screen == Screen::Race && phase == 0) {
                if (!state.loading_visible) {
                    // A refused start from the race screen, with loading already gone, falls back
                    // to the Ghost screen placed at its rest position with no fade.
                    screen = Screen::Ghost;
                    menu_art = true;
                    slide_x[static_cast<std::size_t>(Screen::Ghost)] = canvas_x(menu::rest_x);
                    fade = Var(0);
                    request_mouse_mode(2);
                } else {
                    if (last_phase != 0) enter_phase(state, 0);
                    phase_step = false;
                }
            }
        }
        // Only a change of phase calls enter_phase, so a phase that holds across updates is
        // entered once.
        if (phase_step && phase != last_phase) enter_phase(state, phase);
    }
    // The phase is recorded even while help is shown, so a phase change that happens under help is
    // not replayed when help closes.
    last_phase = phase;

    // Loading forces the race screen and refreshes the progress bar every update. Once loading
    // ends and the phase leaves 0, the race screen is hidden, but only with the curtain at rest.
    if (state.loading_visible) {
        screen = Screen::Race;
        follow_loading(state);
    } else if (screen == Screen::Race && phase != 0 && curtain == menu::resting) {
        screen = Screen::Hidden;
    }
}

void MenuPanel::enter_phase(const game::SharedState& state, std::int32_t phase) {
    switch (phase) {
        case 0:
            reset_main(false);
            break;
        case 5:
            screen = Screen::Pause;
            curtain = menu::resting;
            break;
        case 6: {
            screen = Screen::Results;
            curtain = menu::resting;
            const std::string& time = state.time_text;
            // The first six characters of the time text are dropped, so a 10-character time keeps
            // its last 4. Six or fewer characters leave only the prefix.
            result_text = std::string(menu::result_prefix) + (time.size() > 6 ? time.substr(6) : std::string());
            break;
        }
        default:
            // Other phases hide the overlay, except that a race screen stays up for the loading
            // view.
            if (screen != Screen::Race) {
                screen = Screen::Hidden;
                curtain = menu::resting;
            }
            break;
    }
    // Every phase entry clears keyboard focus and hover.
    focus = hovered = -1;
}

void MenuPanel::follow_loading(const game::SharedState& state) {
    // The loading bar covers several ranges. Stage 0 runs from 1 to about 824 units (at 100 %, raw
    // 102400 * 8427 >> 10 = 842700, which is 822.9 units, plus one). Stage 1 runs from 824 to 924,
    // and stage 4 up to about 1024, then a full 1024 beyond 100 %. Other stages run from 924 to
    // 1024 by the playable percentage, each scaled to the tier's width.
    const Var sx = scale_x(tier());
    const Var d = clamp_percent(state.loading_progress);
    switch (state.loading_stage) {
        case 0:
            progress = scaled_raw(d, 8427) * sx + one;
            break;
        case 1:
            progress = (d + Var(824 * 1024)) * sx;
            break;
        case 4:
            progress =
                state.loading_progress > menu::full_percent ? Var(1024 * 1024) * sx : scaled_raw(d, 10475) * sx + one;
            break;
        default:
            progress = (clamp_percent(state.oyun_oynanabilir) + Var(924 * 1024)) * sx;
            break;
    }
}

void MenuPanel::reset_main(bool shutter) {
    // Puts every part back to its opening position. The curtain goes to 0 with due half a second
    // ahead, so advance waits before fading in. With shutter true, the opening passes through
    // shutter states 2 and 3.
    screen = target_screen = Screen::Main;
    opening_shutter = shutter;
    fade = fade_level = menu::full_percent;
    slide_x.fill(canvas_x(menu::hidden_x));
    menu_art = true;
    loading_visible = false;
    web_ghost = settings.ghost_choice == 2;
    wait = pulse = pulse_phase = strip_a_y = tile2_y = smoke2_x = Var(0);
    shutter_y = shutter ? canvas_y(100) : canvas_y(-434);
    // Each backdrop pair starts one canvas apart, one member at zero and the other a full height
    // or width away, so together they cover the canvas as they scroll.
    tile1_y = -canvas_height();
    strip_b_y = canvas_height();
    smoke1_x = -canvas_width();
    curtain = 0;
    focus = hovered = -1;
    show_target = false;
    due = seconds + 0.5;
}

// Moves the sliding panel one step toward a limit at a speed of 100 / rate
// source pixels a second; true once it has reached the limit exactly.
bool MenuPanel::slide(Var limit, float rate, bool rightwards, Var step_in) {
    // While the target is being shown, the target screen's slide position moves; otherwise the
    // current screen's does.
    Var& x = slide_x.at(static_cast<std::size_t>(show_target ? target_screen : screen));
    const Var delta = menu::percent_per_second / var_through_single(rate) * step_in * scale_x(tier());
    x = rightwards ? x + delta : x - delta;
    // Overshoot is snapped to the limit, so the next stage starts from an exact position even
    // after a large step.
    if (rightwards ? x < limit : x > limit) return false;
    x = limit;
    return true;
}

void MenuPanel::advance(Var step_in, double seconds_in) {
    // Each case either returns, ending this update, or sets a new state and continues. Transitions
    // whose condition already holds therefore run in the same update. Unlisted values return at
    // once.
    for (;;) {
        const std::int32_t state = curtain;
        switch (state) {
            case 0:
                if (seconds_in < due) return;
                request_mouse_mode(2);
                curtain = 1;
                continue;
            case 1:
                // fade takes the level from before this step, so the drawn cover never goes below
                // zero. At or below zero, fade is set to 0 and the curtain moves on.
                fade = fade_level;
                fade_level -= menu::percent_per_second * step_in;
                if (fade_level > Var(0)) return;
                fade = Var(0);
                wait = Var(0);
                // Without the shutter, the curtain cue plays here; with it, the cue waits until
                // the shutter is fully up in state 3.
                if (!opening_shutter) cue(menu::cue_curtain);
                curtain = opening_shutter ? 2 : 4;
                continue;
            case 2:
                wait += rate_per(0.5, step_in);
                if (wait <= menu::full_percent) return;
                curtain = 3;
                continue;
            case 3:
                shutter_y -= rate_per(0.25, step_in) * scale_y(tier());
                // The shutter rises at 100 % per quarter second times the tier's height factor
                // until it passes -434 source pixels, then it is pinned there.
                if (shutter_y >= canvas_y(-434)) return;
                shutter_y = canvas_y(-434);
                wait = Var(0);
                cue(menu::cue_curtain);
                curtain = 4;
                continue;
            case 4:
            case 7:
                if (wait <= menu::full_percent) {
                    // State 4 waits a quarter second. State 7 divides by raw 51, about 0.05, so
                    // its wait fills in roughly a twentieth of a second before the target screen
                    // slides in.
                    wait += state == 4 ? rate_per(0.25, step_in) : menu::percent_per_second / Var(51) * step_in;
                    return;
                }
                show_target = true;
                curtain = 8;
                continue;
            case 5:
                // States 5 and 6 take the panel out: a short move left to 334, then a fast move
                // right to the hidden position. After that, the pending command decides the next
                // state.
                if (!slide(canvas_x(334), 0.5f, false, step_in)) return;
                curtain = 6;
                continue;
            case 6:
                if (!slide(canvas_x(menu::hidden_x), 0.08f, true, step_in)) return;
                if (pending_command == UiCommand::Quit) {
                    curtain = 16;
                    return;
                }
                // Play sets up the race screen with the progress bar at one unit and a full cover,
                // asks for the music to stop, and moves to state 20.
                if (pending_command == UiCommand::Play) {
                    screen = Screen::Race;
                    loading_visible = false;
                    smoke1_x = -canvas_width();
                    smoke2_x = Var(0);
                    progress = one;
                    fade = menu::full_percent;
                    music_stop_request = true;
                    curtain = 20;
                    return;
                }
                // Any other command reopens the panel with the target screen after the short
                // state-7 wait.
                wait = Var(0);
                curtain = 7;
                continue;
            case 8:
            case 9:
            case 10:
            case 11: {
                // The slide-in with its bounce: 354, 374, 354, 364, 354.
                struct Bounce {
                    double target;
                    float rate;
                    bool rightwards;
                };
                static constexpr std::array<Bounce, 4> bounces{{
                    {menu::rest_x, 0.1f, false},
                    {374.0, 0.2f, true},
                    {menu::rest_x, 0.3f, false},
                    {364.0, 0.4f, true},
                }};
                // States 8 to 11 index the table in order, each one step of the bounce.
                const Bounce& b = bounces[static_cast<std::size_t>(state - 8)];
                if (!slide(canvas_x(b.target), b.rate, b.rightwards, step_in)) return;
                curtain = state + 1;
                continue;
            }
            case 12:
                if (!slide(canvas_x(menu::rest_x), 0.5f, false, step_in)) return;
                // At rest the target becomes the current screen and the credits roll rewinds to
                // its start.
                curtain = menu::resting;
                show_target = false;
                screen = target_screen;
                credits_y = credits_start();
                return;
            case 14:
                // Closing fades the cover in over a quarter second, then holds the full cover
                // while the music stops. A restart then waits 1 s, and other commands wait 0.5 s.
                if (fade_level <= menu::full_percent) {
                    fade = fade_level;
                    fade_level += rate_per(0.25, step_in);
                    return;
                }
                fade = menu::full_percent;
                music_stop_request = true;
                due = seconds_in + (pending_command == UiCommand::Restart ? 1.0 : 0.5);
                curtain = 15;
                return;
            case 15:
                if (seconds_in < due) return;
                // The results HUD restore is flagged before branching, so it applies to every
                // close from the results screen. Menu goes to state 18, which draws only the fade
                // cover, and a close from results ends in 19; others go straight to 17.
                if (parent_screen == Screen::Results) results_hud_restore = true;
                if (pending_command == UiCommand::Menu) {
                    screen = Screen::Hidden;
                    menu_return_view_flags = 1;
                    curtain = 18;
                    return;
                }
                if (parent_screen == Screen::Results) {
                    curtain = 19;
                    return;
                }
                curtain = 17;
                continue;
            case 16:
                fade = menu::full_percent;
                video_stop_request = true;
                curtain = 17;
                return;
            case 17:
            case 18:
            case 19:
                // The pending command is handed to continuation once and then cleared, so the
                // caller sees it a single time.
                continuation = std::exchange(pending_command, UiCommand::None);
                screen = Screen::Hidden;
                curtain = menu::resting;
                return;
            case 20:
                request_mouse_mode(0);
                video_stop_request = true;
                // Starting a race spreads its work over several updates. State 21 counts two
                // updates before dropping the menu art, 22 waits one more, 23 saves settings, and
                // 24 hands over the Play command.
                release_countdown = 2;
                curtain = 21;
                return;
            case 21:
                release_countdown -= 1;
                if (release_countdown <= 0) {
                    menu_art = false;
                    curtain = 22;
                }
                return;
            case 22:
                curtain = 23;
                return;
            case 23:
                persist_settings();
                curtain = 24;
                return;
            case 24:
                continuation = std::exchange(pending_command, UiCommand::None);
                curtain = menu::resting;
                return;
            default:
                return;
        }
    }
}

}  // namespace vrel::ui
