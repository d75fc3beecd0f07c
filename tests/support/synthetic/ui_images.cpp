#include "support/synthetic/ui_images.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <stdexcept>
#include <string>

#include "support/assets/bmp_writer.hpp"
#include "support/assets/tga_writer.hpp"
#include "ui/hud_gauge_shape.hpp"
#include "ui/resource_names.hpp"

namespace vrel::test::synthetic {
namespace {

namespace names = vrel::ui::names;

// Sizes by name prefix, the first match wins: the sizes leave the menu's
// buttons, arrows and captions side by side at their authored offsets.
struct SizeRule {
    std::string_view prefix;
    UiImageSize size;
};
constexpr std::array<SizeRule, 29> size_rules{{
    {names::gauge_needle, {vrel::ui::gauge_shape::needle_width, vrel::ui::gauge_shape::needle_height}},
    {names::video_surface, {128, 96}},
    {names::fade_image, {32, 8}},
    {"arrow_", {24, 24}},
    {names::hud_turbo_bar, {186, 16}},
    {"hizpanel_", {192, 192}},
    {"time_panel_", {192, 96}},
    {"checkpoint_", {96, 40}},
    {"mmbtn_sol_ok", {64, 40}},
    {"mmbtn_sag_ok", {64, 40}},
    {"mmbtn_ikon_", {96, 40}},
    {"mmbtn_ses_no", {96, 40}},
    {"mmbtn_par_no", {96, 40}},
    {"mmbtn_yazi_", {160, 40}},
    {names::yes_no_middle, {32, 40}},
    {"mmbtn_hayalet", {160, 96}},
    {"mmbtn_", {128, 40}},
    {"GO_sonuc_fon", {256, 192}},
    {names::results_base, {752, 200}},
    {names::pause_base, {752, 200}},
    {"GO_sonuc_", {144, 40}},
    {"GS_yukle_ok", {144, 40}},
    {"menu_arac_", {256, 128}},
    {"menu_robot_", {128, 160}},
    {"load_duman_", {128, 64}},
    {"menu_", {256, 192}},
    {"loading_", {256, 192}},
    {names::ingame_help, {256, 192}},
    {"", {64, 32}},
}};

constexpr std::uint32_t font_grid = 16;  // 16 x 16 cells: every code of the source font's code page

// The tier of a font name, if it is one.
std::optional<vrel::ui::names::FontCell> font_cell(std::string_view name) {
    for (std::size_t tier = 0; tier < vrel::ui::canvas_tier_count; ++tier) {
        if (name == names::time_fonts[tier]) return names::time_font_cells[tier];
        if (name == names::digital_fonts[tier]) return names::digital_font_cells[tier];
    }
    return std::nullopt;
}

bool is_cursor(std::string_view name) {
    for (std::string_view cursor : names::cursor_images)
        if (name == cursor) return true;
    return false;
}

void put(RgbaPixels& pixels, std::uint32_t x, std::uint32_t y, UiColour c, std::uint8_t alpha = 255) {
    std::uint8_t* p = pixels.rgba.data() + (std::size_t{y} * pixels.width + x) * 4;
    p[0] = c.red;
    p[1] = c.green;
    p[2] = c.blue;
    p[3] = alpha;
}

UiColour inverse(UiColour c) {
    return {static_cast<std::uint8_t>(255 - c.red), static_cast<std::uint8_t>(255 - c.green),
            static_cast<std::uint8_t>(255 - c.blue)};
}

// A filled box with a one-pixel border in the inverse colour.
void box(RgbaPixels& pixels, std::uint32_t x0, std::uint32_t y0, std::uint32_t w, std::uint32_t h, UiColour c) {
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            const bool edge = x == 0 || y == 0 || x + 1 == w || y + 1 == h;
            put(pixels, x0 + x, y0 + y, edge ? inverse(c) : c);
        }
}

RgbaPixels blank(UiImageSize size) {
    RgbaPixels pixels{size.width, size.height, {}};
    pixels.rgba.assign(std::size_t{size.width} * size.height * 4, 0);
    return pixels;
}

RgbaPixels font_picture(UiImageSize size, vrel::ui::names::FontCell cell, UiColour c) {
    RgbaPixels pixels = blank(size);
    for (std::size_t i = 3; i < pixels.rgba.size(); i += 4) pixels.rgba[i] = 255;  // opaque black
    const auto w = static_cast<std::uint32_t>(cell.width);
    const auto h = static_cast<std::uint32_t>(cell.height);
    // Codes up to the blank stay empty, so spaces read as gaps.
    for (std::uint32_t code = 33; code < font_grid * font_grid; ++code)
        box(pixels, (code % font_grid) * w + 1, (code / font_grid) * h + 1, w - 2, h - 2, c);
    return pixels;
}

// An arrow pointing to the top left corner, where the pointer is.
RgbaPixels cursor_picture(UiImageSize size, UiColour c) {
    RgbaPixels pixels = blank(size);
    for (std::uint32_t y = 0; y < size.height; ++y)
        for (std::uint32_t x = 0; x <= y && x < size.width; ++x) {
            const bool edge = x == 0 || x == y || y + 1 == size.height;
            put(pixels, x, y, edge ? inverse(c) : c);
        }
    return pixels;
}

// An 8-bit BMP of the picture's colours in order of first use (the pictures
// hold a few colours each, all opaque).
Bytes indexed_bmp(const RgbaPixels& pixels) {
    std::vector<std::array<std::uint8_t, 4>> palette;
    Bytes indices;
    indices.reserve(std::size_t{pixels.width} * pixels.height);
    for (std::size_t i = 0; i < pixels.rgba.size(); i += 4) {
        const std::array<std::uint8_t, 4> entry{pixels.rgba[i + 2], pixels.rgba[i + 1], pixels.rgba[i], 0};
        auto found = std::find(palette.begin(), palette.end(), entry);
        if (found == palette.end()) {
            if (palette.size() == 256) throw std::logic_error("a UI BMP needs more than 256 colours");
            found = palette.insert(palette.end(), entry);
        }
        indices.push_back(static_cast<std::uint8_t>(found - palette.begin()));
    }
    const auto used = static_cast<std::uint32_t>(palette.size());
    return write_bmp_indexed(pixels.width, pixels.height, indices, palette, used);
}

bool ends_with_bmp(std::string_view name) {
    return name.size() >= 4 && name.substr(name.size() - 4) == ".bmp";
}

}  // namespace

