// The mouse in the game's window. Each case has an Xvfb of its own, since
// the suite's shared server has one pointer and one keyboard focus that
// parallel tests would fight over. First the run in this process with SDL
// events pushed between updates: the pointer mapped into the menu's canvas
// (the bitmap cursor follows it in a capture), and relative motion turned
// into the race's mouse force by a real mouse only. Then the program itself
// driven by real X pointer events (XTEST): the menu clicked through to the
// race, the cursor following the pointer on the screen.
#include "in_process_run.hpp"
#include "private_x_server.hpp"
#include "program_run.hpp"
#include "report_reader.hpp"
#include "support/opengl/ppm_image.hpp"
#include "support/synthetic/ui_images.hpp"
#include "support/temp_dir.hpp"
#include "ui/resource_names.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

namespace {

namespace fs = std::filesystem;
using vrel::test::InProcessRun;
using vrel::test::PrivateXServer;
using vrel::test::Rgb;
using vrel::test::with;
namespace names = vrel::ui::names;

// A 320 x 240 window shows the 640 x 480 canvas at half size.
const std::vector<std::string> small_window = {"--width", "320", "--height", "240"};

// Window positions for the pointer: on the main menu's first button
// (NewGame), and on the button in the fourth row of the colour screen
// (Forward) and of the ghost screen (StartRace), which share a place.
struct Spot {
    int x = 0;
    int y = 0;
};
constexpr Spot new_game_spot{120, 93};
constexpr Spot fourth_row_spot{120, 155};
// The main menu's second button (settings) and the settings screen's Back.
constexpr Spot settings_spot{120, 108};
constexpr Spot back_spot{120, 186};
// The settings screen's graphics rectangle, and in the graphics panel the
// right half of the QUALITY tab's fourth row (MSAA samples) and APPLY.
constexpr Spot graphics_spot{160, 111};
constexpr Spot msaa_row_spot{200, 88};
constexpr Spot apply_spot{50, 214};

// From the last press of the menu to the race, at 32 updates a second.
constexpr int race_wait_seconds = 16;

// The cursor is an arrow from the pointer down and to the right, 12 pixels
// at half size: the first point lies inside it clear of its border, the
// second on the button to the right of it.
Spot inside_cursor(Spot pointer) {
    return {pointer.x + 3, pointer.y + 8};
}
Spot beside_cursor(Spot pointer) {
    return {pointer.x + 20, pointer.y + 3};
}

// A drawn image's colour; the gamma ramp may move a channel by a step.
bool shows(const Rgb& pixel, std::string_view image) {
    const auto c = vrel::test::synthetic::ui_image_colour(image);
    const Rgb expected{c.red, c.green, c.blue};
    for (std::size_t i = 0; i < 3; ++i)
        if (std::abs(pixel[i] - expected[i]) > 3) return false;
    return true;
}

std::string cursor_image() {
    return std::string(names::cursor_images[0]);
}

// The in-process run on this case's own X server.
class PushedPointer : public ::testing::Test {
protected:
    void SetUp() override {
        server_ = std::make_unique<PrivateXServer>(1024, 768);
        if (const char* display = std::getenv("DISPLAY")) previous_display_ = display;
        ::setenv("DISPLAY", server_->name().c_str(), 1);
    }
    void TearDown() override {
        if (previous_display_.empty())
            ::unsetenv("DISPLAY");
        else
            ::setenv("DISPLAY", previous_display_.c_str(), 1);
        server_.reset();
    }

    // Gives the run's window the keyboard focus, as a click or a window
    // manager would.
    void focus_window() {
        SDL_Window* window = InProcessRun::window();
        ASSERT_NE(window, nullptr);
        const auto number = static_cast<unsigned long>(
            SDL_GetNumberProperty(SDL_GetWindowProperties(window), SDL_PROP_WINDOW_X11_WINDOW_NUMBER, 0));
        server_->focus(number);
    }

