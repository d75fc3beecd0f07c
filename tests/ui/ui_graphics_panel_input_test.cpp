#include <gtest/gtest.h>

#include <string>

#include "ui_graphics_panel_fixture.hpp"

namespace vrel::ui::test {
namespace {

MenuInput keys(bool tab, bool shift, bool left, bool right, bool enter, bool escape = false) {
    MenuInput in;
    in.tab = tab;
    in.shift = shift;
    in.left = left;
    in.right = right;
    in.enter = enter;
    in.escape = escape;
    return in;
}

MenuInput pointer(float x, float y, bool pressed, bool released, bool inside = true) {
    MenuInput in;
    in.x = x;
    in.y = y;
    in.inside = inside;
    in.pressed = pressed;
    in.released = released;
    return in;
}

struct HitCase {
    float x;
    float y;
    int item;
    int step;
};

// On tier 0 canvas units are reference units, so the edges can be tested exactly.
TEST(PanelHitTest, ReferenceAreasOnTheQualityTab) {
    PanelFixture f(0);
    f.configure_open();
    ASSERT_EQ(f.panel->row_count, 12u);
    const HitCase cases[] = {
        {35.9f, 60, -1, 1}, {36, 56, 0, 1},       {36, 55.9f, -1, 1},   {177.9f, 79.9f, 0, 1}, {178, 60, 1, 1},
        {603.9f, 60, 3, 1}, {604, 60, -1, 1},     {300, 90, -1, 1},     {334.9f, 100, 4, -1},  {335, 121.9f, 4, 1},
        {335, 122, 5, 1},   {400, 363.9f, 15, 1}, {400, 364, -1, 1},    {215.9f, 416, 16, 1},  {216, 439.9f, 17, 1},
        {404, 420, 18, 1},  {404, 440, -1, 1},    {100, 415.9f, -1, 1},
    };
    for (const HitCase& c : cases) {
        const GraphicsPanel::Hit h = f.panel->hit(c.x, c.y);
        EXPECT_EQ(h.item, c.item) << c.x << ", " << c.y;
        EXPECT_EQ(h.step, c.step) << c.x << ", " << c.y;
    }
    // The STATUS tab has one row: its second row's place is empty.
    f.panel->activate(3, 1);
    EXPECT_EQ(f.panel->hit(400, 110).item, 4);
    EXPECT_EQ(f.panel->hit(400, 130).item, -1);
    EXPECT_EQ(f.panel->hit(100, 420).item, 5);
}

TEST(PanelHitTest, LargerTiersScaleTheReferenceAreas) {
    PanelFixture f(3);
    f.configure_open();
    // Reference (100, 105) on tier 3 is x 2.0 and y 2.1344 times larger.
    EXPECT_EQ(f.panel->hit(200.0f, 224.112f).item, 4);
    EXPECT_EQ(f.panel->hit(200.0f, 224.112f).step, -1);
    EXPECT_EQ(f.panel->hit(900.0f, 897.0f).item, 18);   // reference (450, ~420.3): BACK
    EXPECT_EQ(f.panel->hit(1300.0f, 897.0f).item, -1);  // reference x 650: off the panel
}

TEST(PanelInputTest, ClickCountsWhenReleasedOverThePressedItem) {
    PanelFixture f(0);
    f.configure_open();
    const int post_aa = f.item(Control::PostAA);
    const float row_y = 100.0f + 22.0f * static_cast<float>(post_aa - 4) + 10.0f;

    f.panel->input(pointer(100, row_y, true, false));  // left part: a step back
    EXPECT_EQ(f.panel->focus, post_aa);
    EXPECT_EQ(f.panel->pressed_step, -1);
    f.panel->input(pointer(110, row_y, false, true));
    EXPECT_EQ(f.requested(Control::PostAA), "fxaa");
    EXPECT_EQ(f.panel->pressed_item, -1);

    f.panel->input(pointer(400, row_y, true, true));  // right part, press and release in one update
    EXPECT_EQ(f.requested(Control::PostAA), "inherit");

    f.panel->input(pointer(400, row_y, true, false));
    f.panel->input(pointer(400, row_y + 22.0f, false, true));  // released over the next row
    EXPECT_EQ(f.requested(Control::PostAA), "inherit");
    EXPECT_EQ(f.requested(Control::AmbientOcclusion), "inherit");

    f.panel->input(pointer(400, row_y, true, false));
    f.panel->input(pointer(400, row_y, false, true, false));  // released outside the canvas
    EXPECT_EQ(f.requested(Control::PostAA), "inherit");
    EXPECT_EQ(f.panel->pressed_item, -1);

    f.panel->input(pointer(10, 10, true, false));  // pressed on no item: focus stays
    EXPECT_EQ(f.panel->focus, post_aa);
    f.panel->input(pointer(420, 425, true, true));  // BACK
    EXPECT_FALSE(f.panel->visible);
}

TEST(PanelInputTest, KeysMoveFocusWrapAndEdit) {
    PanelFixture f(0);
    f.configure_open();
    const int back = f.back_item();
    ASSERT_EQ(back, 18);

    f.panel->input(keys(true, true, false, false, false));  // Shift+Tab from the first tab
    EXPECT_EQ(f.panel->focus, back);
    f.panel->input(keys(true, false, false, false, false));  // Tab from BACK
    EXPECT_EQ(f.panel->focus, 0);

    f.panel->input(keys(false, false, true, false, false));  // Left on the first tab: the last
    EXPECT_EQ(f.panel->current_tab, 3);
    EXPECT_EQ(f.panel->focus, 3);
    EXPECT_EQ(f.panel->row_count, 1u);
    f.panel->input(keys(false, false, false, true, false));
    EXPECT_EQ(f.panel->current_tab, 0);
    f.panel->input(keys(false, false, false, true, false));
    EXPECT_EQ(f.panel->current_tab, 1);
    EXPECT_EQ(f.panel->row_count, 4u);

    // Tab and Right in one update: the focus moves first, then the row is edited.
    f.panel->input(keys(true, false, false, false, false));
    f.panel->input(keys(true, false, false, false, false));
    f.panel->input(keys(true, false, false, false, false));
    EXPECT_EQ(f.panel->focus, 4);  // first row of RAY EFFECTS
    f.panel->activate(0, 1);
    f.panel->input(keys(true, false, false, true, false));  // focus 5: Renderer
    EXPECT_EQ(f.panel->working.renderer, "vulkan");
    f.panel->input(keys(false, false, false, false, true));  // Enter steps it forward again
    EXPECT_EQ(f.panel->working.renderer, "opengl");

    f.panel->focus = f.apply_item();
    f.panel->input(keys(false, false, false, true, false));  // arrows on a button do nothing
    EXPECT_FALSE(f.panel->pending);
    f.panel->input(keys(false, false, false, false, true));  // Enter on APPLY
    EXPECT_TRUE(f.panel->pending);

    f.panel->pressed_item = 7;
    f.panel->input(keys(true, false, false, false, true, true));  // Escape wins over everything
    EXPECT_FALSE(f.panel->visible);
    EXPECT_EQ(f.panel->pressed_item, -1);
    EXPECT_EQ(f.panel->focus, f.apply_item());
    f.panel->input(keys(true, false, false, false, false));  // closed: no effect
    EXPECT_EQ(f.panel->focus, f.apply_item());
}

}  // namespace
}  // namespace vrel::ui::test
