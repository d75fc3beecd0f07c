#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "audio/audio.hpp"
#include "audio/audio_stream_feed.hpp"

namespace vrel::audio {
namespace {

constexpr int output_rate = 48000;
constexpr int block_frames = 1024;

ClipPtr sine_clip(std::int32_t rate, std::uint32_t channels, double hz, double seconds) {
    Clip clip{rate, channels, {}};
    const auto frames = static_cast<std::size_t>(seconds * rate);
    clip.samples.resize(frames * channels);
    for (std::size_t i = 0; i < frames; ++i) {
        const auto value = static_cast<float>(0.1 * std::sin(2.0 * M_PI * hz * static_cast<double>(i) / rate));
        for (std::uint32_t c = 0; c < channels; ++c) clip.samples[i * channels + c] = value;
    }
    return std::make_shared<const Clip>(std::move(clip));
}

// 32 looping voices on a mix of mono and stereo clips at the source game's
// usual rates.
std::vector<std::uint64_t> start_voices(Audio& audio) {
    const std::array<ClipPtr, 4> clips = {sine_clip(22050, 1, 220, 1.5), sine_clip(44100, 2, 330, 2.0),
                                          sine_clip(11025, 1, 110, 0.7), sine_clip(48000, 2, 440, 1.0)};
    std::vector<std::uint64_t> handles;
    for (int i = 0; i < 32; ++i) handles.push_back(audio.play(clips[i % 4], 60, 0, true));
    return handles;
}

// Every block changes each voice's speed and balance, as the motor sounds do.
void retune(Audio& audio, const std::vector<std::uint64_t>& handles, std::int64_t block) {
    for (std::size_t v = 0; v < handles.size(); ++v) {
        const auto phase = static_cast<float>((block + static_cast<std::int64_t>(v) * 7) % 64);
        audio.tune(handles[v], 0, 50.0f + phase * 3.0f, -90.0f + phase * 2.75f);
    }
}

void report(benchmark::State& state) {
    const double frames = static_cast<double>(state.iterations()) * block_frames;
    // Seconds of audio mixed per second of wall time: the margin over real time.
    state.counters["x_realtime"] = benchmark::Counter(frames / output_rate, benchmark::Counter::kIsRate);
    state.SetItemsProcessed(static_cast<std::int64_t>(frames));
}

void BM_OfflineRender32Voices(benchmark::State& state) {
    Audio audio(output_rate, Mode::offline);
    const std::vector<std::uint64_t> handles = start_voices(audio);
    std::vector<float> block(2 * block_frames);
    std::int64_t n = 0;
    for (auto _ : state) {
        retune(audio, handles, n++);
        audio.render(block);
        benchmark::DoNotOptimize(block.data());
    }
    report(state);
}
BENCHMARK(BM_OfflineRender32Voices);

bool copy_out(void* context, const float* samples, int bytes) {
    std::memcpy(context, samples, static_cast<std::size_t>(bytes));
    return true;
}

// The device callback's own path: the same mixing, handed to a sink block by block.
void BM_StreamCallback32Voices(benchmark::State& state) {
    Audio audio(output_rate, Mode::offline);
    const std::vector<std::uint64_t> handles = start_voices(audio);
    std::vector<float> sink(2 * block_frames);
    std::int64_t n = 0;
    for (auto _ : state) {
        retune(audio, handles, n++);
        feed_audio_stream(audio, block_frames * 8, &copy_out, sink.data());
        benchmark::DoNotOptimize(sink.data());
    }
    report(state);
}
BENCHMARK(BM_StreamCallback32Voices);

}  // namespace
}  // namespace vrel::audio
