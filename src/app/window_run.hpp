#pragma once

// The state of one windowed run and the parts of the loop that work on it:
// the event handler, the mouse-mode synchroniser, the OpenGL frame and the
// gathering of the diagnostics report. Everything runs on the main thread.

#include "app/backend.hpp"
#include "app/live_input.hpp"
#include "app/run_clock.hpp"
#include "app/runtime_diagnostics.hpp"
#include "app/settings.hpp"
#include "assets/gpu_image_runtime_context.hpp"
#include "audio/audio.hpp"
#include "rendering/frame_snapshot.hpp"
#include "rendering/render_scene.hpp"

#include <SDL3/SDL.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace vrel {

class GameSession;

inline constexpr std::uint64_t update_interval_ns = 31'250'000;
inline constexpr std::uint64_t longest_wait_ns = 100'000'000;

struct GamepadCloser {
    void operator()(SDL_Gamepad* gamepad) const { SDL_CloseGamepad(gamepad); }
};
using GamepadTable = std::map<SDL_JoystickID, std::unique_ptr<SDL_Gamepad, GamepadCloser>>;

// The sound of an inspection with --audio.
struct InspectionAudio {
    std::unique_ptr<audio::Audio> mixer;
    audio::ClipPtr clip;
    std::uint64_t voice = 0;
};

// The one-shot clock of the clip "donus" when no percentage was given.
struct DonusClock {
    bool active = false;
    float percentage = 0.0f;
    float sampled = 0.0f;
    std::uint64_t last_advance = 0;  // 0: none yet
};

// Why a --source-frames run ended without the frame after its target.
inline constexpr const char* reason_quit_before_final = "quit_before_final_source_presentation";
inline constexpr const char* reason_source_quit = "source_quit_before_source_target";
inline constexpr const char* reason_window_quit = "window_quit_before_source_target";
inline constexpr const char* reason_present_budget = "present_budget_before_source_target";

// What the run loop reports to the in-game graphics panel: the settings in
// effect with the window's size and mode, the backend's capabilities and
// resolved graphics, the ray-effect masks, the backend's name, its notes, the
// outcome of the last Apply (empty on success) and the v-sync state.
struct GraphicsPanelStatus {
    Settings settings;
    rendering::quality::GraphicsCapabilities capabilities;
    rendering::quality::ResolvedGraphics resolved;
    std::uint32_t rt_supported = 0;
    std::uint32_t rt_active = 0;
    std::string renderer;
    std::string detail;
    std::string message;
    std::optional<bool> vsync;
};

// The in-game graphics panel as the run loop reaches it: a request taken once
// per update and the status handed back. Either may be empty.
struct GraphicsPanelLink {
    std::function<std::optional<Settings>()> take_request;
    std::function<void(const GraphicsPanelStatus&)> configure;
};

// Every image the new device of a graphics apply must hold, checked against
// its texture limit and mipmap support; throws on the first that does not fit.
void validate_source_gpu_images(const rendering::RenderScene& scene, const ui::UiFrame& frame, unsigned limit,
                                bool mipmaps);

// The frame's scene counts into the report's record, with an entry naming
// each omitted sprite of a known reason, at most the record's cap of them.
void gather_scene_counts(RuntimeDiagnostics& record, const rendering::FrameSnapshot& snapshot);

// Whether an apply carries out the panel's request or F5's rebuild.
enum class GraphicsRequest : std::uint8_t { panel, rebuild };

// SDL calls of a run on its windows and contexts that tests steer: the
// window's sizes as the loop re-measures them and graphics apply checks them,
// and the context switches of graphics apply. A test replaces one member to
// reach a size or a failure its display never gives; the program keeps SDL's.
struct RunWindowCalls {
    bool (*window_size)(SDL_Window* window, int* width, int* height) = &SDL_GetWindowSize;
    bool (*window_size_in_pixels)(SDL_Window* window, int* width, int* height) = &SDL_GetWindowSizeInPixels;
    bool (*make_current)(SDL_Window* window, SDL_GLContext context) = &SDL_GL_MakeCurrent;
};
extern RunWindowCalls run_window_calls;

