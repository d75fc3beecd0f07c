// The game session on the synthetic source game: where it finds its assets,
// its construction errors, the first updates, the scripted input, gamma,
// visibility, the viewport, the frame snapshot and the audio fallback.
#include <SDL3/SDL_stdinc.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>

#include "assets/resource_reader.hpp"
#include "game/effects_frame.hpp"
#include "rendering/game_session.hpp"
#include "rendering/game_session_impl.hpp"
#include "support/exception_message.hpp"
#include "support/models/world_writer.hpp"
#include "support/temp_dir.hpp"
#include "ui/native_ui.hpp"
#include "ui/native_ui_impl.hpp"

namespace vrel {
namespace {

namespace fs = std::filesystem;
using test::message_of;

// The synthetic game, imported at build time. app_dir holds its application files.
const fs::path imported_dir = VREL_SYNTHETIC_IMPORTED_DIR;
const fs::path app_dir = imported_dir / "app";

// Every session gets the same 320 by 240 size, so projections and viewports compare across tests.
Settings session_settings(const fs::path& game_dir) {
    Settings settings;
    settings.game_dir = game_dir;
    settings.width = 320;
    settings.height = 240;
    return settings;
}

GameSession make_session(const fs::path& game_dir = imported_dir) {
    return GameSession(session_settings(game_dir), assets::GpuImageRuntimeContext{});
}

// A directory of links to every file of the synthetic application directory.
void link_app_files(const fs::path& target) {
    // create_directories also makes missing parents, so nested targets such as wrapped/app work.
    fs::create_directories(target);
    // Only regular files are linked, so subdirectories of app are skipped. Each link points at the
    // original file, so no data is copied.
    for (const auto& entry : fs::directory_iterator(app_dir))
        if (entry.is_regular_file()) fs::create_symlink(entry.path(), target / entry.path().filename());
}

// Dispatches Play and updates until the game world shows behind the interface; the updates it took.
int play_until_the_world_shows(GameSession& session, int limit = 1000) {
    game::InputSnapshot play;
    play.command = game::UiCommand::Play;
    session.update(play, {}, 0.0);
    // Counting starts at 1 for the update that carries Play. If the world never shows, the result
    // equals limit, so callers check world_visible themselves.
    int n = 1;
    for (; n < limit && !session.ui().frame().world_visible; ++n) session.update({}, {}, 0.0);
    return n;
}

// Updates until the race runs (the game no longer in its menu, help allowed).
void play_until_the_race(GameSession& session) {
    play_until_the_world_shows(session);
    // Phase 4 is the race. A failing ASSERT here returns only from this helper, so the calling
    // test keeps running after the failure is recorded.
    for (int n = 0; n < 1000 && session.impl().shared.phase != 4; ++n) session.update({}, {}, 0.0);
    ASSERT_EQ(session.impl().shared.phase, 4);
}

// The text of one member in the diagnostics object, up to the next comma or closing brace.
std::string member(const std::string& json, const std::string& key) {
    // Keys are matched with their quotes and colon, so a key that ends another key's name does not
    // match. The first occurrence wins, even a nested one.
    const std::string quoted = "\"" + key + "\":";
    const std::size_t at = json.find(quoted);
    // A missing key yields marker text instead of throwing, so the comparison that uses it fails
    // with a readable value.
    if (at == std::string::npos) return "<missing " + key + ">";
    const std::size_t start = at + quoted.size();
    std::size_t end = start;
    // depth counts brackets opened inside the value, and a closing bracket at depth 0 belongs to
    // the enclosing object. Example: in {"a":[1,2],"b":3}, the comma inside [1,2] is at depth 1,
    // the ']' brings depth back to 0, and the next comma ends the value at [1,2].
    int depth = 0;
    for (; end < json.size(); ++end) {
        const char c = json[end];
        if (c == '[' || c == '{') ++depth;
        if ((c == ']' || c == '}') && depth-- == 0) break;
        if (c == ',' && depth == 0) break;
    }
    return json.substr(start, end - start);
}

TEST(GameSession, FindsItsAssetRoot) {
    test::TempDir dir("session-root");
    // Only an app subdirectory: the session reads through it.
    link_app_files(dir / "wrapped/app");
    // With only wrapped/app present, the asset root is the canonical app directory.
    EXPECT_EQ(make_session(dir / "wrapped").impl().asset_root, fs::canonical(dir / "wrapped/app"));

    // The container itself beside an app directory: the root is used directly.
    link_app_files(dir / "direct");
    // An empty app directory sits beside the linked files, so the root stays the container itself.
    fs::create_directories(dir / "direct/app");
    {
        GameSession session = make_session(dir / "direct");
        EXPECT_EQ(session.impl().asset_root, fs::canonical(dir / "direct"));
        // With no loose world file, the world setting names the member inside the container,
        // joined with "::".
        EXPECT_EQ(session.impl().settings.world,
                  fs::path((dir / "direct/kaynak_kap.rvrel").string() + "::zovozevi.wmb"));
    }

    // A loose world file wins over the container's member.
    link_app_files(dir / "loose");
    // The container member is read whole and written out as a loose file beside the container.
    const auto bytes = assets::read_resource((app_dir / "kaynak_kap.rvrel").string() + "::zovozevi.wmb");
    test::write_file(dir / "loose/zovozevi.wmb", std::string(bytes.begin(), bytes.end()));
    // The loose file is then chosen over the member.
    EXPECT_EQ(make_session(dir / "loose").impl().settings.world, fs::canonical(dir / "loose") / "zovozevi.wmb");
}

TEST(GameSession, ConstructionErrors) {
    test::TempDir dir("session-errors");
    fs::create_directories(dir / "empty");
    test::write_file(dir / "file.txt", "x");
    const fs::path empty = fs::canonical(dir / "empty");
    // An empty path is refused with a message that names the required option.
    EXPECT_EQ(message_of([] { make_session(""); }),
              "Native gameplay requires imported original assets: pass --game-dir with the imported root or its app "
              "directory.");
    // Messages show canonical paths, so the expected text uses fs::canonical too.
    EXPECT_EQ(message_of([&] { make_session(dir / "file.txt"); }),
              "Native gameplay asset root is not a directory: " + fs::canonical(dir / "file.txt").string());
    // The ".." is resolved in the message, which shows the canonical directory.
    EXPECT_EQ(message_of([&] { make_session(dir / "empty/../empty"); }),
              "Native gameplay requires original zovozevi.wmb or kaynak_kap.rvrel in " + empty.string());
    // A directory that does not exist surfaces as a filesystem_error rather than a session
    // message.
    EXPECT_THROW(make_session(dir / "missing"), fs::filesystem_error);

    // A loose world that holds only its level information: nothing to play.
    link_app_files(dir / "bare");
    // A world written with no entities or models.
    const auto bare = test::write_wmb7(test::world_with({}));
    test::write_file(dir / "bare/zovozevi.wmb", std::string(bare.begin(), bare.end()));
    EXPECT_EQ(message_of([&] { make_session(dir / "bare"); }),
              "Native gameplay requires the original zovozevi world with its real entities and models: " +
                  (fs::canonical(dir / "bare") / "zovozevi.wmb").string());
}

TEST(GameSession, FirstUpdatesAndDiagnostics) {
    GameSession session = make_session();
    // Before any update, the counters are zero and the last frame index is null.
    std::string before = session.diagnostics();
    EXPECT_EQ(member(before, "source_callback_frames"), "0");
    EXPECT_EQ(member(before, "completed_source_frames"), "0");
    EXPECT_EQ(member(before, "last_source_frame_index"), "null");
    // The interface root is the canonical application directory, quoted as a JSON string.
    EXPECT_EQ(member(before, "original_ui_root"), "\"" + fs::canonical(app_dir).string() + "\"");

    session.update({}, {}, 0.0);
    // Two updates, the second at 1/32 second, bring both counters to 2 and the last index, counted
    // from 0, to 1.
    session.update({}, {}, 0.03125);
    const std::string after = session.diagnostics();
    EXPECT_EQ(session.source_frames(), 2u);
    EXPECT_EQ(member(after, "source_callback_frames"), "2");
    EXPECT_EQ(member(after, "completed_source_frames"), "2");
    EXPECT_EQ(member(after, "last_source_frame_index"), "1");
    // The runtime's object is continued, never closed early; the menu's frame is counted.
    const ui::UiFrame& ui_frame = session.ui().frame();
    EXPECT_GT(ui_frame.images.size(), 0u);
    // ui_images and ui_quads follow source_callback_frames directly, each holding the frame's
    // current size.
    EXPECT_NE(after.find(",\"source_callback_frames\":2,\"ui_images\":" + std::to_string(ui_frame.images.size()) +
                         ",\"ui_quads\":" + std::to_string(ui_frame.quads.size()) + ","),
              std::string::npos);
    // The text ends with the object's closing brace.
    EXPECT_EQ(after.back(), '}');

    // The sky of the profile's MTQ selector, prepared once; the menu hides the world behind it.
    const std::string sky = member(after, "source_sky");
    // The sky's prepared flag, texture name and draw_world false are each checked as a substring
    // of the sky member.
    EXPECT_NE(sky.find("\"prepared\":true"), std::string::npos) << sky;
    EXPECT_NE(sky.find("sky_blue_a+6.tga\""), std::string::npos) << sky;
    EXPECT_NE(sky.find("\"draw_world\":false"), std::string::npos) << sky;
    // The options in use equal the profile's, and under default settings every selector is 0.
    EXPECT_EQ(member(after, "source_compile_options"), member(after, "source_compile_profile"));
    EXPECT_EQ(member(after, "source_compile_options"),
              "{\"ATQ\":0,\"MTQ\":0,\"STQ\":0,\"CGM\":0,\"SHQ\":0,\"ANO\":0,\"Bloom\":0}");
    EXPECT_EQ(member(after, "coverage"), "\"observed_player_camera_phase_rng_world_queue\"");
    EXPECT_EQ(member(after, "equivalence_scope"), "\"not_complete_hidden_controller_ui_particle_actor_local_state\"");

    // The members in their stated order.
    std::size_t at = 0;
    // Each search starts at the previous match, so the keys must appear in this relative order.
    // Other members may sit between them.
    for (const char* key : {"source_callback_frames",
                            "ui_images",
                            "ui_quads",
                            "gamma_corrected_active",
                            "gamma_brightness",
                            "source_bloom_enabled",
                            "original_ui_root",
                            "audio_device_error",
                            "audio_device_open",
                            "source_compile_options",
                            "source_state",
                            "schema_version",
                            "completed_source_frames",
                            "last_source_frame_index",
                            "phase",
                            "phase_request",
                            "freeze_raw",
                            "rng_state",
                            "rng_calls",
                            "player",
                            "camera_target",
                            "live_primary_view",
                            "live_bloom_view",
                            "retained_draw_view",
                            "source_sky",
                            "source_compile_profile",
                            "world_queue_count",
                            "ordered_world_queue"}) {
        const std::size_t next = after.find("\"" + std::string(key) + "\":", at);
        ASSERT_NE(next, std::string::npos) << key;
        at = next;
    }
}

TEST(GameSession, FarClippingFollowsTheViewDistanceSelector) {
    // Far clip distances for CGM values 0 to 3. Values 2 and 3 share 280000.
    const std::array<std::int64_t, 4> far_units{55000, 112500, 280000, 280000};
    for (std::uint8_t cgm = 0; cgm < 4; ++cgm) {
        Settings settings = session_settings(imported_dir);
        // Selector 3 is the one the diagnostics report as CGM, as the last assertion checks.
        settings.source_profile.selectors[3] = cgm;
        GameSession session(settings, assets::GpuImageRuntimeContext{});
        session.update({}, {}, 0.0);
        const std::string json = session.diagnostics();
        // The raw value is the distance times 1024. CGM 1 gives 112500 * 1024 = 115200000.
        const std::string expected = std::to_string(far_units[cgm] * 1024);
        // member is applied twice: once to get a view's object text, then to pick a field out of
        // it.
        EXPECT_EQ(member(member(json, "retained_draw_view"), "clip_far_raw"), expected) << int(cgm);
        EXPECT_EQ(member(member(json, "live_primary_view"), "clip_far_raw"), expected) << int(cgm);
        // The bloom view's near clip does not change with the selector.
        EXPECT_EQ(member(member(json, "live_bloom_view"), "clip_near_raw"), "10463");
        EXPECT_EQ(member(json, "CGM"), std::to_string(cgm));
    }
}

TEST(GameSession, EntityObjectsInRawNumbers) {
    GameSession session = make_session();
    GameSession::Impl& s = session.impl();
    const std::uint32_t player = s.components.p_aracgovde;
    physics::Body& body = s.physics->body(player);
    // Raw values are the number times 1024.
    body.position = {1.5, -0.0009, -2.25};
    body.angles = {90.0, 0.0, -0.5};
    const auto entity_json = [&](std::uint32_t entity) {
        std::ostringstream out;
        session_entity_json(out, "player", entity, *s.physics);
        return out.str();
    };
    // 1.5 gives 1536 and -2.25 gives -2304. -0.0009 gives -0.92 and appears as 0, so the fraction
    // is dropped toward zero. Angles 90 and -0.5 give 92160 and -512.
    EXPECT_EQ(entity_json(player), "\"player\":{\"entity_id\":" + std::to_string(player) +
                                       ",\"body_present\":true,\"position_raw\":[1536,0,-2304],"
                                       "\"angles_raw\":[92160,0,-512]}");
    // substr(9) drops the nine characters of "player": so only the member text is compared.
    EXPECT_EQ(member(session.diagnostics(), "player"), entity_json(player).substr(9));
    // An unset entity prints as the largest 32-bit value with no body, and its position and angles
    // print as null.
    EXPECT_EQ(entity_json(game::unset_entity),
              "\"player\":{\"entity_id\":4294967295,\"body_present\":false,\"position_raw\":null,\"angles_raw\":null}");
    // 3.0e6 gives 3072000000 raw, which the conversion refuses, so diagnostics throws.
    body.position.x = 3.0e6;
    EXPECT_EQ(message_of([&] { (void)session.diagnostics(); }), "Original Q10 property exceeds supported signed range");
}

TEST(GameSession, EscapesTheAssetRootInDiagnostics) {
    test::TempDir dir("session-escape");
    // A quote and a tab in the directory name exercise the JSON escapes.
    const fs::path odd = dir / "a\"b\tc";
    link_app_files(odd);
    const GameSession session = make_session(odd);
    const std::string root = fs::canonical(dir.path()).string();
    EXPECT_NE(session.diagnostics().find("\"original_ui_root\":\"" + root + "/a\\\"b\\u0009c\""), std::string::npos);
}

TEST(GameSession, ScriptedInputHoldsItsLastKeys) {
    test::TempDir dir("session-script");
    // Each line reads as frame, input name, value. Frame 10 sets two inputs at once.
    test::write_file(dir / "run.input", "0 Up 1\n3 Esc 1\n10 mouse_force_x 2.5\n10 Space 1\n");
    Settings settings = session_settings(imported_dir);
    settings.input_script = dir / "run.input";
    GameSession session(settings, assets::GpuImageRuntimeContext{});
    // The script is not finished before any of the first eleven updates, which run frames 0 to 10.
    for (int i = 0; i < 11; ++i) {
        EXPECT_FALSE(session.input_scenario_finished()) << i;
        session.update({}, {}, 0.0);
    }
    // After frame 10, held_input keeps every key pressed so far: Up from frame 0, Esc from 3 and
    // Space from 10.
    const game::InputSnapshot& at_10 = session.impl().held_input;
    EXPECT_TRUE(at_10.up && at_10.escape && at_10.space);
    // 2.5 in raw units is 2.5 * 1024 = 2560.
    EXPECT_EQ(at_10.mouse_force_x.raw(), 2560);
    // Once the last scripted frame has been applied, the script counts as finished.
    EXPECT_TRUE(session.input_scenario_finished());
    session.update({}, {}, 0.0);
    // One update later the keys are still held. The mouse force returns to 0, and neither the
    // Escape press nor a command repeats.
    const game::InputSnapshot& at_11 = session.impl().held_input;
    EXPECT_TRUE(at_11.up && at_11.escape && at_11.space);
    EXPECT_EQ(at_11.mouse_force_x.raw(), 0);
    EXPECT_FALSE(at_11.escape_pressed);
    EXPECT_EQ(at_11.command, game::UiCommand::None);
}

// The water action switches the surface to its MATERIAL under the selectors that ask for it (MTQ 2, or SHQ
// above 0); the session then draws the water effect with the surface's normal map, and at MTQ 2 the car's
// particles reach the frame while it races.
TEST(GameSession, TheWaterActionShowsItsBitmapAndParticlesReachTheFrame) {
    // particles says whether the car's particles must reach the frame.
    struct Case {
        std::uint8_t mtq;
        std::uint8_t shq;
        bool particles;
    };
    test::TempDir dir("session-water");
    // Play at frame 0, Up from frame 10, then Space and Left near the end of the 450 updates.
    test::write_file(dir / "run.input", "0 Play 1\n10 Up 1\n400 Space 1\n401 Left 1\n");
    for (const Case c : {Case{2, 0, true}, Case{0, 1, false}}) {
        SCOPED_TRACE("MTQ " + std::to_string(c.mtq) + " SHQ " + std::to_string(c.shq));
        Settings settings = session_settings(imported_dir);
        settings.source_profile[assets::SourceSelector::mtq] = c.mtq;
        settings.source_profile[assets::SourceSelector::shq] = c.shq;
        settings.input_script = dir / "run.input";
        GameSession session(settings, assets::GpuImageRuntimeContext{});
        // The largest effects batch count seen across all frames. A frame without effects leaves
        // it unchanged.
        std::uint64_t most_batches = 0;
        for (int i = 0; i < 450; ++i) {
            session.update({}, {}, 0.0);
            const rendering::FrameSnapshot frame = session.frame(320, 240);
            if (frame.effects != nullptr) most_batches = std::max(most_batches, frame.effects->batch_count);
        }
        ASSERT_EQ(session.impl().shared.phase, 4) << "the race runs";
        // The water action has changed the material at least once.
        EXPECT_GE(session.impl().shared.water_material_revision, 1u);
        int water_instances = 0;
        for (const rendering::Instance& instance : session.impl().scene.instances) {
            // Only instances of the water material are checked. Each must use the water technique
            // and have texture slot 4 set.
            if (instance.material_name != "mtl_denizwater") continue;
            ++water_instances;
            EXPECT_EQ(instance.material.technique, rendering::MaterialTechnique::water_entskin);
            EXPECT_TRUE(instance.material.textures[4].has_value());
        }
        EXPECT_GT(water_instances, 0);
        // Particles are required only at MTQ 2. For SHQ 1, only the water check applies.
        if (c.particles) {
            EXPECT_GT(most_batches, 0u);
        }
    }
}

TEST(GameSession, WithoutAScriptTheUpdateCountsAndQuits) {
    GameSession session = make_session();
    // Without a script, the scenario never counts as finished.
    EXPECT_FALSE(session.input_scenario_finished());
    game::InputSnapshot quit;
    quit.command = game::UiCommand::Quit;
    session.update(quit, {}, 0.0);
    // A Quit command finishes the session on the same update.
    EXPECT_TRUE(session.finished());
}

// The gamma value is the menu's brightness, which the interface writes into the game's variable.
TEST(GameSession, GammaIsDecodedAgainOnlyWhenTheBrightnessChanges) {
    GameSession session = make_session();
    GameSession::Impl& s = session.impl();
    ui::UiSettings& menu = session.ui().impl().menu.settings;
    // Construction decodes gamma once.
    EXPECT_EQ(s.gamma_decodes, 1u);
    session.update({}, {}, 0.0);
    session.update({}, {}, 0.0);
    // Updates with an unchanged brightness decode nothing.
    EXPECT_EQ(s.gamma_decodes, 1u);
    menu.brightness = 1;
    session.update({}, {}, 0.0);
    session.update({}, {}, 0.0);
    // After two updates, the game's variable holds 1.0 (raw 1024) and one more decode has run.
    EXPECT_EQ(s.shared.menu_gamma.raw(), 1024);
    EXPECT_EQ(s.gamma_decodes, 2u);
    EXPECT_EQ(member(session.diagnostics(), "gamma_brightness"), "1");
    menu.brightness = 2;
    session.update({}, {}, 0.0);
    // A new brightness of 2 decodes again within one update.
    EXPECT_EQ(s.gamma_decodes, 3u);
    EXPECT_EQ(member(session.diagnostics(), "gamma_brightness"), "2");
    // Switching to the corrected path does not decode, yet the frame reports it.
    s.shared.gamma_corrected_active = true;
    session.update({}, {}, 0.0);
    EXPECT_EQ(s.gamma_decodes, 3u);
    EXPECT_TRUE(session.frame(320, 240).gamma->use_corrected);
    EXPECT_EQ(member(session.diagnostics(), "gamma_corrected_active"), "true");

    // Only the integer part of the game's value counts, whoever writes it.
    s.shared.menu_gamma = physics::Var::from_raw(2969);  // 2.9
    s.refresh_gamma();
    EXPECT_EQ(s.gamma_decodes, 3u);
    // Raw 1945 is 1.9, integer 1, which is a change: one decode, and brightness becomes 1.
    s.shared.menu_gamma = physics::Var::from_raw(1945);  // 1.9
    s.refresh_gamma();
    EXPECT_EQ(s.gamma_decodes, 4u);
    EXPECT_EQ(s.gamma_brightness, 1);
}

// The menu hides the world; once Play has led through loading to the race,
// the world, its effects and the sky are drawn and the switch counts as a
// visibility change.
TEST(GameSession, TheWorldShowsOnceTheMenuHandsOver) {
    GameSession session = make_session();
    session.update({}, {}, 0.0);
    // At the menu the frame has no instances or effects, although the interface draws.
    const rendering::FrameSnapshot menu = session.frame(320, 240);
    EXPECT_FALSE(session.ui().frame().world_visible);
    EXPECT_EQ(menu.instances, nullptr);
    EXPECT_EQ(menu.effects, nullptr);
    EXPECT_GT(session.ui().frame().quads.size(), 0u) << "the menu draws";
    // The revision before the world is shown. It must rise by exactly one.
    const std::uint64_t revision = menu.visibility_revision;

    const int updates = play_until_the_world_shows(session);
    ASSERT_TRUE(session.ui().frame().world_visible) << "after " << updates << " updates";
    const rendering::FrameSnapshot race = session.frame(320, 240);
    // The race frame points straight at the session's scene instances.
    EXPECT_EQ(race.instances, session.scene().instances.data());
    EXPECT_NE(race.effects, nullptr);
    EXPECT_EQ(race.visibility_revision, revision + 1);
    const std::string sky = member(session.diagnostics(), "source_sky");
    // The sky now draws the world and is eligible for the frame.
    EXPECT_NE(sky.find("\"draw_world\":true,\"projection_known\":true,\"frame_eligible\":true"), std::string::npos)
        << sky;
}

// While the in-game graphics panel is open it holds the input: the game gets
// neutral input and a command of that update, live or scripted, is dropped.
TEST(GameSession, AnOpenGraphicsPanelHoldsTheGameInput) {
    GameSession session = make_session();
    GameSession::Impl& s = session.impl();
    play_until_the_race(session);
    ui::NativeUi& ui = session.ui();
    // The panel is configured before it opens. Once it is open, captures_game_input reports true.
    ui.configure_graphics(s.settings, {}, {}, 0, 0, "opengl", "", "", std::nullopt);
    ui.impl().graphics.open();
    ASSERT_TRUE(ui.captures_game_input());

    game::InputSnapshot help;
    help.command = game::UiCommand::Help;
    session.update(help, {}, 0.0);
    // Help dispatched while the panel is open leaves help hidden.
    EXPECT_FALSE(s.shared.help_visible) << "the live command is dropped";
    game::InputSnapshot escape;
    escape.escape_pressed = true;
    session.update(escape, {}, 0.0);
    // Escape while the input is captured does not pause, so the phase stays 4.
    EXPECT_EQ(s.shared.phase, 4) << "no pause from a held Escape";

    ui.impl().graphics.close();
    // After the panel closes, the same Help acts on the next update.
    session.update(help, {}, 0.0);
    EXPECT_TRUE(s.shared.help_visible) << "the same command acts once the panel is closed";
}

TEST(GameSession, AScriptedCommandIsDroppedWhileThePanelIsOpen) {
    // A probe session without a script measures how many frames it takes to reach the race. The
    // scripted session is expected to reach it at the same count.
    GameSession probe = make_session();
    play_until_the_race(probe);
    const std::uint64_t race = probe.source_frames();

    test::TempDir dir("session-panel-script");
    // Help at race + 2 falls while the panel is open. Help at race + 8 comes after the panel
    // closes.
    test::write_file(dir / "run.input",
                     "0 Play 1\n" + std::to_string(race + 2) + " Help 1\n" + std::to_string(race + 8) + " Help 1\n");
    Settings settings = session_settings(imported_dir);
    settings.input_script = dir / "run.input";
    GameSession session(settings, assets::GpuImageRuntimeContext{});
    while (session.source_frames() < race) session.update({}, {}, 0.0);
    ASSERT_EQ(session.impl().shared.phase, 4);
    session.ui().configure_graphics(session.impl().settings, {}, {}, 0, 0, "opengl", "", "", std::nullopt);
    session.ui().impl().graphics.open();
    // These four updates apply frames race to race + 3, which include the first scripted Help.
    for (int n = 0; n < 4; ++n) session.update({}, {}, 0.0);
    EXPECT_FALSE(session.impl().shared.help_visible);
    session.ui().impl().graphics.close();
    while (session.source_frames() <= race + 8) session.update({}, {}, 0.0);
    EXPECT_TRUE(session.impl().shared.help_visible) << "the later scripted Help acts";
}

// A ghost selection that reaches the session as a command (the interface's own passes never return one) sets the
// interface's ghost choice through the session itself, and the game starts the race with that ghost.
TEST(GameSession, AGhostSelectionSetsTheInterfacesChoiceAndStartsTheRaceWithIt) {
    struct Case {
        game::UiCommand command;
        std::int32_t choice;
        bool web;
        physics::Var selected;
    };
    for (const Case c : {Case{game::UiCommand::SelectLocal, 1, false, physics::Var{1024}},
                         Case{game::UiCommand::SelectWeb, 2, true, physics::Var{2048}}}) {
        GameSession session = make_session();
        ui::MenuPanel& menu = session.ui().impl().menu;
        // The interface's choice starts at 0, so each case shows the command setting it.
        session.ui().set_selected_ghost(0);
        ASSERT_EQ(session.impl().shared.phase, 0);
        game::InputSnapshot select;
        select.command = c.command;
        session.update(select, {}, 0.0);
        // One update sets the interface's choice and web flag and the game's selected ghost, and
        // moves the game from phase 0 to phase 2.
        EXPECT_EQ(menu.settings.ghost_choice, c.choice) << c.choice;
        EXPECT_EQ(menu.web_ghost, c.web) << c.choice;
        EXPECT_EQ(session.impl().shared.selected_ghost, c.selected) << c.choice;
        EXPECT_EQ(session.impl().shared.phase, 2) << c.choice;
    }
}

TEST(GameSession, BloomSwitchRaisesTheVisibilityRevision) {
    GameSession session = make_session();
    GameSession::Impl& s = session.impl();
    session.update({}, {}, 0.0);
    const std::uint64_t start = session.frame(320, 240).visibility_revision;
    // Setting bloom_aktif alone leaves the revision unchanged.
    s.shared.bloom_aktif = physics::Var::from_raw(1024);
    session.update({}, {}, 0.0);
    EXPECT_EQ(session.frame(320, 240).visibility_revision, start);
    // With bloom_fx_ok also set, bloom turns on and the revision rises once.
    s.shared.bloom_fx_ok = physics::Var::from_raw(1024);
    session.update({}, {}, 0.0);
    EXPECT_EQ(session.frame(320, 240).visibility_revision, start + 1);
    EXPECT_TRUE(session.frame(320, 240).bloom->enabled);
    // An update with no change keeps the revision.
    session.update({}, {}, 0.0);
    EXPECT_EQ(session.frame(320, 240).visibility_revision, start + 1);
    // Clearing bloom_aktif turns bloom off and raises the revision again.
    s.shared.bloom_aktif = physics::Var{};
    session.update({}, {}, 0.0);
    EXPECT_EQ(session.frame(320, 240).visibility_revision, start + 2);
    EXPECT_EQ(member(session.diagnostics(), "source_bloom_enabled"), "false");
}

TEST(GameSession, ViewportAndFrames) {
    GameSession session = make_session();
    GameSession::Impl& s = session.impl();
    play_until_the_world_shows(session);
    // A copy of the cached camera, kept to compare later frames against.
    const rendering::CameraState cached = s.camera;
    // A frame at another size gets its own projection without changing the session's cached
    // camera.
    const rendering::FrameSnapshot other = session.frame(640, 240);
    EXPECT_NE(other.camera.projection, cached.projection);
    EXPECT_EQ(s.camera.projection, cached.projection);
    // At the session's own size, the cached projection is used.
    const rendering::FrameSnapshot own = session.frame(320, 240);
    EXPECT_EQ(own.camera.projection, cached.projection);
    EXPECT_EQ(own.scene, &session.scene());
    EXPECT_EQ(own.instances, session.scene().instances.data());
    EXPECT_EQ(own.instance_count, session.scene().instances.size());
    EXPECT_NE(own.effects, nullptr);
    EXPECT_TRUE(own.sky.valid);

    // A zero width is refused.
    EXPECT_EQ(message_of([&] { session.set_viewport(0, 720, false); }),
              "Native gameplay needs a positive pixel viewport");
    s.shared.camera_aspect = 2.0;
    // With its last argument true, set_viewport resets camera_aspect from 2.0 to 1.0.
    session.set_viewport(320, 240, true);
    EXPECT_EQ(s.shared.camera_aspect, 1.0);
    // With false, the cached projection becomes the one computed for 640 by 240 by the earlier
    // frame.
    session.set_viewport(640, 240, false);
    EXPECT_EQ(s.camera.projection, other.camera.projection);
}

TEST(GameSession, UnusableAudioDeviceFallsBackToTheOfflineMixer) {
    const char* previous = std::getenv("SDL_AUDIO_DRIVER");
    // The previous value is copied, since the pointer from getenv can become invalid after setenv.
    const std::string kept = previous ? previous : "";
    setenv("SDL_AUDIO_DRIVER", "no-such-audio-driver", 1);
    // Stderr is captured around construction only, to read the fallback warning.
    testing::internal::CaptureStderr();
    GameSession session = make_session();
    const std::string warning = testing::internal::GetCapturedStderr();
    // The environment is restored before any assertion, since a failing ASSERT ends the test
    // early.
    if (previous)
        setenv("SDL_AUDIO_DRIVER", kept.c_str(), 1);
    else
        unsetenv("SDL_AUDIO_DRIVER");

    const std::string& error = session.impl().audio_device_error;
    // The session keeps SDL's error text, and the warning embeds it.
    ASSERT_FALSE(error.empty());
    EXPECT_EQ(warning, "Warning: native audio device unavailable: " + error +
                           "; using the offline mixer (no audible output).\n");
    // The mixer runs offline, and the diagnostics report the device as not open.
    EXPECT_EQ(session.audio().mode(), audio::Mode::offline);
    EXPECT_EQ(member(session.diagnostics(), "audio_device_open"), "false");
}

// The session reports which step of opening the audio device failed: the driver's start, or the output
// stream on it (here the file the disk driver cannot create). A stream that opens but cannot resume has
// no driver on this machine to show it.
TEST(GameSession, TheAudioDeviceErrorNamesTheStepThatFailed) {
    struct Case {
        const char* driver;
        const char* disk_file;
        const char* prefix;
    };
    // The driver in use before the test, restored at the end.
    const std::string kept_driver = std::getenv("SDL_AUDIO_DRIVER") ? std::getenv("SDL_AUDIO_DRIVER") : "";
    // A bad driver fails at initialization. The disk driver starts but cannot create its file in a
    // directory that does not exist.
    for (const Case c : {Case{"no-such-audio-driver", nullptr, "audio initialization: "},
                         Case{"disk", "/nonexistent-directory/vrel-audio.raw", "audio output unavailable: "}}) {
        // SDL keeps its own copy of the environment once it has started.
        SDL_setenv_unsafe("SDL_AUDIO_DRIVER", c.driver, 1);
        if (c.disk_file) SDL_setenv_unsafe("SDL_AUDIO_DISK_OUTPUT_FILE", c.disk_file, 1);
        testing::internal::CaptureStderr();
        GameSession session = make_session();
        testing::internal::GetCapturedStderr();
        // The disk file variable is cleared after each case so the next session does not inherit
        // it.
        SDL_unsetenv_unsafe("SDL_AUDIO_DISK_OUTPUT_FILE");
        const std::string& error = session.impl().audio_device_error;
        // rfind from position 0 checks that the error starts with the prefix.
        EXPECT_EQ(error.rfind(c.prefix, 0), 0u) << c.driver << ": " << error;
        EXPECT_GT(error.size(), std::string(c.prefix).size()) << c.driver << ": SDL's own text follows";
        EXPECT_NE(member(session.diagnostics(), "audio_device_error").find(c.prefix), std::string::npos) << c.driver;
    }
    // Restores the previous driver, or removes the variable if none was set.
    if (kept_driver.empty())
        SDL_unsetenv_unsafe("SDL_AUDIO_DRIVER");
    else
        SDL_setenv_unsafe("SDL_AUDIO_DRIVER", kept_driver.c_str(), 1);
}

}  // namespace
}  // namespace vrel
