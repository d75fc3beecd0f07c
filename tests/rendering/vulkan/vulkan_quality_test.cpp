// The quality passes on their own lavapipe device with the validation layer
// counting errors: preparation, the shadow map and the capabilities it
// reports, the module checks, the post chain's pass counts and refusals, and
// the shadow cascades recorded for a sun.

#include "rendering/frame_snapshot.hpp"
#include "rendering/opengl/inspection_shader.hpp"
#include "rendering/opengl/quality/post_shader_library.hpp"
#include "rendering/opengl/quality/quality_impl.hpp"
#include "rendering/render_scene.hpp"
#include "rendering/source_lighting.hpp"
#include "rendering/vulkan/device_memory.hpp"
#include "rendering/vulkan/quality_passes.hpp"
#include "rendering/vulkan/quality_records.hpp"
#include "rendering/vulkan/vulkan_dispatch.hpp"
#include "support/opengl/gl_test_context.hpp"
#include "support/temp_dir.hpp"

#include <SDL3/SDL.h>
#include <SDL3/SDL_vulkan.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace vrel::rendering {
namespace {

namespace fs = std::filesystem;

// Error count for the current test: the messenger callback raises it, SetUp sets it back to zero
// and TearDown expects it to still be zero, so any validation error fails the test that caused it.
std::atomic<int> validation_errors{0};
// Text of the most recent error only. Each new error overwrites it, so a failing TearDown prints
// the last message, not the first.
std::string last_validation_message;

// The messenger is created for warnings and errors, but only error severity is counted here, so
// warnings never fail a test. Returning VK_FALSE follows the debug-utils rule that the Vulkan call
// which triggered the message goes on normally.
VKAPI_ATTR VkBool32 VKAPI_CALL count_errors(VkDebugUtilsMessageSeverityFlagBitsEXT severity,
                                            VkDebugUtilsMessageTypeFlagsEXT,
                                            const VkDebugUtilsMessengerCallbackDataEXT* data, void*) {
    if ((severity & VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT) != 0) {
        ++validation_errors;
        // A null pMessage is stored as an empty string, so TearDown can always stream the text.
        last_validation_message = data->pMessage != nullptr ? data->pMessage : "";
    }
    return VK_FALSE;
}

// One instance with the validation layer, one device with a graphics queue
// and one command buffer, shared by every test of this program.
struct Device {
    // Loaded in three stages inside create: global functions, then instance functions once the
    // instance exists, then device functions once the device exists. One test swaps a single entry
    // (vkCreateFramebuffer) in this shared table and restores it straight away.
    VulkanDispatch table{};
    VkInstance instance = VK_NULL_HANDLE;
    VkDebugUtilsMessengerEXT messenger = VK_NULL_HANDLE;
    VkPhysicalDevice physical = VK_NULL_HANDLE;
    VkDevice device = VK_NULL_HANDLE;
    VkQueue queue = VK_NULL_HANDLE;
    VkCommandPool pool = VK_NULL_HANDLE;
    VkCommandBuffer command = VK_NULL_HANDLE;

