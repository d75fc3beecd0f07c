#pragma once

// The table of Vulkan function pointers a scene owns, loaded through SDL in
// three levels, and the scope that makes one table the active one. Code of
// the Vulkan renderer calls Vulkan through vrel_active_vulkan_dispatch only.

#include <vulkan/vulkan.h>

#include <array>
#include <cstdint>

namespace vrel::rendering {

struct VulkanDispatch {
    PFN_vkGetInstanceProcAddr vkGetInstanceProcAddr = nullptr;
#define VREL_VK_GLOBAL(name, required) PFN_##name name = nullptr;
#define VREL_VK_INSTANCE(name, required) PFN_##name name = nullptr;
#define VREL_VK_DEVICE(name) PFN_##name name = nullptr;
#define VREL_VK_RAY_TRACING(name) PFN_##name name = nullptr;
#include "rendering/vulkan/vulkan_commands.inc"
#undef VREL_VK_GLOBAL
#undef VREL_VK_INSTANCE
#undef VREL_VK_DEVICE
#undef VREL_VK_RAY_TRACING

    bool loaded = false;
    static constexpr std::size_t pipeline_ring_size = 512;
    std::array<std::uint64_t, pipeline_ring_size> pipeline_creation_ns{};
    std::uint64_t pipeline_creation_calls = 0;
    std::uint64_t pipeline_creation_total_ns = 0;
    std::uint64_t pipeline_cached_creations = 0;
    std::uint64_t pipeline_uncached_creations = 0;
    std::uint64_t pipeline_creation_failures = 0;
    VkPipelineCache registered_pipeline_cache = VK_NULL_HANDLE;
    std::uint64_t pipeline_cache_handle_mismatches = 0;
};

// The active table; points at an empty table while no scope is open.
extern VulkanDispatch* vrel_active_vulkan_dispatch;

// Makes a table the active one for its lifetime; scopes nest.
class VulkanDispatchScope {
public:
    explicit VulkanDispatchScope(VulkanDispatch& dispatch);
    ~VulkanDispatchScope();
    VulkanDispatchScope(const VulkanDispatchScope&) = delete;
    VulkanDispatchScope& operator=(const VulkanDispatchScope&) = delete;

private:
    VulkanDispatch* saved_;
};

// Loads the Vulkan library through SDL and fills the global slots.
void load_vulkan_global_functions(VulkanDispatch& dispatch);
// Fills the instance slots; the optional debug-utils slots may stay empty.
void load_vulkan_instance_functions(VulkanDispatch& dispatch, VkInstance instance);
// Called with each table once its instance slots are filled, while set, so a
// test can wrap single slots of a scene it cannot reach otherwise; null in
// the program.
using VulkanInstanceFunctionsHook = void (*)(VulkanDispatch& dispatch);
extern VulkanInstanceFunctionsHook vulkan_instance_functions_hook;
// Fills the device slots; the ray-tracing slots only when ray tracing is used.
void load_vulkan_device_functions(VulkanDispatch& dispatch, VkDevice device, bool ray_tracing);
// Empties every slot and drops the loader reference; statistics stay.
void unload_vulkan_library(VulkanDispatch& dispatch) noexcept;

// The pointer itself, or VulkanUnavailableError naming the command.
void* required_function(void* function, const char* name);

// Whose error rule a pipeline creation failure goes through.
enum class PipelineErrorRule : std::uint8_t { scene, composition };

// Creates one graphics or compute pipeline through the active table, records
// its duration and outcome in the table's statistics, then applies the error
// rule with the action text.
VkPipeline timed_create_pipelines(VkDevice device, VkPipelineCache cache, const VkGraphicsPipelineCreateInfo& info,
                                  const char* action, PipelineErrorRule rule = PipelineErrorRule::scene);
VkPipeline timed_create_pipelines(VkDevice device, VkPipelineCache cache, const VkComputePipelineCreateInfo& info,
                                  const char* action, PipelineErrorRule rule = PipelineErrorRule::scene);

// Records one creation call in the table's statistics (exposed for tests).
void record_pipeline_creation(VulkanDispatch& dispatch, VkPipelineCache cache, VkResult result,
                              std::uint64_t duration_ns);

}  // namespace vrel::rendering
