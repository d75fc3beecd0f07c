/*
 * Runs an audio self-test for one clip file and writes three key=value report lines: the clip's
 * length and levels, an offline mixer probe, and a timed playback on the default device. Both the
 * probe and the device run play the clip, retune its frequency and stop it, and throw if the voice
 * still reports playing after stop. The device run raises the frequency to 125 at a third of the
 * duration and returns it to 100 at two thirds. It also fails when no frames were rendered.
 * FormatGuard confines the report's precision and float formatting changes to this call.
 */
#include "audio/audio_diagnostics.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <stdexcept>
#include <string>
#include <thread>

#include "audio/audio.hpp"
#include "audio/clip.hpp"

namespace vrel::audio {

namespace {

// Also printed as mixer_rate=48000 in the device line.
constexpr int device_rate = 48000;
// Each offline render pulls this many stereo frames.
constexpr std::size_t probe_frames = 256;

// Restores the caller's number formatting once the report is done.
class FormatGuard {
public:
    explicit FormatGuard(std::ostream& out) : out_(out), flags_(out.flags()), precision_(out.precision()) {}
    ~FormatGuard() {
        out_.flags(flags_);
        out_.precision(precision_);
    }
    FormatGuard(const FormatGuard&) = delete;
    FormatGuard& operator=(const FormatGuard&) = delete;

private:
    std::ostream& out_;
    std::ios_base::fmtflags flags_;
    std::streamsize precision_;
};

int flag(bool value) {
    return value ? 1 : 0;
}

// The peak is the largest absolute sample. RMS is taken over every sample, with all channels
// interleaved together.
void write_clip_line(std::ostream& out, const std::filesystem::path& path, const Clip& clip) {
    float peak = 0.0f;
    double sum_of_squares = 0.0;
    for (const float sample : clip.samples) {
        peak = std::max(peak, std::fabs(sample));
        sum_of_squares += static_cast<double>(sample) * static_cast<double>(sample);
    }
    const std::size_t frames = clip.frames();
    out << "audio_resource=" << path.string() << " sample_rate=" << clip.sample_rate << " channels=" << clip.channels
        << " frames=" << frames << " seconds=" << static_cast<double>(frames) / static_cast<double>(clip.sample_rate)
        << " pcm_peak=" << static_cast<double>(peak)
        << " pcm_rms=" << std::sqrt(sum_of_squares / static_cast<double>(clip.samples.size())) << '\n';
}

// One clip frame per output frame, so positions read directly in clip frames.
void write_offline_probe(std::ostream& out, const ClipPtr& clip, bool loop) {
    Audio mixer(clip->sample_rate, Mode::offline);
    std::array<float, 2 * probe_frames> block{};
    // The first render plays 256 frames at frequency 100. The second plays another 256 after the
    // retune, so the two positions show how far each stretch advanced.
    const std::uint64_t handle = mixer.play(clip, 100.0f, 0.0f, loop);
    mixer.render(block);
    const VoiceState before = mixer.state(handle);
    // Volume and balance of 0 keep their settings, so only the frequency changes, to 125.
    mixer.tune(handle, 0.0f, 125.0f, 0.0f);
    mixer.render(block);
    const VoiceState after = mixer.state(handle);
    mixer.stop(handle);
    const bool still_playing = mixer.playing(handle);
    if (still_playing) throw std::runtime_error("audio stop lifecycle failure");
    out << "offline_probe frame_before_tune=" << before.position << " frame_after_tune=" << after.position
        << " frequency=" << static_cast<double>(after.frequency) << " loop=" << flag(after.loop)
        << " playing_before_stop=" << flag(after.playing) << " playing_after_stop=" << flag(still_playing) << '\n';
}

void check_stream(const Audio& mixer) {
    const std::string error = mixer.error();
    if (!error.empty()) throw std::runtime_error("audio stream failed: " + error);
}

void play_on_device(std::ostream& out, const ClipPtr& clip, double seconds, bool loop) {
    Audio mixer(device_rate, Mode::device);
    const std::uint64_t handle = mixer.play(clip, 100.0f, 0.0f, loop);
    const std::string driver = mixer.driver();
    // SDL's dummy and disk drivers produce no sound, so the report marks such a run as not
    // audible.
    const bool silent_backend = driver == "dummy" || driver == "disk";
    out << "audio_driver=" << driver << " device=" << mixer.device() << " mixer_rate=48000 mixer_channels=2"
        << " loop=" << flag(loop)
        << " proof=" << (silent_backend ? "non-audible-backend" : "device-stream-not-listener-proof") << '\n';

    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    const auto elapsed = [&] { return std::chrono::duration<double>(Clock::now() - start).count(); };
    bool sped_up = false;
    bool slowed_down = false;
    // Polls every 5 ms. Stream failures surface here, recorded by the audio thread.
    while (elapsed() < seconds) {
        // sleep_for resumes a sleep that a signal interrupted.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        check_stream(mixer);
        const double now = elapsed();
        // For example, with 6 seconds the frequency is 125 from about 2 s and back to 100 from
        // about 4 s.
        if (!sped_up && now >= seconds / 3.0) {
            mixer.tune(handle, 0.0f, 125.0f, 0.0f);
            sped_up = true;
        }
        if (!slowed_down && now >= seconds * 2.0 / 3.0) {
            mixer.tune(handle, 0.0f, 100.0f, 0.0f);
            slowed_down = true;
        }
    }
    check_stream(mixer);
    const VoiceState state = mixer.state(handle);
    const std::uint64_t rendered = mixer.rendered_frames();
    mixer.stop(handle);
    const bool still_playing = mixer.playing(handle);
    // A count of zero means the stream callback never delivered any frames.
    if (rendered == 0 || still_playing) throw std::runtime_error("audio stream/stop lifecycle failure");
    out << "stream_rendered_frames=" << rendered << " source_frame=" << state.position
        << " source_frequency=" << static_cast<double>(state.frequency)
        << " playing_before_stop=" << flag(state.playing) << " playing_after_stop=" << flag(still_playing) << '\n';
}

}  // namespace

void run_audio_diagnostic(const std::filesystem::path& path, double seconds, bool loop, std::ostream& out) {
    // The duration must be finite and between 0.1 and 60 seconds; this also rejects NaN and
    // infinity.
    if (!std::isfinite(seconds) || seconds < 0.1 || seconds > 60.0) {
        throw std::runtime_error("audio diagnostic duration must be 0.1..60 seconds");
    }
    // Created before any formatting change, so the caller's flags and precision come back even if
    // a later step throws.
    FormatGuard guard(out);
    out.precision(10);
    out.unsetf(std::ios_base::floatfield);

    const ClipPtr clip = load_clip(path);
    write_clip_line(out, path, *clip);
    write_offline_probe(out, clip, loop);
    play_on_device(out, clip, seconds, loop);
}

}  // namespace vrel::audio
