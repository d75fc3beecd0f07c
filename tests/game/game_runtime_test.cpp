#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "audio/motor_audio.hpp"
#include "game/bootstrap_tables.hpp"
#include "game/runtime_tables.hpp"
#include "game/sound_aliases.hpp"
#include "runtime_rig.hpp"

namespace vrel::game {
namespace {

using physics::Var;

InputSnapshot pressed_escape() {
    InputSnapshot input;
    input.escape = input.escape_pressed = true;
    return input;
}

InputSnapshot pressed_f1() {
    InputSnapshot input;
    input.f1 = input.f1_pressed = true;
    return input;
}

TEST(GameRuntime, BindsEverySoundAliasAndNamesThePlayer) {
    RuntimeRig rig;
    auto& context = rig.runtime->context();
    EXPECT_EQ(context.clips.size(), sound_aliases.size());
    for (const auto alias : sound_aliases) EXPECT_NE(context.clip(alias), nullptr) << alias;
    EXPECT_FALSE(rig.shared.player_name.empty());
    EXPECT_EQ(rig.physics->friction, 0.0);
    EXPECT_EQ(rig.shared.phase, 0);
}

TEST(GameRuntime, ASoundTheCatalogCannotFindEndsTheStart) {
    test::TempDir dir("game-runtime");
    test::game::write_game_data(dir.path());
    std::filesystem::remove(dir / "nitro_start.ogg");
    SharedState shared;
    auto world = test::game::bootstrap_world(dir.path());
    std::vector<VisualState> visuals;
    ComponentIds ids = bootstrap_game(world, dir.path(), shared, visuals);
    physics::PhysicsWorld physics(world);
    audio::Audio audio(48000, audio::Mode::offline);
    try {
        GameRuntime runtime(world, physics, audio, shared, ids, visuals, dir.path());
        FAIL();
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "WMB7 world: missing original resource 'nitro_start.ogg'");
    }
}

TEST(GameRuntime, OfflineMixerRendersTheOutputRateEverySecond) {
    {
        RuntimeRig rig(48000);
        for (int i = 0; i < 3; ++i) {
            const auto before = rig.audio.rendered_frames();
            rig.step();
            EXPECT_EQ(rig.audio.rendered_frames() - before, 1500u);
        }
    }
    RuntimeRig rig(44100);
    std::vector<std::uint64_t> frames;
    for (int i = 0; i < 32; ++i) {
        const auto before = rig.audio.rendered_frames();
        rig.step();
        frames.push_back(rig.audio.rendered_frames() - before);
    }
    for (int i = 0; i < 32; ++i) EXPECT_EQ(frames[i], i % 8 == 7 ? 1379u : 1378u) << i;
    EXPECT_EQ(rig.audio.rendered_frames(), 44100u);
}

TEST(GameRuntime, RefusesAnyStepButHalfATickBeforeTouchingTheUpdate) {
    RuntimeRig rig;
    rig.shared.effect_request_count = 5;
    FrameTiming timing = rig.timing();
    timing.step = Var{1024};
    try {
        rig.runtime->advance_source_processes({}, timing);
        FAIL();
    } catch (const std::invalid_argument& error) {
        EXPECT_STREQ(error.what(), "Native source runtime requires one half-tick per update");
    }
    EXPECT_EQ(rig.shared.effect_request_count, 5u);
    rig.step();
    EXPECT_EQ(rig.shared.effect_request_count, 0u);
}

TEST(GameRuntime, PlayPauseHelpAndMenuMoveThePhase) {
    RuntimeRig rig;
    rig.step();
    EXPECT_EQ(rig.phase_name(), "menu");
    rig.command(UiCommand::Play);
    EXPECT_EQ(rig.phase_name(), "intro");
    EXPECT_NE(rig.shared.load_music_sound, 0u);
    EXPECT_TRUE(rig.audio.playing(rig.shared.load_music_sound));
    EXPECT_EQ(rig.shared.load_music_started.raw(), 1024);
    // A menu is still up after Play; the race flow clears it. Pause needs it clear.
    rig.step(pressed_escape());
    EXPECT_EQ(rig.phase_name(), "intro");
    rig.shared.smart_menu_islem = Var{0};

    rig.step(pressed_escape());
    EXPECT_EQ(rig.phase_name(), "paused");
    EXPECT_EQ(rig.shared.mouse_mode.raw(), 2048);
    EXPECT_TRUE(rig.shared.camera_no_particle);
    rig.command(UiCommand::Play);  // refused outside the menu
    EXPECT_EQ(rig.phase_name(), "paused");
    rig.command(UiCommand::Resume);
    EXPECT_EQ(rig.phase_name(), "intro");
    EXPECT_EQ(rig.shared.freeze_mode.raw(), 0);

    // F1 opens help; Escape held and released closes it on the update after the release.
    rig.step(pressed_f1());
    EXPECT_EQ(rig.phase_name(), "paused");
    EXPECT_TRUE(rig.shared.help_visible);
    rig.command(UiCommand::Resume);  // refused while help is open
    EXPECT_TRUE(rig.shared.help_visible);
    rig.step(pressed_escape());
    EXPECT_TRUE(rig.shared.help_visible);
    rig.step();
    EXPECT_EQ(rig.phase_name(), "intro");
    EXPECT_FALSE(rig.shared.help_visible);
    EXPECT_EQ(rig.shared.smart_menu_islem.raw(), 0);

    rig.step(pressed_escape());
    rig.command(UiCommand::Menu);
    EXPECT_EQ(rig.phase_name(), "menu");
    EXPECT_EQ(rig.shared.ghost_reset_ok.raw(), 1024);
    EXPECT_FALSE(rig.shared.gamma_corrected_active);
}

TEST(GameRuntime, EscapeAndF1TogetherOnlyPause) {
    RuntimeRig rig;
    rig.command(UiCommand::Play);
    rig.shared.smart_menu_islem = Var{0};
    InputSnapshot both = pressed_escape();
    both.f1 = both.f1_pressed = true;
    rig.step(both);
    EXPECT_EQ(rig.phase_name(), "paused");
    EXPECT_FALSE(rig.shared.help_visible);
    rig.command(UiCommand::CloseHelp);  // help is not shown: refused
    EXPECT_EQ(rig.phase_name(), "paused");
    rig.command(UiCommand::Help);  // a menu is up: refused
    EXPECT_FALSE(rig.shared.help_visible);
}

TEST(GameRuntime, SecondPlayRunsTheLoadingSequence) {
    RuntimeRig rig;
    rig.command(UiCommand::Play);
    rig.shared.smart_menu_islem = Var{0};
    rig.step(pressed_escape());
    rig.command(UiCommand::Menu);
    ASSERT_EQ(rig.phase_name(), "menu");

    // Step 1 runs at once with progress 0, then rises by raw 1280 each update.
    rig.command(UiCommand::Play);
    EXPECT_EQ(rig.shared.loading_stage, 4);
    EXPECT_TRUE(rig.shared.loading_visible);
    EXPECT_EQ(rig.shared.loading_progress.raw(), 0);
    std::int32_t expected = 0;
    while (rig.shared.loading_progress.raw() <= 102400 && rig.frame < 200) {
        rig.step();
        expected += 1280;
        EXPECT_EQ(rig.shared.loading_progress.raw(), expected);
    }
    EXPECT_EQ(rig.shared.loading_progress.raw(), 103680);
    EXPECT_TRUE(rig.shared.loading_visible);
    // The progress has passed 100 %: the street ambience starts in the next update.
    const int voices = rig.audio.active_voices();
    rig.step();
    EXPECT_FALSE(rig.shared.loading_visible);
    EXPECT_EQ(rig.audio.active_voices(), voices + 1);
    EXPECT_EQ(rig.shared.bloom_fx_ok.raw(), 0);
    rig.step();  // the finish, one update later
    EXPECT_EQ(rig.shared.bloom_fx_ok.raw(), 1024);
    EXPECT_TRUE(rig.shared.gamma_corrected_active);
    EXPECT_EQ(rig.shared.loading_stage, 0);
}

TEST(GameRuntime, FrozenUpdatesCountAsPausedWithoutGameTime) {
    RuntimeRig rig;
    rig.command(UiCommand::Play);
    rig.shared.smart_menu_islem = Var{0};
    for (int i = 0; i < 4; ++i) rig.step();
    const std::string active = rig.runtime->diagnostics();
    EXPECT_NE(active.find("\"source_frames\":4,\"paused_frames\":0"), std::string::npos);
    EXPECT_NE(active.find("\"source_ticks\":2,"), std::string::npos);
    rig.step(pressed_escape());
    for (int i = 0; i < 3; ++i) rig.step();
    const std::string paused = rig.runtime->diagnostics();
    EXPECT_NE(paused.find("\"source_frames\":5,\"paused_frames\":3"), std::string::npos);
    EXPECT_NE(paused.find("\"source_ticks\":2.5,"), std::string::npos);
}

// A start that was refused before is no longer refused once the next one is under way: the menu
// reads the flag in the same update, while the restart's reset waits for the next.
TEST(GameRuntime, RestartWaitsForResultsAndRunsOnTheNextUpdate) {
    RuntimeRig rig;
    rig.shared.start_refused = true;
    rig.command(UiCommand::Play);
    EXPECT_FALSE(rig.shared.start_refused);
    rig.shared.phase = 6;
    rig.shared.start_refused = true;
    rig.command(UiCommand::Restart);
    EXPECT_FALSE(rig.shared.fade_active);  // refused without results_ready
    EXPECT_TRUE(rig.shared.start_refused) << "a command the phase refuses starts nothing";
    rig.shared.results_ready = true;
    rig.shared.ghost_reset_ok = Var{0};
    rig.command(UiCommand::Restart);
    EXPECT_FALSE(rig.shared.start_refused);
    EXPECT_TRUE(rig.shared.fade_active);
    EXPECT_EQ(rig.shared.black_alpha.raw(), 102400);
    EXPECT_EQ(rig.shared.ghost_reset_ok.raw(), 1024);
    EXPECT_EQ(rig.shared.smart_menu_islem.raw(), 1024);
    rig.step();
    EXPECT_TRUE(rig.shared.record_error.empty());
}

TEST(GameRuntime, ClearedResetFlagPutsTheCarOnTheSpawnPoint) {
    RuntimeRig rig;
    rig.command(UiCommand::Play);
    rig.physics->body(rig.ids.p_aracgovde).position = {0, 0, 0};
    rig.shared.arac_ivme = Var{5000};
    rig.visuals[rig.ids.p_robot_kaporta].invisible = false;
    const auto revision = rig.shared.teleport_revision;
    EXPECT_FALSE(rig.physics->event_hook);

    rig.shared.ghost_reset_ok = Var{0};  // what the race flow does at the start
    rig.step();
    const auto& body = rig.physics->body(rig.ids.p_aracgovde);
    // The car is placed on the spawn point and driven in the same update, so it has begun to fall.
    EXPECT_EQ(body.position.x, 27685.279296875);
    EXPECT_EQ(body.position.y, -32348.587890625);
    EXPECT_LT(body.position.z, -53.76953125);
    EXPECT_EQ(body.angles.x, 79.984375);
    EXPECT_EQ(rig.physics->body(rig.ids.p_camera_target).position, body.position);
    EXPECT_EQ(rig.shared.camera_position, respawn_camera_position);
    EXPECT_EQ(rig.shared.camera_angles.x.raw(), 81899);
    EXPECT_EQ(rig.shared.arac_gidis_pan.raw(), 81904);
    EXPECT_EQ(rig.shared.arac_ivme.raw(), 0);
    EXPECT_EQ(rig.shared.crash_hedef.raw(), -681984);
    EXPECT_EQ(rig.shared.teleport_revision, revision + 1);
    EXPECT_TRUE(rig.visuals[rig.ids.p_robot_kaporta].invisible);
    EXPECT_TRUE(rig.visuals[rig.ids.p_robot_golge].invisible);
    EXPECT_EQ(rig.visuals[rig.ids.p_arac_golge].alpha.raw(), 102400);
    EXPECT_FALSE(rig.visuals[rig.ids.p_fsolteker].invisible);
    EXPECT_TRUE(rig.physics->event_hook);
    EXPECT_NE(rig.runtime->diagnostics().find("\"vehicle_controller_launched\":true"), std::string::npos);

    // Only the drop from 1.0 to 0 respawns.
    rig.physics->body(rig.ids.p_aracgovde).position = {1, 2, 3};
    rig.step();
    const auto& moved = rig.physics->body(rig.ids.p_aracgovde).position;
    EXPECT_EQ(moved.x, 1.0);
    EXPECT_EQ(moved.y, 2.0);
    EXPECT_LT(moved.z, 3.0) << "no ground there: the car falls where it was put";
}

TEST(GameRuntime, QuitInTheMenuStopsEverySound) {
    RuntimeRig rig;
    rig.runtime->context().sound("sokak_ses_ogg", Var{102400}, true);
    rig.command(UiCommand::Quit);
    EXPECT_TRUE(rig.shared.quit_requested);
    EXPECT_EQ(rig.audio.active_voices(), 0);
    rig.command(UiCommand::Play);
    EXPECT_EQ(rig.phase_name(), "intro");
    rig.step();
    EXPECT_NE(rig.runtime->diagnostics().find("\"source_frames\":0,"), std::string::npos);
}

// The engine sounds run only while the in-game panel flag is exactly 1.0, in every phase.
TEST(GameRuntime, EngineSoundsRunOnlyWhileTheInGamePanelIsExactlyOne) {
    for (const std::int32_t raw : {0, 1023, 1025, 2048}) {
        RuntimeRig rig;
        rig.shared.oyunici_panel_acik = Var{raw};
        for (int i = 0; i < 3; ++i) rig.step();
        EXPECT_EQ(rig.shared.hud_motor_frame, Var{}) << raw;
        EXPECT_EQ(rig.shared.hud_vites_frame, Var{}) << raw;
    }
    RuntimeRig rig;
    rig.shared.oyunici_panel_acik = Var{1024};
    rig.step();
    EXPECT_EQ(rig.shared.hud_motor_frame, Var{102400}) << "the pitch starts at its floor of 100 %";
}

audio::MotorInput motor_input(const SharedState& shared, const InputSnapshot& input) {
    audio::MotorInput in;
    in.gear = shared.arac_vites_no;
    in.gear_acceleration = shared.arac_vites_ivme;
    in.sound_acceleration = shared.motor_ses_ivme;
    in.acceleration = shared.arac_ivme;
    in.race_started = shared.ghost_yaris_start.raw() != 0;
    in.dirt_road = shared.toprak_yol_ok.raw() != 0;
    in.air_time = shared.vrel_eski_havazaman;
    in.up_held = input.up;
    in.space_held = input.space;
    in.vehicle_state = shared.arac_durum_tip;
    in.ghost_reset = shared.ghost_reset_ok.raw() != 0;
    in.freeze = shared.freeze_mode;
    in.game_over_panel = shared.gameover_panel_acik.raw() != 0;
    in.step = half_tick;
    return in;
}

// A race driven through the runtime beside a second set of engine sounds fed by hand from the car's
// variables: the runtime must hand its engine sounds the same inputs (the values the previous update
// left), copy back their level, pitch and skid, and shake the body three updates after each upshift
// it hears (the gear shift's delay), never otherwise.
TEST(GameRuntime, TheEngineSoundsHearTheCarAndAnUpshiftShakesTheBody) {
    RuntimeRig rig;
    auto& context = rig.runtime->context();
    audio::Audio peer_mixer(48000, audio::Mode::offline);
    audio::MotorAudio peer(peer_mixer,
                           audio::MotorClips{context.clip(motor_sound_aliases[0]), context.clip(motor_sound_aliases[1]),
                                             context.clip(motor_sound_aliases[2]), context.clip(motor_sound_aliases[3]),
                                             context.clip(motor_sound_aliases[4]), context.clip(motor_sound_aliases[5]),
                                             context.clip(motor_sound_aliases[6])});
    const auto& shell = rig.visuals[rig.ids.p_arac_kaporta];
    const auto shifting = assets::animation_sample(context.group(rig.ids.p_arac_kaporta, 0), "vites_at", 0.0f, false);

    rig.command(UiCommand::Play);
    std::vector<std::uint64_t> upshifts, shakes;
    bool was_shaking = false;
    int racing = 0, skidding = 0;
    Var top_gear;
    while (racing < 160 && rig.frame < 3000) {
        InputSnapshot input;
        if (rig.shared.phase == static_cast<std::int32_t>(GamePhase::race)) {
            ++racing;
            input.up = true;
            // A handbrake in a higher gear skids.
            input.space = racing > 100 && racing < 110;
        }
        const audio::MotorInput heard = motor_input(rig.shared, input);
        const std::uint64_t update = rig.frame;
        rig.step(input);
        // The panel flag only ever rises, at the intro's end, before the engine sounds run in that update.
        if (rig.shared.oyunici_panel_acik != Var{1024}) continue;
        const audio::MotorUpdate result = peer.update(heard);
        ASSERT_EQ(rig.shared.hud_vites_frame, peer.level()) << update;
        ASSERT_EQ(rig.shared.hud_motor_frame, peer.pitch()) << update;
        ASSERT_EQ(rig.shared.arac_pati_aktif, peer.skidding() ? Var{1024} : Var{}) << update;
        skidding += peer.skidding();
        if (result.started) upshifts.push_back(update);
        const bool shaking = shell.sample.frame == shifting.frame;
        if (shaking && !was_shaking) shakes.push_back(update);
        was_shaking = shaking;
        top_gear = std::max(top_gear, rig.shared.arac_vites_no);
    }
    EXPECT_EQ(racing, 160);
    EXPECT_GE(top_gear, Var{3 * 1024});
    EXPECT_GT(skidding, 0);
    ASSERT_FALSE(shakes.empty());
    for (const std::uint64_t shake : shakes)
        EXPECT_NE(std::find(upshifts.begin(), upshifts.end(), shake - 3), upshifts.end()) << shake;
}

// Play, SelectLocal and SelectWeb start the race alike; only the two selections choose the ghost.
TEST(GameRuntime, TheSelectionsChooseTheGhostAndStartLikePlay) {
    struct Case {
        UiCommand command;
        Var ghost;
    };
    for (const Case c : {Case{UiCommand::Play, Var{3072}}, Case{UiCommand::SelectLocal, Var{1024}},
                         Case{UiCommand::SelectWeb, Var{2048}}}) {
        RuntimeRig rig;
        rig.shared.selected_ghost = Var{3072};
        rig.shared.phase = 1;
        rig.command(c.command);
        EXPECT_EQ(rig.phase_name(), "intro") << static_cast<int>(c.command);
        EXPECT_EQ(rig.shared.selected_ghost, c.ghost) << static_cast<int>(c.command);
        EXPECT_TRUE(rig.audio.playing(rig.shared.load_music_sound)) << static_cast<int>(c.command);
    }
}

// The first start shows every created world entity's own material again, whatever the game set before;
// an entity not created yet keeps its state, and a later start (after the menu) does not reset again.
TEST(GameRuntime, TheFirstPlayGivesEveryCreatedEntityItsOwnMaterial) {
    std::uint32_t named = 0, plain = 0, unborn = 0;
    RuntimeRig rig(48000, {}, [&](assets::WorldScene& world) {
        named = static_cast<std::uint32_t>(world.entities.size() - 1);
        plain = named - 1;
        unborn = named - 2;
        world.entities[named].material_identity = {"Mtl_agaclar", true};
        world.entities[unborn].material_identity = {"Mtl_agac_don", true};
        world.entities[unborn].uncreated = true;
    });
    auto& context = rig.runtime->context();
    for (const std::uint32_t e : {named, plain, unborn}) context.set_material(e, "Mtl_set_by_the_game");
    rig.command(UiCommand::Play);
    EXPECT_EQ(rig.visuals[named].material, "Mtl_agaclar");
    EXPECT_TRUE(rig.visuals[named].material_override);
    EXPECT_EQ(rig.visuals[plain].material, "");
    EXPECT_FALSE(rig.visuals[plain].material_override);
    EXPECT_EQ(rig.visuals[unborn].material, "Mtl_set_by_the_game");
    EXPECT_TRUE(rig.visuals[unborn].material_override);

    rig.shared.smart_menu_islem = Var{0};
    rig.step(pressed_escape());
    rig.command(UiCommand::Menu);
    context.set_material(named, "Mtl_set_by_the_game");
    rig.command(UiCommand::Play);
    EXPECT_EQ(rig.shared.loading_stage, 4) << "the second start loads";
    EXPECT_EQ(rig.visuals[named].material, "Mtl_set_by_the_game");
}

// CloseHelp returns from help to the phase before it. Help the player opened (F1 or Help) only closes;
// help shown over the pause menu closes the pause as Resume does.
TEST(GameRuntime, CloseHelpReturnsToThePhaseBeforeIt) {
    struct Case {
        const char* name;
        bool by_f1;
    };
    for (const Case c : {Case{"opened by F1", true}, Case{"shown over the pause menu", false}}) {
        RuntimeRig rig;
        rig.command(UiCommand::Play);
        rig.shared.smart_menu_islem = Var{0};
        rig.step();
        ASSERT_EQ(rig.phase_name(), "intro") << c.name;
        if (c.by_f1) {
            rig.step(pressed_f1());
            rig.shared.mouse_mode = Var{2048};
        } else {
            rig.step(pressed_escape());
            rig.shared.help_visible = true;
        }
        rig.shared.camera_no_particle = true;
        ASSERT_EQ(rig.phase_name(), "paused") << c.name;
        rig.command(UiCommand::CloseHelp);
        EXPECT_EQ(rig.phase_name(), "intro") << c.name;
        EXPECT_FALSE(rig.shared.help_visible) << c.name;
        EXPECT_EQ(rig.shared.freeze_mode, Var{}) << c.name;
        EXPECT_EQ(rig.shared.smart_menu_islem, Var{}) << c.name;
        // Only the pause's own state goes with Resume's effect.
        EXPECT_EQ(rig.shared.mouse_mode, c.by_f1 ? Var{2048} : Var{}) << c.name;
        EXPECT_EQ(rig.shared.camera_no_particle, c.by_f1) << c.name;
        rig.command(UiCommand::CloseHelp);  // help is closed: refused
        EXPECT_EQ(rig.phase_name(), "intro") << c.name;
    }
}

// Menu leaves the race: it stops the street ambience and the race music and drops a restart that was
// asked for in the same update, so the game stays in the menu.
TEST(GameRuntime, MenuStopsTheStreetLoopAndDropsAPendingRestart) {
    RuntimeRig rig;
    auto& context = rig.runtime->context();
    rig.command(UiCommand::Play);
    rig.shared.smart_menu_islem = Var{0};
    rig.step(pressed_escape());
    ASSERT_EQ(rig.phase_name(), "paused");
    rig.shared.street_sound = context.sound("sokak_ses_ogg", Var{20 * 1024}, true);
    rig.shared.music_sound = context.sound("muzik_oyun_ses", Var{75 * 1024}, true);
    const std::uint64_t street = rig.shared.street_sound, music = rig.shared.music_sound;

    const FrameTiming timing = rig.timing();
    rig.runtime->dispatch_ui_command(UiCommand::Restart, {}, timing);
    rig.runtime->dispatch_ui_command(UiCommand::Menu, {}, timing);
    EXPECT_EQ(rig.phase_name(), "menu");
    EXPECT_FALSE(rig.audio.playing(street));
    EXPECT_FALSE(rig.audio.playing(music));
    EXPECT_EQ(rig.shared.street_sound, 0u);
    // A restart that ran would clear the last save error and reset the race state.
    rig.shared.record_error = "an earlier save failed";
    rig.shared.race_lap = Var{3072};
    for (int i = 0; i < 3; ++i) rig.step();
    EXPECT_EQ(rig.phase_name(), "menu");
    EXPECT_EQ(rig.shared.record_error, "an earlier save failed");
    EXPECT_EQ(rig.shared.race_lap, Var{3072});
}

}  // namespace
}  // namespace vrel::game
