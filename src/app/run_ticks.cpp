/*
 * Drives the fixed-step game updates of a window run and keeps SDL's relative mouse capture in
 * line with the game's mouse mode. tick is called with the current time in nanoseconds; for each
 * update that has fallen due it drains SDL events, refreshes capture, mouse force and buttons,
 * advances the session and clears one-shot input. mouse_ remembers the window, mode and focus last
 * applied, which is what lets synchronise_mouse_mode skip SDL when nothing changed.
 */
#include "app/sdl_error.hpp"
#include "app/window_run.hpp"
#include "rendering/game_session.hpp"

#include <stdexcept>

namespace vrel {

// The game's mouse mode decides relative capture while the window has focus;
// SDL is only asked when the mode, the window or the focus changed.
void WindowRun::synchronise_mouse_mode() {
    if (!in_game()) return;
    SDL_Window* window = backend_->window.get();
    const std::int32_t mode = session_->source_mouse_mode();
    const std::uint32_t window_id = SDL_GetWindowID(window);
    const bool focused = (SDL_GetWindowFlags(window) & SDL_WINDOW_INPUT_FOCUS) != 0;
    if (mouse_.window_id == window_id && mouse_.mode_raw == mode && mouse_.focused == focused) return;
    // Capture only when focused and the mode's pointer bit is clear; a visible pointer or an
    // unfocused window releases the mouse.
    const bool wanted = focused && (mode & mouse_mode_pointer_bit) == 0;
    if (SDL_GetWindowRelativeMouseMode(window) != wanted) {
        if (!SDL_SetWindowRelativeMouseMode(window, wanted))
            sdl_error("SDL_SetWindowRelativeMouseMode for source MOUSE_MODE");
        // Read back after a call that reported success, so capture that did not take effect still
        // stops the run.
        if (SDL_GetWindowRelativeMouseMode(window) != wanted)
            throw std::runtime_error("SDL did not honor source MOUSE_MODE relative capture");
    }
    // The cache is updated only after SDL agreed, so a changed state is retried on the next call.
    mouse_.window_id = window_id;
    mouse_.mode_raw = mode;
    mouse_.focused = focused;
    mouse_.relative_requested = wanted;
}

void WindowRun::read_mouse_buttons_now() {
    float x = 0.0f;
    float y = 0.0f;
    // The position is discarded; buttons are sampled at update time, not taken from events.
    const SDL_MouseButtonFlags buttons = SDL_GetMouseState(&x, &y);
    read_mouse_buttons(input_, mouse_.focused, (buttons & SDL_BUTTON_LMASK) != 0, (buttons & SDL_BUTTON_RMASK) != 0);
}

// Runs every update that has fallen due on the 32 Hz schedule; input that
// arrives between two of them reaches the next one.
void WindowRun::tick(std::uint64_t now) {
    if (!in_game() || target_reached_) return;
    int width = 0;
    int height = 0;
    SDL_Window* window = backend_->window.get();
    if (!SDL_GetWindowSizeInPixels(window, &width, &height)) sdl_error("SDL_GetWindowSizeInPixels for source camera");
    // A zero size, as for a minimised window, leaves the previous viewport in place.
    if (width > 0 && height > 0)
        session_->set_viewport(width, height, (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN) != 0);
    // Catches up on missed time: if now is 2.5 intervals past next_update_, three updates run and
    // next_update_ ends past now.
    while (!quit_ && now >= next_update_) {
        SDL_Event event;
        while (SDL_PollEvent(&event)) handle_event(event);
        if (quit_) break;
        synchronise_mouse_mode();
        take_mouse_force(mouse_, input_);
        read_mouse_buttons_now();
        // Scheduled time, not wall time, so every update sees an exact multiple of the interval;
        // 1.5e9 ns after start gives 1.5 seconds.
        const double seconds = static_cast<double>(next_update_ - run_start_) / 1'000'000'000.0;
        session_->update(input_snapshot(input_), input_.menu, seconds);
        // source_frames 0 means no target; the run stops only when the counts match exactly.
        target_reached_ = settings_.source_frames != 0 && settings_.source_frames == session_->source_frames();
        clear_one_shot_input(input_, mouse_);
        // Leaves next_update_ unadvanced, and the early return above stops all further updates.
        if (target_reached_) break;
        next_update_ += update_interval_ns;
        check_graphics_requests();
        synchronise_mouse_mode();
        if (session_->finished()) {
            session_quit_ = true;
            quit_ = true;
            break;
        }
    }
    // Checked after the loop, even when no update fell due, so an audio failure ends the run on
    // the next tick.
    const std::string error = session_->audio().error();
    if (!error.empty()) throw std::runtime_error("Native game audio stream: " + error);
}

}  // namespace vrel
