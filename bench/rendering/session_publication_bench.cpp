// The cost of publishing the running game into the render scene once per
// update (the bridge's synchronisation, the view's visual and lighting state,
// the camera, the view-facing sprites and the root alpha), over a 2,000-update
// scripted race start, beside the whole session update that contains it.
// Runs on the synthetic game, or on the game directory in VREL_BENCH_GAME_DIR.
// An update's own publication lies between the two publication figures:
//   PublicationUnchanged: published again on the update's state, so no entity has changed.
//   PublicationAll: every entity republished (its first-publication path), the worst case.

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <vector>

#include "rendering/game_session.hpp"
#include "rendering/game_session_impl.hpp"
#include "rendering/render_bridge_impl.hpp"
#include "support/bench_figures.hpp"
#include "support/bench_game.hpp"

namespace {

constexpr int updates = 2000;

std::unique_ptr<vrel::GameSession> start_session() {
    const vrel::bench::RaceScriptFile script("vrel-session-bench");
    vrel::bench::without_audio_device();
    vrel::Settings settings;
    settings.game_dir = vrel::bench::game_dir(VREL_SYNTHETIC_IMPORTED_DIR);
    settings.width = 1280;
    settings.height = 720;
    settings.input_script = script.path();
    return std::make_unique<vrel::GameSession>(settings, vrel::assets::GpuImageRuntimeContext{});
}

bool racing(vrel::GameSession& session) {
    return session.impl().shared.phase == static_cast<std::int32_t>(vrel::game::GamePhase::race);
}

void report(benchmark::State& state, std::vector<double>& micros, int racing_updates) {
    // How many of the timed updates raced (the rest are the intro and the countdown).
    state.counters["racing_updates"] = racing_updates;
    vrel::bench::update_counters(state, micros);
}

double elapsed_us(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
}

void BM_SessionUpdate(benchmark::State& state) {
    const auto session = start_session();
    std::vector<double> micros;
    micros.reserve(updates);
    int racing_updates = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        session->update({}, {}, static_cast<double>(session->source_frames()) / 32.0);
        micros.push_back(elapsed_us(start));
        racing_updates += racing(*session) ? 1 : 0;
    }
    report(state, micros, racing_updates);
}
BENCHMARK(BM_SessionUpdate)->Iterations(updates)->Unit(benchmark::kMicrosecond);

// Each iteration runs one update untimed, then times the publication once more on its state.
void publication(benchmark::State& state, bool republish_all) {
    const auto session = start_session();
    vrel::GameSession::Impl& s = session->impl();
    std::vector<double> micros;
    micros.reserve(updates);
    int racing_updates = 0;
    for (auto _ : state) {
        state.PauseTiming();
        session->update({}, {}, static_cast<double>(session->source_frames()) / 32.0);
        if (republish_all)
            for (auto& entity : s.bridge->tables().entities) entity.published = false;
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        s.capture_world(true);
        micros.push_back(elapsed_us(start));
        racing_updates += racing(*session) ? 1 : 0;
    }
    report(state, micros, racing_updates);
}

void BM_PublicationUnchanged(benchmark::State& state) {
    publication(state, false);
}
BENCHMARK(BM_PublicationUnchanged)->Iterations(updates)->Unit(benchmark::kMicrosecond);

void BM_PublicationAll(benchmark::State& state) {
    publication(state, true);
}
BENCHMARK(BM_PublicationAll)->Iterations(updates)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
