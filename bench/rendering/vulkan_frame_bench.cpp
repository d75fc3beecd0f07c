// The synthetic world at 1280x720 in the source look on Vulkan (lavapipe)
// beside the same frame on OpenGL (llvmpipe), in one process: 300 frames each
// with vsync off and no limit; the figure is the interval between successive
// present returns (OpenGL: SDL_GL_SwapWindow; Vulkan: VulkanScene::draw,
// which submits and presents), median and 95th percentile. Also Vulkan's
// enhanced preset, and a scene start (construction to the first presented
// frame) from an empty pipeline cache beside one from the cache the cold start
// left; the Vulkan runs also report the GPU time of their frame commands.
//
// Each run starts as a race does, after the menu: a few frames with the world
// hidden come first (they present every swapchain image once, as the menu does
// before a race; lavapipe's first write into each of its shared-memory
// swapchain images costs page faults worth about a frame), then the measured
// frames. Each run reports the worst of its first 100 intervals against its
// median (goal: at most 1.5, no pipeline-creation hitch: the menu frames draw
// no world, so a pipeline the world needs is still made in the measured ones).
//
// The Vulkan composition always runs three full-screen passes (the scene copy,
// the target-0 pass and the final pass into the swapchain image), where the
// OpenGL source look of this frame, without bloom or gamma ramps, draws
// straight into the back buffer. A second original-look run times every
// render pass of its frames on the GPU, through timestamps the bench adds
// around them by wrapping the scene's dispatch slots; the original look
// without those three passes (the first run's present interval less their
// median GPU time) is held against OpenGL's frame (goal: at most 2x).
// Run under a display with the validation layer off, e.g.
// `xvfb-run -s "-screen 0 1280x720x24" build/bench/rendering/vulkan_frame_bench`.

#include <benchmark/benchmark.h>

#include <SDL3/SDL.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <numeric>
#include <string>
#include <string_view>
#include <vector>

#include "rendering/opengl/inspection_scene.hpp"
#include "rendering/opengl/original_composition.hpp"
#include "rendering/vulkan/vulkan_dispatch.hpp"
#include "rendering/vulkan/vulkan_scene.hpp"
#include "rendering/vulkan/vulkan_scene_impl.hpp"
#include "support/opengl/gl_test_context.hpp"
#include "support/opengl/synthetic_frame.hpp"
#include "ui/ui_frame.hpp"

namespace vrel::rendering {
struct VulkanSceneAccess {
    static VulkanScene::Impl& impl(VulkanScene& scene) { return *scene.impl_; }
};
}  // namespace vrel::rendering

