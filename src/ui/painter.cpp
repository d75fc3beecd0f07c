/*
 * Turns drawing requests into ImageQuad records appended to the caller's list, each tagged with
 * the painter's current layer and sequence. Whole images and solid rectangles become one quad
 * each. Bitmap text is decoded from UTF-8 one code point at a time, mapped to a font cell, and
 * placed cell by cell along each line. resources must hold the slots named, and quads must point
 * at a live list, before any call.
 */
#include "ui/painter.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace vrel::ui {
namespace detail {

// Reads text[position] without a bounds check, so the caller keeps position below text.size().
// Example: bytes C3 A9 give follow 1 and value 0x03, then (0x03 << 6) | 0x29 = 0xE9, with position
// moved on by two.
char32_t next_character(std::string_view text, std::size_t& position) {
    constexpr char32_t invalid = U'?';
    const auto b = static_cast<std::uint8_t>(text[position++]);
    if (b < 0x80) return b;
    // Stray continuation bytes and the overlong leads C0 and C1 fail here after consuming one
    // byte.
    if (b < 0xC2) return invalid;
    const int follow = b < 0xE0 ? 1 : b < 0xF0 ? 2 : 3;
    // A truncated sequence consumes only its lead byte, so the bytes after it are decoded afresh
    // on the next call.
    if (text.size() - position < static_cast<std::size_t>(follow)) return invalid;
    char32_t value = b & (follow == 1 ? 0x1F : follow == 2 ? 0x0F : 0x07);
    for (int i = 0; i < follow; ++i) {
        const auto c = static_cast<std::uint8_t>(text[position]);
        // Position stays on a bad continuation byte, so that byte starts the next character.
        if (c < 0x80 || c > 0xBF) return invalid;
        ++position;
        value = (value << 6) | (c & 0x3F);
    }
    if ((follow == 2 && value < 0x800) || (follow == 3 && (value < 0x10000 || value > 0x10FFFF)) ||
        (value >= 0xD800 && value <= 0xDFFF))
        return invalid;
    return value;
}

std::uint32_t glyph_code(char32_t c) {
    // The letters of the Turkish code page outside Latin-1, and two signs.
    struct Mapping {
        char32_t code_point;
        std::uint32_t glyph;
    };
    static constexpr std::array<Mapping, 8> mappings{{
        {U'\u011E', 208},
        {U'\u011F', 240},
        {U'\u0130', 221},
        {U'\u0131', 253},
        {U'\u015E', 222},
        {U'\u015F', 254},
        {U'\u2019', 146},
        {U'\u20AC', 128},
    }};
    for (const Mapping& m : mappings)
        if (m.code_point == c) return m.glyph;
    // Code points below 256 keep their value as the cell; any other unmapped one takes cell 63.
    return c < 256 ? static_cast<std::uint32_t>(c) : 63;
}

}  // namespace detail

void Painter::image(std::uint32_t image, float x, float y, float scale_x, float scale_y, float alpha, bool smooth) {
    const assets::Image& picture = resources->images.at(image);
    const float sw = static_cast<float>(picture.width) * scale_x;
    const float sh = static_cast<float>(picture.height) * scale_y;
    ImageQuad q;
    q.image = image;
    // A negative scale makes the scaled size negative, so the quad starts that far before x. For
    // example, a 100-pixel-wide image at scale_x -1 spans x - 100 to x, with u running from 1 to
    // 0.
    q.x = x + std::min(0.0f, sw);
    q.y = y + std::min(0.0f, sh);
    q.width = std::fabs(sw);
    q.height = std::fabs(sh);
    q.u_start = scale_x < 0.0f ? 1.0f : 0.0f;
    q.u_end = scale_x < 0.0f ? 0.0f : 1.0f;
    q.v_start = scale_y < 0.0f ? 1.0f : 0.0f;
    q.v_end = scale_y < 0.0f ? 0.0f : 1.0f;
    q.color = {1.0f, 1.0f, 1.0f, alpha};
    q.smooth = smooth;
    q.layer = layer;
    q.sequence = sequence;
    quads->push_back(q);
}

