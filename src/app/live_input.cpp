/*
 * Gathers keyboard and mouse input into a LiveInput between game updates and turns it into the
 * next update's game::InputSnapshot. Key events, the keyboard state read back after a window
 * change, mouse buttons and focus loss all write held keys, press latches and menu flags.
 * take_mouse_force turns the relative motion stored in SourceMouse into a clamped force. After
 * input_snapshot has read the update's input, clear_one_shot_input drops the presses and sets the
 * time step that the next take_mouse_force divides by.
 */
#include "app/live_input.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace vrel {

namespace {

// SDL scancodes of the game keys, in the order of the held keys.
constexpr std::array<int, latched_key_count> game_scancodes = {82, 81, 80, 79, 7, 22, 44, 6, 41, 58};
// Keys outside the game table only raise menu flags; both Enter codes share one case, and so do
// both Shift codes.
constexpr int scancode_return = 40;
constexpr int scancode_keypad_enter = 88;
constexpr int scancode_tab = 43;
constexpr int scancode_left_shift = 225;
constexpr int scancode_right_shift = 229;

constexpr std::size_t index_of(HeldKey key) {
    return static_cast<std::size_t>(key);
}

}  // namespace

// A key's position in game_scancodes is used as its HeldKey index, so the table order must match
// the enumeration's first ten values.
void apply_game_key(LiveInput& input, int scancode, bool down, bool shift_held) {
    const auto found = std::find(game_scancodes.begin(), game_scancodes.end(), scancode);
    if (found != game_scancodes.end()) {
        const auto key = static_cast<std::size_t>(found - game_scancodes.begin());
        const bool was_held = input.held[key];
        // Only an up-to-down change latches a press, so a second down while already held adds
        // nothing; a press released before the update still shows through the latch.
        if (down && !was_held) {
            input.press_latch[key] = true;
            if (key == index_of(HeldKey::escape)) input.escape_pressed = true;
            if (key == index_of(HeldKey::f1)) input.f1_pressed = true;
        }
        input.held[key] = down;
        // Escape also reaches the menu on both edges, whereas the latch only sees the down edge.
        if (key == index_of(HeldKey::escape)) {
            if (down)
                input.menu.escape = true;
            else
                input.menu.escape_released = true;
        }
        // Menu left and right fire on every down event, even for a key already held.
        if (down && key == index_of(HeldKey::left)) input.menu.left = true;
        if (down && key == index_of(HeldKey::right)) input.menu.right = true;
        // Game keys stop here, so they never reach the menu switch below.
        return;
    }
    switch (scancode) {
        case scancode_return:
        case scancode_keypad_enter:
            if (down) input.menu.enter = true;
            break;
        case scancode_tab:
            if (down) input.menu.tab = true;
            break;
        case scancode_left_shift:
        case scancode_right_shift:
            // Shift comes from the modifier state rather than from this event, so releasing one
            // Shift while the other is still down keeps it set.
            input.menu.shift = shift_held;
            break;
        default:
            break;
    }
}

void take_keyboard_state(LiveInput& input, const std::array<bool, latched_key_count>& down, bool shift_held) {
    for (std::size_t k = 0; k < latched_key_count; ++k) {
        if (down[k] && !input.held[k]) {
            input.press_latch[k] = true;
            if (k == index_of(HeldKey::escape)) input.escape_pressed = true;
            if (k == index_of(HeldKey::f1)) input.f1_pressed = true;
        }
        input.held[k] = down[k];
    }
    input.menu.shift = shift_held;
}

// The press latches and the Escape and F1 presses are left alone, so a press made before focus was
// lost still reaches the next snapshot.
void release_held_input(LiveInput& input, SourceMouse& mouse) {
    input.held = {};
    input.mouse_force_x = 0;
    input.command = 0;
    input.menu = ui::MenuInput{};
    mouse.accumulated_x = 0.0;
}

