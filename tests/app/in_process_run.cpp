/*
 * Runs the program's windowed runtime inside the test process. It builds an argv from the test's
 * arguments, then parses and checks the settings in the same steps the program takes. It then
 * calls run_runtime with a panel link whose request hook counts updates and calls the test's
 * callback between them, on the run's own thread. For the length of the run, SDL log output is
 * sent into `lines`, so logged and logged_prefix see only what the last run printed. The free
 * helpers build keyboard and motion events and queue them for the run.
 */
#include "in_process_run.hpp"

#include "app/command_line.hpp"
#include "app/run_loop.hpp"
#include "app/run_paths.hpp"
#include "app/window_run.hpp"

#include <gtest/gtest.h>

namespace vrel::test {

namespace {

// SDL log output callback: the userdata is the vector given at registration, category and priority
// are ignored, and each message becomes one entry.
void SDLCALL collect(void* lines, int, SDL_LogPriority, const char* message) {
    static_cast<std::vector<std::string>*>(lines)->emplace_back(message);
}

}  // namespace

int InProcessRun::run(const std::vector<std::string>& args, AfterUpdate after_update) {
    // The first element stands in the program-name slot; the pointers from c_str stay valid
    // because `args` outlives the run.
    std::vector<const char*> argv{"dorsac-kestavo"};
    for (const auto& arg : args) argv.push_back(arg.c_str());
    Settings settings = parse_arguments(static_cast<int>(argv.size()), argv.data()).settings;
    check_game_directory(settings, stderr);
    resolve_asset_selections(settings);
    check_input_script(settings);
    check_output_paths(settings);
    int updates = 0;
    GraphicsPanelLink link;
    // The run asks for the panel's request once after every update.
    link.take_request = [&]() -> std::optional<Settings> {
        // Pre-increment makes the first call see 1; returning nullopt means the panel asks for no
        // new settings, so the run goes on unchanged.
        after_update(++updates);
        return std::nullopt;
    };
    // Cleared first so that lines from an earlier run on the same object do not satisfy logged.
    lines.clear();
    SDL_SetLogOutputFunction(&collect, &lines);
    // The destructor runs on a normal return and when run_runtime throws, so SDL never keeps
    // calling collect with a pointer to this object's vector.
    struct RestoreLog {
        ~RestoreLog() { SDL_SetLogOutputFunction(SDL_GetDefaultLogOutputFunction(), nullptr); }
    } restore;
    const int status = run_runtime(settings, link);
    // Copied after the run so the test can inspect the settings as they stand when run_runtime
    // returns.
    final_settings = settings;
    return status;
}

bool InProcessRun::logged(const std::string& line) const {
    for (const auto& entry : lines)
        if (entry == line) return true;
    return false;
}

bool InProcessRun::logged_prefix(const std::string& prefix) const {
    for (const auto& entry : lines)
        if (entry.starts_with(prefix)) return true;
    return false;
}

SDL_Window* InProcessRun::window() {
    int count = 0;
    SDL_Window** windows = SDL_GetWindows(&count);
    // Null unless there is exactly one window; zero or several windows both give null.
    // SDL_GetWindows returns an allocated array, which must be freed even when its contents go
    // unused.
    SDL_Window* window = count == 1 ? windows[0] : nullptr;
    SDL_free(windows);
    return window;
}

SDL_WindowID InProcessRun::window_id() {
    SDL_Window* one = window();
    // 0 serves as "no window", matching window() returning null.
    return one != nullptr ? SDL_GetWindowID(one) : 0;
}

void push(const SDL_Event& event) {
    SDL_Event copy = event;
    // SDL_PushEvent takes a non-const pointer, hence the local copy; on failure the assertion ends
    // only this helper, and SDL's error text is reported.
    ASSERT_TRUE(SDL_PushEvent(&copy)) << SDL_GetError();
}

void push_key(SDL_WindowID window, SDL_Scancode scancode, bool down) {
    SDL_Event event{};
    event.type = down ? SDL_EVENT_KEY_DOWN : SDL_EVENT_KEY_UP;
    event.key.windowID = window;
    event.key.scancode = scancode;
    // The keycode is derived from the scancode with no modifiers, so tests only have to name the
    // scancode.
    event.key.key = SDL_GetKeyFromScancode(scancode, SDL_KMOD_NONE, false);
    event.key.down = down;
    push(event);
}

void push_motion(SDL_WindowID window, SDL_MouseID mouse, float x, float y, float xrel) {
    SDL_Event event{};
    event.type = SDL_EVENT_MOUSE_MOTION;
    event.motion.windowID = window;
    event.motion.which = mouse;
    event.motion.x = x;
    event.motion.y = y;
    event.motion.xrel = xrel;
    push(event);
}

}  // namespace vrel::test