void Painter::solid(std::uint32_t image, float x, float y, float width, float height, std::array<float, 4> color) {
    // Written as a negation so that a NaN size is skipped too.
    if (!(width > 0.0f && height > 0.0f)) return;
    ImageQuad q;
    q.image = image;
    q.x = x;
    q.y = y;
    q.width = width;
    q.height = height;
    q.u_end = 1.0f;
    q.v_end = 1.0f;
    q.color = color;
    q.smooth = true;
    q.layer = layer;
    q.sequence = sequence;
    quads->push_back(q);
}

void Painter::bitmap_text(std::uint32_t font, int cell_width, int cell_height, std::string_view text, float x, float y,
                          bool centred, bool narrow, float alpha) {
    const assets::Image& picture = resources->images.at(font);
    const std::uint32_t w = picture.width;
    const std::uint32_t h = picture.height;
    // An empty image (a font not loaded) has no cells to divide by.
    if (cell_width <= 0 || cell_height <= 0 || w == 0 || h == 0 || w % static_cast<std::uint32_t>(cell_width) != 0 ||
        h % static_cast<std::uint32_t>(cell_height) != 0)
        throw std::logic_error("Original bitmap font dimensions do not match source cells");
    const auto cw = static_cast<std::uint32_t>(cell_width);
    const auto ch = static_cast<std::uint32_t>(cell_height);
    // Example: a 128 by 176 image with 8 by 11 cells gives 16 columns and 256 cells. Glyph 65 then
    // sits in column 1, row 4, with u from 0.0625 to 0.125 and v from 0.25 to 0.3125.
    const std::uint32_t columns = w / cw;
    const std::uint32_t cells = (h / ch) * columns;
    // Narrow text steps one pixel less than the cell, so neighbouring glyphs overlap by a column.
    const float advance = static_cast<float>(narrow ? cell_width - 1 : cell_width);
    // The font check comes first, so a mismatched font throws even for empty text.
    if (text.empty()) return;

    float pen_y = y;
    std::size_t line_start = 0;
    for (;;) {
        const std::size_t newline = text.find('\n', line_start);
        const std::string_view line =
            text.substr(line_start, newline == std::string_view::npos ? std::string_view::npos : newline - line_start);
        float pen_x = x;
        if (centred) {
            std::size_t count = 0;
            // Counts code points with the same steps the drawing loop takes. A line of 4
            // characters with advance 8 thus starts at x - 16.
            for (std::size_t p = 0; p < line.size(); ++count) detail::next_character(line, p);
            pen_x = x - static_cast<float>(count) * advance * 0.5f;
        }
        for (std::size_t p = 0; p < line.size();) {
            std::uint32_t g = detail::glyph_code(detail::next_character(line, p));
            if (g >= cells) g = 63;
            const std::uint32_t column = g % columns;
            const std::uint32_t row = g / columns;
            ImageQuad q;
            q.image = font;
            q.x = pen_x;
            q.y = pen_y;
            q.width = static_cast<float>(cell_width);
            q.height = static_cast<float>(cell_height);
            q.u_start = static_cast<float>(column * cw) / static_cast<float>(w);
            q.v_start = static_cast<float>(row * ch) / static_cast<float>(h);
            q.u_end = static_cast<float>(column * cw + cw) / static_cast<float>(w);
            q.v_end = static_cast<float>(row * ch + ch) / static_cast<float>(h);
            q.color = {1.0f, 1.0f, 1.0f, alpha};
            q.smooth = false;
            q.layer = layer;
            q.sequence = sequence;
            quads->push_back(q);
            pen_x += advance;
        }
        // Each newline moves down one cell height. A trailing newline ends with an empty line that
        // emits no quads.
        pen_y += static_cast<float>(cell_height);
        if (newline == std::string_view::npos) break;
        line_start = newline + 1;
    }
}

}  // namespace vrel::ui
