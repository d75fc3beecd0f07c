// Paths of the windowed run loop that a player meets but the other window
// tests never take: the frame limiter beside the 32 Hz clock, a hidden
// window, the ways a --source-frames run can end early, and window keys and
// focus through the event handler. The game runs in this process on the
// suite's Xvfb; a hook after every update pushes events or hides the window.
#include "in_process_run.hpp"
#include "report_reader.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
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

// When each update ran, by SDL's clock. Update 1 runs as the clock starts,
// so update n is due (n - 1) x 31.25 ms after it. The first frame builds
// shaders and can take seconds; the updates due meanwhile run back to back,
// and only after the first wait between two updates is the run on schedule.
class UpdateClock {
public:
    void record() { times_.push_back(SDL_GetTicksNS()); }
    int updates() const { return static_cast<int>(times_.size()); }
    // How late update n ran against its schedule, in ms.
    double lateness_ms(int n) const {
        const double due = static_cast<double>(times_[0]) + (n - 1) * 31.25e6;
        return (static_cast<double>(times_[static_cast<std::size_t>(n - 1)]) - due) / 1e6;
    }
    // The first update that waited for its time and ran on it, once the
    // start's backlog was worked off; 0 while there is none.
    int first_on_schedule() const {
        for (int n = 2; n <= updates(); ++n)
            if (times_[static_cast<std::size_t>(n - 1)] - times_[static_cast<std::size_t>(n - 2)] >= 15'000'000 &&
                lateness_ms(n) < 15.0)
                return n;
        return 0;
    }
    double median_lateness_ms(int first, int last) const {
        std::vector<double> late;
        for (int n = first; n <= last; ++n) late.push_back(lateness_ms(n));
        std::sort(late.begin(), late.end());
        return late[late.size() / 2];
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

// How many updates the checks need once the run is on schedule, and the
// update by which a run gives up waiting for that (a start slower than
// 100 seconds).
constexpr int measured_updates = 64;
constexpr int give_up_update = 3200;

class RunLoopPaths : public ::testing::Test {
protected:
    vrel::test::TempDir root_{"run-loop"};
    InProcessRun run_;
};

// With --frame-limit 20 a frame starts at most every 50 ms, while the updates
// due in between still run on their own schedule: updates held back by the
// limiter's waits would run up to 50 ms late, in pairs.
TEST_F(RunLoopPaths, FrameLimiterSpacesFramesWhileUpdatesKeepTheirClock) {
    const fs::path report = root_ / "limited.json";
    UpdateClock clock;
    int first = 0;
    const int status = run_.run(game({"--frame-limit", "20", "--diagnostics-json", report.string()}), [&](int update) {
        clock.record();
        if (first == 0) first = clock.first_on_schedule();
        if ((first != 0 && update == first + measured_updates) || update == give_up_update) push_quit();
    });
    ASSERT_EQ(status, 0);
    ASSERT_NE(first, 0);
    const std::string json = vrel::test::read_file(report);
    EXPECT_GE(report_number(json, "present_return_interval_ms", "median_ms"), 48.0) << json;
    EXPECT_LE(report_number(json, "", "rendered_frames"), clock.updates() * 20 / 32 + 2) << json;
    EXPECT_LT(clock.median_lateness_ms(first, first + measured_updates), 12.0);
}

// A hidden window draws nothing, but the game goes on updating on time.
TEST_F(RunLoopPaths, HiddenWindowKeepsTheUpdatesAndDrawsNothing) {
    const fs::path report = root_ / "hidden.json";
    UpdateClock clock;
    int hidden_at = 0;
    constexpr int hidden_updates = 50;
    // At 30 frames a second the ring of 512 present intervals still holds the gap at the end.
    const int status = run_.run(game({"--frame-limit", "30", "--diagnostics-json", report.string()}), [&](int update) {
        clock.record();
        if (hidden_at == 0 && clock.first_on_schedule() != 0) {
            hidden_at = update;
            SDL_HideWindow(InProcessRun::window());
        }
        if (hidden_at != 0 && update == hidden_at + hidden_updates) SDL_ShowWindow(InProcessRun::window());
        if ((hidden_at != 0 && update == hidden_at + hidden_updates + 10) || update == give_up_update) push_quit();
    });
    ASSERT_EQ(status, 0);
    ASSERT_NE(hidden_at, 0);
    const double hidden_ms = clock.elapsed_ms(hidden_at, hidden_at + hidden_updates);
    const std::string json = vrel::test::read_file(report);
    EXPECT_GE(report_number(json, "present_return_interval_ms", "max_ms"), hidden_ms * 0.9) << "no frame while hidden\n"
                                                                                            << json;
    EXPECT_LT(clock.median_lateness_ms(hidden_at + 1, hidden_at + hidden_updates), 12.0);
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

}  // namespace
