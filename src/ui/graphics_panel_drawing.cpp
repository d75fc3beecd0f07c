/*
 * Draws the graphics panel in reference units, each converted to the tier's canvas by the tier
 * layout's factor over reference_scale. draw stacks, in order, the frame, the tab strip, the
 * column heads, the current tab's rows, notes or paged status text, the help lines and three
 * buttons. Everything goes on a raised layer, and the caller's layer is restored at the end. Item
 * numbers match the input code: 0 to 3 are tabs, rows start at 4, and the buttons begin at
 * apply_item.
 */
#include <algorithm>
#include <array>

#include "ui/graphics_panel.hpp"
#include "ui/graphics_panel_tables.hpp"
#include "ui/resource_names.hpp"

namespace vrel::ui {
namespace {

using Colour = std::array<float, 4>;

// Every rectangle and glyph of the panel is drawn on this layer.
constexpr std::int32_t panel_layer = 1000;
constexpr Colour frame_colour{0.025f, 0.035f, 0.045f, 0.98f};
constexpr Colour rule_colour{0.7f, 0.82f, 0.85f, 1.0f};
constexpr Colour tab_current{0.12f, 0.25f, 0.3f, 1.0f};
constexpr Colour tab_idle{0.07f, 0.09f, 0.11f, 1.0f};
constexpr Colour row_focused{0.12f, 0.22f, 0.27f, 1.0f};
constexpr Colour row_idle{0.055f, 0.07f, 0.085f, 1.0f};
constexpr Colour button_colour{0.12f, 0.18f, 0.21f, 1.0f};
constexpr Colour white{1.0f, 1.0f, 1.0f, 1.0f};

constexpr std::array<std::string_view, 3> buttons{"APPLY", "REVERT", "BACK"};
constexpr std::array<std::string_view, 4> ray_effects_notes{
    "RT toggles are independent. Changing one retains the selected quality base.",
    "Capability limits shown here describe the currently initialized backend.",
    "A different backend is validated by Core during Apply; no support is assumed.",
    "Advanced post controls: QUALITY tab. Actual runtime reasons: STATUS tab.",
};
constexpr std::array<std::string_view, 3> display_notes{
    "Display requests are validated during the native runtime transaction.",
    "A graphics backend restart preserves the current game state.",
    "Classic menu brightness is separate from modern exposure EV.",
};
constexpr std::string_view legend = "! = current-backend limit. A backend change requires runtime validation.";
constexpr std::string_view key_help = "TAB/SHIFT-TAB focus | LEFT/RIGHT edit | ENTER select | ESC return";

// Reference units (640 x 480) to canvas units of the panel's tier.
struct Scale {
    float x;
    float y;

