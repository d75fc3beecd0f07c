/*
 * Creates the Vulkan pipeline cache from bytes saved on disk and later writes it back, recording
 * status, sizes, errors and timings in diagnostics. create_pipeline_cache builds a cache identity
 * from the device properties and six shader modules, then seeds vkCreatePipelineCache with
 * whatever was loaded. save_pipeline_cache needs both that identity's path and the cache handle,
 * and does nothing if either is missing. Both functions use vrel_active_vulkan_dispatch, so it
 * must be set when they run.
 */
#include "rendering/vulkan/vulkan_errors.hpp"
#include "rendering/vulkan/vulkan_scene_impl.hpp"

#include <chrono>
#include <stdexcept>
#include <string>

namespace vrel::rendering {

namespace {

// steady_clock is monotonic, so a wall-clock change cannot make the measured span negative.
std::uint64_t elapsed_ns(std::chrono::steady_clock::time_point start) {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count());
}

}  // namespace

void VulkanScene::Impl::create_pipeline_cache() {
    const VulkanDispatch& d = *vrel_active_vulkan_dispatch;
    const auto start = std::chrono::steady_clock::now();
    VkPhysicalDeviceProperties properties{};
    d.vkGetPhysicalDeviceProperties(physical_device, &properties);
    std::array<std::span<const std::uint32_t>, 6> modules;
    // The first six entries of shader_code are viewed through spans and are not copied.
    for (std::size_t i = 0; i < modules.size(); ++i) modules[i] = shader_code[i];
    cache_identity = pipeline_cache::prepare(properties, modules);
    pipeline_cache::Loaded loaded = pipeline_cache::load(cache_identity);
    diagnostics.pipeline_cache_path = cache_identity.path.string();
    diagnostics.pipeline_cache_load_status = std::string(pipeline_cache::status_name(loaded.status));
    // An OS error takes precedence over a textual detail; only one of them is stored in
    // pipeline_cache_error.
    if (loaded.error.value() != 0)
        diagnostics.pipeline_cache_error = loaded.error.message();
    else if (!loaded.detail.empty())
        diagnostics.pipeline_cache_error = std::string(loaded.detail);
    VkPipelineCacheCreateInfo info{VK_STRUCTURE_TYPE_PIPELINE_CACHE_CREATE_INFO};
    info.initialDataSize = loaded.bytes.size();
    // An empty load passes null, so the driver starts with an empty cache.
    info.pInitialData = loaded.bytes.empty() ? nullptr : loaded.bytes.data();
    VkResult result = d.vkCreatePipelineCache(device, &info, nullptr, &pipeline_cache);
    if (result != VK_SUCCESS && !loaded.bytes.empty()) {
        // A payload the driver refuses only means a cold start.
        diagnostics.pipeline_cache_load_status = "driver_rejected";
        info.initialDataSize = 0;
        info.pInitialData = nullptr;
        result = d.vkCreatePipelineCache(device, &info, nullptr, &pipeline_cache);
    }
    // A failure here still throws, whether it came from the retry or from a first attempt that had
    // no bytes.
    check(result, "create pipeline cache");
    dispatch.registered_pipeline_cache = pipeline_cache;
    // Loaded bytes are recorded only when the load succeeded and the driver accepted them. After
    // driver_rejected the count is not set.
    if (diagnostics.pipeline_cache_load_status == "loaded")
        diagnostics.pipeline_cache_loaded_bytes = loaded.bytes.size();
    diagnostics.pipeline_cache_load_ns = elapsed_ns(start);
}

void VulkanScene::Impl::save_pipeline_cache() {
    if (pipeline_cache == VK_NULL_HANDLE || cache_identity.path.empty()) return;
    const VulkanDispatch& d = *vrel_active_vulkan_dispatch;
    const auto start = std::chrono::steady_clock::now();
    // Values from an earlier save are cleared, so a successful save reports no stale error or byte
    // count.
    diagnostics.pipeline_cache_error.clear();
    diagnostics.pipeline_cache_saved_bytes = 0;
    std::size_t size = 0;
    check(d.vkGetPipelineCacheData(device, pipeline_cache, &size, nullptr), "query pipeline cache bytes");
    // An oversized cache is never fetched: the status becomes too_large and nothing is written to
    // disk.
    if (size > pipeline_cache::max_payload_bytes) {
        diagnostics.pipeline_cache_save_status = "too_large";
        diagnostics.pipeline_cache_error = "Queried Vulkan pipeline cache exceeds the on-disk size limit";
    } else {
        std::vector<std::uint8_t> bytes(size, 0);
        // written is in and out: the buffer capacity going in, the bytes produced coming out. For
        // example, size 4096 with written 4000 trims the vector to 4000.
        std::size_t written = size;
        check(d.vkGetPipelineCacheData(device, pipeline_cache, &written, bytes.data()), "extract pipeline cache");
        if (written > size)
            throw std::runtime_error("Vulkan pipeline cache reported more bytes than the supplied buffer");
        bytes.resize(written);
        const pipeline_cache::Outcome outcome = pipeline_cache::save(cache_identity, bytes);
        diagnostics.pipeline_cache_save_status = std::string(pipeline_cache::status_name(outcome.status));
        if (outcome.error.value() != 0)
            diagnostics.pipeline_cache_error = outcome.error.message();
        else if (!outcome.detail.empty())
            diagnostics.pipeline_cache_error =
                std::string(outcome.detail) + " (reported bytes=" + std::to_string(size) + ")";
        // Saved bytes are counted only on a saved outcome; every other outcome leaves them at 0.
        if (outcome.status == pipeline_cache::Status::saved) diagnostics.pipeline_cache_saved_bytes = written;
    }
    diagnostics.pipeline_cache_save_ns = elapsed_ns(start);
    // Any outcome other than saved is logged, too_large included.
    if (diagnostics.pipeline_cache_save_status != "saved")
        SDL_Log("Vulkan cache save %s: %s", diagnostics.pipeline_cache_save_status.c_str(),
                diagnostics.pipeline_cache_error.c_str());
}

}  // namespace vrel::rendering
