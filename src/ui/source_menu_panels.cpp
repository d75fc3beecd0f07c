/*
 * Builds and places MenuPanel's source panels. initialize_source_panels fills the panels array
 * once from the sp::menu_panels table, resolving each row's images and sizing each panel from its
 * image or from the extents of its buttons. It returns early until the fade image has a width, so
 * it must be called again later; set_hud_source_panels does this. source_panel turns a panel id
 * into a placement: HUD ids come from the stored HUD span when present, and the others take
 * position, scale and visibility from the current screen, curtain and art flags.
 * source_button_image picks a button's image and overrides the table for buttons that depend on
 * settings.
 */
#include <algorithm>

#include "ui/menu_panel.hpp"
#include "ui/source_menu_panel_table.hpp"

namespace vrel::ui {

using physics::Var;
namespace sp = source_panels;

namespace {

// Whole numbers (pixels, offsets) as Var; every value that fits is exact in
// single precision, so this is the engine's integer conversion.
Var whole(std::int64_t value) {
    return Var::from_float(static_cast<float>(value));
}

// Screens whose enum value is 6 or less count as menu screens; source_panel repeats the same test
// inline as s <= 6.
bool is_menu_screen(MenuPanel::Screen s) {
    return static_cast<std::int32_t>(s) <= 6;
}

}  // namespace

// Forwards to the free ui::canvas_x with this panel's tier(), so every placement built from it
// depends on the current tier.
Var MenuPanel::canvas_x(double coordinate) const {
    return ui::canvas_x(tier(), coordinate);
}

Var MenuPanel::canvas_y(double coordinate) const {
    return ui::canvas_y(tier(), coordinate);
}

// A span is only a view, so the caller's array must outlive every later source_panel call;
// initialization is retried here because it may still be waiting for images.
void MenuPanel::set_hud_source_panels(std::span<const SourcePanelPickState> panels_in) {
    hud_panels = panels_in;
    initialize_source_panels();
}

void MenuPanel::initialize_source_panels() {
    // The build runs once: once it has finished, later calls do nothing, so images chosen by
    // settings.colour stay as they were at build time.
    if (panels_ready) return;
    // Until the images are loaded there are no sizes to lay out; the next caller retries.
    if (resources.images.at(fade_image).width == 0) return;

    const std::size_t colour = static_cast<std::size_t>(settings.colour);
    // Table rows and panels share indices, so id is both the row index and the panel id that
    // source_panel switches on.
    for (std::size_t id = 0; id < sp::menu_panels.size(); ++id) {
        const sp::PanelRow& row = sp::menu_panels[id];
        SourcePanel& panel = panels[id];
        panel.layer = row.layer;
        panel.sequence = row.sequence;
        // Button rows carry no image of their own; their size comes only from the second pass over
        // button extents.
        if (row.image == sp::PanelImage::Buttons) {
            panel.screen = row.screen;
            panel.parent_screen = row.parent;
            panel.interactive = row.copy == sp::ButtonCopy::Interactive;
            for (const sp::ButtonRow& b : row.buttons) {
                SourceButton button;
                // Each button holds one image per state, indexed by state in source_button_image.
                // Art copies the set, ArtIdleOverOver and ServerImages repeat the second image for
                // the third, and the remaining kinds fill every state with one image; for the
                // settings kinds that image is element 0.
                switch (b.images) {
                    case sp::ButtonImages::Art:
                        button.images = button_art.at(b.art);
                        break;
                    case sp::ButtonImages::ArtIdleOverOver: {
                        const auto& art = button_art.at(b.art);
                        button.images = {art[0], art[1], art[1]};
                        break;
                    }
                    case sp::ButtonImages::File:
                        button.images.fill(resources.find(b.file));
                        break;
                    case sp::ButtonImages::ColourIcon:
                        button.images.fill(colour_icons[0]);
                        break;
                    case sp::ButtonImages::ColourCaption:
                        button.images.fill(colour_captions[0]);
                        break;
                    case sp::ButtonImages::GhostImage:
                        button.images.fill(ghost_images[0]);
                        break;
                    case sp::ButtonImages::ServerImages:
                        button.images = {server_images[0], server_images[1], server_images[1]};
                        break;
                    case sp::ButtonImages::VolumeImage:
                        button.images.fill(volume_images[0]);
                        break;
                    case sp::ButtonImages::BrightnessImage:
                        button.images.fill(brightness_images[0]);
                        break;
                }
                button.x = b.x;
                button.y = b.y;
                // Non-interactive copies get no action, hover callback or focus order, and show
                // their first image in every state, so hovering changes nothing.
                if (row.copy == sp::ButtonCopy::Interactive) {
                    button.focus_order = b.focus_order;
                    button.action = static_cast<Action>(b.action);
                    button.hover_callback = static_cast<HoverCallback>(b.hover);
                } else {
                    button.images.fill(button.images[0]);
                }
                // button_count is never reset here, so this relies on the build running only once;
                // .at throws std::out_of_range when a row has more buttons than the panel holds.
                panel.buttons.at(panel.button_count++) = button;
            }
            continue;
        }
        std::uint32_t image = 0;
        switch (row.image) {
            case sp::PanelImage::File:
                image = resources.find(row.file);
                break;
            case sp::PanelImage::Fade:
                image = fade_image;
                break;
            case sp::PanelImage::Car:
                image = car_images.at(colour);
                break;
            case sp::PanelImage::Robot1:
                image = robot1_images.at(colour);
                break;
            case sp::PanelImage::Robot2:
                image = robot2_images.at(colour);
                break;
            case sp::PanelImage::ResultsBackground:
                image = results_background();
                break;
            // This continue skips to the next row, so Progress panels keep their default size;
            // Buttons rows cannot reach here because they were handled above.
            case sp::PanelImage::Progress:
            case sp::PanelImage::Buttons:
                continue;
        }
        const assets::Image& picture = resources.images.at(image);
        panel.width = whole(picture.width);
        panel.height = whole(picture.height);
    }

    // Grows each panel to cover its buttons using the image of state 2 plus the button offset; for
    // example, a 100-wide image at x 20 makes the panel at least 120 wide.
    for (SourcePanel& panel : panels) {
        for (std::size_t b = 0; b < panel.button_count; ++b) {
            const SourceButton& button = panel.buttons[b];
            const assets::Image& picture = resources.images.at(button.images[2]);
            panel.width = std::max(panel.width, whole(std::int64_t{picture.width} + button.x));
            panel.height = std::max(panel.height, whole(std::int64_t{picture.height} + button.y));
        }
    }
    // Set last, so an early return above leaves the build to be retried.
    panels_ready = true;
}

MenuPanel::SourcePanelPlacement MenuPanel::source_panel(std::size_t id) const {
    SourcePanelPlacement p;
    if (id >= first_hud_panel) {
        const std::size_t hud = id - first_hud_panel;
        // HUD panels come straight from the stored pick state, including their own position and
        // visibility.
        if (hud < hud_panels.size()) {
            const SourcePanelPickState& s = hud_panels[hud];
            return {s.x,
                    s.y,
                    s.scale_x,
                    s.scale_y,
                    Var::from_float(static_cast<float>(s.width)),
                    Var::from_float(static_cast<float>(s.height)),
                    s.layer,
                    s.sequence,
                    s.visible};
        }
        // A HUD id beyond the span but below panel_count falls back to the tier scales and the
        // table size, with position and visibility left at the placement's defaults.
        if (id < panel_count) {
            p.scale_x = scale_x(tier());
            p.scale_y = scale_y(tier());
            p.width = panels[id].width;
            p.height = panels[id].height;
            p.layer = panels[id].layer;
            p.sequence = panels[id].sequence;
        }
        return p;
    }
    const std::size_t t = tier();
    const Var sx = scale_x(t);
    const Var sy = scale_y(t);
    const Var w = canvas_width();
    const Var h = canvas_height();
    // .at throws for ids outside the panels array.
    const SourcePanel& record = panels.at(id);
    p.scale_x = sx;
    p.scale_y = sy;
    p.width = record.width;
    p.height = record.height;
    p.layer = record.layer;
    p.sequence = record.sequence;

    const std::int32_t s = static_cast<std::int32_t>(screen);
    // Menu art shows only while menu_art is set and the screen is Race or a menu screen.
    const bool art = menu_art && (screen == Screen::Race || s <= 6);
    // A question screen counts as part of Results or Pause only when it was opened over that
    // screen.
    const bool results_context =
        screen == Screen::Results ||
        ((screen == Screen::RestartQuestion || screen == Screen::MenuQuestion) && parent_screen == Screen::Results);
    const bool pause_context =
        screen == Screen::Pause ||
        ((screen == Screen::RestartQuestion || screen == Screen::MenuQuestion) && parent_screen == Screen::Pause);
    // Sets x to the canvas width less Var(1024) and negates the x scale, so the image is drawn
    // mirrored from there; mirror_y does the same for y.
    const auto mirror_x = [&] {
        p.x = w - Var(1024);
        p.scale_x = -sx;
    };
    const auto mirror_y = [&] {
        p.y = h - Var(1024);
        p.scale_y = -sy;
    };
    // Per-tier corrections that are added to the scales of the tiled art panels below.
    const Var tile_x = var_through_single(sp::tile_x_adjustment[t]);
    const Var tile_y = var_through_single(sp::tile_y_adjustment[t]);
    // Scales a panel by the canvas size over 30 and over 7; a 640 by 480 canvas gives 21 and 68,
    // because whole() truncates both.
    const auto cover_scales = [&] {
        const auto& size = canvas_sizes[t];
        p.scale_x = whole(size.width / 30);
        p.scale_y = whole(size.height / 7);
    };

    // Ids are fixed positions in the panel table; each case sets only what differs from the
    // defaults filled in above.
    switch (id) {
        case 0:
            cover_scales();
            p.visible = art;
            break;
        case 1:
        case 13:
        case 16:
            p.visible = art;
            break;
        case 2:
        case 3:
            mirror_x();
            p.visible = art;
            break;
        case 4: {
            const Var video = var_through_single(sp::video_adjustment[t]);
            p.x = canvas_x(750);
            p.y = canvas_y(37);
            p.scale_x += video;
            p.scale_y += video;
            p.visible = art;
            break;
        }
        case 5:
        case 6:
            p.x = canvas_x(341);
            // Panels 5 and 6 share an x and take their y from tile1_y and tile2_y.
            p.y = id == 5 ? tile1_y : tile2_y;
            p.scale_x += tile_x;
            p.scale_y += tile_y;
            p.visible = art;
            break;
        case 7:
        case 8:
            p.y = id == 7 ? strip_a_y : strip_b_y;
            p.scale_y += tile_y;
            p.visible = art;
            break;
        case 9:
        case 10:
            mirror_x();
            p.y = id == 9 ? strip_a_y : strip_b_y;
            p.scale_y += tile_y;
            p.visible = art;
            break;
        case 11:
            p.x = canvas_x(320);
            p.scale_x += tile_x;
            p.visible = art;
            break;
        case 12:
            p.x = canvas_x(341);
            p.y = shutter_y;
            p.scale_x += tile_x;
            p.visible = art;
            break;
        case 14:
        case 15:
            mirror_x();
            mirror_y();
            p.visible = art;
            break;
        case 17:
            p.x = canvas_x(350);
            p.visible = art;
            break;
        case 32:
            p.visible = screen == Screen::Race;
            break;
        case 33:
        case 34:
            p.x = id == 33 ? smoke1_x : smoke2_x;
            p.y = canvas_y(426);
            p.visible = screen == Screen::Race;
            break;
        case 35:
            p.y = canvas_y(734);
            // The bar uses fixed scales on both axes, and its width is taken from progress.
            p.scale_x = p.scale_y = Var(1024);
            p.width = progress;
            p.height = canvas_y(10);
            p.visible = loading_visible;
            break;
        case 36:
            // Hidden while curtain is 18, the case in which panel 47 is shown instead.
            p.visible = black_cover && curtain != 18;
            break;
        case 37:
            p.x = canvas_x(136);
            p.y = canvas_y(294);
            // On Results itself this waits for finish_ready; under a question opened over Results
            // it shows at once.
            p.visible = results_context && (screen != Screen::Results || finish_ready);
            break;
        case 41:
            p.visible = pause_context;
            break;
        case 42:
            p.x = canvas_x(136);
            p.y = canvas_y(294);
            p.visible = pause_context;
            break;
        case 38:
        case 39:
        case 40:
        case 43:
        case 44:
        case 45: {
            p.x = id == 43 ? canvas_x(288) : canvas_x(365);
            p.y = canvas_y(436);
            // These panels show only on the screen their row names, with curtain 13, and never
            // while Hidden or in Race; on a question screen the row's parent must match too, so
            // the same question opened over Pause and over Results shows different rows.
            bool visible =
                curtain == 13 && screen != Screen::Hidden && screen != Screen::Race && record.screen == screen;
            if (screen == Screen::Results && !finish_ready) visible = false;
            if (screen == Screen::RestartQuestion || screen == Screen::MenuQuestion)
                visible = visible && record.parent_screen == parent_screen;
            p.visible = visible;
            break;
        }
        case 46:
            p.visible = screen == Screen::Help;
            break;
        case 47:
            cover_scales();
            // The cover shows in Race or with curtain 18; otherwise, on menu screens it shows
            // while fade is above zero, and elsewhere only for curtains 14, 15 and 19.
            p.visible = screen == Screen::Race || curtain == 18 ||
                        (s <= 6 ? fade > Var(0) : (curtain == 14 || curtain == 15 || curtain == 19));
            break;
        default: {
            // The button panels of the menu screens, 18 to 31.
            const Screen own = record.screen;
            const auto own_index = static_cast<std::size_t>(own);
            // Ghost panels sit lowest at 170, Credits and Scores at 166, and every other screen at
            // 290.
            p.y = own == Screen::Ghost                                ? canvas_y(170)
                  : (own == Screen::Credits || own == Screen::Scores) ? canvas_y(166)
                                                                      : canvas_y(290);
            if (record.interactive) {
                p.x = canvas_x(354);
                p.visible = curtain == 13 && own == screen;
            } else {
                // Non-interactive copies slide, with x taken per screen from slide_x; they show on
                // their own menu screen outside the listed curtains, or whenever show_target names
                // their screen.
                p.x = slide_x.at(own_index);
                p.visible = (is_menu_screen(screen) && screen == own && !show_target && curtain != 7 && curtain != 13 &&
                             curtain != 16 && curtain != 17) ||
                            (show_target && own == target_screen);
            }
            break;
        }
    }
    return p;
}

// Returns the table image for the given state unless the panel's screen and the button index
// select an image that depends on settings.
std::uint32_t MenuPanel::source_button_image(std::size_t panel, std::size_t button, std::size_t state) const {
    const SourcePanel& record = panels.at(panel);
    const SourceButton& b = record.buttons.at(button);
    switch (record.screen) {
        case Screen::Colour:
            if (button == 2) return colour_icons.at(static_cast<std::size_t>(settings.colour));
            if (button == 4) return colour_captions.at(static_cast<std::size_t>(settings.colour));
            break;
        case Screen::Settings:
            // Volume picks one image per ten steps; for example, 75 gives index 7.
            if (button == 3) return volume_images.at(static_cast<std::size_t>(settings.volume / 10));
            if (button == 7) {
                const std::int32_t brightness = settings.brightness;
                // Integer division truncates toward zero, so brightness from -4 to 9 uses the
                // positive table (7 gives 1), while -5 and below use the negative table (-12 gives
                // 2).
                if (brightness >= -4) return brightness_images.at(static_cast<std::size_t>(brightness / 5));
                return negative_brightness_images.at(static_cast<std::size_t>(-brightness / 5));
            }
            break;
        case Screen::Ghost:
            if (button == 1)
                return ghost_images.at(record.interactive ? static_cast<std::size_t>(ghost_image) : std::size_t{0});
            if (button == 2) return web_ghost ? server_images[2] : empty_button;
            // Only the selected ghost choice follows the state through button_art; the other one
            // falls back to its table images.
            if (button == 3 && settings.ghost_choice == 1) return button_art[19].at(state);
            if (button == 4 && settings.ghost_choice == 0) return button_art[20].at(state);
            break;
        default:
            break;
    }
    return b.images.at(state);
}

}  // namespace vrel::ui
