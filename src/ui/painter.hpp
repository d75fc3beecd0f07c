#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "ui/resources.hpp"
#include "ui/ui_frame.hpp"

namespace vrel::ui {

// Appends the interface's quads to a frame's list: whole images, solid
// rectangles and texts in the source game's bitmap fonts. The caller sets
// `layer` and `sequence` before the calls they are meant for.
struct Painter {
    const Resources* resources = nullptr;
    std::vector<ImageQuad>* quads = nullptr;
    std::int32_t layer = 0;
    std::uint32_t sequence = 0;

    // The whole image at a scale; a negative scale mirrors it about x (or y),
    // which then stays its right (or bottom) edge.
    void image(std::uint32_t image, float x, float y, float scale_x, float scale_y, float alpha, bool smooth);
    // A uniform rectangle; nothing for an empty or invalid size. The image
    // should be white, so the colour shows as it is.
    void solid(std::uint32_t image, float x, float y, float width, float height, std::array<float, 4> color);
    // One quad a character of a UTF-8 text, lines split at newlines. The font
    // image is a grid of equal cells holding the Windows-1254 code page.
    void bitmap_text(std::uint32_t font, int cell_width, int cell_height, std::string_view text, float x, float y,
                     bool centred, bool narrow, float alpha);
};

namespace detail {

// Decodes the code point at `position` and moves past what it consumed;
// every malformed sequence reads as '?'.
char32_t next_character(std::string_view text, std::size_t& position);

// The glyph cell of a code point in the source game's fonts.
std::uint32_t glyph_code(char32_t c);

}  // namespace detail
}  // namespace vrel::ui
