// The ray-tracing pass on lavapipe with the validation layer: construction
// and its capability, limit and shader fallbacks (flags off, single wrapped
// dispatch slots), the instance coverage rules, and traced frames over a
// two-quad scene whose G-buffer is filled by hand.

#include "rendering/vulkan/ray_tracing.hpp"
#include "ray_test_device.hpp"
#include "support/temp_dir.hpp"
#include "ui/ui_frame.hpp"

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace vrel::rendering {
namespace {

// Each G-buffer image and the traced target are 16 by 16, so a fully covered frame has 256 valid
// pixels; with three effects that makes the 768 completed queries the trace test expects.
constexpr std::uint32_t extent_size = 16;

// Slots the tests wrap, with the driver's own function kept here.
PFN_vkGetPhysicalDeviceProperties2 real_properties = nullptr;
PFN_vkGetPhysicalDeviceFormatProperties real_format_properties = nullptr;
PFN_vkCmdPushConstants real_push_constants = nullptr;
PFN_vkCmdDispatch real_dispatch = nullptr;
// Applied after the driver has filled the properties, so a test can lower one limit or chained
// value and leave the rest as reported. Null means the wrapper passes the driver's answer through
// unchanged.
std::function<void(VkPhysicalDeviceProperties2*)> edit_properties;
// Free functions are installed into the dispatch table as plain function pointers, which cannot
// capture, so the values they record or count live in these globals, which SetUp resets for every
// test.
std::vector<std::uint32_t> temporal_flags;
std::uint32_t dispatches = 0;

// Stands in for vkGetPhysicalDeviceProperties2: it lets the driver fill the whole chain first and
// only then applies `edit_properties`, so edits see real values and can overwrite just the fields
// a case cares about.
VKAPI_ATTR void VKAPI_CALL wrapped_properties(VkPhysicalDevice device, VkPhysicalDeviceProperties2* properties) {
    real_properties(device, properties);
    if (edit_properties) edit_properties(properties);
}

// Walks the caller's pNext chain and returns the first structure whose sType matches, or null when
// no such structure was chained. The callers here dereference the result directly, so they depend
// on the queried chain already containing that structure.
template <typename T>
T* chained(VkPhysicalDeviceProperties2* properties, VkStructureType type) {
    for (auto* next = static_cast<VkBaseOutStructure*>(properties->pNext); next != nullptr; next = next->pNext)
        if (next->sType == type) return reinterpret_cast<T*>(next);
    return nullptr;
}

// Reports the driver's format features except that optimal-tiling storage-image support is removed
// for RGBA32F; every other format and feature bit comes back unchanged. The "history format" case
// installs it to make the history image format unusable.
VKAPI_ATTR void VKAPI_CALL no_storage_formats(VkPhysicalDevice device, VkFormat format,
                                              VkFormatProperties* properties) {
    real_format_properties(device, format, properties);
    if (format == VK_FORMAT_R32G32B32A32_SFLOAT)
        properties->optimalTilingFeatures &= ~VK_FORMAT_FEATURE_STORAGE_IMAGE_BIT;
}

// Forwards every push to the driver, and first keeps the 32-bit word at index 18 (bytes 72 to 75)
// of each 80-byte push. Pushes of any other size are forwarded without being recorded. The trace
// test reads one such word per frame.
VKAPI_ATTR void VKAPI_CALL recorded_push(VkCommandBuffer command, VkPipelineLayout layout, VkShaderStageFlags stages,
                                         std::uint32_t offset, std::uint32_t size, const void* values) {
    if (size == 80) temporal_flags.push_back(static_cast<const std::uint32_t*>(values)[18]);
    real_push_constants(command, layout, stages, offset, size, values);
}

// Counts each compute dispatch before forwarding it, so a test can compare the number of passes
// recorded in a frame with the denoising mode it asked for.
VKAPI_ATTR void VKAPI_CALL counted_dispatch(VkCommandBuffer command, std::uint32_t x, std::uint32_t y,
                                            std::uint32_t z) {
    ++dispatches;
    real_dispatch(command, x, y, z);
}

// Every vertex gets the +z normal, so both quads face up toward the camera at z = 10.
assets::Vertex vertex(float x, float y, float z, float u, float v) {
    return {{x, y, z}, {u, v}, {0.0f, 0.0f, 1.0f}};
}

// An alpha decision with no blending, depth writes on, factors one and zero and an alpha of 1,
// which the coverage rules accept as opaque. Both instances start with it, and the coverage cases
// edit it.
OriginalModelAlphaDecision opaque_decision() {
    OriginalModelAlphaDecision decision;
    decision.applies = false;
    decision.blend = false;
    decision.depth_write = true;
    decision.source_factor = blend_factor::one;
    decision.destination_factor = blend_factor::zero;
    decision.alpha = 1.0f;
    return decision;
}

// Each test gets a fresh lavapipe device and a fresh two-quad scene, and TearDown fails the test
// if the validation layer reported any error while the device was alive.
class RayTracingTest : public ::testing::Test {
protected:
    // SDL is started once for the whole suite and shut down after its last test, not per test.
    static void SetUpTestSuite() { ASSERT_TRUE(SDL_Init(SDL_INIT_VIDEO)) << SDL_GetError(); }
    static void TearDownTestSuite() { SDL_Quit(); }

    void SetUp() override {
        ::setenv("VREL_VULKAN_VALIDATION", "1", 1);
        // The device is made before the dispatch scope because the scope is constructed from its
        // dispatch table; TearDown undoes the two in reverse order.
        device.emplace();
        scope.emplace(device->dispatch);
        // The driver's own functions are saved from this test's fresh table so the wrappers can
        // forward to them and each test can put them back.
        real_properties = device->dispatch.vkGetPhysicalDeviceProperties2;
        real_format_properties = device->dispatch.vkGetPhysicalDeviceFormatProperties;
        real_push_constants = device->dispatch.vkCmdPushConstants;
        real_dispatch = device->dispatch.vkCmdDispatch;
        // The globals outlive each fixture, so anything left by an earlier test is cleared here.
        edit_properties = nullptr;
        temporal_flags.clear();
        dispatches = 0;

        // A ground quad at z = 0, a caster quad at z = 2 above the origin, and an empty batch.
        ground = {vertex(-10, -10, 0, 0, 0), vertex(10, -10, 0, 1, 0), vertex(10, 10, 0, 1, 1),
                  vertex(-10, 10, 0, 0, 1)};
        // The caster spans -1 to 1 in x and y at height 2, which puts it between the origin of the
        // ground quad and the camera at z = 10.
        caster = {vertex(-1, -1, 2, 0, 0), vertex(1, -1, 2, 1, 0), vertex(1, 1, 2, 1, 1), vertex(-1, 1, 2, 0, 1)};
        // One index list serves both quads: triangles (0,1,2) and (0,2,3), six indices for four
        // vertices, which gives the four unique triangles in the diagnostics.
        quad = {0, 1, 2, 0, 2, 3};
        // The batches point into the fixture's vectors, so those vectors must not change size
        // while the scene is used. A revision of 1 is the baseline that the refit check later
        // raises to 2.
        for (const auto* vertices : {&ground, &caster}) {
            SceneBatch batch;
            batch.vertices = vertices->data();
            batch.vertex_count = vertices->size();
            batch.indices = quad.data();
            batch.index_count = quad.size();
            batch.revision = 1;
            scene.batches.push_back(batch);
        }
        // A third, empty batch with the matching empty mesh added below, so the scene and the mesh
        // cache both hold three entries. It has no instance and adds no triangles.
        scene.batches.push_back(SceneBatch{});
        for (int k = 0; k < 2; ++k) {
            const auto& vertices = k == 0 ? ground : caster;
            // The byte count assumes 32-byte vertices, eight floats each: four vertices give 128
            // bytes, and the six 4-byte indices give 24. Each mesh gets its own copy of the index
            // buffer.
            const test::TestBuffer v = device->buffer(vertices.data(), vertices.size() * 32, usage);
            const test::TestBuffer i = device->buffer(quad.data(), quad.size() * 4, usage);
            RayTracingMesh mesh;
            mesh.vertex_buffer = v.buffer;
            mesh.index_buffer = i.buffer;
            mesh.vertex_address = v.address;
            mesh.index_address = i.address;
            mesh.vertex_count = static_cast<std::uint32_t>(vertices.size());
            mesh.index_count = 6;
            meshes.push_back(mesh);
        }
        meshes.push_back(RayTracingMesh{});
        // Instance 0 draws the ground batch and instance 1 the caster; the coverage cases edit
        // instance 1, which is why their messages report instance_index=1.
        for (std::uint32_t k = 0; k < 2; ++k) {
            Instance instance;
            instance.batch = k;
            instance.source = k == 0 ? "ground" : "caster";
            instance.material_name = "plain";
            instance.alpha_decision = opaque_decision();
            scene.instances.push_back(instance);
        }
        visual.view_valid = true;
        visual.sun_direction = {0.0f, -1.0f, 0.0f};  // straight down, in the source shaders' y-up order
        visual.view_position = {0.0f, 0.0f, 10.0f};
        // Elements 0, 5, 10 and 15 are set to 0.1 and the rest to 0, and element 15 is then raised
        // to 1, giving a diagonal of 0.1, 0.1, 0.1, 1.
        for (int k = 0; k < 16; ++k) frame.camera.view_projection[k] = k % 5 == 0 ? 0.1f : 0.0f;
        frame.camera.view_projection[15] = 1.0f;
        frame.camera.position = {0.0f, 0.0f, 10.0f};
        frame.scene = &scene;
        frame.visual = &visual;
        // The frame holds a pointer into the vector it is given, so use_instances has to be called
        // again whenever a test switches vectors or the vector's storage may have moved.
        use_instances(scene.instances);
    }

    void TearDown() override {
        // The scope goes first, while the device it was built from still exists.
        scope.reset();
        // The count is read before the device is destroyed, so messages raised during destruction
        // do not count against the test.
        const std::uint64_t errors = device->validation_errors.load();
        device.reset();
        EXPECT_EQ(errors, 0u);
    }

    void use_instances(const std::vector<Instance>& instances) {
        frame.instances = instances.data();
        frame.instance_count = instances.size();
    }

    // Copies the device's context, with every feature turned on, and sets only the capabilities
    // flag; the constructor then reads it as either ordinary setup or the capability-only path.
    RayTracingContext context(bool capabilities = false) const {
        RayTracingContext c = device->ray_context();
        c.initialize_for_capabilities = capabilities;
        return c;
    }

    // Passes the fixture's scene, mesh cache and texture list, which is empty unless a test fills
    // it, and by default the installed test shaders. A test points `shaders` at another directory
    // to provoke shader failures.
    std::unique_ptr<RayTracing> build(unsigned effects, RayTracingContext c,
                                      std::filesystem::path shaders = VREL_TEST_SHADER_DIR) {
        return std::make_unique<RayTracing>(c, scene, meshes, textures, std::move(shaders), effects);
    }

    // The G-buffer of a surface at the origin facing +z, seen from above.
    RayTracingGBuffer gbuffer() {
        // Each input is a 16 by 16 image filled with one colour, so all 256 pixels read the same
        // receiver values and every pixel is valid in the counts checked later.
        const auto image = [&](VkFormat format, VkClearColorValue colour) {
            return device->image(format, extent_size, extent_size, colour).view;
        };
        RayTracingGBuffer views;
        views.color = image(VK_FORMAT_R8G8B8A8_UNORM, {.float32 = {0.8f, 0.8f, 0.8f, 1.0f}});
        views.gbuffer1 = image(VK_FORMAT_R32G32B32A32_SFLOAT, {.float32 = {0.0f, 0.0f, 0.0f, 10.0f}});
        views.gbuffer2 = image(VK_FORMAT_R16G16B16A16_SFLOAT, {.float32 = {0.0f, 0.0f, 1.0f, 1.0f}});
        views.gbuffer3 = image(VK_FORMAT_R16G16B16A16_SFLOAT, {.float32 = {0.0f, 0.5f, 0.5f, 3.0f}});
        views.gbuffer4 = image(VK_FORMAT_R16G16B16A16_SFLOAT, {.float32 = {0.5f, 0.5f, 0.5f, 1.0f}});
        return views;
    }

    // Records the frame inside one submission that is waited on, and only then calls
    // frame_completed, which keeps the protocol that record and resize enforce. The result is
    // copied out of the recording callback.
    RayTracing::Result trace(RayTracing& rays, quality::Denoising denoising = quality::Denoising::standard,
                             bool high = false, bool hdr = false) {
        RayTracing::Result result;
        device->submit([&](VkCommandBuffer command) {
            result = rays.record(frame, command, 0.0f, 0.0f, 10.0f, denoising, high, hdr);
        });
        rays.frame_completed();
        return result;
    }

    // Finds `"status":"` (10 characters) and takes the rest of the document except its last two
    // characters, the closing quote and brace. For `..."status":"abc"}`, the start is at + 10 and
    // the length is size - at - 12, which gives "abc". This depends on status being the last key,
    // and a missing key gives an empty string.
    static std::string status(const RayTracing& rays) {
        const std::string json = rays.diagnostics_json();
        const std::size_t at = json.find("\"status\":\"");
        return at == std::string::npos ? std::string() : json.substr(at + 10, json.size() - at - 12);
    }

    // Mesh buffers are read by the shaders and by the acceleration-structure build, so they carry
    // both usages.
    static constexpr VkBufferUsageFlags usage =
        VK_BUFFER_USAGE_STORAGE_BUFFER_BIT | VK_BUFFER_USAGE_ACCELERATION_STRUCTURE_BUILD_INPUT_READ_ONLY_BIT_KHR;

    // Optional members let SetUp and TearDown choose when the device and scope are made and
    // destroyed, and in which order.
    std::optional<test::RayTestDevice> device;
    std::optional<VulkanDispatchScope> scope;
    std::vector<assets::Vertex> ground, caster;
    std::vector<std::uint32_t> quad;
    RenderScene scene;
    std::vector<RayTracingMesh> meshes;
    std::vector<RayTracingTexture> textures;
    NativeGameVisualState visual;
    FrameSnapshot frame;
};

// With a mask of 7 all three requested effects become available, but until a frame shows the world
// being drawn the pass still reports the raster fallback.
TEST_F(RayTracingTest, BuildsAStructurePerMeshWithTrianglesAndReportsWaitingForCoverage) {
    const auto rays = build(7, context());
    EXPECT_TRUE(rays->supported());
    EXPECT_EQ(rays->available_effects(), 7u);
    EXPECT_EQ(rays->fallback_reason(), "Raster fallback: waiting for actual source world draw coverage");
    const std::string json = rays->diagnostics_json();
    // The trailing comma keeps the match exact, so a value such as 40 would not pass. The two
    // quads give four triangles and the empty batch gives none.
    EXPECT_NE(json.find("\"unique_triangles\":4,"), std::string::npos) << json;
    // No textures: binding 7 still holds one element.
    EXPECT_NE(json.find("\"texture_descriptor_count\":1,"), std::string::npos) << json;
    EXPECT_NE(json.find("\"texture_update_after_bind\":false,"), std::string::npos) << json;
    // The temporal passes need targets sized by resize, so they are unavailable until it has been
    // called.
    EXPECT_FALSE(rays->temporal_denoise_available());  // nothing before the first resize
    rays->resize({extent_size, extent_size}, gbuffer());
    EXPECT_TRUE(rays->temporal_denoise_available());
    EXPECT_TRUE(rays->high_quality_denoise_available());
}

TEST_F(RayTracingTest, RefusesMeshesTheShaderCannotRead) {
    const std::vector<std::uint32_t> seven{0, 1, 2, 0, 2, 3, 0};
    // The mesh now claims seven indices for a buffer that holds six. The second check puts the
    // count back but drops the last mesh, leaving two meshes for three batches.
    meshes[0].index_count = 7;
    // The catch block checks the message and rethrows, so EXPECT_THROW still sees the exception
    // type after the text has been checked.
    EXPECT_THROW(
        try { build(7, context()); } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), "RT requires original indexed float XYZ/UV/normal mesh buffers");
            throw;
        },
        std::runtime_error);
    meshes[0].index_count = 6;
    meshes.pop_back();
    EXPECT_THROW(
        try { build(7, context()); } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), "RT mesh cache differs from shared scene");
            throw;
        },
        std::runtime_error);
}

