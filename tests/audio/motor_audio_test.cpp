/*
 * Exercises MotorAudio, which turns one MotorInput per update into looping engine, road, skid and
 * reverse voices plus one-shot backfires on an Audio mixer, and records its progress in
 * MotorState. The fixture builds one offline mixer and one MotorAudio on it. After each update it
 * reads both the live state through s and the mixer's own view of each handle, so bookkeeping and
 * actual playback are both checked. Expected numbers are raw Var integers with 1024 per unit, and
 * each update covers half a tick unless a test sets step. Level, pitch, mix, ramps and fades carry
 * over between updates, so the order of updates matters throughout.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "audio/motor_audio.hpp"

namespace vrel::audio {
namespace {

using physics::Var;

// Truncates value × 1024 toward zero, so pct(100) is raw 102400 and pct(6.25) is 6400; percentages
// share the scale of gear, where one whole unit is 1024.
constexpr Var pct(double value) {
    return Var(static_cast<std::int32_t>(value * 1024));
}
constexpr Var gear(int number) {
    return Var(number * 1024);
}

// A constant 0.25 mono tone at 48000 Hz; 4800 frames is a tenth of a second, and each call makes a
// separate shared clip.
ClipPtr tone_clip(std::size_t frames = 4800) {
    return std::make_shared<const Clip>(Clip{48000, 1, std::vector<float>(frames, 0.25f)});
}

MotorClips motor_clips() {
    return {tone_clip(), tone_clip(), tone_clip(), tone_clip(), tone_clip(), tone_clip(), tone_clip()};
}

// A step of 512 is half a tick; every per-update amount in these tests, such as the 6400 ramp
// increase, assumes it unless a test sets step itself.
MotorInput base_input() {
    MotorInput input;
    input.step = Var(512);
    return input;
}

class MotorAudioTest : public testing::Test {
protected:
    // Declared before motor so it is built first and destroyed last: motor is built on it, and
    // MotorAudio's destructor stops its voices while the mixer still exists.
    Audio mixer{48000, Mode::offline};
    MotorAudio motor{mixer, motor_clips()};
    // A reference to live state, so reading s right after an update shows that update's values.
    const MotorState& s = motor.state();

    // Feeds the same input times times and returns only the last result, so a start reported by an
    // earlier update is lost.
    MotorUpdate run(const MotorInput& input, int times = 1) {
        MotorUpdate last;
        for (int i = 0; i < times; ++i) last = motor.update(input);
        return last;
    }
    VoiceState voice(std::uint64_t handle) const { return mixer.state(handle); }
    bool plays(std::uint64_t handle) const { return mixer.playing(handle); }
};

// Nulls each of the seven clip fields in turn on an otherwise valid set; every one must fail
// construction with the same message.
TEST(MotorAudioClips, EveryClipMustBeThereAndValid) {
    Audio mixer(48000, Mode::offline);
    for (ClipPtr MotorClips::*field :
         {&MotorClips::backfire, &MotorClips::throttle, &MotorClips::idle, &MotorClips::skid, &MotorClips::reverse,
          &MotorClips::sand_road, &MotorClips::asphalt_road}) {
        MotorClips missing = motor_clips();
        missing.*field = nullptr;
        try {
            MotorAudio motor(mixer, missing);
            ADD_FAILURE() << "accepted a missing clip";
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), "missing original motor/road audio clip");
        }
    }
    MotorClips odd = motor_clips();
    // Two channels but three samples, which do not divide into whole stereo frames.
    odd.asphalt_road = std::make_shared<const Clip>(Clip{48000, 2, {0.0f, 0.0f, 0.0f}});
    EXPECT_THROW(
        {
            try {
                MotorAudio motor(mixer, odd);
            } catch (const std::runtime_error& error) {
                EXPECT_STREQ(error.what(), "invalid mono/stereo audio clip");
                throw;
            }
        },
        std::runtime_error);
    MotorClips loud = motor_clips();
    loud.idle = std::make_shared<const Clip>(Clip{48000, 1, {0.0f, std::numeric_limits<float>::infinity()}});
    EXPECT_THROW(MotorAudio(mixer, loud), std::runtime_error);
}

// Each case changes one field of a valid input; a refused update must throw and leave level at 0
// and no voice in the mixer, so nothing from bad input reaches state or sound.
TEST_F(MotorAudioTest, RefusesInputOutsideItsRanges) {
    struct Case {
        const char* label;
        void (*change)(MotorInput&);
    };
    // Gears 6 and 8 fail while 7 passes below, so the accepted gears are whole numbers 0 to 5 and
    // 7; vehicle_state takes only 0 or 1024, and 1433600 is 1400 × 1024, the first refused air
    // time.
    const std::vector<Case> refused = {
        {"gear 6", [](MotorInput& in) { in.gear = gear(6); }},
        {"gear 8", [](MotorInput& in) { in.gear = gear(8); }},
        {"gear -1", [](MotorInput& in) { in.gear = gear(-1); }},
        {"fractional gear", [](MotorInput& in) { in.gear = Var(1025); }},
        {"vehicle state 0.5", [](MotorInput& in) { in.vehicle_state = Var(512); }},
        {"negative freeze", [](MotorInput& in) { in.freeze = Var(-1); }},
        {"negative air time", [](MotorInput& in) { in.air_time = Var(-1); }},
        {"air time 1400", [](MotorInput& in) { in.air_time = Var(1433600); }},
        {"negative step", [](MotorInput& in) { in.step = Var(-1); }},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.label);
        MotorInput input = base_input();
        c.change(input);
        try {
            motor.update(input);
            ADD_FAILURE() << "accepted";
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), "invalid recovered motor audio input");
        }
        EXPECT_EQ(s.level, Var(0));
        EXPECT_EQ(mixer.active_voices(), 0);
    }
    // The highest values still accepted: gear 7, vehicle_state 1024, air time one raw step below
    // 1400 and freeze 0.
    MotorInput edge = base_input();
    edge.gear = gear(7);
    edge.vehicle_state = Var(1024);
    edge.air_time = Var(1433599);
    edge.freeze = Var(0);
    EXPECT_NO_THROW(motor.update(edge));
}

TEST_F(MotorAudioTest, LevelAndPitchCloseTheirGapsInTruncatedSteps) {
    MotorInput input = base_input();
    input.gear_acceleration = pct(100);
    input.sound_acceleration = pct(150);
    // level: gap x 614 / 1024, then / 2, each truncated; pitch likewise with 819,
    // clamped to at least 100 %.
    const std::vector<std::pair<std::int32_t, std::int32_t>> expected = {
        {30700, 102400}, {52195, 122875}, {67246, 135161}};
    // Level target 102400: 102400 × 614 / 1024 = 61400, halved to 30700. Pitch target 153600: its
    // first step gives only 61425, raised to the 102400 floor; then 51200 × 819 / 1024 = 40950,
    // halved, adds 20475 for 122875.
    for (const auto& [level, pitch] : expected) {
        motor.update(input);
        EXPECT_EQ(s.level.raw(), level);
        EXPECT_EQ(s.pitch.raw(), pitch);
        EXPECT_EQ(s.direction, Var(1024));
    }
    input.gear_acceleration = pct(0);
    motor.update(input);
    EXPECT_EQ(s.direction, Var(-1024));
    // -67246 x 614 / 1024 = -40321 and / 2 = -20160, truncated toward zero.
    EXPECT_EQ(s.level.raw(), 47086);
}

TEST_F(MotorAudioTest, AFullTickStepScalesTheApproachBySquareRootTwo) {
    MotorInput input = base_input();
    input.step = Var(1024);
    input.gear_acceleration = pct(100);
    motor.update(input);
    EXPECT_EQ(s.level.raw(), 43411);  // 30700 x var_sqrt(2.0) = 30700 x 1448 / 1024
    EXPECT_EQ(s.shift_ramp, pct(100));
}

// Each row is one update: started reports a new gear animation, a nonzero handle a backfire, and
// the ramp, reset to 0 on a start or on entering reverse, climbs 6400 per half tick.
TEST_F(MotorAudioTest, UpshiftsStartTheGearAnimationAndBackfire) {
    struct Step {
        int gear;
        bool started;
        bool backfire;
        std::int32_t shift_ramp;  // after the update
    };
    const std::vector<Step> steps = {
        {1, true, false, 6400},  // from neutral: no backfire
        {2, true, true, 6400},   // back to 0, then 6.25 % a half tick
        {2, false, false, 12800}, {3, true, true, 6400},  {2, false, false, 12800},  // a downshift keeps the ramp going
        {7, false, false, 6400},   // into reverse resets the ramp without a start
        {1, false, false, 12800},  // out of reverse is no upshift
        {0, false, false, 19200}, {5, true, false, 6400},
    };
    MotorInput input = base_input();
    for (const Step& step : steps) {
        SCOPED_TRACE(step.gear);
        input.gear = gear(step.gear);
        const MotorUpdate result = motor.update(input);
        EXPECT_EQ(result.started, step.started);
        EXPECT_EQ(result.handle != 0, step.backfire);
        EXPECT_EQ(s.shift_ramp.raw(), step.shift_ramp);
        EXPECT_EQ(s.last_gear, gear(step.gear));
        // A backfire is a one-shot voice at full volume, and MotorState keeps its handle.
        if (step.backfire) {
            EXPECT_EQ(s.backfire_handle, result.handle);
            const VoiceState v = voice(result.handle);
            EXPECT_TRUE(v.playing);
            EXPECT_FALSE(v.loop);
            EXPECT_EQ(v.volume, 100.0f);
        }
    }
    // From 6400 after gear 5, one update gives 12800 and sixteen more would reach 115200, but the
    // ramp stops at 102400, and staying in the same gear never restarts it.
    motor.update(input);
    EXPECT_EQ(run(input, 16).started, false);
    EXPECT_EQ(s.shift_ramp, pct(100));
}

TEST_F(MotorAudioTest, RoadLoopsFollowSpeedAndFadeOut) {
    MotorInput input = base_input();
    input.acceleration = pct(300);
    // At acceleration 300 the asphalt loop plays at volume 100 and frequency 125; on asphalt the
    // sand loop never gets a handle.
    motor.update(input);
    EXPECT_EQ(s.sand_handle, 0u);  // a fading loop that never played stays silent
    VoiceState asphalt = voice(s.asphalt_handle);
    EXPECT_TRUE(asphalt.loop);
    EXPECT_EQ(asphalt.volume, 100.0f);
    EXPECT_EQ(asphalt.frequency, 125.0f);

    struct Case {
        double acceleration;
        float volume;
        float frequency;
    };
    // The expected values fit volume = |acceleration| capped at 100 and frequency = 75 +
    // |acceleration| / 6 capped at 125: -50 gives 50 and 83.333, 40 gives 40 and 81.666; at 0 the
    // frequency drops to 75.
    for (const Case& c : {Case{1000, 100.0f, 125.0f}, Case{-50, 50.0f, 83.3330078125f}, Case{40, 40.0f, 81.666015625f},
                          Case{0, 40.0f, 75.0f}}) {  // volume 0 keeps the previous volume
        SCOPED_TRACE(c.acceleration);
        input.acceleration = pct(c.acceleration);
        motor.update(input);
        asphalt = voice(s.asphalt_handle);
        EXPECT_EQ(asphalt.volume, c.volume);
        EXPECT_EQ(asphalt.frequency, c.frequency);
    }

    input.acceleration = pct(40);
    motor.update(input);
    input.dirt_road = true;
    const std::uint64_t asphalt_handle = s.asphalt_handle;
    // The asphalt loop loses 12.5 per half tick, 40 to 27.5, 15 and 2.5, keeping its last
    // frequency, while the sand loop plays at the speed's volume of 40; one more step stops it.
    for (const float fading : {27.5f, 15.0f, 2.5f}) {
        motor.update(input);
        EXPECT_EQ(voice(asphalt_handle).volume, fading);
        EXPECT_EQ(voice(asphalt_handle).frequency, 81.666015625f);
        EXPECT_TRUE(plays(asphalt_handle));
        EXPECT_EQ(voice(s.sand_handle).volume, 40.0f);
    }
    motor.update(input);
    EXPECT_FALSE(plays(asphalt_handle));

    // In the air the sand loop fades too.
    input.air_time = Var(1024);
    // An air time of one whole unit, 1024 raw, starts the sand fade.
    motor.update(input);
    EXPECT_EQ(voice(s.sand_handle).volume, 27.5f);
    // Just below one unit the sand volume returns to 40 in one update, not by fading back.
    input.air_time = Var(1023);
    motor.update(input);
    EXPECT_EQ(voice(s.sand_handle).volume, 40.0f);
    EXPECT_FALSE(plays(s.asphalt_handle));
}

TEST_F(MotorAudioTest, LowGearMixesThrottleIntoIdle) {
    MotorInput input = base_input();
    input.gear = gear(1);
    input.race_started = true;
    input.up_held = true;
    input.gear_acceleration = pct(100);
    input.sound_acceleration = pct(150);

    motor.update(input);  // level 30700, pitch 102400, mix 0 -> volume 0 keeps the starting 10 %
    EXPECT_EQ(voice(s.low_gear_handle).volume, 10.0f);
    EXPECT_EQ(voice(s.low_gear_handle).frequency, 100.0f);
    EXPECT_EQ(voice(s.idle_handle).volume, 70.01953125f);  // 100 % - level
    // The mix rises 6400 per half-tick update while up is held.
    EXPECT_EQ(s.mix.raw(), 6400);

    motor.update(input);  // level 52195, pitch 122875, mix fraction 6400 x 1024 / 102400 = 64
    EXPECT_EQ(voice(s.low_gear_handle).volume, 3.185546875f);  // 52195 x 64 / 1024 = 3262
    EXPECT_EQ(voice(s.low_gear_handle).frequency, 119.9951171875f);
    // Idle takes 100 % minus level: 102400 - 52195 = 50205 raw; it and the low gear share the
    // pitch, 122875 / 1024.
    EXPECT_EQ(voice(s.idle_handle).volume, 49.0283203125f);
    EXPECT_EQ(voice(s.idle_handle).frequency, 119.9951171875f);
    EXPECT_EQ(s.mix.raw(), 12800);
    EXPECT_FALSE(s.skidding);

    input.up_held = false;  // coasting forward: a tenth of the level
    input.acceleration = pct(20);
    motor.update(input);                                      // level 67246
    EXPECT_EQ(voice(s.low_gear_handle).volume, 6.56640625f);  // 6724 raw
    EXPECT_EQ(s.mix, pct(10));

    // After the start, holding space sets skidding and plays the skid loop at 30; releasing it
    // stops that voice.
    input.space_held = true;
    motor.update(input);
    EXPECT_TRUE(s.skidding);
    EXPECT_EQ(voice(s.skid_handle).volume, 30.0f);
    input.space_held = false;
    motor.update(input);
    EXPECT_FALSE(s.skidding);
    EXPECT_FALSE(plays(s.skid_handle));

    // Before the start the handbrake does not skid.
    input.race_started = false;
    input.space_held = true;
    motor.update(input);
    EXPECT_FALSE(s.skidding);
    EXPECT_FALSE(plays(s.high_gear_handle));
    EXPECT_FALSE(plays(s.reverse_handle));
}

TEST_F(MotorAudioTest, HighGearsRaiseThePitchAboveItsStrainPoint) {
    MotorInput input = base_input();
    input.gear = gear(1);
    input.race_started = true;
    input.up_held = true;
    input.sound_acceleration = pct(300);
    motor.update(input);  // pitch 122850; the low gear's mix rises to 6400
    EXPECT_TRUE(plays(s.idle_handle));
    const std::uint64_t low = s.low_gear_handle;

    input.gear = gear(2);
    motor.update(input);  // pitch 196571: 196571 + 3 x (196571 - 179200)
    // Changing from gear 1 to 2 stops the low-gear and idle loops and starts the high-gear loop at
    // 50.
    EXPECT_FALSE(plays(low));
    EXPECT_FALSE(plays(s.idle_handle));
    // 179200 is 175 %: pitch above it counts four times, 196571 + 3 × 17371 = 248684 raw, 242.855
    // as frequency.
    VoiceState high = voice(s.high_gear_handle);
    EXPECT_TRUE(high.loop);
    EXPECT_EQ(high.volume, 50.0f);
    EXPECT_EQ(high.frequency, 242.85546875f);
    EXPECT_EQ(s.mix.raw(), 12800);

    motor.update(input);  // pitch clamped to 200 %
    // The clamped 204800 gives 204800 + 3 × 25600 = 281600 raw, a frequency of 275.
    EXPECT_EQ(voice(s.high_gear_handle).frequency, 275.0f);
    EXPECT_EQ(s.mix.raw(), 19200);

    input.gear = gear(3);
    input.gear_acceleration = pct(-10);  // level stays above its target: falling
    input.acceleration = pct(5);
    motor.update(input);
    EXPECT_EQ(s.direction, Var(-1024));
    // A falling level drops the mix straight to 10 %.
    EXPECT_EQ(s.mix, pct(10));
    input.up_held = false;  // coasting
    input.gear_acceleration = pct(50);
    run(input, 20);
    EXPECT_EQ(s.mix, pct(10));
    input.up_held = true;
    // With up held again, 10240 + 20 × 6400 passes 102400, so the mix stops at 100 %.
    run(input, 20);
    EXPECT_EQ(s.mix, pct(100));
}

TEST_F(MotorAudioTest, ReverseScalesFromLevelAndPitch) {
    MotorInput input = base_input();
    input.gear = gear(7);
    input.race_started = true;
    input.gear_acceleration = pct(200);
    motor.update(input);  // level 61400, pitch 102400
    VoiceState reverse = voice(s.reverse_handle);
    EXPECT_TRUE(reverse.loop);
    EXPECT_EQ(reverse.volume, 11.9453125f);       // 61400 x 204 / 1024 = 12232
    EXPECT_EQ(reverse.frequency, 129.98046875f);  // 102400 x 1331 / 1024 = 133100
    EXPECT_EQ(voice(s.idle_handle).volume, 40.0390625f);
    EXPECT_FALSE(s.skidding);
    // The approach would give 61400 + (143400 × 614 / 1024 = 85983) / 2 = 104391, clamped to
    // 102400.
    motor.update(input);  // level clamped to 100 %: the idle volume of 0 is ignored
    EXPECT_EQ(s.level, pct(100));
    EXPECT_EQ(voice(s.reverse_handle).volume, 19.921875f);
    EXPECT_EQ(voice(s.idle_handle).volume, 40.0390625f);
    EXPECT_TRUE(s.skidding);
    EXPECT_FALSE(plays(s.low_gear_handle));
    EXPECT_FALSE(plays(s.high_gear_handle));
}

TEST_F(MotorAudioTest, NeutralAfterTheStartIdlesOrFallsSilent) {
    MotorInput input = base_input();
    input.gear = gear(1);
    input.race_started = true;
    input.space_held = true;
    input.acceleration = pct(30);
    motor.update(input);
    EXPECT_EQ(mixer.active_voices(), 4);  // asphalt, low gear, idle, skid

    input.gear = gear(0);
    // In neutral after the start only idle remains, at volume 100 and frequency 100; skidding ends
    // though space is still held, and the asphalt level falls to 0.
    motor.update(input);
    EXPECT_EQ(mixer.active_voices(), 1);
    EXPECT_FALSE(s.skidding);
    EXPECT_EQ(voice(s.idle_handle).volume, 100.0f);
    EXPECT_EQ(voice(s.idle_handle).frequency, 100.0f);
    EXPECT_EQ(s.mix, pct(10));
    EXPECT_EQ(s.asphalt_level, Var(0));

    input.vehicle_state = Var(1024);
    motor.update(input);
    EXPECT_EQ(mixer.active_voices(), 0);
    // An upshift from 1 to 2 with vehicle_state 1024 still fires a backfire, which outlives the
    // loops going silent in neutral.
    input.gear = gear(1);
    input.vehicle_state = Var(0);
    motor.update(input);
    input.gear = gear(2);
    input.vehicle_state = Var(1024);
    const MotorUpdate shift = motor.update(input);
    input.gear = gear(0);
    motor.update(input);
    EXPECT_EQ(mixer.active_voices(), 1);  // only the backfire
    EXPECT_TRUE(plays(shift.handle));
}

TEST_F(MotorAudioTest, FreezeMutesUntilTheUpdateAfterItEnds) {
    MotorInput input = base_input();
    input.gear = gear(1);
    input.acceleration = pct(10);
    motor.update(input);
    EXPECT_EQ(mixer.active_voices(), 3);

    input.freeze = Var(1024);
    input.gear = gear(2);  // the backfire of this upshift survives the mute
    const MotorUpdate frozen = motor.update(input);
    EXPECT_TRUE(frozen.started);
    EXPECT_TRUE(s.muted);
    EXPECT_EQ(mixer.active_voices(), 1);
    EXPECT_TRUE(plays(frozen.handle));
    const Var level = s.level;

    motor.update(input);  // still frozen
    input.freeze = Var(0);
    input.gear = gear(3);
    const MotorUpdate thawed = motor.update(input);  // only clears the mute
    EXPECT_FALSE(thawed.started);
    EXPECT_FALSE(s.muted);
    EXPECT_EQ(s.level, level);
    // The thawing update ignored gear 3, so last_gear stays 2 and the next update counts 2 to 3 as
    // an upshift.
    EXPECT_EQ(s.last_gear, gear(2));
    EXPECT_EQ(mixer.active_voices(), 1);

    EXPECT_TRUE(motor.update(input).started);
    EXPECT_EQ(mixer.active_voices(), 5);  // two backfires, asphalt, low gear and idle
}

TEST_F(MotorAudioTest, ThirtyTwoBackfiresStillPlayingLeaveNoSlot) {
    MotorInput input = base_input();
    input.gear = gear(1);
    motor.update(input);
    for (int i = 0; i < 33; ++i) {
        SCOPED_TRACE(i);
        MotorInput up = input;
        up.gear = gear(2);
        up.ghost_reset = true;  // muted at once, so only backfires keep voices
        const MotorUpdate shift = motor.update(up);
        EXPECT_TRUE(shift.started);
        // The mixer here holds 32 voices, so the 33rd backfire gets handle 0 while started stays
        // true and backfire_handle records the 0.
        EXPECT_EQ(shift.handle != 0, i < 32);
        EXPECT_EQ(s.backfire_handle, shift.handle);
        // Each round takes four updates: the muted upshift, one that only clears the mute, a muted
        // update back in first gear so last_gear is 1 again, and one clearing that mute, so the
        // next round again shifts from 1 to 2.
        motor.update(input);  // clears the mute
        MotorInput down = input;
        down.ghost_reset = true;
        motor.update(down);  // back to first gear, muted
        motor.update(input);
    }
    EXPECT_EQ(mixer.active_voices(), 32);
}

TEST_F(MotorAudioTest, LoopsComeBackAfterTheMixerStoppedThem) {
    MotorInput input = base_input();
    input.gear = gear(1);
    motor.update(input);
    const std::uint64_t idle = s.idle_handle;
    // Stops every voice without MotorAudio taking part, then fills all 32 slots with unrelated
    // loops.
    mixer.stop_all();
    std::vector<std::uint64_t> others;
    for (int i = 0; i < 32; ++i) others.push_back(mixer.play(tone_clip(), 1, 0, true));
    motor.update(input);  // a full mixer: handles become 0, nothing throws
    EXPECT_EQ(s.idle_handle, 0u);
    EXPECT_EQ(s.low_gear_handle, 0u);
    mixer.stop_all();
    motor.update(input);
    EXPECT_TRUE(plays(s.idle_handle));
    // A larger handle shows a new voice was started rather than the old handle reused.
    EXPECT_GT(s.idle_handle, idle);
}

// Leaves a backfire and several loops playing, all of which the MotorAudio destructor must stop
// before the mixer is checked.
TEST(MotorAudioLifetime, DestructionStopsEverySound) {
    Audio mixer(48000, Mode::offline);
    {
        MotorAudio motor(mixer, motor_clips());
        MotorInput input = base_input();
        input.gear = gear(1);
        input.race_started = true;
        input.space_held = true;
        motor.update(input);
        input.gear = gear(2);
        motor.update(input);
        EXPECT_GT(mixer.active_voices(), 2);
    }
    EXPECT_EQ(mixer.active_voices(), 0);
}

}  // namespace
}  // namespace vrel::audio
