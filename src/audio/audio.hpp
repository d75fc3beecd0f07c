#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>

#include "audio/clip.hpp"

namespace vrel::audio {

enum class Mode : int { device = 0, offline = 1 };

enum class Looping : bool { no = false, yes = true };

// The audio device could not be initialised, opened or resumed, or its stream
// failed while playing.
class AudioDeviceError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
    ~AudioDeviceError() override;
};

// A copy of one voice's settings, as `Audio::state` reports it.
struct VoiceState {
    bool playing = false;
    bool loop = false;
    double position = 0.0;
    float volume = 0.0f;
    float frequency = 100.0f;
    float balance = 0.0f;
};

// The 32-voice stereo float mixer: on the default playback device through an
// SDL audio stream, or offline where the owner pulls samples with `render`.
// Voices are addressed by handles that are never handed out twice.
class Audio {
public:
    Audio(int rate, Mode mode);
    ~Audio();
    Audio(const Audio&) = delete;
    Audio& operator=(const Audio&) = delete;

    Mode mode() const;
    int output_rate() const;
    // Empty in offline mode.
    std::string driver() const;
    std::string device() const;
    // The device stream's failure text; empty while the stream is healthy.
    std::string error() const;
    std::uint64_t rendered_frames() const;

    // Starts the clip on the first free voice; 0 when all voices are playing.
    std::uint64_t play(const ClipPtr& clip, float volume, float balance, Looping loop);
    std::uint64_t play(const ClipPtr& clip, float volume, float balance, bool loop) {
        return play(clip, volume, balance, loop ? Looping::yes : Looping::no);
    }
    // Changes a playing voice; an argument of exactly 0 keeps that setting.
    void tune(std::uint64_t handle, float volume, float frequency, float balance);
    bool playing(std::uint64_t handle) const;
    VoiceState state(std::uint64_t handle) const;
    void stop(std::uint64_t handle);
    void stop_all();
    int active_voices() const;
    void set_master_volume(float volume);
    float master_volume() const;

    // Offline mode only: fills interleaved stereo frames.
    void render(std::span<float> output);

    struct Impl;

private:
    friend void feed_audio_stream(Audio& audio, int wanted_bytes, bool (*sink)(void*, const float*, int),
                                  void* context);
    std::unique_ptr<Impl> impl_;
};

}  // namespace vrel::audio
