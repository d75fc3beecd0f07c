#pragma once

// The facade's members in the order of their construction; destruction runs
// in reverse, so the resources, which every other member points into, go last.

#include <cstdint>
#include <filesystem>
#include <vector>

#include "assets/gpu_image_runtime_context.hpp"
#include "ui/graphics_panel.hpp"
#include "ui/hud_meshes.hpp"
#include "ui/hud_panel.hpp"
#include "ui/menu_panel.hpp"
#include "ui/menu_video.hpp"
#include "ui/native_ui.hpp"
#include "ui/resources.hpp"
#include "ui/ui_frame.hpp"

namespace vrel::ui {

struct NativeUi::Impl {
    Impl(const std::filesystem::path& game_dir, const assets::GpuImageRuntimeContext& context, int width, int height);

    Resources resources;
    MenuPanel menu;
    NativeHud hud;
    HudMeshes gauges;
    // Its `visible` flag is what "the graphics panel is open" means.
    GraphicsPanel graphics;
    MenuVideo video;
    std::vector<ImageQuad> quads;
    UiFrame frame;
    MenuInput last_input;
    // The full-canvas black fade as the pointer picking sees it; `visible`
    // is the fade decision of the latest composition.
    SourcePanelPickState fade_pick;
    std::uint32_t cursor_image = 0;
    std::uint32_t fade_image = 0;
    std::uint32_t video_image = 0;
    bool menu_was_visible = false;
    bool video_playing = false;
    bool video_stopped = false;
    bool cursor_shown = false;
    bool brightness_changed = false;
    bool graphics_held = false;
    double video_started = 0.0;

    bool graphics_open() const;
    game::UiCommand advance_continuations(game::GameContext& context, game::FrameTiming timing);
    void update(game::GameContext& context, game::FrameTiming timing);
    game::UiCommand input(const MenuInput& in, UiPass pass);
    void apply_callbacks(game::GameContext& context);
    void compose(const game::SharedState& state);
    void fill_frame();
};

// Sorts a composition into drawing order: layer ascending, sequence
// descending, equal keys in the order of appending. Each quad is inserted
// after the last one that must precede it, found by binary search, so a
// nearly sorted list costs little and nothing is allocated.
void sort_quads(std::vector<ImageQuad>& quads);

}  // namespace vrel::ui
