#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

#include "app/quality/graphics_resolution.hpp"
#include "app/settings.hpp"
#include "assets/gpu_image_runtime_context.hpp"
#include "game/frame_input.hpp"
#include "ui/ui_frame.hpp"

namespace vrel::game {
struct GameContext;
struct SharedState;
}  // namespace vrel::game

namespace vrel::ui {

// The one door through which the game session uses the user interface: it
// owns the menu, the menu video and everything they load for one session,
// turns the menu's latched feedback into effects on the game (sounds, music,
// mouse mode, the menu settings as the game's variables, master volume) and
// composes the frame both renderers draw. The session calls the per-update
// operations in a fixed order: continuations, update, then two input passes,
// each followed by the callbacks and a composition.
class NativeUi {
public:
    // `width` and `height` are the window's pixel size and choose the canvas tier.
    NativeUi(const std::filesystem::path& game_dir, const assets::GpuImageRuntimeContext& context, int width,
             int height);
    ~NativeUi();
    NativeUi(const NativeUi&) = delete;
    NativeUi& operator=(const NativeUi&) = delete;

    const UiFrame& frame() const;
    bool cursor_visible() const;
    // Whether the graphics panel is open.
    bool captures_game_input() const;
    // Whether the graphics panel is open or this input would open it.
    bool captures_game_input(const MenuInput& input) const;
    void set_selected_ghost(int ghost);
    // The run loop's report for the graphics panel: the settings in effect,
    // the backend's capabilities and graphics in effect, the supported and
    // active ray-effect masks, its name, its notes, the last Apply's error
    // (empty on success) and the v-sync state.
    void configure_graphics(const Settings& live, const rendering::quality::GraphicsCapabilities& capabilities,
                            const rendering::quality::ResolvedGraphics& resolved, std::uint32_t rt_supported,
                            std::uint32_t rt_active, std::string_view backend, std::string_view detail,
                            std::string_view apply_error, std::optional<bool> vsync);
    // The settings the player validated with Apply, once; polled once per update.
    std::optional<Settings> take_graphics_request();

    game::UiCommand advance_continuations(game::GameContext& context, game::FrameTiming timing);
    void update(game::GameContext& context, game::FrameTiming timing);
    game::UiCommand input(const MenuInput& input, UiPass pass);
    void apply_callbacks(game::GameContext& context);
    void compose(const game::SharedState& state);

    struct Impl;
    // The facade's members, for tests.
    Impl& impl() { return *impl_; }

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace vrel::ui
