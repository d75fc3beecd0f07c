// One composition of the interface's frame: the fade decision, the menu's
// quads, the black fade and the cursor, sorted into drawing order.
#include <algorithm>

#include "game/shared_state.hpp"
#include "ui/canvas_tier.hpp"
#include "ui/native_ui_impl.hpp"

namespace vrel::ui {
namespace {

using physics::Var;

constexpr std::int32_t results_phase = 6;
// Var holds values times 1024, so 1024 is 1.0 and 2048 is 2.0.
constexpr Var one{1024};
constexpr Var cursor_mode{2048};
constexpr std::int32_t cursor_layer = 1001;

// A lower layer draws first; within one layer, a higher sequence draws first.
bool precedes(const ImageQuad& a, const ImageQuad& b) {
    return a.layer != b.layer ? a.layer < b.layer : a.sequence > b.sequence;
}

}  // namespace

// upper_bound over the sorted prefix finds the slot after every equal key, so equal quads keep
// their order. With layers 10, 5, 10, the 5 moves to the front and the two 10s stay in their
// order.
void sort_quads(std::vector<ImageQuad>& quads) {
    for (auto it = quads.begin(); it != quads.end(); ++it) {
        const auto place = std::upper_bound(quads.begin(), it, *it, precedes);
        std::rotate(place, it, it + 1);
    }
}

void NativeUi::Impl::compose(const game::SharedState& state) {
    const bool menu_shown = menu.menu_visible();
    // Game over counts only when both shared flags equal 1.0.
    const bool game_over = state.game_over_ok == one && state.gameover_panel_acik == one;
    // The menu draws its own cover whenever it owns the curtain, so the fade would only darken it twice.
    const bool fade =
        !game_over && !menu.owns_source_curtain() && !menu_shown && state.phase != results_phase && state.fade_active;
    fade_pick.visible = fade;

    quads.clear();
    Painter painter{&resources, &quads, 10, 0};
    hud.draw(painter);
    menu.draw(painter);
    if (fade) {
        painter.layer = fade_pick.layer;
        painter.sequence = fade_pick.sequence;
        // black_alpha divided by 1024 is a percentage, and dividing by 100 gives opacity. A raw
        // value of 51200 becomes 50, then 0.5.
        painter.image(fade_image, 0.0f, 0.0f, static_cast<float>(fade_pick.scale_x.raw() / 1024.0),
                      static_cast<float>(fade_pick.scale_y.raw() / 1024.0),
                      static_cast<float>(static_cast<double>(state.black_alpha.raw()) / 1024.0 / 100.0), false);
    }
    // Resets the sequence so that later quads do not inherit the fade's value.
    painter.sequence = 0;
    graphics.draw(painter);

    // Shown in mouse mode 2.0 or while the graphics panel is open, but drawn only when the last
    // pointer was inside.
    cursor_shown = state.mouse_mode == cursor_mode || graphics_open();
    if (cursor_shown && last_input.inside) {
        painter.layer = cursor_layer;
        painter.image(cursor_image, last_input.x, last_input.y, 1.0f, 1.0f, 1.0f, true);
    }
    // Sorting after every painter has appended gives the renderers one ordered list.
    sort_quads(quads);
    fill_frame();
}

void NativeUi::Impl::fill_frame() {
    frame.images = resources.images;
    frame.revisions = resources.revisions;
    frame.gpu_images = resources.gpu_image_views;
    frame.quads = quads;
    const CanvasSize canvas = canvas_sizes.at(static_cast<std::size_t>(resources.tier));
    frame.canvas_width = static_cast<float>(canvas.width);
    frame.canvas_height = static_cast<float>(canvas.height);
    // A count of all ones draws the rest of the two meshes.
    const std::size_t mesh_count = gauges.gauge_meshes.size();
    // Both values are clamped, so the span stays in range. With 6 meshes, draw_first 4 and
    // draw_count all ones, the span covers meshes 4 and 5.
    const std::size_t first = std::min<std::size_t>(gauges.draw_first, mesh_count);
    const std::size_t count = std::min<std::size_t>(gauges.draw_count, mesh_count - first);
    frame.meshes = std::span<const OverlayMesh>(gauges.gauge_meshes).subspan(first, count);
    frame.prepared_meshes =
        gauges.initialized ? std::span<const OverlayMesh>(gauges.gauge_meshes) : std::span<const OverlayMesh>{};
    frame.world_visible = !menu.menu_visible() && menu.screen != MenuPanel::Screen::Race;
}

}  // namespace vrel::ui
