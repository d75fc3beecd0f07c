/*
 * Drives the menu through its curtain, the integer state behind its opening, screen-change, fade
 * and loading animations. The tests check the states visited, the values each update moves and the
 * requests it releases. They act through the fixture's update and settle and through the menu's
 * activate. Afterwards they read the menu's fields, the sound cues that the fixture collects, and
 * the take_ requests, polled after updates. Curtain 13 with a screen set is the resting state that
 * activations start from.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <map>
#include <stdexcept>

#include "menu_fixture.hpp"
#include "support/temp_dir.hpp"
#include "ui/menu_settings.hpp"

namespace vrel::ui {
namespace {

using physics::Var;
using Action = MenuPanel::Action;
using Screen = MenuPanel::Screen;
using game::UiCommand;
using test::MenuFixture;

// Fixed point from a decimal, truncated toward zero: units(339.2) is 347340.8, truncated to raw
// 347340.
constexpr Var units(double v) {
    return Var(static_cast<std::int32_t>(v * 1024.0));
}

// The glyphs of drawn texts: the same images at the same places.
void expect_same_glyphs(const std::vector<ImageQuad>& drawn, const std::vector<ImageQuad>& expected) {
    // A length mismatch fails and returns before the element loop. Sizes, layers and sequences are
    // not compared, only the image, the place and the texture start.
    ASSERT_EQ(drawn.size(), expected.size());
    for (std::size_t i = 0; i < drawn.size(); ++i) {
        EXPECT_EQ(drawn[i].image, expected[i].image) << i;
        EXPECT_EQ(drawn[i].x, expected[i].x) << i;
        EXPECT_EQ(drawn[i].y, expected[i].y) << i;
        EXPECT_EQ(drawn[i].u_start, expected[i].u_start) << i;
        EXPECT_EQ(drawn[i].v_start, expected[i].v_start) << i;
    }
}

// For each curtain state, the number of updates that ran it: those that
// began or ended in it (no state here is crossed inside one update).
class CurtainLog {
public:
    // An update counts once for its starting state, and once more for its ending state when it
    // moved: going from 3 to 4 adds one to each.
    void record(int before, int after) {
        ++counts[before];
        if (after != before) ++counts[after];
    }
    std::map<int, int> counts;
};

// Brings the menu through its first opening to the resting main menu.
void open(MenuFixture& f) {
    // settle runs updates until the opening is done; resting means screen Main at curtain 13.
    f.settle();
    ASSERT_EQ(f.menu->screen, Screen::Main);
    ASSERT_EQ(f.menu->curtain, 13);
}

TEST(MenuCurtainTest, FirstOpeningAtTier2TakesItsAdvances) {
    MenuFixture f(2);
    MenuPanel& m = *f.menu;
    // Frame 7 at 32 frames a second is 7 / 32 s, so the opening falls due at that time plus 0.5.
    f.timing.frame = 7;  // the opening waits half a second from the first update, whatever its time
    CurtainLog log;
    std::vector<std::string> cues;
    Var last_level = m.fade_level;
    Var last_shutter = m.shutter_y;
    bool mouse_mode_seen = false;
    int updates_in_state0 = 0;
    // Stops at the resting main menu. The caps on distinct states and frames keep a stuck curtain
    // from looping forever.
    while (!(m.curtain == 13 && m.screen == Screen::Main) && log.counts.size() < 20 && f.timing.frame < 400) {
        const int before = m.curtain;
        const auto new_cues = f.update();
        cues.insert(cues.end(), new_cues.begin(), new_cues.end());
        // Counts the updates that stay in state 0: 16 of them, half a second at 32 per second.
        if (before == 0 && m.curtain == 0) ++updates_in_state0;
        if (const auto mode = m.take_mouse_mode_write()) {
            // The mouse mode written during the opening is raw 2048.
            EXPECT_EQ(*mode, 2048);
            mouse_mode_seen = true;
        }
        if (before == 1 && m.curtain == 1) {
            // State 1 lowers the fade level by 3200 raw for each update it stays.
            EXPECT_EQ((last_level - m.fade_level).raw(), 3200);
        }
        if (before == 3 && m.curtain == 3) {
            // State 3 lowers shutter_y by 12800 raw, 12.5 units, for each update it stays.
            EXPECT_EQ((last_shutter - m.shutter_y).raw(), 12800);
        }
        last_level = m.fade_level;
        last_shutter = m.shutter_y;
        log.record(before, m.curtain);
    }
    EXPECT_EQ(f.menu->due, 7.0 / 32.0 + 0.5);
    EXPECT_EQ(updates_in_state0, 16);
    EXPECT_TRUE(mouse_mode_seen);
    // State 0 counts 17: its 16 staying updates plus the one that leaves it.
    const std::map<int, int> expected{{0, 17}, {1, 32}, {2, 17}, {3, 43}, {4, 10}, {8, 11},
                                      {9, 2},  {10, 2}, {11, 2}, {12, 2}, {13, 1}};
    EXPECT_EQ(log.counts, expected);
    // The whole opening plays one cue.
    EXPECT_EQ(cues, (std::vector<std::string>{"ses_menu_carp"}));
    // The shutter ends at -434 units and the main screen's slide at 354.
    EXPECT_EQ(m.shutter_y, units(-434));
    EXPECT_EQ(m.slide_x[0], units(354));
    EXPECT_EQ(m.fade, Var(0));
    EXPECT_FALSE(m.show_target);
}

TEST(MenuCurtainTest, ChangingScreenSwingsOutPausesAndBouncesIn) {
    MenuFixture f(2);
    MenuPanel& m = *f.menu;
    open(f);
    CurtainLog log;
    EXPECT_EQ(m.activate(Action::OpenSettings, Screen::Main, Screen::Pause), UiCommand::None);
    // The activation counts as the first visit to 13, and the loop's last update counts the
    // return.
    log.record(13, m.curtain);
    EXPECT_EQ(f.drain(), (std::vector<std::string>{"ses_menu_carp"}));
    // The main screen starts swinging out at once, 6.25 units left of 354.
    EXPECT_EQ(m.slide_x[0], units(354 - 6.25));
    while (m.curtain != 13) {
        const int before = m.curtain;
        f.update();
        log.record(before, m.curtain);
    }
    const std::map<int, int> expected{{13, 2}, {5, 4}, {6, 10}, {7, 3}, {8, 11}, {9, 2}, {10, 2}, {11, 2}, {12, 2}};
    EXPECT_EQ(log.counts, expected);
    EXPECT_EQ(m.screen, Screen::Settings);
    // Main ends off screen at 690, and settings, slide 3, comes in to 354 with no button focused.
    EXPECT_EQ(m.slide_x[0], units(690));
    EXPECT_EQ(m.slide_x[3], units(354));
    EXPECT_EQ(m.focus, -1);
}

TEST(MenuCurtainTest, ActionsChangeTheSettingsWithinTheirRanges) {
    MenuFixture f(2);
    MenuPanel& m = *f.menu;
    struct Case {
        Action action;
        UiSettings before;
        UiSettings after;
        std::vector<std::string> cues;
    };
    // Each case changes fields of the default settings.
    const UiSettings d{};
    const auto with = [&](int volume, int brightness, int colour, int ghost) {
        UiSettings s = d;
        s.volume = volume;
        s.brightness = brightness;
        s.colour = colour;
        s.ghost_choice = ghost;
        return s;
    };
    // Colour wraps from 0 to 9 and back. Volume stays within 0..100 and steps by 10 (55 to 45).
    // Brightness stays within -50..50, and 48 stepped up clamps to 50. Clamped steps still cue.
    // Choosing the ghost already chosen, ServerGhost, and action value 25 change nothing and play
    // nothing.
    const Case cases[] = {
        {Action::PreviousColour, with(100, 0, 0, 1), with(100, 0, 9, 1), {"ses_buton_3"}},
        {Action::NextColour, with(100, 0, 9, 1), with(100, 0, 0, 1), {"ses_buton_3"}},
        {Action::VolumeUp, with(100, 0, 0, 1), with(100, 0, 0, 1), {"ses_buton_3"}},
        {Action::VolumeDown, with(0, 0, 0, 1), with(0, 0, 0, 1), {"ses_buton_3"}},
        {Action::VolumeDown, with(55, 0, 0, 1), with(45, 0, 0, 1), {"ses_buton_3"}},
        {Action::BrightnessDown, with(100, -50, 0, 1), with(100, -50, 0, 1), {"ses_buton_3"}},
        {Action::BrightnessUp, with(100, 48, 0, 1), with(100, 50, 0, 1), {"ses_buton_3"}},
        {Action::LocalGhost, with(100, 0, 0, 1), with(100, 0, 0, 1), {}},
        {Action::NoGhost, with(100, 0, 0, 1), with(100, 0, 0, 0), {"ses_buton_4"}},
        {Action::LocalGhost, with(100, 0, 0, 2), with(100, 0, 0, 1), {"ses_buton_4"}},
        {Action::ServerGhost, with(100, 0, 0, 1), with(100, 0, 0, 1), {}},
        {static_cast<Action>(25), with(100, 0, 0, 1), with(100, 0, 0, 1), {}},
    };
    for (const Case& c : cases) {
        // Each case starts from its own settings at the resting curtain, and the curtain must stay
        // there.
        m.settings = c.before;
        m.curtain = 13;
        EXPECT_EQ(m.activate(c.action, Screen::Settings, Screen::Pause), UiCommand::None);
        EXPECT_EQ(m.settings, c.after) << static_cast<int>(c.action);
        EXPECT_EQ(f.drain(), c.cues) << static_cast<int>(c.action);
        EXPECT_EQ(m.curtain, 13);
    }
}

TEST(MenuCurtainTest, OverlayActionsMoveBetweenPauseAndItsQuestions) {
    MenuFixture f(2);
    MenuPanel& m = *f.menu;
    // Set straight into the resting pause screen with button 1 focused.
    m.curtain = 13;
    m.screen = Screen::Pause;
    m.focus = 1;
    EXPECT_EQ(m.activate(Action::AskRestart, Screen::Pause, Screen::Pause), UiCommand::None);
    EXPECT_EQ(m.screen, Screen::RestartQuestion);
    EXPECT_EQ(m.parent_screen, Screen::Pause);
    // A question remembers the screen it came from and clears the focus.
    EXPECT_EQ(m.focus, -1);
    EXPECT_EQ(m.activate(Action::No, Screen::RestartQuestion, Screen::Pause), UiCommand::None);
    EXPECT_EQ(m.screen, Screen::Pause);
    EXPECT_EQ(m.activate(Action::OpenGraphics, Screen::Pause, Screen::Pause), UiCommand::None);
    EXPECT_TRUE(m.take_graphics_open_request());
    // Resume is returned at once rather than released after a fade, and it hides the menu.
    EXPECT_EQ(m.activate(Action::ResumeGame, Screen::Pause, Screen::Pause), UiCommand::Resume);
    EXPECT_EQ(m.screen, Screen::Hidden);
    // Each of the four activations queued one button cue.
    EXPECT_EQ(f.drain(), (std::vector<std::string>(4, "buton_1_wav")));
}

// Yes on a question fades to black, holds, and releases its command.
TEST(MenuCurtainTest, YesReleasesRestartOrMenuAfterTheFade) {
    struct Case {
        Screen question;
        Screen parent;
        UiCommand command;
        int hold_updates;  // updates in state 15
        bool results_restore;
        std::uint8_t view_flags;
    };
    const Case cases[] = {
        {Screen::RestartQuestion, Screen::Pause, UiCommand::Restart, 32, false, 0},
        {Screen::MenuQuestion, Screen::Results, UiCommand::Menu, 16, true, 1},
        {Screen::RestartQuestion, Screen::Results, UiCommand::Restart, 32, true, 0},
    };
    for (const Case& c : cases) {
        MenuFixture f(2);
        MenuPanel& m = *f.menu;
        // Phase 5 opens the pause overlay, and phase 6 the results overlay.
        f.state.phase = c.parent == Screen::Pause ? 5 : 6;
        f.state.results_ready = true;
        f.update();
        ASSERT_EQ(m.screen, c.parent);
        // The question is asked from its parent and then its screen is set directly, so the Yes
        // that follows is tested alone.
        m.activate(c.parent == Screen::Pause ? Action::AskRestart : Action::AskMenu, c.parent, c.parent);
        m.screen = c.question;
        f.drain();
        m.activate(Action::Yes, c.question, c.parent);
        // Yes writes mouse mode 0 and starts the fade in state 14.
        EXPECT_EQ(m.take_mouse_mode_write(), 0);
        EXPECT_EQ(m.curtain, 14);
        // Starts at 1 so that the activation counts as the first fade update.
        int in_fade = 1;
        int in_hold = 0;
        bool music = false;
        bool restore = false;
        std::uint8_t flags = 0;
        UiCommand released = UiCommand::None;
        // The requests are polled and or-ed on every update. The loop ends on the released command
        // or after 200 updates.
        for (int n = 0; n < 200 && released == UiCommand::None; ++n) {
            const int before = m.curtain;
            f.update();
            in_fade += before == 14;
            in_hold += before == 15 && m.curtain == 15;
            music = music || m.take_music_stop_request();
            restore = restore || m.take_results_hud_restore();
            flags |= m.take_menu_return_view_flags();
            released = m.take_continuation_command();
        }
        EXPECT_EQ(released, c.command);
        EXPECT_EQ(in_fade, 10);  // a quarter of a second, then the move
        // The update that leaves 15 does not stay in it, so the staying updates are one short of
        // the hold: 31 for a restart and 15 for the menu.
        EXPECT_EQ(in_hold, c.hold_updates - 1);
        EXPECT_TRUE(music);
        // Only a results parent restores the results HUD, and only the menu command sets view flag
        // 1.
        EXPECT_EQ(restore, c.results_restore);
        EXPECT_EQ(flags, c.view_flags);
        // The fade ends at 100 units, with the screen hidden at the resting curtain.
        EXPECT_EQ(m.fade, Var(102400));
        EXPECT_EQ(m.screen, Screen::Hidden);
        EXPECT_EQ(m.curtain, 13);
    }
}

// Sets XDG_STATE_HOME for the life of the object.
class StateHome {
public:
    // Keeps the old value, if there is one, to put back on destruction.
    explicit StateHome(const std::filesystem::path& dir) {
        if (const char* old = std::getenv("XDG_STATE_HOME")) old_ = old;
        // The 1 overwrites any value already set.
        setenv("XDG_STATE_HOME", dir.c_str(), 1);
    }
    ~StateHome() { setenv("XDG_STATE_HOME", old_.c_str(), 1); }

private:
    std::string old_;
};

TEST(MenuCurtainTest, StartRaceShowsTheLoadingScreenWritesTheSettingsAndReleasesPlay) {
    vrel::test::TempDir home("menu-state");
    StateHome env(home.path());
    MenuFixture f(2);
    MenuPanel& m = *f.menu;
    open(f);
    // The ghost screen, with a volume of 30 to look for in the written settings.
    m.screen = Screen::Ghost;
    m.settings.volume = 30;
    m.activate(Action::StartRace, Screen::Ghost, Screen::Pause);
    std::vector<int> path;
    UiCommand released = UiCommand::None;
    bool music = false;
    bool video = false;
    for (int n = 0; n < 100 && released == UiCommand::None; ++n) {
        f.update();
        // Records each curtain state once, in the order it is first reached.
        if (path.empty() || path.back() != m.curtain) path.push_back(m.curtain);
        music = music || m.take_music_stop_request();
        video = video || m.take_video_stop_request();
        released = m.take_continuation_command();
    }
    EXPECT_EQ(released, UiCommand::Play);
    // The swing out (5, 6), the loading states 20 to 24, and then rest.
    EXPECT_EQ(path, (std::vector<int>{5, 6, 20, 21, 22, 23, 24, 13}));
    EXPECT_TRUE(music);
    EXPECT_TRUE(video);
    EXPECT_EQ(m.screen, Screen::Race);
    EXPECT_FALSE(m.menu_art);
    EXPECT_EQ(m.take_mouse_mode_write(), 0);
    EXPECT_TRUE(m.settings_error.empty());
    UiSettings written;
    // The settings land under the state directory in dorsac-kestavo/mat.rvrel.
    read_settings(home.path() / "dorsac-kestavo" / "mat.rvrel", written);
    EXPECT_EQ(written.volume, 30);

    // The loading screen stays until the race begins, then hides.
    f.state.loading_visible = true;
    // Phase 2 with the loading screen still visible keeps the race screen.
    f.state.phase = 2;
    f.update();
    EXPECT_EQ(m.screen, Screen::Race);
    f.state.loading_visible = false;
    f.update();
    EXPECT_EQ(m.screen, Screen::Hidden);
}

// A race start the game refuses (its ghost could not be saved): phase 0, no
// loading, and the start error in the shared state. The loading screen gives
// way to the ghost screen, resting and ready for another try, with the
// error's title and text under the menu.
TEST(MenuCurtainTest, AFailedRaceStartReturnsToTheGhostScreenWithItsError) {
    vrel::test::TempDir home("menu-state");
    StateHome env(home.path());
    MenuFixture f(2);
    MenuPanel& m = *f.menu;
    open(f);
    m.screen = Screen::Ghost;
    m.activate(Action::StartRace, Screen::Ghost, Screen::Pause);
    UiCommand released = UiCommand::None;
    for (int n = 0; n < 100 && released == UiCommand::None; ++n) {
        f.update();
        released = m.take_continuation_command();
    }
    ASSERT_EQ(released, UiCommand::Play);
    ASSERT_EQ(m.screen, Screen::Race);
    (void)m.take_mouse_mode_write();

    // The refused start, with a record error for the menu to show.
    f.state.record_error = "bhlt.rvrel yazilamadi";
    f.state.start_refused = true;
    f.update();
    EXPECT_EQ(m.screen, Screen::Ghost);
    EXPECT_EQ(m.curtain, 13);
    EXPECT_TRUE(m.menu_art);
    // The ghost screen rests at its slide position of 354, unfaded, with mouse mode 2048 written
    // for the cursor.
    EXPECT_EQ(m.slide_x[static_cast<std::size_t>(Screen::Ghost)], units(354));
    EXPECT_EQ(m.fade, Var(0));
    EXPECT_EQ(m.take_mouse_mode_write(), 2048);
    f.update();
    EXPECT_EQ(m.screen, Screen::Ghost) << "it stays";

    // The title and the error, centred one cell (19 units at this tier) and two units apart, on (20, 0:0).
    std::vector<ImageQuad> drawn;
    Painter painter{&f.resources, &drawn};
    m.draw(painter);
    std::vector<ImageQuad> error;
    // The error texts are drawn on layer 20 with sequence 0.
    std::copy_if(drawn.begin(), drawn.end(), std::back_inserter(error),
                 [](const ImageQuad& q) { return q.layer == 20 && q.sequence == 0; });
    std::vector<ImageQuad> expected;
    Painter lines{&f.resources, &expected};
    // The expected glyphs come from the same text calls, centred on 512. The title sits at 688,
    // and the error one cell plus two units lower: 688 + 19 + 2 = 709.
    m.text(lines, "NATIVE KAYIT HATASI:", 512.0f, 688.0f, true);
    m.text(lines, "bhlt.rvrel yazilamadi", 512.0f, 709.0f, true);
    expect_same_glyphs(error, expected);

    // Once the game clears its error, the menu drops it.
    f.state.record_error.clear();
    // With the record error cleared, start_error empties on the next update.
    f.update();
    EXPECT_TRUE(m.start_error.empty());
}

// A race start the game refuses from an overlay (a restart from the pause or
// results screen): the game is back on the hidden screen in the phase it was
// in, with the error in the shared state. The overlay of that phase returns
// with the cursor, without entering the phase again, and shows the error's
// title and text under its own texts, on the overlay's layer, not centred.
TEST(MenuCurtainTest, AFailedStartFromAnOverlayReturnsToItWithTheError) {
    struct Case {
        std::int32_t phase;
        Screen overlay;
        std::int32_t layer;
        float title_y;  // tier 2: one font cell is 19 units
    };
    // Pause draws the error on layer 14 from y 312; results draws it on layer 4 from 19 + 356 + 2
    // = 377.
    for (const Case c : {Case{5, Screen::Pause, 14, 312.0f}, Case{6, Screen::Results, 4, 19.0f + 356.0f + 2.0f}}) {
        SCOPED_TRACE(static_cast<int>(c.overlay));
        MenuFixture f(2);
        MenuPanel& m = *f.menu;
        open(f);
        f.state.phase = c.phase;
        f.state.results_ready = true;
        f.update();
        ASSERT_EQ(m.screen, c.overlay);
        const std::string result_text = m.result_text;

        // Without a refused start the hidden screen stays hidden in the same phase, even with a
        // message of a race that started well (the restart is still on its way).
        m.screen = Screen::Hidden;
        (void)m.take_mouse_mode_write();
        // The screen is hidden by hand in the overlay's phase, and the pending mouse mode is taken
        // so that any new one can be seen.
        f.update();
        ASSERT_EQ(m.screen, Screen::Hidden);
        // A record error alone, without start_refused, keeps the screen hidden and writes no mouse
        // mode.
        f.state.record_error = "bhlt.rvrel yazilamadi";
        f.update();
        ASSERT_EQ(m.screen, Screen::Hidden);
        ASSERT_FALSE(m.take_mouse_mode_write().has_value());

        f.state.start_refused = true;
        // A new time text and focus are set before the refused start. The overlay returns keeping
        // focus 1 and its old result text.
        f.state.time_text = "ZAMAN 09:09.999";
        m.focus = 1;
        f.update();
        EXPECT_EQ(m.screen, c.overlay);
        EXPECT_EQ(m.curtain, 13);
        EXPECT_EQ(m.take_mouse_mode_write(), 2048);
        EXPECT_EQ(m.focus, 1) << "the phase is not entered again";
        EXPECT_EQ(m.result_text, result_text);

        std::vector<ImageQuad> drawn;
        Painter painter{&f.resources, &drawn};
        m.draw(painter);
        std::vector<ImageQuad> error;
        std::copy_if(drawn.begin(), drawn.end(), std::back_inserter(error),
                     [&](const ImageQuad& q) { return q.layer == c.layer && q.sequence == 0; });
        std::vector<ImageQuad> expected;
        Painter lines{&f.resources, &expected};
        m.text(lines, "NATIVE KAYIT HATASI:", 280.0f, c.title_y, false);
        // The error line sits one 19-unit cell plus 2 below the title, at x 280, not centred.
        m.text(lines, "bhlt.rvrel yazilamadi", 280.0f, c.title_y + 19.0f + 2.0f, false);
        expect_same_glyphs(error, expected);
    }
}

TEST(MenuCurtainTest, QuitCoversTheMenuStopsTheVideoAndReleasesQuit) {
    MenuFixture f(2);
    MenuPanel& m = *f.menu;
    open(f);
    m.screen = Screen::Exit;
    // Quitting from the exit screen.
    m.activate(Action::QuitGame, Screen::Exit, Screen::Pause);
    UiCommand released = UiCommand::None;
    bool video = false;
    for (int n = 0; n < 100 && released == UiCommand::None; ++n) {
        f.update();
        video = video || m.take_video_stop_request();
        released = m.take_continuation_command();
    }
    EXPECT_EQ(released, UiCommand::Quit);
    EXPECT_TRUE(video);
    // The cover fades fully, to 100 units, and the screen hides before Quit is released.
    EXPECT_EQ(m.fade, Var(102400));
    EXPECT_EQ(m.screen, Screen::Hidden);
}

TEST(MenuCurtainTest, SynchronisationFollowsPhasesHelpAndResults) {
    MenuFixture f(2);
    MenuPanel& m = *f.menu;
    open(f);
    // Phase 4 hides the menu, and phase 6 shows the results with the finish time.
    f.state.phase = 4;
    f.update();
    EXPECT_EQ(m.screen, Screen::Hidden);
    f.state.phase = 6;
    f.update();
    EXPECT_EQ(m.screen, Screen::Results);
    EXPECT_EQ(m.result_text, "Yarışı tamamlama süreniz:  00:00.000");
    // Help takes over from results while it is visible, and the menu is left hidden when help
    // goes.
    f.state.help_visible = true;
    f.update();
    EXPECT_EQ(m.screen, Screen::Help);
    EXPECT_EQ(m.curtain, 13);
    f.state.help_visible = false;
    f.update();
    EXPECT_EQ(m.screen, Screen::Hidden);
    f.state.phase = 5;
    f.update();
    EXPECT_EQ(m.screen, Screen::Pause);

    // Back to phase 0: the menu opens again without the shutter.
    f.state.phase = 0;
    // Phase 0 reopens main without the shutter, which stays at -434. It falls due half a second
    // from the current time.
    f.update();
    EXPECT_EQ(m.screen, Screen::Main);
    EXPECT_FALSE(m.opening_shutter);
    EXPECT_EQ(m.shutter_y, units(-434));
    EXPECT_EQ(m.due, m.seconds + 0.5);
    f.settle();
    EXPECT_EQ(m.curtain, 13);

    // The black cover follows the fade flag only while the game-over panel is open.
    f.state.fade_active = true;
    f.update();
    EXPECT_FALSE(m.black_cover);
    // Both game-over fields are set together to open the panel; only then does the fade flag show
    // the black cover.
    f.state.game_over_ok = f.state.gameover_panel_acik = Var(1024);
    f.update();
    EXPECT_TRUE(m.black_cover);
}

TEST(MenuCurtainTest, LoadingProgressFollowsTheStage) {
    struct Case {
        int tier;
        std::int32_t stage;
        Var loading;
        Var playable;
        Var progress;
    };
    // Stage 0 scales the loading value by raw 8427 and adds one unit: 50 units gives 51200 x 8427
    // >> 10 = 421350, plus 1024, and 150 units gives the same as 100. Stage 1 gives 824 units
    // whatever the value. Stage 4 scales by raw 10475, and 100.5 gives exactly 1024 units. Stage 2
    // with 40 playable gives 964, and tier 1 scales 824 units by its raw 799.
    const Case cases[] = {
        {2, 0, units(50), Var(0), Var(((51200 * 8427) >> 10)) + Var(1024)},
        {2, 0, units(150), Var(0), Var(((102400 * 8427) >> 10)) + Var(1024)},
        {2, 1, units(-3), Var(0), units(824)},
        {2, 4, units(100.5), Var(0), units(1024)},
        {2, 4, units(10), Var(0), Var(((10240 * 10475) >> 10)) + Var(1024)},
        {2, 2, units(10), units(40), units(964)},
        {1, 1, units(0), Var(0), units(824) * Var(799)},
    };
    for (const Case& c : cases) {
        MenuFixture f(c.tier);
        // A visible loading screen puts the menu on the race screen in every case.
        f.state.loading_visible = true;
        f.state.loading_stage = c.stage;
        f.state.loading_progress = c.loading;
        f.state.oyun_oynanabilir = c.playable;
        f.update();
        EXPECT_EQ(f.menu->screen, Screen::Race);
        EXPECT_EQ(f.menu->progress, c.progress) << c.stage;
    }
}

TEST(MenuCurtainTest, FocusButtonsOfEachScreen) {
    MenuFixture f(2);
    MenuPanel& m = *f.menu;
    f.update();
    // x0 is the canvas x of 354, which at tier 2 is 354 itself.
    const Var x0 = m.canvas_x(354);
    m.build_buttons(Screen::Results, x0);
    // Results before finish_ready builds no button but still records its screen.
    EXPECT_EQ(m.focus_count, 0u);
    EXPECT_EQ(m.buttons_screen, Screen::Results);
    m.finish_ready = true;
    m.build_buttons(Screen::Results, x0);
    ASSERT_EQ(m.focus_count, 2u);
    EXPECT_EQ(m.focus_buttons[1].x, 520.0f);
    EXPECT_EQ(m.focus_buttons[1].action, Action::AskMenu);

    m.build_buttons(Screen::Settings, x0);
    ASSERT_EQ(m.focus_count, 6u);
    // The second settings button sits 219 right of x0 and 150 below 290.
    EXPECT_EQ(m.focus_buttons[1].x, 354.0f + 219.0f);
    EXPECT_EQ(m.focus_buttons[1].y, 290.0f + 150.0f);
    const MenuPanel::FocusButton& graphics = m.focus_buttons[5];
    EXPECT_EQ(graphics.action, Action::OpenGraphics);
    EXPECT_EQ(graphics.images[1], m.white);
    // The graphics button's y is 339.2 units converted to a float.
    EXPECT_EQ(graphics.y, physics::var_to_single(units(339.2)));
    EXPECT_EQ(graphics.width, 330.0f);
    EXPECT_GT(graphics.height, 35.0f);

    m.settings.ghost_choice = 1;
    // Ghost choice 1 picks button art 19 and 10 for the first two buttons.
    m.build_buttons(Screen::Ghost, x0);
    ASSERT_EQ(m.focus_count, 4u);
    EXPECT_EQ(m.focus_buttons[0].images, m.button_art[19]);
    EXPECT_EQ(m.focus_buttons[1].images, m.button_art[10]);
    EXPECT_EQ(m.focus_buttons[0].y, 170.0f + 220.0f);

    m.build_buttons(Screen::Pause, x0);
    ASSERT_EQ(m.focus_count, 4u);
    // The fourth pause button sits at 376 and is 272 wide; help has no focus buttons.
    EXPECT_EQ(m.focus_buttons[3].x, 376.0f);
    EXPECT_EQ(m.focus_buttons[3].width, 272.0f);
    m.build_buttons(Screen::Help, x0);
    EXPECT_EQ(m.focus_count, 0u);
}

TEST(MenuCurtainTest, AFullRingStopsATransitionAfterItsStateChanges) {
    MenuFixture f(2);
    MenuPanel& m = *f.menu;
    open(f);
    // Four cues fill the cue ring, so the activation's own cue throws.
    for (int i = 0; i < 4; ++i) m.cue("x");
    EXPECT_THROW(m.activate(Action::OpenCredits, Screen::Main, Screen::Pause), std::logic_error);
    // The throw comes after the target screen and curtain 5 are already set.
    EXPECT_EQ(m.target_screen, Screen::Credits);
    EXPECT_EQ(m.curtain, 5);
}

}  // namespace
}  // namespace vrel::ui
