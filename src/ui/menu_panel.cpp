/*
 * Builds the menu's starting state, loads its settings and registers its images with the shared
 * Resources. It then answers the interface's queries about which panel, cursor and curtain are
 * active. Positions are Var values scaled to the current tier's canvas, and tier() indexes the
 * per-tier tables with at(), so a tier past their ends throws. Effects on the game wait in latches
 * that each take_ method returns and clears through std::exchange. Sound cues wait in a four-slot
 * ring that cue fills and take_sound empties, so the interface must drain both after every input
 * or update.
 */
#include "ui/menu_panel.hpp"

#include <stdexcept>

#include "assets/image.hpp"
#include "ui/menu_tables.hpp"
#include "ui/resource_names.hpp"

namespace vrel::ui {

using physics::Var;

MenuPanel::MenuPanel(Resources& resources_in) : resources(resources_in) {
    // Every menu screen's button panel starts at menu::hidden_x, off to the right, not at rest_x.
    slide_x.fill(canvas_x(690));
    fade = fade_level = menu::full_percent;
    shutter_y = canvas_y(100);
    // The backdrop pieces start one canvas size outside the canvas: tile1 above it, strip_b below
    // it and smoke1 to its left.
    tile1_y = -canvas_height();
    strip_b_y = canvas_height();
    smoke1_x = -canvas_width();
    progress = Var(1024);
    credits_y = credits_start();

    fade_image = resources.add(names::fade_image, false, false, 0);

    // The source game's copy first, then the player's own; each valid file replaces the whole record.
    read_settings(resources.root / names::settings_file, settings);
    // settings_path is empty when neither XDG_STATE_HOME nor HOME gives a value, and then only the
    // bundled copy counts. A file that fails validation leaves the earlier values in place.
    if (const auto own = settings_path(); !own.empty()) read_settings(own, settings);
    // set_selected_ghost keeps web_ghost in step with ghost_choice after this.
    web_ghost = settings.ghost_choice == 2;

    // Each button row gets three handles in idle, over and pressed order, the order
    // SourceButton::images uses.
    for (std::size_t row = 0; row < names::button_art.size(); ++row)
        for (std::size_t state = 0; state < 3; ++state)
            button_art[row][state] = resources.add(names::button_art[row][state], false, false, 0);
    // These images are registered for later lookup by name, and their handles are not kept.
    for (std::string_view name : names::menu_drawing_images) resources.add(name, false, false, 0);

    // Each colour gets one handle in each of five image families, indexed by colour number.
    for (std::size_t c = 0; c < names::colour_names.size(); ++c) {
        car_images[c] = resources.add(names::colour_image(names::car_images, c), false, false, 0);
        robot1_images[c] = resources.add(names::colour_image(names::robot1_images, c), false, false, 0);
        robot2_images[c] = resources.add(names::colour_image(names::robot2_images, c), false, false, 0);
        colour_icons[c] = resources.add(names::colour_image(names::colour_icons, c), false, false, 0);
        colour_captions[c] = resources.add(names::colour_image(names::colour_captions, c), false, false, 0);
    }
    // Volume and brightness images are numbered 0 to 10, eleven of each. Negative brightness
    // starts at 1, so its slot 0 keeps handle 0.
    for (int n = 0; n <= 10; ++n) {
        const auto i = static_cast<std::size_t>(n);
        volume_images[i] = resources.add(names::numbered_image(names::volume_images, n), false, false, 0);
        brightness_images[i] = resources.add(names::numbered_image(names::brightness_images, n), false, false, 0);
        if (n >= 1)
            negative_brightness_images[i] =
                resources.add(names::numbered_image(names::negative_brightness_images, n), false, false, 0);
    }
    // There are four ghost images, numbered 0 to 3, and three server images, numbered 0 to 2.
    for (int n = 0; n < 4; ++n)
        ghost_images[static_cast<std::size_t>(n)] =
            resources.add(names::numbered_image(names::ghost_images, n), false, false, 0);
    for (int n = 0; n < 3; ++n)
        server_images[static_cast<std::size_t>(n)] =
            resources.add(names::numbered_image(names::server_images, n), false, false, 0);

    // The time font is chosen per tier, and at() throws for a tier past the table.
    time_font = resources.add(names::time_fonts.at(tier()), true, true, 0);

    // A 1×1 image whose four bytes are all 255 is added directly instead of being loaded by name.
    assets::Image pixel;
    pixel.width = 1;
    pixel.height = 1;
    pixel.pixels = {255, 255, 255, 255};
    white = resources.add_image(std::move(pixel));
    // The empty button is looked up with find instead of being added.
    empty_button = resources.find(names::empty_button);
}

std::size_t MenuPanel::tier() const {
    return static_cast<std::size_t>(resources.tier);
}

Var MenuPanel::canvas_width() const {
    return Var::from_float(static_cast<float>(canvas_sizes.at(tier()).width));
}

Var MenuPanel::canvas_height() const {
    return Var::from_float(static_cast<float>(canvas_sizes.at(tier()).height));
}

// Scales the tier's credits_min_y by its font_y_ratio. Tier 1 gives 1.4 × 32 = 44.8, and tier 0
// gives 1.0 × 5 = 5.
Var MenuPanel::credits_start() const {
    return var_through_single(menu::font_y_ratio.at(tier())) *
           Var::from_float(static_cast<float>(menu::credits_min_y.at(tier())));
}

// Menu screens 0 to 6 map to the odd panels 19 to 31, so Scores (5) gives 29. The two questions
// choose their panel by the screen they were asked from: 39 and 40 over Results, 44 and 45
// otherwise. Hidden, Race and Help have no panel.
MenuPanel::PanelId MenuPanel::active_panel(Screen s) const {
    const auto value = static_cast<std::int32_t>(s);
    if (value >= 0 && value <= 6) return static_cast<PanelId>(19 + 2 * value);
    switch (s) {
        case Screen::Pause:
            return 43;
        case Screen::Results:
            return 38;
        case Screen::RestartQuestion:
            return parent_screen == Screen::Results ? 39 : 44;
        case Screen::MenuQuestion:
            return parent_screen == Screen::Results ? 40 : 45;
        default:
            return no_panel;
    }
}

// True for Main through Exit, the screens valued 0 to 6.
bool MenuPanel::menu_visible() const {
    return static_cast<std::int32_t>(screen) <= 6;
}

// True only with the curtain at rest (13, menu::resting) on a screen other than Hidden or Race.
// Results also waits for finish_ready.
bool MenuPanel::ready() const {
    if (curtain != 13 || screen == Screen::Hidden || screen == Screen::Race) return false;
    return screen != Screen::Results || finish_ready;
}

// On menu screens the cursor shows in every curtain state except 0. On overlays it shows only at
// rest, and on Results only once finish_ready is set.
bool MenuPanel::cursor_visible() const {
    if (menu_visible()) return curtain != 0;
    if (screen == Screen::Hidden || screen == Screen::Race || curtain != 13) return false;
    return screen == Screen::Pause || screen == Screen::RestartQuestion || screen == Screen::MenuQuestion ||
           (screen == Screen::Results && finish_ready);
}

// Race and curtain 18 always own the curtain. Other overlays own it only in curtain states 14, 15
// or 19, and a menu screen owns it while fade is above zero.
bool MenuPanel::owns_source_curtain() const {
    if (screen == Screen::Race || curtain == 18) return true;
    if (!menu_visible()) return curtain == 14 || curtain == 15 || curtain == 19;
    return fade > Var(0);
}

// Throws instead of overwriting a waiting cue once four are queued. A new cue goes after the last
// waiting one: with head 3 and two waiting, it lands in slot (3 + 2) % 4 = 1.
void MenuPanel::cue(std::string_view sound) {
    if (sound_count == sound_ring_size)
        throw std::logic_error("Native UI feedback must be drained after each input/update");
    sounds[(sound_head + sound_count) % sound_ring_size] = sound;
    ++sound_count;
}

// Returns an empty view when nothing waits; otherwise it returns the oldest cue, first in, first
// out.
std::string_view MenuPanel::take_sound() {
    if (sound_count == 0) return {};
    const std::string_view sound = sounds[sound_head];
    sound_head = (sound_head + 1) % sound_ring_size;
    --sound_count;
    return sound;
}

// Each take_ call returns the latch and resets it, so a request is seen only once.
bool MenuPanel::take_graphics_open_request() {
    return std::exchange(graphics_open_request, false);
}

bool MenuPanel::take_video_stop_request() {
    return std::exchange(video_stop_request, false);
}

bool MenuPanel::take_music_stop_request() {
    return std::exchange(music_stop_request, false);
}

bool MenuPanel::take_results_hud_restore() {
    return std::exchange(results_hud_restore, false);
}

std::uint8_t MenuPanel::take_menu_return_view_flags() {
    return std::exchange(menu_return_view_flags, std::uint8_t{0});
}

game::UiCommand MenuPanel::take_continuation_command() {
    return std::exchange(continuation, UiCommand::None);
}

// Reset to nullopt on read, so a value is present only after request_mouse_mode.
std::optional<std::int32_t> MenuPanel::take_mouse_mode_write() {
    return std::exchange(mouse_mode_write, std::nullopt);
}

void MenuPanel::set_selected_ghost(int ghost) {
    // A value outside 0 to 2 throws before either field changes.
    if (ghost < 0 || ghost > 2) throw std::out_of_range("Ghost preference must be 0, 1, or 2");
    settings.ghost_choice = ghost;
    web_ghost = ghost == 2;
}

void MenuPanel::request_mouse_mode(std::int32_t whole) {
    // Stores the whole number on the 1024 scale, so 3 becomes 3072.
    mouse_mode_write = whole * 1024;
}

void MenuPanel::persist_settings() {
    // Only a failure writes settings_error; a successful write leaves any earlier text in place.
    if (auto failure = write_settings(settings)) settings_error = std::move(*failure);
}

}  // namespace vrel::ui
