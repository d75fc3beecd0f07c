// The dispatch table's scopes and pipeline statistics, and the two error rules.

#include "rendering/vulkan/vulkan_dispatch.hpp"
#include "rendering/vulkan/vulkan_errors.hpp"
#include "rendering/vulkan/vulkan_unavailable_error.hpp"

#include <SDL3/SDL_hints.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace vrel::rendering {
namespace {

// With no scope active, the global pointer names an empty fallback table with null slots and
// loaded false. Each scope swaps its table in and puts back the pointer it replaced, so nested
// scopes unwind inner first.
TEST(VulkanDispatch, ScopesNestAndRestoreTheEmptyFallback) {
    const VulkanDispatch* fallback = vrel_active_vulkan_dispatch;
    EXPECT_EQ(fallback->vkCreateInstance, nullptr);
    EXPECT_FALSE(fallback->loaded);
    VulkanDispatch outer{};
    VulkanDispatch inner{};
    {
        VulkanDispatchScope outer_scope(outer);
        EXPECT_EQ(vrel_active_vulkan_dispatch, &outer);
        {
            VulkanDispatchScope inner_scope(inner);
            EXPECT_EQ(vrel_active_vulkan_dispatch, &inner);
        }
        EXPECT_EQ(vrel_active_vulkan_dispatch, &outer);
    }
    EXPECT_EQ(vrel_active_vulkan_dispatch, fallback);
}

// Unloading a table that never held the library sets its function slots to null but keeps the
// statistics, such as the 7 recorded creation calls.
TEST(VulkanDispatch, UnloadingANeverLoadedTableOnlyEmptiesItsSlots) {
    VulkanDispatch table{};
    table.vkCreateInstance = reinterpret_cast<PFN_vkCreateInstance>(0x1);
    table.pipeline_creation_calls = 7;
    unload_vulkan_library(table);
    EXPECT_EQ(table.vkCreateInstance, nullptr);
    EXPECT_FALSE(table.loaded);
    EXPECT_EQ(table.pipeline_creation_calls, 7u);
}

// An empty table is refused at both levels before any handle is used: the instance level needs a
// loaded library, and the device level needs an initialized instance.
TEST(VulkanDispatch, LevelsRefuseATableThatIsNotReady) {
    VulkanDispatch table{};
    try {
        // The fake handle 0x1 is never dereferenced, because the readiness check throws first.
        load_vulkan_instance_functions(table, reinterpret_cast<VkInstance>(0x1));
        FAIL();
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Vulkan instance dispatch requires a loaded library and an instance");
    }
    try {
        load_vulkan_device_functions(table, reinterpret_cast<VkDevice>(0x1), false);
        FAIL();
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Vulkan device dispatch requires an initialized instance and a device");
    }
}

// A table that already holds the library is never loaded twice; a library
// that cannot be loaded is an unavailable renderer, and the table stays empty.
TEST(VulkanDispatch, LoadingRefusesASecondReferenceAndAMissingLibrary) {
    VulkanDispatch holding{};
    // Marks the table as holding a library without loading one, so that the second-reference check
    // fires.
    holding.loaded = true;
    try {
        load_vulkan_global_functions(holding);
        FAIL();
    } catch (const VulkanUnavailableError&) {
        FAIL() << "a second reference is a fault of the caller, not of the system";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Vulkan dispatch already owns a loader reference");
    }
    EXPECT_TRUE(holding.loaded);

    // Points SDL's Vulkan loader at a path that does not exist, so loading fails for a system
    // reason.
    ASSERT_TRUE(SDL_SetHint(SDL_HINT_VULKAN_LIBRARY, "/nonexistent/libvulkan.so.1"));
    VulkanDispatch table{};
    std::string message = "no error";
    try {
        load_vulkan_global_functions(table);
    } catch (const VulkanUnavailableError& error) {
        message = error.what();
    }
    // The hint is reset before any expectation, so later tests load the real library.
    SDL_ResetHint(SDL_HINT_VULKAN_LIBRARY);
    const std::string prefix = "Cannot load Vulkan library: ";
    // rfind(prefix, 0) == 0 holds only when the message begins with the prefix.
    EXPECT_EQ(message.rfind(prefix, 0), 0u) << message;
    EXPECT_GT(message.size(), prefix.size()) << "the loader's own reason follows";
    EXPECT_FALSE(table.loaded);
    EXPECT_EQ(table.vkGetInstanceProcAddr, nullptr);
}

TEST(VulkanDispatch, ARequiredMissingCommandIsUnavailable) {
    EXPECT_THROW(
        {
            try {
                // A null function pointer for a required command counts as the platform lacking
                // Vulkan, and the message names the command.
                required_function(nullptr, "vkGetBufferDeviceAddress");
            } catch (const VulkanUnavailableError& error) {
                EXPECT_STREQ(error.what(), "Missing required Vulkan function: vkGetBufferDeviceAddress");
                // The rethrow lets EXPECT_THROW confirm the exception type after the message has
                // been checked.
                throw;
            }
        },
        VulkanUnavailableError);
}

TEST(VulkanDispatch, CreationStatisticsKeepTheLast512DurationsAndCountOutcomes) {
    VulkanDispatch table{};
    const auto cache = reinterpret_cast<VkPipelineCache>(0x10);
    // Durations 1 to 513 are recorded against the same non-null cache, with no cache registered.
    for (std::uint64_t i = 1; i <= 513; ++i) record_pipeline_creation(table, cache, VK_SUCCESS, i);
    EXPECT_EQ(table.pipeline_creation_calls, 513u);
    // The ring holds 512 durations. Calls 1 to 512 fill slots 0 to 511, and call 513 wraps to slot
    // 0, leaving slot 1 at 2.
    EXPECT_EQ(table.pipeline_creation_ns[0], 513u);
    EXPECT_EQ(table.pipeline_creation_ns[1], 2u);
    // The total is not limited by the ring: 1 + ... + 513 = 513 * 514 / 2 = 131841.
    EXPECT_EQ(table.pipeline_creation_total_ns, 513u * 514u / 2u);
    // With nothing registered, every call with a non-null cache counts as cached and none as a
    // mismatch.
    EXPECT_EQ(table.pipeline_cached_creations, 513u);
    EXPECT_EQ(table.pipeline_cache_handle_mismatches, 0u);

    // With nothing registered, no cache is uncached and no mismatch; once a
    // cache is registered, no cache or another cache counts as a mismatch.
    VulkanDispatch counts{};
    record_pipeline_creation(counts, VK_NULL_HANDLE, VK_SUCCESS, 1);
    EXPECT_EQ(counts.pipeline_uncached_creations, 1u);
    EXPECT_EQ(counts.pipeline_cache_handle_mismatches, 0u);
    counts.registered_pipeline_cache = cache;
    // Once 0x10 is registered, this null-cache call counts as both uncached and a mismatch, and
    // the call with 0x20 is the second mismatch.
    record_pipeline_creation(counts, VK_NULL_HANDLE, VK_SUCCESS, 1);
    record_pipeline_creation(counts, cache, VK_ERROR_OUT_OF_HOST_MEMORY, 1);
    record_pipeline_creation(counts, reinterpret_cast<VkPipelineCache>(0x20), VK_SUCCESS, 1);
    EXPECT_EQ(counts.pipeline_uncached_creations, 2u);
    EXPECT_EQ(counts.pipeline_cached_creations, 1u);
    EXPECT_EQ(counts.pipeline_creation_failures, 1u);
    EXPECT_EQ(counts.pipeline_cache_handle_mismatches, 2u);
}

// Only the feature, driver and surface-loss results mean Vulkan is unavailable. Each message ends
// with the result's numeric value.
TEST(VulkanErrorRules, MessagesAndWhichResultsMeanUnavailable) {
    struct Case {
        VkResult result;
        bool unavailable;
        const char* message;
    };
    const Case cases[] = {
        {VK_ERROR_OUT_OF_HOST_MEMORY, false, "create Vulkan device: Vulkan result -1"},
        {VK_ERROR_FEATURE_NOT_PRESENT, true, "create Vulkan device: Vulkan result -8"},
        {VK_ERROR_INCOMPATIBLE_DRIVER, true, "create Vulkan device: Vulkan result -9"},
        {VK_ERROR_LAYER_NOT_PRESENT, false, "create Vulkan device: Vulkan result -6"},
        {VK_ERROR_SURFACE_LOST_KHR, true, "create Vulkan device: Vulkan result -1000000000"},
        {VK_INCOMPLETE, false, "create Vulkan device: Vulkan result 5"},
        {VK_SUBOPTIMAL_KHR, false, "create Vulkan device: Vulkan result 1000001003"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(means_vulkan_unavailable(c.result), c.unavailable);
        try {
            // Every listed result throws, including the positive codes VK_INCOMPLETE and
            // VK_SUBOPTIMAL_KHR. The unavailable error is thrown for exactly the cases marked
            // true.
            check_availability(c.result, "create Vulkan device");
            FAIL();
        } catch (const VulkanUnavailableError& error) {
            EXPECT_TRUE(c.unavailable);
            EXPECT_STREQ(error.what(), c.message);
        } catch (const std::runtime_error& error) {
            EXPECT_FALSE(c.unavailable);
            EXPECT_STREQ(error.what(), c.message);
        }
        try {
            // check throws runtime_error with the same text for every result, including the
            // unavailable ones.
            check(c.result, "create Vulkan device");
            FAIL();
        } catch (const VulkanUnavailableError&) {
            ADD_FAILURE() << "check never raises the unavailable error";
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), c.message);
        }
    }
    // Only VK_SUCCESS passes without throwing; the message argument is then unused.
    EXPECT_NO_THROW(check_availability(VK_SUCCESS, "x"));
}

}  // namespace
}  // namespace vrel::rendering
