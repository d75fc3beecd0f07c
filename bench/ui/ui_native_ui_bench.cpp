// The native user interface's share of one update (continuations, update,
// both input passes with their callbacks and compositions) over a 2,000-update
// scripted run of the synthetic game: the menu, Play, the loading screen and
// the race with its HUD. p50 and p99 per update are reported as counters.
// VREL_BENCH_GAME_DIR picks another game directory.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include <unistd.h>

#include "support/ui/native_ui_game.hpp"

namespace {

constexpr int updates = 2000;

constexpr const char* script =
    "0 Play 1\n"
    "10 Up 1\n"
    "12 mouse_force_x -3.5\n"
    "400 Space 1\n"
    "420 Space 0\n"
    "900 Left 1\n"
    "960 Left 0\n"
    "1500 Up 0\n";

void BM_FacadeShareOfAnUpdate(benchmark::State& state) {
    const char* game_dir = std::getenv("VREL_BENCH_GAME_DIR");
    setenv("SDL_AUDIO_DRIVER", "vrel-bench-no-device", 1);
    const std::filesystem::path script_path =
        std::filesystem::temp_directory_path() / ("vrel-ui-bench-" + std::to_string(::getpid()) + ".input");
    std::ofstream(script_path) << script;
    const int width = static_cast<int>(state.range(0));
    const int height = static_cast<int>(state.range(1));
    auto run = std::make_unique<vrel::test::ui::NativeUiGame>(game_dir != nullptr ? game_dir : VREL_SYNTHETIC_GAME_DIR,
                                                              width, height);
    run->play_script(script_path);
    std::filesystem::remove(script_path);

    std::vector<double> micros;
    micros.reserve(updates);
    std::chrono::steady_clock::time_point start;
    std::chrono::nanoseconds spent{0};
    const auto meter = [&](bool begin) {
        if (begin)
            start = std::chrono::steady_clock::now();
        else
            spent += std::chrono::steady_clock::now() - start;
    };
    for (auto _ : state) {
        spent = std::chrono::nanoseconds{0};
        run->update(meter);
        micros.push_back(std::chrono::duration<double, std::micro>(spent).count());
    }
    std::sort(micros.begin(), micros.end());
    state.counters["p50_us"] = micros[micros.size() / 2];
    state.counters["p99_us"] = micros[(micros.size() * 99) / 100];
    state.counters["max_us"] = micros.back();
    state.counters["quads"] = static_cast<double>(run->ui.frame().quads.size());
}
// Tiers 2 and 3 (1024 x 768 and 1280 x 1024 canvases).
BENCHMARK(BM_FacadeShareOfAnUpdate)
    ->Args({1024, 768})
    ->Args({1280, 1024})
    ->Iterations(updates)
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
