/*
 * Turns menu keys and pointer input into panel actions. input handles escape, focus cycling,
 * left/right and enter on the focused item, and press/release pairs. hit maps a canvas point back
 * to reference units to find an item and its step. activate routes an item to a tab switch, a
 * control change or one of the three buttons.
 */
#include <algorithm>

#include "ui/graphics_panel.hpp"
#include "ui/graphics_panel_tables.hpp"

namespace vrel::ui {

using graphics_panel::wrap;

void GraphicsPanel::input(const MenuInput& in) {
    if (!visible) return;
    if (in.escape) {
        visible = false;
        pressed_item = -1;
        return;
    }
    // Four tabs, the current rows and three buttons give row_count + 7 items.
    const int items = static_cast<int>(row_count) + 7;
    if (in.tab) focus = wrap(focus + (in.shift ? -1 : 1), items);

    // Left wins when both keys are held.
    const int step = in.left ? -1 : in.right ? 1 : 0;
    if (step != 0) {
        // On a tab, left/right moves to the neighbouring tab and keeps focus there. On a row it
        // changes the control; on a button it does nothing.
        if (focus >= 0 && focus < graphics_panel::tab_count) {
            current_tab = wrap(focus + step, graphics_panel::tab_count);
            focus = current_tab;
            refresh_rows();
        } else if (focus >= graphics_panel::tab_count && focus < apply_item()) {
            activate(focus, step);
        }
    }
    if (in.enter) activate(focus, 1);

    if (in.pressed) {
        if (!in.inside) {
            pressed_item = -1;
            pressed_step = 1;
        } else {
            const Hit h = hit(in.x, in.y);
            pressed_item = h.item;
            pressed_step = h.step;
            // A press also moves focus to the item under the pointer.
            if (h.item >= 0) focus = h.item;
        }
    }
    if (in.released) {
        if (!in.inside) {
            pressed_item = -1;
        } else {
            // A click counts only when the button comes up over the item it went down on.
            const int under = hit(in.x, in.y).item;
            const int pressed = pressed_item;
            pressed_item = -1;
            if (pressed >= 0 && pressed == under) activate(pressed, pressed_step);
        }
    }
}

GraphicsPanel::Hit GraphicsPanel::hit(float x, float y) const {
    const graphics_panel::TierLayout& layout = graphics_panel::tier_layout(resources.tier);
    const float rx = x * graphics_panel::reference_scale / layout.scale_x;
    const float ry = y * graphics_panel::reference_scale / layout.scale_y;
    if (rx < 36.0f || rx >= 604.0f || ry < 56.0f) return {};
    // The gap after a tab belongs to that tab, and the clamp keeps the far right edge on tab 3;
    // for example, rx 600 gives (564 / 142) = 3.97, which truncates to 3.
    if (ry < 80.0f) return {std::min(static_cast<std::int32_t>((rx - 36.0f) / 142.0f), 3), 1};
    if (ry < 100.0f) return {};
    if (ry < 100.0f + 22.0f * static_cast<float>(row_count))
        // The left part of a row steps back.
        return {4 + static_cast<std::int32_t>((ry - 100.0f) / 22.0f), rx < 335.0f ? -1 : 1};
    // Boundaries at 216 and 404 split the strip into three buttons, with the gaps going to the
    // button on their left.
    if (ry >= 416.0f && ry < 440.0f) return {apply_item() + (rx < 216.0f ? 0 : rx < 404.0f ? 1 : 2), 1};
    return {};
}

void GraphicsPanel::activate(int item, int step) {
    if (item < 0) return;
    if (item < graphics_panel::tab_count) {
        current_tab = item;
        refresh_rows();
    } else if (item < apply_item()) {
        // Rows start at item 4, so item - 4 indexes rows.
        const auto control = static_cast<Control>(rows[static_cast<std::size_t>(item - 4)].control);
        // While a request is out only paging reacts, so the rows keep showing what was sent.
        if (pending && control != Control::StatusPage) return;
        change(control, step);
    } else if (item == apply_item()) {
        apply();
    } else if (item == apply_item() + 1) {
        // Revert is ignored while a request is pending, as the half-alpha label shows.
        if (pending) return;
        working = live;
        refresh_rows();
    } else if (item == apply_item() + 2) {
        close();
    }
}

}  // namespace vrel::ui
