/*
 * Runs the audio diagnostic on generated WAV files and checks the four report lines it writes: the
 * resource's format and levels, an offline probe, the driver and mixer line, and what the device
 * stream rendered. The fixture writes each WAV into its own temp directory, and lines_of splits
 * the captured text so each line can be matched on its own. Bad durations and loader failures must
 * throw before any text is written, so a caller never gets a partial report.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "audio/audio_diagnostics.hpp"
#include "sound_tools.hpp"
#include "support/audio/wav_writer.hpp"
#include "support/temp_dir.hpp"

namespace vrel::audio {
namespace {

using testing::HasSubstr;
using testing::MatchesRegex;

// std::getline drops the trailing newline without yielding an empty last element, so a four-line
// report gives exactly four entries.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

class AudioDiagnosticTest : public testing::Test {
protected:
    test::TempDir dir{"inspect"};

    // Serializes the WavFile description to bytes and writes them under the fixture's directory;
    // the returned path is what the diagnostic is given.
    std::filesystem::path write_wav(const std::string& name, const test::WavFile& wav) {
        const std::filesystem::path path = dir / name;
        test::write_file(path, test::wav_bytes(wav));
        return path;
    }
};

TEST_F(AudioDiagnosticTest, DurationOutsideItsRangeFailsBeforeAnything) {
    // 0.05 and 0.0999 lie below 0.1 and 61 lies above 60; NaN fails every comparison, so it must
    // be refused as well. Each gets the same message, and the file is never opened.
    for (const double seconds : {0.05, 61.0, std::nan(""), 0.0999}) {
        std::ostringstream out;
        try {
            run_audio_diagnostic(dir / "absent.wav", seconds, false, out);
            ADD_FAILURE() << seconds << " accepted";
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), "audio diagnostic duration must be 0.1..60 seconds");
        }
        // The duration check runs before anything is written to the stream.
        EXPECT_EQ(out.str(), "");
    }
    // The bounds themselves pass the check and go on to load the sound.
    for (const double seconds : {0.1, 60.0}) {
        std::ostringstream out;
        try {
            run_audio_diagnostic(dir / "absent.wav", seconds, false, out);
            ADD_FAILURE() << "loaded a missing file";
        } catch (const std::runtime_error& error) {
            // A "resource '" error shows that the bound got past the range check and failed only
            // because the file is missing.
            EXPECT_THAT(error.what(), testing::StartsWith("resource '"));
        }
    }
}

TEST_F(AudioDiagnosticTest, ShortClipEndsDuringTheProbeUnlessItLoops) {
    // A ramp i/600: peak 299/600, rms sqrt(sum(i^2) / 600^2 / 300) = 0.28795...
    std::vector<float> ramp(300);
    // Sample i is i/600, so the peak is 299/600 = 0.4983333…; in float32 it prints as
    // 0.4983333349. At 8000 Hz, 300 frames last 0.0375 s.
    for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<float>(i) / 600.0f;
    const auto path =
        write_wav("short.wav", {.encoding = test::WavEncoding::float32, .sample_rate = 8000, .samples = ramp});

    std::ostringstream once;
    run_audio_diagnostic(path, 0.5, false, once);
    const std::vector<std::string> lines = lines_of(once.str());
    ASSERT_EQ(lines.size(), 4u) << once.str();
    EXPECT_EQ(lines[0], "audio_resource=" + path.string() +
                            " sample_rate=8000 channels=1 frames=300 seconds=0.0375 pcm_peak=0.4983333349"
                            " pcm_rms=0.2879533464");
    EXPECT_EQ(lines[1],
              "offline_probe frame_before_tune=256 frame_after_tune=300 frequency=125 loop=0 "
              "playing_before_stop=0 playing_after_stop=0");
    // The device name depends on the machine, so the expected text splices in whatever lies
    // between "device=" (7 characters) and " mixer_rate" and checks only the fields around it.
    EXPECT_EQ(lines[2], "audio_driver=dummy device=" +
                            lines[2].substr(lines[2].find("device=") + 7,
                                            lines[2].find(" mixer_rate") - lines[2].find("device=") - 7) +
                            " mixer_rate=48000 mixer_channels=2 loop=0 proof=non-audible-backend");
    // A 300-frame clip at 8000 Hz is over long before the 48000 Hz stream is asked for much.
    EXPECT_THAT(lines[3], MatchesRegex("stream_rendered_frames=[1-9][0-9]* source_frame=300 source_frequency=[0-9]+ "
                                       "playing_before_stop=0 playing_after_stop=0"));

    std::ostringstream looped;
    run_audio_diagnostic(path, 0.5, true, looped);
    const std::vector<std::string> loop_lines = lines_of(looped.str());
    ASSERT_EQ(loop_lines.size(), 4u) << looped.str();
    // Looping, the probe wraps past frame 300 back to 276 instead of stopping at the end, and the
    // voice is still playing until it is stopped.
    EXPECT_EQ(loop_lines[1],
              "offline_probe frame_before_tune=256 frame_after_tune=276 frequency=125 loop=1 "
              "playing_before_stop=1 playing_after_stop=0");
    EXPECT_THAT(loop_lines[2], HasSubstr(" loop=1 proof=non-audible-backend"));
    // A looping voice has a fractional position, so source_frame may print with decimals or an
    // exponent.
    EXPECT_THAT(loop_lines[3], MatchesRegex("stream_rendered_frames=[1-9][0-9]* source_frame=[0-9.e+-]+ "
                                            "source_frequency=100 playing_before_stop=1 playing_after_stop=0"));
}

TEST_F(AudioDiagnosticTest, FullScaleSquareWaveHasUnitRms) {
    std::vector<float> square(2 * 1000);
    // 2000 interleaved samples over 2 channels make 1000 frames, 0.5 s at 2000 Hz. The sign flips
    // every 20 samples and every magnitude is 1, so both peak and RMS are exactly 1.
    for (std::size_t i = 0; i < square.size(); ++i) square[i] = (i / 20) % 2 == 0 ? 1.0f : -1.0f;
    const auto path = write_wav(
        "square.wav", {.encoding = test::WavEncoding::float32, .channels = 2, .sample_rate = 2000, .samples = square});
    std::ostringstream out;
    run_audio_diagnostic(path, 0.5, true, out);
    EXPECT_THAT(lines_of(out.str())[0],
                HasSubstr(" sample_rate=2000 channels=2 frames=1000 seconds=0.5 pcm_peak=1 pcm_rms=1"));
}

TEST_F(AudioDiagnosticTest, SpeedChangesWhilePlayingOnTheDevice) {
    const std::filesystem::path tone = test::make_tone_wav(dir.path());
    std::ostringstream out;
    // The tone helper writes 22050 Hz mono with 11025 frames, as the first line confirms.
    run_audio_diagnostic(tone, 0.5, true, out);
    const std::vector<std::string> lines = lines_of(out.str());
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_THAT(lines[0], HasSubstr(" sample_rate=22050 channels=1 frames=11025 seconds=0.5 "));
    // Back at its own speed after two thirds of the time.
    EXPECT_THAT(lines[3], HasSubstr(" source_frequency=100 playing_before_stop=1 playing_after_stop=0"));
}

TEST_F(AudioDiagnosticTest, LoaderFailuresReachTheCaller) {
    std::ostringstream out;
    // A header with no samples is refused by the loader, and the exception reaches the caller
    // before any report line is printed.
    const auto path = write_wav("empty.wav", {.samples = {}});
    EXPECT_THROW(run_audio_diagnostic(path, 1.0, false, out), std::runtime_error);
    EXPECT_EQ(out.str(), "");
}

}  // namespace
}  // namespace vrel::audio