class WindowRun {
public:
    explicit WindowRun(Settings& settings);
    ~WindowRun();
    WindowRun(const WindowRun&) = delete;
    WindowRun& operator=(const WindowRun&) = delete;

    // Sets up the scene, loops and leaves; returns 0, 1 or relaunch_status.
    int run();

    // Parts of the loop, public so that they can be driven one at a time.
    void handle_event(const SDL_Event& event);
    void synchronise_mouse_mode();
    // Connects the in-game graphics panel; set before run().
    void set_graphics_panel(GraphicsPanelLink link);

private:
    void set_up();
    void loop();
    int leave();
    void render_frame();
    void render_opengl_frame(bool captured, std::uint64_t frame_start_ns);
    // True when the Vulkan scene presented the frame.
    bool render_vulkan_frame(bool captured, std::uint64_t frame_start_ns);
    void book_presentation(std::uint64_t returned_ns);
    void resize_drawable();
    bool wait_for_event(std::uint64_t timeout_ns);
    void gather_diagnostics(std::string_view failure_reason, bool succeeded);
    void handle_window_event(const SDL_Event& event);
    void handle_key(const SDL_KeyboardEvent& key);
    void handle_gamepad(const SDL_Event& event);
    void toggle_vsync();
    void toggle_fullscreen();
    void handle_mouse(const SDL_Event& event);
    void map_pointer(float x, float y, const char* size_step);
    void set_up_game();
    void set_up_inspection();
    void tick(std::uint64_t now);
    void read_mouse_buttons_now();
    // The held keys and Shift from SDL's keyboard state.
    void reread_keyboard();
    void check_graphics_requests();
    void apply_graphics(Settings copy, GraphicsRequest origin);
    void publish_graphics_status(std::string_view message);
    // Tells the panel again when the OpenGL quality pipeline dropped a
    // feature since it last heard from the run.
    void republish_quality_drop();
    bool in_game() const { return session_ != nullptr; }

    std::unique_ptr<GameSession> session_;

    Settings& settings_;
    std::unique_ptr<Backend> backend_;
    std::optional<rendering::RenderScene> inspection_scene_;
    rendering::FrameSnapshot snapshot_;
    rendering::NativeGameVisualState inspection_visual_{};
    rendering::SourceLightingState inspection_lighting_{};
    assets::GpuImageRuntimeContext gpu_context_{};
    bool prepared_mip_support_ = false;
    std::uint32_t window_id_ = 0;
    std::uint32_t previous_window_id_ = 0;
    bool quit_ = false;
    bool target_reached_ = false;
    bool session_quit_ = false;
    bool window_changed_ = true;
    bool rebuild_requested_ = false;
    int status_ = 0;
    bool vsync_mirror_ = false;
    std::uint64_t next_update_ = 0;
    std::uint64_t run_start_ = 0;
    std::uint64_t frame_interval_ = 0;
    std::uint64_t frame_start_ = 0;
    std::uint64_t render_start_ = 0;
    std::uint64_t presented_ = 0;
    std::optional<std::uint64_t> previous_present_;
    int drawable_width_ = 0;
    int drawable_height_ = 0;
    bool snapshot_frozen_ = false;
    bool ended_with_target_frame_ = false;
    RuntimeTimingSamples frame_work_;
    RuntimeTimingSamples present_call_;
    RuntimeTimingSamples present_interval_;
    LiveInput input_;
    SourceMouse mouse_;
    GamepadTable gamepads_;
    InspectionAudio inspection_audio_;
    DonusClock donus_;
    bool sdl_initialised_ = false;
    GraphicsPanelLink panel_;
    // The OpenGL quality pipeline's state and the message the panel last received.
    rendering::quality::GraphicsCapabilities published_capabilities_{};
    rendering::quality::ResolvedGraphics published_resolved_{};
    std::string published_note_;
    std::string published_message_;
};

}  // namespace vrel
