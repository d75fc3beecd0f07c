/*
 * Builds the image file names the interface registers at one canvas tier, in registration order,
 * from the tables of resource_names.hpp. Each name is joined from a family's prefix, a middle part
 * and the suffix. add_once drops any name already listed, so a repeat keeps its first position.
 */
#include "ui/resource_names.hpp"

#include <algorithm>
#include <stdexcept>

namespace vrel::ui::names {
namespace {

std::string join(const NameFamily& family, std::string_view middle) {
    std::string name;
    name.reserve(family.prefix.size() + middle.size() + family.suffix.size());
    name.append(family.prefix).append(middle).append(family.suffix);
    return name;
}

// Keeps the first registration of a name, as the resource store does.
void add_once(std::vector<std::string>& names, std::string name) {
    // A linear search, so each insertion costs the current length of the list.
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(std::move(name));
}

void add_numbered(std::vector<std::string>& names, const NameFamily& family) {
    // Covers numbers first to count - 1; server_images, for example, yields 0, 1 and 2.
    for (int n = family.first; n < family.count; ++n) add_once(names, numbered_image(family, n));
}

}  // namespace

std::string colour_image(const NameFamily& family, std::size_t colour) {
    // at throws std::out_of_range for a colour index of 10 or more.
    return join(family, colour_names.at(colour));
}

std::string numbered_image(const NameFamily& family, int number) {
    return join(family, std::to_string(number));
}

std::vector<std::string> image_names(std::size_t tier) {
    // Checked here because tier indexes the per-tier name arrays below.
    if (tier >= canvas_tier_count) throw std::out_of_range("canvas tier must be 0 to 3");
    std::vector<std::string> names;
    names.reserve(176);
    // The menu panel.
    add_once(names, std::string(fade_image));
    for (const ButtonArt& art : button_art)
        for (std::string_view name : art) add_once(names, std::string(name));
    for (std::string_view name : menu_drawing_images) add_once(names, std::string(name));
    for (std::size_t colour = 0; colour < colour_names.size(); ++colour)
        for (const NameFamily& family : colour_families) add_once(names, colour_image(family, colour));
    // All three families use volume_images' count of 11. The negative brightness family skips
    // number 0 because its first is 1.
    for (int n = 0; n < volume_images.count; ++n) {
        add_once(names, numbered_image(volume_images, n));
        add_once(names, numbered_image(brightness_images, n));
        if (n >= negative_brightness_images.first) add_once(names, numbered_image(negative_brightness_images, n));
    }
    add_numbered(names, ghost_images);
    add_numbered(names, server_images);
    add_once(names, std::string(time_fonts[tier]));
    // The HUD, its gauges, the graphics panel (only the time font again) and the cursor.
    for (std::string_view name : hud_panel_images) add_once(names, std::string(name));
    add_once(names, std::string(digital_fonts[tier]));
    // The time font appears three times in the registration order. add_once leaves it only at its
    // first place, before the HUD panels.
    add_once(names, std::string(time_fonts[tier]));
    add_once(names, std::string(gauge_needle));
    add_once(names, std::string(time_fonts[tier]));
    add_once(names, std::string(cursor_images[tier]));
    return names;
}

}  // namespace vrel::ui::names
