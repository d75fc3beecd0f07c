/*
 * Implements the voice mixer behind Audio. The voices sit behind one mutex and are mixed either on
 * demand by render in offline mode or from SDL's audio thread through a stream callback in device
 * mode. Public calls check their arguments before locking, then find voices by handle and change
 * their settings. The callback and feed_audio_stream share feed_request, which mixes in blocks,
 * records a sink failure as error text and stops every voice; later play calls then throw
 * AudioDeviceError. close_device releases whatever SDL state exists, both after a failed
 * constructor and in the destructor.
 */
#include "audio/audio.hpp"

#include <SDL3/SDL.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <mutex>

#include "audio/audio_stream_feed.hpp"
#include "audio/voice_mixer.hpp"

namespace vrel::audio {

AudioDeviceError::~AudioDeviceError() = default;

struct Audio::Impl {
    Voices voices{};
    mutable std::mutex mutex;
    // Starts at 1 because 0 means no voice: play returns 0 when all voices are busy, and find
    // rejects 0 outright.
    std::uint64_t next_handle = 1;
    std::int32_t output_rate = 0;
    Mode mode = Mode::offline;
    SDL_AudioStream* stream = nullptr;
    bool audio_initialized = false;
    std::string driver;
    std::string device;
    // A fixed buffer lets the audio thread record a failure without allocating. An empty first
    // character means no error.
    std::array<char, 256> error_text{};
    // Counted in stereo frames, across offline renders and device callbacks alike.
    std::uint64_t rendered = 0;
    float master = 100.0f;

    bool has_error() const { return error_text[0] != '\0'; }

    Voice* find(std::uint64_t handle) {
        if (handle == 0) return nullptr;
        for (Voice& voice : voices) {
            if (voice.handle == handle) return &voice;
        }
        return nullptr;
    }
    const Voice* find(std::uint64_t handle) const { return const_cast<Impl*>(this)->find(handle); }

    void mix(std::span<float> output) {
        mix_voices(voices, output_rate, master, output);
        // The output is interleaved stereo, so two floats make one frame.
        rendered += output.size() / 2;
    }

    // Releases what a constructor made when it fails part way.
    void close_device() {
        if (stream != nullptr) {
            SDL_DestroyAudioStream(stream);
            stream = nullptr;
        }
        if (audio_initialized) {
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
            audio_initialized = false;
        }
    }
};

namespace {

// The largest block mixed in one pass: 1024 stereo float frames at 8 bytes each, held on the
// stack.
constexpr int max_callback_frames = 1024;

void check_range(float value, float low, float high, const char* name) {
    if (!std::isfinite(value) || value < low || value > high) {
        throw std::runtime_error(std::string("audio ") + name + " is outside its supported range");
    }
}

std::string sdl_error() {
    const char* text = SDL_GetError();
    return text != nullptr ? text : "";
}

bool put_into_sdl_stream(void* stream, const float* samples, int bytes) {
    return SDL_PutAudioStreamData(static_cast<SDL_AudioStream*>(stream), samples, bytes);
}

// Bytes become frames at 8 bytes per frame, rounding up. For example, 20004 bytes gives two full
// 1024-frame blocks (16384 bytes), then (3620 + 7) / 8 = 453 frames, so 3624 bytes are delivered.
void feed_request(Audio::Impl& impl, int wanted_bytes, StreamSink sink, void* context) {
    std::lock_guard lock(impl.mutex);
    std::array<float, 2 * max_callback_frames> block;
    int wanted = wanted_bytes;
    // Once an error is recorded, no further requests produce samples.
    while (wanted > 0 && !impl.has_error()) {
        const int frames = wanted > 8 * max_callback_frames ? max_callback_frames : (wanted + 7) / 8;
        const std::span<float> output(block.data(), static_cast<std::size_t>(2 * frames));
        impl.mix(output);
        if (!sink(context, output.data(), frames * 8)) {
            const char* text = SDL_GetError();
            // strncpy leaves no terminator when the text reaches the limit, so the last byte is
            // forced to zero.
            std::strncpy(impl.error_text.data(), text != nullptr ? text : "", impl.error_text.size() - 1);
            impl.error_text.back() = '\0';
            // Every voice is stopped so that nothing resumes on the failed stream.
            for (Voice& voice : impl.voices) voice.playing = false;
            return;
        }
        wanted -= frames * 8;
    }
}

// Runs on SDL's audio thread. It holds the mixer's lock for the whole request
// and mixes into a stack block, so it never allocates.
void SDLCALL feed_sdl_stream(void* userdata, SDL_AudioStream* stream, int additional_amount, int /*total_amount*/) {
    feed_request(*static_cast<Audio::Impl*>(userdata), additional_amount, &put_into_sdl_stream, stream);
}

}  // namespace

void feed_audio_stream(Audio& audio, int wanted_bytes, StreamSink sink, void* context) {
    feed_request(*audio.impl_, wanted_bytes, sink, context);
}

Audio::Audio(int rate, Mode mode) : impl_(std::make_unique<Impl>()) {
    impl_->output_rate = rate;
    impl_->mode = mode;
    if (rate < min_sample_rate || rate > max_sample_rate) throw std::runtime_error("invalid audio output sample rate");
    // Offline mode never touches SDL, so driver and device stay empty.
    if (mode == Mode::offline) return;

    Impl& impl = *impl_;
    try {
        if (!SDL_InitSubSystem(SDL_INIT_AUDIO)) throw AudioDeviceError("audio initialization: " + sdl_error());
        impl.audio_initialized = true;

        SDL_AudioSpec spec{};
        spec.format = SDL_AUDIO_F32LE;
        spec.channels = 2;
        spec.freq = rate;
        // The callback receives &impl. Impl lives behind a unique_ptr, so that address stays fixed
        // for the stream's life.
        impl.stream = SDL_OpenAudioDeviceStream(SDL_AUDIO_DEVICE_DEFAULT_PLAYBACK, &spec, &feed_sdl_stream, &impl);
        if (impl.stream == nullptr) throw AudioDeviceError("audio output unavailable: " + sdl_error());

        const char* driver = SDL_GetCurrentAudioDriver();
        impl.driver = driver != nullptr ? driver : "unknown";
        const char* device = SDL_GetAudioDeviceName(SDL_GetAudioStreamDevice(impl.stream));
        impl.device = device != nullptr ? device : "unknown";

        // A device stream opened this way starts paused; the callback runs only after this resume.
        if (!SDL_ResumeAudioStreamDevice(impl.stream)) throw AudioDeviceError("audio output resume: " + sdl_error());
    } catch (...) {
        // A throwing constructor runs no destructor, so partial SDL state is released here before
        // rethrowing.
        impl.close_device();
        throw;
    }
}

Audio::~Audio() {
    // Destroying the stream first ends the callback, so no lock is needed.
    impl_->close_device();
}

Mode Audio::mode() const {
    return impl_->mode;
}
int Audio::output_rate() const {
    return impl_->output_rate;
}
std::string Audio::driver() const {
    return impl_->driver;
}
std::string Audio::device() const {
    return impl_->device;
}

std::string Audio::error() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->error_text.data();
}

