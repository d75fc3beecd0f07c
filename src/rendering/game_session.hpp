#pragma once

// One running game: built from an imported asset directory, advanced one
// half-tick update at a time in a fixed order of calls into the game runtime,
// the user interface and the render bridge, and turned into a frame snapshot
// for any viewport. Nothing lives outside the session, so two can run side by side.

#include <cstdint>
#include <memory>
#include <string>

#include "app/settings.hpp"
#include "assets/gpu_image_runtime_context.hpp"
#include "audio/audio.hpp"
#include "game/frame_input.hpp"
#include "rendering/frame_snapshot.hpp"
#include "rendering/render_scene.hpp"
#include "ui/ui_frame.hpp"

namespace vrel::ui {
class NativeUi;
}  // namespace vrel::ui

namespace vrel {

class GameSession {
public:
    // `settings` are the run's settings with the window's pixel size; `context` the renderer's GPU image limits.
    GameSession(const Settings& settings, const assets::GpuImageRuntimeContext& context);
    ~GameSession();
    GameSession(const GameSession&) = delete;
    GameSession& operator=(const GameSession&) = delete;

    rendering::RenderScene& scene();
    ui::NativeUi& ui();
    // The raw value of the source game's mouse_mode variable.
    std::int32_t source_mouse_mode() const;
    // The drawable the run loop renders to; the third argument is not used.
    void set_viewport(int width, int height, bool fullscreen);
    // One source update: `input` is the live game input, `menu` the user
    // interface's pointer and keys, `seconds` the run's time on the 32 Hz schedule.
    void update(game::InputSnapshot input, const ui::MenuInput& menu, double seconds);
    // Views into the session, valid until the next update.
    rendering::FrameSnapshot frame(int width, int height) const;
    // A Quit command has been dispatched.
    bool finished() const;
    std::uint64_t source_frames() const;
    bool input_scenario_finished() const;
    audio::Audio& audio();
    // The runtime's diagnostics object extended with the session's own members.
    std::string diagnostics() const;

    struct Impl;
    // The session's members, for tests and the headless session tool.
    Impl& impl() { return *impl_; }

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace vrel
