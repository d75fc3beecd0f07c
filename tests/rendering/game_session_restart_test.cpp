// Restarts chosen in the menu of a whole session on the synthetic game, with
// messages of races that started well in the shared state: the autopilot
// drives each race, the menu is worked with its own keys, and the ghost saves
// fail because the data directory cannot be made.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "game/game_context.hpp"
#include "rendering/game_session.hpp"
#include "rendering/game_session_impl.hpp"
#include "support/game/race_autopilot.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include "ui/native_ui.hpp"
#include "ui/native_ui_impl.hpp"

namespace vrel {
namespace {

using test::ScopedEnv;

namespace fs = std::filesystem;
using Screen = ui::MenuPanel::Screen;
using Action = ui::MenuPanel::Action;

constexpr std::int32_t race_phase = 4;
constexpr std::int32_t results_phase = 6;
constexpr int update_limit = 9000;

const char* screen_name(Screen s) {
    switch (s) {
        case Screen::Hidden:
            return "Hidden";
        case Screen::Race:
            return "Race";
        case Screen::Pause:
            return "Pause";
        case Screen::Results:
            return "Results";
        case Screen::RestartQuestion:
            return "RestartQuestion";
        default:
            return "other";
    }
}

// A session played as the program plays it: the menu on the 32 Hz clock, the autopilot's keys from the
// green light to the finish.
class Player {
public:
    explicit Player(GameSession& session) : session_(session) {}

    game::SharedState& shared() { return session_.impl().shared; }
    ui::MenuPanel& menu() { return session_.ui().impl().menu; }

    void update(game::InputSnapshot input = {}, const ui::MenuInput& keys = {}) {
        const game::SharedState& s = shared();
        if (s.phase == race_phase && s.game_over_ok.raw() == 0) {
            const auto want = test::game::steer(session_.impl().runtime->context());
            input.up = want.up;
            input.left = want.left;
            input.right = want.right;
        }
        session_.update(input, keys, static_cast<double>(session_.source_frames()) / 32.0);
    }

    // Updates until `done` holds; false after the limit.
    template <typename Done>
    bool until(Done done) {
        for (int n = 0; n < update_limit; ++n) {
            if (done()) return true;
            update();
        }
        return done();
    }

    bool results_shown() {
        return shared().phase == results_phase && menu().screen == Screen::Results && menu().finish_ready &&
               menu().curtain == 13;
    }

    // Presses Tab, one update at a time, until the focused button raises `action`, then Enter.
    void choose(Action action) {
        for (int n = 0; n < 8; ++n) {
            ui::MenuPanel& m = menu();
            if (m.focus >= 0 && m.focus_buttons.at(static_cast<std::size_t>(m.focus)).action == action) {
                ui::MenuInput enter;
                enter.enter = true;
                update({}, enter);
                return;
            }
            ui::MenuInput tab;
            tab.tab = true;
            update({}, tab);
        }
        ADD_FAILURE() << "no focus button for action " << static_cast<int>(action);
    }

    struct Restart {
        std::string resting_screens;  // the menu's screens at rest from Yes until the race runs again
        std::int32_t mouse_mode = -1;
        bool cursor = true;
        bool world = false;
    };

    // Restart, then Yes, on the overlay shown now; what the menu did until the restarted race runs.
    Restart restart() {
        choose(Action::AskRestart);
        EXPECT_EQ(menu().screen, Screen::RestartQuestion);
        choose(Action::Yes);
        Restart seen;
        std::string last;
        const bool ran = until([&] {
            if (menu().curtain == 13 && last != screen_name(menu().screen)) {
                last = screen_name(menu().screen);
                seen.resting_screens += last + std::string(" ");
            }
            return shared().phase == race_phase && shared().t_oyun_zaman.raw() > 0;
        });
        EXPECT_TRUE(ran) << "the restarted race never ran";
        seen.mouse_mode = session_.source_mouse_mode();
        seen.cursor = session_.ui().cursor_visible();
        seen.world = session_.ui().frame().world_visible;
        return seen;
    }

private:
    GameSession& session_;
};

// A finished race whose results carry a save message, restarted from the results; then, in the race that
// begins while that run waits for the archive, a restart from the pause screen. Each restart leaves the
// menu hidden once its fade has ended, gives the race back the captured mouse (mode 0, no cursor), and the
// next results still show the message.
TEST(GameSessionRestart, MessagesOfAGoodStartDoNotTurnTheRestartBack) {
    test::TempDir dir("session-restart");
    test::write_file(dir / "not-a-directory", "x");
    const ScopedEnv data("XDG_DATA_HOME", (dir / "not-a-directory").string());

    Settings settings;
    settings.game_dir = VREL_SYNTHETIC_IMPORTED_DIR;
    settings.width = 320;
    settings.height = 240;
    GameSession session(settings, assets::GpuImageRuntimeContext{});
    Player player(session);

    // Restart -> Yes through the menu: the race comes back with no overlay, the mouse captured and no cursor.
    const auto expect_clean_restart = [&player](const char* from) {
        SCOPED_TRACE(from);
        const Player::Restart r = player.restart();
        EXPECT_EQ(r.resting_screens, "Hidden ");
        EXPECT_EQ(r.mouse_mode, 0);
        EXPECT_FALSE(r.cursor);
        EXPECT_TRUE(r.world);
    };

    game::InputSnapshot play;
    play.command = game::UiCommand::Play;
    player.update(play);
    ASSERT_TRUE(player.until([&] { return player.results_shown(); })) << "the first race has no results";
    const std::string save_message = player.shared().record_error;
    ASSERT_NE(save_message.find("; native recording archive: "), std::string::npos) << save_message;
    EXPECT_EQ(player.menu().start_error, save_message) << "the results show the message";

    expect_clean_restart("Restart from the results");

    // The run that could not be saved waits for the archive, and this race says so from its start.
    const std::string waiting = player.shared().record_error;
    ASSERT_NE(waiting.find(" still waits for native-recording.rvrel: "), std::string::npos) << waiting;
    for (int n = 0; n < 16; ++n) player.update();
    game::InputSnapshot escape;
    escape.escape_pressed = true;
    player.update(escape);
    ASSERT_TRUE(player.until([&] { return player.menu().screen == Screen::Pause && player.menu().curtain == 13; }));
    EXPECT_EQ(player.menu().start_error, waiting) << "the pause screen shows the waiting run";

    expect_clean_restart("Restart from the pause screen");

    ASSERT_TRUE(player.until([&] { return player.results_shown(); })) << "the restarted race has no results";
    const std::string next = player.shared().record_error;
    EXPECT_NE(next.find("; native recording archive: "), std::string::npos) << next;
    EXPECT_EQ(player.menu().start_error, next) << "the next results show the message";
    EXPECT_EQ(session.source_mouse_mode(), 2048) << "the results have the cursor";
}

}  // namespace
}  // namespace vrel
