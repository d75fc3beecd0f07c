// Run: build/bench/ui/ui_video_bench (needs ffmpeg on the PATH; pin it to one
// core with taskset -c 0 for the figures the menu video is held to).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "ui/menu_video.hpp"

namespace {

constexpr int frame_rate = 25;
constexpr int seconds = 10;

const std::filesystem::path& video_file() {
    static const std::filesystem::path path = [] {
        auto p = std::filesystem::temp_directory_path() / "vrel-ui-video-bench.wmv";
        const std::string command =
            "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=s=1280x720:r=" + std::to_string(frame_rate) +
            ":d=" + std::to_string(seconds) + " -c:v wmv2 -q:v 4 -g 250 '" + p.native() + "'";
        if (std::system(command.c_str()) != 0) throw std::runtime_error("cannot make the benchmark video");
        return p;
    }();
    return path;
}

// Every frame converted: the elapsed time steps one frame at a time, half a
// frame past each presentation time so that rounding cannot hold one back.
void MenuVideoUpdate(benchmark::State& state) {
    const auto& path = video_file();
    for (auto _ : state) {
        vrel::ui::MenuVideo video(path);
        vrel::assets::Image surface;
        int written = 0;
        for (int frame = 0; frame < frame_rate * seconds; ++frame)
            written += video.update((frame + 0.5) / frame_rate, surface) ? 1 : 0;
        if (written != frame_rate * seconds) state.SkipWithError("a frame was not converted");
        benchmark::DoNotOptimize(surface.pixels.data());
    }
    state.counters["real_time_factor"] =
        benchmark::Counter(seconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(MenuVideoUpdate)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

// The peer: ffmpeg's own single-threaded decode and RGBA conversion, timed
// by its user time.
void FfmpegDecode(benchmark::State& state) {
    const std::string command = "ffmpeg -nostdin -threads 1 -benchmark -i '" + video_file().native() +
                                "' -pix_fmt rgba -sws_flags bilinear -f null - 2>&1";
    for (auto _ : state) {
        FILE* pipe = popen(command.c_str(), "r");
        if (pipe == nullptr) throw std::runtime_error("cannot start ffmpeg");
        std::string output;
        char buffer[4096];
        while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
        pclose(pipe);
        const auto at = output.find("utime=");
        if (at == std::string::npos) {
            state.SkipWithError("ffmpeg printed no benchmark line");
            break;
        }
        state.SetIterationTime(std::strtod(output.c_str() + at + 6, nullptr));
    }
}
BENCHMARK(FfmpegDecode)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace

BENCHMARK_MAIN();
