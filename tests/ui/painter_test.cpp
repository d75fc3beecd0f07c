/*
 * Tests for Painter, which appends ImageQuad records to a caller's vector for images held in a
 * Resources object. Each quad is stamped with the layer and sequence given at construction. The
 * fixture builds its images in memory, two fonts laid out as 16-column cell grids and a plain box,
 * so no files are read. The tests cover images, solid fills, bitmap text laid out cell by cell,
 * font size checks, and the UTF-8 decoding and code-page mapping that the text path relies on.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "ui/painter.hpp"

namespace vrel::ui {
namespace {

// Every byte is 255, so the image is opaque white; the size_t multiply keeps the byte count out of
// 32-bit arithmetic.
assets::Image picture(std::uint32_t width, std::uint32_t height) {
    assets::Image image;
    image.width = width;
    image.height = height;
    image.pixels.assign(std::size_t{width} * height * 4, 255);
    return image;
}

class PainterTest : public ::testing::Test {
protected:
    Resources resources_{"/nonexistent", std::nullopt, 640, 480};
    std::vector<ImageQuad> quads_;
    // Layer 7 and sequence 3 are copied into every quad checked below.
    Painter painter_{&resources_, &quads_, 7, 3};
    // A 16 x 16 grid of 4 x 6 cells, and one of 16 x 15 cells (no row for code 240).
    const std::uint32_t font_ = resources_.add_image(picture(64, 96));
    // 90 pixels is 15 rows of 6, so row 15, where code 240 lives, is past the bottom of this grid.
    const std::uint32_t short_font_ = resources_.add_image(picture(64, 90));
    const std::uint32_t box_ = resources_.add_image(picture(10, 20));
};

TEST_F(PainterTest, ImageScalesAndMirrorsAboutItsAnchor) {
    // Box is 10 x 20. Scales -1, -1 mirror it, and the alpha 0.5 and the smooth flag go straight
    // into the quad.
    painter_.image(box_, 100, 50, -1, -1, 0.5f, true);
    painter_.image(box_, 100, 50, 2, 0.5f, 1, false);
    painter_.image(box_, 100, 50, 0, 1, 1, false);
    ASSERT_EQ(quads_.size(), 3u);
    const ImageQuad& m = quads_[0];
    // A negative scale mirrors about the anchor. Width 10 * -1 puts x at 100 - 10 = 90 and height
    // 20 * -1 puts y at 50 - 20 = 30. The size stays positive and the texture coordinates run from
    // 1 to 0 instead.
    EXPECT_EQ((std::array{m.x, m.y, m.width, m.height}), (std::array{90.0f, 30.0f, 10.0f, 20.0f}));
    EXPECT_EQ((std::array{m.u_start, m.v_start, m.u_end, m.v_end}), (std::array{1.0f, 1.0f, 0.0f, 0.0f}));
    EXPECT_EQ(m.color, (std::array{1.0f, 1.0f, 1.0f, 0.5f}));
    EXPECT_TRUE(m.smooth);
    EXPECT_EQ(m.layer, 7);
    EXPECT_EQ(m.sequence, 3u);
    const ImageQuad& s = quads_[1];
    EXPECT_EQ((std::array{s.x, s.y, s.width, s.height}), (std::array{100.0f, 50.0f, 20.0f, 10.0f}));
    EXPECT_EQ((std::array{s.u_start, s.v_start, s.u_end, s.v_end}), (std::array{0.0f, 0.0f, 1.0f, 1.0f}));
    EXPECT_EQ(quads_[2].width, 0.0f);  // a zero scale still appends
    // An unregistered image slot throws rather than appending.
    EXPECT_THROW(painter_.image(99, 0, 0, 1, 1, 1, false), std::out_of_range);
}

TEST_F(PainterTest, SolidNeedsAPositiveSize) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Zero width, negative height and NaN width each append nothing, so the size test must reject
    // NaN as well as non-positive values.
    painter_.solid(box_, 1, 2, 0, 5, {1, 0, 0, 1});
    painter_.solid(box_, 1, 2, 5, -1, {1, 0, 0, 1});
    painter_.solid(box_, 1, 2, nan, 5, {1, 0, 0, 1});
    EXPECT_TRUE(quads_.empty());
    // Unlike image, solid draws for an unknown slot, with the given colour and smoothing on.
    painter_.solid(99, 1, 2, 3, 4, {0.25f, 0.5f, 0.75f, 1});  // the slot is not looked up
    ASSERT_EQ(quads_.size(), 1u);
    EXPECT_EQ((std::array{quads_[0].x, quads_[0].y, quads_[0].width, quads_[0].height}),
              (std::array{1.0f, 2.0f, 3.0f, 4.0f}));
    EXPECT_EQ(quads_[0].color, (std::array{0.25f, 0.5f, 0.75f, 1.0f}));
    EXPECT_TRUE(quads_[0].smooth);
}

TEST_F(PainterTest, TextSetsOneCellPerCharacterLineByLine) {
    // With 4 x 6 cells the pen moves right 4 per character, and a newline returns it to x 10 and
    // moves it down 6.
    painter_.bitmap_text(font_, 4, 6, "ab\ncd", 10, 20, false, false, 1);
    ASSERT_EQ(quads_.size(), 4u);
    EXPECT_EQ((std::array{quads_[0].x, quads_[0].y}), (std::array{10.0f, 20.0f}));
    EXPECT_EQ((std::array{quads_[1].x, quads_[1].y}), (std::array{14.0f, 20.0f}));
    EXPECT_EQ((std::array{quads_[2].x, quads_[2].y}), (std::array{10.0f, 26.0f}));
    // 'a' is code 97: column 1, row 6 of the 16-column grid.
    EXPECT_EQ((std::array{quads_[0].u_start, quads_[0].v_start, quads_[0].u_end, quads_[0].v_end}),
              (std::array{4.0f / 64, 36.0f / 96, 8.0f / 64, 42.0f / 96}));
    EXPECT_FALSE(quads_[0].smooth);

    quads_.clear();
    // The first character starts at 10 - 2 * 3 * 0.5 = 7, half the two-character line width to the
    // left of the anchor, and the next at 7 + 3. The alpha 0.5 lands in color[3].
    painter_.bitmap_text(font_, 4, 6, "ab\n\nc\xC4\x9F", 10, 20, true, true, 0.5f);  // narrow: advance 3
    ASSERT_EQ(quads_.size(), 4u);
    EXPECT_EQ(quads_[0].x, 10 - 2 * 3 * 0.5f);
    EXPECT_EQ(quads_[1].x, 10 - 2 * 3 * 0.5f + 3);
    EXPECT_EQ(quads_[2].y, 32.0f);       // the empty line only moved the pen down
    EXPECT_EQ(quads_[3].u_start, 0.0f);  // 'ğ' is cell 240: column 0, row 15
    EXPECT_EQ(quads_[3].v_start, 90.0f / 96);
    EXPECT_EQ(quads_[3].color[3], 0.5f);

    quads_.clear();
    painter_.bitmap_text(font_, 4, 6, "", 0, 0, false, false, 1);
    EXPECT_TRUE(quads_.empty());
    // Both characters fall back to the cell at u 60/64, v 18/90, which is column 15, row 3, code
    // 63. Here ğ maps to code 240, which is past this grid's last row, and Ā has no code.
    painter_.bitmap_text(short_font_, 4, 6, "\xC4\x9F\xC4\x80", 0, 0, false, false, 1);  // ğ past the grid, Ā unmapped
    ASSERT_EQ(quads_.size(), 2u);
    for (const ImageQuad& q : quads_)
        EXPECT_EQ((std::array{q.u_start, q.v_start}), (std::array{60.0f / 64, 18.0f / 90}));
}

// Width 5 does not divide 64, height 0 and a negative width are not cells, 7 does not divide 90,
// and an empty image has no grid; each must throw logic_error with the same message.
TEST_F(PainterTest, FontsMustBeWholeGridsOfCells) {
    const std::string message = "Original bitmap font dimensions do not match source cells";
    const std::uint32_t empty = resources_.add_image({});
    for (const auto& [font, w, h] : {std::tuple{font_, 5, 6}, std::tuple{font_, 4, 0}, std::tuple{font_, -4, 6},
                                     std::tuple{short_font_, 4, 7}, std::tuple{empty, 4, 6}}) {
        try {
            painter_.bitmap_text(font, w, h, "a", 0, 0, false, false, 1);
            ADD_FAILURE() << w << "x" << h;
        } catch (const std::logic_error& e) {
            EXPECT_EQ(e.what(), message);
        }
    }
    // An unregistered font slot throws out_of_range instead of the size error.
    EXPECT_THROW(painter_.bitmap_text(99, 4, 6, "a", 0, 0, false, false, 1), std::out_of_range);
}

TEST(NextCharacter, DecodesStrictUtf8AndSkipsMalformedSequences) {
    struct Case {
        std::string bytes;
        char32_t first;
        std::size_t consumed;
    };
    // On bad input next_character returns '?'. A missing or invalid continuation byte consumes
    // only the lead. A well-formed sequence whose value is a surrogate, above U+10FFFF, or an
    // overlong three-byte form consumes its full length.
    const Case cases[] = {
        {"A", U'A', 1},
        {"\xC3\xA7", U'\u00E7', 2},
        {"\xC3\x28", U'?', 1},          // the '(' is left for the next call
        {"\xE2\x82", U'?', 1},          // too short: only the lead goes
        {"\xED\xA0\x80", U'?', 3},      // a surrogate
        {"\xF4\x90\x80\x80", U'?', 4},  // above U+10FFFF
        {"\xF0\x9F\x98\x80", U'\U0001F600', 4},
        {"\xE0\x9F\xBF", U'?', 3},  // overlong three-byte form
        {"\xC0\xAF", U'?', 1},
        {"\x80", U'?', 1},
        {"\xE2\x82\xAC", U'\u20AC', 3},
    };
    for (const Case& c : cases) {
        std::size_t position = 0;
        EXPECT_EQ(detail::next_character(c.bytes, position), c.first) << c.bytes;
        EXPECT_EQ(position, c.consumed) << c.bytes;
    }
    const std::string text = "\xC3\x28";
    std::size_t position = 1;
    // Starting at position 1, after the malformed lead, the '(' left by the first call decodes on
    // its own.
    EXPECT_EQ(detail::next_character(text, position), U'(');
}

TEST(GlyphCode, MapsTheTurkishLettersOntoTheCodePage) {
    // Characters with no cell in the code page, such as Ā and the emoji, map to 63, the same code
    // as '?'.
    const std::pair<char32_t, std::uint32_t> cases[] = {
        {U'A', 65},       {U'\u00FC', 252}, {U'\u011E', 208}, {U'\u011F', 240}, {U'\u0130', 221}, {U'\u0131', 253},
        {U'\u015E', 222}, {U'\u015F', 254}, {U'\u2019', 146}, {U'\u20AC', 128}, {U'\u0100', 63},  {U'\U0001F600', 63},
    };
    for (const auto& [c, g] : cases) EXPECT_EQ(detail::glyph_code(c), g) << static_cast<std::uint32_t>(c);
}

}  // namespace
}  // namespace vrel::ui