std::uint64_t Audio::rendered_frames() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->rendered;
}

std::uint64_t Audio::play(const ClipPtr& clip, float volume, float balance, Looping loop) {
    if (!clip) throw std::runtime_error("null audio clip");
    if (!clip_shape_is_valid(*clip)) throw std::runtime_error("invalid mono/stereo audio clip");
    check_range(volume, 0.0f, 100.0f, "volume");
    check_range(balance, -100.0f, 100.0f, "balance");

    std::lock_guard lock(impl_->mutex);
    if (impl_->has_error()) throw AudioDeviceError(std::string("audio output: ") + impl_->error_text.data());
    // A handle number is used up even when no voice is free below, so a handle is never issued
    // twice.
    const std::uint64_t handle = impl_->next_handle;
    // Reached only after next_handle has wrapped around the full 64-bit range.
    if (handle == 0) throw std::runtime_error("audio handle space exhausted");
    impl_->next_handle = handle + 1;

    const auto free_voice =
        std::find_if(impl_->voices.begin(), impl_->voices.end(), [](const Voice& voice) { return !voice.playing; });
    if (free_voice == impl_->voices.end()) return 0;
    Voice& voice = *free_voice;
    voice.handle = handle;
    voice.clip = clip;
    voice.playing = true;
    // The voice is reset to the start at frequency 100, the same default that VoiceState reports.
    voice.position = 0.0;
    voice.frequency = 100.0f;
    voice.loop = loop == Looping::yes;
    voice.volume = volume;
    voice.balance = balance;
    return handle;
}

void Audio::tune(std::uint64_t handle, float volume, float frequency, float balance) {
    check_range(volume, 0.0f, 100.0f, "volume");
    check_range(balance, -100.0f, 100.0f, "balance");
    // Frequency 0 means keep the current value, so it skips the 10..1000 check.
    if (frequency != 0.0f) check_range(frequency, 10.0f, 1000.0f, "frequency");

    std::lock_guard lock(impl_->mutex);
    Voice* voice = impl_->find(handle);
    // A handle whose voice has since been given to a later play no longer matches, and it is
    // ignored.
    if (voice == nullptr || !voice->playing) return;
    if (volume != 0.0f) voice->volume = volume;
    if (frequency != 0.0f) voice->frequency = frequency;
    if (balance != 0.0f) voice->balance = balance;
}

bool Audio::playing(std::uint64_t handle) const {
    std::lock_guard lock(impl_->mutex);
    const Voice* voice = impl_->find(handle);
    return voice != nullptr && voice->playing;
}

VoiceState Audio::state(std::uint64_t handle) const {
    std::lock_guard lock(impl_->mutex);
    const Voice* voice = impl_->find(handle);
    // An unknown handle yields a default state with playing false.
    if (voice == nullptr) return VoiceState{};
    return VoiceState{voice->playing, voice->loop, voice->position, voice->volume, voice->frequency, voice->balance};
}

void Audio::stop(std::uint64_t handle) {
    std::lock_guard lock(impl_->mutex);
    // The handle stays on the voice, so state still reports its last settings until play reuses
    // that voice.
    if (Voice* voice = impl_->find(handle)) voice->playing = false;
}

void Audio::stop_all() {
    std::lock_guard lock(impl_->mutex);
    for (Voice& voice : impl_->voices) voice.playing = false;
}

int Audio::active_voices() const {
    std::lock_guard lock(impl_->mutex);
    return static_cast<int>(
        std::count_if(impl_->voices.begin(), impl_->voices.end(), [](const Voice& voice) { return voice.playing; }));
}

void Audio::set_master_volume(float volume) {
    check_range(volume, 0.0f, 100.0f, "master volume");
    std::lock_guard lock(impl_->mutex);
    impl_->master = volume;
}

float Audio::master_volume() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->master;
}

void Audio::render(std::span<float> output) {
    if (impl_->mode != Mode::offline) throw std::runtime_error("manual audio render requires offline mode");
    // An odd count would leave a half frame, so it is refused before locking.
    if (output.size() % 2 != 0) throw std::runtime_error("audio output requires complete stereo frames");
    std::lock_guard lock(impl_->mutex);
    impl_->mix(output);
}

}  // namespace vrel::audio
