/*
 * Exercises MenuPanel, built by MenuFixture at a chosen canvas tier, mostly by reading its public
 * fields after construction, after initialize_source_panels or after an update. Fixed-point values
 * are compared as Var with 1024 raw units per whole unit, so units(690) is raw 706560. Placement
 * goes through source_panel, which reads the panel table, screen, curtain, target and parent
 * screen on each call, so the tests change those fields between queries without stepping. Feedback
 * to the host is read through take_* methods that return a pending value once and then reset it.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "menu_fixture.hpp"
#include "support/synthetic/ui_images.hpp"
#include "ui/resource_names.hpp"

namespace vrel::ui {
namespace {

using physics::Var;
using Screen = MenuPanel::Screen;
using test::MenuFixture;

// Converts a canvas value to a Var with 1024 raw units per unit, truncating toward zero through
// the int32 cast; units(1024.5) is raw 1049088.
constexpr Var units(double v) {
    return Var(static_cast<std::int32_t>(v * 1024.0));
}

TEST(MenuPanelTest, CanvasUnitsKeepTheSourceGamesSinglePrecisionScales) {
    MenuFixture tier1(1, false);
    // Tier 1 scales horizontally by 799/1024 in raw terms, so 1024 canvas pixels become 799.0.
    EXPECT_EQ(tier1.menu->canvas_x(1024).raw(), 799 * 1024);
    MenuFixture tier3(3, false);
    // At tier 3 each vertical pixel is raw 1366, so 768 gives raw 1049088, which is exactly
    // units(1024.5) checked next.
    EXPECT_EQ(tier3.menu->canvas_y(768).raw(), 768 * 1366);
    EXPECT_EQ(tier3.menu->canvas_y(768), units(1024.5));
}

TEST(MenuPanelTest, ConstructionRegistersTheImagesAndStartsClosed) {
    MenuFixture f(2, false);
    MenuPanel& m = *f.menu;
    EXPECT_EQ(m.fade_image, f.resources.find(names::fade_image));
    EXPECT_EQ(m.button_art[7][2], f.resources.find("mmbtn_sol_ok2.tga"));
    EXPECT_EQ(m.car_images[3], f.resources.find("menu_arac_sari.tga"));
    EXPECT_EQ(m.negative_brightness_images[10], f.resources.find("mmbtn_par_nod10.tga"));
    // Slot 0 of the negative brightness images stays unregistered; a brightness of 0 uses the
    // ordinary image list, as ButtonImagesFollowTheSettings shows.
    EXPECT_EQ(m.negative_brightness_images[0], 0u);
    EXPECT_EQ(m.server_images[2], f.resources.find("mmbtn_sunucu2.tga"));
    EXPECT_EQ(m.time_font, f.resources.find("time_beyazfont_2.tga"));
    EXPECT_EQ(m.empty_button, f.resources.find("mmbtn_bos_buton.tga"));
    // The white image is a single RGBA pixel with every channel at 255.
    EXPECT_EQ(f.resources.images.at(m.white).pixels, (std::vector<std::uint8_t>{255, 255, 255, 255}));

    EXPECT_EQ(m.screen, Screen::Main);
    EXPECT_EQ(m.curtain, 0);
    // The fade starts fully opaque at 100.0 (raw 102400).
    EXPECT_EQ(m.fade, Var(102400));
    EXPECT_EQ(m.slide_x[3], units(690));
    EXPECT_EQ(m.shutter_y, units(100));
    EXPECT_EQ(m.tile1_y, units(-768));
    EXPECT_EQ(m.strip_b_y, units(768));
    EXPECT_EQ(m.smoke1_x, units(-1024));
    // font_y_ratio 1.9 through single precision is raw 1945; times 32.
    EXPECT_EQ(m.credits_y, Var(1945 * 32));
    EXPECT_EQ(m.settings, UiSettings{});
    EXPECT_EQ(m.due, 0.0);
}

TEST(MenuPanelTest, PanelsWaitForTheImagesThenTakeTheirSizes) {
    MenuFixture f(2, false);
    MenuPanel& m = *f.menu;
    m.settings.colour = 3;
    // Before the resources are loaded the call leaves panels_ready false, so it has to be repeated
    // after load.
    m.initialize_source_panels();
    EXPECT_FALSE(m.panels_ready);
    f.resources.load();
    m.initialize_source_panels();
    ASSERT_TRUE(m.panels_ready);

    const auto size = [](std::string_view name) { return vrel::test::synthetic::ui_image_size(name); };
    EXPECT_EQ(m.panels[1].width, units(size(names::menu_base_bottom).width));
    // With colour 3 the car panel takes its size from car_images[3]'s file.
    EXPECT_EQ(m.panels[14].height, units(size("menu_arac_sari.tga").height));
    // The main menu's column: five 40-pixel buttons, 50 apart.
    EXPECT_EQ(m.panels[19].button_count, 5u);
    EXPECT_EQ(m.panels[19].width, units(size("mmbtn_yeni_oyun1.tga").width));
    // Four gaps of 50 plus the last button's own height.
    EXPECT_EQ(m.panels[19].height, units(200 + size("mmbtn_cikis1.tga").height));
    EXPECT_EQ(m.panels[19].sequence, 2u * 65536u + 512u);
    EXPECT_TRUE(m.panels[19].interactive);
    EXPECT_FALSE(m.panels[18].interactive);
    // A decoration copy shows its idle image in every state and raises nothing.
    EXPECT_EQ(m.panels[18].buttons[0].images[2], m.button_art[0][0]);
    EXPECT_EQ(m.panels[18].buttons[0].action, MenuPanel::Action::None);
    EXPECT_EQ(m.panels[18].buttons[0].focus_order, -1);
    // The ghost screen's server button: its images are server 0, 1, 1.
    EXPECT_EQ(m.panels[23].buttons[2].images[2], m.server_images[1]);
    EXPECT_EQ(m.panels[45].parent_screen, Screen::Pause);
    EXPECT_EQ(m.panels[40].screen, Screen::MenuQuestion);
    // Records the table does not fill keep their starting values.
    EXPECT_EQ(m.panels[50].screen, Screen::Hidden);
    EXPECT_EQ(m.panels[50].buttons[0].focus_order, -1);

    // Once initialised the table stays: a later colour leaves panel 14's image size.
    const Var car_height = m.panels[14].height;
    m.settings.colour = 0;
    m.panels_ready = true;
    // With panels_ready already true the call returns without rebuilding, so changing
    // settings.colour afterwards does not resize panel 14.
    m.initialize_source_panels();
    EXPECT_EQ(m.panels[14].height, car_height);
}

TEST(MenuPanelTest, PlacementsFollowTheTierAndTheMenuState) {
    MenuFixture t0(0);
    t0.update();
    const auto cover = t0.menu->source_panel(0);
    // Tier 0's full-canvas cover uses the same 21 x 68 scale as the facade's fade at that tier.
    EXPECT_EQ(cover.scale_x, units(21));
    EXPECT_EQ(cover.scale_y, units(68));
    EXPECT_TRUE(cover.visible);

    MenuFixture f(2);
    f.update();
    MenuPanel& m = *f.menu;
    const auto right = m.source_panel(2);
    // The right-hand panel is mirrored: placed at the last column, 1023, with a negative
    // horizontal scale.
    EXPECT_EQ(right.x, units(1023));
    EXPECT_EQ(right.scale_x, units(-1));
    const auto car = m.source_panel(14);
    // The car panel is flipped vertically the same way from row 767.
    EXPECT_EQ(car.y, units(767));
    EXPECT_EQ(car.scale_y, units(-1));

    // no_panel yields an all-empty state rather than throwing.
    const auto none = m.source_panel(MenuPanel::no_panel);
    EXPECT_FALSE(none.visible);
    EXPECT_EQ(none.width, Var(0));
    EXPECT_EQ(none.layer, 0);
    EXPECT_EQ(none.sequence, 0u);

    // The HUD's states are picked up without a copy.
    std::array<SourcePanelPickState, 6> hud{};
    hud[1] = {units(10), units(20), units(1), units(1), 30, 40, 7, 9, true};
    // HUD index 1 appears as panel 49, and the later edit of hud[1] shows there without a second
    // call, so the array has to stay alive while the menu reads it.
    m.set_hud_source_panels(hud);
    EXPECT_EQ(m.source_panel(49).width, units(30));
    EXPECT_TRUE(m.source_panel(49).visible);
    hud[1].visible = false;
    EXPECT_FALSE(m.source_panel(49).visible);

    // With show_target the target's decoration copy shows whatever the screen and curtain.
    m.screen = Screen::Settings;
    m.curtain = 13;
    m.show_target = true;
    m.target_screen = Screen::Credits;
    EXPECT_TRUE(m.source_panel(26).visible);
    EXPECT_FALSE(m.source_panel(24).visible);
    EXPECT_TRUE(m.source_panel(25).visible);  // the interactive panel of the resting screen

    // A question over the results uses the results side's panels only.
    m.show_target = false;
    m.screen = Screen::RestartQuestion;
    m.parent_screen = Screen::Results;
    // With the results as parent, panels 37 and 39 show and their pause-side counterparts 42 and
    // 44 do not; switching the parent to Pause swaps 39 for 44.
    EXPECT_TRUE(m.source_panel(39).visible);
    EXPECT_FALSE(m.source_panel(44).visible);
    EXPECT_TRUE(m.source_panel(37).visible);
    EXPECT_FALSE(m.source_panel(42).visible);
    m.parent_screen = Screen::Pause;
    EXPECT_FALSE(m.source_panel(39).visible);
    EXPECT_TRUE(m.source_panel(44).visible);
}

TEST(MenuPanelTest, ButtonImagesFollowTheSettings) {
    MenuFixture f(2);
    f.update();
    MenuPanel& m = *f.menu;
    struct Case {
        int volume;
        int brightness;
        std::uint32_t volume_image;
        std::uint32_t brightness_image;
    };
    // Volume picks image volume/10 truncated (5 gives 0, 10 gives 1); brightness picks
    // brightness/5 truncated toward zero, taken from the negative list when below zero (-4 gives
    // brightness_images[0], -5 gives negative_brightness_images[1]).
    const Case cases[] = {
        {100, 50, m.volume_images[10], m.brightness_images[10]},
        {70, 0, m.volume_images[7], m.brightness_images[0]},
        {0, -4, m.volume_images[0], m.brightness_images[0]},
        {5, -5, m.volume_images[0], m.negative_brightness_images[1]},
        {10, -50, m.volume_images[1], m.negative_brightness_images[10]},
    };
    for (const Case& c : cases) {
        m.settings.volume = c.volume;
        m.settings.brightness = c.brightness;
        EXPECT_EQ(m.source_button_image(25, 3, 0), c.volume_image) << c.volume;
        EXPECT_EQ(m.source_button_image(25, 7, 2), c.brightness_image) << c.brightness;
    }

    m.settings.colour = 4;
    EXPECT_EQ(m.source_button_image(21, 2, 1), m.colour_icons[4]);
    EXPECT_EQ(m.source_button_image(20, 4, 0), m.colour_captions[4]);

    m.ghost_image = 3;
    EXPECT_EQ(m.source_button_image(23, 1, 0), m.ghost_images[3]);
    EXPECT_EQ(m.source_button_image(22, 1, 0), m.ghost_images[0]);
    // Before a ghost is selected the server button shows the empty button image.
    EXPECT_EQ(m.source_button_image(23, 2, 0), m.empty_button);
    m.set_selected_ghost(2);
    EXPECT_EQ(m.source_button_image(23, 2, 0), m.server_images[2]);
    m.settings.ghost_choice = 1;
    // ghost_choice 1 switches buttons 3 and 4 of panel 23 to art rows 19 and 10; choice 0 gives
    // rows 9 and 20, and state 2 of button 3 shows row 9's second image.
    EXPECT_EQ(m.source_button_image(23, 3, 0), m.button_art[19][0]);
    EXPECT_EQ(m.source_button_image(23, 4, 0), m.button_art[10][0]);
    m.settings.ghost_choice = 0;
    EXPECT_EQ(m.source_button_image(23, 3, 2), m.button_art[9][1]);
    EXPECT_EQ(m.source_button_image(23, 4, 0), m.button_art[20][0]);
}

TEST(MenuPanelTest, FeedbackIsTakenOnceAndTheRingHoldsFour) {
    MenuFixture f(2, false);
    MenuPanel& m = *f.menu;
    // Four cues fill the ring; a fifth before draining throws logic_error and is not queued.
    for (std::string_view cue : {"a", "b", "c", "d"}) m.cue(cue);
    try {
        m.cue("e");
        FAIL() << "a fifth cue was queued";
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "Native UI feedback must be drained after each input/update");
    }
    EXPECT_EQ(m.take_sound(), "a");
    // Taking one sound frees one slot, so "e" fits and f.drain returns the remaining four in cue
    // order, oldest first.
    m.cue("e");
    EXPECT_EQ(f.drain(), (std::vector<std::string>{"b", "c", "d", "e"}));
    EXPECT_TRUE(m.take_sound().empty());

    m.graphics_open_request = m.video_stop_request = m.music_stop_request = m.results_hud_restore = true;
    m.menu_return_view_flags = 1;
    m.continuation = game::UiCommand::Quit;
    m.mouse_mode_write = 2048;
    // Each take_ call returns the pending value and resets it, so the second call gives false,
    // zero, UiCommand::None or nullopt.
    EXPECT_TRUE(m.take_graphics_open_request());
    EXPECT_FALSE(m.take_graphics_open_request());
    EXPECT_TRUE(m.take_video_stop_request());
    EXPECT_FALSE(m.take_video_stop_request());
    EXPECT_TRUE(m.take_music_stop_request());
    EXPECT_FALSE(m.take_music_stop_request());
    EXPECT_TRUE(m.take_results_hud_restore());
    EXPECT_FALSE(m.take_results_hud_restore());
    EXPECT_EQ(m.take_menu_return_view_flags(), 1);
    EXPECT_EQ(m.take_menu_return_view_flags(), 0);
    EXPECT_EQ(m.take_continuation_command(), game::UiCommand::Quit);
    EXPECT_EQ(m.take_continuation_command(), game::UiCommand::None);
    EXPECT_EQ(m.take_mouse_mode_write(), 2048);
    EXPECT_EQ(m.take_mouse_mode_write(), std::nullopt);
}

TEST(MenuPanelTest, GhostChoiceOutsideItsRangeChangesNothing) {
    MenuFixture f(2, false);
    MenuPanel& m = *f.menu;
    m.set_selected_ghost(0);
    try {
        // The out-of-range choice throws before any state changes, so ghost_choice and web_ghost
        // keep the values set by choice 0.
        m.set_selected_ghost(3);
        FAIL() << "ghost 3 was taken";
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "Ghost preference must be 0, 1, or 2");
    }
    EXPECT_EQ(m.settings.ghost_choice, 0);
    EXPECT_FALSE(m.web_ghost);
    m.set_selected_ghost(2);
    // Of the choices tried, only 2 sets web_ghost.
    EXPECT_TRUE(m.web_ghost);
    EXPECT_EQ(m.settings.ghost_choice, 2);
}

TEST(MenuPanelTest, QueriesTellScreensAndCurtains) {
    MenuFixture f(2, false);
    MenuPanel& m = *f.menu;
    // Help has no active panel; MenuQuestion's depends on parent_screen, 40 over the results and
    // 45 over the pause.
    EXPECT_EQ(m.active_panel(Screen::Exit), 31u);
    EXPECT_EQ(m.active_panel(Screen::Pause), 43u);
    EXPECT_EQ(m.active_panel(Screen::Results), 38u);
    EXPECT_EQ(m.active_panel(Screen::Help), MenuPanel::no_panel);
    m.parent_screen = Screen::Results;
    EXPECT_EQ(m.active_panel(Screen::MenuQuestion), 40u);
    m.parent_screen = Screen::Pause;
    EXPECT_EQ(m.active_panel(Screen::MenuQuestion), 45u);

    // The cursor needs the curtain resting at 13 and the fade cleared to zero.
    EXPECT_FALSE(m.cursor_visible());  // main menu before the opening
    EXPECT_TRUE(m.owns_source_curtain());
    m.curtain = 13;
    m.fade = Var(0);
    EXPECT_TRUE(m.cursor_visible());
    EXPECT_TRUE(m.ready());
    EXPECT_FALSE(m.owns_source_curtain());
    // On the results screen readiness also waits for finish_ready, and the cursor stays hidden.
    m.screen = Screen::Results;
    EXPECT_FALSE(m.ready());
    EXPECT_FALSE(m.cursor_visible());
    m.finish_ready = true;
    EXPECT_TRUE(m.ready());
    // The panel owns the source curtain at 0 and at 15 but not while resting at 13 on the main
    // menu; on the Race screen it keeps the curtain while the menu is hidden.
    m.curtain = 15;
    EXPECT_TRUE(m.owns_source_curtain());
    m.screen = Screen::Race;
    EXPECT_TRUE(m.owns_source_curtain());
    EXPECT_FALSE(m.menu_visible());
}

}  // namespace
}  // namespace vrel::ui
