// The keyboard, mouse and latch rules that turn events between two updates
// into one update's input.
#include "app/live_input.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

namespace {

using vrel::LiveInput;
using vrel::SourceMouse;

// SDL scancodes, which follow the USB HID usage numbers.
constexpr int up = 82, left = 80, right = 79, space = 44, escape = 41, f1 = 58, tab = 43, enter = 40, keypad_enter = 88,
              left_shift = 225, letter_q = 20;

TEST(LiveInput, KeysMapToHeldKeysLatchesAndMenuKeys) {
    struct Case {
        int scancode;
        // `held` is the index expected in both held and press_latch; 11 marks keys that set no
        // slot at all.
        std::size_t held;  // 11: none
        bool menu_left, menu_right, menu_escape, menu_enter, menu_tab;
    };
    // Left and right also drive the menu's arrows and Escape its escape flag; both Enter keys and
    // Tab reach only the menu, and Q maps to nothing.
    const Case cases[] = {
        {up, 0, false, false, false, false, false},    {81, 1, false, false, false, false, false},
        {left, 2, true, false, false, false, false},   {right, 3, false, true, false, false, false},
        {7, 4, false, false, false, false, false},     {22, 5, false, false, false, false, false},
        {space, 6, false, false, false, false, false}, {6, 7, false, false, false, false, false},
        {escape, 8, false, false, true, false, false}, {f1, 9, false, false, false, false, false},
        {enter, 11, false, false, false, true, false}, {keypad_enter, 11, false, false, false, true, false},
        {tab, 11, false, false, false, false, true},   {letter_q, 11, false, false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scancode);
        LiveInput input;
        // The fourth argument is the Shift modifier state, off here; each case starts from a fresh
        // LiveInput so no state carries between keys.
        vrel::apply_game_key(input, c.scancode, true, false);
        for (std::size_t i = 0; i < vrel::latched_key_count; ++i) {
            // A key down sets both the held flag and the press latch of exactly its own slot, and
            // of no other.
            EXPECT_EQ(input.held[i], i == c.held);
            EXPECT_EQ(input.press_latch[i], i == c.held);
        }
        // No key in the table sets slot 10.
        EXPECT_FALSE(input.held[10]);
        EXPECT_EQ(input.menu.left, c.menu_left);
        EXPECT_EQ(input.menu.right, c.menu_right);
        EXPECT_EQ(input.menu.escape, c.menu_escape);
        EXPECT_EQ(input.menu.enter, c.menu_enter);
        EXPECT_EQ(input.menu.tab, c.menu_tab);
        // The one-shot flags are set only by their own key, never by another key in the table.
        EXPECT_EQ(input.escape_pressed, c.scancode == escape);
        EXPECT_EQ(input.f1_pressed, c.scancode == f1);
    }
}

TEST(LiveInput, TapBetweenUpdatesIsHeldForExactlyOneUpdate) {
    LiveInput input;
    SourceMouse mouse;
    vrel::apply_game_key(input, space, true, false);
    // The key goes down and up before any update reads it.
    vrel::apply_game_key(input, space, false, false);
    // The release clears held at once…
    EXPECT_FALSE(input.held[6]);
    // …but the press latch still makes the next snapshot show Space for that one update.
    EXPECT_TRUE(vrel::input_snapshot(input).space);
    // Clearing the one-shot input drops the latch, so the following update no longer sees the tap.
    vrel::clear_one_shot_input(input, mouse);
    EXPECT_FALSE(vrel::input_snapshot(input).space);
    // The same call also stores the 512 time step in the mouse state, which the force scaling
    // below divides by.
    EXPECT_EQ(mouse.previous_time_frame_raw, 512);
}

TEST(LiveInput, EscapeHeldPressesOnceAndReleasesForTheMenu) {
    LiveInput input;
    SourceMouse mouse;
    vrel::apply_game_key(input, escape, true, false);
    EXPECT_TRUE(input.escape_pressed);
    vrel::clear_one_shot_input(input, mouse);
    // A second key down while held (a lost repeat flag) presses nothing.
    vrel::apply_game_key(input, escape, true, false);
    // A down event while the key is already held sets neither the one-shot flag nor the latch.
    EXPECT_FALSE(input.escape_pressed);
    EXPECT_FALSE(input.press_latch[8]);
    vrel::apply_game_key(input, escape, false, false);
    // Only the release of Escape gives the menu its escape_released edge.
    EXPECT_TRUE(input.menu.escape_released);
    EXPECT_FALSE(input.held[8]);
}

TEST(LiveInput, ShiftFollowsTheModifierStateAndPersists) {
    LiveInput input;
    SourceMouse mouse;
    // The fourth argument true means a Shift modifier is down.
    vrel::apply_game_key(input, left_shift, true, true);
    EXPECT_TRUE(input.menu.shift);
    vrel::clear_one_shot_input(input, mouse);
    EXPECT_TRUE(input.menu.shift);
    // The other Shift still down: releasing one keeps the flag.
    vrel::apply_game_key(input, left_shift, false, true);
    EXPECT_TRUE(input.menu.shift);
    vrel::apply_game_key(input, left_shift, false, false);
    EXPECT_FALSE(input.menu.shift);
}

TEST(LiveInput, FocusLossReleasesHeldKeysButKeepsPresses) {
    LiveInput input;
    SourceMouse mouse;
    vrel::apply_game_key(input, up, true, false);
    vrel::apply_game_key(input, escape, true, false);
    input.menu.x = 10.0f;
    input.menu.inside = true;
    mouse.accumulated_x = 7.0;
    // Losing focus clears held keys, the menu pointer and accumulated motion, but keeps presses
    // already latched.
    vrel::release_held_input(input, mouse);
    EXPECT_FALSE(input.held[0]);
    EXPECT_FALSE(input.held[8]);
    EXPECT_TRUE(input.escape_pressed);
    EXPECT_TRUE(input.press_latch[8]);
    EXPECT_FALSE(input.menu.inside);
    EXPECT_EQ(input.menu.x, 0.0f);
    EXPECT_EQ(mouse.accumulated_x, 0.0);
    const auto snapshot = vrel::input_snapshot(input);
    EXPECT_TRUE(snapshot.escape_pressed);
    EXPECT_TRUE(snapshot.up) << "the press latched before the loss still reaches the next update";
}

// Runs one update's force with `counts` of motion.
std::int32_t force(SourceMouse& mouse, double counts) {
    // A fresh input each call, so only the mouse state carries from one update to the next.
    LiveInput input;
    mouse.accumulated_x = counts;
    vrel::take_mouse_force(mouse, input);
    EXPECT_EQ(input.mouse_force_x, mouse.force_raw);
    // Later calls scale counts by 10240 / 512 = 20 a count, as after a real update.
    mouse.previous_time_frame_raw = vrel::update_time_step_raw;
    return mouse.force_raw;
}

TEST(LiveInput, MouseForceScalesCountsWithThePreviousUpdate) {
    SourceMouse mouse;
    mouse.focused = true;
    // The first update has no time step before it: 10240 / 50 = 204.8 a count.
    EXPECT_EQ(force(mouse, 3.9), 614);
    EXPECT_FLOAT_EQ(mouse.history_x, 614.4f);
    mouse.history_x = 0.0f;
    // With history_x reset: 3 x 20 + 0 = 60.
    EXPECT_EQ(force(mouse, 3.0), 60);
    // 2 x 20 + the previous 60 = 100.
    EXPECT_EQ(force(mouse, 2.0), 100);
    // -200 x 20 + 40 = -3960, which clamps to -2048.
    EXPECT_EQ(force(mouse, -200.0), -2048);
    // 0 + the previous -4000 is still below the limit.
    EXPECT_EQ(force(mouse, 0.0), -2048) << "the previous update's motion still counts";
    EXPECT_EQ(force(mouse, 0.0), 0);
    // Every call counts as one sample frame.
    EXPECT_EQ(mouse.sample_frames, 6u);

    // A sum beyond 32 bits saturates to the lowest force.
    mouse.history_x = 0.0f;
    // This count still fits a signed LONG, so unlike the cases below it clamps rather than throws.
    EXPECT_EQ(force(mouse, 2147483647.0), -2048);
}

TEST(LiveInput, MouseForceIsZeroInPointerModeOrWithoutFocus) {
    SourceMouse pointer;
    pointer.focused = true;
    pointer.mode_raw = vrel::mouse_mode_pointer_bit;
    // In pointer mode, and without focus, the motion gives no force, yet each call is still
    // counted as a sample.
    EXPECT_EQ(force(pointer, 50.0), 0);
    SourceMouse unfocused;
    EXPECT_EQ(force(unfocused, 50.0), 0);
    EXPECT_EQ(pointer.sample_frames, 1u);
    EXPECT_EQ(unfocused.sample_frames, 1u);
}

TEST(LiveInput, MouseCountsBeyondALongFailTheRun) {
    // One beyond each end of the signed 32-bit range, plus infinity and NaN; each must throw
    // rather than clamp.
    for (const double counts : {2147483648.0, -2147483649.0, std::numeric_limits<double>::infinity(),
                                std::numeric_limits<double>::quiet_NaN()}) {
        SourceMouse mouse;
        LiveInput input;
        mouse.accumulated_x = counts;
        try {
            vrel::take_mouse_force(mouse, input);
            ADD_FAILURE() << counts;
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), "Source relative mouse count sum exceeds DirectInput signed LONG");
        }
    }
}

TEST(LiveInput, MouseButtonsMakePressAndReleaseEdges) {
    LiveInput input;
    // The first argument is the focus; menu.pressed and menu.released are edges, set only when a
    // button changes.
    vrel::read_mouse_buttons(input, true, true, true);
    EXPECT_TRUE(input.menu.pressed);
    EXPECT_TRUE(input.menu.held);
    EXPECT_TRUE(vrel::input_snapshot(input).mouse_right);
    // The second button is still down, so there is no new press; clearing the third clears held
    // slot 10.
    vrel::read_mouse_buttons(input, true, true, false);
    EXPECT_FALSE(input.menu.pressed);
    EXPECT_FALSE(input.held[10]);
    // Losing focus counts both buttons as up, once.
    vrel::read_mouse_buttons(input, false, true, true);
    EXPECT_TRUE(input.menu.released);
    EXPECT_FALSE(input.menu.held);
    // The buttons already count as up, so a second unfocused read gives no new release.
    vrel::read_mouse_buttons(input, false, true, true);
    EXPECT_FALSE(input.menu.released);
}

}  // namespace
