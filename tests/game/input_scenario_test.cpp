/*
 * Checks InputScenario, which reads lines of "frame key value" and replays them as one input state
 * per frame. parse takes text and load takes a file path; both report errors as std::runtime_error
 * naming the line or the path. frame then turns the events into held keys, one-frame presses and
 * UI commands. It must be called with frame numbers that never decrease.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "game/input_scenario.hpp"
#include "support/temp_dir.hpp"

namespace vrel::game {
namespace {

// Turning every outcome into one string lets each case compare a single message.
std::string load_error(std::string_view text) {
    try {
        InputScenario::parse(text);
    } catch (const std::runtime_error& error) {
        return error.what();
    }
    return "accepted";
}

TEST(InputScenario, LineErrorsNameTheLineAndTheRule) {
    struct Case {
        std::string text;
        std::string message;
    };
    // Frames are unsigned decimals, refused above 10000000 or when they go back. Held inputs take
    // 0 or 1, and UI commands take only 1. A mouse force allows one optional sign, must parse
    // completely to a finite number and must stay below 2097152 units.
    const std::vector<Case> cases = {
        {"", "input scenario has no events"},
        {"\n  \t\r\n", "input scenario has no events"},
        {"0 Up\n", "input scenario line 1: expected frame key value"},
        {"0 Up 1 2\n", "input scenario line 1: expected frame key value"},
        {"\n-1 Up 1\n", "input scenario line 2: frame must be unsigned decimal"},
        {"+1 Up 1\n", "input scenario line 1: frame must be unsigned decimal"},
        {"10000001 Up 1\n", "input scenario line 1: frame exceeds limit"},
        {"99999999999999999999999 Up 1\n", "input scenario line 1: frame exceeds limit"},
        {"5 Up 1\n4 Up 0\n", "input scenario line 2: frame regression"},
        {"0 play 1\n", "input scenario line 1: unknown input name"},
        {"0 Up 2\n", "input scenario line 1: held input must be 0 or 1"},
        {"0 Play 0\n", "input scenario line 1: UI command must be 1"},
        {"0 mouse_force_x +\n", "input scenario line 1: invalid mouse force"},
        {"0 mouse_force_x +-1\n", "input scenario line 1: invalid mouse force"},
        {"0 mouse_force_x ++1\n", "input scenario line 1: invalid mouse force"},
        {"0 mouse_force_x 1.5x\n", "input scenario line 1: mouse force must be finite"},
        {"0 mouse_force_x inf\n", "input scenario line 1: mouse force must be finite"},
        {"0 mouse_force_x nan\n", "input scenario line 1: mouse force must be finite"},
        {"0 mouse_force_x -+1\n", "input scenario line 1: mouse force must be finite"},
        {"0 mouse_force_x 1e39\n", "input scenario line 1: mouse force exceeds source Var range"},
        {"0 mouse_force_x 1e400\n", "input scenario line 1: mouse force exceeds source Var range"},
        {"0 mouse_force_x 2097152\n", "input scenario line 1: mouse force exceeds source Var range"},
        {std::string(257, ' ') + "\n0 Up 1\n", "input scenario line 1: line too long"},
    };
    for (const auto& c : cases) EXPECT_EQ(load_error(c.text), c.message) << c.text;

    // 256 bytes is still a line; the line limit counts every line, blank ones included.
    EXPECT_EQ(load_error("0 Up 1" + std::string(250, ' ') + "\n"), "accepted");
    // 100000 newlines after the first line make 100001 lines. Turning the last newline into a
    // blank leaves exactly 100000 lines, which is allowed.
    std::string many(100000, '\n');
    EXPECT_EQ(load_error("0 Up 1\n" + many), "input scenario line 100001: too many lines");
    many.back() = ' ';
    EXPECT_EQ(load_error("0 Up 1" + many), "accepted");
}

TEST(InputScenario, FileErrorsNameThePath) {
    test::TempDir dir;
    const auto missing = dir / "missing.input";
    EXPECT_THROW(
        {
            try {
                InputScenario::load(missing);
            } catch (const std::runtime_error& error) {
                EXPECT_EQ(std::string(error.what()), "cannot open input scenario: " + missing.string());
                throw;
            }
        },
        std::runtime_error);
    // One byte over max_bytes is refused on size alone, whatever the content.
    test::write_file(dir / "big.input", std::string(InputScenario::max_bytes + 1, '\n'));
    try {
        InputScenario::load(dir / "big.input");
        ADD_FAILURE();
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "input scenario exceeds byte limit or is not seekable");
    }
    // A directory opens but has no usable size.
    std::filesystem::create_directory(dir / "folder.input");
    try {
        InputScenario::load(dir / "folder.input");
        ADD_FAILURE();
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "input scenario exceeds byte limit or is not seekable");
    }
    // A sysfs file claims a whole page but reads back a few bytes: the size it was read for never arrives.
    const std::filesystem::path short_read = "/sys/devices/system/cpu/online";
    // The check is skipped where the file is absent.
    if (std::filesystem::exists(short_read)) {
        try {
            InputScenario::load(short_read);
            ADD_FAILURE();
        } catch (const std::runtime_error& error) {
            EXPECT_EQ(std::string(error.what()), "cannot read complete input scenario: " + short_read.string());
        }
    }
    // A CRLF line end and a final line without a newline both read as events.
    test::write_file(dir / "ok.input", "0 Up 1\r\n12 Up 0");
    EXPECT_EQ(InputScenario::load(dir / "ok.input").event_count(), 2u);
}

TEST(InputScenario, HeldKeysLatchesAndOneFrameEvents) {
    // Events of one frame apply in file order. Presses, mouse forces and commands last only for
    // their own frame, while held keys persist until released.
    auto scenario = InputScenario::parse(
        "0 Up 1\n"
        "2 mouse_force_x +1.5\n"
        "2 Space 1\n"
        "5 Esc 1\n"
        "5 Space 1\n"
        "5 Space 0\n"
        "5 MouseRight 1\n"
        "6 Esc 1\n"
        "7 F1 1\n"
        "7 Play 1\n"
        "10 Up 0\n");
    const auto f0 = scenario.frame(0);
    EXPECT_TRUE(f0.up);
    EXPECT_FALSE(f0.escape_pressed);
    // Frame 2 is skipped: its mouse force never arrives, its key still changes the held keys.
    const auto f3 = scenario.frame(3);
    EXPECT_EQ(f3.mouse_force_x.raw(), 0);
    EXPECT_TRUE(f3.space);
    // Space already held: pressing and releasing it in frame 5 releases it.
    const auto f5 = scenario.frame(5);
    EXPECT_TRUE(f5.escape_pressed);
    EXPECT_TRUE(f5.escape);
    EXPECT_FALSE(f5.space);
    EXPECT_TRUE(f5.mouse_right);
    // Asking for the same frame again repeats its state, since equal frame numbers are allowed.
    EXPECT_EQ(scenario.frame(5), f5);
    const auto f6 = scenario.frame(6);
    EXPECT_FALSE(f6.escape_pressed);  // already held
    EXPECT_TRUE(f6.escape);
    const auto f7 = scenario.frame(7);
    EXPECT_TRUE(f7.f1_pressed);
    EXPECT_EQ(f7.command, UiCommand::Play);
    const auto f9 = scenario.frame(9);
    EXPECT_TRUE(f9.up);
    EXPECT_FALSE(f9.f1_pressed);
    EXPECT_EQ(f9.command, UiCommand::None);
    // After the last event the held keys stay held.
    const auto f50 = scenario.frame(50);
    EXPECT_FALSE(f50.up);
    EXPECT_TRUE(f50.escape && f50.f1 && f50.mouse_right);

    try {
        // Going back from frame 50 to 49 is refused.
        scenario.frame(49);
        ADD_FAILURE();
    } catch (const std::invalid_argument& error) {
        EXPECT_STREQ(error.what(), "input scenario playback frame must be bounded and nondecreasing");
    }
    // Frames beyond max_frame are refused as well.
    EXPECT_THROW(scenario.frame(InputScenario::max_frame + 1), std::invalid_argument);
}

TEST(InputScenario, KeyPressedAndReleasedInOneFrameIsHeldForThatFrame) {
    auto scenario = InputScenario::parse("5 Space 1\n5 Space 0\n8 mouse_force_x -2.5e1\n");
    EXPECT_FALSE(scenario.frame(4).space);
    EXPECT_TRUE(scenario.frame(5).space);
    EXPECT_FALSE(scenario.frame(6).space);
    // "-2.5e1" reads as -25 units, -25600 raw, and applies only in frame 8.
    EXPECT_EQ(scenario.frame(8).mouse_force_x.raw(), -25600);
    EXPECT_EQ(scenario.frame(9).mouse_force_x.raw(), 0);
}

}  // namespace
}  // namespace vrel::game
