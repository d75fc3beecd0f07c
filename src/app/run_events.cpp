/*
 * Routes SDL events for a WindowRun. handle_event sorts each event by kind and passes it to the
 * window, keyboard, mouse or gamepad handler. Those handlers change the run's shared state (quit_,
 * window_changed_, settings_, input_, mouse_, gamepads_), and the loop acts on that state later.
 * Once target_reached_ is set, only quit events and window events other than focus changes get
 * through. Key handling feeds the game's input first and then acts on a few control keys. The
 * vsync and fullscreen toggles write settings_ and republish the graphics status.
 */
#include "app/run_loop.hpp"
#include "app/sdl_error.hpp"
#include "app/window_run.hpp"
#include "rendering/game_session.hpp"
#include "ui/native_ui.hpp"

#include <algorithm>

namespace vrel {

namespace {

// These are compared as plain ints against key.scancode, so they match physical key positions
// whatever the keyboard layout.
constexpr int scancode_v = 25;
constexpr int scancode_escape = 41;
constexpr int scancode_f5 = 62;
constexpr int scancode_f11 = 68;

}  // namespace

void WindowRun::handle_event(const SDL_Event& event) {
    // Read once per event. After the target source frame is reached, input events are dropped so
    // they cannot alter the frozen final state, but quitting and window changes still work.
    const bool restricted = target_reached_;
    if (event.type == SDL_EVENT_QUIT) {
        quit_ = true;
        return;
    }
    if (event.type >= SDL_EVENT_WINDOW_FIRST && event.type <= SDL_EVENT_WINDOW_LAST) {
        // window_id_ is set in set_up, and window events from any other window are ignored.
        if (event.window.windowID != window_id_) return;
        // Focus changes are skipped once restricted, because focus loss would release held input
        // and resync the mouse mode.
        if (restricted && (event.type == SDL_EVENT_WINDOW_FOCUS_GAINED || event.type == SDL_EVENT_WINDOW_FOCUS_LOST))
            return;
        handle_window_event(event);
        return;
    }
    if (restricted) return;
    switch (event.type) {
        case SDL_EVENT_KEY_DOWN:
        case SDL_EVENT_KEY_UP:
            handle_key(event.key);
            break;
        case SDL_EVENT_MOUSE_MOTION:
        case SDL_EVENT_MOUSE_BUTTON_DOWN:
        case SDL_EVENT_MOUSE_BUTTON_UP:
            handle_mouse(event);
            break;
        case SDL_EVENT_GAMEPAD_BUTTON_DOWN:
        case SDL_EVENT_GAMEPAD_BUTTON_UP:
        case SDL_EVENT_GAMEPAD_ADDED:
        case SDL_EVENT_GAMEPAD_REMOVED:
            handle_gamepad(event);
            break;
        default:
            break;
    }
}

void WindowRun::handle_window_event(const SDL_Event& event) {
    SDL_Window* window = backend_->window.get();
    // Fullscreen is read from the window flags rather than settings_, so it also reflects changes
    // made outside toggle_fullscreen.
    const bool fullscreen_now = (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN) != 0;
    switch (event.type) {
        case SDL_EVENT_WINDOW_SHOWN:
        case SDL_EVENT_WINDOW_PIXEL_SIZE_CHANGED:
        case SDL_EVENT_WINDOW_RESTORED:
        case SDL_EVENT_WINDOW_ENTER_FULLSCREEN:
        case SDL_EVENT_WINDOW_LEAVE_FULLSCREEN:
            // These events make the loop re-measure the drawable on its next pass and record the
            // window's actual fullscreen state.
            window_changed_ = true;
            settings_.fullscreen = fullscreen_now;
            break;
        case SDL_EVENT_WINDOW_RESIZED:
            // Only windowed sizes are stored, clamped to the range validate_run accepts. For
            // example, a 100x5000 resize stores 320x4320.
            if (!fullscreen_now) {
                settings_.width = std::clamp(event.window.data1, 320, 7680);
                settings_.height = std::clamp(event.window.data2, 240, 4320);
            }
            window_changed_ = true;
            break;
        case SDL_EVENT_WINDOW_FOCUS_GAINED:
            synchronise_mouse_mode();
            break;
        case SDL_EVENT_WINDOW_FOCUS_LOST:
            // Releasing held keys and buttons on focus loss keeps a key from staying pressed when
            // its release goes to another window.
            release_held_input(input_, mouse_);
            synchronise_mouse_mode();
            break;
        case SDL_EVENT_WINDOW_CLOSE_REQUESTED:
            quit_ = true;
            break;
        default:
            break;
    }
}

void WindowRun::handle_key(const SDL_KeyboardEvent& key) {
    // Keys from the window that a graphics apply replaced still count until the loop clears
    // previous_window_id_, where zero means none.
    const bool own = key.windowID == window_id_ || (previous_window_id_ != 0 && key.windowID == previous_window_id_);
    // Auto-repeat is ignored, so each physical press gives one down event and one up event.
    if (!own || key.repeat) return;
    SDL_Log("Keyboard %s: %s (scancode %d)", key.down ? "down" : "up", SDL_GetKeyName(key.key),
            static_cast<int>(key.scancode));
    // In a game, every key goes to the game's input on both press and release with the current
    // Shift state, including the control keys below.
    if (in_game()) {
        const SDL_Keymod modifiers = SDL_GetModState();
        apply_game_key(input_, static_cast<int>(key.scancode), key.down, (modifiers & SDL_KMOD_SHIFT) != 0);
    }
    // Control keys act on press only.
    if (!key.down) return;
    switch (static_cast<int>(key.scancode)) {
        case scancode_v:
            toggle_vsync();
            break;
        case scancode_escape:
            // In a game, Escape reaches the game only through apply_game_key above.
            if (!in_game()) quit_ = true;
            break;
        case scancode_f5:
            // F5 in a game requests a display/backend rebuild and keeps the session. In inspection
            // it relaunches by quitting with relaunch_status, unless a finite --frames count is
            // running.
            if (in_game()) {
                rebuild_requested_ = true;
            } else if (settings_.frames != 0) {
                SDL_Log("%s", "Inspection restart ignored during finite presented-frame run");
            } else {
                status_ = relaunch_status;
                quit_ = true;
            }
            break;
        case scancode_f11:
            toggle_fullscreen();
            break;
        default:
            break;
    }
}

void WindowRun::toggle_vsync() {
    // The new state is committed only after the backend accepts it. On OpenGL, a refused swap
    // interval leaves settings_.vsync and vsync_mirror_ unchanged.
    const bool requested = !settings_.vsync;
    if (backend_->vulkan) {
        backend_->vulkan_scene->set_vsync(requested);
    } else if (!SDL_GL_SetSwapInterval(requested ? 1 : 0)) {
        SDL_LogWarn(SDL_LOG_CATEGORY_VIDEO, "Cannot request vsync %s: %s; retaining backend swap behavior",
                    requested ? "on" : "off", SDL_GetError());
        return;
    }
    settings_.vsync = requested;
    SDL_Log("Vsync %s", requested ? "on" : "off");
    vsync_mirror_ = requested;
    publish_graphics_status("");
}

void WindowRun::toggle_fullscreen() {
    if (!SDL_SetWindowFullscreen(backend_->window.get(), !settings_.fullscreen)) sdl_error("SDL_SetWindowFullscreen");
    // This flips the stored flag, and the window events that follow rewrite it from the actual
    // window flags.
    settings_.fullscreen = !settings_.fullscreen;
    window_changed_ = true;
    publish_graphics_status("");
}

// The user interface's canvas placed in the window decides where the menu's
// pointer is.
void WindowRun::map_pointer(float x, float y, const char* size_step) {
    int width = 0;
    int height = 0;
    if (!SDL_GetWindowSize(backend_->window.get(), &width, &height)) sdl_error(size_step);
    const ui::UiFrame& frame = session_->ui().frame();
    // The canvas is fitted into the window size, and map converts the window position into canvas
    // coordinates, returning whether that position falls inside the canvas.
    const ui::Viewport viewport = ui::Viewport::fit(width, height, frame.canvas_width, frame.canvas_height);
    input_.menu.inside = viewport.map(x, y, input_.menu.x, input_.menu.y);
}

void WindowRun::handle_mouse(const SDL_Event& event) {
    // Mouse input is used only in a game.
    if (!in_game()) return;
    SDL_Window* window = backend_->window.get();
    const bool relative_now = SDL_GetWindowRelativeMouseMode(window);
    if (event.type == SDL_EVENT_MOUSE_MOTION) {
        if (event.motion.windowID != window_id_) return;
        // Touch and pen input that SDL reports as mouse motion is kept out of the accumulated
        // relative motion.
        const bool real_mouse = event.motion.which != SDL_TOUCH_MOUSEID && event.motion.which != SDL_PEN_MOUSEID;
        // Only horizontal relative motion is accumulated, and only while relative mode is
        // requested, focused and actually active. Without relative mode, the absolute position
        // drives the menu pointer instead.
        if (mouse_.relative_requested && mouse_.focused && real_mouse && relative_now)
            mouse_.accumulated_x += static_cast<double>(event.motion.xrel);
        else if (!relative_now)
            map_pointer(event.motion.x, event.motion.y, "SDL_GetWindowSize for source pointer");
        return;
    }
    if (event.button.windowID != window_id_) return;
    // The pointer is re-mapped before the button state changes, so a press lands where the button
    // went down.
    if (!relative_now) map_pointer(event.button.x, event.button.y, "SDL_GetWindowSize for source pointer click");
    if (event.button.button == SDL_BUTTON_RIGHT)
        input_.held[static_cast<std::size_t>(HeldKey::mouse_right)] = event.button.down;
    if (event.button.button == SDL_BUTTON_LEFT) input_.menu.held = event.button.down;
}

// Button events are only logged. An added gamepad is opened and kept in gamepads_ under its
// joystick id, and its entry is erased on removal.
void WindowRun::handle_gamepad(const SDL_Event& event) {
    switch (event.type) {
        case SDL_EVENT_GAMEPAD_BUTTON_DOWN:
        case SDL_EVENT_GAMEPAD_BUTTON_UP: {
            const char* name = SDL_GetGamepadStringForButton(static_cast<SDL_GamepadButton>(event.gbutton.button));
            SDL_Log("Gamepad %u button %s: %s", static_cast<unsigned>(event.gbutton.which),
                    event.gbutton.down ? "down" : "up", name != nullptr ? name : "(unavailable)");
            break;
        }
        case SDL_EVENT_GAMEPAD_ADDED: {
            const SDL_JoystickID id = event.gdevice.which;
            // A repeated add event for an id that is already open is ignored, so each id is opened
            // once.
            if (gamepads_.contains(id)) break;
            SDL_Gamepad* gamepad = SDL_OpenGamepad(id);
            // A gamepad that fails to open is logged and skipped, and the run continues.
            if (gamepad == nullptr) {
                SDL_Log("Gamepad %u ignored: SDL_OpenGamepad: %s", static_cast<unsigned>(id), SDL_GetError());
                break;
            }
            const char* name = SDL_GetGamepadName(gamepad);
            SDL_Log("Gamepad added: %u %s", static_cast<unsigned>(id), name != nullptr ? name : "(unavailable)");
            gamepads_.emplace(id, gamepad);
            break;
        }
        case SDL_EVENT_GAMEPAD_REMOVED:
            SDL_Log("Gamepad removed: %u", static_cast<unsigned>(event.gdevice.which));
            gamepads_.erase(event.gdevice.which);
            break;
        default:
            break;
    }
}

}  // namespace vrel