namespace {

constexpr int frames = 300;
// More than the swapchain holds (lavapipe gives four images here).
constexpr int menu_frames = 8;
constexpr int width = 1280;
constexpr int height = 720;

using namespace vrel::rendering;
namespace ui = vrel::ui;
using Clock = std::chrono::steady_clock;

// Medians of the side-by-side runs, for the ratio printed after them.
double opengl_median = 0.0;
double vulkan_median = 0.0;
double enhanced_median = 0.0;
double passes_gpu_median = 0.0;

// ---- GPU time of each render pass, through the scene's dispatch table ------

// A timestamp before each render pass begins and one after it ends, in a pool
// of the bench's own; a frame's pairs are read once the next frame records
// its first pass (the scene has waited for the earlier frame by then).
struct PassTimer {
    static constexpr std::uint32_t capacity = 64;
    PFN_vkGetDeviceProcAddr get_device_proc = nullptr;
    PFN_vkCreateDevice create_device = nullptr;
    PFN_vkGetPhysicalDeviceProperties properties = nullptr;
    PFN_vkDestroyDevice destroy_device = nullptr;
    PFN_vkBeginCommandBuffer begin_commands = nullptr;
    PFN_vkCmdBeginRenderPass begin_pass = nullptr;
    PFN_vkCmdEndRenderPass end_pass = nullptr;
    PFN_vkCmdWriteTimestamp write = nullptr;
    PFN_vkCmdResetQueryPool reset = nullptr;
    PFN_vkDestroyQueryPool destroy_pool = nullptr;
    PFN_vkGetQueryPoolResults results = nullptr;
    VkDevice device = VK_NULL_HANDLE;
    VkQueryPool pool = VK_NULL_HANDLE;
    double period_ns = 1.0;
    VkCommandBuffer recording = VK_NULL_HANDLE;
    std::uint32_t written = 0;  // queries of the current recording
    std::uint32_t unread = 0;   // queries of the last recording that wrote any
    std::vector<std::vector<double>> frames;  // per frame, each pass's milliseconds in order
} timer;

void read_passes() {
    if (timer.unread == 0) return;
    std::vector<std::uint64_t> ticks(timer.unread);
    if (timer.results(timer.device, timer.pool, 0, timer.unread, ticks.size() * 8, ticks.data(), 8,
                      VK_QUERY_RESULT_64_BIT) == VK_SUCCESS) {
        std::vector<double> passes;
        for (std::uint32_t q = 0; q + 1 < timer.unread; q += 2)
            passes.push_back(static_cast<double>(ticks[q + 1] - ticks[q]) * timer.period_ns / 1e6);
        timer.frames.push_back(std::move(passes));
    }
    timer.unread = 0;
}

VKAPI_ATTR VkResult VKAPI_CALL timed_begin_commands(VkCommandBuffer command, const VkCommandBufferBeginInfo* info) {
    timer.recording = command;
    timer.written = 0;
    return timer.begin_commands(command, info);
}

VKAPI_ATTR void VKAPI_CALL timed_begin_pass(VkCommandBuffer command, const VkRenderPassBeginInfo* info,
                                            VkSubpassContents contents) {
    if (command == timer.recording && timer.pool != VK_NULL_HANDLE && timer.written + 2 <= PassTimer::capacity) {
        if (timer.written == 0) {
            read_passes();
            timer.reset(command, timer.pool, 0, PassTimer::capacity);
        }
        timer.write(command, VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT, timer.pool, timer.written++);
    }
    timer.begin_pass(command, info, contents);
}

VKAPI_ATTR void VKAPI_CALL timed_end_pass(VkCommandBuffer command) {
    timer.end_pass(command);
    if (command == timer.recording && timer.written % 2 == 1) {
        timer.write(command, VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT, timer.pool, timer.written++);
        timer.unread = timer.written;
    }
}

VKAPI_ATTR void VKAPI_CALL timed_destroy_device(VkDevice device, const VkAllocationCallbacks* allocator) {
    if (device == timer.device && timer.pool != VK_NULL_HANDLE) timer.destroy_pool(device, timer.pool, nullptr);
    timer.pool = VK_NULL_HANDLE;
    timer.device = VK_NULL_HANDLE;
    timer.destroy_device(device, allocator);
}

VKAPI_ATTR VkResult VKAPI_CALL timed_create_device(VkPhysicalDevice physical, const VkDeviceCreateInfo* info,
                                                   const VkAllocationCallbacks* allocator, VkDevice* device) {
    const VkResult created = timer.create_device(physical, info, allocator, device);
    if (created != VK_SUCCESS) return created;
    VkPhysicalDeviceProperties properties{};
    timer.properties(physical, &properties);
    timer.period_ns = properties.limits.timestampPeriod;
    timer.device = *device;
    const auto load = [&](const char* name) { return timer.get_device_proc(*device, name); };
    timer.write = reinterpret_cast<PFN_vkCmdWriteTimestamp>(load("vkCmdWriteTimestamp"));
    timer.reset = reinterpret_cast<PFN_vkCmdResetQueryPool>(load("vkCmdResetQueryPool"));
    timer.destroy_pool = reinterpret_cast<PFN_vkDestroyQueryPool>(load("vkDestroyQueryPool"));
    timer.results = reinterpret_cast<PFN_vkGetQueryPoolResults>(load("vkGetQueryPoolResults"));
    VkQueryPoolCreateInfo pool{VK_STRUCTURE_TYPE_QUERY_POOL_CREATE_INFO};
    pool.queryType = VK_QUERY_TYPE_TIMESTAMP;
    pool.queryCount = PassTimer::capacity;
    reinterpret_cast<PFN_vkCreateQueryPool>(load("vkCreateQueryPool"))(*device, &pool, nullptr, &timer.pool);
    return created;
}

VKAPI_ATTR PFN_vkVoidFunction VKAPI_CALL timed_device_proc(VkDevice device, const char* name) {
    const std::string_view command(name);
    const PFN_vkVoidFunction real = timer.get_device_proc(device, name);
    if (command == "vkBeginCommandBuffer") {
        timer.begin_commands = reinterpret_cast<PFN_vkBeginCommandBuffer>(real);
        return reinterpret_cast<PFN_vkVoidFunction>(&timed_begin_commands);
    }
    if (command == "vkCmdBeginRenderPass") {
        timer.begin_pass = reinterpret_cast<PFN_vkCmdBeginRenderPass>(real);
        return reinterpret_cast<PFN_vkVoidFunction>(&timed_begin_pass);
    }
    if (command == "vkCmdEndRenderPass") {
        timer.end_pass = reinterpret_cast<PFN_vkCmdEndRenderPass>(real);
        return reinterpret_cast<PFN_vkVoidFunction>(&timed_end_pass);
    }
    if (command == "vkDestroyDevice") {
        timer.destroy_device = reinterpret_cast<PFN_vkDestroyDevice>(real);
        return reinterpret_cast<PFN_vkVoidFunction>(&timed_destroy_device);
    }
    return real;
}

void time_render_passes(VulkanDispatch& dispatch) {
    timer = PassTimer{};
    timer.get_device_proc = dispatch.vkGetDeviceProcAddr;
    timer.create_device = dispatch.vkCreateDevice;
    timer.properties = dispatch.vkGetPhysicalDeviceProperties;
    dispatch.vkGetDeviceProcAddr = &timed_device_proc;
    dispatch.vkCreateDevice = &timed_create_device;
}

// The median over the timed frames of the GPU time of their last `count` render passes; 0 when
// the frames did not all record `expected` passes.
double last_passes_median_ms(std::size_t expected, std::size_t count) {
    std::vector<double> sums;
    for (const std::vector<double>& passes : timer.frames) {
        if (passes.size() != expected) return 0.0;
        sums.push_back(std::accumulate(passes.end() - static_cast<std::ptrdiff_t>(count), passes.end(), 0.0));
    }
    if (sums.empty()) return 0.0;
    std::sort(sums.begin(), sums.end());
    return sums[(sums.size() - 1) / 2];
}

// The frame as the menu shows it: the world hidden, no interface drawn.
struct MenuFrame {
    ui::UiFrame ui;
    FrameSnapshot snapshot;
    explicit MenuFrame(const FrameSnapshot& world) : snapshot(world) {
        ui.world_visible = false;
        snapshot.ui = &ui;
    }
};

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
    for (int menu = 0; menu < menu_frames; ++menu) {
        glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        SDL_GL_SwapWindow(context.window());
    }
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

// A number of the scene's report, 0 when absent.
double report_number(const VulkanScene& scene, const std::string& key) {
    const std::string json = scene.diagnostics_json();
    const std::size_t at = json.find("\"" + key + "\":");
    return at != std::string::npos ? std::stod(json.substr(at + key.size() + 3)) : 0.0;
}

// Measures the world frame after the menu frames; `timed` times its render passes.
double run_vulkan(benchmark::State& state, quality::Preset preset, bool timed = false) {
    VulkanWindow window;
    vulkan_instance_functions_hook = timed ? &time_render_passes : nullptr;
    const auto frame = vrel::test::synthetic_frame(width, height);
    const MenuFrame menu_frame(frame->snapshot);
    VulkanScene scene(window.window, false, 0, false);
    scene.prepare_scene(frame->scene);
    quality::GraphicSettings settings;
    settings.preset = preset;
    vulkan_instance_functions_hook = nullptr;
    scene.configure_graphics(settings);
    for (int shown = 0; shown < menu_frames; ++shown) scene.draw(menu_frame.snapshot, {});
    timer.frames.clear();
    const double median = record(state, run_frames(state, [&] { scene.draw(frame->snapshot, {}); }));
    // The GPU's own share of a frame: the frame commands without the presentation.
    state.counters["gpu_p50_ms"] = report_number(scene, "gpu_median_ns") / 1e6;
    if (timed) {
        // The scene's raster pass, then the composition's copy, target-0 and final passes (no bloom, no interface).
        passes_gpu_median = last_passes_median_ms(4, 3);
        state.counters["fullscreen_passes_gpu_p50_ms"] = passes_gpu_median;
    }
    return median;
}

void BM_VulkanOriginal(benchmark::State& state) {
    vulkan_median = run_vulkan(state, quality::Preset::original);
}

// The same frames with their render passes timed: the timestamps serialise
// lavapipe's work, so this run only gives the passes' GPU time.
void BM_VulkanOriginalPassTimes(benchmark::State& state) {
    run_vulkan(state, quality::Preset::original, true);
}

void BM_VulkanEnhanced(benchmark::State& state) {
    enhanced_median = run_vulkan(state, quality::Preset::enhanced);
}

// The pipeline warm-up's creations in the scene's last swapchain creation:
// their number and host milliseconds. The warm-up is the swapchain
// creation's last step, so they are the last creations the scene's dispatch
// table timed, one per raster pipeline but the reference pipeline (made
// before the composition's).
std::pair<std::size_t, double> warm_up_creations(VulkanScene& scene) {
    const VulkanScene::Impl& impl = VulkanSceneAccess::impl(scene);
    const VulkanDispatch& dispatch = impl.dispatch;
    const std::size_t made = impl.raster_pipelines.empty() ? 0 : impl.raster_pipelines.size() - 1;
    const std::size_t count = std::min<std::uint64_t>({made, dispatch.pipeline_creation_calls,
                                                       VulkanDispatch::pipeline_ring_size});
    double ms = 0.0;
    for (std::size_t k = 1; k <= count; ++k)
        ms += static_cast<double>(dispatch.pipeline_creation_ns[(dispatch.pipeline_creation_calls - k) %
                                                                VulkanDispatch::pipeline_ring_size]) /
              1e6;
    return {count, ms};
}

// Construction, scene preparation, configuration and the first presented
// frame; iteration 0 starts from an empty pipeline cache, iteration 1 from
// the file iteration 0 saved at its teardown. Each also reports the share of
// its start spent creating pipelines (all of them, and the warm-up's alone),
// and how many.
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
            const auto [warm_up_pipelines, warm_up_ms] = warm_up_creations(scene);
            scene.draw(frame->snapshot, {});
            const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            const std::string kind = run == 0 ? "cold" : "warm";
            state.counters[kind + "_start_ms"] = ms;
            state.counters[kind + "_pipelines_ms"] = report_number(scene, "pipeline_creation_total_ns") / 1e6;
            state.counters["pipelines"] = report_number(scene, "pipeline_creation_calls");
            state.counters[kind + "_warm_up_ms"] = warm_up_ms;
            state.counters["warm_up_pipelines"] = static_cast<double>(warm_up_pipelines);
            state.SetIterationTime(ms / 1000.0);
        }
        ++run;
    }
    std::filesystem::remove_all(cache);
}

BENCHMARK(BM_OpenGLSourceLook)->Iterations(frames + 1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VulkanOriginal)->Iterations(frames + 1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VulkanOriginalPassTimes)->Iterations(frames + 1)->UseManualTime()->Unit(benchmark::kMillisecond);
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
    if (opengl_median > 0.0 && vulkan_median > 0.0 && passes_gpu_median > 0.0) {
        const double without = vulkan_median - passes_gpu_median;
        std::printf(
            "Vulkan original without its three full-screen passes (GPU median %.3f ms): %.3f ms "
            "(ratio to OpenGL %.3f, goal <= 2)\n",
            passes_gpu_median, without, without / opengl_median);
    }
    return 0;
}