void take_mouse_force(SourceMouse& mouse, LiveInput& input) {
    // The fractional part of the motion is dropped along with the rest, and the sum starts again
    // from zero.
    const double counts = std::trunc(mouse.accumulated_x);
    mouse.accumulated_x = 0.0;
    if (!std::isfinite(counts) || counts < -2147483648.0 || counts > 2147483647.0)
        throw std::runtime_error("Source relative mouse count sum exceeds DirectInput signed LONG");
    // The force stays zero unless relative capture is on (pointer bit clear) and the window has
    // focus; sample_frames counts every call.
    mouse.force_raw = 0;
    ++mouse.sample_frames;
    if ((mouse.mode_raw & mouse_mode_pointer_bit) == 0 && mouse.focused) {
        // The divisor is never below 50. With 512 from clear_one_shot_input the scale is 20, so 3
        // counts give 60; with the initial 0 it is 10240/50 = 204.8.
        const float divisor = std::max(50.0f, static_cast<float>(mouse.previous_time_frame_raw));
        const float scale = 10240.0f / divisor;
        const long double scaled = static_cast<long double>(counts) * static_cast<long double>(scale);
        const long double sum = scaled + static_cast<long double>(mouse.history_x);
        // A sum outside the int32 range keeps INT32_MIN, which the clamp turns into -2048. For
        // example 60 plus history 40 gives 100.
        std::int32_t raw = INT32_MIN;
        if (sum > -2147483649.0L && sum < 2147483648.0L) raw = static_cast<std::int32_t>(std::trunc(sum));
        mouse.force_raw = std::clamp(raw, -2048, 2048);
        // Only this update's scaled motion is kept, so each force adds just the previous update's
        // motion, not a running total.
        mouse.history_x = static_cast<float>(scaled);
    }
    input.mouse_force_x = mouse.force_raw;
}

// Pressed and released are edges against previous_primary; losing focus reads as a release of a
// held left button.
void read_mouse_buttons(LiveInput& input, bool focused, bool left_down, bool right_down) {
    const bool left = focused && left_down;
    input.held[index_of(HeldKey::mouse_right)] = focused && right_down;
    input.menu.held = left;
    input.menu.pressed = left && !input.previous_primary;
    input.menu.released = !left && input.previous_primary;
    input.previous_primary = left;
}

game::InputSnapshot input_snapshot(const LiveInput& input) {
    std::array<bool, held_key_count> held = input.held;
    // Only the first ten keys have latches; mouse_right at index 10 is passed through as held.
    for (std::size_t i = 0; i < latched_key_count; ++i) held[i] = held[i] || input.press_latch[i];
    game::InputSnapshot snapshot;
    snapshot.up = held[0];
    snapshot.down = held[1];
    snapshot.left = held[2];
    snapshot.right = held[3];
    snapshot.d = held[4];
    snapshot.s = held[5];
    snapshot.space = held[6];
    snapshot.c = held[7];
    snapshot.escape = held[8];
    snapshot.f1 = held[9];
    snapshot.mouse_right = held[10];
    snapshot.escape_pressed = input.escape_pressed;
    snapshot.f1_pressed = input.f1_pressed;
    snapshot.mouse_force_x = physics::Var::from_raw(input.mouse_force_x);
    snapshot.command = static_cast<game::UiCommand>(input.command);
    return snapshot;
}

void clear_one_shot_input(LiveInput& input, SourceMouse& mouse) {
    // The next take_mouse_force divides by this step rather than by whatever was set before.
    mouse.previous_time_frame_raw = update_time_step_raw;
    input.press_latch = {};
    input.escape_pressed = false;
    input.f1_pressed = false;
    input.mouse_force_x = 0;
    ui::MenuInput& menu = input.menu;
    menu.pressed = menu.released = menu.tab = menu.enter = false;
    menu.left = menu.right = menu.escape = menu.escape_released = false;
}

}  // namespace vrel
