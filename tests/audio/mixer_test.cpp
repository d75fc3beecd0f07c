/*
 * Checks the Audio mixer: in offline mode render fills a caller's interleaved stereo buffer, and
 * in device mode the SDL dummy driver pulls frames itself. feed_audio_stream hands rendered blocks
 * to a sink callback. The cases pin the output-rate limits, 32 voices behind handles that keep
 * counting, argument checks that change nothing, position stepping from the rates and the
 * frequency percentage, balance, linear interpolation at clip ends and loop seams, master volume
 * applied before clamping, and a failed hand-over that stops all voices and poisons later plays.
 */
#include <SDL3/SDL.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <thread>
#include <vector>

#include "audio/audio.hpp"
#include "audio/audio_stream_feed.hpp"

namespace vrel::audio {
namespace {

using testing::ElementsAre;
using testing::FloatEq;

// Wraps a Clip in the shared const pointer type that play takes.
ClipPtr make_clip(std::int32_t rate, std::uint32_t channels, std::vector<float> samples) {
    return std::make_shared<const Clip>(Clip{rate, channels, std::move(samples)});
}

ClipPtr constant_clip(float value, std::size_t frames = 1000, std::int32_t rate = 48000) {
    return make_clip(rate, 1, std::vector<float>(frames, value));
}

// Two floats per frame, left then right, as render expects.
std::vector<float> render(Audio& audio, std::size_t frames) {
    std::vector<float> out(2 * frames);
    audio.render(out);
    return out;
}

// Gives the message of any std::exception, or "no error", so a refusal can be compared as text.
template <typename F>
std::string error_of(F&& action) {
    try {
        action();
    } catch (const std::exception& error) {
        return error.what();
    }
    return "no error";
}

TEST(Mixer, OutputRateLimitsInBothModes) {
    for (const Mode mode : {Mode::offline, Mode::device}) {
        SCOPED_TRACE(static_cast<int>(mode));
        EXPECT_EQ(error_of([&] { Audio audio(999, mode); }), "invalid audio output sample rate");
        EXPECT_EQ(error_of([&] { Audio audio(384001, mode); }), "invalid audio output sample rate");
        for (const int rate : {1000, 384000}) {
            Audio audio(rate, mode);
            EXPECT_EQ(audio.output_rate(), rate);
            EXPECT_EQ(audio.mode(), mode);
        }
    }
    Audio offline(48000, Mode::offline);
    EXPECT_EQ(offline.driver(), "");
    EXPECT_EQ(offline.device(), "");
    EXPECT_EQ(offline.master_volume(), 100.0f);
}

// Only 32 voices exist. The 33rd play returns 0 but still uses up handle 33, so after stop(7) the
// next play gets 34 and reuses voice 7's slot.
TEST(Mixer, ThirtyThirdSoundFindsNoVoiceButUsesAHandle) {
    Audio audio(48000, Mode::offline);
    const ClipPtr clip = constant_clip(0.0f);
    for (std::uint64_t expected = 1; expected <= 32; ++expected) EXPECT_EQ(audio.play(clip, 50, 0, true), expected);
    EXPECT_EQ(audio.play(clip, 50, 0, true), 0u);
    EXPECT_EQ(audio.active_voices(), 32);
    audio.stop(7);
    EXPECT_EQ(audio.active_voices(), 31);
    EXPECT_EQ(audio.play(clip, 50, 0, true), 34u);
    // Handle 7's voice was reused: the old handle reaches nothing now.
    EXPECT_FALSE(audio.playing(7));
    // A stale handle reads as unknown, with volume 0, and stopping it again leaves voice 34
    // playing.
    EXPECT_EQ(audio.state(7).volume, 0.0f);
    EXPECT_TRUE(audio.playing(34));
    audio.stop(7);
    EXPECT_TRUE(audio.playing(34));
    audio.stop_all();
    EXPECT_EQ(audio.active_voices(), 0);
}

TEST(Mixer, PlayRefusesBadArgumentsBeforeChangingAnything) {
    Audio audio(48000, Mode::offline);
    const ClipPtr clip = constant_clip(0.5f);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(error_of([&] { audio.play(nullptr, 50, 0, false); }), "null audio clip");
    EXPECT_EQ(error_of([&] {
                  audio.play(make_clip(48000, 3, {0, 0, 0}), 50, 0, false);
              }),
              "invalid mono/stereo audio clip");
    EXPECT_EQ(error_of([&] {
                  audio.play(make_clip(48000, 2, {0, 0, 0}), 50, 0, false);
              }),
              "invalid mono/stereo audio clip");
    EXPECT_EQ(error_of([&] { audio.play(make_clip(999, 1, {0}), 50, 0, false); }), "invalid mono/stereo audio clip");
    EXPECT_EQ(error_of([&] { audio.play(clip, 100.5f, 0, false); }), "audio volume is outside its supported range");
    EXPECT_EQ(error_of([&] { audio.play(clip, nan, 0, false); }), "audio volume is outside its supported range");
    EXPECT_EQ(error_of([&] { audio.play(clip, 50, -101, false); }), "audio balance is outside its supported range");
    EXPECT_EQ(error_of([&] { audio.set_master_volume(-1); }), "audio master volume is outside its supported range");
    // The refused master volume left the old value in place.
    EXPECT_EQ(audio.master_volume(), 100.0f);
    // None of the refusals used a handle.
    EXPECT_EQ(audio.play(clip, 100, -100, false), 1u);
    // The samples themselves are not scanned by play.
    EXPECT_NE(audio.play(make_clip(48000, 1, {nan}), 0, 100, false), 0u);
}

TEST(Mixer, StepFollowsRatesAndFrequency) {
    Audio audio(48000, Mode::offline);
    // The position advances by clip rate / output rate × frequency / 100 per output frame:
    // 24000/48000 × 100/100 = 0.5. At frequency 200 the step becomes 1.0, giving 1.5 and then 3.5.
    const std::uint64_t h = audio.play(constant_clip(0.0f, 1000, 24000), 100, 0, false);
    render(audio, 1);
    EXPECT_EQ(audio.state(h).position, 0.5);
    audio.tune(h, 0, 200, 0);
    render(audio, 1);
    EXPECT_EQ(audio.state(h).position, 1.5);
    render(audio, 2);
    EXPECT_EQ(audio.state(h).position, 3.5);
}

TEST(Mixer, TuneChangesOnlyNonZeroSettingsOfAPlayingVoice) {
    Audio audio(48000, Mode::offline);
    const std::uint64_t h = audio.play(constant_clip(0.5f, 4), 40, 20, false);
    // Zero means "keep". Volume, frequency and balance are changed only by nonzero arguments, and
    // a refused value throws before anything changes.
    audio.tune(h, 0, 0, 0);
    VoiceState s = audio.state(h);
    EXPECT_EQ(s.volume, 40.0f);
    EXPECT_EQ(s.frequency, 100.0f);
    EXPECT_EQ(s.balance, 20.0f);
    audio.tune(h, 50, 0, 0);
    s = audio.state(h);
    EXPECT_EQ(s.volume, 50.0f);
    EXPECT_EQ(s.frequency, 100.0f);
    EXPECT_EQ(s.balance, 20.0f);
    audio.tune(h, 0, 1000, -30);
    EXPECT_EQ(audio.state(h).frequency, 1000.0f);
    EXPECT_EQ(audio.state(h).balance, -30.0f);
    EXPECT_EQ(error_of([&] { audio.tune(h, 0, 5, 0); }), "audio frequency is outside its supported range");
    EXPECT_EQ(error_of([&] { audio.tune(h, 0, 1000.5f, 0); }), "audio frequency is outside its supported range");
    EXPECT_EQ(error_of([&] { audio.tune(h, -1, 0, 0); }), "audio volume is outside its supported range");
    EXPECT_EQ(error_of([&] { audio.tune(h, 0, 0, 100.5f); }), "audio balance is outside its supported range");
    audio.tune(0, 10, 10, 10);  // handle 0: nothing

    // A stopped voice keeps its last settings, and tune neither restarts it nor changes them.
    audio.stop(h);
    audio.tune(h, 90, 300, 90);
    s = audio.state(h);
    EXPECT_FALSE(s.playing);
    EXPECT_EQ(s.volume, 50.0f);
    EXPECT_EQ(s.frequency, 1000.0f);
    EXPECT_EQ(s.balance, -30.0f);
}

TEST(Mixer, BalanceAttenuatesTheFarSide) {
    struct Case {
        float balance;
        float left;
        float right;
    };
    // Volume 50 scales 1.0 to 0.5. Positive balance attenuates the left side and negative the
    // right: 50 gives 0.5 × (1 − 50/100) = 0.25, and 100 silences that side.
    for (const Case& c : {Case{100, 0.0f, 0.5f}, Case{-100, 0.5f, 0.0f}, Case{50, 0.25f, 0.5f}, Case{-50, 0.5f, 0.25f},
                          Case{0, 0.5f, 0.5f}}) {
        SCOPED_TRACE(c.balance);
        Audio audio(48000, Mode::offline);
        audio.play(constant_clip(1.0f), 50, c.balance, true);
        EXPECT_THAT(render(audio, 1), ElementsAre(FloatEq(c.left), FloatEq(c.right)));
    }
}

TEST(Mixer, StereoClipKeepsItsSides) {
    Audio audio(1000, Mode::offline);
    audio.play(make_clip(1000, 2, {0.25f, -0.5f, 0.75f, 0.1f}), 100, 0, true);
    // Two frames looped at matching rates: the third output frame repeats the first.
    EXPECT_THAT(render(audio, 3), ElementsAre(0.25f, -0.5f, 0.75f, 0.1f, 0.25f, -0.5f));
}

TEST(Mixer, NonLoopingClipEndsOnItsLastFrame) {
    Audio audio(1000, Mode::offline);
    const std::uint64_t h = audio.play(make_clip(1000, 1, {0.1f, 0.2f, 0.4f, 0.8f}), 100, 0, false);
    audio.tune(h, 0, 50, 0);  // half speed: every other output frame is interpolated
    std::vector<float> out = render(audio, 10);
    // Left samples at positions 0, 0.5 … 3.5: the half steps average neighbours, 3.5 blends the
    // last frame with itself, and position 4 is past the end, so it plays silence.
    const std::vector<float> left = {out[0], out[2], out[4], out[6], out[8], out[10], out[12], out[14], out[16]};
    EXPECT_THAT(left, ElementsAre(FloatEq(0.1f), FloatEq(0.15f), FloatEq(0.2f), FloatEq(0.3f), FloatEq(0.4f),
                                  FloatEq(0.6f), FloatEq(0.8f), FloatEq(0.8f), 0.0f));
    EXPECT_FALSE(audio.playing(h));
    EXPECT_EQ(audio.state(h).position, 4.0);

    // At the clip's own speed: four frames, the last interpolated with itself.
    const std::uint64_t g = audio.play(make_clip(1000, 1, {0.1f, 0.2f, 0.4f, 0.8f}), 100, 0, false);
    out = render(audio, 6);
    // After the fourth frame the voice ends and the rest is silence. rendered_frames counts all 10
    // + 6 output frames, silent ones included.
    EXPECT_THAT(out, ElementsAre(0.1f, 0.1f, 0.2f, 0.2f, 0.4f, 0.4f, 0.8f, 0.8f, 0.0f, 0.0f, 0.0f, 0.0f));
    EXPECT_FALSE(audio.playing(g));
    const VoiceState s = audio.state(g);
    EXPECT_EQ(s.volume, 100.0f);
    EXPECT_EQ(s.position, 4.0);
    EXPECT_EQ(audio.rendered_frames(), 16u);
}

TEST(Mixer, LoopingClipInterpolatesAcrossTheSeam) {
    Audio audio(1000, Mode::offline);
    const std::uint64_t h = audio.play(make_clip(1000, 1, {0.0f, 0.4f, 0.8f}), 100, 0, true);
    audio.tune(h, 0, 50, 0);
    const std::vector<float> out = render(audio, 8);
    std::vector<float> left;
    for (std::size_t i = 0; i < out.size(); i += 2) left.push_back(out[i]);
    // At position 2.5 the last frame 0.8 blends with the wrapped first frame 0.0 to give 0.4.
    // Eight half steps reach 4.0, which wraps to 1.0.
    EXPECT_THAT(left, ElementsAre(FloatEq(0.0f), FloatEq(0.2f), FloatEq(0.4f), FloatEq(0.6f), FloatEq(0.8f),
                                  FloatEq(0.4f), FloatEq(0.0f), FloatEq(0.2f)));
    EXPECT_TRUE(audio.playing(h));
    EXPECT_EQ(audio.state(h).position, 1.0);
    // At frequency 1000 the step is 10 frames: 1 + 10 = 11, and 11 mod 3 = 2.
    audio.tune(h, 0, 1000, 0);  // 10 frames a step wraps by the remainder
    render(audio, 1);
    EXPECT_EQ(audio.state(h).position, 2.0);
}

TEST(Mixer, MasterVolumeScalesBeforeTheClamp) {
    Audio audio(48000, Mode::offline);
    audio.play(constant_clip(0.8f), 100, 0, true);
    audio.set_master_volume(50);
    // Master 50 scales 0.8 to 0.4. With two voices the sum 1.6 is scaled to 0.8, so the master
    // applies to the mix, and a sum beyond ±1 at full master clamps to ±1.
    EXPECT_THAT(render(audio, 1), ElementsAre(FloatEq(0.4f), FloatEq(0.4f)));
    audio.play(constant_clip(0.8f), 100, 0, true);
    EXPECT_THAT(render(audio, 1), ElementsAre(FloatEq(0.8f), FloatEq(0.8f)));
    audio.set_master_volume(100);
    audio.stop_all();
    audio.play(constant_clip(-0.9f), 100, 0, true);
    audio.play(constant_clip(-0.9f), 100, 0, true);
    EXPECT_THAT(render(audio, 1), ElementsAre(-1.0f, -1.0f));
    audio.stop_all();
    audio.play(constant_clip(1.0f), 100, 0, true);
    audio.play(constant_clip(1.0f), 100, 0, true);
    EXPECT_THAT(render(audio, 1), ElementsAre(1.0f, 1.0f));
}

TEST(Mixer, RenderNeedsOfflineModeAndWholeFrames) {
    Audio audio(48000, Mode::offline);
    std::vector<float> three(3);
    // Three floats do not form whole stereo frames.
    EXPECT_EQ(error_of([&] { audio.render(three); }), "audio output requires complete stereo frames");
    Audio device(48000, Mode::device);
    std::vector<float> two(2);
    // In device mode the stream drives mixing, so manual render is refused.
    EXPECT_EQ(error_of([&] { device.render(two); }), "manual audio render requires offline mode");
}

TEST(Mixer, StateOfAnUnknownHandle) {
    Audio audio(48000, Mode::offline);
    // Handle 0 and a never-issued handle both give the default state: not playing, volume 0,
    // frequency 100.
    for (const std::uint64_t handle : {std::uint64_t{0}, std::uint64_t{99}}) {
        const VoiceState s = audio.state(handle);
        EXPECT_FALSE(s.playing);
        EXPECT_FALSE(s.loop);
        EXPECT_EQ(s.position, 0.0);
        EXPECT_EQ(s.volume, 0.0f);
        EXPECT_EQ(s.frequency, 100.0f);
        EXPECT_EQ(s.balance, 0.0f);
        EXPECT_FALSE(audio.playing(handle));
    }
}

// Records the byte size of each block handed over. fail_after is the index of the block to refuse,
// with -1 meaning never; the refusal sets SDL's error text for the mixer to pick up.
struct RecordingSink {
    std::vector<int> blocks;
    int fail_after = -1;

