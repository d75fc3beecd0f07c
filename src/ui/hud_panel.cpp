/*
 * Builds the race HUD's six image panels from the panel table, keeps their images, sizes and
 * visibility current, and draws the panels, the time texts and the speed and gear readouts. The
 * constructor loads every image and font and places each panel once for the current tier.
 * refresh_source_panels then patches the sizes, the light image, the turbo width and the light
 * offset on each call. sync_source_visibility must run before draw, because it stores the shared
 * state that draw reads its texts from, and draw does nothing until it has. restore_source_panels
 * brings back the flags saved when the HUD generation last changed.
 */
#include "ui/hud_panel.hpp"

#include <algorithm>

#include "game/shared_state.hpp"
#include "ui/canvas_scale.hpp"
#include "ui/hud_tables.hpp"
#include "ui/resource_names.hpp"

namespace vrel::ui {

using physics::Var;

namespace {

// Converts a fixed-point value to the float coordinates the painter takes.
float canvas(Var v) {
    return physics::var_to_single(v);
}

// Turns a whole number of pixels into a Var by way of float.
Var whole(std::int64_t value) {
    return Var::from_float(static_cast<float>(value));
}

// Raw 1024 is one whole unit, so this tests a shared-state switch for exactly one.
constexpr bool is_one(Var v) {
    return v == Var(1024);
}

}  // namespace

NativeHud::NativeHud(Resources& resources_) : resources(resources_) {
    taban_image = resources.add(names::hud_speed_base, false, false, 0);
    bakla_image = resources.add(names::hud_speed_ring, false, false, 0);
    turbo_image = resources.add(names::hud_turbo_bar, false, false, 0);
    time_right_image = resources.add(names::hud_time_right, false, false, 0);
    time_left_image = resources.add(names::hud_time_left, false, false, 0);
    checkpoint_red_image = resources.add(names::hud_checkpoint_red, false, false, 0);
    checkpoint_green_image = resources.add(names::hud_checkpoint_green, false, false, 0);
    // Fonts are chosen per canvas tier; at() throws if the tier lies outside the font table.
    digital_font = resources.add(names::digital_fonts.at(tier()), true, true, 0);
    time_font = resources.add(names::time_fonts.at(tier()), false, true, 0);

    const std::size_t t = tier();
    const Var sx = scale_x(t);
    const Var sy = scale_y(t);
    const CanvasSize size = canvas_sizes.at(t);
    // Indexed by hud::PanelImage. The green checkpoint image is not in this list because the light
    // panel starts red and refresh_source_panels swaps the image.
    const std::array<std::uint32_t, 6> images{taban_image,      bakla_image,     turbo_image,
                                              time_right_image, time_left_image, checkpoint_red_image};
    // Resolves one axis of a panel corner. For Place::source, the raw scale times the reference
    // coordinate gives a raw result: scale raw 1024 (one) and x 820 give raw 839680, which is 820
    // pixels. origin and light both start at 0, and the light's y is replaced by light_offset on
    // every refresh.
    const auto place = [](hud::Place p, std::int32_t source, Var scale, int extent) {
        switch (p) {
            case hud::Place::far_edge:
                return whole(extent - 1);
            case hud::Place::source:
                return Var(static_cast<std::int32_t>(scale.raw() * source));
            case hud::Place::origin:
            case hud::Place::light:
                break;
        }
        return Var(0);
    };
    // Width and height stay 0 here; refresh_source_panels fills them in once the images are
    // loaded.
    for (std::size_t i = 0; i < hud_panel_count; ++i) {
        const hud::PanelRow& row = hud::panels[i];
        SourcePanelPickState& p = panels[i];
        panel_images[i] = images[static_cast<std::size_t>(row.image)];
        p.x = place(row.x_place, row.x, sx, size.width);
        p.y = place(row.y_place, row.y, sy, size.height);
        // A negated scale makes the image extend left or up from its corner, so the far-edge
        // panels reach back onto the canvas.
        p.scale_x = row.mirror_x ? -sx : sx;
        p.scale_y = row.mirror_y ? -sy : sy;
        p.layer = row.layer;
        p.sequence = row.sequence;
    }
    // The turbo bar's x scale is its current width share rather than the tier scale.
    panels[hud::turbo_panel].scale_x = turbo_scale;
}

std::size_t NativeHud::tier() const {
    return static_cast<std::size_t>(resources.tier);
}

void NativeHud::refresh_source_panels() const {
    // Switching between red and green zeroes the light panel's size, so the loop below reads the
    // new image's size.
    const std::uint32_t light = light_green ? checkpoint_green_image : checkpoint_red_image;
    if (panel_images[hud::light_panel] != light) {
        panel_images[hud::light_panel] = light;
        panels[hud::light_panel].width = 0;
        panels[hud::light_panel].height = 0;
    }
    for (std::size_t i = 0; i < hud_panel_count; ++i) {
        SourcePanelPickState& p = panels[i];
        // An image not yet loaded has no size; a later refresh fills it in.
        if (p.width == 0 && panel_images[i] < resources.images.size()) {
            p.width = resources.images[panel_images[i]].width;
            p.height = resources.images[panel_images[i]].height;
        }
        // Each panel is shown exactly when the flag named by its table row is set.
        p.visible = visible[hud::panels[i].shown_by];
    }
    // These are reapplied on every call because update changes turbo_scale and light_offset
    // between refreshes.
    panels[hud::turbo_panel].scale_x = turbo_scale;
    panels[hud::light_panel].y = light_offset;
}

// Refreshes first, so the pointer always addresses current entries; the array holds
// hud_panel_count entries and lives as long as the HUD.
const SourcePanelPickState* NativeHud::source_panels() const {
    refresh_source_panels();
    return panels.data();
}

void NativeHud::sync_source_visibility(const game::SharedState& shared) {
    // Keeps the pointer for draw, so the shared state must outlive any later draw call.
    state = &shared;
    // While the panel switch is off, readiness is cleared so the flags are set up afresh the next
    // time it turns on.
    if (!is_one(shared.oyunici_panel_acik)) {
        visibility_ready = false;
    } else if (!visibility_ready) {
        // Turns on every element except five: the turbo bar, which update shows by amount; the two
        // mesh flags; and the split text and checkpoint light, which the light sequence shows.
        for (std::size_t f = 0; f < flag_count; ++f)
            if (f != turbo_bar && f != fill_mesh_hidden && f != needle_mesh_hidden && f != split_text &&
                f != checkpoint_light)
                visible[f] = true;
        last_gauge_byte = true;
        turbo_enabled = true;
        visibility_ready = true;
    }

    // A new HUD generation saves the current flags for restore_source_panels, hides every element
    // and sets both mesh-hidden flags. Taking the camera flag here stops the branch below from
    // firing on the next call.
    if (shared.hud_generation != last_context) {
        last_context = shared.hud_generation;
        saved_visible = visible;
        visible.fill(false);
        visible[fill_mesh_hidden] = true;
        visible[needle_mesh_hidden] = true;
        last_gauge_byte = shared.race_camera_flag;
    } else if (shared.race_camera_flag != last_gauge_byte) {
        const bool g = shared.race_camera_flag;
        last_gauge_byte = g;
        for (const Flag f : {gear_letter, speed_digits, speed_ring, speed_base}) visible[f] = g;
        visible[fill_mesh_hidden] = !g;
        visible[needle_mesh_hidden] = !g;
        turbo_enabled = g;
    }
    refresh_source_panels();
}

void NativeHud::restore_source_panels(game::SharedState& shared) {
    // Syncing first records any pending generation change before the saved flags are put back.
    sync_source_visibility(shared);
    visible = saved_visible;
    // The speed digits stand for the gauge group, so their flag becomes both the camera flag and
    // the remembered value, which keeps sync from toggling the group on the next call.
    shared.race_camera_flag = visible[speed_digits];
    last_gauge_byte = visible[speed_digits];
    // The HUD counts as hidden only when both mesh flags are set and no other flag is. For
    // example, fill set with needle clear still gives true.
    bool shown = true;
    if (visible[fill_mesh_hidden]) {
        shown = !visible[needle_mesh_hidden];
        if (visible[needle_mesh_hidden]) {
            shown = false;
            for (std::size_t f = 0; f < flag_count; ++f)
                if (f != fill_mesh_hidden && f != needle_mesh_hidden && visible[f]) shown = true;
        }
    }
    shared.hud_visible = shown;
    refresh_source_panels();
}

void NativeHud::draw(Painter& painter) const {
    // A null state means no sync has run yet, so nothing is drawn.
    if (state == nullptr) return;
    refresh_source_panels();
    for (const std::size_t i : hud::panel_draw_order) {
        const SourcePanelPickState& p = panels[i];
        // The turbo bar also needs turbo_enabled, which follows the camera flag.
        if (!p.visible || (i == hud::turbo_panel && !turbo_enabled)) continue;
        painter.layer = p.layer;
        painter.sequence = p.sequence;
        // The HUD's panels are filtered linearly, like the menu's own.
        painter.image(panel_images[i], canvas(p.x), canvas(p.y), canvas(p.scale_x), canvas(p.scale_y), 1.0f, true);
    }

    const std::size_t t = tier();
    const Var sx = scale_x(t);
    const Var sy = scale_y(t);
    const names::FontCell& time_cell = names::time_font_cells.at(t);
    painter.layer = hud::text_layer;
    // Texts use the time font on layer 3. A row's y is its scaled reference position plus a
    // per-tier whole-pixel correction: y 31 at scale one with time_offset 1 draws at 32.
    for (const hud::TextRow& row : hud::texts) {
        if (!visible[row.shown_by]) continue;
        std::int32_t offset = 0;
        switch (row.offset) {
            case hud::Offset::name:
                offset = hud::name_offset.at(t);
                break;
            case hud::Offset::time:
                offset = hud::time_offset.at(t);
                break;
            case hud::Offset::lap:
                offset = hud::lap_offset.at(t);
                break;
            case hud::Offset::none:
                break;
        }
        // x is scaled in the same raw way as the panels. The text is read from the shared-state
        // string named by the row's member pointer.
        const Var x(static_cast<std::int32_t>(sx.raw() * row.x));
        const Var y = Var(static_cast<std::int32_t>(sy.raw() * row.y)) + whole(offset);
        painter.sequence = row.sequence;
        painter.bitmap_text(time_font, time_cell.width, time_cell.height, state->*row.text, canvas(x), canvas(y), false,
                            false, 1.0f);
    }

    // Speed and gear use the digital font on layer 4, placed at readout_x plus a per-tier
    // correction and scaled by the tier.
    const names::FontCell& digital_cell = names::digital_font_cells.at(t);
    painter.layer = hud::readout_layer;
    if (visible[speed_digits]) {
        painter.sequence = hud::speed_sequence;
        const Var x = sx * whole(hud::readout_x + hud::speed_x_offset.at(t));
        const Var y = sy * whole(hud::speed_y + hud::speed_y_offset.at(t));
        painter.bitmap_text(digital_font, digital_cell.width, digital_cell.height, speed(), canvas(x), canvas(y), true,
                            true, 1.0f);
    }
    if (visible[gear_letter]) {
        painter.sequence = hud::gear_sequence;
        const Var x = sx * whole(hud::readout_x + hud::gear_x_offset.at(t));
        const Var y = sy * whole(hud::gear_y + hud::gear_y_offset.at(t));
        // The gear is a single character, passed as a one-byte view of gear_char.
        painter.bitmap_text(digital_font, digital_cell.width, digital_cell.height, std::string_view(&gear_char, 1),
                            canvas(x), canvas(y), true, true, 1.0f);
    }
}

}  // namespace vrel::ui
