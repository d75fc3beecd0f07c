#include "ui/graphics_panel.hpp"

#include <algorithm>

#include "ui/graphics_panel_tables.hpp"
#include "ui/resource_names.hpp"

namespace vrel::ui {
namespace {

// The one white pixel every filled rectangle is drawn from, so its colour shows unchanged.
assets::Image white_pixel() {
    assets::Image image;
    image.width = 1;
    image.height = 1;
    image.pixels = {0xFF, 0xFF, 0xFF, 0xFF};
    return image;
}

}  // namespace

GraphicsPanel::GraphicsPanel(Resources& resources_)
    : resources(resources_),
      font_image(resources_.add(names::time_fonts.at(static_cast<std::size_t>(resources_.tier)), true, true, 0)),
      solid_image(resources_.add_image(white_pixel())) {
    // Until the first report the panel claims the least a backend can do.
    capabilities.sample_counts = 1;
    capabilities.max_anisotropy = 1.0f;
    resolved.samples = 1;
    resolved.anisotropy = 1.0f;
    resolutions[0] = {static_cast<std::uint32_t>(live.width), static_cast<std::uint32_t>(live.height)};
    std::copy(graphics_panel::fixed_resolutions.begin(), graphics_panel::fixed_resolutions.end(),
              resolutions.begin() + 1);
}

void GraphicsPanel::open() {
    if (!configured) return;
    visible = true;
    working = live;
    current_tab = 0;
    status_page = 0;
    focus = 0;
    pressed_item = -1;
    refresh_rows();
}

void GraphicsPanel::close() {
    visible = false;
}

}  // namespace vrel::ui