UiImageSize ui_image_size(std::string_view name) {
    if (const auto cell = font_cell(name))
        return {static_cast<std::uint32_t>(cell->width) * font_grid,
                static_cast<std::uint32_t>(cell->height) * font_grid};
    for (const SizeRule& rule : size_rules)
        if (name.starts_with(rule.prefix)) return rule.size;
    throw std::logic_error("no size rule for a UI image");
}

UiColour ui_image_colour(std::string_view name) {
    // FNV-1a: stable across runs and platforms, and far apart for similar names.
    std::uint32_t hash = 2166136261u;
    for (char ch : name) hash = (hash ^ static_cast<std::uint8_t>(ch)) * 16777619u;
    // Channels within 32 .. 223, so neither the colour nor its inverse is black or white.
    const auto channel = [&](int shift) { return static_cast<std::uint8_t>(32 + ((hash >> shift) & 0xFF) % 192); };
    return {channel(0), channel(8), channel(16)};
}

Bytes ui_image(std::string_view name) {
    const UiImageSize size = ui_image_size(name);
    const UiColour colour = ui_image_colour(name);
    RgbaPixels pixels;
    if (const auto cell = font_cell(name)) {
        pixels = font_picture(size, *cell, colour);
    } else if (is_cursor(name)) {
        pixels = cursor_picture(size, colour);
    } else {
        pixels = blank(size);
        box(pixels, 0, 0, size.width, size.height, colour);
    }
    if (ends_with_bmp(name)) return indexed_bmp(pixels);
    TgaOptions options;
    options.depth = 32;
    options.packing = TgaPacking::rle;
    return write_tga(pixels, options);
}

}  // namespace vrel::test::synthetic