    std::unique_ptr<PrivateXServer> server_;
    std::string previous_display_;
    vrel::test::TempDir root_{"pointer"};
    InProcessRun run_;
};

// The menu shows the bitmap cursor where the pointer was mapped; motion of
// another window moves nothing, and losing the focus lets go of the pointer.
TEST_F(PushedPointer, CursorFollowsThePointerIntoTheMenuCanvas) {
    const Spot other{200, 60};
    struct Case {
        const char* label;
        bool focus_lost;
        bool cursor;
    };
    const Case cases[] = {{"motion", false, true}, {"motion, then focus lost", true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const fs::path capture = root_ / (std::string(c.label) + ".ppm");
        const int status = run_.run(
            with({"--game-dir", VREL_SYNTHETIC_IMPORTED_DIR, "--source-frames", "160", "--capture", capture.string()},
                 small_window),
            [&](int update) {
                const SDL_WindowID window = InProcessRun::window_id();
                if (update == 150)
                    vrel::test::push_motion(window, 1, static_cast<float>(new_game_spot.x),
                                            static_cast<float>(new_game_spot.y), 0.0f);
                if (update == 152)
                    vrel::test::push_motion(window + 1000, 1, static_cast<float>(other.x), static_cast<float>(other.y),
                                            0.0f);
                if (update == 152 && c.focus_lost) {
                    SDL_Event lost{};
                    lost.type = SDL_EVENT_WINDOW_FOCUS_LOST;
                    lost.window.windowID = window;
                    vrel::test::push(lost);
                }
            });
        ASSERT_EQ(status, 0);
        const vrel::test::PpmImage frame = vrel::test::read_ppm(capture);
        const Spot in = inside_cursor(new_game_spot);
        const Spot beside = beside_cursor(new_game_spot);
        EXPECT_EQ(shows(frame.at(in.x, in.y), cursor_image()), c.cursor) << "the cursor at the pointer";
        EXPECT_EQ(shows(frame.at(beside.x, beside.y), names::button_art[0][1]), c.cursor)
            << "the button under the pointer shows its hover image";
        const Spot foreign = inside_cursor(other);
        EXPECT_FALSE(shows(frame.at(foreign.x, foreign.y), cursor_image())) << "another window's motion is ignored";
    }
}

// Relative motion of +3 counts before every update: in the race's relative
// mode a real mouse gives 20 x (3 + 3) = 120 in steady state; touch and pen
// motion never count.
TEST_F(PushedPointer, OnlyARealMouseGivesTheRaceItsForce) {
    const fs::path script = root_ / "play.input";
    vrel::test::write_file(script, "0 Play 1\n");
    struct Case {
        const char* label;
        SDL_MouseID mouse;
        int force;
        float history;
    };
    const Case cases[] = {
        {"mouse", 1, 120, 60.0f},
        {"touch", SDL_TOUCH_MOUSEID, 0, 0.0f},
        {"pen", SDL_PEN_MOUSEID, 0, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const fs::path report = root_ / (std::string(c.label) + ".json");
        const int status = run_.run(with({"--game-dir", VREL_SYNTHETIC_IMPORTED_DIR, "--input-script", script.string(),
                                          "--source-frames", "120", "--diagnostics-json", report.string()},
                                         small_window),
                                    [&](int update) {
                                        if (update == 1) focus_window();
                                        vrel::test::push_motion(InProcessRun::window_id(), c.mouse, 10.0f, 10.0f, 3.0f);
                                    });
        ASSERT_EQ(status, 0);
        const std::string json = vrel::test::read_file(report);
        EXPECT_EQ(vrel::test::report_member(json, "mouse", "mode_raw"), "0") << "the race's relative mode";
        EXPECT_EQ(vrel::test::report_member(json, "mouse", "focused"), "true");
        EXPECT_EQ(vrel::test::report_member(json, "mouse", "relative_requested"), "true");
        EXPECT_EQ(vrel::test::report_number(json, "mouse", "force_raw"), c.force) << json;
        EXPECT_EQ(vrel::test::report_number(json, "mouse", "history_x"), c.history);
        EXPECT_EQ(vrel::test::report_number(json, "mouse", "sample_frames"), 120);
    }
}

// The program on an X server of its own, driven like a player with the XTEST
// pointer: the menu's buttons pressed and released through the real X path.
class RealPointer : public ::testing::Test {
protected:
    // Polls `condition` every 50 ms, at most `seconds`.
    static bool wait_until(const std::function<bool()>& condition, double seconds) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (!condition()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return true;
    }

    Rgb pixel(Spot in_window) { return server_.pixel(origin_.x + in_window.x, origin_.y + in_window.y); }
    bool button_shows(Spot pointer, std::string_view image) { return shows(pixel(beside_cursor(pointer)), image); }

    // Waits for the button at `spot` with the art `art`, points at it, checks
    // that the menu saw the pointer there (hover image and the cursor under
    // it), and holds the left button until the menu has taken the press: the
    // button slides away with its screen.
    void click(Spot spot, const vrel::ui::names::ButtonArt& art) {
        SCOPED_TRACE(art[0]);
        ASSERT_TRUE(wait_until([&] { return button_shows(spot, art[0]) || button_shows(spot, art[1]); }, 60))
            << "the button is shown";
        server_.move_to(origin_.x + spot.x, origin_.y + spot.y);
        ASSERT_TRUE(wait_until(
            [&] { return button_shows(spot, art[1]) && shows(pixel(inside_cursor(spot)), cursor_image()); }, 30))
            << "the pointer is over the button and the cursor at the pointer";
        server_.button(1, true);
        const bool taken = wait_until([&] { return !button_shows(spot, art[1]); }, 30);
        server_.button(1, false);
        ASSERT_TRUE(taken) << "the press moved the menu on";
    }

    // Presses and releases the left button at `spot`, held long enough for
    // the updates to see both (the buttons are read once per update).
    void press_and_release(Spot spot) {
        server_.move_to(origin_.x + spot.x, origin_.y + spot.y);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        server_.button(1, true);
        std::this_thread::sleep_for(std::chrono::milliseconds(600));
        server_.button(1, false);
        std::this_thread::sleep_for(std::chrono::milliseconds(600));
    }

    // Starts the game on this server and waits for its window, which gets
    // the keyboard focus as a click or a window manager would give it.
    std::unique_ptr<vrel::test::RunningProgram> start(const std::vector<std::string>& more) {
        auto program = std::make_unique<vrel::test::RunningProgram>(
            with(with({"--game-dir", VREL_SYNTHETIC_IMPORTED_DIR}, more), small_window),
            vrel::test::EnvironmentChanges{{"DISPLAY", server_.name()}}, root_.path());
        wait_until(
            [&] {
                window_ = server_.find_window(game_title).value_or(0);
                return window_ != 0 || !program->running();
            },
            240);
        EXPECT_NE(window_, 0u) << program->err();
        if (window_ == 0) return program;
        const auto origin = server_.origin(window_);
        origin_ = {origin[0], origin[1]};
        server_.focus(window_);
        return program;
    }

    static constexpr const char* game_title = "Dorsac Kestavo - source-native game";
    PrivateXServer server_{1024, 768};
    vrel::test::TempDir root_{"real-pointer"};
    unsigned long window_ = 0;
    Spot origin_;
};

TEST_F(RealPointer, ClickingThroughTheMenuStartsTheRaceAndTheMouseSteers) {
    const fs::path report = root_ / "race.json";
    const auto program = start({"--diagnostics-json", report.string()});
    ASSERT_NE(window_, 0u);

    // Main menu, colour screen, ghost screen.
    ASSERT_NO_FATAL_FAILURE(click(new_game_spot, names::button_art[0]));
    ASSERT_NO_FATAL_FAILURE(click(fourth_row_spot, names::button_art[6]));
    ASSERT_NO_FATAL_FAILURE(click(fourth_row_spot, names::button_art[11]));

    // The race captures the mouse: relative motion steers. Motion goes on
    // until the window is closed, so the last update has its share.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(race_wait_seconds);
    while (std::chrono::steady_clock::now() < until && program->running()) {
        server_.move_by(3, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    server_.request_close(window_);
    const vrel::test::ProgramResult result = program->wait(120);
    ASSERT_EQ(result.status, 0) << result.err;
    const std::string json = vrel::test::read_file(report);
    EXPECT_TRUE(vrel::test::report_member(json, "game", "phase") == "\"race\"" ||
                vrel::test::report_member(json, "game", "phase") == "\"countdown\"")
        << json;
    EXPECT_EQ(vrel::test::report_member(json, "mouse", "relative_requested"), "true") << json;
    EXPECT_GT(vrel::test::report_number(json, "mouse", "force_raw"), 0) << json;
}

// The graphics panel with the pointer: opened from the settings screen, one
// step of its MSAA row, and APPLY, which rebuilds the window and saves the
// value. The panel's hit areas are in the 640 x 480 canvas of this tier.
TEST_F(RealPointer, GraphicsPanelRowAndApplyWithThePointer) {
    const auto program = start({});
    ASSERT_NE(window_, 0u);
    ASSERT_NO_FATAL_FAILURE(click(settings_spot, names::button_art[1]));
    // The settings screen is at rest once its Back button shows; the
    // graphics rectangle lies below it.
    ASSERT_TRUE(wait_until([&] { return button_shows(back_spot, names::button_art[5][0]); }, 60));
    press_and_release(graphics_spot);
    press_and_release(msaa_row_spot);
    press_and_release(apply_spot);
    const bool applied =
        wait_until([&] { return program->err().find("Graphics applied: opengl backend") != std::string::npos; }, 60);
    EXPECT_TRUE(applied) << program->err();
    if (const auto replaced = server_.find_window(game_title)) window_ = *replaced;
    server_.request_close(window_);
    const vrel::test::ProgramResult result = program->wait(120);
    ASSERT_EQ(result.status, 0) << result.err;
    const std::string conf =
        vrel::test::read_file(fs::path(std::getenv("XDG_CONFIG_HOME")) / "dorsac-kestavo" / "runtime.conf");
    EXPECT_NE(conf.find("msaa 1\n"), std::string::npos) << conf;
}

}  // namespace