// With no meshes, no instances and the capabilities flag set, the constructor builds an empty top
// level at once (one top-level update, zero instances). It reports no fallback reason, and the
// status says dispatch is disabled.
TEST_F(RayTracingTest, CapabilityPathBuildsAnEmptyTopLevelAtOnce) {
    scene.batches.clear();
    scene.instances.clear();
    meshes.clear();
    const auto rays = build(0, context(true));
    EXPECT_TRUE(rays->supported());
    EXPECT_EQ(rays->tlas_updates(), 1u);
    EXPECT_EQ(rays->instances(), 0u);
    EXPECT_EQ(rays->fallback_reason(), "");
    EXPECT_EQ(status(*rays), "Hardware ray-query pipelines prepared for capabilities; ray-effect dispatch disabled");
}

TEST_F(RayTracingTest, EffectsStayOffWithTheirReason) {
    struct Case {
        const char* name;
        unsigned effects;
        std::function<void(RayTracingContext&)> context;
        std::function<void()> wrap;
        std::string expected;
        bool visible;
    };
    // Returns a setup step that installs a properties edit touching only the core limits. The edit
    // is captured by value, so the global hook stays valid after the case table is gone.
    const auto limits = [](std::function<void(VkPhysicalDeviceLimits&)> edit) {
        return [edit] { edit_properties = [edit](VkPhysicalDeviceProperties2* p) { edit(p->properties.limits); }; };
    };
    // Like `limits`, but it also lowers the per-stage resource limit and then edits the chained
    // descriptor-indexing properties, so the texture binding can only fit through
    // update-after-bind.
    const auto indexing = [](std::function<void(VkPhysicalDeviceDescriptorIndexingProperties&)> edit) {
        return [edit] {
            edit_properties = [edit](VkPhysicalDeviceProperties2* p) {
                p->properties.limits.maxPerStageResources = 13;  // the one texture slot no longer fits
                edit(*chained<VkPhysicalDeviceDescriptorIndexingProperties>(
                    p, VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_DESCRIPTOR_INDEXING_PROPERTIES));
            };
        };
    };
    // A mask of 0 gives a status but no visible fallback reason; every other case switches effects
    // off and shows its reason to the user.
    const std::vector<Case> cases{
        {"mask 0", 0, {}, {}, "Original raster: ray effects disabled", false},
        {"flags off",
         7,
         [](RayTracingContext& c) { c.ray_query = false; },
         {},
         "Raster fallback: device lacks enabled "
         "BDA/accelerationStructure/rayQuery/runtimeDescriptorArray/nonuniform texture capabilities",
         true},
        {"temporal limits",
         7,
         {},
         limits([](VkPhysicalDeviceLimits& l) { l.maxPerStageDescriptorStorageImages = 3; }),
         "Raster fallback: ordinary temporal denoising descriptor limits insufficient",
         true},
        {"ray-query limits",
         7,
         {},
         limits([](VkPhysicalDeviceLimits& l) { l.maxPerStageDescriptorStorageBuffers = 2; }),
         "Raster fallback: ordinary ray-query descriptor limits insufficient",
         true},
        {"no update-after-bind", 7, [](RayTracingContext& c) { c.sampled_image_update_after_bind = false; },
         indexing([](VkPhysicalDeviceDescriptorIndexingProperties&) {}),
         "Raster fallback: original texture cache exceeds ordinary ray-query limits and sampled-image "
         "update-after-bind was not enabled",
         true},
        {"update-after-bind limits",
         7,
         {},
         indexing([](VkPhysicalDeviceDescriptorIndexingProperties& i) {
             i.maxPerStageDescriptorUpdateAfterBindStorageBuffers = 2;
         }),
         "Raster fallback: original texture cache exceeds queried update-after-bind ray-query descriptor limits",
         true},
        {"pool budget",
         7,
         {},
         indexing(
             [](VkPhysicalDeviceDescriptorIndexingProperties& i) { i.maxUpdateAfterBindDescriptorsInAllPools = 117; }),
         "Raster fallback: ray-query/temporal descriptor pool exceeds queried update-after-bind pool budget",
         true},
        {"history format",
         7,
         {},
         [this] { device->dispatch.vkGetPhysicalDeviceFormatProperties = &no_storage_formats; },
         "Raster fallback: ray history storage image format unsupported",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case starts from the properties wrapper with no edit (a plain pass-through) and
        // the driver's format query, because the history case replaces that query and a later case
        // must not inherit the change.
        device->dispatch.vkGetPhysicalDeviceProperties2 = &wrapped_properties;
        device->dispatch.vkGetPhysicalDeviceFormatProperties = real_format_properties;
        edit_properties = nullptr;
        // The case's setup runs before the context is copied and the pass is built, so the
        // constructor's queries already see the edited values.
        if (c.wrap) c.wrap();
        RayTracingContext ctx = context();
        if (c.context) c.context(ctx);
        const auto rays = build(c.effects, ctx);
        // Whatever the reason, a refused pass reports no support and no available effects.
        EXPECT_FALSE(rays->supported());
        EXPECT_EQ(rays->available_effects(), 0u);
        EXPECT_EQ(status(*rays), c.expected);
        EXPECT_EQ(rays->fallback_reason(), c.visible ? c.expected : "");
        // A pass that is off records nothing and refuses no protocol step.
        device->submit([&](VkCommandBuffer command) {
            // Recording on a refused pass still runs inside a real submission and returns a null
            // view, and the frame_completed after it must also succeed.
            EXPECT_EQ(rays->record(frame, command, 0, 0, 0, quality::Denoising::high, true, false).view,
                      VK_NULL_HANDLE);
        });
        rays->frame_completed();
    }
    // The driver's functions go back in before the fixture tears the device down, so no later call
    // goes through a wrapper whose edit has been cleared.
    device->dispatch.vkGetPhysicalDeviceProperties2 = real_properties;
    device->dispatch.vkGetPhysicalDeviceFormatProperties = real_format_properties;
    edit_properties = nullptr;
}

TEST_F(RayTracingTest, TextureCountBeyondTheDescriptorRepresentationFallsBack) {
    // Only the count is read before the refusal, so the span's storage is never touched.
    const RayTracingTexture one{};
    // The span points at one real element but claims a far larger count; the constructor has to
    // refuse it on the count alone.
    const std::span<const RayTracingTexture> huge(&one, std::size_t{4'294'967'179});
    RayTracing rays(context(), scene, meshes, huge, VREL_TEST_SHADER_DIR, 7);
    EXPECT_EQ(rays.fallback_reason(),
              "Raster fallback: original texture cache exceeds descriptor count representation");
}

TEST_F(RayTracingTest, ShaderAndProcedureProblems) {
    // Only the temporal shader is copied, so the ray-query shader in this directory is controlled
    // by the test: first six bytes of non-SPIR-V, then nothing at all.
    test::TempDir dir("rt-shaders");
    std::filesystem::copy_file(std::filesystem::path(VREL_TEST_SHADER_DIR) / "temporal.comp.spv",
                               dir / "temporal.comp.spv");
    {
        std::ofstream(dir / "rt.comp.spv", std::ios::binary) << "123456";
        const auto rays = build(7, context(), dir.path());
        EXPECT_FALSE(rays->supported());
        // Shader problems are not thrown: the pass is built unsupported, and the reason names the
        // bad or missing file by its full path.
        EXPECT_EQ(rays->fallback_reason(),
                  "Raster fallback: ray-query/denoising pipeline resources unavailable: Invalid SPIR-V shader: " +
                      (dir / "rt.comp.spv").string());
    }
    std::filesystem::remove(dir / "rt.comp.spv");
    {
        const auto rays = build(7, context(), dir.path());
        EXPECT_EQ(rays->fallback_reason(),
                  "Raster fallback: ray-query/denoising pipeline resources unavailable: Missing installed Vulkan "
                  "shader: " +
                      (dir / "rt.comp.spv").string());
    }
    const auto saved = device->dispatch.vkCmdBuildAccelerationStructuresKHR;
    // A missing procedure is handled differently from a missing capability: construction throws,
    // naming the procedure. The saved pointer is put back whether or not construction threw.
    device->dispatch.vkCmdBuildAccelerationStructuresKHR = nullptr;
    try {
        build(7, context());
        ADD_FAILURE() << "construction without the build procedure succeeded";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Missing enabled Vulkan procedure vkCmdBuildAccelerationStructuresKHR");
    }
    device->dispatch.vkCmdBuildAccelerationStructuresKHR = saved;
}

TEST_F(RayTracingTest, InstanceCountLimitFollowsTheDeviceAndTheCustomIndex) {
    // This edit runs for every properties query, so both builds below see an instance limit of 2
    // from the chained acceleration-structure properties.
    edit_properties = [](VkPhysicalDeviceProperties2* p) {
        chained<VkPhysicalDeviceAccelerationStructurePropertiesKHR>(
            p, VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_ACCELERATION_STRUCTURE_PROPERTIES_KHR)
            ->maxInstanceCount = 2;
    };
    device->dispatch.vkGetPhysicalDeviceProperties2 = &wrapped_properties;
    EXPECT_NO_THROW(build(7, context()));
    // A third instance, a copy of the caster, exceeds the limit. Only construction runs here, so
    // the frame's instance pointer is not read.
    scene.instances.push_back(scene.instances.back());
    try {
        build(7, context());
        ADD_FAILURE() << "three instances passed a limit of two";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "RT original instance count exceeds hardware/custom-index limit");
    }
    device->dispatch.vkGetPhysicalDeviceProperties2 = real_properties;
}

TEST_F(RayTracingTest, TracesBuildsOnceReusesHistoryAndRefitsAnimatedBatches) {
    // Each trace pushes one 80-byte block, so four traces leave four recorded words.
    device->dispatch.vkCmdPushConstants = &recorded_push;
    const auto rays = build(7, context());
    rays->resize({extent_size, extent_size}, gbuffer());

    // The first frame builds everything and traces both quads: two instances, four triangles, one
    // top-level update, and one ray per effect for each of the 256 pixels.
    const RayTracing::Result first = trace(*rays);
    EXPECT_NE(first.view, VK_NULL_HANDLE);
    EXPECT_EQ(first.layout, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    EXPECT_EQ(first.effects, 7u);
    EXPECT_EQ(rays->fallback_reason(), "");
    EXPECT_EQ(status(*rays),
              "Native receiver-aware lighting approximation; prepared authored environment when available, not "
              "reconstructed original PBR");
    EXPECT_EQ(rays->instances(), 2u);
    EXPECT_EQ(rays->triangles(), 4u);
    EXPECT_EQ(rays->tlas_updates(), 1u);
    // One ray per effect for every valid pixel.
    EXPECT_EQ(rays->completed_queries(), 3u * extent_size * extent_size);
    const std::string json = rays->diagnostics_json();
    EXPECT_NE(json.find("\"last_valid_pixels\":256,"), std::string::npos) << json;
    // On the first frame nothing is accepted from history, so the observed acceptance fraction is
    // 0.
    EXPECT_NE(json.find("\"observed_history_acceptance_fraction\":0,"), std::string::npos) << json;

    // The second frame changes nothing, so no new top-level build is needed and the history from
    // frame one is used.
    trace(*rays);  // unchanged: no top-level build, history reused
    EXPECT_EQ(rays->tlas_updates(), 1u);
    // Turning internal HDR on drops the history once, so the recorded words run 0, 1, 0, 1: the
    // first frame has no history, the second reuses it, the third starts over, and the fourth
    // reuses it again.
    trace(*rays, quality::Denoising::standard, false, true);  // internal HDR changed: history dropped once
    trace(*rays, quality::Denoising::standard, false, true);
    ASSERT_EQ(temporal_flags.size(), 4u);
    EXPECT_EQ(temporal_flags, (std::vector<std::uint32_t>{0, 1, 0, 1}));
    // On the fourth frame all 256 pixels accept their history and none are rejected.
    EXPECT_NE(rays->diagnostics_json().find("\"last_history_pixels\":{\"accepted\":256,\"rejected\":0}"),
              std::string::npos)
        << rays->diagnostics_json();

    // A new revision refits the caster's bottom level, which forces one more top-level update. The
    // next trace at the same revision changes neither count.
    scene.batches[1].revision = 2;  // the caster's vertices were rewritten
    trace(*rays);
    EXPECT_EQ(rays->blas_updates(), 1u);
    EXPECT_EQ(rays->tlas_updates(), 2u);
    trace(*rays);
    EXPECT_EQ(rays->blas_updates(), 1u);

    scene.instances[1].transform[12] = 0.5f;  // a moved caster rebuilds the top level only
    trace(*rays);
    EXPECT_EQ(rays->tlas_updates(), 3u);
    EXPECT_EQ(rays->blas_updates(), 1u);
    // The driver's push function goes back in before the pass and device are torn down.
    device->dispatch.vkCmdPushConstants = real_push_constants;
}

TEST_F(RayTracingTest, DenoisingModesRunTheirPassCounts) {
    // Each trace records one ray dispatch plus one per denoise pass, so the expected count is 1 +
    // passes.
    device->dispatch.vkCmdDispatch = &counted_dispatch;
    const auto rays = build(7, context());
    rays->resize({extent_size, extent_size}, gbuffer());
    struct Case {
        quality::Denoising mode;
        bool high;
        std::uint32_t passes;
        std::uint32_t radius;
        std::uint32_t budget;
        float weight;
    };
    for (const Case& c :
         {Case{quality::Denoising::off, false, 0, 0, 3, 0.0f}, Case{quality::Denoising::standard, false, 1, 1, 3, 0.8f},
          Case{quality::Denoising::high, true, 3, 2, 8, 0.9f}}) {
        SCOPED_TRACE(static_cast<int>(c.mode));
        dispatches = 0;
        trace(*rays, c.mode, c.high);
        EXPECT_EQ(dispatches, 1 + c.passes);
        EXPECT_EQ(rays->denoise_passes(), c.passes);
        EXPECT_EQ(rays->spatial_radius(), c.radius);
        EXPECT_EQ(rays->ray_budget_per_valid_pixel(), c.budget);
        EXPECT_EQ(rays->temporal_history_weight(), c.weight);
        EXPECT_EQ(rays->denoising_mode(), c.mode);
    }
    // The maximum reported after all three cases is the 8 from the high case.
    EXPECT_NE(rays->diagnostics_json().find("\"max_rays_per_valid_pixel\":8,"), std::string::npos);
    device->dispatch.vkCmdDispatch = real_dispatch;
}

TEST_F(RayTracingTest, ReflectionOnlyAtHighQualityBudgetsTwoRaysAndReportsEight) {
    // With only one effect requested, the high-quality budget drops to two rays per pixel, while
    // the reported maximum stays at 8.
    const auto rays = build(1, context());
    rays->resize({extent_size, extent_size}, gbuffer());
    trace(*rays, quality::Denoising::high, true);
    EXPECT_EQ(rays->ray_budget_per_valid_pixel(), 2u);
    EXPECT_NE(rays->diagnostics_json().find("\"max_rays_per_valid_pixel\":8,"), std::string::npos);
}

TEST_F(RayTracingTest, DiagnosticsHaveTheirKeysInOrderAndNullFractionsBeforeDenoising) {
    const auto rays = build(7, context());
    const std::string json = rays->diagnostics_json();
    const std::vector<std::string> keys{"supported",
                                        "requested_effects",
                                        "enabled_effects",
                                        "available_effects",
                                        "source_coverage_ready",
                                        "initialize_for_capabilities",
                                        "pipeline_cache_borrowed",
                                        "texture_update_after_bind",
                                        "texture_descriptor_count",
                                        "texture_sampler_limit",
                                        "unique_triangles",
                                        "instanced_triangles",
                                        "instances",
                                        "completed_query_frames",
                                        "ray_query_totals",
                                        "last_ray_queries",
                                        "last_valid_pixels",
                                        "blas_updates",
                                        "tlas_updates",
                                        "high_quality",
                                        "denoising_mode",
                                        "denoise_passes",
                                        "completed_denoise_dispatches",
                                        "temporal_denoise_available",
                                        "high_quality_denoise_available",
                                        "input_hdr",
                                        "ray_budget_per_valid_pixel",
                                        "spatial_radius",
                                        "configured_temporal_history_weight",
                                        "last_completed_configured_history_weight",
                                        "history_pixels",
                                        "last_history_pixels",
                                        "observed_history_acceptance_fraction",
                                        "last_observed_history_acceptance_fraction",
                                        "observed_effective_history_weight",
                                        "last_observed_effective_history_weight",
                                        "history_counter_policy",
                                        "max_rays_per_valid_pixel",
                                        "environment_prepared",
                                        "environment_max_lod",
                                        "sun_direction_known",
                                        "lighting_provenance",
                                        "original_roughness_known",
                                        "original_reflectivity_known",
                                        "receiver_parameters",
                                        "modern_sun_cone_radians",
                                        "sun_direction_policy",
                                        "modern_sun_fallback_direction",
                                        "modern_hit_ambient_fraction",
                                        "modern_gi_gain",
                                        "environment_policy",
                                        "modern_probe_fallback_radiance",
                                        "shadow_scope",
                                        "reflection_scope",
                                        "alpha_policy",
                                        "blended_surface_policy",
                                        "effect_alpha_policy",
                                        "ray_sampling_policy",
                                        "ray_hit_shading_policy",
                                        "temporal_policy",
                                        "status"};
    // Guards the list itself, so an added or dropped key shows up as a count change, not only as a
    // search failure.
    ASSERT_EQ(keys.size(), 61u);
    std::size_t at = 0;
    for (const std::string& key : keys) {
        // Each search starts just past the previous key's name, so the keys must appear in this
        // order; a key that appeared only earlier in the text would fail to match.
        const std::size_t found = json.find("\"" + key + "\":", at);
        ASSERT_NE(found, std::string::npos) << key << " in " << json;
        at = found + key.size();
    }
    // Before any denoised frame, the four observed-history fields are written as null, not 0.
    EXPECT_NE(json.find("\"observed_history_acceptance_fraction\":null,\"last_observed_history_acceptance_"
                        "fraction\":null,\"observed_effective_history_weight\":null,\"last_observed_effective_"
                        "history_weight\":null,"),
              std::string::npos);
    EXPECT_NE(json.find("\"modern_sun_cone_radians\":0.015,"), std::string::npos);
    EXPECT_NE(json.find("\"modern_sun_fallback_direction\":[-0.4,-0.3,0.85],"), std::string::npos);
    EXPECT_NE(json.find("\"modern_probe_fallback_radiance\":[0.18,0.24,0.32],"), std::string::npos);
}

TEST_F(RayTracingTest, CoverageRefusesFramesItCannotTraceFaithfully) {
    struct Case {
        const char* name;
        std::function<void(Instance&)> edit;
        std::string expected;
    };
    // Turns on blending with source alpha as the source factor and the given destination factor;
    // the cases use it to make the caster a blended surface.
    const auto blended = [](Instance& instance, std::uint8_t destination) {
        instance.alpha_decision->blend = true;
        instance.alpha_decision->source_factor = blend_factor::source_alpha;
        instance.alpha_decision->destination_factor = destination;
    };
    // The shared start of the opacity refusal. The fields after source_entity list the caster's
    // source, material and the four known/finite checks, and these vary by case.
    const std::string opacity =
        "Raster fallback: ray opacity requires actual source draw alpha decision, known alpha operator and finite "
        "diffuse alpha/reference; instance_index=1; source_entity=";
    // A missing decision reports source_entity=null and alpha_decision_known=0; setting the entity
    // to 42 makes it appear in the message instead of null.
    const std::vector<Case> cases{
        {"no decision", [](Instance& i) { i.alpha_decision.reset(); },
         opacity + "null; source=\"caster\"; material=\"plain\"; alpha_decision_known=0; alpha_operator_known=0; "
                   "diffuse_alpha_finite=0; alpha_reference_finite=1"},
        {"infinite alpha",
         [](Instance& i) {
             i.entity = 42;
             i.alpha_decision->alpha = std::numeric_limits<float>::infinity();
         },
         opacity + "42; source=\"caster\"; material=\"plain\"; alpha_decision_known=1; alpha_operator_known=0; "
                   "diffuse_alpha_finite=0; alpha_reference_finite=1"},
        {"unknown operator", [&](Instance& i) { blended(i, blend_factor::inverse_source_alpha); },
         opacity + "null; source=\"caster\"; material=\"plain\"; alpha_decision_known=1; alpha_operator_known=0; "
                   "diffuse_alpha_finite=1; alpha_reference_finite=1"},
        {"effect alpha",
         [&](Instance& i) {
             i.material.technique = MaterialTechnique{12};
             i.material.source_known = true;
             i.material.skills_known = 5;
             i.material_name = "w\xff\"";
             blended(i, blend_factor::inverse_source_alpha);
         },
         "Raster fallback: source effect alpha equation or texture/UV binding not supported by ray coverage; "
         "instance_index=1; source_entity=null; source=\"caster\"; material=\"w\\u00ff\\\"\"; effect_technique=12; "
         "alpha_mode=2; alpha_decision_known=1; alpha_operator_known=1; diffuse_alpha_finite=1; "
         "alpha_reference_finite=1; ambient_alpha_known=0; skills_known_mask=5"},
        {"normal optim",
         [&](Instance& i) {
             i.material.technique = MaterialTechnique::normal_optim;
             i.material.source_known = true;
             i.material.skills_known = 127;
             blended(i, blend_factor::source_alpha);
         },
         "Raster fallback: source NormalOptim ray coverage requires known original ambient alpha and MATERIAL "
         "skill1 through skill7"},
        // Values set with the material's colours make its ambient alpha known; the tangents are the next question.
        {"normal optim with its material values",
         [&](Instance& i) {
             // Setting the material values makes the ambient alpha known, which moves the refusal
             // on to the tangent and normal-texture requirement.
             i.material.technique = MaterialTechnique::normal_optim;
             i.material.source_known = true;
             i.material.skills_known = 127;
             i.material.material_values_set = true;
             blended(i, blend_factor::source_alpha);
         },
         "Raster fallback: source NormalOptim ray coverage requires proven source tangent buffer and normal texture"},
        {"no pass", [](Instance& i) { i.material.pass_count = 0; },
         "Raster fallback: source material draw has no effective pass for ray coverage"},
        {"singular", [](Instance& i) { i.transform[5] = 0.0f; },
         "Raster fallback: visible source instance transform is non-finite or singular"},
        {"sprite 1", [](Instance& i) { i.sprite = true, i.sprite_unknown = 1; },
         "Raster fallback: source sprite ray coverage incomplete: source per-draw private sprite cache flags are "
         "unknown"},
        {"sprite 2", [](Instance& i) { i.sprite = true, i.sprite_unknown = 2; },
         "Raster fallback: source sprite ray coverage incomplete: source conditional sprite Euler cache is unknown"},
        {"sprite 3", [](Instance& i) { i.sprite = true, i.sprite_unknown = 3; },
         "Raster fallback: source sprite ray coverage incomplete: source per-draw private sprite cache flags and "
         "conditional Euler cache are unknown"},
        {"sprite 4", [](Instance& i) { i.sprite = true, i.sprite_unknown = 4; },
         "Raster fallback: source sprite ray coverage incomplete: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case edits a copy, so scene.instances stays unedited and can be switched back in
        // after the refusal.
        std::vector<Instance> instances = scene.instances;
        c.edit(instances[1]);
        use_instances(instances);
        const auto rays = build(7, context());
        rays->resize({extent_size, extent_size}, gbuffer());
        const RayTracing::Result result = trace(*rays);
        // A refused frame returns no view and no effects, and leaves no instances in the
        // structure.
        EXPECT_EQ(result.view, VK_NULL_HANDLE);
        EXPECT_EQ(result.effects, 0u);
        EXPECT_EQ(rays->fallback_reason(), c.expected);
        EXPECT_EQ(rays->instances(), 0u);
        // Refused until the scene changes; the next revision looks again.
        use_instances(scene.instances);
        EXPECT_EQ(trace(*rays).effects, 0u);
        ++scene.instance_revision;
        EXPECT_EQ(trace(*rays).effects, 7u);
    }
}

TEST_F(RayTracingTest, AdditiveAndHiddenSurfacesStayOutOfTheStructure) {
    std::vector<Instance> instances = scene.instances;
    // An additive pass (blending with a destination factor of one) is left out of the structure
    // before its alpha decision is looked at, so the frame is still covered and only the ground is
    // in the structure.
    instances[1].alpha_decision.reset();  // additive needs no decision: it never enters
    instances[1].material.passes[0].raster.blend = true;
    instances[1].material.passes[0].raster.destination_factor = blend_factor::one;
    use_instances(instances);
    const auto rays = build(7, context());
    rays->resize({extent_size, extent_size}, gbuffer());
    EXPECT_EQ(trace(*rays).effects, 7u);
    EXPECT_EQ(rays->instances(), 1u);

    // The frame still points at this vector's storage, and assigning one element does not move it,
    // so the invisible flag reaches the next trace.
    instances[1] = scene.instances[1];
    instances[1].flags |= entity_flag::invisible;
    trace(*rays);
    EXPECT_EQ(rays->instances(), 1u);

    // An empty span clears the structure's slots but is no covered frame.
    frame.instance_count = 0;
    // A frame with no instances clears the structure's slots but counts as uncovered, so the pass
    // goes back to waiting for coverage.
    EXPECT_EQ(trace(*rays).effects, 0u);
    EXPECT_EQ(rays->fallback_reason(), "Raster fallback: waiting for actual source world draw coverage");
}

TEST_F(RayTracingTest, HiddenWorldAndFrameProtocolErrors) {
    const auto rays = build(7, context());
    // Recording before the first resize is refused.
    EXPECT_THROW(trace(*rays), std::runtime_error);  // "RT resize must precede recording"
    try {
        trace(*rays);
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "RT resize must precede recording");
    }
    const RayTracingGBuffer views = gbuffer();
    // Returns the exception text, or "no error" when the call returns normally, so a single
    // EXPECT_EQ can check both that it threw and what it said.
    const auto message = [](const std::function<void()>& call) {
        try {
            call();
        } catch (const std::runtime_error& error) {
            return std::string(error.what());
        }
        return std::string("no error");
    };
    RayTracingGBuffer missing = views;
    // All five G-buffer views are required, and a zero-sized extent is refused; a failed resize
    // leaves the pass still unsized until the valid call that follows.
    missing.gbuffer3 = VK_NULL_HANDLE;
    EXPECT_EQ(message([&] {
                  rays->resize({extent_size, extent_size}, missing);
              }),
              "RT requires all five raster receiver inputs");
    EXPECT_EQ(message([&] { rays->resize({0, extent_size}, views); }), "RT zero-sized target");
    rays->resize({extent_size, extent_size}, views);

    ui::UiFrame hiding;
    // When the UI hides the world, the frame records nothing and the pass shows that as its
    // fallback reason; the UI pointer is cleared again afterward.
    hiding.world_visible = false;
    frame.ui = &hiding;
    EXPECT_EQ(trace(*rays).view, VK_NULL_HANDLE);
    EXPECT_EQ(rays->fallback_reason(), "Raster fallback: source world draw disabled");
    frame.ui = nullptr;

    device->submit([&](VkCommandBuffer command) {
        // The first record in this submission succeeds. A second record before frame_completed is
        // refused, and so are resize, texture refresh and environment refresh while the frame is
        // still pending.
        EXPECT_EQ(rays->record(frame, command, 0, 0, 10, quality::Denoising::off, false, false).effects, 7u);
        EXPECT_EQ(message([&] { rays->record(frame, command, 0, 0, 10, quality::Denoising::off, false, false); }),
                  "RT frame_completed must follow the frame fence before reuse");
    });
    EXPECT_EQ(message([&] {
                  rays->resize({extent_size, extent_size}, views);
              }),
              "RT frame_completed must follow the frame fence before resize");
    EXPECT_EQ(message([&] { rays->update_textures(textures); }),
              "RT frame_completed must follow the frame fence before texture refresh");
    EXPECT_EQ(message([&] { rays->update_environment({}); }),
              "RT frame_completed must follow the frame fence before environment refresh");
    // Once the frame is completed the protocol errors stop, and the remaining checks hit the
    // argument rules instead.
    rays->frame_completed();
    // The pass was built with zero textures, so one texture changes the descriptor count during
    // playback and is refused.
    const std::vector<RayTracingTexture> one(1);
    EXPECT_EQ(message([&] { rays->update_textures(one); }), "RT texture descriptor count changed during playback");
    RayTracingEnvironment half;
    // An environment with only its diffuse view set fails the requirement for both cube views, a
    // sampler and a finite, non-negative max LOD.
    half.diffuse_view = views.color;
    EXPECT_EQ(message([&] { rays->update_environment(half); }),
              "RT prepared environment requires both cube views, sampler and finite nonnegative max LOD");
    std::vector<Instance> too_many = scene.instances;
    // A third instance exceeds the two the scene was built with; cutting back to two and pointing
    // the second at batch 7, past the three cached meshes, is refused for the absent mesh.
    too_many.push_back(too_many.back());
    use_instances(too_many);
    EXPECT_EQ(message([&] { trace(*rays); }), "RT frame instance count exceeds cached scene capacity");
    too_many.resize(2);
    too_many[1].batch = 7;
    use_instances(too_many);
    EXPECT_EQ(message([&] { trace(*rays); }), "RT instance references absent cached mesh");
}

TEST_F(RayTracingTest, WritesJsonStringsForAnyBytes) {
    struct Case {
        std::string in;
        std::string out;
    };
    for (const Case& c : {Case{"plain", "\"plain\""}, Case{"a\"b\\c", "\"a\\\"b\\\\c\""},
                          Case{std::string("\x01\n", 2), "\"\\u0001\\u000a\""},
                          Case{"\xc3\xa7"
                               "a\xe2\x82\xac",
                               "\"\xc3\xa7"
                               "a\xe2\x82\xac\""},
                          Case{"\xff\xc3", "\"\\u00ff\\u00c3\""}, Case{"\xed\xa0\x80", "\"\\u00ed\\u00a0\\u0080\""}}) {
        std::ostringstream out;
        write_json_string(out, c.in);
        EXPECT_EQ(out.str(), c.out);
    }
}

}  // namespace
}  // namespace vrel::rendering
