#pragma once

#include <cstdint>
#include <string_view>

#include "support/assets/fixture_bytes.hpp"

namespace vrel::test::synthetic {

struct UiImageSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// The size the synthetic game gives a user-interface image: the authored size
// where the interface checks it (the needle), a whole 16 x 16 grid of the
// tier's glyph cells for a font, and otherwise a small size that keeps the
// menu's layout readable.
UiImageSize ui_image_size(std::string_view name);

// The colour that tells the image apart in a captured frame; never black,
// which the fonts and keyed images make transparent.
struct UiColour {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
};
UiColour ui_image_colour(std::string_view name);

// The image file, TGA or BMP by the name's extension: the name's colour
// inside a one-pixel border of its inverse (fonts: a box like that per glyph
// cell on black; cursors: an arrow on transparent pixels).
Bytes ui_image(std::string_view name);

}  // namespace vrel::test::synthetic
