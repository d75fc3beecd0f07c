// Loads a synthetic world of 2,000 entities over 200 distinct models; reports the peak resident size.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <string>

#include "assets/world.hpp"
#include "support/assets/wrs3_writer.hpp"
#include "support/models/byte_writer.hpp"
#include "support/models/model_writers.hpp"
#include "support/models/world_writer.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace vrel::test;

// Entities cycle through the models, so each model file is named by 10 entities.
constexpr int model_count = 200;
constexpr int entity_count = 2000;

// A grid of 16 x 16 vertices (450 triangles) with four animation frames and one external skin.
std::vector<std::uint8_t> grid_model() {
    Mdl7File file;
    // The group's vertex, UV and triangle lists are cleared below and rebuilt as the grid.
    Mdl7Group& g = file.groups.front();
    Mdl7Skin skin;
    skin.type = 7;
    // The skin data is a NUL-terminated file name, skin.bmp, which write_world creates.
    skin.data = {'s', 'k', 'i', 'n', '.', 'b', 'm', 'p', 0};
    g.skins = {skin};
    g.vertices.clear();
    g.uvs.clear();
    g.triangles.clear();
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            g.vertices.push_back(Mdl7Vertex{{float(x), float(y), 0}});
            // UVs run from 0 to 1 across the 16 columns and rows (x / 15).
            g.uvs.push_back({x / 15.0f, y / 15.0f});
        }
    // Each of the 15 x 15 cells splits into two triangles, (i, i+1, i+16) and (i+1, i+17, i+16),
    // which gives 450; the largest index, 255, fits in uint16.
    for (int y = 0; y < 15; ++y)
        for (int x = 0; x < 15; ++x) {
            const auto i = static_cast<std::uint16_t>(y * 16 + x);
            g.triangles.push_back(Mdl7Triangle{
                {i, std::uint16_t(i + 1), std::uint16_t(i + 16)}, {i, std::uint16_t(i + 1), std::uint16_t(i + 16)}, 0});
            g.triangles.push_back(Mdl7Triangle{{std::uint16_t(i + 1), std::uint16_t(i + 17), std::uint16_t(i + 16)},
                                               {std::uint16_t(i + 1), std::uint16_t(i + 17), std::uint16_t(i + 16)},
                                               0});
        }
    for (int f = 0; f < 4; ++f) {
        Mdl7Frame frame;
        frame.name = "walk" + std::to_string(f + 1);
        // Each frame holds every fourth vertex (64 of them), and the second field carries the
        // vertex index v.
        for (std::uint16_t v = 0; v < 256; v += 4) frame.vertices.push_back(Mdl7Vertex{{float(v), float(f), 1}, v});
        g.frames.push_back(frame);
    }
    return write_mdl7(file);
}

std::filesystem::path write_world(const std::filesystem::path& dir) {
    const auto model = as_string(grid_model());
    // The same model bytes are written under 200 names, so the loader sees 200 distinct files.
    for (int m = 0; m < model_count; ++m) write_file(dir / ("model_" + std::to_string(m) + ".mdl"), model);
    write_file(dir / "skin.bmp", "x");
    std::vector<WmbEntity> entities;
    for (int e = 0; e < entity_count; ++e) {
        WmbEntity entity;
        entity.name = "e" + std::to_string(e);
        // Entity 205, for example, uses model_5.mdl.
        entity.file = "model_" + std::to_string(e % model_count) + ".mdl";
        entity.origin = {float(e), 0, 0};
        entities.push_back(entity);
    }
    write_file(dir / "kaynak_kap.rvrel",
               as_string(write_wrs3({ContainerMember{"zovozevi.wmb", write_wmb7(world_with(entities))}})));
    // "::" selects the member inside the container.
    return std::filesystem::path((dir / "kaynak_kap.rvrel").string() + "::zovozevi.wmb");
}

void BM_LoadWorld2000Entities200Models(benchmark::State& state) {
    TempDir dir("bench_world");
    const auto world = write_world(dir.path());
    for (auto _ : state) {
        auto scene = vrel::assets::load_world(world, {}, vrel::assets::original_world_sprite_upload);
        // One model is expected per distinct file; a different count means the load went wrong.
        if (scene.models.size() != model_count) state.SkipWithError("unexpected world model count");
        benchmark::DoNotOptimize(scene);
    }
    // ru_maxrss is in kilobytes on Linux, hence the division by 1024 to get MiB. It is the
    // process's peak over its whole life, so setup is included.
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_rss_MiB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}
BENCHMARK(BM_LoadWorld2000Entities200Models)->Unit(benchmark::kMillisecond);

}  // namespace
