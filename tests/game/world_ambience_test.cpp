/*
 * Tests the ambience laws and the WorldAmbience loops. source_sound_volume and source_sound_pan
 * are checked directly on Var vectors built by at(). The loop tests build an AmbienceRig, which
 * places the camera at the first forest emitter and initializes, and then read voice states from
 * the offline mixer after updates. They cover emitter validation at construction, distance tuning,
 * freeze and panel gating, once-per-index updating, and the helicopter loop's tuning and teardown.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>

#include "support/exception_message.hpp"
#include "world_actor_rig.hpp"

namespace vrel::game {
namespace {

using physics::ScriptVec;
using physics::Var;

// Scales units to Var raw by 1024, truncating toward zero; for example 0.6 gives 614.
ScriptVec at(double x, double y, double z) {
    return {Var{static_cast<std::int32_t>(x * 1024)}, Var{static_cast<std::int32_t>(y * 1024)},
            Var{static_cast<std::int32_t>(z * 1024)}};
}

TEST(WorldAmbienceLaws, VolumeFallsLinearlyOverTheRangeAndFadesBelowTheHeightLimit) {
    struct Case {
        const char* name;
        double distance;
        double fade_z;
        std::int32_t expected;
    };
    // The range 8192000 raw is 8000 units: 2000 units leave 75 %, and volume has a floor of 102
    // raw. The fade runs from z -3600 to -4600, so -4100 halves the volume, and the two factors
    // multiply (25600 at half range).
    const Case cases[] = {
        {"at the source", 0, 0, 102400},     {"a quarter of the range", 2000, 0, 76800},
        {"half the range", 4000, 0, 51200},  {"at the edge", 8000, 0, 102},
        {"beyond the range", 20000, 0, 102}, {"at the fade limit", 0, -3600, 102400},
        {"half faded", 0, -4100, 51200},     {"half faded at half range", 4000, -4100, 25600},
        {"fully faded", 0, -4600, 102},      {"far below", 0, -90000, 102},
    };
    for (const auto& c : cases) {
        const auto listener = at(100, -200, 300);
        // The direction (0.6, 0.8) is a unit vector, so the source lies exactly c.distance from
        // the listener.
        const auto source = at(100 + c.distance * 0.6, -200 + c.distance * 0.8, 300);
        EXPECT_EQ(
            source_sound_volume(source, listener, Var{static_cast<std::int32_t>(c.fade_z * 1024)}, Var{8192000}).raw(),
            c.expected)
            << c.name;
    }
    // A zero range divides by zero and throws.
    EXPECT_EQ(test::message_of([] { source_sound_volume(at(0, 0, 0), at(0, 0, 0), Var{0}, Var{0}); }),
              "Original var division by zero");
}

TEST(WorldAmbienceLaws, PanIsZeroAheadAndBehindAndFiftyAtTheSides) {
    struct Case {
        double bearing;
        double listener_pan;
        std::int32_t expected;
    };
    const Case cases[] = {
        {0, 0, 0},       {180, 0, 0},     {90, 0, -51200},  {-90, 0, 51200}, {135, 0, -25600},
        {-45, 0, 25600}, {45, 0, -25600}, {-135, 0, 25600}, {0, 90, 51200},  {270, 180, -51200},
    };
    for (const auto& c : cases) {
        const double r = c.bearing * 3.14159265358979 / 180.0;
        // Coordinates are rounded to whole units so the 1000-unit vector lands on the Var grid at
        // each bearing.
        const auto source = at(std::round(1000 * std::cos(r)), std::round(1000 * std::sin(r)), 0);
        EXPECT_EQ(source_sound_pan(source, at(0, 0, 0), Var{static_cast<std::int32_t>(c.listener_pan * 1024)}).raw(),
                  c.expected)
            << c.bearing << " from " << c.listener_pan;
    }
}

TEST(WorldAmbience, RefusesAMissingOrDoubledEmitter) {
    const auto failure = [](const ActorRig::Adder& change) {
        // The rig's constructor builds the ambience, so a bad emitter set throws there and
        // message_of catches it.
        return test::message_of([&] { ActorRig rig({}, change); });
    };
    EXPECT_EQ(failure([](ActorRig& r) {
                  // Clearing all three sea actions leaves an authored emitter with no entity.
                  for (const auto sea : {"SESM_deniz1", "SESM_deniz2", "SESM_deniz3"})
                      r.scene().entities[r.find(sea)].action = "";
              }),
              "Missing authored world ambience pointer");
    // Two entities now carry SESM_deniz2, which is a duplicate.
    EXPECT_EQ(failure([](ActorRig& r) { r.scene().entities[r.find("SESM_deniz1")].action = "SESM_deniz2"; }),
              "Duplicate authored world ambience pointer");
}

// The ambience rig puts the camera at the first forest emitter, so only the emitters within range play.
struct AmbienceRig : ActorRig {
    AmbienceRig() {
        // The base constructor has already built physics, so the emitter's body can be read before
        // initialize.
        shared.camera_position = physics::body_source(physics->body(find("SESM_orman1")).position);
        shared.ghost_reset_ok = Var{0};
        shared.oyunici_panel_acik = Var{1024};
        // The camera target's height decides the fade: keep it level with the emitters.
        physics->body(ids.p_camera_target).position.z = physics->body(find("SESM_orman1")).position.z;
        initialize();
    }
    const WorldAmbience& ambience() const { return actors->ambience_loops(); }
    // The slot indexes the ambience's emitter voices, in the same order as the expected volumes
    // below.
    audio::VoiceState voice(std::size_t slot) const { return audio.state(ambience().voices()[slot]); }
};

TEST(WorldAmbience, StartsTheLoopsAndTunesEachEmitterByDistance) {
    AmbienceRig rig;
    rig.update();
    EXPECT_EQ(rig.ambience().mode(), WorldAmbience::Mode::running);
    EXPECT_TRUE(rig.audio.playing(rig.shared.street_sound));
    EXPECT_FLOAT_EQ(rig.audio.state(rig.shared.street_sound).volume, 20.0f);
    EXPECT_TRUE(rig.audio.playing(rig.shared.helicopter_sound));
    // The emitters stand 1000 apart in slot order: the forest loops lose an eighth of their range
    // each, the sea loops a tenth, whose quotient truncates on the Var grid (0.6 is 614 raw).
    const float expected[] = {100.0f, 87.5f, 75.0f, 62.5f, 59.9609375f, 50.0f, 39.94140625f};
    for (std::size_t slot = 0; slot < 7; ++slot) {
        EXPECT_TRUE(rig.voice(slot).playing) << slot;
        EXPECT_TRUE(rig.voice(slot).loop) << slot;
        EXPECT_FLOAT_EQ(rig.voice(slot).volume, expected[slot]) << slot;
    }
    // The first emitter is at the camera; the others lie along +x, behind and ahead, so centred.
    EXPECT_FLOAT_EQ(rig.voice(3).balance, 0.0f);

    // Moving the camera out of every range stops the emitter loops but not the others.
    rig.shared.camera_position = ScriptVec{rig.shared.camera_position.x - Var{30000 * 1024},
                                           rig.shared.camera_position.y, rig.shared.camera_position.z};
    rig.update();
    for (std::size_t slot = 0; slot < 7; ++slot) EXPECT_FALSE(rig.voice(slot).playing) << slot;
    EXPECT_TRUE(rig.audio.playing(rig.shared.street_sound));
}

TEST(WorldAmbience, AFreezeStopsEveryLoopAndTheLoopsReturnTwoUpdatesAfterIt) {
    AmbienceRig rig;
    rig.update();
    const auto street = rig.shared.street_sound;
    rig.shared.freeze_mode = Var{1024};
    rig.update();
    EXPECT_EQ(rig.ambience().mode(), WorldAmbience::Mode::stopped);
    EXPECT_FALSE(rig.audio.playing(street));
    EXPECT_FALSE(rig.voice(0).playing);
    // The stop keeps the street handle; the next start happens an update after running resumes.
    EXPECT_EQ(rig.shared.street_sound, street);
    rig.shared.freeze_mode = Var{0};
    rig.update();
    EXPECT_EQ(rig.ambience().mode(), WorldAmbience::Mode::running);
    EXPECT_FALSE(rig.audio.playing(rig.shared.street_sound));
    rig.update();
    EXPECT_TRUE(rig.audio.playing(rig.shared.street_sound));
    EXPECT_TRUE(rig.voice(0).playing);
}

TEST(WorldAmbience, LeavesTheLoopsAloneWhileThePanelIsClosedAndUpdatesOncePerIndex) {
    AmbienceRig rig;
    // An ambience of its own, so that the index of each update is the test's to choose.
    WorldAmbience ambience(*rig.context);
    ambience.initialize(*rig.context, rig.timing());
    const auto run = [&](std::uint64_t frame) {
        FrameTiming t;
        t.frame = frame;
        ambience.update(*rig.context, t);
    };
    run(5);
    EXPECT_EQ(ambience.mode(), WorldAmbience::Mode::running);
    rig.shared.oyunici_panel_acik = Var{0};
    run(6);
    // With the player panel closed, the ambience idles and leaves the street loop playing.
    EXPECT_EQ(ambience.mode(), WorldAmbience::Mode::idle);
    EXPECT_TRUE(rig.audio.playing(rig.shared.street_sound));

    rig.shared.oyunici_panel_acik = Var{1024};
    rig.shared.gameover_panel_acik = Var{1024};
    run(6);
    // Indices 6 and 5 are not newer than the last one run, so neither call changes anything; index
    // 7 runs and stops the loops because of the gameover panel.
    run(5);
    EXPECT_EQ(ambience.mode(), WorldAmbience::Mode::idle);
    run(7);
    EXPECT_EQ(ambience.mode(), WorldAmbience::Mode::stopped);
    EXPECT_FALSE(rig.audio.playing(rig.shared.street_sound));

    // A full freeze returns before the update is counted, so the same index runs once it ends.
    rig.shared.gameover_panel_acik = Var{0};
    rig.shared.freeze_mode = Var{2048};
    run(8);
    EXPECT_EQ(ambience.mode(), WorldAmbience::Mode::stopped);
    rig.shared.freeze_mode = Var{0};
    run(8);
    EXPECT_EQ(ambience.mode(), WorldAmbience::Mode::running);
    ambience.teardown(*rig.context);
}

TEST(WorldAmbience, TheHelicopterLoopFollowsTheHelicopterOnlyWhilePlaying) {
    AmbienceRig rig;
    const auto heli = rig.find("GMA_heli_govde");
    // Tuning is called directly, outside an update, and sets the helicopter loop's volume and
    // balance.
    tune_world_helicopter(*rig.context, heli);
    rig.update();
    const auto loop = rig.shared.helicopter_sound;
    EXPECT_FLOAT_EQ(rig.audio.state(loop).volume, 4.0f);
    // The camera 7500 from the helicopter, level with it and looking along +y: half volume, full left.
    const auto h = physics::body_source(rig.physics->body(heli).position);
    rig.shared.camera_position = ScriptVec{h.x - Var{7500 * 1024}, h.y, h.z};
    rig.shared.camera_angles = ScriptVec{Var{90 * 1024}, Var{0}, Var{0}};
    // The camera target's z decides the height fade, so it is put level with the helicopter.
    rig.physics->body(rig.ids.p_camera_target).position.z = h.z.to_double();
    tune_world_helicopter(*rig.context, heli);
    EXPECT_FLOAT_EQ(rig.audio.state(loop).volume, 50.0f);
    EXPECT_FLOAT_EQ(rig.audio.state(loop).balance, 50.0f);

    rig.actors->teardown(*rig.context);
    EXPECT_EQ(rig.shared.helicopter_sound, 0u);
    EXPECT_FALSE(rig.audio.playing(loop));
    tune_world_helicopter(*rig.context, heli);
    // After teardown the handle is 0, and tuning again leaves the stopped voice's state as it was.
    EXPECT_FLOAT_EQ(rig.audio.state(loop).volume, 50.0f);
}

}  // namespace
}  // namespace vrel::game
