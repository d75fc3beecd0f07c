// The native user interface's share of one update (continuations, update,
// both input passes with their callbacks and compositions) over a 2,000-update
// scripted run of the synthetic game: the menu, Play, the loading screen and
// the race with its HUD. p50 and p99 per update are reported as counters.
// VREL_BENCH_GAME_DIR picks another game directory.

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <vector>

#include "support/bench_figures.hpp"
#include "support/bench_game.hpp"
#include "support/ui/native_ui_game.hpp"

namespace {

constexpr int updates = 2000;

void BM_FacadeShareOfAnUpdate(benchmark::State& state) {
    vrel::bench::without_audio_device();
    const int width = static_cast<int>(state.range(0));
    const int height = static_cast<int>(state.range(1));
    auto run =
        std::make_unique<vrel::test::ui::NativeUiGame>(vrel::bench::game_dir(VREL_SYNTHETIC_GAME_DIR), width, height);
    {
        const vrel::bench::RaceScriptFile script("vrel-ui-bench");
        run->play_script(script.path());
    }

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
    vrel::bench::update_counters(state, micros);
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
