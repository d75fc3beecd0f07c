/*
 * Loads sounds through load_clip and checks the resulting Clip (rate, channel count, interleaved
 * float samples) against one half-second 22050 Hz tone converted by ffmpeg, oggenc and sox into
 * other formats. Refusal cases cover formats the mixer cannot play, rates outside 1000..384000,
 * three channels, empty or truncated data, cut Ogg streams, non-finite samples and missing
 * resources; each expects its own exact message text. validate_clip is also checked directly on
 * hand-built Clips, including the max_clip_samples bound. load_error turns an exception into its
 * text so that every case compares plain strings.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "audio/clip.hpp"
#include "sound_tools.hpp"
#include "support/assets/wrs3_writer.hpp"
#include "support/audio/wav_writer.hpp"
#include "support/temp_dir.hpp"

namespace vrel::audio {
namespace {

using test::run_sound_tool;
using testing::HasSubstr;
using testing::StartsWith;

// Returns the message, or "no error" when loading succeeds, so an accepted file shows up as a text
// mismatch instead of an uncaught exception.
std::string load_error(const std::filesystem::path& path) {
    try {
        load_clip(path);
    } catch (const std::runtime_error& error) {
        return error.what();
    }
    return "no error";
}

class ClipLoaderTest : public testing::Test {
protected:
    test::TempDir dir{"clips"};
    // Declared after dir, so the temp directory exists before the tone is written into it;
    // swapping the two members would write into a directory that does not exist yet.
    std::filesystem::path tone = test::make_tone_wav(dir.path());

    std::filesystem::path path(const std::string& name) const { return dir / name; }
    // Wraps the path in single quotes so it passes through the shell as one argument to the sound
    // tools.
    std::string quoted(const std::string& name) const { return "'" + path(name).string() + "'"; }
};

TEST_F(ClipLoaderTest, SameToneDecodesToSameLengthInEveryAcceptedFormat) {
    run_sound_tool("ffmpeg -y -loglevel error -i '" + tone.string() + "' -c:a pcm_f32le " + quoted("float.wav"));
    run_sound_tool("oggenc -Q -o " + quoted("tone.ogg") + " '" + tone.string() + "'");
    run_sound_tool("sox '" + tone.string() + "' -c 2 " + quoted("stereo.wav"));

    const ClipPtr pcm = load_clip(tone);
    EXPECT_EQ(pcm->sample_rate, 22050);
    EXPECT_EQ(pcm->channels, 1u);
    // 11025 frames at 22050 Hz is the half second the tone was made with.
    EXPECT_EQ(pcm->frames(), 11025u);
    for (const char* name : {"float.wav", "tone.ogg"}) {
        SCOPED_TRACE(name);
        const ClipPtr clip = load_clip(path(name));
        EXPECT_EQ(clip->sample_rate, 22050);
        EXPECT_EQ(clip->channels, 1u);
        // Ogg is lossy, so only format and length are compared; exact samples are compared for the
        // float WAV alone.
        EXPECT_EQ(clip->frames(), pcm->frames());
    }
    // 16-bit samples come through scaled by 1/32768, exactly as ffmpeg wrote them as floats.
    EXPECT_EQ(load_clip(path("float.wav"))->samples, pcm->samples);
    const ClipPtr stereo = load_clip(path("stereo.wav"));
    EXPECT_EQ(stereo->channels, 2u);
    EXPECT_EQ(stereo->samples.size(), 2 * pcm->frames());
    // sox copies the mono signal into both channels, so samples 20 and 21, the left and right of
    // frame 10, are equal.
    EXPECT_FLOAT_EQ(stereo->samples[20], stereo->samples[21]);
}

TEST_F(ClipLoaderTest, RefusesWhatTheMixerCannotPlay) {
    const std::string source = "'" + tone.string() + "'";
    struct Case {
        const char* name;
        std::string command;
    };
    // FLAC and AIFF are refused as formats, three.wav for its channel count, and slow, fast and
    // border for rates outside 1000..384000. All six share one message.
    const std::vector<Case> cases = {
        {"tone.flac", "sox " + source + " " + quoted("tone.flac")},
        {"tone.aiff", "sox " + source + " " + quoted("tone.aiff")},
        {"three.wav", "sox -n -r 22050 -c 3 -b 16 " + quoted("three.wav") + " synth 0.1 sine 440"},
        {"slow.wav", "sox -n -r 500 -c 1 -b 16 " + quoted("slow.wav") + " synth 0.5 sine 100"},
        {"fast.wav", "sox -n -r 400000 -c 1 -b 16 " + quoted("fast.wav") + " synth 0.01 sine 100"},
        {"border.wav", "sox -n -r 384001 -c 1 -b 16 " + quoted("border.wav") + " synth 0.01 sine 100"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        run_sound_tool(c.command);
        EXPECT_EQ(load_error(path(c.name)), path(c.name).string() + ": unsupported or oversized WAV/Ogg audio");
    }
    // The rate limits themselves are accepted.
    run_sound_tool("sox -n -r 1000 -c 1 -b 16 " + quoted("low.wav") + " synth 0.1 sine 100");
    // The inclusive bounds, 1000 and 384000, load and keep their rates.
    run_sound_tool("sox -n -r 384000 -c 1 -b 16 " + quoted("high.wav") + " synth 0.01 sine 100");
    EXPECT_EQ(load_clip(path("low.wav"))->sample_rate, 1000);
    EXPECT_EQ(load_clip(path("high.wav"))->sample_rate, 384000);
}

TEST_F(ClipLoaderTest, RefusesAHeaderAnnouncingNoFrames) {
    test::write_file(path("empty.wav"), test::wav_bytes({.samples = {}}));
    EXPECT_EQ(load_error(path("empty.wav")), path("empty.wav").string() + ": unsupported or oversized WAV/Ogg audio");
}

TEST_F(ClipLoaderTest, RefusesADataChunkCutShortOfItsHeader) {
    const std::string whole = test::read_file(tone);
    // Keeping half the bytes leaves the header's data length larger than the bytes present, which
    // is reported differently from an unsupported format.
    test::write_file(path("cut.wav"), whole.substr(0, whole.size() / 2));
    EXPECT_EQ(load_error(path("cut.wav")), path("cut.wav").string() + ": truncated or corrupt audio frames");

    // Float samples too, and a cut inside the last frame of a stereo file.
    std::vector<float> stereo(2 * 64, 0.25f);
    std::string bytes = test::wav_bytes({.encoding = test::WavEncoding::float32, .channels = 2, .samples = stereo});
    // Dropping 3 bytes leaves the last 4-byte float incomplete, inside the final stereo frame.
    test::write_file(path("cut_float.wav"), bytes.substr(0, bytes.size() - 3));
    EXPECT_EQ(load_error(path("cut_float.wav")),
              path("cut_float.wav").string() + ": truncated or corrupt audio frames");
}

TEST_F(ClipLoaderTest, RefusesACutOggStream) {
    run_sound_tool("oggenc -Q -o " + quoted("tone.ogg") + " '" + tone.string() + "'");
    const std::string whole = test::read_file(path("tone.ogg"));
    // Cut inside the audio pages the stream has no known length; cut inside
    // the codebook headers it does not open at all.
    test::write_file(path("cut.ogg"), whole.substr(0, whole.size() * 85 / 100));
    EXPECT_EQ(load_error(path("cut.ogg")), path("cut.ogg").string() + ": unsupported or oversized WAV/Ogg audio");
    test::write_file(path("headers.ogg"), whole.substr(0, 200));
    // After "audio decode: " comes the decoder's own text, so only the prefix is pinned.
    EXPECT_THAT(load_error(path("headers.ogg")), StartsWith(path("headers.ogg").string() + ": audio decode: "));
}

TEST_F(ClipLoaderTest, RefusesANonFiniteSample) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    test::write_file(path("nan.wav"),
                     test::wav_bytes({.encoding = test::WavEncoding::float32, .samples = {0.0f, 0.5f, nan, 0.1f}}));
    // This message carries no path, unlike the format and truncation errors.
    EXPECT_EQ(load_error(path("nan.wav")), "non-finite audio sample");
}

TEST_F(ClipLoaderTest, ReportsTheDecoderTextForBytesItCannotOpen) {
    test::write_file(path("noise.wav"), "this is not a sound file at all");
    EXPECT_THAT(load_error(path("noise.wav")), StartsWith(path("noise.wav").string() + ": audio decode: "));
    // Requires some decoder text after the prefix, not just the prefix itself.
    EXPECT_GT(load_error(path("noise.wav")).size(), (path("noise.wav").string() + ": audio decode: ").size());

    const std::string ogg_start = "OggS";
    test::write_file(path("stub.ogg"), ogg_start);
    // Only the path prefix is checked for a stream that is nothing but the four-byte capture
    // pattern.
    EXPECT_THAT(load_error(path("stub.ogg")), StartsWith(path("stub.ogg").string() + ": "));
}

TEST_F(ClipLoaderTest, AMissingResourceNamesItsPath) {
    // A missing file is reported with its path quoted inside "resource '…': ".
    EXPECT_THAT(load_error(path("absent.wav")), StartsWith("resource '" + path("absent.wav").string() + "': "));
}

TEST_F(ClipLoaderTest, ReadsAContainerMember) {
    const std::string wav = test::read_file(tone);
    // The container holds one member, which load_clip addresses as "<container>::<member>".
    const test::Bytes container = test::write_wrs3({{"motor_tone.wav", test::Bytes(wav.begin(), wav.end())}});
    test::write_file(path("sounds.wrs"), std::string(container.begin(), container.end()));

    const ClipPtr clip = load_clip(path("sounds.wrs").string() + "::motor_tone.wav");
    EXPECT_EQ(clip->frames(), 11025u);
    // The member decodes to exactly the same samples as the same WAV loaded from disk.
    EXPECT_EQ(clip->samples, load_clip(tone)->samples);
    const std::string missing = path("sounds.wrs").string() + "::none.wav";
    EXPECT_THAT(load_error(missing), StartsWith("resource '" + missing + "': "));
}

TEST_F(ClipLoaderTest, ExactSamplesOfAWrittenFile) {
    test::write_file(path("ramp.wav"), test::wav_bytes({.encoding = test::WavEncoding::float32,
                                                        .channels = 2,
                                                        .sample_rate = 1000,
                                                        .samples = {-1.0f, 1.0f, 0.5f, -0.25f, 2.0f, 0.0f}}));
    const ClipPtr clip = load_clip(path("ramp.wav"));
    EXPECT_EQ(clip->sample_rate, 1000);
    // Float files come through unscaled, values beyond full scale included.
    EXPECT_THAT(clip->samples, testing::ElementsAre(-1.0f, 1.0f, 0.5f, -0.25f, 2.0f, 0.0f));
}

// Each Clip is {rate, channels, samples}. The cases show accepted rates of 1000..384000, one or
// two channels, a non-empty sample list whose size is a multiple of the channel count, and finite
// values; a null error means the clip must be accepted.
TEST(ValidateClip, ChecksTheMixerLimits) {
    struct Case {
        const char* label;
        Clip clip;
        const char* error;
    };
    const float inf = std::numeric_limits<float>::infinity();
    const std::vector<Case> cases = {
        {"mono", {1000, 1, {0.5f}}, nullptr},
        {"stereo at the top rate", {384000, 2, {0.5f, -0.5f}}, nullptr},
        {"rate below", {999, 1, {0.5f}}, "invalid mono/stereo audio clip"},
        {"rate above", {384001, 1, {0.5f}}, "invalid mono/stereo audio clip"},
        {"no channels", {1000, 0, {0.5f}}, "invalid mono/stereo audio clip"},
        {"three channels", {1000, 3, {0.5f, 0.5f, 0.5f}}, "invalid mono/stereo audio clip"},
        {"empty", {1000, 1, {}}, "invalid mono/stereo audio clip"},
        {"partial frame", {1000, 2, {0.5f, 0.5f, 0.5f}}, "invalid mono/stereo audio clip"},
        {"infinite", {1000, 1, {0.0f, inf}}, "non-finite audio sample"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        if (c.error == nullptr) {
            EXPECT_NO_THROW(validate_clip(c.clip));
        } else {
            try {
                validate_clip(c.clip);
                ADD_FAILURE() << "accepted";
            } catch (const std::runtime_error& error) {
                EXPECT_STREQ(error.what(), c.error);
            }
        }
    }
    // One sample past max_clip_samples; only the exception type is checked.
    Clip oversized{1000, 1, std::vector<float>(max_clip_samples + 1, 0.0f)};
    EXPECT_THROW(validate_clip(oversized), std::runtime_error);
}

}  // namespace
}  // namespace vrel::audio
