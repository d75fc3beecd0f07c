/*
 * Checks what MenuPanel::draw emits by painting into a plain vector of ImageQuad and comparing
 * each quad's image, position, size, layer, sequence and colour. Each test sets the panel's public
 * fields directly, calls draw through the fixture helper, and usually narrows the result with
 * with_sequence, because the sequence value marks which part of the menu drew a quad. The fixture
 * runs one update in its constructor. Some tests call settle first to reach the resting main menu.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "menu_fixture.hpp"
#include "ui/menu_credits.hpp"
#include "ui/resource_names.hpp"

namespace vrel::ui {
namespace {

using physics::Var;
using Screen = MenuPanel::Screen;
using test::MenuFixture;

// Packs a two-part sequence key with high in the upper 16 bits: seq(2, 512) is 2 * 65536 + 512 =
// 131584. A low value of 65536 or more spills into the high part.
constexpr std::uint32_t seq(std::uint32_t high, std::uint32_t low) {
    return high * 65536u + low;
}

class MenuDrawingTest : public ::testing::Test {
protected:
    // Running one update here means every draw sees state the fixture has already advanced at
    // least once.
    MenuDrawingTest() { f.update(); }

    // Each call paints into a fresh vector, so quads from an earlier draw never carry over. The
    // Painter holds pointers to the fixture's resources and to this local vector, which must
    // outlive the draw call.
    std::vector<ImageQuad> draw() {
        std::vector<ImageQuad> quads;
        Painter painter{&f.resources, &quads};
        m.draw(painter);
        return quads;
    }

    // Keeps only the quads whose sequence matches exactly, in draw order. An empty result means
    // that part of the menu was not drawn.
    static std::vector<ImageQuad> with_sequence(const std::vector<ImageQuad>& quads, std::uint32_t sequence) {
        std::vector<ImageQuad> out;
        std::copy_if(quads.begin(), quads.end(), std::back_inserter(out),
                     [&](const ImageQuad& q) { return q.sequence == sequence; });
        return out;
    }

    // m is bound after f is built because members initialise in declaration order. Swapping these
    // two fields would bind m to a menu that does not exist yet.
    MenuFixture f{2};
    MenuPanel& m = *f.menu;
};

TEST_F(MenuDrawingTest, TheClosingCoverIsTheOnlyItemAtItsFadeAlpha) {
    struct Case {
        Var fade;
        float alpha;
    };
    // Var holds 1024 per unit, so 51200 is 50 and gives alpha 0.5. The expected alphas show fade
    // divided by 100 and clamped: 150 gives 1 and -1 gives 0.
    const Case cases[] = {{Var(51200), 0.5f}, {Var(153600), 1.0f}, {Var(-1024), 0.0f}};
    // Curtain 18 is a state in which the cover is the only quad drawn, so the size check isolates
    // it.
    m.curtain = 18;
    for (const Case& c : cases) {
        m.fade = c.fade;
        const auto quads = draw();
        ASSERT_EQ(quads.size(), 1u);
        EXPECT_EQ(quads[0].image, m.fade_image);
        EXPECT_EQ(quads[0].color[3], c.alpha);
        EXPECT_EQ(quads[0].layer, 99);
        EXPECT_EQ(quads[0].sequence, 201u);
        EXPECT_FALSE(quads[0].smooth);
        EXPECT_EQ(quads[0].width, 1088.0f);  // 32 pixels at a scale of 1024 / 30, truncated
    }
}

TEST_F(MenuDrawingTest, TheRaceScreenDrawsTheCoverBelowTheLoadingScreenEvenWhenClear) {
    m.screen = Screen::Race;
    m.curtain = 13;
    m.menu_art = false;
    m.fade = Var(0);
    m.loading_visible = true;
    // Progress of 300 * 1024 is 300 units, which matches the bar's expected width of 300 one to
    // one.
    m.progress = Var(300 * 1024);
    const auto quads = draw();
    ASSERT_EQ(quads.size(), 5u);
    // The cover is drawn first even at fade 0, with alpha 0 rather than being skipped, and it sits
    // below the loading screen on layer 100.
    EXPECT_EQ(quads[0].image, m.fade_image);
    EXPECT_EQ(quads[0].color[3], 0.0f);
    EXPECT_EQ(quads[1].image, f.resources.find(names::loading_screen));
    EXPECT_EQ(quads[1].layer, 100);
    EXPECT_EQ(quads[2].image, f.resources.find(names::loading_smoke0));
    EXPECT_EQ(quads[2].x, -1024.0f);
    EXPECT_EQ(quads[2].y, 426.0f);
    // The bar is the fifth quad. It uses the white image tinted orange and sits on layer 999,
    // above the loading screen.
    const ImageQuad& bar = quads[4];
    EXPECT_EQ(bar.image, m.white);
    EXPECT_EQ(bar.layer, 999);
    EXPECT_EQ(bar.sequence, seq(2, 2903));
    EXPECT_EQ(bar.y, 734.0f);
    EXPECT_EQ(bar.width, 300.0f);
    EXPECT_EQ(bar.height, 10.0f);
    EXPECT_EQ(bar.color, (std::array<float, 4>{1.0f, 128.0f / 255.0f, 0.0f, 1.0f}));
}

TEST_F(MenuDrawingTest, TheRestingMainMenuShowsItsColumnAndNotItsDecorationCopy) {
    // After settle the cover has faded, and only the live column with sequence 2:512 is drawn.
    f.settle();
    const auto quads = draw();
    const auto column = with_sequence(quads, seq(2, 512));
    ASSERT_EQ(column.size(), 5u);
    // Buttons are spaced 50 units apart from y 290, and each uses entry 0 of its button_art row.
    for (std::size_t k = 0; k < column.size(); ++k) {
        EXPECT_EQ(column[k].image, m.button_art[k][0]);
        EXPECT_EQ(column[k].x, 354.0f);
        EXPECT_EQ(column[k].y, 290.0f + 50.0f * static_cast<float>(k));
        EXPECT_EQ(column[k].layer, 18);
    }
    EXPECT_TRUE(with_sequence(quads, seq(2, 501)).empty());
    EXPECT_TRUE(with_sequence(quads, seq(0, 201)).empty());  // the cover has faded out

    // A hovered button shows its over image, a focused pressed one its pressed image.
    m.button_state_before[19][1] = -2;
    m.button_state_before[19][2] = 1;
    m.focus = 2;
    // This draw picks each button's art from button_state_before row 19, the panel index
    // select_source_panel reports for this column.
    const auto again = with_sequence(draw(), seq(2, 512));
    EXPECT_EQ(again[1].image, m.button_art[1][1]);
    EXPECT_EQ(again[2].image, m.button_art[2][2]);
}

TEST_F(MenuDrawingTest, WithShowTargetTheTargetsDecorationCopyIsDrawn) {
    m.screen = Screen::Main;
    m.target_screen = Screen::Settings;
    m.curtain = 8;
    m.show_target = true;
    // slide_x[3] at 600 units places the target's copy at x 600. This copy, sequence 2:576, is
    // drawn in place of both the live column (2:512) and the resting copy (2:501).
    m.slide_x[3] = Var(600 * 1024);
    const auto quads = draw();
    const auto target = with_sequence(quads, seq(2, 576));
    ASSERT_EQ(target.size(), 10u);
    EXPECT_EQ(target[0].x, 600.0f);
    EXPECT_EQ(target[0].layer, 13);
    EXPECT_TRUE(with_sequence(quads, seq(2, 501)).empty());
    EXPECT_TRUE(with_sequence(quads, seq(2, 512)).empty());
}

TEST_F(MenuDrawingTest, TheGraphicsButtonFrameThickensWhenHoveredOrFocused) {
    struct Case {
        int curtain;
        int focus;
        std::int32_t graphics_before;
        float thickness;
    };
    // The frame is 2 thick when focus is 5 or graphics_before is -2. At curtain 5 the copy follows
    // slide_x[3] and stays 1 thick despite focus and hover.
    const Case cases[] = {
        {13, -1, 0, 1.0f},
        {13, 5, 0, 2.0f},
        {13, -1, -2, 2.0f},
        {5, 5, -2, 1.0f},  // the decoration copy while the panel swings out
    };
    m.screen = m.target_screen = Screen::Settings;
    for (const Case& c : cases) {
        m.curtain = c.curtain;
        m.focus = c.focus;
        m.graphics_before = c.graphics_before;
        const auto quads = draw();
        std::vector<ImageQuad> frame;
        for (const ImageQuad& q : quads)
            if (q.image == m.white && q.sequence == 0) frame.push_back(q);
        ASSERT_EQ(frame.size(), 2u) << c.curtain;
        // At curtain 13 the panel rests at x 354. Otherwise the expected x is the current slide
        // position.
        const float x = c.curtain == 13 ? 354.0f : physics::var_to_single(m.slide_x[3]);
        EXPECT_EQ(frame[0].color, (std::array<float, 4>{0, 0, 0, 1}));
        EXPECT_EQ(frame[0].x, x);
        EXPECT_EQ(frame[0].width, 330.0f);
        EXPECT_EQ(frame[1].color, (std::array<float, 4>{1, 1, 1, 1}));
        EXPECT_EQ(frame[1].x, x + c.thickness);
        EXPECT_EQ(frame[1].width, 330.0f - 2.0f * c.thickness);
        // The caption follows in black on the same sequence.
        const auto caption = std::find_if(
            quads.begin(), quads.end(), [&](const ImageQuad& q) { return q.image == m.time_font && q.sequence == 0; });
        ASSERT_NE(caption, quads.end());
        EXPECT_EQ(caption->color, (std::array<float, 4>{0, 0, 0, 1}));
    }
}

TEST_F(MenuDrawingTest, TheCreditsRollIsClippedToItsBand) {
    // Pinning the text's length and its 24 leading newlines keeps the scroll offset below pointing
    // at the first visible line.
    ASSERT_EQ(menu::credits_text().size(), 529u);
    ASSERT_EQ(menu::credits_text().substr(0, 25), std::string(24, '\n') + "D");
    m.screen = m.target_screen = Screen::Credits;
    m.curtain = 13;
    // The first line (24 empty lines of 19 units down) starts 5 units above the band.
    m.credits_y = Var((24 * 19 + 5) * 1024);
    // Sequence 2:183 carries the credit glyphs. Each one must stay inside the band from y 210 to
    // 596 on layer 18.
    const auto roll = with_sequence(draw(), seq(2, 183));
    ASSERT_FALSE(roll.empty());
    for (const ImageQuad& q : roll) {
        EXPECT_GE(q.y, 210.0f);
        EXPECT_LE(q.y + q.height, 596.0f);
        EXPECT_EQ(q.layer, 18);
    }
    const ImageQuad& first = roll.front();
    EXPECT_EQ(first.y, 210.0f);
    EXPECT_EQ(first.height, 14.0f);
    // A glyph cell is 1/16 of the font's height; the lower 14 of its 19 rows remain.
    EXPECT_NEAR(first.v_end - first.v_start, 14.0f / 19.0f / 16.0f, 1e-6f);
    // v_end falls on a multiple of 1/16, a cell boundary, so clipping trimmed only the top of the
    // glyph.
    EXPECT_NEAR(first.v_end * 16.0f - std::floor(first.v_end * 16.0f + 1e-4f), 0.0f, 1e-4f);

    // Scrolled far on, every glyph lies inside the band or is gone.
    m.credits_y = Var(0);
    for (const ImageQuad& q : with_sequence(draw(), seq(2, 183))) EXPECT_LE(q.y + q.height, 596.0f);
}

TEST_F(MenuDrawingTest, AQuestionOverPauseUsesThePauseSide) {
    // With Pause as parent, the question's text is drawn at 4:1660 on layer 14, beside panel 44's
    // buttons and the pause base. Nothing is drawn at 4:987.
    m.screen = Screen::RestartQuestion;
    m.parent_screen = Screen::Pause;
    m.curtain = 13;
    const auto quads = draw();
    const auto text = with_sequence(quads, seq(4, 1660));
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text[0].layer, 14);
    EXPECT_EQ(text[0].image, m.time_font);
    EXPECT_EQ(with_sequence(quads, seq(4, 1640)).size(), 2u);  // panel 44's buttons
    EXPECT_TRUE(with_sequence(quads, seq(4, 987)).empty());
    EXPECT_EQ(with_sequence(quads, seq(4, 1624)).size(), 1u);  // the pause base
}

TEST_F(MenuDrawingTest, ResultsWaitForTheFinishBeforeTheirPanel) {
    m.screen = Screen::Results;
    m.curtain = 13;
    // Until finish_ready is set, only the black cover is drawn. black_alpha of 25 units gives
    // alpha 0.25.
    m.black_cover = true;
    m.black_alpha = Var(25 * 1024);
    m.result_text = "Yarışı tamamlama süreniz:  01:02.003";
    auto quads = draw();
    ASSERT_EQ(quads.size(), 1u);
    EXPECT_EQ(quads[0].color[3], 0.25f);
    m.finish_ready = true;
    quads = draw();
    // The result text is 36 characters long but takes 40 bytes in UTF-8, so the count of 36 shows
    // glyphs are emitted per character, spaces included, not per byte.
    EXPECT_EQ(with_sequence(quads, seq(4, 1030)).size(), 36u);  // one glyph a character
    EXPECT_EQ(with_sequence(quads, seq(4, 964)).size(), 2u);
}

}  // namespace
}  // namespace vrel::ui
