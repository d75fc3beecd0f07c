// The native user interface facade over the synthetic game: construction and
// the fade placement per tier, the video checks, the menu music, the settings
// as the game's variables, the fade and cursor decisions, the key passes and
// the drawing order.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "game/game_context.hpp"
#include "support/exception_message.hpp"
#include "support/game/headless_game.hpp"
#include "support/synthetic/ui_images.hpp"
#include "support/synthetic/ui_video.hpp"
#include "support/temp_dir.hpp"
#include "ui/canvas_tier.hpp"
#include "ui/native_ui.hpp"
#include "ui/native_ui_impl.hpp"
#include "ui/resource_names.hpp"

namespace vrel::ui {
namespace {

namespace fs = std::filesystem;
using physics::Var;
using Screen = MenuPanel::Screen;
using game::UiCommand;

const fs::path game_dir = VREL_SYNTHETIC_GAME_DIR;

// Builds the facade at a tier's canvas size; canvas_sizes.at throws for a tier outside the table.
NativeUi make_ui(int tier, const fs::path& dir = game_dir) {
    const CanvasSize size = canvas_sizes.at(static_cast<std::size_t>(tier));
    return NativeUi(dir, assets::GpuImageRuntimeContext{}, size.width, size.height);
}

// A copy of the synthetic application directory, with its own menu video in place of the original.
fs::path game_with_video(const vrel::test::TempDir& dir, const std::vector<std::uint8_t>* video) {
    // Copies every entry except the menu video, then writes the given bytes as the video, or
    // leaves it absent for nullptr, so construction errors can be provoked.
    const fs::path target = dir / "app";
    fs::create_directories(target);
    for (const auto& entry : fs::directory_iterator(game_dir))
        if (entry.path().filename() != names::menu_video)
            fs::copy(entry.path(), target / entry.path().filename(), fs::copy_options::recursive);
    if (video != nullptr)
        vrel::test::write_file(target / names::menu_video,
                               std::string_view(reinterpret_cast<const char*>(video->data()), video->size()));
    return target;
}

// The facade at tier 2 beside a headless game whose context it drives on the 32 Hz clock.
class NativeUiTest : public ::testing::Test {
protected:
    game::GameContext& context() { return game.runtime().context(); }
    game::SharedState& shared() { return game.shared(); }

    // The facade's share of one session update, without the game's own steps.
    void step(const MenuInput& in = {}) {
        // Frame count over 32 gives the time on the 32 Hz clock; frame is advanced only at the
        // end, so the first step runs at 0 seconds.
        timing.seconds = static_cast<double>(timing.frame) / 32.0;
        (void)ui.advance_continuations(context(), timing);
        // Continuations, then update, then each input pass followed by apply_callbacks and
        // compose, so feedback raised by a pass reaches the game and the frame before the next
        // pass runs.
        ui.update(context(), timing);
        (void)ui.input(in, UiPass::First);
        ui.apply_callbacks(context());
        ui.compose(shared());
        (void)ui.input(in, UiPass::Second);
        ui.apply_callbacks(context());
        ui.compose(shared());
        ++timing.frame;
    }

    // Steps until the main menu's curtain rests.
    void settle() {
        // Both a resting curtain and no pending command are required; after 400 steps it gives up
        // and the assertion reports the curtain reached.
        for (int n = 0; n < 400 && (u.menu.curtain != 13 || u.menu.pending_command != UiCommand::None); ++n) step();
        ASSERT_EQ(u.menu.curtain, 13);
    }

    std::vector<ImageQuad> quads_of(std::uint32_t image) const {
        std::vector<ImageQuad> found;
        for (const ImageQuad& q : ui.frame().quads)
            if (q.image == image) found.push_back(q);
        return found;
    }

