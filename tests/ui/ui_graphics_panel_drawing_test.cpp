#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "ui_graphics_panel_fixture.hpp"

namespace vrel::ui::test {
namespace {

class PanelDrawingTest : public ::testing::Test {
protected:
    std::vector<ImageQuad> draw(PanelFixture& f) {
        std::vector<ImageQuad> quads;
        Painter painter{&f.resources, &quads, 5, 7};
        f.panel->draw(painter);
        EXPECT_EQ(painter.layer, 5);
        return quads;
    }

    // Glyphs of the panel's font whose top edge is at canvas height y, left to right.
    static std::vector<ImageQuad> glyphs_at(const std::vector<ImageQuad>& quads, const PanelFixture& f, float y) {
        std::vector<ImageQuad> row;
        for (const ImageQuad& q : quads)
            if (q.image == f.panel->font_image && q.y == y) row.push_back(q);
        return row;
    }
};

TEST_F(PanelDrawingTest, FrameScalesWithTheTier) {
    struct Case {
        int tier;
        float x, y, width, height;
    };
    for (const Case& c : {Case{0, 20, 20, 600, 440}, Case{3, 40, 42.688f, 1200, 939.136f}}) {
        PanelFixture f(c.tier, true);
        f.configure_open();
        const std::vector<ImageQuad> quads = draw(f);
        ASSERT_GE(quads.size(), 2u);
        const ImageQuad& frame = quads[0];
        EXPECT_EQ(frame.image, f.panel->solid_image);
        EXPECT_FLOAT_EQ(frame.x, c.x);
        EXPECT_FLOAT_EQ(frame.y, c.y);
        EXPECT_FLOAT_EQ(frame.width, c.width);
        EXPECT_FLOAT_EQ(frame.height, c.height);
        EXPECT_EQ(frame.color, (std::array{0.025f, 0.035f, 0.045f, 0.98f}));
        EXPECT_FLOAT_EQ(quads[1].height, 2.0f * c.height / 440.0f);  // the top rule
        for (const ImageQuad& q : quads) {
            EXPECT_EQ(q.layer, 1000);
            EXPECT_EQ(q.sequence, 7u);
        }
        const auto cell = c.tier == 0 ? 10.0f : 23.0f;
        EXPECT_EQ(quads.back().height, cell);  // the key help's last glyph closes the list
    }
}

TEST_F(PanelDrawingTest, RowsMarkFocusAndLimitsButtonsDimWhilePending) {
    PanelFixture f(2, true);
    f.configure_open(bare_capabilities());
    f.panel->focus = 4 + 2;  // "Texture filtering"
    std::vector<ImageQuad> quads = draw(f);

    // Every row but Profile and Renderer is a limit of this backend: ten "!" at x 592.
    const float limit_x = 592.0f / 0.625f;
    EXPECT_EQ(std::count_if(quads.begin(), quads.end(),
                            [&](const ImageQuad& q) { return q.image == f.panel->font_image && q.x == limit_x; }),
              10);
    // The focused row: its highlight and a ">" before the label.
    const float row_y = (100.0f + 22.0f * 2.0f) / 0.625f;
    const auto rect = std::find_if(quads.begin(), quads.end(),
                                   [&](const ImageQuad& q) { return q.image == f.panel->solid_image && q.y == row_y; });
    ASSERT_NE(rect, quads.end());
    EXPECT_EQ(rect->color, (std::array{0.12f, 0.22f, 0.27f, 1.0f}));
    const std::vector<ImageQuad> row_text = glyphs_at(quads, f, (100.0f + 22.0f * 2.0f + 6.0f) / 0.625f);
    ASSERT_FALSE(row_text.empty());
    EXPECT_FLOAT_EQ(row_text.front().x, 38.0f / 0.625f);
    EXPECT_EQ(row_text.size(), std::strlen(">Texture filteringinheritoriginal!"));

    // Labels of APPLY and REVERT at half alpha while an Apply is out, BACK whole.
    f.panel->apply();
    quads = draw(f);
    const std::vector<ImageQuad> labels = glyphs_at(quads, f, 423.0f / 0.625f);
    ASSERT_EQ(labels.size(), std::strlen("APPLYREVERTBACK"));
    for (std::size_t i = 0; i < labels.size(); ++i) EXPECT_EQ(labels[i].color[3], i < 11 ? 0.5f : 1.0f) << i;
}

TEST_F(PanelDrawingTest, StatusTabDrawsOnePageOfLinesOneCellApart) {
    PanelFixture f(3, true);
    std::string detail;
    for (int i = 0; i < 30; ++i) detail += "reason " + std::to_string(i) + "\n";
    f.panel->configure(opengl_settings(), llvmpipe_capabilities(), q::ResolvedGraphics{}, 0, 0, "opengl", detail, "",
                       std::nullopt);
    f.panel->open();
    f.panel->activate(3, 1);
    ASSERT_EQ(f.panel->status_pages, 3);  // 46 lines, 22 a page on tier 3

    const float top = 126.0f * 1.334f / 0.625f;
    std::vector<ImageQuad> quads = draw(f);
    const std::vector<ImageQuad> first = glyphs_at(quads, f, top);
    ASSERT_EQ(first.size(), std::strlen("Actual backend: opengl"));  // no glyph for the line feed
    EXPECT_FLOAT_EQ(first.front().x, 80.0f);
    int lines = 0;
    for (int k = 0; k < 30; ++k) lines += glyphs_at(quads, f, top + 23.0f * static_cast<float>(k)).empty() ? 0 : 1;
    EXPECT_EQ(lines, 22);

    // The last page holds the remaining two lines.
    f.panel->change(Control::StatusPage, -1);
    quads = draw(f);
    EXPECT_EQ(glyphs_at(quads, f, top).size(), std::strlen("Internal HDR is not a promise of HDR display output."));
    EXPECT_EQ(glyphs_at(quads, f, top + 23.0f).size(), std::strlen("Classic menu brightness remains unchanged."));
    EXPECT_TRUE(glyphs_at(quads, f, top + 46.0f).empty());
}

}  // namespace
}  // namespace vrel::ui::test
