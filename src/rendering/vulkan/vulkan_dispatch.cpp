/*
 * Fills a VulkanDispatch table of Vulkan function pointers in three stages through SDL's loader,
 * and sends calls through one process-wide active pointer that a scope object swaps in and
 * restores. Global slots come first, looked up with a null instance. Instance slots follow,
 * through vkGetInstanceProcAddr with a real instance. Device slots come last, through the table's
 * vkGetDeviceProcAddr slot, so each stage requires the one before. Pipeline creation is wrapped so
 * that its duration and outcome reach the active table's statistics before the caller's error rule
 * runs.
 */
#include "rendering/vulkan/vulkan_dispatch.hpp"

#include "rendering/vulkan/vulkan_errors.hpp"

#include <SDL3/SDL_vulkan.h>

#include <chrono>
#include <stdexcept>
#include <string>

namespace vrel::rendering {

namespace {

// Never loaded: every slot seen through the pointer is empty while no scope is open.
VulkanDispatch fallback_dispatch{};

// Nulls vkGetInstanceProcAddr and every slot in the command list, across all four macro groups,
// while leaving loaded and the statistics alone, so no pointer outlives an unloaded library.
void clear_slots(VulkanDispatch& d) {
    d.vkGetInstanceProcAddr = nullptr;
#define VREL_VK_GLOBAL(name, required) d.name = nullptr;
#define VREL_VK_INSTANCE(name, required) d.name = nullptr;
#define VREL_VK_DEVICE(name) d.name = nullptr;
#define VREL_VK_RAY_TRACING(name) d.name = nullptr;
#include "rendering/vulkan/vulkan_commands.inc"
#undef VREL_VK_GLOBAL
#undef VREL_VK_INSTANCE
#undef VREL_VK_DEVICE
#undef VREL_VK_RAY_TRACING
}

// Only required commands go through required_function, which throws on null; optional slots keep
// whatever the loader returned, possibly null, so callers must test them before use.
template <typename Function>
Function resolve(void* function, const char* name, bool required) {
    if (required) function = required_function(function, name);
    return reinterpret_cast<Function>(function);
}

template <typename Info>
VkResult create_one(VkDevice device, VkPipelineCache cache, const Info& info, VkPipeline* out) {
    const VulkanDispatch& d = *vrel_active_vulkan_dispatch;
    if constexpr (std::is_same_v<Info, VkGraphicsPipelineCreateInfo>)
        return d.vkCreateGraphicsPipelines(device, cache, 1, &info, nullptr, out);
    else
        return d.vkCreateComputePipelines(device, cache, 1, &info, nullptr, out);
}

// Times only the driver call on the steady clock and records the result before any error rule, so
// failed creations are counted even though this then throws.
template <typename Info>
VkPipeline timed_create(VkDevice device, VkPipelineCache cache, const Info& info, const char* action,
                        PipelineErrorRule rule) {
    VkPipeline pipeline = VK_NULL_HANDLE;
    const auto start = std::chrono::steady_clock::now();
    const VkResult result = create_one(device, cache, info, &pipeline);
    const auto end = std::chrono::steady_clock::now();
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(end - start).count();
    record_pipeline_creation(*vrel_active_vulkan_dispatch, cache, result, static_cast<std::uint64_t>(ns));
    // The composition rule throws "action: number" for any non-success result; the scene rule goes
    // through check, whose message puts "Vulkan result" before the number.
    if (rule == PipelineErrorRule::composition) {
        if (result != VK_SUCCESS)
            throw std::runtime_error(std::string(action) + ": " + std::to_string(static_cast<int>(result)));
    } else {
        check(result, action);
    }
    return pipeline;
}

}  // namespace

// Starts at the never-loaded fallback, so code that runs with no scope open finds null slots
// instead of a dangling table.
VulkanDispatch* vrel_active_vulkan_dispatch = &fallback_dispatch;
VulkanInstanceFunctionsHook vulkan_instance_functions_hook = nullptr;

// Saves the table that was active, including an outer scope's, so scopes ended in reverse order
// restore each level in turn.
VulkanDispatchScope::VulkanDispatchScope(VulkanDispatch& dispatch) : saved_(vrel_active_vulkan_dispatch) {
    vrel_active_vulkan_dispatch = &dispatch;
}

VulkanDispatchScope::~VulkanDispatchScope() {
    vrel_active_vulkan_dispatch = saved_;
}

void* required_function(void* function, const char* name) {
    if (function == nullptr) throw VulkanUnavailableError(std::string("Missing required Vulkan function: ") + name);
    return function;
}

void load_vulkan_global_functions(VulkanDispatch& d) {
    // A table owns at most one SDL loader reference, so a second load is refused until
    // unload_vulkan_library clears loaded.
    if (d.loaded) throw std::runtime_error("Vulkan dispatch already owns a loader reference");
    if (!SDL_Vulkan_LoadLibrary(nullptr))
        throw VulkanUnavailableError(std::string("Cannot load Vulkan library: ") + SDL_GetError());
    // loaded is set before anything else can throw, so the catch below releases the reference that
    // was just taken.
    d.loaded = true;
    try {
        d.vkGetInstanceProcAddr = reinterpret_cast<PFN_vkGetInstanceProcAddr>(SDL_Vulkan_GetVkGetInstanceProcAddr());
        if (d.vkGetInstanceProcAddr == nullptr)
            throw VulkanUnavailableError("SDL Vulkan loader missing vkGetInstanceProcAddr");
#define VREL_VK_GLOBAL(name, required) \
    d.name =                           \
        resolve<PFN_##name>(reinterpret_cast<void*>(d.vkGetInstanceProcAddr(VK_NULL_HANDLE, #name)), #name, required);
#define VREL_VK_INSTANCE(name, required)
#define VREL_VK_DEVICE(name)
#define VREL_VK_RAY_TRACING(name)
#include "rendering/vulkan/vulkan_commands.inc"
#undef VREL_VK_GLOBAL
#undef VREL_VK_INSTANCE
#undef VREL_VK_DEVICE
#undef VREL_VK_RAY_TRACING
    } catch (...) {
        unload_vulkan_library(d);
        throw;
    }
}

void load_vulkan_instance_functions(VulkanDispatch& d, VkInstance instance) {
    if (!d.loaded || instance == VK_NULL_HANDLE || d.vkGetInstanceProcAddr == nullptr)
        throw std::runtime_error("Vulkan instance dispatch requires a loaded library and an instance");
#define VREL_VK_GLOBAL(name, required)
#define VREL_VK_INSTANCE(name, required) \
    d.name = resolve<PFN_##name>(reinterpret_cast<void*>(d.vkGetInstanceProcAddr(instance, #name)), #name, required);
#define VREL_VK_DEVICE(name)
#define VREL_VK_RAY_TRACING(name)
#include "rendering/vulkan/vulkan_commands.inc"
#undef VREL_VK_GLOBAL
#undef VREL_VK_INSTANCE
#undef VREL_VK_DEVICE
#undef VREL_VK_RAY_TRACING
    // Runs after every instance slot is filled, so the hook sees final values and can wrap single
    // slots.
    if (vulkan_instance_functions_hook != nullptr) vulkan_instance_functions_hook(d);
}

void load_vulkan_device_functions(VulkanDispatch& d, VkDevice device, bool ray_tracing) {
    // vkGetDeviceProcAddr must already be set, so this stage cannot run before the instance stage.
    if (!d.loaded || device == VK_NULL_HANDLE || d.vkGetDeviceProcAddr == nullptr)
        throw std::runtime_error("Vulkan device dispatch requires an initialized instance and a device");
#define VREL_VK_GLOBAL(name, required)
#define VREL_VK_INSTANCE(name, required)
// Device commands are always required, because the device macro has no flag.
#define VREL_VK_DEVICE(name) \
    d.name = resolve<PFN_##name>(reinterpret_cast<void*>(d.vkGetDeviceProcAddr(device, #name)), #name, true);
// All ray-tracing commands are required when ray_tracing is true and all nulled otherwise, which
// also clears slots left by an earlier load that had ray tracing.
#define VREL_VK_RAY_TRACING(name)                                                                                  \
    d.name = ray_tracing                                                                                           \
                 ? resolve<PFN_##name>(reinterpret_cast<void*>(d.vkGetDeviceProcAddr(device, #name)), #name, true) \
                 : nullptr;
#include "rendering/vulkan/vulkan_commands.inc"
#undef VREL_VK_GLOBAL
#undef VREL_VK_INSTANCE
#undef VREL_VK_DEVICE
#undef VREL_VK_RAY_TRACING
}

// Clears slots in any state, but releases SDL only when this table holds a reference, so a second
// call does not unload twice.
void unload_vulkan_library(VulkanDispatch& d) noexcept {
    clear_slots(d);
    if (d.loaded) {
        d.loaded = false;
        SDL_Vulkan_UnloadLibrary();
    }
}

// The ring keeps the last 512 durations: call n writes slot n mod 512, so the 513th call (count
// 512) overwrites slot 0. The call count and total count every attempt, and exactly one of
// failures, cached or uncached goes up.
void record_pipeline_creation(VulkanDispatch& d, VkPipelineCache cache, VkResult result, std::uint64_t duration_ns) {
    d.pipeline_creation_ns[d.pipeline_creation_calls % VulkanDispatch::pipeline_ring_size] = duration_ns;
    ++d.pipeline_creation_calls;
    d.pipeline_creation_total_ns += duration_ns;
    if (result != VK_SUCCESS)
        ++d.pipeline_creation_failures;
    else if (cache != VK_NULL_HANDLE)
        ++d.pipeline_cached_creations;
    else
        ++d.pipeline_uncached_creations;
    // Counted separately from the outcome: once a cache is registered, any other cache passed,
    // null included, counts as a mismatch.
    if (d.registered_pipeline_cache != VK_NULL_HANDLE && cache != d.registered_pipeline_cache)
        ++d.pipeline_cache_handle_mismatches;
}

VkPipeline timed_create_pipelines(VkDevice device, VkPipelineCache cache, const VkGraphicsPipelineCreateInfo& info,
                                  const char* action, PipelineErrorRule rule) {
    return timed_create(device, cache, info, action, rule);
}

VkPipeline timed_create_pipelines(VkDevice device, VkPipelineCache cache, const VkComputePipelineCreateInfo& info,
                                  const char* action, PipelineErrorRule rule) {
    return timed_create(device, cache, info, action, rule);
}

}  // namespace vrel::rendering