    // Members are built in this order, so the game exists before the facade and u is taken from an
    // already built ui.
    vrel::test::game::HeadlessGame game{game_dir, assets::SourceProfile{}};
    NativeUi ui = make_ui(2);
    NativeUi::Impl& u = ui.impl();
    game::FrameTiming timing;
};

TEST(NativeUiConstruction, PlacesTheFadeAndShowsTheMenuPerTier) {
    struct Case {
        int tier;
        std::int32_t scale_x;
        std::int32_t scale_y;
    };
    // Fade scale per tier in whole units: 21 x 68, 26 x 85, 34 x 109 and 42 x 146, compared as raw
    // times 1024.
    for (const Case c : {Case{0, 21, 68}, Case{1, 26, 85}, Case{2, 34, 109}, Case{3, 42, 146}}) {
        NativeUi ui = make_ui(c.tier);
        const NativeUi::Impl& u = ui.impl();
        const CanvasSize size = canvas_sizes.at(static_cast<std::size_t>(c.tier));
        EXPECT_EQ(u.fade_pick.scale_x.raw(), c.scale_x * 1024) << c.tier;
        EXPECT_EQ(u.fade_pick.scale_y.raw(), c.scale_y * 1024) << c.tier;
        EXPECT_EQ(u.fade_pick.layer, 99);
        EXPECT_EQ(u.fade_pick.sequence, 201u);
        EXPECT_FALSE(u.fade_pick.visible);
        // The fade's pick size equals the fade image's own pixel size, which is nonzero once
        // loaded.
        EXPECT_EQ(u.fade_pick.width, u.resources.images.at(u.fade_image).width);
        EXPECT_GT(u.fade_pick.width, 0u);
        EXPECT_EQ(u.cursor_image, u.resources.find(names::cursor_images.at(static_cast<std::size_t>(c.tier))));
        EXPECT_GT(u.resources.images.at(u.cursor_image).width, 0u) << "the cursor is loaded with the rest";

        const UiFrame& frame = ui.frame();
        EXPECT_EQ(frame.canvas_width, static_cast<float>(size.width));
        EXPECT_EQ(frame.canvas_height, static_cast<float>(size.height));
        // Nothing has been composed at construction, so the frame holds no quads.
        EXPECT_TRUE(frame.quads.empty());
        EXPECT_FALSE(frame.world_visible) << "the main menu hides the world";
        EXPECT_EQ(frame.images.size(), u.resources.images.size());
        EXPECT_EQ(frame.gpu_images[u.video_image], nullptr) << "the video surface is live";
        // The quad list is reserved up front with room for at least 8192 entries.
        EXPECT_GE(u.quads.capacity(), 8192u);
    }
}

TEST(NativeUiConstruction, RefusesAVideoOfAnotherSizeOrNone) {
    vrel::test::TempDir dir("native-ui-video");
    const auto surface = vrel::test::synthetic::ui_image_size(names::video_surface);
    // A video two pixels wider than the video surface image, with the same height.
    const auto other = vrel::test::synthetic::write_ui_video({surface.width + 2, surface.height, 8, 2});
    EXPECT_EQ(vrel::test::message_of([&] { make_ui(0, game_with_video(dir, &other)); }),
              "Original video surface and WMV dimensions disagree");

    vrel::test::TempDir none("native-ui-no-video");
    // A missing video file surfaces as the open error carrying the system's message.
    EXPECT_EQ(vrel::test::message_of([&] { make_ui(0, game_with_video(none, nullptr)); }),
              "menu video: open source: No such file or directory");
}

TEST_F(NativeUiTest, MenuMusicStartsLoopedWhenTheMenuShows) {
    step();
    ASSERT_NE(shared().music_sound, 0u);
    const audio::VoiceState voice = game.mixer().state(shared().music_sound);
    EXPECT_TRUE(voice.playing);
    EXPECT_TRUE(voice.loop);
    // Music plays at 70.0, raw 71680.
    EXPECT_FLOAT_EQ(voice.volume, 70.0f);  // raw 71680
    EXPECT_TRUE(u.menu_was_visible);

    // Still in the menu: no second start.
    const std::uint64_t music = shared().music_sound;
    step();
    EXPECT_EQ(shared().music_sound, music);
}

TEST_F(NativeUiTest, MenuSettingsBecomeTheGamesVariablesAndTheMasterVolume) {
    // The five values reappear in the game as volume, gamma, settings flag, car colour and
    // selected ghost, each times 1024 (80 gives 81920, -20 gives -20480, 7 gives 7168, 2 gives
    // 2048), and the volume also becomes the mixer's master volume.
    u.menu.settings = UiSettings{80, -20, 0, 7, 2};
    ui.apply_callbacks(context());
    EXPECT_EQ(shared().menu_volume.raw(), 81920);
    EXPECT_EQ(game.mixer().master_volume(), 80.0f);
    EXPECT_EQ(shared().menu_gamma.raw(), -20480);
    EXPECT_EQ(shared().menu_settings_flag.raw(), 0);
    EXPECT_EQ(shared().car_color.raw(), 7168);
    EXPECT_EQ(shared().selected_ghost.raw(), 2048);

    // A brightness change in an input pass marks the gamma stale once.
    shared().gamma_corrected_active = true;
    // brightness_changed clears gamma_corrected_active once and is itself cleared, so a second
    // call leaves the flag set.
    u.brightness_changed = true;
    ui.apply_callbacks(context());
    EXPECT_FALSE(shared().gamma_corrected_active);
    EXPECT_FALSE(u.brightness_changed);
    shared().gamma_corrected_active = true;
    ui.apply_callbacks(context());
    EXPECT_TRUE(shared().gamma_corrected_active);
}

TEST_F(NativeUiTest, FeedbackReachesTheMixerMouseModeAndReturnFlags) {
    u.menu.cue("ses_buton_1");
    u.menu.cue("buton_1_wav");
    u.menu.mouse_mode_write = 2048;
    // Draining plays both cues as mixer voices and writes mouse_mode as raw 2048.
    ui.apply_callbacks(context());
    EXPECT_EQ(u.menu.sound_count, 0u) << "the ring is drained";
    EXPECT_EQ(shared().mouse_mode.raw(), 2048);
    EXPECT_EQ(game.mixer().active_voices(), 2);

    step();  // the menu music
    // A looped street sound at volume 100 (raw 102400).
    const std::uint64_t street = context().sound("buton_0_wav", Var(102400), true);
    shared().street_sound = street;
    u.menu.menu_return_view_flags = 1;
    // Return view flag 1 stops the street sound and the music, zeroes both ids and sets all four
    // camera no-particle and no-shader flags.
    ui.apply_callbacks(context());
    EXPECT_FALSE(game.mixer().playing(street));
    EXPECT_EQ(shared().street_sound, 0u);
    EXPECT_EQ(shared().music_sound, 0u);
    EXPECT_TRUE(shared().camera_no_particle && shared().camera_no_shader && shared().bloom_camera_no_shader &&
                shared().bloom_camera_no_particle);

    u.menu.video_stop_request = true;
    // A video stop request sets video_stopped on the next apply_callbacks.
    ui.apply_callbacks(context());
    EXPECT_TRUE(u.video_stopped);
}

TEST_F(NativeUiTest, FadeFollowsTheBlackFadeUnlessSomethingElseCoversTheCanvas) {
    struct Case {
        const char* name;
        Screen screen;
        std::int32_t phase;
        bool game_over;
        bool fade_active;
        bool drawn;
    };
    // Only a race (phase 4) with the menu Hidden, no game over and the black fade active draws the
    // fade; a menu screen, Race included, phase 6 or a game over suppresses it.
    const Case cases[] = {
        {"in a race", Screen::Hidden, 4, false, true, true},
        {"no black fade", Screen::Hidden, 4, false, false, false},
        {"game over", Screen::Hidden, 4, true, true, false},
        {"the menu shows", Screen::Main, 4, false, true, false},
        {"results phase", Screen::Hidden, 6, false, true, false},
        {"the race screen draws its own cover", Screen::Race, 4, false, true, false},
    };
    step();  // the menu lays out its panels
    for (const Case& c : cases) {
        u.menu.screen = c.screen;
        u.menu.curtain = 13;
        u.menu.fade = Var(0);  // the menu's own cover, same keys, stays transparent
        shared().phase = c.phase;
        // Both game-over variables are set together, to 1.0 or 0.
        shared().game_over_ok = shared().gameover_panel_acik = Var(c.game_over ? 1024 : 0);
        shared().fade_active = c.fade_active;
        // black_alpha 50.0 of 100 becomes quad alpha 0.5, which the filter below keys on.
        shared().black_alpha = Var(51200);
        ui.compose(shared());
        EXPECT_EQ(u.fade_pick.visible, c.drawn) << c.name;
        std::vector<ImageQuad> fades;
        for (const ImageQuad& q : ui.frame().quads)
            if (q.image == u.fade_image && q.layer == 99 && q.sequence == 201 && q.color[3] == 0.5f) fades.push_back(q);
        ASSERT_EQ(fades.size(), c.drawn ? 1u : 0u) << c.name;
        if (!c.drawn) continue;
        const ImageQuad& f = fades.front();
        EXPECT_EQ(f.x, 0.0f);
        EXPECT_EQ(f.y, 0.0f);
        EXPECT_FALSE(f.smooth);
        // The quad starts at the origin, unsmoothed, sized by tier 2's 34 x 109 scale applied to
        // the image's pixel size.
        EXPECT_EQ(f.width, static_cast<float>(u.fade_pick.width) * 34.0f);
        EXPECT_EQ(f.height, static_cast<float>(u.fade_pick.height) * 109.0f);
    }
}

TEST_F(NativeUiTest, CursorShowsInCursorModeInsideTheCanvas) {
    struct Case {
        std::int32_t mouse_mode;
        bool inside;
        bool shown;
        bool drawn;
    };
    // mouse_mode 2048 is the cursor mode: the cursor is reported visible whether or not the
    // pointer is inside, but drawn only when it is inside the canvas.
    for (const Case c : {Case{2048, true, true, true}, Case{2048, false, true, false}, Case{0, true, false, false},
                         Case{1024, true, false, false}}) {
        step();
        shared().mouse_mode = Var(c.mouse_mode);
        MenuInput in;
        in.x = 300.0f;
        in.y = 200.0f;
        in.inside = c.inside;
        (void)ui.input(in, UiPass::First);
        // Only the first input pass runs before compose, which is enough to record the pointer.
        ui.compose(shared());
        EXPECT_EQ(ui.cursor_visible(), c.shown) << c.mouse_mode << " inside " << c.inside;
        const auto cursors = quads_of(u.cursor_image);
        ASSERT_EQ(cursors.size(), c.drawn ? 1u : 0u) << c.mouse_mode << " inside " << c.inside;
        if (!c.drawn) continue;
        // Drawn at the pointer position, at the image's natural pixel width, at layer 1001 and
        // smoothed.
        EXPECT_EQ(cursors[0].x, 300.0f);
        EXPECT_EQ(cursors[0].y, 200.0f);
        EXPECT_EQ(cursors[0].layer, 1001);
        EXPECT_TRUE(cursors[0].smooth);
        EXPECT_EQ(cursors[0].width, static_cast<float>(u.resources.images.at(u.cursor_image).width));
    }
}

TEST_F(NativeUiTest, EnterActsInTheFirstPassOnly) {
    settle();
    u.menu.focus = 0;  // "New game"
    MenuInput enter;
    enter.enter = true;
    // The second pass ignores keys, so Enter returns None and the curtain stays at rest.
    EXPECT_EQ(ui.input(enter, UiPass::Second), UiCommand::None);
    EXPECT_EQ(u.menu.curtain, 13) << "the second pass sees no key";
    // The first pass acts on Enter: New game targets the Colour screen and starts the curtain
    // moving, though the returned command is still None.
    EXPECT_EQ(ui.input(enter, UiPass::First), UiCommand::None);
    EXPECT_EQ(u.menu.target_screen, Screen::Colour);
    EXPECT_NE(u.menu.curtain, 13);
}

// On the pause screen the graphics button is the fourth focus button: the
// keys that would open its panel (Enter on it, or Tab or Shift+Tab landing on
// it with Enter) are the interface's before any pass runs, so the session
// keeps them from the game; keys that land elsewhere are not.
TEST_F(NativeUiTest, KeysOntoTheGraphicsButtonAreKeptFromTheGame) {
    settle();
    // Phase 5 and two steps bring up the Pause screen with four focus buttons.
    shared().phase = 5;
    step();
    step();
    ASSERT_EQ(u.menu.screen, Screen::Pause);
    ASSERT_EQ(u.menu.focus_count, 4u);
    struct Case {
        const char* name;
        std::int32_t focus;
        bool tab;
        bool shift;
        bool enter;
        bool opens;
    };
    // Tab from 2 lands on 3; Shift+Tab from 0 wraps to 3; Tab from 3 leaves it, so Enter misses
    // it; Tab without Enter opens nothing.
    const Case cases[] = {
        {"Enter on it", 3, false, false, true, true},
        {"Tab onto it, Enter", 2, true, false, true, true},
        {"Shift+Tab from the first, Enter", 0, true, true, true, true},
        {"Tab away from it, Enter", 3, true, false, true, false},
        {"Enter on the restart button", 1, false, false, true, false},
        {"Tab onto it without Enter", 2, true, false, false, false},
    };
    for (const Case& c : cases) {
        u.menu.focus = c.focus;
        MenuInput keys;
        keys.pointer_enabled = true;
        keys.tab = c.tab;
        keys.shift = c.shift;
        keys.enter = c.enter;
        // Called with keys, captures_game_input only predicts: focus is checked to be unchanged
        // afterwards.
        EXPECT_EQ(ui.captures_game_input(keys), c.opens) << c.name;
        EXPECT_EQ(u.menu.focus, c.focus) << c.name << ": asking changes nothing";
    }

    // The same keys then open the panel in the update's first pass.
    ui.configure_graphics(Settings{}, {}, {}, 0, 0, "opengl", "", "", std::nullopt);
    u.menu.focus = 2;
    MenuInput keys;
    keys.pointer_enabled = true;
    keys.tab = keys.enter = true;
    // With no keys nothing is captured before the step; once the first pass opens the panel the
    // interface captures input and focus has moved to 3.
    ASSERT_FALSE(ui.captures_game_input());
    step(keys);
    EXPECT_TRUE(ui.captures_game_input());
    EXPECT_EQ(u.menu.focus, 3);
}

TEST_F(NativeUiTest, MenuVideoPlaysAfterTheOpeningWaitAndStopsOnRequest) {
    EXPECT_FALSE(u.video_playing);
    // The video surface's revision counter rises with each written frame, so it must grow once
    // playback starts and freeze after a stop.
    const std::uint64_t before = u.resources.revisions.at(u.video_image);
    // Gives up after 200 steps if the opening wait never ends.
    for (int n = 0; n < 200 && !u.video_playing; ++n) step();
    ASSERT_TRUE(u.video_playing) << "the opening wait ends";
    const double started = u.video_started;
    for (int n = 0; n < 8; ++n) step();
    const std::uint64_t playing = u.resources.revisions.at(u.video_image);
    EXPECT_GT(playing, before) << "new frames are written into the surface";
    EXPECT_GT(started, 0.0);

    u.menu.video_stop_request = true;
    step();
    // The stop takes effect in the step that sees the request, so the revision read right after it
    // is the last one.
    const std::uint64_t stopped = u.resources.revisions.at(u.video_image);
    for (int n = 0; n < 8; ++n) step();
    EXPECT_EQ(u.resources.revisions.at(u.video_image), stopped);
}

TEST(NativeUiSort, OrdersByLayerThenSequenceDescendingKeepingEqualKeys) {
    struct Key {
        std::int32_t layer;
        std::uint32_t sequence;
    };
    // Layer ascending, then sequence descending, stable: layer -5 gives 7 (sequence 7) then 2
    // (sequence 1); layer 10 gives 1 and 4 (346, append order kept) then 0 and 5; then 3 at layer
    // 99 and 6 at 1001.
    const std::vector<Key> keys{{10, 0}, {10, 346}, {-5, 1}, {99, 201}, {10, 346}, {10, 0}, {1001, 0}, {-5, 7}};
    std::vector<ImageQuad> quads;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        ImageQuad q;
        q.layer = keys[i].layer;
        q.sequence = keys[i].sequence;
        // Storing the append index in image lets the sorted order be read back.
        q.image = static_cast<std::uint32_t>(i);  // the order of appending
        quads.push_back(q);
    }
    sort_quads(quads);
    std::vector<std::uint32_t> order;
    for (const ImageQuad& q : quads) order.push_back(q.image);
    EXPECT_EQ(order, (std::vector<std::uint32_t>{7, 2, 1, 4, 0, 5, 3, 6}));
}

}  // namespace
}  // namespace vrel::ui
