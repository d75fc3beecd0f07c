#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ui/canvas_tier.hpp"
#include "ui/graphics_panel.hpp"
#include "ui/resources.hpp"

namespace vrel::ui::test {

namespace q = rendering::quality;
using Control = GraphicsPanel::Control;

// What llvmpipe reports to the OpenGL quality pipeline: samples 1 and 4 only,
// every post effect, four cascades of up to 4096 pixels, no denoising.
inline q::GraphicsCapabilities llvmpipe_capabilities() {
    q::GraphicsCapabilities c;
    c.sample_counts = 1 | 4;
    c.fxaa = c.ssao = c.pbr = c.internal_hdr = c.bloom = true;
    c.max_shadow_cascades = 4;
    c.max_shadow_size = 4096;
    c.trilinear = true;
    c.max_anisotropy = 16.0f;
    return c;
}

// A backend that can do nothing beyond one sample.
inline q::GraphicsCapabilities bare_capabilities() {
    q::GraphicsCapabilities c;
    c.sample_counts = 1;
    return c;
}

inline Settings opengl_settings() {
    Settings s;
    s.renderer = "opengl";
    return s;
}

// A graphics panel at one canvas tier. Its images stay unloaded unless the
// test draws, which needs the synthetic game's font.
class PanelFixture {
public:
    explicit PanelFixture(int tier = 2, bool load = false)
        : resources(load ? VREL_SYNTHETIC_GAME_DIR : "/nonexistent", std::nullopt,
                    canvas_sizes.at(static_cast<std::size_t>(tier)).width,
                    canvas_sizes.at(static_cast<std::size_t>(tier)).height),
          panel(std::make_unique<GraphicsPanel>(resources)) {
        if (load) resources.load();
    }

    // One report of the run loop, OpenGL by default.
    void configure(const Settings& settings, const q::GraphicsCapabilities& capabilities,
                   std::string_view apply_error = {}, std::string_view detail = {}, std::uint32_t rt_supported = 0,
                   std::string_view backend = "opengl") {
        panel->configure(settings, capabilities, q::resolve_graphics(settings.graphics, capabilities), rt_supported, 0,
                         backend, detail, apply_error, true);
    }

    void configure_open(const q::GraphicsCapabilities& capabilities = llvmpipe_capabilities()) {
        configure(opengl_settings(), capabilities);
        panel->open();
    }

    // The requested text of a control's row on the current tab.
    std::string requested(Control control) const {
        for (std::uint32_t i = 0; i < panel->row_count; ++i)
            if (panel->rows[i].control == static_cast<std::uint8_t>(control)) return panel->rows[i].requested;
        return "(no row)";
    }
    const GraphicsPanel::Row* row(Control control) const {
        for (std::uint32_t i = 0; i < panel->row_count; ++i)
            if (panel->rows[i].control == static_cast<std::uint8_t>(control)) return &panel->rows[i];
        return nullptr;
    }

    // The item number of a row on the current tab, and of the three buttons.
    int item(Control control) const {
        for (std::uint32_t i = 0; i < panel->row_count; ++i)
            if (panel->rows[i].control == static_cast<std::uint8_t>(control)) return static_cast<int>(i) + 4;
        return -1;
    }
    int apply_item() const { return static_cast<int>(panel->row_count) + 4; }
    int revert_item() const { return apply_item() + 1; }
    int back_item() const { return apply_item() + 2; }

    Resources resources;
    std::unique_ptr<GraphicsPanel> panel;
};

}  // namespace vrel::ui::test
