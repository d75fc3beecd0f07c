/*
 * Advances the HUD once per update. It follows the shared state's visibility, runs the checkpoint
 * light through sliding in, holding and sliding out, and computes the needle angle, turbo width,
 * speed text and gear letter. update calls sync_source_visibility first and refresh_source_panels
 * last, so the panels reflect each step's changes. Readouts reset each time the panel switch turns
 * on, and they are held while the game is frozen.
 */
#include <charconv>
#include <cstdlib>

#include "game/shared_state.hpp"
#include "ui/canvas_scale.hpp"
#include "ui/hud_panel.hpp"
#include "ui/hud_tables.hpp"

namespace vrel::ui {

using physics::Var;

namespace {

// Raw 1024 is one, so this tests a switch for exactly one.
constexpr bool is_one(Var v) {
    return v == Var(1024);
}

// The gear letter of a whole gear number; none for gears the HUD does not show.
char gear_letter_of(std::int32_t gear, char unchanged) {
    // For example, 3 gives '3' and 7 gives 'R'; gear 6, negative gears and all others keep the
    // previous letter.
    if (gear == 0) return 'N';
    if (gear >= 1 && gear <= 5) return static_cast<char>('0' + gear);
    if (gear == 7) return 'R';
    return unchanged;
}

}  // namespace

void NativeHud::reset_readouts() {
    set_speed_text(0);
    turbo_scale = Var(1024);
    needle_angle = hud::needle_rest;
    gear_char = 'N';
    last_gear = Var(0);
    needle_floor = hud::needle_floor;
}

void NativeHud::set_speed_text(std::int64_t whole) {
    // The 32-char buffer holds any int64_t, which needs at most 20 chars, so the length is always
    // the written count.
    const auto result = std::to_chars(speed_text.data(), speed_text.data() + speed_text.size(), whole);
    speed_length = static_cast<std::uint64_t>(result.ptr - speed_text.data());
}

void NativeHud::clear_light() {
    // The split text and light are hidden only if a light sequence was running.
    if (light_state != idle) {
        visible[split_text] = false;
        visible[checkpoint_light] = false;
    }
    light_state = idle;
}

void NativeHud::update(const game::SharedState& shared, game::FrameTiming timing) {
    sync_source_visibility(shared);
    // While the panel switch is off, the serial is still tracked, so a checkpoint passed meanwhile
    // does not start a light when the panel returns.
    if (!is_one(shared.oyunici_panel_acik)) {
        started = false;
        hold = false;
        clear_light();
        last_marker = shared.checkpoint_serial;
        refresh_source_panels();
        return;
    }
    // Readouts reset once each time the panel switches on.
    if (!started) {
        reset_readouts();
        started = true;
    }

    // A ghost reset cancels the light and absorbs the current serial.
    if (is_one(shared.ghost_reset_ok)) {
        clear_light();
        last_marker = shared.checkpoint_serial;
    } else {
        if (shared.checkpoint_serial != last_marker) {
            last_marker = shared.checkpoint_serial;
            // The light starts only on a new serial, with a ghost playing and a checkpoint from 1
            // to 9. It is green when the delta is zero or less.
            if (shared.ghost_active && shared.split_checkpoint >= hud::first_light_checkpoint &&
                shared.split_checkpoint <= hud::last_light_checkpoint) {
                light_state = sliding_in;
                light_timer = Var(0);
                visible[checkpoint_light] = true;
                light_green = shared.checkpoint_delta_ticks <= Var(0);
            }
        }
        advance_light(timing.step);
    }

    const bool frozen =
        is_one(shared.ghost_reset_ok) || shared.freeze_mode > Var(0) || is_one(shared.gameover_panel_acik);
    if (frozen) {
        // The readouts are computed once more when the freeze begins, then kept.
        if (!hold) compute_readouts(shared, timing.step);
        hold = true;
    } else if (hold) {
        hold = false;
    } else {
        compute_readouts(shared, timing.step);
    }
    refresh_source_panels();
}

void NativeHud::advance_light(Var step) {
    const Var s = scale_y(tier());
    // With a step of one (raw 1024) the timer gains 25 percent per update. Sliding in, the offset
    // runs from -39 scaled pixels at 0 % to 0 at 100 %; sliding out, it runs from 0 to -39.
    const Var slide = step * hud::light_slide_rate;
    if (light_state == sliding_in) {
        // The timer must pass 100 %, so at a step of one the offsets for 0, 25, 50, 75 and 100 are
        // set before holding begins.
        if (light_timer > hud::full_percent) {
            light_state = holding;
            visible[split_text] = true;
            light_offset = Var(0);
            light_timer = step * hud::light_hold_rate;
        } else {
            light_offset = s * (light_timer * hud::light_travel / hud::full_percent - hud::light_travel);
            light_timer += slide;
        }
        return;
    }
    if (light_state == holding) {
        if (light_timer <= hud::full_percent) {
            light_offset = Var(0);
            light_timer += step * hud::light_hold_rate;
            return;
        }
        // Once the hold passes 100 %, control falls into sliding_out in the same call, which sets
        // offset 0 and adds the first slide.
        visible[split_text] = false;
        light_state = sliding_out;
        light_timer = Var(0);
    }
    if (light_state == sliding_out) {
        if (light_timer <= hud::full_percent) {
            light_offset = s * (-light_timer * hud::light_travel / hud::full_percent);
            light_timer += slide;
        } else {
            // Once past 100 % outward, the light is hidden and goes idle.
            light_state = idle;
            visible[checkpoint_light] = false;
        }
    }
}

void NativeHud::compute_readouts(const game::SharedState& shared, Var step) {
    // The needle closes a share of its gap, stays between its floor and rest,
    // and never overshoots the target.
    const std::int64_t speed = std::llabs(static_cast<std::int64_t>(shared.arac_ivme.raw()));
    // v is the raw turn toward the target. For example, speed raw 102400 (100) gives 81900 (about
    // 80), so the target is raw -30700.
    const auto v = static_cast<std::int32_t>((speed * hud::needle_per_speed) >> 10);
    const Var target = hud::needle_rest - Var(v);
    const Var before = target - needle_angle;
    // At a step of one, needle_rate closes half the gap.
    Var angle = needle_angle + (step * hud::needle_rate) * before;
    angle = std::max(angle, needle_floor);
    angle = std::min(angle, hud::needle_rest);
    const Var after = target - angle;
    // If the gap changed sign, the step or the clamp carried the angle past the target, so it
    // snaps to the target.
    if ((before > Var(0) && after < Var(0)) || (before < Var(0) && after > Var(0))) angle = target;
    needle_angle = angle;

    // The floor trembles with a phase that starts the next update.
    const Var wobble = hud::wobble_depth * physics::var_sin(wobble_phase);
    // The floor sinks below -230 by the absolute value of 3 sin(phase), and the phase advances
    // modulo a full turn of 360.
    needle_floor = hud::needle_floor - (wobble < Var(0) ? -wobble : wobble);
    wobble_phase = physics::var_modulo(wobble_phase + step * hud::wobble_rate, hud::full_turn);

    const Var t = scale_x(tier()) * (shared.turbo_ekle_miktar / hud::turbo_full);
    // The bar shows only when its scaled width exceeds raw 1023, about one pixel; while hidden,
    // turbo_scale keeps its last value.
    if ((t * hud::turbo_width).raw() > hud::turbo_min_raw) {
        visible[turbo_bar] = true;
        turbo_scale = t;
    } else {
        visible[turbo_bar] = false;
    }

    // Integer division truncates, so raw 81900 shows as 79.
    set_speed_text(v / 1024);

    if (shared.arac_vites_no != last_gear) {
        const std::int32_t raw = shared.arac_vites_no.raw();
        // Only whole gear values change the letter. Fractional values still update last_gear, so
        // they are not checked again.
        if ((raw & 1023) == 0) gear_char = gear_letter_of(raw / 1024, gear_char);
        last_gear = shared.arac_vites_no;
    }
}

}  // namespace vrel::ui
