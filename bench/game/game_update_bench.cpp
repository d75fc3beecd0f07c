// The cost of one game update over a 2,000-update scripted run that races:
// the autopilot first drives the synthetic game from Play to the results and
// records its keys; a fresh game then replays the first 2,000 updates of that
// script (intro, countdown, then racing with car, robot, world actors and
// effects all running), each update timed, with its median and 99th
// percentile. VREL_BENCH_GAME_DIR picks another game directory.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/bench_figures.hpp"
#include "support/bench_game.hpp"
#include "support/game/race_autopilot.hpp"
#include "support/temp_dir.hpp"

namespace {

constexpr int updates = 2000;

// Keeps the ghosts the runs save out of the user's own data directory, one store per run,
// so the recorded race's ghost does not ride along in the timed one.
void use_ghost_store(const std::filesystem::path& dir) {
    std::filesystem::create_directories(dir);
    ::setenv("XDG_DATA_HOME", dir.c_str(), 1);
}

void BM_GameUpdate(benchmark::State& state) {
    vrel::test::TempDir dir("game-bench");
    use_ghost_store(dir / "record-data");
    std::string script;
    vrel::test::game::RaceMilestones milestones;
    {
        vrel::test::game::HeadlessGame recorder(vrel::bench::game_dir(VREL_SYNTHETIC_GAME_DIR), vrel::assets::SourceProfile{});
        auto run = vrel::test::game::drive_race(recorder);
        script = std::move(run.script);
        milestones = run.milestones;
    }
    vrel::test::write_file(dir / "race.input", script);

    use_ghost_store(dir / "replay-data");
    vrel::test::game::HeadlessGame game(vrel::bench::game_dir(VREL_SYNTHETIC_GAME_DIR), vrel::assets::SourceProfile{});
    game.play_script(dir / "race.input");

    std::vector<double> micros;
    micros.reserve(updates);
    std::uint64_t racing = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        game.update();
        const auto end = std::chrono::steady_clock::now();
        micros.push_back(std::chrono::duration<double, std::micro>(end - start).count());
        if (game.shared().phase == static_cast<std::int32_t>(vrel::game::GamePhase::race)) ++racing;
    }
    vrel::bench::update_counters(state, micros);
    // How much of the timed run raced, and where the recorded race reached its milestones.
    state.counters["racing_updates"] = static_cast<double>(racing);
    state.counters["green_at"] = static_cast<double>(milestones.race);
    state.counters["finish_at"] = static_cast<double>(milestones.finish);
}
BENCHMARK(BM_GameUpdate)->Iterations(updates)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
