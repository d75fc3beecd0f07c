#pragma once

// The windowed game run in this process, with a hook after every update:
// the test pushes SDL events, hides the window or looks at the clock between
// updates, on the run's own thread. SDL's log lines are collected.

#include "app/settings.hpp"

#include <SDL3/SDL.h>

#include <functional>
#include <string>
#include <vector>

namespace vrel::test {

class InProcessRun {
public:
    // Called after update `update` (counted from 1) has run.
    using AfterUpdate = std::function<void(int update)>;

    // Parses and checks the arguments as the program does, then runs;
    // returns the run's status. A failure of the run is an exception.
    int run(const std::vector<std::string>& args, AfterUpdate after_update);

    bool logged(const std::string& line) const;
    bool logged_prefix(const std::string& prefix) const;

    // The run's one window (0 when there is none or more than one).
    static SDL_WindowID window_id();
    static SDL_Window* window();

    std::vector<std::string> lines;
    Settings final_settings;
};

// Pushes one event of the run's event queue.
void push(const SDL_Event& event);
void push_key(SDL_WindowID window, SDL_Scancode scancode, bool down);
void push_motion(SDL_WindowID window, SDL_MouseID mouse, float x, float y, float xrel);

}  // namespace vrel::test
