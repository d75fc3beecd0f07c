#pragma once

// The input a windowed game run collects between two updates, and the rules
// that turn it into the next update's input snapshot.

#include "game/frame_input.hpp"
#include "ui/ui_frame.hpp"

#include <array>
#include <cstdint>

namespace vrel {

// Held keys in the order of the game's input snapshot.
enum class HeldKey : std::uint8_t { up, down, left, right, d, s, space, c, escape, f1, mouse_right };
inline constexpr std::size_t held_key_count = 11;
inline constexpr std::size_t latched_key_count = 10;  // every held key but MouseRight

struct LiveInput {
    std::array<bool, held_key_count> held{};
    bool escape_pressed = false;
    bool f1_pressed = false;
    std::int32_t mouse_force_x = 0;  // Var raw
    std::uint32_t command = 0;       // the run loop never issues one
    // A key that went down since the last update, even if released again.
    std::array<bool, latched_key_count> press_latch{};
    ui::MenuInput menu;
    bool previous_primary = false;
};

// Relative mouse motion and the cache of the last mouse-mode synchronisation;
// the member names are the keys of the report's mouse object.
struct SourceMouse {
    double accumulated_x = 0.0;
    float history_x = 0.0f;
    std::int32_t previous_time_frame_raw = 0;
    std::int32_t force_raw = 0;
    std::int32_t mode_raw = 0;
    std::uint64_t sample_frames = 0;
    std::uint32_t window_id = 0;
    bool focused = false;
    bool relative_requested = false;
};

// Bit 11 of the game's mouse mode: pointer mode, no relative capture.
inline constexpr std::int32_t mouse_mode_pointer_bit = 1 << 11;
// One update's time step in Var raw units, half a source tick.
inline constexpr std::int32_t update_time_step_raw = 512;

// One key event of the game (never a repeat): held keys with their latches,
// the Escape and F1 presses and the menu keys. `shift_held` is SDL's modifier
// state after the event.
void apply_game_key(LiveInput& input, int scancode, bool down, bool shift_held);

// The keyboard read back from SDL after the window was replaced: `down` in
// the order of the latched keys. A key down now that was not held counts as
// pressed; Shift follows the modifier state.
void take_keyboard_state(LiveInput& input, const std::array<bool, latched_key_count>& down, bool shift_held);

// Focus lost: everything held is released; the presses already latched stay.
void release_held_input(LiveInput& input, SourceMouse& mouse);

// Turns the motion collected since the last update into this update's force
// (Var raw, -2048..2048), stored in the mouse and in the live input. Throws
// std::runtime_error when the motion does not fit a 32-bit count.
void take_mouse_force(SourceMouse& mouse, LiveInput& input);

// The mouse buttons as SDL reports them at an update; without focus both
// count as up.
void read_mouse_buttons(LiveInput& input, bool focused, bool left_down, bool right_down);

// The update's input: held keys, each also held while its press is latched.
game::InputSnapshot input_snapshot(const LiveInput& input);

// After an update: the one-shot presses are spent and the next update's time
// step is known; pointer position, inside, held and Shift stay.
void clear_one_shot_input(LiveInput& input, SourceMouse& mouse);

}  // namespace vrel
