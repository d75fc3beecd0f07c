// Rays, unit-ellipsoid sweeps and gliding moves against a 200,000-triangle
// terrain body, with the triangle tree beside the plain scan of every triangle.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "physics/physics_world.hpp"
#include "support/physics/world_builder.hpp"

namespace {

using vrel::physics::Hit;
using vrel::physics::NarrowPhase;
using vrel::physics::no_entity;
using vrel::physics::PhysicsWorld;
using vrel::physics::Vec3;
using vrel::test::physics::WorldBuilder;

// 317 x 317 cells of 4 units, two triangles each: 200,978 triangles.
constexpr std::uint32_t kTerrainCells = 317;
// With 317 cells of 4 units the terrain side is 1268 units, so this is 634 - 20 = 614, a margin of
// 20 units inside half the side.
constexpr double kCell = 4.0;
constexpr double kHalfWidth = kTerrainCells * kCell * 0.5 - 20.0;

// Builds one world: the terrain entity with triangle collision, a 2-unit probe cube at height 20,
// and a 4 x 2 x 1.4 car box at height 12; the probe and car ids are kept for the queries and
// moves.
struct Terrain {
    WorldBuilder builder;
    std::unique_ptr<PhysicsWorld> world;
    std::uint32_t probe = 0;
    std::uint32_t car = 0;

    Terrain() {
        const auto terrain = builder.terrain_model(kTerrainCells, kCell, 6.0);
        const auto cube = builder.box_model({-1, -1, -1}, {1, 1, 1});
        const auto car_model = builder.box_model({-2, -1, -0.7}, {2, 1, 0.7});
        builder.entity(terrain, {0, 0, 0}, {.flags = vrel::test::physics::flag_triangle_collision});
        probe = builder.entity(cube, {0, 0, 20}, {.flags = vrel::test::physics::flag_own_box});
        car = builder.entity(car_model, {0, 0, 12}, {.flags = vrel::test::physics::flag_own_box});
        world = std::make_unique<PhysicsWorld>(builder.scene());
        world->friction = 0.0;
        world->min_glide_normal_z = 409 / 1024.0;
    }
};

// The function-local static is built on first use only, so the large terrain is paid for once and
// every benchmark shares the same world.
Terrain& terrain() {
    static Terrain instance;
    return instance;
}

struct Query {
    Vec3 start;
    Vec3 motion;
};

// Mostly downward probes of a few units, as the car's ground and wall checks are.
std::vector<Query> make_queries(std::uint32_t seed) {
    // The seed depends only on the kind of query (1 for rays, 2 for sweeps), so the scan and tree
    // runs of each kind replay the same 4096 queries and their figures compare directly.
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> horizontal(-kHalfWidth, kHalfWidth);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    std::vector<Query> queries(4096);
    for (Query& q : queries) {
        // Starts lie within ±614 horizontally at heights 8 to 16; motions reach ±8 sideways and
        // -24 to -16 vertically.
        q.start = {horizontal(random), horizontal(random), 12.0 + unit(random) * 4};
        q.motion = {unit(random) * 8, unit(random) * 8, -20.0 + unit(random) * 4};
    }
    return queries;
}

void run_queries(benchmark::State& state, NarrowPhase phase, bool hull) {
    Terrain& t = terrain();
    t.world->narrow_phase = phase;
    const std::vector<Query> queries = make_queries(hull ? 2 : 1);
    std::size_t next = 0;
    std::uint64_t hits = 0;
    // triangle_tests only grows across every benchmark in the process, so each run reports its own
    // difference rather than the raw value.
    const std::uint64_t tests_before = t.world->triangle_tests;
    for (auto _ : state) {
        // The modulo wraps back to the first query after 4096 iterations.
        const Query& q = queries[next++ % queries.size()];
        // The sweep passes mode USE_BOX and the probe entity; the ray passes mode 0 and no entity.
        const Hit hit = hull
                            ? t.world->query(q.start, q.motion, vrel::physics::mode::USE_BOX, t.probe, no_entity, false)
                            : t.world->query(q.start, q.motion, 0, no_entity, no_entity, false);
        hits += hit.hit ? 1 : 0;
        benchmark::DoNotOptimize(hit);
    }
    const double count = static_cast<double>(state.iterations());
    state.counters["queries/s"] = benchmark::Counter(count, benchmark::Counter::kIsRate);
    state.counters["triangle_tests/query"] = static_cast<double>(t.world->triangle_tests - tests_before) / count;
    state.counters["hit_ratio"] = static_cast<double>(hits) / count;
    // Restores the tree after each run, so the next benchmark starts from it whatever phase this
    // one set.
    t.world->narrow_phase = NarrowPhase::accelerated;
}

void BM_RayScan(benchmark::State& state) {
    run_queries(state, NarrowPhase::scan, false);
}
void BM_RayTree(benchmark::State& state) {
    run_queries(state, NarrowPhase::accelerated, false);
}
void BM_SweepScan(benchmark::State& state) {
    run_queries(state, NarrowPhase::scan, true);
}
void BM_SweepTree(benchmark::State& state) {
    run_queries(state, NarrowPhase::accelerated, true);
}

// The car's move: a gliding step along the terrain with gravity, as the controllers make it.
void run_moves(benchmark::State& state, NarrowPhase phase) {
    Terrain& t = terrain();
    t.world->narrow_phase = phase;
    // Putting the car back at its start makes each run begin from the same place, whatever the
    // earlier run left.
    t.world->body(t.car).position = {0, 0, 12};
    std::mt19937 random(3);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    const std::uint64_t tests_before = t.world->triangle_tests;
    std::uint64_t steps = 0;
    for (auto _ : state) {
        auto& body = t.world->body(t.car);
        // Once the car leaves the inner ±614 square or falls below -40, it goes back to the start,
        // so later steps still glide over terrain.
        if (body.position.x > kHalfWidth || body.position.x < -kHalfWidth || body.position.y > kHalfWidth ||
            body.position.y < -kHalfWidth || body.position.z < -40) {
            body.position = {0, 0, 12};
        }
        // angles.x drifts by up to ±2 per step, so the car's moves vary while the random sequence
        // stays fixed by seed 3.
        body.angles.x += unit(random) * 2;
        const auto result = t.world->move(t.car, {3, 0, 0}, {0, 0, -1.5}, 316, no_entity);
        benchmark::DoNotOptimize(result);
        ++steps;
    }
    const double count = static_cast<double>(state.iterations());
    state.counters["moves/s"] = benchmark::Counter(count, benchmark::Counter::kIsRate);
    state.counters["triangle_tests/move"] = static_cast<double>(t.world->triangle_tests - tests_before) / count;
    t.world->narrow_phase = NarrowPhase::accelerated;
}

void BM_MoveGlideScan(benchmark::State& state) {
    run_moves(state, NarrowPhase::scan);
}
void BM_MoveGlideTree(benchmark::State& state) {
    run_moves(state, NarrowPhase::accelerated);
}

// Each benchmark reports its time per iteration in microseconds.
BENCHMARK(BM_RayScan)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RayTree)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SweepScan)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SweepTree)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MoveGlideScan)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MoveGlideTree)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