    void solid(Painter& painter, std::uint32_t image, float rx, float ry, float rw, float rh,
               const Colour& colour) const {
        // Position and size are scaled alike, so rectangles keep their reference proportions on
        // every tier.
        painter.solid(image, rx * x / graphics_panel::reference_scale, ry * y / graphics_panel::reference_scale,
                      rw * x / graphics_panel::reference_scale, rh * y / graphics_panel::reference_scale, colour);
    }
};

}  // namespace

void GraphicsPanel::text(Painter& painter, std::string_view text, float x, float y, float alpha) const {
    const graphics_panel::TierLayout& layout = graphics_panel::tier_layout(resources.tier);
    const names::FontCell& cell = names::time_font_cells.at(static_cast<std::size_t>(resources.tier));
    // Only the position is scaled. The glyph size comes from the tier's font cell.
    painter.bitmap_text(font_image, cell.width, cell.height, text, x * layout.scale_x / graphics_panel::reference_scale,
                        y * layout.scale_y / graphics_panel::reference_scale, false, false, alpha);
}

void GraphicsPanel::draw(Painter& painter) {
    // While hidden, nothing is drawn and the painter's layer is left untouched.
    if (!visible) return;
    const graphics_panel::TierLayout& layout = graphics_panel::tier_layout(resources.tier);
    const Scale scale{layout.scale_x, layout.scale_y};
    const std::int32_t saved_layer = painter.layer;
    painter.layer = panel_layer;

    scale.solid(painter, solid_image, 20, 20, 600, 440, frame_colour);
    scale.solid(painter, solid_image, 20, 20, 600, 2, rule_colour);
    text(painter, header, 36, 34, 1.0f);
    for (int i = 0; i < graphics_panel::tab_count; ++i) {
        // Tabs are 138 units wide at a pitch of 142, the same pitch hit divides by; the tab whose
        // number equals focus is underlined.
        const float x = 36.0f + 142.0f * static_cast<float>(i);
        scale.solid(painter, solid_image, x, 56, 138, 24, current_tab == i ? tab_current : tab_idle);
        if (focus == i) scale.solid(painter, solid_image, x, 78, 138, 2, white);
        text(painter, graphics_panel::tabs[static_cast<std::size_t>(i)], x + 10.0f, 63, 1.0f);
    }
    text(painter, "CONTROL", 40, 86, 1.0f);
    text(painter, "REQUESTED  < / >", 232, 86, 1.0f);
    text(painter, "APPLIED / ACTUAL", 425, 86, 1.0f);

    for (std::uint32_t r = 0; r < row_count; ++r) {
        const Row& row = rows[r];
        // Rows start at 100 and sit 22 units apart, the grid hit uses. Row r is focus item r + 4.
        const float y = 100.0f + 22.0f * static_cast<float>(r);
        const bool focused = focus == static_cast<std::int32_t>(r) + 4;
        scale.solid(painter, solid_image, 36, y, 568, 21, focused ? row_focused : row_idle);
        if (focused) text(painter, ">", 38, y + 6.0f, 1.0f);
        text(painter, row.label, 48, y + 6.0f, 1.0f);
        text(painter, row.requested, 232, y + 6.0f, 1.0f);
        text(painter, row.applied, 425, y + 6.0f, 1.0f);
        // The mark flags a value held back by a limit of the running backend.
        if (!row.enabled) text(painter, "!", 592, y + 6.0f, 1.0f);
    }

    // Tab 0 adds nothing here. Tabs 1 and 2 add fixed notes below their rows, and any other tab
    // shows the paged status text.
    if (current_tab == 1) {
        for (std::size_t i = 0; i < ray_effects_notes.size(); ++i)
            text(painter, ray_effects_notes[i], 40, 204.0f + 20.0f * static_cast<float>(i), 1.0f);
    } else if (current_tab == 2) {
        for (std::size_t i = 0; i < display_notes.size(); ++i)
            text(painter, display_notes[i], 40, 222.0f + 20.0f * static_cast<float>(i), 1.0f);
    } else if (current_tab != 0) {
        // The status lines sit exactly one glyph cell apart on every tier.
        const names::FontCell& cell = names::time_font_cells.at(static_cast<std::size_t>(resources.tier));
        // Each entry of status_lines is a start offset, and one closing offset follows the last
        // line, so n + 1 entries give n lines.
        const std::size_t lines = status_lines.empty() ? 0 : status_lines.size() - 1;
        const auto per_page = static_cast<std::size_t>(status_rows());
        const std::size_t first = static_cast<std::size_t>(std::max(status_page, 0)) * per_page;
        const std::size_t last = std::min(first + per_page, lines);
        const float x = 40.0f * layout.scale_x / graphics_panel::reference_scale;
        const float top = 126.0f * layout.scale_y / graphics_panel::reference_scale;
        const std::string_view all = status;
        for (std::size_t k = 0; first + k < last; ++k) {
            // Offsets past the end of the status text are clamped to its length, which yields an
            // empty line.
            const std::size_t start = std::min<std::size_t>(status_lines[first + k], all.size());
            const std::size_t end = std::min<std::size_t>(status_lines[first + k + 1], all.size());
            std::string_view line = all.substr(start, end - start);
            // A trailing newline is dropped from the drawn line.
            if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
            painter.bitmap_text(font_image, cell.width, cell.height, line, x,
                                top + static_cast<float>(k) * static_cast<float>(cell.height), false, false, 1.0f);
        }
    }

    text(painter, help, 40, 382, 1.0f);
    text(painter, legend, 40, 399, 1.0f);
    for (int i = 0; i < 3; ++i) {
        const float x = 36.0f + 188.0f * static_cast<float>(i);
        scale.solid(painter, solid_image, x, 416, 180, 24, button_colour);
        // The buttons follow the rows as items apply_item to apply_item + 2.
        if (focus == apply_item() + i) scale.solid(painter, solid_image, x, 438, 180, 2, white);
        // While a request is pending, APPLY and REVERT are drawn at half alpha, since apply and
        // activate ignore them then.
        text(painter, buttons[static_cast<std::size_t>(i)], x + 65.0f, 423, pending && i < 2 ? 0.5f : 1.0f);
    }
    text(painter, key_help, 40, 446, 1.0f);
    // Puts back the layer saved at the start.
    painter.layer = saved_layer;
}

}  // namespace vrel::ui
