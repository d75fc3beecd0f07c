/*
 * Drives MenuPanel::input the way the interface does on each update, and checks focus, hover and
 * button states, sound cues and returned commands. run does a fixture update, a first input pass,
 * finish_ui_pass(First), a second pass with the key flags cleared, then finish_ui_pass(Second),
 * draining cues after each pass. Tests that must look between passes make these calls by hand in
 * the same order. The fixture settles the main menu and runs one pass with the pointer at (10,
 * 10), away from the column, so no test starts with a button hovered.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "menu_fixture.hpp"

namespace vrel::ui {
namespace {

using physics::Var;
using Action = MenuPanel::Action;
using Screen = MenuPanel::Screen;
using game::UiCommand;
using test::MenuFixture;

// Setting inside and pointer_enabled lets the pointer take part in hit testing. Every other field
// keeps MenuInput's default.
MenuInput pointer_at(float x, float y) {
    MenuInput in;
    in.x = x;
    in.y = y;
    in.inside = true;
    in.pointer_enabled = true;
    return in;
}

// With pointer_enabled false only the key flags matter, and the coordinates stay at their
// defaults.
MenuInput keys() {
    MenuInput in;
    in.pointer_enabled = false;
    return in;
}

// One update of the interface: the menu's update, then two passes with the
// same pointer; the second sees no keys. Returns the first pass's command.
struct Passes {
    UiCommand first = UiCommand::None;
    UiCommand second = UiCommand::None;
    // Cues from both passes, with those from the first pass first.
    std::vector<std::string> cues;
};

Passes run(MenuFixture& f, MenuInput in) {
    Passes r;
    f.update();
    r.first = f.menu->input(in);
    f.menu->finish_ui_pass(UiPass::First);
    r.cues = f.drain();
    MenuInput second = in;
    // Clearing tab, enter, left and right stops a key from acting twice in one update. pressed and
    // held carry over, so the second pass sees the same press with no new edge.
    second.tab = second.enter = second.left = second.right = false;
    r.second = f.menu->input(second);
    f.menu->finish_ui_pass(UiPass::Second);
    const auto more = f.drain();
    r.cues.insert(r.cues.end(), more.begin(), more.end());
    return r;
}

// The main menu at rest at tier 2: its column of 128 x 40 buttons stands at
// (354, 290), one every 50 units.
class MenuInputTest : public ::testing::Test {
protected:
    MenuInputTest() {
        f.settle();
        run(f, pointer_at(10, 10));
    }

    static MenuInput over_main_button(int k) {
        // x 400 lies inside the 128-wide column starting at 354, and the extra 20 centres y in the
        // 40-tall button. For button 1 that is y 360.
        return pointer_at(400.0f, 290.0f + 50.0f * static_cast<float>(k) + 20.0f);
    }

    MenuFixture f{2};
    MenuPanel& m = *f.menu;
};

TEST_F(MenuInputTest, PressAndHoldActivatesOnceAndStaysPressed) {
    run(f, over_main_button(0));
    MenuInput press = over_main_button(0);
    press.pressed = press.held = true;
    f.update();
    EXPECT_EQ(m.input(press), UiCommand::None);
    EXPECT_EQ(m.curtain, 5);  // NewGame started its curtain
    EXPECT_EQ(m.target_screen, Screen::Colour);
    EXPECT_EQ(m.focus, -1);  // the transition clears the focus the press set
    // State 2 marks button 0 as pressed in panel 19's row.
    EXPECT_EQ(m.button_state[19][0], 2);
    m.finish_ui_pass(UiPass::First);
    EXPECT_EQ(f.drain(), (std::vector<std::string>{"ses_menu_carp"}));
    // The second pass carries the same press: no new edge, the button stays pressed.
    EXPECT_EQ(m.input(press), UiCommand::None);
    EXPECT_EQ(m.button_state[19][0], 2);
    EXPECT_EQ(m.target_screen, Screen::Colour);
    EXPECT_TRUE(f.drain().empty());
}

TEST_F(MenuInputTest, MovingUpTheColumnHoversTheNewButtonAndLetsTheOldOneDecay) {
    // Moving onto a button plays one cue. Staying over the same button plays none.
    EXPECT_EQ(run(f, over_main_button(3)).cues, (std::vector<std::string>{"ses_buton_1"}));
    EXPECT_EQ(m.button_state[19][3], -2);
    EXPECT_EQ(m.hovered, 3);
    EXPECT_EQ(run(f, over_main_button(1)).cues, (std::vector<std::string>{"ses_buton_1"}));
    EXPECT_EQ(m.button_state[19][1], -2);  // -3 on entering, one decay step
    EXPECT_EQ(m.button_state_before[19][1], -3);
    EXPECT_EQ(m.button_state[19][3], -1);  // after the hit button: left to the decay
    EXPECT_TRUE(run(f, over_main_button(1)).cues.empty());
    EXPECT_EQ(m.button_state[19][3], 0);
    EXPECT_EQ(m.button_state[19][1], -2);  // still under the pointer: held at -3 before each decay
}

TEST_F(MenuInputTest, TabMovesTheFocusAroundTheScreen) {
    struct Case {
        int from;
        bool shift;
        int to;
    };
    // Focus wraps over the five main buttons. Tab from 4 or from -1 goes to 0, and shift-tab from
    // 0 or from -1 goes to 4.
    const Case cases[] = {{-1, false, 0}, {4, false, 0}, {2, false, 3}, {-1, true, 4}, {0, true, 4}, {3, true, 2}};
    for (const Case& c : cases) {
        m.focus = c.from;
        MenuInput in = keys();
        in.tab = true;
        in.shift = c.shift;
        const Passes r = run(f, in);
        EXPECT_EQ(m.focus, c.to) << c.from << " shift " << c.shift;
        EXPECT_EQ(r.cues, (std::vector<std::string>{"ses_buton_1"}));
    }
}

TEST_F(MenuInputTest, EnterActivatesTheFocusedButton) {
    MenuInput enter = keys();
    enter.enter = true;
    m.focus = -1;
    // With no focus, enter does nothing, and the curtain stays at its resting value of 13.
    EXPECT_EQ(run(f, enter).first, UiCommand::None);
    EXPECT_EQ(m.curtain, 13);

    m.screen = m.target_screen = Screen::Settings;
    // On Settings, focus 5 is the graphics button. Enter raises the open request without starting
    // a transition.
    m.focus = 5;
    run(f, enter);
    EXPECT_TRUE(m.take_graphics_open_request());
    EXPECT_EQ(m.curtain, 13);
}

TEST_F(MenuInputTest, LeftAndRightOnSettingsFollowTheFocusedRow) {
    struct Case {
        int focus;
        bool left;
        int volume;
        int brightness;
    };
    // Left lowers volume by 10 on rows 0 and 1 and brightness by 5 on rows 2 and 3. Row 4 and no
    // focus change nothing. Right on row 3 raises brightness by 5, and right on row 1 leaves
    // volume at 100.
    const Case cases[] = {
        {0, true, 90, 0},  {1, true, 90, 0},   {2, true, 100, -5}, {3, true, 100, -5},
        {4, true, 100, 0}, {-1, true, 100, 0}, {1, false, 100, 0}, {3, false, 100, 5},
    };
    m.screen = m.target_screen = Screen::Settings;
    for (const Case& c : cases) {
        m.settings.volume = 100;
        m.settings.brightness = 0;
        m.focus = c.focus;
        MenuInput in = keys();
        in.left = c.left;
        in.right = !c.left;
        run(f, in);
        EXPECT_EQ(m.settings.volume, c.volume) << c.focus;
        EXPECT_EQ(m.settings.brightness, c.brightness) << c.focus;
    }
}

TEST_F(MenuInputTest, WithThePointerDisabledKeysWorkAndPointerStateStays) {
    run(f, over_main_button(2));
    const std::int32_t state = m.button_state[19][2];
    const int panel = m.pointer_panel;
    MenuInput in = over_main_button(4);
    // With the pointer disabled, pressed and held are ignored. Tab still moves focus from 0 to 1,
    // while pointer_held, pointer_panel and the hovered button's state keep what the last pointer
    // pass left.
    in.pointer_enabled = false;
    in.pressed = in.held = true;
    in.tab = true;
    m.focus = 0;
    f.update();
    EXPECT_EQ(m.input(in), UiCommand::None);
    EXPECT_EQ(m.focus, 1);
    EXPECT_FALSE(m.pointer_held);
    EXPECT_EQ(m.pointer_panel, panel);
    EXPECT_EQ(m.button_state[19][2], state);
    EXPECT_EQ(m.curtain, 13);
}

TEST_F(MenuInputTest, OfTwoOverlappingPanelsTheSmallerSequenceTakesThePointer) {
    std::array<SourcePanelPickState, 6> hud{};
    const Var one(1024);
    hud[0] = {Var(650 * 1024), Var(550 * 1024), one, one, 100, 100, 18, 7, true};
    hud[1] = {Var(680 * 1024), Var(580 * 1024), one, one, 100, 100, 18, 3, true};
    hud[2] = {Var(350 * 1024), Var(280 * 1024), one, one, 100, 100, 18, 9, true};
    m.set_hud_source_panels(hud);
    // HUD slots 0, 1 and 2 report as panels 48, 49 and 50. At (700, 600) both slots 0 and 1
    // overlap on layer 18, and slot 1 wins with sequence 3 against 7.
    EXPECT_EQ(m.select_source_panel(pointer_at(700, 600)), 49);
    EXPECT_EQ(m.select_source_panel(pointer_at(660, 560)), 48);
    // Over the main menu's column (layer 18, sequence 2:512) the HUD panel with sequence 9 is on top.
    EXPECT_EQ(m.select_source_panel(over_main_button(0)), 50);
    // At y 480, button 3 lies outside slot 2's square from 280 to 380, so the main menu's panel 19
    // is reported.
    EXPECT_EQ(m.select_source_panel(over_main_button(3)), 19);
    MenuInput off = over_main_button(3);
    off.pointer_enabled = false;
    // A disabled pointer selects no panel, shown by -1.
    EXPECT_EQ(m.select_source_panel(off), -1);
    hud[1].layer = 17;
    // With slot 1 moved down to layer 17, slot 0 on layer 18 takes the point, so layer is compared
    // before sequence.
    EXPECT_EQ(m.select_source_panel(pointer_at(700, 600)), 48);
}

TEST_F(MenuInputTest, GraphicsRectangleOpensThePanelUnlessAnActionButtonIsThere) {
    // Phase 5 moves the menu to Pause after one run, and buttons_screen follows one run later.
    f.state.phase = 5;
    run(f, pointer_at(10, 10));
    ASSERT_EQ(m.screen, Screen::Pause);
    run(f, pointer_at(10, 10));
    ASSERT_EQ(m.buttons_screen, Screen::Pause);
    MenuInput press = pointer_at(500, 400);
    press.pressed = press.held = true;
    EXPECT_TRUE(m.would_open_graphics(press));
    EXPECT_EQ(m.hit_graphics(press), 3);

    // The resume button moved up over the rectangle, reached through the panel last under the pointer.
    m.panels[43].buttons[0].y = -40;
    m.pointer_panel = 43;
    MenuInput over_resume = pointer_at(300, 400);
    over_resume.pressed = over_resume.held = true;
    EXPECT_EQ(m.source_pointer_target(over_resume), std::make_pair(43, 0));
    MenuInput covered = pointer_at(400, 400);
    covered.pressed = covered.held = true;
    // At (400, 400) the raised resume button lies over the rectangle, so a press there would not
    // open graphics.
    EXPECT_FALSE(m.would_open_graphics(covered));
    // Restoring the button and clearing pointer_panel lets the real press below reach the
    // rectangle.
    m.panels[43].buttons[0].y = 0;
    m.pointer_panel = -1;

    const Passes r = run(f, press);
    EXPECT_EQ(r.first, UiCommand::None);
    EXPECT_TRUE(m.take_graphics_open_request());
    EXPECT_EQ(m.focus, 3);
    EXPECT_EQ(m.graphics_before, 2);
    EXPECT_EQ(m.graphics_state, 1);
}

TEST_F(MenuInputTest, APointerOutsideTheVarRangeThrows) {
    // 3.0e6 units times 1024 is about 3.07e9, above the signed 32-bit maximum of about 2.15e9.
    // Converting the pointer to Var therefore throws std::out_of_range.
    MenuInput in = pointer_at(3.0e6f, 0);
    try {
        m.input(in);
        FAIL() << "no exception";
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "Original Q10 property exceeds supported signed range");
    }
}

}  // namespace
}  // namespace vrel::ui
