// Paths of the windowed run loop that a player meets but the other window
// tests never take: the frame limiter beside the 32 Hz clock, a hidden
// window, the ways a --source-frames run can end early, and window keys and
// focus through the event handler. The game runs in this process on the
// suite's Xvfb; a hook after every update pushes events or hides the window.
#include "in_process_run.hpp"
#include "report_reader.hpp"

#include "app/window_run.hpp"
#include "rendering/vulkan/vulkan_scene_impl.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;
using vrel::test::InProcessRun;
using vrel::test::report_member;
using vrel::test::report_number;

std::vector<std::string> game(std::vector<std::string> more) {
    std::vector<std::string> args{"--game-dir", VREL_SYNTHETIC_IMPORTED_DIR, "--width", "320", "--height", "240"};
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

// The run loop's clock and event wait, taken over by a test: time stands
// still while the run works and moves by what the loop waits for, and by a
// small cost for every look at the clock, so that a loop that never waits
// still advances it. The pacing a run shows on it is the loop's own, the same
// on an idle machine and a busy one. A wait lets the window system's events
// in for at most a real millisecond; an event ends the wait at once.
class SteppedClock {
public:
    static constexpr std::uint64_t look_cost_ns = 50'000;

    SteppedClock() {
        time_ns_ = 1'000'000'000;
        vrel::run_clock = {&look, &wait};
    }
    ~SteppedClock() { vrel::run_clock = {}; }
    SteppedClock(const SteppedClock&) = delete;
    SteppedClock& operator=(const SteppedClock&) = delete;

    // The time, without the cost of a look.
    static std::uint64_t time_ns() { return time_ns_; }

private:
    static std::uint64_t look() { return time_ns_ += look_cost_ns; }
    static bool wait(SDL_Event* event, Sint32 milliseconds) {
        if (SDL_WaitEventTimeout(event, 1)) return true;
        time_ns_ += static_cast<std::uint64_t>(milliseconds) * 1'000'000;
        return false;
    }

    static inline std::uint64_t time_ns_ = 0;
};

// When each update ran, by the run's clock. Update 1 runs as the clock
// starts, so update n is due (n - 1) x 31.25 ms after it.
class UpdateClock {
public:
    void record(std::uint64_t now_ns) { times_.push_back(now_ns); }
    int updates() const { return static_cast<int>(times_.size()); }
    // How late update n ran against its schedule, in ms.
    double lateness_ms(int n) const {
        const double due = static_cast<double>(times_[0]) + (n - 1) * 31.25e6;
        return (static_cast<double>(times_[static_cast<std::size_t>(n - 1)]) - due) / 1e6;
    }
    // The earliest and the latest of the updates first..last against their schedule, in ms.
    std::pair<double, double> lateness_range_ms(int first, int last) const {
        std::pair<double, double> range{lateness_ms(first), lateness_ms(first)};
        for (int n = first; n <= last; ++n) {
            range.first = std::min(range.first, lateness_ms(n));
            range.second = std::max(range.second, lateness_ms(n));
        }
        return range;
    }
    double elapsed_ms(int first, int last) const {
        return static_cast<double>(times_[static_cast<std::size_t>(last - 1)] -
                                   times_[static_cast<std::size_t>(first - 1)]) /
               1e6;
    }

private:
    std::vector<std::uint64_t> times_;
};

// Ends a run without --source-frames, as closing the window would.
void push_quit() {
    SDL_Event quit{};
    quit.type = SDL_EVENT_QUIT;
    vrel::test::push(quit);
}

// The update by which a run on SDL's clock gives up waiting for what it
// needs (a start slower than 100 seconds).
constexpr int give_up_update = 3200;

class RunLoopPaths : public ::testing::Test {
protected:
    vrel::test::TempDir root_{"run-loop"};
    InProcessRun run_;
};

// With --frame-limit 20 a frame starts at most every 50 ms, while the updates
// due in between still run on their own schedule: updates held back by the
// limiter's waits would run up to 50 ms late, in pairs. On the stepped clock
// a frame is at least 50 ms after the one before, and less than 2 ms more
// (waits are whole milliseconds), and every update runs within 2 ms after its
// time (update 1, the reference, ran a few looks after the clock started).
TEST_F(RunLoopPaths, FrameLimiterSpacesFramesWhileUpdatesKeepTheirClock) {
    const fs::path report = root_ / "limited.json";
    const SteppedClock stepped;
    UpdateClock clock;
    constexpr int updates = 64;
    const int status = run_.run(game({"--frame-limit", "20", "--diagnostics-json", report.string()}), [&](int update) {
        clock.record(SteppedClock::time_ns());
        if (update == updates) push_quit();
    });
    ASSERT_EQ(status, 0);
    ASSERT_EQ(clock.updates(), updates);
    const std::string json = vrel::test::read_file(report);
    EXPECT_GE(report_number(json, "present_return_interval_ms", "min_ms"), 50.0) << json;
    EXPECT_LT(report_number(json, "present_return_interval_ms", "max_ms"), 52.0) << json;
    EXPECT_LE(report_number(json, "", "rendered_frames"), updates * 20 / 32 + 2) << json;
    const auto [earliest, latest] = clock.lateness_range_ms(1, updates);
    EXPECT_GT(earliest, -1.0);
    EXPECT_LT(latest, 2.0);
}

// A hidden window draws nothing, but the game goes on updating on time.
TEST_F(RunLoopPaths, HiddenWindowKeepsTheUpdatesAndDrawsNothing) {
    const fs::path report = root_ / "hidden.json";
    const SteppedClock stepped;
    UpdateClock clock;
    constexpr int hidden_at = 10;
    constexpr int hidden_updates = 50;
    // At 30 frames a second the ring of 512 present intervals still holds the gap at the end.
    const int status = run_.run(game({"--frame-limit", "30", "--diagnostics-json", report.string()}), [&](int update) {
        clock.record(SteppedClock::time_ns());
        if (update == hidden_at) SDL_HideWindow(InProcessRun::window());
        if (update == hidden_at + hidden_updates) SDL_ShowWindow(InProcessRun::window());
        if (update == hidden_at + hidden_updates + 10) push_quit();
    });
    ASSERT_EQ(status, 0);
    const double hidden_ms = clock.elapsed_ms(hidden_at, hidden_at + hidden_updates);
    const std::string json = vrel::test::read_file(report);
    EXPECT_GE(report_number(json, "present_return_interval_ms", "max_ms"), hidden_ms * 0.9) << "no frame while hidden\n"
                                                                                            << json;
    const auto [earliest, latest] = clock.lateness_range_ms(hidden_at + 1, hidden_at + hidden_updates);
    EXPECT_GT(earliest, -1.0);
    EXPECT_LT(latest, 2.0);
}

// A --source-frames run that ends without the frame after its target fails
// with status 1 and names why.
TEST_F(RunLoopPaths, FiniteRunsThatEndEarlyNameTheirReason) {
    const fs::path quit_script = root_ / "quit.input";
    vrel::test::write_file(quit_script, "10 Quit 1\n");
    std::thread late_quit;
    struct Case {
        const char* reason;
        std::vector<std::string> args;
        InProcessRun::AfterUpdate after_update;
    };
    const Case cases[] = {
        {"source_quit_before_source_target", {"--input-script", quit_script.string()}, [](int) {}},
        // The target's update runs while the window is hidden, so no frame can
        // follow it before the quit arrives.
        {"quit_before_final_source_presentation",
         {},
         [&](int update) {
             if (update != 39) return;
             SDL_HideWindow(InProcessRun::window());
             late_quit = std::thread([] {
                 std::this_thread::sleep_for(std::chrono::milliseconds(400));
                 SDL_Event quit{};
                 quit.type = SDL_EVENT_QUIT;
                 SDL_PushEvent(&quit);
             });
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        const fs::path report = root_ / (std::string(c.reason) + ".json");
        std::vector<std::string> args = game({"--source-frames", "40", "--diagnostics-json", report.string()});
        args.insert(args.end(), c.args.begin(), c.args.end());
        const int status = run_.run(args, c.after_update);
        if (late_quit.joinable()) late_quit.join();
        EXPECT_EQ(status, 1);
        EXPECT_TRUE(run_.logged_prefix(std::string("Finite source stop failed: ") + c.reason + "; requested 40 "));
        const std::string json = vrel::test::read_file(report);
        EXPECT_EQ(report_member(json, "", "finite_stop_failure_reason"), std::string("\"") + c.reason + "\"");
        EXPECT_EQ(report_member(json, "", "target_reached"), "false");
    }
}

// F11 through the event handler switches the window to fullscreen and back,
// and the run's settings follow.
TEST_F(RunLoopPaths, F11TogglesFullscreen) {
    for (const int presses : {1, 2}) {
        SCOPED_TRACE(presses);
        const int status = run_.run(game({"--source-frames", "40"}), [&](int update) {
            if (update <= presses) {
                vrel::test::push_key(InProcessRun::window_id(), SDL_SCANCODE_F11, true);
                vrel::test::push_key(InProcessRun::window_id(), SDL_SCANCODE_F11, false);
            }
        });
        EXPECT_EQ(status, 0);
        EXPECT_TRUE(run_.logged("Keyboard down: F11 (scancode 68)"));
        EXPECT_EQ(run_.final_settings.fullscreen, presses == 1);
    }
}

// After F5 has replaced the window, a key of the old one counts only until
// the loop's next iteration has read the keyboard back; later it is ignored
// like any other window's, while the new window's keys count. Without a frame
// limit, an update that waited for its time runs in a later iteration than
// the one before it.
TEST_F(RunLoopPaths, KeysOfAReplacedWindowStopCounting) {
    SDL_WindowID first = 0;
    int replaced_at = 0;
    int pushed_at = 0;
    std::uint64_t previous = 0;
    const int status = run_.run(game({"--frame-limit", "0"}), [&](int update) {
        const SDL_WindowID now = InProcessRun::window_id();
        const std::uint64_t time = SDL_GetTicksNS();
        const bool waited = time - std::exchange(previous, time) >= 15'000'000;
        if (update == 1) {
            first = now;
            vrel::test::push_key(now, SDL_SCANCODE_F5, true);
            vrel::test::push_key(now, SDL_SCANCODE_F5, false);
        }
        if (replaced_at == 0 && now != first) replaced_at = update;
        if (replaced_at != 0 && update > replaced_at && waited && pushed_at == 0) {
            pushed_at = update;
            vrel::test::push_key(first, SDL_SCANCODE_C, true);
            vrel::test::push_key(first, SDL_SCANCODE_C, false);
            vrel::test::push_key(now, SDL_SCANCODE_S, true);
            vrel::test::push_key(now, SDL_SCANCODE_S, false);
        }
        if ((pushed_at != 0 && update == pushed_at + 5) || update == give_up_update) push_quit();
    });
    EXPECT_EQ(status, 0);
    ASSERT_NE(replaced_at, 0) << "F5 rebuilt the window";
    ASSERT_NE(pushed_at, 0);
    EXPECT_TRUE(run_.logged_prefix("Graphics applied: opengl backend"));
    EXPECT_TRUE(run_.logged("Keyboard down: S (scancode 22)")) << "the new window's key";
    EXPECT_FALSE(run_.logged("Keyboard down: C (scancode 6)")) << "the old window's key, after the next iteration";
}

// While only the frame after the --source-frames target is awaited, the
// handler acts on quit and window events alone. The window is hidden once
// the target's update is near, so that the loop waits for events after it;
// the keys and gamepad events that arrive then change and log nothing, and
// the quit still ends the run.
TEST_F(RunLoopPaths, AfterTheTargetOnlyQuitAndWindowEventsCount) {
    std::thread late_events;
    const int status = run_.run(game({"--source-frames", "40"}), [&](int update) {
        if (update != 39) return;
        const SDL_WindowID window = InProcessRun::window_id();
        SDL_HideWindow(InProcessRun::window());
        late_events = std::thread([window] {
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            for (const SDL_Scancode key : {SDL_SCANCODE_V, SDL_SCANCODE_F11, SDL_SCANCODE_SPACE}) {
                vrel::test::push_key(window, key, true);
                vrel::test::push_key(window, key, false);
            }
            SDL_Event event{};
            event.type = SDL_EVENT_GAMEPAD_ADDED;
            event.gdevice.which = 424242;
            vrel::test::push(event);
            event = SDL_Event{};
            event.type = SDL_EVENT_GAMEPAD_BUTTON_DOWN;
            event.gbutton.which = 424242;
            event.gbutton.button = SDL_GAMEPAD_BUTTON_SOUTH;
            event.gbutton.down = true;
            vrel::test::push(event);
            push_quit();
        });
    });
    late_events.join();
    EXPECT_EQ(status, 1);
    EXPECT_TRUE(run_.logged_prefix("Finite source stop failed: quit_before_final_source_presentation; "))
        << "the target's update ran before the events and the quit ended the wait";
    EXPECT_FALSE(run_.logged_prefix("Keyboard ")) << "keys are not even logged";
    EXPECT_FALSE(run_.logged_prefix("Vsync "));
    EXPECT_FALSE(run_.logged_prefix("Gamepad "));
    EXPECT_FALSE(run_.final_settings.fullscreen) << "F11 was ignored";
    EXPECT_TRUE(run_.final_settings.vsync) << "V was ignored";
}

// Gamepads are opened when they arrive, their buttons logged and their
// handles closed when they leave; one that cannot be opened is logged and
// ignored. SDL's virtual joystick stands in for a real pad.
TEST_F(RunLoopPaths, GamepadsAreOpenedLoggedAndClosed) {
    SDL_JoystickID pad = 0;
    bool pressed = false;
    // Parallel tests share the suite's display and its one keyboard focus;
    // the pad's presses must count whichever window has it.
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    const int status = run_.run(game({"--source-frames", "40"}), [&](int update) {
        if (update == 2) {
            SDL_VirtualJoystickDesc pad_description;
            SDL_INIT_INTERFACE(&pad_description);
            pad_description.type = SDL_JOYSTICK_TYPE_GAMEPAD;
            pad_description.naxes = SDL_GAMEPAD_AXIS_COUNT;
            pad_description.nbuttons = SDL_GAMEPAD_BUTTON_COUNT;
            pad_description.name = "Stand-in pad";
            pad = SDL_AttachVirtualJoystick(&pad_description);
            ASSERT_NE(pad, 0u) << SDL_GetError();
        }
        if (update == 5) {
            // The run opened the pad by now; its joystick takes the virtual presses.
            SDL_Joystick* joystick = SDL_GetJoystickFromID(pad);
            ASSERT_NE(joystick, nullptr) << "the run keeps the pad open";
            pressed = SDL_SetJoystickVirtualButton(joystick, SDL_GAMEPAD_BUTTON_SOUTH, true);
            // A second arrival of the same pad opens nothing more; an id no device has is refused.
            SDL_Event event{};
            event.type = SDL_EVENT_GAMEPAD_ADDED;
            event.gdevice.which = pad;
            vrel::test::push(event);
            event.gdevice.which = 424242;
            vrel::test::push(event);
        }
        if (update == 8) {
            SDL_SetJoystickVirtualButton(SDL_GetJoystickFromID(pad), SDL_GAMEPAD_BUTTON_SOUTH, false);
        }
        if (update == 11) SDL_DetachVirtualJoystick(pad);
        if (update == 14) {
            EXPECT_EQ(SDL_GetJoystickFromID(pad), nullptr) << "the run closed its handle";
        }
    });
    SDL_ResetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS);
    EXPECT_EQ(status, 0);
    ASSERT_TRUE(pressed);
    const std::string id = std::to_string(pad);
    const auto count = [&](const std::string& line) { return std::count(run_.lines.begin(), run_.lines.end(), line); };
    EXPECT_EQ(std::count_if(run_.lines.begin(), run_.lines.end(),
                            [&](const std::string& line) { return line.starts_with("Gamepad added: " + id + " "); }),
              1);
    EXPECT_EQ(count("Gamepad " + id + " button down: a"), 1);
    EXPECT_EQ(count("Gamepad " + id + " button up: a"), 1);
    EXPECT_EQ(count("Gamepad removed: " + id), 1);
    EXPECT_TRUE(run_.logged_prefix("Gamepad 424242 ignored: SDL_OpenGamepad: "));
}

// The drawable as the Vulkan scene reads it: empty for its next
// `empty_answers` reads, so that no swapchain can be made and a draw presents
// nothing, a window size this display cannot make. The loop's own measures of
// the window are counted.
int empty_answers = 0;
int loop_measures = 0;

bool scene_drawable(SDL_Window* window, int* width, int* height) {
    if (empty_answers == 0) return SDL_GetWindowSizeInPixels(window, width, height);
    --empty_answers;
    *width = 0;
    *height = 0;
    return true;
}

bool counted_measure(SDL_Window* window, int* width, int* height) {
    ++loop_measures;
    return SDL_GetWindowSizeInPixels(window, width, height);
}

// A Vulkan draw that presents nothing is not a failure: the loop measures the
// window again at its next iteration and draws on, and the run reaches its
// target; the report counts every draw attempt among the frame-work samples
// but only the presented frames. With the fix each failed draw costs the
// scene two reads (the loop's resize, then the swapchain), without it one.
TEST_F(RunLoopPaths, VulkanDrawThatPresentsNothingRemeasuresTheWindow) {
    const fs::path report = root_ / "unpresented.json";
    ::setenv("VREL_VULKAN_VALIDATION", "1", 1);
    vrel::rendering::vulkan_drawable_size_hook = &scene_drawable;
    vrel::run_window_calls.window_size_in_pixels = &counted_measure;
    empty_answers = 0;
    int measured_before = 0;
    const int status = run_.run(game({"--renderer", "vulkan", "--source-frames", "120", "--frame-limit", "0",
                                      "--diagnostics-json", report.string()}),
                                [&](int update) {
                                    if (update != 10) return;
                                    // The window "changed": the loop measures it and the scene finds no pixels.
                                    measured_before = loop_measures;
                                    empty_answers = 6;
                                    SDL_Event changed{};
                                    changed.type = SDL_EVENT_WINDOW_PIXEL_SIZE_CHANGED;
                                    changed.window.windowID = InProcessRun::window_id();
                                    vrel::test::push(changed);
                                });
    vrel::rendering::vulkan_drawable_size_hook = nullptr;
    vrel::run_window_calls = {};
    ::unsetenv("VREL_VULKAN_VALIDATION");
    EXPECT_EQ(status, 0) << "the frame after the target was presented";
    EXPECT_EQ(empty_answers, 0) << "frames were drawn while the drawable was empty";
    for (const auto& line : run_.lines) EXPECT_FALSE(line.starts_with("Vulkan validation:")) << line;
    const std::string json = vrel::test::read_file(report);
    const double attempts = report_number(json, "frame_cpu_elapsed_until_draw_return_ms", "total_samples");
    const double unpresented = attempts - report_number(json, "", "rendered_frames");
    EXPECT_GE(unpresented, 2.0) << json;
    // One measure for the event, and one after every draw that presented nothing.
    EXPECT_GE(loop_measures - measured_before, unpresented + 1.0);
}

}  // namespace
