/*
 * Builds the menu's quads for one frame through a Painter. draw chooses, by curtain and screen,
 * between the fade cover alone, the race loading view, the help image, the menu art with its
 * animated backdrop, or the in-game pause and results overlay. Each image takes its layer,
 * sequence, position and scale from source_panel, and text uses the tier's time-font cells.
 * draw_screen draws a screen's buttons from the states saved in button_state_before plus keyboard
 * focus. It also builds the graphics button from solid quads and recoloured text.
 */
#include <algorithm>
#include <string>

#include "ui/menu_credits.hpp"
#include "ui/menu_panel.hpp"
#include "ui/menu_tables.hpp"
#include "ui/resource_names.hpp"
#include "ui/source_menu_panel_table.hpp"

namespace vrel::ui {

using physics::Var;

namespace {

using Screen = MenuPanel::Screen;

// Converts a Q10 position or size to the float pixels the Painter takes.
float canvas(Var v) {
    return physics::var_to_single(v);
}

// A Var percentage as an opacity from 0 to 1.
float percent_alpha(Var percent) {
    // Example: 50 % is raw 51200, which gives 51200 / 1024 / 100 = 0.5. Values outside 0..100 are
    // clamped.
    return std::clamp(static_cast<float>(percent.raw()) / 1024.0f / 100.0f, 0.0f, 1.0f);
}

constexpr std::uint32_t seq(std::uint32_t high, std::uint32_t low) {
    return source_panels::seq(high, low);
}

bool is_question(Screen s) {
    return s == Screen::RestartQuestion || s == Screen::MenuQuestion;
}

// Removes or cuts the quads from `first` on to a horizontal band, cutting
// their texture coordinates in the same proportion.
void clip_to_band(std::vector<ImageQuad>& quads, std::size_t first, float top, float bottom) {
    // Compacts the quads in place. Kept quads are written back starting at index first. Quads
    // outside the band, or with a height that is not positive (including NaN), are dropped. Quads
    // before first are untouched.
    std::size_t kept = first;
    for (std::size_t i = first; i < quads.size(); ++i) {
        ImageQuad q = quads[i];
        const float q_top = q.y;
        const float q_bottom = q.y + q.height;
        if (q_bottom <= top || q_top >= bottom || !(q.height > 0.0f)) continue;
        const float new_top = std::max(q_top, top);
        const float new_bottom = std::min(q_bottom, bottom);
        const float span = q.v_end - q.v_start;
        const float v_start = q.v_start;
        // Example: a quad at y 100 with height 20 and v 0..1, cut by a band starting at 110, keeps
        // y 110, height 10 and v 0.5..1.
        q.v_start = v_start + span * (new_top - q_top) / q.height;
        q.v_end = v_start + span * (new_bottom - q_top) / q.height;
        q.y = new_top;
        q.height = new_bottom - new_top;
        quads[kept++] = q;
    }
    quads.resize(kept);
}

}  // namespace

std::uint32_t MenuPanel::results_background() const {
    // The bloom setting picks which of the two results backgrounds is shown.
    return resources.find(bloom_active ? names::results_background1 : names::results_background0);
}

float MenuPanel::font_cell_width() const {
    return static_cast<float>(names::time_font_cells.at(tier()).width);
}

float MenuPanel::font_cell_height() const {
    return static_cast<float>(names::time_font_cells.at(tier()).height);
}

void MenuPanel::draw_panel_image(Painter& painter, PanelId id, std::uint32_t image, float alpha, bool linear) const {
    const SourcePanelPlacement p = source_panel(id);
    // The painter's layer and sequence stay set after the call, so text drawn next lands on the
    // same layer unless they are changed.
    painter.layer = p.layer;
    painter.sequence = p.sequence;
    painter.image(image, canvas(p.x), canvas(p.y), canvas(p.scale_x), canvas(p.scale_y), alpha, linear);
}

void MenuPanel::draw_panel_image(Painter& painter, PanelId id, std::uint32_t image, bool linear) const {
    draw_panel_image(painter, id, image, 1.0f, linear);
}

void MenuPanel::text(Painter& painter, std::string_view value, float x, float y, bool centred) const {
    const auto& cell = names::time_font_cells.at(tier());
    // Text uses the time font at the current tier's cell size.
    painter.bitmap_text(time_font, cell.width, cell.height, value, x, y, centred, false, 1.0f);
}

void MenuPanel::draw(Painter& painter) {
    const float cover = percent_alpha(fade);
    // Curtain 18, the close toward the menu, shows only the fade cover.
    if (curtain == 18) {
        draw_panel_image(painter, 47, fade_image, cover, false);
        return;
    }
    switch (screen) {
        case Screen::Hidden:
            if (black_cover) draw_panel_image(painter, 36, results_background(), percent_alpha(black_alpha), true);
            return;
        case Screen::Race:
            // The loading view stacks the menu art, the fade cover, the loading screen and the two
            // smoke strips. A settings error is printed centred near the bottom.
            if (menu_art) draw_menu_art(painter);
            draw_panel_image(painter, 47, fade_image, cover, false);
            draw_panel_image(painter, 32, resources.find(names::loading_screen), true);
            draw_panel_image(painter, 33, resources.find(names::loading_smoke0), true);
            draw_panel_image(painter, 34, resources.find(names::loading_smoke1), true);
            if (!settings_error.empty()) {
                painter.layer = 201;
                painter.sequence = 0;
                text(painter, settings_error, canvas(canvas_x(512)), canvas(canvas_y(720)), true);
            }
            if (loading_visible) {
                painter.layer = 999;
                painter.sequence = seq(2, 2903);
                // The progress bar is an orange quad starting at x 0 at source height 734, ten
                // source pixels tall, whose width is progress.
                painter.solid(white, 0.0f, canvas(canvas_y(734)), canvas(progress), canvas(canvas_y(10)),
                              {1.0f, 128.0f / 255.0f, 0.0f, 1.0f});
            }
            return;
        case Screen::Help:
            draw_panel_image(painter, 46, resources.find(names::ingame_help), true);
            return;
        default:
            break;
    }
    // On menu screens, the cover is drawn only while fade is above zero.
    if (menu_visible()) {
        draw_menu_art(painter);
        if (fade > Var(0)) draw_panel_image(painter, 47, fade_image, cover, false);
        return;
    }
    draw_in_game(painter);
}

void MenuPanel::draw_in_game(Painter& painter) {
    // Questions asked from the results screen keep the results background.
    const bool results_side = screen == Screen::Results || (is_question(screen) && parent_screen == Screen::Results);
    if (results_side) {
        if (black_cover) draw_panel_image(painter, 36, results_background(), percent_alpha(black_alpha), true);
        // Apart from the black cover, the results panel stays empty until the results are ready.
        if (screen == Screen::Results && !finish_ready) return;
        draw_panel_image(painter, 37, resources.find(names::results_base), true);
        painter.layer = 4;
    } else {
        draw_panel_image(painter, 41, results_background(), true);
        draw_panel_image(painter, 42, resources.find(names::pause_base), true);
        painter.layer = 14;
    }
    const float cell_h = font_cell_height();
    const float left = canvas(canvas_x(280));
    if (screen == Screen::Results) {
        painter.sequence = seq(4, 1030);
        text(painter, result_text, left, canvas(canvas_y(356)), false);
    }
    if ((screen == Screen::Pause || screen == Screen::Results) && !start_error.empty()) {
        painter.sequence = 0;
        // On pause the error sits at source y 312; on results it goes one text line below the
        // result time at 356.
        const float y = screen == Screen::Pause ? canvas(canvas_y(312)) : cell_h + canvas(canvas_y(356)) + 2.0f;
        text(painter, menu::save_error_title, left, y, false);
        text(painter, start_error, left, y + cell_h + 2.0f, false);
    }
    if (is_question(screen)) {
        painter.sequence = results_side ? seq(4, 1047) : seq(4, 1660);
        text(painter, screen == Screen::RestartQuestion ? menu::restart_question : menu::menu_question,
             canvas(canvas_x(menu::question_x.at(tier()))), canvas(canvas_y(356)), true);
    }
    // Buttons appear only at rest. During close states 14, 15 and 19, the cover fades in over the
    // overlay.
    if (curtain == menu::resting) draw_screen(painter, screen, canvas_x(menu::rest_x), true);
    if (curtain == 14 || curtain == 15 || curtain == 19)
        draw_panel_image(painter, 47, fade_image, percent_alpha(fade), false);
}

void MenuPanel::draw_menu_art(Painter& painter) {
    // settings.colour indexes the car and robot images; at() throws if it is out of range.
    const auto colour = static_cast<std::size_t>(settings.colour);
    draw_panel_image(painter, 0, fade_image, false);
    draw_panel_image(painter, 1, resources.find(names::menu_base_bottom), true);
    draw_panel_image(painter, 5, resources.find(names::menu_back_tile1), true);
    draw_panel_image(painter, 6, resources.find(names::menu_back_tile2), true);

    // The decoration copy of the screen the curtain moves.
    if (show_target && menu_screen_count > static_cast<std::size_t>(target_screen)) {
        draw_screen(painter, target_screen, slide_x[static_cast<std::size_t>(target_screen)], false);
    } else if (!show_target && menu_visible() && curtain != 7 && curtain != menu::resting && curtain != 16 &&
               curtain != 17) {
        draw_screen(painter, screen, slide_x[static_cast<std::size_t>(screen)], false);
    }

    draw_panel_image(painter, 2, resources.find(names::menu_base_right), true);
    draw_panel_image(painter, 12, resources.find(names::menu_shutter), true);
    const std::uint32_t arrows = resources.find(names::menu_arrows);
    // The four arrow panels share one image at 5 % opacity.
    for (PanelId id : {7u, 8u, 9u, 10u}) draw_panel_image(painter, id, arrows, 0.05f, true);
    draw_panel_image(painter, 3, resources.find(names::menu_tv_screen), true);
    draw_panel_image(painter, 13, resources.find(names::menu_top_strip), true);
    draw_panel_image(painter, 4, resources.find(names::video_surface), true);
    draw_panel_image(painter, 11, resources.find(names::menu_front_panel), true);
    draw_panel_image(painter, 14, car_images.at(colour), true);

    // The resting state excludes the hidden and race screens, and the results screen waits for
    // finish_ready.
    const bool resting = curtain == menu::resting && screen != Screen::Hidden && screen != Screen::Race;
    if (resting && (screen != Screen::Results || finish_ready))
        draw_screen(painter, screen, canvas_x(menu::rest_x), true);

    // The laser's opacity follows the pulse, so it peaks at 0.25.
    draw_panel_image(painter, 15, resources.find(names::menu_car_laser), percent_alpha(pulse), true);
    draw_panel_image(painter, 16, robot1_images.at(colour), true);
    draw_panel_image(painter, 17, robot2_images.at(colour), true);

    if (!resting) return;
    // On results, the error text appears only once the results are ready.
    if (screen == Screen::Results && (start_error.empty() || !finish_ready)) return;
    if (!start_error.empty()) {
        painter.layer = 20;
        painter.sequence = 0;
        const float x = canvas(canvas_x(512));
        const float y = canvas(canvas_y(688));
        text(painter, menu::save_error_title, x, y, true);
        text(painter, start_error, x, y + font_cell_height() + 2.0f, true);
    }
    if (screen == Screen::Scores) {
        painter.layer = 22;
        painter.sequence = 0;
        text(painter, menu::offline_notice, canvas(canvas_x(498)), canvas(canvas_y(230)), true);
    }
}

void MenuPanel::draw_screen(Painter& painter, Screen s, Var x, bool interactive) {
    const auto value = static_cast<std::int32_t>(s);
    PanelId panel = no_panel;
    // Menu screens 0..6 own two panels each: decoration at 18 + 2v and interactive at 19 + 2v, so
    // for v 3 the interactive panel is 25. Overlays use their active panel instead.
    if (value >= 0 && value <= 6)
        panel = static_cast<PanelId>(18 + 2 * value + (interactive ? 1 : 0));
    else if (s == Screen::Pause || s == Screen::Results || is_question(s))
        panel = active_panel(s);
    if (panel == no_panel) return;

    const SourcePanelPlacement p = source_panel(panel);
    painter.layer = p.layer;
    painter.sequence = p.sequence;
    // build_buttons refreshes focus_buttons for this screen at x before the graphics button below
    // reads them.
    build_buttons(s, x);

    const SourcePanel& record = panels[panel];
    for (std::size_t b = 0; b < record.button_count; ++b) {
        const SourceButton& button = record.buttons[b];
        const std::int32_t before = button_state_before[panel][b];
        // A saved state above zero shows image 2, below zero image 1, and zero image 0. The
        // focused button on an interactive panel shows image 1 unless it is already at 2.
        std::size_t state = before > 0 ? 2 : before < 0 ? 1 : 0;
        if (interactive && button.focus_order >= 0 && button.focus_order == focus) state = before > 0 ? 2 : 1;
        // Button offsets are in panel-image pixels and are scaled with the panel.
        const Var bx = p.x + Var::from_float(static_cast<float>(button.x)) * p.scale_x;
        const Var by = p.y + Var::from_float(static_cast<float>(button.y)) * p.scale_y;
        painter.image(source_button_image(panel, b, state), canvas(bx), canvas(by), canvas(p.scale_x),
                      canvas(p.scale_y), 1.0f, true);
    }

    for (std::size_t i = 0; i < focus_count; ++i) {
        const FocusButton& f = focus_buttons[i];
        if (f.action != Action::OpenGraphics) continue;
        painter.sequence = 0;
        const bool highlighted = interactive && (graphics_before < 0 || focus == static_cast<std::int32_t>(i));
        // The border is 2 pixels when highlighted and 1 otherwise: a black quad with a white quad
        // inset by that much.
        const float t = highlighted ? 2.0f : 1.0f;
        painter.solid(white, f.x, f.y, f.width, f.height, {0.0f, 0.0f, 0.0f, 1.0f});
        painter.solid(white, f.x + t, f.y + t, f.width - 2.0f * t, f.height - 2.0f * t, {1.0f, 1.0f, 1.0f, 1.0f});
        // Quads appended by the caption are found from this index and recoloured black. The
        // sequence is then put back for later buttons.
        const std::size_t caption = painter.quads->size();
        text(painter, menu::graphics_caption, f.x + f.width / 2.0f, f.y + (f.height - font_cell_height()) / 2.0f, true);
        for (std::size_t q = caption; q < painter.quads->size(); ++q)
            (*painter.quads)[q].color = {0.0f, 0.0f, 0.0f, 1.0f};
        painter.sequence = p.sequence;
    }

    if (s == Screen::Credits && interactive) draw_credits(painter);
}

void MenuPanel::draw_credits(Painter& painter) {
    painter.layer = 18;
    painter.sequence = seq(2, 183);
    // The roll is drawn from source y 210 moved up by credits_y, then clipped to the band
    // 210..596, so lines appear and disappear at the band's edges.
    const std::size_t first = painter.quads->size();
    const float top = canvas(canvas_y(210));
    text(painter, menu::credits_text(), canvas(canvas_x(498)), canvas(canvas_y(210) - credits_y), true);
    clip_to_band(*painter.quads, first, top, canvas(canvas_y(596)));
}

}  // namespace vrel::ui