    // SDL's video subsystem has to be up before SDL_Vulkan_GetInstanceExtensions is asked for the
    // surface extensions. The steps then run in strict order: instance, messenger, physical
    // device, device, queue, pool and command buffer. Each step uses functions loaded by the step
    // before it. A failure to create the instance, find a physical device or create the device
    // throws, and the suite does not start.
    void create() {
        if (!SDL_Init(SDL_INIT_VIDEO)) throw std::runtime_error(SDL_GetError());
        load_vulkan_global_functions(table);
        // This scope is held for the whole of create, just as SetUp holds one for the length of
        // each test.
        VulkanDispatchScope scope(table);
        VkApplicationInfo app{VK_STRUCTURE_TYPE_APPLICATION_INFO};
        app.apiVersion = VK_API_VERSION_1_3;
        const char* layer = "VK_LAYER_KHRONOS_validation";
        // The dispatch table loads the surface commands too, so the instance has them.
        Uint32 sdl_count = 0;
        const char* const* sdl_extensions = SDL_Vulkan_GetInstanceExtensions(&sdl_count);
        std::vector<const char*> extensions(sdl_extensions, sdl_extensions + sdl_count);
        // The debug-utils extension is added to SDL's list because the messenger below needs it.
        extensions.push_back(VK_EXT_DEBUG_UTILS_EXTENSION_NAME);
        VkInstanceCreateInfo info{VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO};
        info.pApplicationInfo = &app;
        info.enabledLayerCount = 1;
        info.ppEnabledLayerNames = &layer;
        info.enabledExtensionCount = static_cast<std::uint32_t>(extensions.size());
        info.ppEnabledExtensionNames = extensions.data();
        if (table.vkCreateInstance(&info, nullptr, &instance) != VK_SUCCESS)
            throw std::runtime_error("create test instance");
        // Instance-level functions, including the messenger and device enumeration calls, only
        // become usable once the instance exists.
        load_vulkan_instance_functions(table, instance);
        VkDebugUtilsMessengerCreateInfoEXT messenger_info{VK_STRUCTURE_TYPE_DEBUG_UTILS_MESSENGER_CREATE_INFO_EXT};
        // Warnings are delivered as well as errors, but count_errors acts on errors alone.
        messenger_info.messageSeverity =
            VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT;
        messenger_info.messageType =
            VK_DEBUG_UTILS_MESSAGE_TYPE_GENERAL_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_TYPE_VALIDATION_BIT_EXT;
        messenger_info.pfnUserCallback = count_errors;
        table.vkCreateDebugUtilsMessengerEXT(instance, &messenger_info, nullptr, &messenger);
        // A count of 1 asks for just the first physical device the loader reports. If none is
        // reported, physical keeps its null value and the check below throws.
        std::uint32_t count = 1;
        table.vkEnumeratePhysicalDevices(instance, &count, &physical);
        if (physical == VK_NULL_HANDLE) throw std::runtime_error("no physical device");
        const float priority = 1.0f;
        VkDeviceQueueCreateInfo queue_info{VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO};
        // Queue family 0 is used without querying family properties. All graphics and transfer
        // work in these tests goes through this single queue.
        queue_info.queueFamilyIndex = 0;
        queue_info.queueCount = 1;
        queue_info.pQueuePriorities = &priority;
        const char* swapchain = VK_KHR_SWAPCHAIN_EXTENSION_NAME;
        VkDeviceCreateInfo device_info{VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO};
        device_info.enabledExtensionCount = 1;
        device_info.ppEnabledExtensionNames = &swapchain;
        device_info.queueCreateInfoCount = 1;
        device_info.pQueueCreateInfos = &queue_info;
        if (table.vkCreateDevice(physical, &device_info, nullptr, &device) != VK_SUCCESS)
            throw std::runtime_error("create test device");
        // Device-level functions are loaded only after vkCreateDevice has succeeded, and before
        // the queue is fetched through them.
        load_vulkan_device_functions(table, device, false);
        table.vkGetDeviceQueue(device, 0, 0, &queue);
        VkCommandPoolCreateInfo pool_info{VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
        // The reset flag is needed because begin() resets this same command buffer before every
        // recording.
        pool_info.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
        table.vkCreateCommandPool(device, &pool_info, nullptr, &pool);
        VkCommandBufferAllocateInfo allocate{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
        allocate.commandPool = pool;
        allocate.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
        allocate.commandBufferCount = 1;
        // A single primary command buffer serves every recording in the program, which is why
        // begin and submit must alternate.
        table.vkAllocateCommandBuffers(device, &allocate, &command);
    }

    // Teardown runs in reverse order of creation. It waits for the device to go idle, destroys the
    // pool (freeing its command buffer), then the device, the messenger and the instance, and
    // finally unloads the library. The null checks let it run after a create that stopped partway.
    void destroy() {
        VulkanDispatchScope scope(table);
        if (device != VK_NULL_HANDLE) {
            table.vkDeviceWaitIdle(device);
            table.vkDestroyCommandPool(device, pool, nullptr);
            table.vkDestroyDevice(device, nullptr);
        }
        if (messenger != VK_NULL_HANDLE) table.vkDestroyDebugUtilsMessengerEXT(instance, messenger, nullptr);
        if (instance != VK_NULL_HANDLE) table.vkDestroyInstance(instance, nullptr);
        unload_vulkan_library(table);
    }

    // Resets and begins the shared buffer for one submission. Every begin has to be followed by
    // submit before the next begin.
    void begin() {
        VkCommandBufferBeginInfo info{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
        info.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
        table.vkResetCommandBuffer(command, 0);
        table.vkBeginCommandBuffer(command, &info);
    }
    // Submits with no fence, then waits for the whole queue to go idle. When submit returns, the
    // work is finished, so staging buffers may be destroyed and mapped readback memory may be
    // read.
    void submit() {
        table.vkEndCommandBuffer(command);
        VkSubmitInfo info{VK_STRUCTURE_TYPE_SUBMIT_INFO};
        info.commandBufferCount = 1;
        info.pCommandBuffers = &command;
        table.vkQueueSubmit(queue, 1, &info, VK_NULL_HANDLE);
        table.vkQueueWaitIdle(queue);
    }
};

// The device shared by every test. It is created in SetUpTestSuite and destroyed in
// TearDownTestSuite.
Device gpu;

class VulkanQualityTest : public ::testing::Test {
protected:
    // Created once for the whole suite, so every test shares the same device, queue and command
    // buffer.
    static void SetUpTestSuite() { gpu.create(); }
    // SDL_Quit ends every subsystem at once, so it comes after both devices.
    static void TearDownTestSuite();
    // Each test gets its own dispatch scope over the shared table and starts with an error count
    // of zero.
    void SetUp() override {
        scope = std::make_unique<VulkanDispatchScope>(gpu.table);
        validation_errors = 0;
    }
    // The count is checked while the scope is still held. Only after that is the scope released.
    void TearDown() override {
        EXPECT_EQ(validation_errors.load(), 0) << last_validation_message;
        scope.reset();
    }

    // The default shader directory is the build's compiled shaders. The module test passes a
    // temporary directory here so it can feed in broken or missing shader files. The fourth member
    // is left as VK_NULL_HANDLE.
    QualityPasses::Context context(const fs::path& shaders = VREL_VULKAN_BUILD_SHADER_DIR) const {
        return {gpu.physical, gpu.device, shaders, VK_NULL_HANDLE};
    }

    std::unique_ptr<VulkanDispatchScope> scope;
};

// Builds single-sample settings with anisotropy 1. Shadows are high exactly when cascades is
// non-zero. For example, settings(0, 0) turns shadows off and leaves every other field at its
// default value.
quality::ResolvedGraphics settings(std::uint32_t cascades, std::uint32_t size) {
    quality::ResolvedGraphics s{};
    s.samples = 1;
    s.anisotropy = 1.0f;
    s.shadows = cascades != 0 ? quality::ShadowQuality::high : quality::ShadowQuality::off;
    s.shadow_cascades = cascades;
    s.shadow_size = size;
    return s;
}

// Runs the call and returns what() of any Error it throws, or "no error" if it returns normally.
// An exception of any other type escapes and fails the test, so a check also pins down the
// exception type.
template <typename Error>
std::string message_of(auto&& call) {
    try {
        call();
    } catch (const Error& error) {
        return error.what();
    }
    return "no error";
}

// Tests the two refusals made before any GPU work: a context without a physical/device pair, and a
// prepare with a zero-width extent.
TEST_F(VulkanQualityTest, ConstructionAndEmptyExtentAreRefused) {
    EXPECT_EQ(message_of<std::invalid_argument>([] { QualityPasses passes({}); }),
              "Vulkan quality requires a live physical/device pair");
    QualityPasses passes(context());
    EXPECT_EQ(message_of<std::invalid_argument>([&] {
                  passes.prepare({0, 600}, settings(4, 2048));
              }),
              "Vulkan quality extent is empty");
    // Because the refused prepare throws before anything is built, it must leave neither a shadow
    // map nor a reported cascade count behind.
    EXPECT_EQ(passes.shadow_view(), VK_NULL_HANDLE) << "the refused prepare built nothing";
    EXPECT_EQ(passes.capabilities().max_shadow_cascades, 0u);
}

TEST_F(VulkanQualityTest, ShadowMapFollowsTheSizeAndTheReportedMaximumKeepsTheLargest) {
    QualityPasses passes(context());
    // An extent of 1×1 is enough here, since only the shadow map and the capability report are
    // checked.
    passes.prepare({1, 1}, settings(4, 2048));
    quality::GraphicsCapabilities caps = passes.capabilities();
    EXPECT_TRUE(caps.fxaa && caps.ssao && caps.bloom && caps.internal_hdr);
    EXPECT_EQ(caps.max_shadow_cascades, 4u);
    EXPECT_EQ(caps.max_shadow_size, 2048u);
    // With one sample count enabled, sample_counts is 1 in this report.
    EXPECT_EQ(caps.sample_counts, 1u);
    const VkImageView first = passes.shadow_view();
    ASSERT_NE(first, VK_NULL_HANDLE);
    ASSERT_NE(passes.shadow_render_pass(), VK_NULL_HANDLE);

    // Preparing again with the same extent and settings must return the very same view handle,
    // which shows nothing was recreated.
    passes.prepare({1, 1}, settings(4, 2048));
    EXPECT_EQ(passes.shadow_view(), first) << "the same extent and settings rebuild nothing";

    // A smaller map is still built, but the reported maximum size keeps the largest one seen so
    // far (2048), not the current size.
    passes.prepare({1, 1}, settings(4, 1024));
    EXPECT_NE(passes.shadow_view(), VK_NULL_HANDLE);
    EXPECT_EQ(passes.capabilities().max_shadow_size, 2048u) << "the largest map built stays reported";

    passes.prepare({1, 1}, settings(0, 0));
    EXPECT_EQ(passes.shadow_view(), VK_NULL_HANDLE) << "shadows off drop the map";

    // A fresh object asked for a 200-texel map ends up with no map and zero cascades. The other
    // capabilities, such as FXAA, are still reported, so this refusal affects only shadows.
    QualityPasses small(context());
    small.prepare({1, 1}, settings(4, 200));
    EXPECT_EQ(small.shadow_view(), VK_NULL_HANDLE);
    EXPECT_EQ(small.capabilities().max_shadow_cascades, 0u);
    EXPECT_TRUE(small.capabilities().fxaa);
}

// Each prepare must fail with the error for its module, and a failed first prepare must not leave
// partial state that changes how a later prepare behaves.
TEST_F(VulkanQualityTest, BrokenModulesFailTheFirstPrepareAndLeaveItRepeatable) {
    test::TempDir dir("vulkan-quality-modules");
    // Each write truncates the file, so every case starts from exactly its own words and nothing
    // from the case before.
    const auto write = [&](const std::vector<std::uint32_t>& words) {
        std::ofstream out(dir.path() / "fullscreen.vert.spv", std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(words.data()), static_cast<std::streamsize>(words.size() * 4));
    };
    struct Case {
        std::vector<std::uint32_t> words;
        const char* message;
    };
    // The temporary directory starts empty, so the first prepare fails because the vertex module
    // is missing.
    QualityPasses passes(context(dir.path()));
    EXPECT_EQ(message_of<std::runtime_error>([&] {
                  passes.prepare({4, 4}, settings(0, 0));
              }),
              "Missing signed Vulkan quality shader: fullscreen.vert.spv");
    // The first case starts with the SPIR-V magic word and has four words in all. The second case
    // has six words and no magic word. The same object is prepared after each write, which shows
    // the prepare can be repeated after a failure.
    for (const Case& c : {Case{{0x07230203, 0, 0, 0}, "Invalid Vulkan shader byte length"},
                          Case{{1, 2, 3, 4, 5, 6}, "Invalid Vulkan SPIR-V"}}) {
        write(c.words);
        EXPECT_EQ(message_of<std::runtime_error>([&] { passes.prepare({4, 4}, settings(0, 0)); }), c.message);
        // A failed first prepare reports no capabilities, even though the constructor itself
        // succeeded.
        EXPECT_FALSE(passes.capabilities().fxaa) << "a failed first prepare leaves nothing behind";
    }
}

// A perspective camera at the origin looking down -Z with its real projection.
CameraState camera() {
    // For the worked numbers below, n = 0.5 and f = 200. Then element 10 is −200.5/199.5 ≈
    // −1.00501 and element 14 is −200/199.5 ≈ −1.00251. The matrices are stored by column.
    CameraState c;
    const float n = 0.5f;
    const float f = 200.0f;
    // t = tan(0.5) is the tangent of half the vertical field of view, so the full vertical angle
    // is one radian.
    const float t = std::tan(0.5f);
    const float aspect = 4.0f / 3.0f;
    c.projection = {1.0f / (aspect * t),     0, 0, 0, 0, 1.0f / t, 0, 0, 0, 0, -(f + n) / (f - n), -1, 0, 0,
                    -2.0f * f * n / (f - n), 0};
    // This is the closed-form inverse of the projection above. Keeping the two exact matters
    // because SSAO reconstructs view positions from depth through it.
    c.inverse_projection = {aspect * t,           0, 0, 0, 0, t, 0, 0, 0, 0, 0, -(f - n) / (2 * f * n), 0, 0, -1,
                            (f + n) / (2 * f * n)};
    // The view matrix is the identity, so view_projection equals the projection.
    c.view = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    c.view_projection = c.projection;
    c.near = n;
    c.far = f;
    // The SSAO test clears this flag to show that occlusion refuses a projection that was only
    // guessed.
    c.projection_known = true;
    return c;
}

// Fills every word of the globals with one value. The tests use 0.
VulkanGlobals globals_of(float value) {
    VulkanGlobals g;
    g.words.fill(value);
    return g;
}

// The whole of a single-level colour image.
constexpr VkImageSubresourceRange whole_colour{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};

// A square single-level image the passes sample and a copy fills, with its view
// (a depth image when the aspect says so).
void create_sampled_image(VkFormat format, std::uint32_t size, VkImage& image, VkDeviceMemory& memory,
                          VkImageView& view, VkImageUsageFlags extra_usage = 0,
                          VkImageAspectFlags aspect = VK_IMAGE_ASPECT_COLOR_BIT) {
    // The memory type is the lowest index allowed by memoryTypeBits, chosen with
    // count-trailing-zeros and without checking memory properties. For example, bits 0b0110 give
    // type 1. HostBuffer, which needs host-visible memory, searches properly instead.
    const VulkanDispatch& d = gpu.table;
    const VkImageCreateInfo info =
        image_2d_info(format, {size, size}, 1, 1, VK_SAMPLE_COUNT_1_BIT,
                      VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT | extra_usage);
    d.vkCreateImage(gpu.device, &info, nullptr, &image);
    VkMemoryRequirements requirements{};
    d.vkGetImageMemoryRequirements(gpu.device, image, &requirements);
    VkMemoryAllocateInfo allocate{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
    allocate.allocationSize = requirements.size;
    allocate.memoryTypeIndex = static_cast<std::uint32_t>(__builtin_ctz(requirements.memoryTypeBits));
    d.vkAllocateMemory(gpu.device, &allocate, nullptr, &memory);
    d.vkBindImageMemory(gpu.device, image, memory, 0);
    VkImageViewCreateInfo view_info{VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
    view_info.image = image;
    view_info.viewType = VK_IMAGE_VIEW_TYPE_2D;
    view_info.format = format;
    // The aspect parameter lets the same helper make a depth view for DepthInput, while colour
    // images use the default colour aspect.
    view_info.subresourceRange = {aspect, 0, 1, 0, 1};
    d.vkCreateImageView(gpu.device, &view_info, nullptr, &view);
}

// A small sampled colour image cleared to one colour, ready for shader reads.
struct TestImage {
    VkImage image = VK_NULL_HANDLE;
    VkDeviceMemory memory = VK_NULL_HANDLE;
    VkImageView view = VK_NULL_HANDLE;

    TestImage(std::uint32_t size, VkClearColorValue colour) {
        const VulkanDispatch& d = gpu.table;
        // Records three steps: a barrier from UNDEFINED to TRANSFER_DST (this discards any old
        // contents), the clear, and a barrier to SHADER_READ_ONLY. The post chain then samples the
        // image in the layout it expects. submit waits for the queue, so the image is ready when
        // the constructor returns.
        create_sampled_image(VK_FORMAT_R8G8B8A8_UNORM, size, image, memory, view);
        gpu.begin();
        VkImageMemoryBarrier barrier{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER};
        barrier.dstAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
        barrier.oldLayout = VK_IMAGE_LAYOUT_UNDEFINED;
        barrier.newLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
        barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        barrier.image = image;
        barrier.subresourceRange = whole_colour;
        d.vkCmdPipelineBarrier(gpu.command, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0,
                               nullptr, 0, nullptr, 1, &barrier);
        d.vkCmdClearColorImage(gpu.command, image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &colour, 1,
                               &whole_colour);
        // The same barrier is reused. Its source now becomes the clear's transfer write, so the
        // fragment-shader reads that follow see the cleared colour.
        barrier.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
        barrier.dstAccessMask = VK_ACCESS_SHADER_READ_BIT;
        barrier.oldLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
        barrier.newLayout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
        d.vkCmdPipelineBarrier(gpu.command, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT, 0, 0,
                               nullptr, 0, nullptr, 1, &barrier);
        gpu.submit();
    }
    // Destroys the view before the image it refers to, and frees the memory last.
    ~TestImage() {
        const VulkanDispatch& d = gpu.table;
        d.vkDestroyImageView(gpu.device, view, nullptr);
        d.vkDestroyImage(gpu.device, image, nullptr);
        d.vkFreeMemory(gpu.device, memory, nullptr);
    }
    // Copying is deleted because two copies would destroy the same handles twice.
    TestImage(const TestImage&) = delete;
    TestImage& operator=(const TestImage&) = delete;
};

TEST_F(VulkanQualityTest, PostChainRunsTheEnabledModesInOrder) {
    const TestImage scene(8, {{0.8f, 0.4f, 0.2f, 1.0f}});
    QualityPasses idle(context());
    // This object is never prepared, and every effect is off by default. record_post hands back
    // the scene view with no image and zero passes. It is called outside begin/submit, which only
    // works because it records nothing.
    const QualityPasses::PostResult untouched =
        idle.record_post(gpu.command, scene.view, VK_NULL_HANDLE, VK_NULL_HANDLE, camera(), globals_of(0), true);
    EXPECT_EQ(untouched.view, scene.view) << "every effect off hands the scene back, even before prepare";
    EXPECT_EQ(untouched.image, VK_NULL_HANDLE);
    EXPECT_EQ(untouched.passes, 0u);

    // Each setting enables one mode on top of shadows off. The bloom settings also ask for
    // internal HDR, and the last one adds FXAA.
    quality::ResolvedGraphics exposure = settings(0, 0);
    exposure.exposure_ev = 1.0f;
    quality::ResolvedGraphics fxaa = settings(0, 0);
    fxaa.post_aa = quality::PostAA::fxaa;
    quality::ResolvedGraphics bloom_hdr = settings(0, 0);
    bloom_hdr.bloom = true;
    bloom_hdr.bloom_strength = 0.5f;
    bloom_hdr.internal_hdr = true;
    quality::ResolvedGraphics bloom_hdr_fxaa = bloom_hdr;
    bloom_hdr_fxaa.post_aa = quality::PostAA::fxaa;
    struct Case {
        const char* label;
        quality::ResolvedGraphics graphics;
        bool hdr_scene;
        QualityPasses::Diagnostics expected;
    };
    // Each case runs on a fresh object, so no targets carry over between cases. The pass counts
    // grow with the modes: 1 for exposure alone, 2 with FXAA, 4 for bloom over an SDR scene, and 5
    // for bloom, HDR and FXAA together.
    for (const Case& c : {
             Case{"exposure alone", exposure, false, {false, false, false, false, 0, 0, 1}},
             Case{"FXAA alone", fxaa, false, {true, false, false, false, 0, 0, 2}},
             Case{"HDR asked, SDR scene", bloom_hdr, false, {false, false, true, false, 0, 0, 4}},
             Case{"bloom, HDR and FXAA", bloom_hdr_fxaa, true, {true, false, true, true, 0, 0, 5}},
         }) {
        QualityPasses passes(context());
        passes.prepare({8, 6}, c.graphics);
        gpu.begin();
        const QualityPasses::PostResult result = passes.record_post(
            gpu.command, scene.view, VK_NULL_HANDLE, VK_NULL_HANDLE, camera(), globals_of(0), c.hdr_scene);
        gpu.submit();
        // The diagnostics must agree with the count that record_post returned. SSAO was never
        // enabled, so it must never be reported.
        const QualityPasses::Diagnostics ran = passes.diagnostics();
        EXPECT_EQ(result.passes, c.expected.post_passes) << c.label;
        EXPECT_EQ(ran.post_passes, c.expected.post_passes) << c.label;
        EXPECT_EQ(ran.fxaa, c.expected.fxaa) << c.label;
        EXPECT_EQ(ran.bloom, c.expected.bloom) << c.label;
        EXPECT_EQ(ran.internal_hdr, c.expected.internal_hdr) << c.label;
        EXPECT_FALSE(ran.ssao) << c.label;
        // Whenever a pass ran, the result is a target owned by the chain, left in shader-read
        // layout, and never the scene view itself.
        EXPECT_NE(result.view, scene.view) << c.label;
        EXPECT_NE(result.image, VK_NULL_HANDLE) << c.label;
        EXPECT_EQ(result.layout, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL) << c.label;
    }
}

// A device that cannot make the chain's target framebuffers.
PFN_vkCreateFramebuffer real_create_framebuffer = nullptr;
// Stands in for vkCreateFramebuffer for the duration of one prepare and always reports out of
// device memory.
VKAPI_ATTR VkResult VKAPI_CALL refused_framebuffer(VkDevice, const VkFramebufferCreateInfo*,
                                                   const VkAllocationCallbacks*, VkFramebuffer*) {
    return VK_ERROR_OUT_OF_DEVICE_MEMORY;
}

// A preparation whose targets could not be made leaves the chain without
// targets: a frame that asks for a pass is refused until a preparation
// succeeds.
TEST_F(VulkanQualityTest, APostChainWithoutTargetsRefusesToRecord) {
    const TestImage scene(8, {{0.5f, 0.5f, 0.5f, 1.0f}});
    quality::ResolvedGraphics exposure = settings(0, 0);
    exposure.exposure_ev = 1.0f;
    QualityPasses passes(context());
    // The entry in the shared table is swapped for one prepare only. message_of catches the
    // runtime_error, so the restore on the next line runs before anything else can reach the
    // refusing function.
    real_create_framebuffer = gpu.table.vkCreateFramebuffer;
    gpu.table.vkCreateFramebuffer = refused_framebuffer;
    const std::string prepared = message_of<std::runtime_error>([&] { passes.prepare({8, 8}, exposure); });
    gpu.table.vkCreateFramebuffer = real_create_framebuffer;
    // rfind with position 0 checks only that the message starts with this text, so anything the
    // message adds after it is allowed.
    EXPECT_EQ(prepared.rfind("create target framebuffer", 0), 0u) << prepared;
    const auto post = [&] {
        return passes.record_post(gpu.command, scene.view, VK_NULL_HANDLE, VK_NULL_HANDLE, camera(), globals_of(0),
                                  false);
    };
    // Recording is begun before the first call because the successful call after it does record
    // commands.
    gpu.begin();
    // Without targets, the chain throws a logic_error before recording anything.
    EXPECT_EQ(message_of<std::logic_error>(post), "Vulkan quality prepare must precede record_post");
    // A second prepare with the real function and the same settings succeeds, and the single
    // exposure pass is then recorded.
    passes.prepare({8, 8}, exposure);
    EXPECT_EQ(post().passes, 1u);
    gpu.submit();
}

// Tests the order of the SSAO refusals: missing inputs are checked first, then whether the
// projection is real. Neither refusal may record anything.
TEST_F(VulkanQualityTest, OcclusionNeedsItsInputsAndTheRealProjection) {
    const TestImage scene(8, {{0.5f, 0.5f, 0.5f, 1.0f}});
    quality::ResolvedGraphics ssao = settings(0, 0);
    ssao.ssao = true;
    ssao.ssao_samples = 16;
    ssao.ssao_radius = 0.5f;
    QualityPasses passes(context());
    passes.prepare({8, 8}, ssao);
    gpu.begin();
    // Here the depth input is present and the normal input is null, which is enough for the
    // missing-input refusal.
    EXPECT_EQ(message_of<std::invalid_argument>([&] {
                  passes.record_post(gpu.command, scene.view, scene.view, VK_NULL_HANDLE, camera(), globals_of(0),
                                     false);
              }),
              "Vulkan quality missing resolved depth/normal input");
    // Apart from the cleared flag, this camera is the same as the real one, so only the projection
    // rule can refuse it.
    CameraState guessed = camera();
    guessed.projection_known = false;
    // The inputs are only checked for presence before the camera rule refuses.
    EXPECT_EQ(message_of<std::runtime_error>([&] {
                  // The camera refusal is a runtime_error, not the invalid_argument used for
                  // missing inputs, so message_of would not catch one in place of the other.
                  passes.record_post(gpu.command, scene.view, scene.view, scene.view, guessed, globals_of(0), false);
              }),
              "SSAO requires the actual propagated camera projection");
    // The buffer holds no commands, but it is still ended and submitted so that the next begin
    // starts from a finished recording.
    gpu.submit();
    EXPECT_EQ(passes.diagnostics().post_passes, 0u) << "nothing of the chain was recorded";
}

// Collects the cascade indices in the order the callback sees them, plus the extent from the
// latest call.
struct ShadowCalls {
    std::vector<std::uint32_t> cascades;
    VkExtent2D extent{};
};

// Matches the callback form that record_shadows takes. context is the pointer passed alongside it,
// and the matrix and render pass are ignored here.
void count_cascade(void* context, VkCommandBuffer, std::uint32_t cascade, const std::array<float, 16>&, VkRenderPass,
                   VkExtent2D extent) {
    auto* calls = static_cast<ShadowCalls*>(context);
    calls->cascades.push_back(cascade);
    calls->extent = extent;
}

// Builds one light whose direction is source (0.3, −1, 0.2) and whose fourth component is the
// type. In the cases below, 3 gives cascades and 1 ("point light as sun") gives none, and slot 0
// is the "no sun slot" case.
SourceLightingState sun_lighting(std::uint32_t slot, float type) {
    SourceLightingState lighting;
    lighting.light_count = 1;
    lighting.sun_slot = slot;
    lighting.sun_known = true;
    lighting.lights[0].directionType = {0.3f, -1.0f, 0.2f, type};
    lighting.lights[0].coneEnabled = {0.0f, 0.0f, 1.0f, 0.0f};
    return lighting;
}

TEST_F(VulkanQualityTest, ShadowCascadesFollowTheSunAndTheSourceShadowSelector) {
    QualityPasses passes(context());
    // Six cascades are asked for with a 512-texel map. The first case shows that only four are
    // recorded.
    passes.prepare({8, 8}, settings(6, 512));
    RenderScene scene;
    scene.bounds_valid = true;
    scene.bounds_max = {10.0f, 10.0f, 10.0f};
    FrameSnapshot frame;
    frame.scene = &scene;
    frame.camera = camera();

    struct Case {
        const char* label;
        SourceLightingState lighting;
        std::uint8_t stq;
        std::uint32_t cascades;
    };
    for (const Case& c :
         {Case{"directional sun, six asked", sun_lighting(1, 3.0f), 0, 4},
          Case{"no sun slot", sun_lighting(0, 3.0f), 0, 0}, Case{"point light as sun", sun_lighting(1, 1.0f), 0, 0},
          Case{"authored shadows", sun_lighting(1, 3.0f), 2, 0}}) {
        // The selector is written into the scene before each case. The value 2 ("authored
        // shadows") suppresses cascades even though the sun is directional.
        scene.source_profile[assets::SourceSelector::stq] = c.stq;
        ShadowCalls calls;
        gpu.begin();
        passes.record_shadows(gpu.command, frame, c.lighting, &calls, count_cascade);
        gpu.submit();
        EXPECT_EQ(passes.diagnostics().shadow_cascades, c.cascades) << c.label;
        ASSERT_EQ(calls.cascades.size(), c.cascades) << c.label;
        // The callback indices must run 0, 1, 2 and so on, in order.
        for (std::uint32_t i = 0; i < c.cascades; ++i) EXPECT_EQ(calls.cascades[i], i) << c.label;
        ShadowCascadeRecord record;
        // shadow_uniforms is read as raw bytes into a record, so the whole record is compared,
        // padding-free words included.
        std::memcpy(record.words.data(), passes.shadow_uniforms(), sizeof(record));
        if (c.cascades == 0) {
            // Without cascades the uniform record must be all zeros, not left over from an earlier
            // case. The "directional sun" case runs first, so this check has teeth.
            EXPECT_EQ(record, ShadowCascadeRecord{}) << c.label << ": the record is zero without cascades";
        } else {
            EXPECT_EQ(calls.extent.width, 512u);
            EXPECT_EQ(passes.diagnostics().shadow_size, 512u);
            // The count is stored as a float. The texel word is 1/512 = 0.001953125, which is
            // exact in float, so equality is safe here.
            EXPECT_EQ(record.words[shadow_record_word::count], 4.0f);
            EXPECT_EQ(record.words[shadow_record_word::texel], 1.0f / 512.0f);
            // The sun's source X, Z, Y are the native x, y, z.
            EXPECT_EQ(record.words[shadow_record_word::sun + 1], 0.2f);
            EXPECT_EQ(record.words[shadow_record_word::sun + 2], -1.0f);
        }
    }
}

// Parity with the OpenGL renderer's post library: one fixed HDR image through
// the tone mapping, bloom and FXAA modes on lavapipe, and the same library
// functions over the same image on llvmpipe.

constexpr std::uint32_t parity_size = 16;

// Linear colour up to 4, in quarter steps so that every value is exact.
std::vector<float> parity_image() {
    // Red is ((x·5 + y·3) mod 17)·0.25, giving 0 to 4. For example, x = 3 and y = 2 give 21 mod 17
    // = 4, so red is 1.0. Green is 0.25 on the left half and 3.0 on the right half, which makes a
    // sharp edge. Blue steps through 0, 0.5, 1 and 1.5 with y. Texels are stored row by row, with
    // y in the outer loop.
    std::vector<float> rgba;
    for (std::uint32_t y = 0; y < parity_size; ++y)
        for (std::uint32_t x = 0; x < parity_size; ++x) {
            rgba.push_back(static_cast<float>((x * 5 + y * 3) % 17) * 0.25f);
            rgba.push_back(x < parity_size / 2 ? 0.25f : 3.0f);
            rgba.push_back(static_cast<float>(y % 4) * 0.5f);
            rgba.push_back(1.0f);
        }
    return rgba;
}

// A host-visible buffer of `bytes`, mapped.
struct HostBuffer {
    VkBuffer buffer = VK_NULL_HANDLE;
    VkDeviceMemory memory = VK_NULL_HANDLE;
    void* mapped = nullptr;

    HostBuffer(VkDeviceSize bytes, VkBufferUsageFlags usage) {
        const VulkanDispatch& d = gpu.table;
        VkBufferCreateInfo info{VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
        info.size = bytes;
        info.usage = usage;
        d.vkCreateBuffer(gpu.device, &info, nullptr, &buffer);
        VkMemoryRequirements requirements{};
        d.vkGetBufferMemoryRequirements(gpu.device, buffer, &requirements);
        VkPhysicalDeviceMemoryProperties properties{};
        d.vkGetPhysicalDeviceMemoryProperties(gpu.physical, &properties);
        constexpr VkMemoryPropertyFlags host =
            VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
        // Picks the first memory type that the buffer allows and that is both host-visible and
        // host-coherent. Coherence means neither the memcpy into a staging buffer nor a host read
        // of readback memory needs a flush or an invalidate.
        std::uint32_t type = 0;
        while ((requirements.memoryTypeBits & (1u << type)) == 0 ||
               (properties.memoryTypes[type].propertyFlags & host) != host)
            ++type;
        VkMemoryAllocateInfo allocate{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
        allocate.allocationSize = requirements.size;
        allocate.memoryTypeIndex = type;
        d.vkAllocateMemory(gpu.device, &allocate, nullptr, &memory);
        d.vkBindBufferMemory(gpu.device, buffer, memory, 0);
        // The memory stays mapped for the buffer's whole life. vkFreeMemory unmaps it implicitly
        // in the destructor.
        d.vkMapMemory(gpu.device, memory, 0, bytes, 0, &mapped);
    }
    ~HostBuffer() {
        gpu.table.vkDestroyBuffer(gpu.device, buffer, nullptr);
        gpu.table.vkFreeMemory(gpu.device, memory, nullptr);
    }
    HostBuffer(const HostBuffer&) = delete;
    HostBuffer& operator=(const HostBuffer&) = delete;
};

// Changes the layout of a single-level colour image. It records into the shared command buffer, so
// it must be called between gpu.begin and gpu.submit.
void image_barrier(VkImage image, VkImageLayout from, VkImageLayout to, VkAccessFlags source, VkAccessFlags target,
                   VkPipelineStageFlags source_stage, VkPipelineStageFlags target_stage) {
    VkImageMemoryBarrier barrier{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER};
    barrier.srcAccessMask = source;
    barrier.dstAccessMask = target;
    barrier.oldLayout = from;
    barrier.newLayout = to;
    barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.image = image;
    barrier.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    gpu.table.vkCmdPipelineBarrier(gpu.command, source_stage, target_stage, 0, 0, nullptr, 0, nullptr, 1, &barrier);
}

// The fixed image as an RGBA32F sampled image.
struct ParityInput {
    VkImage image = VK_NULL_HANDLE;
    VkDeviceMemory memory = VK_NULL_HANDLE;
    VkImageView view = VK_NULL_HANDLE;

    explicit ParityInput(const std::vector<float>& rgba) {
        const VulkanDispatch& d = gpu.table;
        create_sampled_image(VK_FORMAT_R32G32B32A32_SFLOAT, parity_size, image, memory, view);
        // For the 16×16 RGBA float image this is 16·16·4·4 = 4096 bytes. The staging buffer is
        // destroyed only after submit has waited for the copy to finish.
        HostBuffer staging(rgba.size() * sizeof(float), VK_BUFFER_USAGE_TRANSFER_SRC_BIT);
        std::memcpy(staging.mapped, rgba.data(), rgba.size() * sizeof(float));
        gpu.begin();
        image_barrier(image, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 0,
                      VK_ACCESS_TRANSFER_WRITE_BIT, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT);
        VkBufferImageCopy region{};
        // A row length and image height of zero mean the buffer is tightly packed, which matches
        // how parity_image lays out its floats.
        region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
        region.imageExtent = {parity_size, parity_size, 1};
        d.vkCmdCopyBufferToImage(gpu.command, staging.buffer, image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);
        image_barrier(image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
                      VK_ACCESS_TRANSFER_WRITE_BIT, VK_ACCESS_SHADER_READ_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT,
                      VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT);
        gpu.submit();
    }
    ~ParityInput() {
        gpu.table.vkDestroyImageView(gpu.device, view, nullptr);
        gpu.table.vkDestroyImage(gpu.device, image, nullptr);
        gpu.table.vkFreeMemory(gpu.device, memory, nullptr);
    }
    ParityInput(const ParityInput&) = delete;
    ParityInput& operator=(const ParityInput&) = delete;
};

// Runs the chain over the input and reads the RGBA8 result back.
std::vector<std::uint8_t> vulkan_chain(const ParityInput& input, const quality::ResolvedGraphics& graphics,
                                       VkImageView depth = VK_NULL_HANDLE, VkImageView normal = VK_NULL_HANDLE) {
    // Each run gets a fresh QualityPasses prepared at the parity extent, so targets from one
    // graphics setting never leak into the next.
    QualityPasses passes({gpu.physical, gpu.device, VREL_VULKAN_BUILD_SHADER_DIR, VK_NULL_HANDLE});
    passes.prepare({parity_size, parity_size}, graphics);
    // Sized at four bytes a texel (16·16·4 = 1024 bytes), which means the chain's result is read
    // back as RGBA8.
    HostBuffer readback(parity_size * parity_size * 4, VK_BUFFER_USAGE_TRANSFER_DST_BIT);
    gpu.begin();
    // The input is flagged as an HDR scene so that tone mapping and bloom take their HDR paths.
    const QualityPasses::PostResult result =
        passes.record_post(gpu.command, input.view, depth, normal, camera(), globals_of(0), true);
    // Moves the chain's result from shader-read to transfer-source layout, after its colour
    // writes, so the copy into the readback buffer can follow.
    image_barrier(result.image, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                  VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT, VK_ACCESS_TRANSFER_READ_BIT,
                  VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT);
    VkBufferImageCopy region{};
    region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    region.imageExtent = {parity_size, parity_size, 1};
    gpu.table.vkCmdCopyImageToBuffer(gpu.command, result.image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, readback.buffer,
                                     1, &region);
    // Once submit has returned, the coherent mapping holds the copied bytes and can be read
    // directly.
    gpu.submit();
    const auto* bytes = static_cast<const std::uint8_t*>(readback.mapped);
    return {bytes, bytes + parity_size * parity_size * 4};
}

// The OpenGL side: one full-screen pass of the library over float textures
// into an RGBA32F target, read back.
class GlPost {
public:
    // The small context is only needed to make GL current. Rendering goes into a framebuffer sized
    // for each run.
    GlPost() : context_(32, 32) {}

    // Rows in memory order: texture v grows with the row index on both APIs,
    // so uv-space results line up without any flip.
    GLuint texture(std::uint32_t w, std::uint32_t h, const std::vector<float>& rows, bool linear) {
        // Each texture is uploaded from floats with clamp-to-edge wrapping and a filter of the
        // caller's choice. It is kept in textures_ until the destructor.
        GLuint name = 0;
        glGenTextures(1, &name);
        glBindTexture(GL_TEXTURE_2D, name);
        const GLint filter = linear ? GL_LINEAR : GL_NEAREST;
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glTexImage2D(GL_TEXTURE_2D, 0, 0x8814, static_cast<GLsizei>(w), static_cast<GLsizei>(h), 0, GL_RGBA, GL_FLOAT,
                     rows.data());
        textures_.push_back(name);
        return name;
    }

    // `main` sees `image` (unit 0), `bloomImage` (unit 1), `thirdImage`
    // (unit 2), `uv`, `texel` and `axis`; the result is RGBA floats in memory order.
    std::vector<float> run(const std::string& main, std::uint32_t w, std::uint32_t h, GLuint image, GLuint bloom,
                           std::array<float, 2> axis, GLuint third = 0) {
        rendering::opengl::InspectionGL& gl = context_.gl();
        // Builds the fragment shader from the GLSL 1.20 header, the shared post library and the
        // declarations that each main expects. Callers therefore supply only main.
        const std::string fragment =
            std::string("#version 120\n") + quality::post_shader +
            "varying vec2 uv; uniform sampler2D image; uniform sampler2D bloomImage; uniform sampler2D thirdImage; "
            "uniform vec2 texel; uniform vec2 axis;\n" +
            main;
        // The shaders are deleted once the program is linked. The program and target made by this
        // run are deleted before it returns.
        const GLuint vs = rendering::opengl::compile_inspection_shader(gl, GL_VERTEX_SHADER, quality::post_vertex);
        const GLuint fs = rendering::opengl::compile_inspection_shader(gl, GL_FRAGMENT_SHADER, fragment.c_str());
        const GLuint program = gl.glCreateProgram();
        rendering::opengl::link_inspection_program(gl, program, vs, fs, {}, "parity");
        gl.glDeleteShader(vs);
        gl.glDeleteShader(fs);
        // The target is a fresh float texture with nearest filtering for every run, and it is
        // attached as the colour attachment of a new framebuffer.
        GLuint target = 0;
        glGenTextures(1, &target);
        glBindTexture(GL_TEXTURE_2D, target);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexImage2D(GL_TEXTURE_2D, 0, 0x8814, static_cast<GLsizei>(w), static_cast<GLsizei>(h), 0, GL_RGBA, GL_FLOAT,
                     nullptr);
        GLuint framebuffer = 0;
        gl.glGenFramebuffersEXT(1, &framebuffer);
        gl.glBindFramebufferEXT(GL_FRAMEBUFFER, framebuffer);
        gl.glFramebufferTexture2DEXT(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target, 0);
        glViewport(0, 0, static_cast<GLsizei>(w), static_cast<GLsizei>(h));
        gl.glUseProgram(program);
        // The units are bound from 2 down to 0, so unit 0 is left active. The sampler uniforms are
        // then pointed at units 0, 1 and 2.
        gl.glActiveTexture(GL_TEXTURE2);
        glBindTexture(GL_TEXTURE_2D, third);
        gl.glActiveTexture(GL_TEXTURE1);
        glBindTexture(GL_TEXTURE_2D, bloom);
        gl.glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, image);
        gl.glUniform1i(gl.glGetUniformLocation(program, "image"), 0);
        gl.glUniform1i(gl.glGetUniformLocation(program, "bloomImage"), 1);
        gl.glUniform1i(gl.glGetUniformLocation(program, "thirdImage"), 2);
        // For example, at 16×16 the texel uniform is (0.0625, 0.0625), and at the bloom's 8×8 it
        // is (0.125, 0.125).
        const float texel[2] = {1.0f / static_cast<float>(w), 1.0f / static_cast<float>(h)};
        gl.glUniform2fv(gl.glGetUniformLocation(program, "texel"), 1, texel);
        gl.glUniform2fv(gl.glGetUniformLocation(program, "axis"), 1, axis.data());
        // Covers clip space from (−1, −1) to (1, 1), with texture coordinates running from (0, 0)
        // to (1, 1), so every target texel is shaded once.
        glBegin(GL_QUADS);
        glTexCoord2f(0, 0);
        glVertex2f(-1, -1);
        glTexCoord2f(1, 0);
        glVertex2f(1, -1);
        glTexCoord2f(1, 1);
        glVertex2f(1, 1);
        glTexCoord2f(0, 1);
        glVertex2f(-1, 1);
        glEnd();
        std::vector<float> rows(static_cast<std::size_t>(w) * h * 4);
        // Reads from the bound framebuffer. Row 0 is OpenGL's bottom row, so the result is in
        // memory order just as texture() expects.
        glReadPixels(0, 0, static_cast<GLsizei>(w), static_cast<GLsizei>(h), GL_RGBA, GL_FLOAT, rows.data());
        gl.glUseProgram(0);
        gl.glBindFramebufferEXT(GL_FRAMEBUFFER, 0);
        gl.glDeleteFramebuffersEXT(1, &framebuffer);
        glDeleteTextures(1, &target);
        gl.glDeleteProgram(program);
        return rows;
    }

    // The destructor body runs before context_ is destroyed, so the textures are deleted while
    // their context still exists.
    ~GlPost() {
        for (GLuint t : textures_) glDeleteTextures(1, &t);
    }

private:
    test::GlTestContext context_;
    std::vector<GLuint> textures_;
};

std::vector<float> unorm8(const std::vector<float>& values) {
    std::vector<float> quantised;
    for (float v : values) quantised.push_back(std::round(std::clamp(v, 0.0f, 1.0f) * 255.0f) / 255.0f);
    return quantised;
}

// Compares each colour channel with the OpenGL float after clamping it to [0, 1] and rounding it
// to 0–255. The test fails once, at the worst channel, and reports which texel and channel that
// was. For example, OpenGL 0.5 gives 128, so Vulkan 127 differs by 1.
void expect_within(const std::vector<std::uint8_t>& vulkan, const std::vector<float>& opengl, int tolerance,
                   const char* label) {
    // A size mismatch stops the comparison before any indexing takes place.
    ASSERT_EQ(vulkan.size(), opengl.size()) << label;
    int worst = 0;
    std::size_t worst_at = 0;
    for (std::size_t i = 0; i < vulkan.size(); ++i) {
        if (i % 4 == 3) continue;  // alpha is the caller's
        const int expected = static_cast<int>(std::lround(std::clamp(opengl[i], 0.0f, 1.0f) * 255.0f));
        const int difference = std::abs(static_cast<int>(vulkan[i]) - expected);
        if (difference > worst) {
            worst = difference;
            worst_at = i;
        }
    }
    EXPECT_LE(worst, tolerance) << label << ": texel " << worst_at / 4 << " channel " << worst_at % 4;
}

// One OpenGL context for the program, made on first use.
std::unique_ptr<GlPost> gl_post;

// The device is destroyed first, then the GL helper, whose destructor still needs its context. SDL
// is shut down last.
void VulkanQualityTest::TearDownTestSuite() {
    gpu.destroy();
    gl_post.reset();
    SDL_Quit();
}

TEST_F(VulkanQualityTest, PostModesAgreeWithTheOpenGLLibrary) {
    const std::vector<float> image = parity_image();
    const ParityInput input(image);
    // The GL helper is made on first use and kept for the occlusion test too, so only one GL
    // context is ever made.
    if (!gl_post) gl_post = std::make_unique<GlPost>();
    GlPost& gl = *gl_post;
    // The scene texture uses linear filtering because the half-size bloom passes sample it between
    // texels.
    const GLuint scene = gl.texture(parity_size, parity_size, image, true);
    const std::array<float, 2> none{0.0f, 0.0f};

    struct ToneCase {
        const char* label;
        float exposure_ev;
        quality::ToneMapping tone;
        bool hdr;
    };
    for (const ToneCase& c : {ToneCase{"ACES at +1 EV", 1.0f, quality::ToneMapping::aces, true},
                              ToneCase{"Reinhard at -1 EV", -1.0f, quality::ToneMapping::reinhard, true},
                              ToneCase{"SDR exposure only", 0.5f, quality::ToneMapping::aces, false}}) {
        quality::ResolvedGraphics graphics = settings(0, 0);
        graphics.exposure_ev = c.exposure_ev;
        graphics.tone_mapping = c.tone;
        graphics.internal_hdr = c.hdr;
        // The multiplier is 2 to the power of the EV value, written with six decimals: +1 EV gives
        // "2.000000", −1 EV gives "0.500000" and 0.5 EV gives "1.414214".
        const std::string multiplier = std::to_string(std::exp2(c.exposure_ev));
        // The HDR cases call the library's tone map with 1.0 for ACES and 0.0 for Reinhard. The
        // SDR case only scales and clamps.
        const std::string main =
            c.hdr ? "void main() { gl_FragColor = vec4(vrel_quality_tone_map(texture2D(image, uv).rgb, " + multiplier +
                        ", " + (c.tone == quality::ToneMapping::aces ? "1.0" : "0.0") + "), 1.0); }\n"
                  : "void main() { gl_FragColor = vec4(clamp(texture2D(image, uv).rgb * " + multiplier +
                        ", 0.0, 1.0), 1.0); }\n";
        // A tolerance of one 8-bit step absorbs rounding differences between the two
        // implementations.
        expect_within(vulkan_chain(input, graphics), gl.run(main, parity_size, parity_size, scene, scene, none), 1,
                      c.label);
    }

    // Bloom: bright pass and both blurs at half size, composed at full size.
    quality::ResolvedGraphics bloom = settings(0, 0);
    bloom.bloom = true;
    bloom.bloom_strength = 0.75f;
    bloom.internal_hdr = true;
    bloom.tone_mapping = quality::ToneMapping::aces;
    // The bloom works at half size, 8×8 for the 16×16 image.
    const std::uint32_t half = parity_size / 2;
    // The bright pass samples the full-size scene into the half-size target, with 1.0 as its
    // second argument.
    const std::vector<float> bright =
        gl.run("void main() { gl_FragColor = vec4(vrel_quality_bloom_bright(texture2D(image, uv).rgb, 1.0), 1.0); }\n",
               half, half, scene, scene, none);
    // Applied twice, along x and then along y. Each pass reads the result of the one before from a
    // new half-size texture, and texel then steps in half-size units.
    const std::string gaussian =
        "void main() { gl_FragColor = vec4(vrel_quality_gaussian(image, uv, texel, axis), 1.0); }\n";
    const std::vector<float> across =
        gl.run(gaussian, half, half, gl.texture(half, half, bright, true), scene, {1.0f, 0.0f});
    const std::vector<float> blurred =
        gl.run(gaussian, half, half, gl.texture(half, half, across, true), scene, {0.0f, 1.0f});
    // The factor 0.75 repeats bloom_strength, and the tone map is given exposure 1.0 with the ACES
    // flag set, matching the Vulkan settings above.
    const std::vector<float> composed = gl.run(
        "void main() { gl_FragColor = vec4(vrel_quality_tone_map(texture2D(image, uv).rgb + "
        "texture2D(bloomImage, uv).rgb * 0.75, 1.0, 1.0), 1.0); }\n",
        parity_size, parity_size, scene, gl.texture(half, half, blurred, true), none);
    expect_within(vulkan_chain(input, bloom), composed, 1, "bloom");

    // FXAA reads the display-encoded composition, here the clamped scene.
    quality::ResolvedGraphics fxaa = settings(0, 0);
    fxaa.post_aa = quality::PostAA::fxaa;
    // The clamped scene is quantised to 8 bits before FXAA reads it, so the OpenGL side sees the
    // same display-encoded values as the Vulkan side.
    const std::vector<float> clamped =
        gl.run("void main() { gl_FragColor = vec4(clamp(texture2D(image, uv).rgb, 0.0, 1.0), 1.0); }\n", parity_size,
               parity_size, scene, scene, none);
    const std::vector<float> antialiased =
        gl.run("void main() { gl_FragColor = vec4(vrel_quality_fxaa(image, uv, texel), 1.0); }\n", parity_size,
               parity_size, gl.texture(parity_size, parity_size, unorm8(clamped), true), scene, none);
    expect_within(vulkan_chain(input, fxaa), antialiased, 1, "FXAA");
}

// The scene depth as a D32 image in the read-only depth layout the chain expects.
struct DepthInput {
    VkImage image = VK_NULL_HANDLE;
    VkDeviceMemory memory = VK_NULL_HANDLE;
    VkImageView view = VK_NULL_HANDLE;

    explicit DepthInput(const std::vector<float>& depth) {
        const VulkanDispatch& d = gpu.table;
        // Depth-stencil attachment usage is added so that a D32 image can carry a depth view and
        // be sampled by the chain.
        create_sampled_image(VK_FORMAT_D32_SFLOAT, parity_size, image, memory, view,
                             VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT, VK_IMAGE_ASPECT_DEPTH_BIT);
        HostBuffer staging(depth.size() * sizeof(float), VK_BUFFER_USAGE_TRANSFER_SRC_BIT);
        std::memcpy(staging.mapped, depth.data(), depth.size() * sizeof(float));
        gpu.begin();
        VkImageMemoryBarrier barrier{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER};
        barrier.dstAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
        barrier.oldLayout = VK_IMAGE_LAYOUT_UNDEFINED;
        barrier.newLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
        barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        barrier.image = image;
        // Depth images need the depth aspect in both the barriers and the copy. The colour range
        // used elsewhere would not match this image.
        barrier.subresourceRange = {VK_IMAGE_ASPECT_DEPTH_BIT, 0, 1, 0, 1};
        d.vkCmdPipelineBarrier(gpu.command, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0,
                               nullptr, 0, nullptr, 1, &barrier);
        VkBufferImageCopy region{};
        region.imageSubresource = {VK_IMAGE_ASPECT_DEPTH_BIT, 0, 0, 1};
        region.imageExtent = {parity_size, parity_size, 1};
        d.vkCmdCopyBufferToImage(gpu.command, staging.buffer, image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);
        barrier.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
        barrier.dstAccessMask = VK_ACCESS_SHADER_READ_BIT;
        barrier.oldLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
        // The copy ends in the read-only depth layout, which is the one the chain samples depth
        // in.
        barrier.newLayout = VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL;
        d.vkCmdPipelineBarrier(gpu.command, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT, 0, 0,
                               nullptr, 0, nullptr, 1, &barrier);
        gpu.submit();
    }
    ~DepthInput() {
        gpu.table.vkDestroyImageView(gpu.device, view, nullptr);
        gpu.table.vkDestroyImage(gpu.device, image, nullptr);
        gpu.table.vkFreeMemory(gpu.device, memory, nullptr);
    }
    DepthInput(const DepthInput&) = delete;
    DepthInput& operator=(const DepthInput&) = delete;
};

// Rows in reverse order: Vulkan's first row is the top of the view, OpenGL's the bottom.
std::vector<float> flipped(const std::vector<float>& rgba) {
    // Row y moves to row 15 − y: for example, row 0 becomes row 15. A second flip restores the
    // original order.
    std::vector<float> rows(rgba.size());
    const std::size_t row = parity_size * 4;
    for (std::size_t y = 0; y < parity_size; ++y)
        std::copy_n(rgba.begin() + static_cast<std::ptrdiff_t>(y * row), row,
                    rows.begin() + static_cast<std::ptrdiff_t>((parity_size - 1 - y) * row));
    return rows;
}

// The elements are written in array order. A GLSL mat4 constructor fills column by column, and the
// matrices are stored by column, so the layout carries over. Each value keeps only six decimals,
// for example −1.002506.
std::string glsl_matrix(const std::array<float, 16>& m) {
    std::string text = "mat4(";
    for (std::size_t i = 0; i < 16; ++i) text += (i != 0 ? ", " : "") + std::to_string(m[i]);
    return text + ")";
}

TEST_F(VulkanQualityTest, OcclusionModesAgreeWithTheOpenGLLibrary) {
    // A wall facing the camera at 3 units with a raised square at 2.5 and the
    // background above it: the square occludes the wall along its edges.
    const CameraState view = camera();
    // Turns a view-space z (negative in front of the camera) into depth in [0, 1]: clip z divided
    // by w = −z, then mapped from [−1, 1]. For example, z = −3 gives (3.01504 − 1.00251)/3 ≈
    // 0.67084, then 0.83542. z = −2.5 gives ≈ 0.80201.
    const auto depth_at = [&](float z) {
        const float clip_z = (view.projection[10] * z + view.projection[14]) / -z;
        return clip_z * 0.5f + 0.5f;
    };
    std::vector<float> depth;
    std::vector<float> world_normal;
    for (std::uint32_t y = 0; y < parity_size; ++y)
        for (std::uint32_t x = 0; x < parity_size; ++x) {
            // The square covers x from 5 to 10 and y from 6 to 11. Rows with y below 2 get depth
            // 1.0 and normal w 0, which marks them as background.
            const bool square = x >= 5 && x <= 10 && y >= 6 && y <= 11;
            depth.push_back(y < 2 ? 1.0f : depth_at(square ? -2.5f : -3.0f));
            world_normal.insert(world_normal.end(), {0.0f, 0.0f, 1.0f, y < 2 ? 0.0f : 1.0f});
        }
    const DepthInput depth_image(depth);
    const ParityInput normal_image(world_normal);
    // An all-white colour input, so the colour does not vary across the image.
    const ParityInput white(std::vector<float>(parity_size * parity_size * 4, 1.0f));
    quality::ResolvedGraphics ssao = settings(0, 0);
    ssao.ssao = true;
    ssao.ssao_samples = 16;
    ssao.ssao_radius = 1.0f;
    ssao.ssao_bias = 0.05f;
    // The Vulkan chain runs first, before any GL work, with the depth and normal inputs built
    // above.
    const std::vector<std::uint8_t> vulkan = vulkan_chain(white, ssao, depth_image.view, normal_image.view);

    if (!gl_post) gl_post = std::make_unique<GlPost>();
    GlPost& gl = *gl_post;
    // Depth is copied into all four channels of a float texture. The normal (0, 0, 1) is encoded
    // as n·0.5 + 0.5, giving (0.5, 0.5, 1.0). Its alpha is 1 everywhere, unlike the w of
    // world_normal.
    std::vector<float> depth_rgba;
    std::vector<float> encoded;
    for (std::size_t i = 0; i < depth.size(); ++i) {
        depth_rgba.insert(depth_rgba.end(), {depth[i], depth[i], depth[i], 1.0f});
        encoded.insert(encoded.end(), {0.5f, 0.5f, 1.0f, 1.0f});
    }
    // Only the depth needs flipping into OpenGL's row order, because the encoded normal is the
    // same in every texel. Both textures use nearest filtering, so depth and normals are never
    // blended.
    const GLuint depth_texture = gl.texture(parity_size, parity_size, flipped(depth_rgba), false);
    const GLuint normal_texture = gl.texture(parity_size, parity_size, encoded, false);
    const std::string projection = glsl_matrix(view.projection);
    const std::string inverse = glsl_matrix(view.inverse_projection);
    const std::array<float, 2> none{0.0f, 0.0f};
    // The radius 1.0, bias 0.05 and 16 samples match the Vulkan settings. The matrices come from
    // the same camera.
    const std::vector<float> occlusion =
        gl.run("void main() { float a = vrel_quality_ssao(image, bloomImage, uv, texel, " + projection + ", " +
                   inverse + ", vec2(2.0, -1.0), 1.0, 1.0, 0.05, 16); gl_FragColor = vec4(a, a, a, 1.0); }\n",
               parity_size, parity_size, depth_texture, normal_texture, none);
    // Two bilateral passes run, first across and then down. Each reads the previous occlusion from
    // unit 0, depth from unit 1 and normals from unit 2.
    const std::string bilateral =
        "void main() { float a = vrel_quality_ao_bilateral(image, bloomImage, thirdImage, "
        "uv, texel, axis, " +
        inverse + ", vec2(2.0, -1.0), 1.0, 0.1, 0.8); gl_FragColor = vec4(a, a, a, 1.0); }\n";
    const std::vector<float> across =
        gl.run(bilateral, parity_size, parity_size, gl.texture(parity_size, parity_size, occlusion, false),
               depth_texture, {1.0f, 0.0f}, normal_texture);
    const std::vector<float> blurred =
        gl.run(bilateral, parity_size, parity_size, gl.texture(parity_size, parity_size, across, false), depth_texture,
               {0.0f, 1.0f}, normal_texture);
    // The OpenGL result is flipped back into Vulkan's row order before comparing.
    const std::vector<float> expected = flipped(blurred);
    // Takes the smallest red value so the test fails if no texel is occluded at all.
    double darkest = 1.0;
    for (std::size_t i = 0; i < expected.size(); i += 4) darkest = std::min<double>(darkest, expected[i]);
    EXPECT_LT(darkest, 0.95) << "the square occludes the wall somewhere";
    // A tolerance of two steps allows for the chained passes and the six-decimal matrix literals.
    expect_within(vulkan, expected, 2, "occlusion");
}

}  // namespace
}  // namespace vrel::rendering
