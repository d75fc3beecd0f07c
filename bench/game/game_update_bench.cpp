// The cost of one game update over a 2,000-update scripted run, with its
// median and 99th percentile. Runs on the synthetic game when a game
// directory is given in VREL_BENCH_GAME_DIR, else on the tests' in-memory world.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <vector>

#include "support/game/game_world.hpp"
#include "support/game/headless_game.hpp"
#include "support/temp_dir.hpp"

namespace {

constexpr int updates = 2000;

constexpr const char* script =
    "1 Play 1\n"
    "10 Up 1\n"
    "12 mouse_force_x -3.5\n"
    "400 Space 1\n"
    "420 Space 0\n"
    "900 Left 1\n"
    "960 Left 0\n"
    "1500 Up 0\n";

void BM_GameUpdate(benchmark::State& state) {
    vrel::test::TempDir dir("game-bench");
    vrel::test::write_file(dir / "run.input", script);
    std::unique_ptr<vrel::test::game::HeadlessGame> game;
    if (const char* game_dir = std::getenv("VREL_BENCH_GAME_DIR")) {
        game = std::make_unique<vrel::test::game::HeadlessGame>(game_dir, vrel::assets::SourceProfile{});
    } else {
        vrel::test::game::write_game_data(dir.path());
        game = std::make_unique<vrel::test::game::HeadlessGame>(vrel::test::game::bootstrap_world(dir.path()),
                                                                 dir.path());
    }
    game->play_script(dir / "run.input");

    std::vector<double> micros;
    micros.reserve(updates);
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        game->update();
        const auto end = std::chrono::steady_clock::now();
        micros.push_back(std::chrono::duration<double, std::micro>(end - start).count());
    }
    std::sort(micros.begin(), micros.end());
    state.counters["p50_us"] = micros[micros.size() / 2];
    state.counters["p99_us"] = micros[(micros.size() * 99) / 100];
}
BENCHMARK(BM_GameUpdate)->Iterations(updates)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
