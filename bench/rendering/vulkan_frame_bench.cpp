// The synthetic world at 1280x720 in the source look on Vulkan (lavapipe)
// beside the same frame on OpenGL (llvmpipe), in one process: 300 frames each
// with vsync off and no limit; the figure is the interval between successive
// present returns (OpenGL: SDL_GL_SwapWindow; Vulkan: VulkanScene::draw,
// which submits and presents), median and 95th percentile. The goal is
// Vulkan's original look within 2x OpenGL's. Also Vulkan's enhanced preset,
// and a scene start (construction to the first presented frame) from an empty
// pipeline cache beside one from the cache the cold start left; the Vulkan
// runs also report the GPU time of their frame commands. Each run reports the
// worst of its first 100 intervals against its median (goal: at most 1.5, no
// pipeline-creation hitch). Run under a
// display with the validation layer off, e.g.
// `xvfb-run -s "-screen 0 1280x720x24" build/bench/rendering/vulkan_frame_bench`.

#include <benchmark/benchmark.h>

#include <SDL3/SDL.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "rendering/opengl/inspection_scene.hpp"
#include "rendering/opengl/original_composition.hpp"
#include "rendering/vulkan/vulkan_scene.hpp"
#include "support/opengl/gl_test_context.hpp"
#include "support/opengl/synthetic_frame.hpp"

namespace {

constexpr int frames = 300;
constexpr int width = 1280;
constexpr int height = 720;

using namespace vrel::rendering;
using Clock = std::chrono::steady_clock;

// Medians of the side-by-side runs, for the ratio printed after them.
double opengl_median = 0.0;
double vulkan_median = 0.0;
double enhanced_median = 0.0;

double record(benchmark::State& state, std::vector<double> intervals) {
    // A pipeline made in the middle of the frames shows as one slow frame among the first.
    const double first_worst =
        *std::max_element(intervals.begin(), intervals.begin() + std::min<std::size_t>(100, intervals.size()));
    std::sort(intervals.begin(), intervals.end());
    const double median = intervals[(intervals.size() - 1) / 2];
    state.counters["present_p50_ms"] = median;
    state.counters["first100_worst_ms"] = first_worst;
    state.counters["first100_worst_to_p50"] = first_worst / median;
    state.counters["present_p95_ms"] = intervals[(intervals.size() * 95 + 99) / 100 - 1];
    return median;
}

// Runs `present` once per iteration; the first interval, which holds the set-up, is dropped.
template <typename Present>
std::vector<double> run_frames(benchmark::State& state, Present&& present) {
    std::vector<double> intervals;
    intervals.reserve(frames + 1);
    auto last = Clock::now();
    for (auto _ : state) {
        present();
        const auto now = Clock::now();
        const double ms = std::chrono::duration<double, std::milli>(now - last).count();
        last = now;
        intervals.push_back(ms);
        state.SetIterationTime(ms / 1000.0);
    }
    intervals.erase(intervals.begin());
    return intervals;
}

void BM_OpenGLSourceLook(benchmark::State& state) {
    vrel::test::GlTestContext context(width, height);
    SDL_GL_SetSwapInterval(0);
    const auto frame = vrel::test::synthetic_frame(width, height);
    opengl::InspectionScene scene(frame->scene, context.gl(), nullptr);
    opengl::OriginalComposition composition(context.gl());
    opengl_median = record(state, run_frames(state, [&] {
                               composition.begin(frame->snapshot, width, height);
                               glClearColor(0.055f, 0.065f, 0.085f, 1.0f);
                               glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
                               scene.draw(frame->snapshot);
                               composition.compose_bloom();
                               composition.finish();
                               SDL_GL_SwapWindow(context.window());
                           }));
}

// One Vulkan window for a benchmark's scenes.
struct VulkanWindow {
    SDL_Window* window = nullptr;
    VulkanWindow() {
        if (!SDL_Init(SDL_INIT_VIDEO)) throw std::runtime_error(SDL_GetError());
        window = SDL_CreateWindow("vulkan frame bench", width, height, SDL_WINDOW_VULKAN);
        if (window == nullptr) throw std::runtime_error(SDL_GetError());
    }
    ~VulkanWindow() {
        SDL_DestroyWindow(window);
        SDL_Quit();
    }
};

void run_vulkan(benchmark::State& state, quality::Preset preset, double& median) {
    VulkanWindow window;
    const auto frame = vrel::test::synthetic_frame(width, height);
    VulkanScene scene(window.window, false, 0, false);
    scene.prepare_scene(frame->scene);
    quality::GraphicSettings settings;
    settings.preset = preset;
    scene.configure_graphics(settings);
    median = record(state, run_frames(state, [&] { scene.draw(frame->snapshot, {}); }));
    // The GPU's own share of a frame: the frame commands without the presentation.
    const std::string json = scene.diagnostics_json();
    const std::size_t at = json.find("\"gpu_median_ns\":");
    if (at != std::string::npos) state.counters["gpu_p50_ms"] = std::stod(json.substr(at + 16)) / 1e6;
}

void BM_VulkanOriginal(benchmark::State& state) {
    run_vulkan(state, quality::Preset::original, vulkan_median);
}

void BM_VulkanEnhanced(benchmark::State& state) {
    run_vulkan(state, quality::Preset::enhanced, enhanced_median);
}

// Construction, scene preparation, configuration and the first presented
// frame; iteration 0 starts from an empty pipeline cache, iteration 1 from
// the file iteration 0 saved at its teardown.
void BM_VulkanStart(benchmark::State& state) {
    const std::filesystem::path cache = std::filesystem::temp_directory_path() / "vrel-vulkan-frame-bench-cache";
    std::filesystem::remove_all(cache);
    ::setenv("XDG_CACHE_HOME", cache.c_str(), 1);
    VulkanWindow window;
    const auto frame = vrel::test::synthetic_frame(width, height);
    int run = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        {
            VulkanScene scene(window.window, false, 0, false);
            scene.prepare_scene(frame->scene);
            scene.configure_graphics(quality::GraphicSettings{});
            scene.draw(frame->snapshot, {});
            const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            state.counters[run == 0 ? "cold_start_ms" : "warm_start_ms"] = ms;
            state.SetIterationTime(ms / 1000.0);
        }
        ++run;
    }
    std::filesystem::remove_all(cache);
}

BENCHMARK(BM_OpenGLSourceLook)->Iterations(frames + 1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VulkanOriginal)->Iterations(frames + 1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VulkanEnhanced)->Iterations(frames + 1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VulkanStart)->Iterations(2)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    ::unsetenv("VREL_VULKAN_VALIDATION");
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (opengl_median > 0.0 && vulkan_median > 0.0)
        std::printf(
            "present interval median: OpenGL %.3f ms, Vulkan original %.3f ms (ratio %.3f, goal <= 2), "
            "Vulkan enhanced %.3f ms (ratio %.3f)\n",
            opengl_median, vulkan_median, vulkan_median / opengl_median, enhanced_median,
            enhanced_median / opengl_median);
    return 0;
}