    static bool put(void* context, const float*, int bytes) {
        auto& sink = *static_cast<RecordingSink*>(context);
        if (static_cast<int>(sink.blocks.size()) == sink.fail_after) {
            SDL_SetError("stream refused the block");
            return false;
        }
        sink.blocks.push_back(bytes);
        return true;
    }
};

TEST(MixerStream, RequestsAreMetInBlocksOfAtMost1024Frames) {
    Audio audio(48000, Mode::offline);
    RecordingSink sink;
    feed_audio_stream(audio, 9000, &RecordingSink::put, &sink);
    // Requests are in bytes, at 8 bytes per stereo frame: 9000 bytes become 1024 frames (8192)
    // plus 101 frames (808).
    EXPECT_THAT(sink.blocks, ElementsAre(8192, 808));
    // The 3 extra bytes are rounded up to one whole 8-byte frame, which rendered_frames confirms
    // as 1024 + 1.
    feed_audio_stream(audio, 8192 + 3, &RecordingSink::put, &sink);
    EXPECT_THAT(sink.blocks, ElementsAre(8192, 808, 8192, 8));
    EXPECT_EQ(audio.rendered_frames(), 1024u + 101u + 1024u + 1u);
}

TEST(MixerStream, AFailedHandOverStopsEverything) {
    Audio audio(48000, Mode::offline);
    const ClipPtr clip = constant_clip(0.5f);
    audio.play(clip, 100, 0, true);
    audio.play(clip, 100, 0, true);
    RecordingSink sink{.fail_after = 1};
    // The first block passes and the second is refused after it was mixed, hence 2048 frames. The
    // error is kept, every voice stops, and each later play throws AudioDeviceError with "audio
    // output: " before SDL's text.
    feed_audio_stream(audio, 20000, &RecordingSink::put, &sink);
    EXPECT_EQ(sink.blocks.size(), 1u);
    EXPECT_EQ(audio.error(), "stream refused the block");
    EXPECT_EQ(audio.active_voices(), 0);
    EXPECT_EQ(audio.rendered_frames(), 2048u);
    EXPECT_EQ(error_of([&] { audio.play(clip, 100, 0, true); }), "audio output: stream refused the block");
    EXPECT_THROW(audio.play(clip, 100, 0, true), AudioDeviceError);
    // Nothing more is mixed once the stream failed.
    feed_audio_stream(audio, 20000, &RecordingSink::put, &sink);
    EXPECT_EQ(audio.rendered_frames(), 2048u);
    EXPECT_FALSE(audio.playing(1));
    // Voice 1 no longer plays, but its state still reports its last volume.
    EXPECT_EQ(audio.state(1).volume, 100.0f);
}

TEST(MixerDevice, DummyDriverPullsFramesThroughTheCallback) {
    Audio audio(48000, Mode::device);
    EXPECT_EQ(audio.driver(), "dummy");
    EXPECT_FALSE(audio.device().empty());
    // The stream may have pulled silence before the sound starts; wait for frames after it.
    const std::uint64_t h = audio.play(constant_clip(0.5f, 480000), 100, 0, true);
    const std::uint64_t before = audio.rendered_frames();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Polls for up to 10 s until the callback has rendered enough frames and the voice's position
    // has moved.
    while ((audio.rendered_frames() < before + 4800 || audio.state(h).position == 0.0) &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_GE(audio.rendered_frames(), before + 4800);
    EXPECT_GT(audio.state(h).position, 0.0);
    EXPECT_TRUE(audio.playing(h));
    EXPECT_EQ(audio.error(), "");
}

}  // namespace
}  // namespace vrel::audio
