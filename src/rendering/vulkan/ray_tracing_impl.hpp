/*
 * Declares the private state of the ray-tracing pass, the move-only wrappers that own its Vulkan
 * objects, and the fixed-layout records the compute shaders read. Owned pairs a plain State of raw
 * handles with a release function and makes each set of handles reach that function exactly once:
 * on reset, on move assignment over it, or on destruction. The record structs are tied to shader
 * layouts by the static_asserts, and cache_instances writes InstanceRecord fields at hard-coded
 * byte offsets, so the field order and sizes must stay in step with both. Impl is one flat record
 * whose members are grouped by the phase that mainly uses them.
 */
#pragma once

// The ray-tracing pass's private record: its small owning resource types and
// the members of setup (ray_tracing_setup.cpp), descriptors and targets
// (ray_tracing_targets.cpp), the instance cache (ray_tracing_instances.cpp)
// and the frame (ray_tracing_record.cpp).

#include "rendering/vulkan/ray_tracing.hpp"
#include "rendering/vulkan/shaders/ray_policy.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace vrel::rendering::rays {

// "<action>: Vulkan result <number>" for any result but success.
void check(VkResult result, const char* action);

// A fresh build of one structure over one geometry; bottom levels are built
// so that they can be refitted in place later.
VkAccelerationStructureBuildGeometryInfoKHR build_info(VkAccelerationStructureTypeKHR type,
                                                       const VkAccelerationStructureGeometryKHR& geometry);

// A move-only owner of the Vulkan objects a State names: a move takes them
// and leaves the source empty, and reset() hands them to release() first.
template <typename State, void (*release)(State&) noexcept>
struct Owned : State {
    // A default-constructed Owned holds State{}, and its destructor still calls release, so every
    // release function must accept a State whose handles are all null.
    Owned() = default;
    // std::exchange moves the handles out and leaves State{} behind, so the source's later
    // destructor passes only an empty State to release.
    Owned(Owned&& other) noexcept : State(std::exchange(static_cast<State&>(other), State{})) {}
    Owned& operator=(Owned&& other) noexcept {
        // Without this check, self-assignment would release the handles and then move an emptied
        // State back into itself, losing the objects.
        if (this != &other) {
            // The current handles are released before the new ones are taken, otherwise they would
            // leak.
            reset();
            static_cast<State&>(*this) = std::exchange(static_cast<State&>(other), State{});
        }
        return *this;
    }
    ~Owned() { reset(); }
    // Releasing and then overwriting with State{} makes a second reset, or the destructor after a
    // reset, hand release nothing that was already destroyed.
    void reset() noexcept {
        release(*this);
        static_cast<State&>(*this) = State{};
    }
};

// The device is kept with the handles so release_buffer needs no outside context; mapped is the
// host pointer through which cache_instances writes instance records.
struct BufferState {
    VkDevice device = VK_NULL_HANDLE;
    VkBuffer buffer = VK_NULL_HANDLE;
    VkDeviceMemory memory = VK_NULL_HANDLE;
    VkDeviceAddress address = 0;
    void* mapped = nullptr;
};
void release_buffer(BufferState& state) noexcept;
using Buffer = Owned<BufferState, release_buffer>;

struct ImageState {
    VkDevice device = VK_NULL_HANDLE;
    VkImage image = VK_NULL_HANDLE;
    VkImageView view = VK_NULL_HANDLE;
    VkDeviceMemory memory = VK_NULL_HANDLE;
};
void release_image(ImageState& state) noexcept;
using Image = Owned<ImageState, release_image>;

// The destroy entry point travels with the handle because the acceleration-structure function is
// loaded at run time. storage is itself an Owned buffer, so it is released at the latest when
// reset assigns a fresh State, after release_acceleration has run.
struct AccelerationState {
    VkDevice device = VK_NULL_HANDLE;
    PFN_vkDestroyAccelerationStructureKHR destroy = nullptr;
    VkAccelerationStructureKHR handle = VK_NULL_HANDLE;
    VkDeviceAddress address = 0;
    Buffer storage;
};
void release_acceleration(AccelerationState& state) noexcept;
using Acceleration = Owned<AccelerationState, release_acceleration>;

// The 176-byte instance record rt.comp reads (std430).
struct InstanceRecord {
    // Column-major 4x4 matrix, bytes 0 to 63; valid_transform reads row r, column c at index
    // c*4+r.
    std::array<float, 16> transform{};
    // Bytes 64 to 79, filled with the raw 16 bytes of the instance tint.
    std::array<std::uint8_t, 16> parameters{};
    std::uint32_t mesh = 0;
    std::uint32_t texture = 0;
    std::uint32_t flags = 0;
    std::uint32_t kind = 0;
    // 0 opaque, 1 alpha-tested, 2 and 3 the two blending equations cache_instances recognises;
    // blending overrides alpha testing here, while alpha_test below still records the test.
    float alpha_mode = 0.0f;
    float alpha_reference = 0.0f;
    float normal_optim_valid = 0.0f;
    float diffuse_alpha = 0.0f;
    // skills_1_4 at 112 and skills_5_8 at 128 are written only for NormalOptim data or zeroed when
    // a slot is new; ambient sits at 160 to 175.
    std::array<float, 4> skills_1_4{};
    std::array<float, 4> skills_5_8{};
    std::uint32_t normal_texture = 0;
    std::uint32_t decision = 0;
    std::uint32_t reserved = 0;
    std::uint32_t alpha_test = 0;
    std::array<float, 4> ambient{};
};
static_assert(sizeof(InstanceRecord) == 176);

// The per-mesh record at 80 bytes: addresses at 0 and 8, layout words from 16 to 39, tangent
// address at 48, tangent stride and offset at 64 and 68; the zero fields keep every 64-bit field
// on an 8-byte boundary.
struct MeshRecord {
    std::uint64_t vertex_address = 0;
    std::uint64_t index_address = 0;
    std::uint32_t vertex_stride = 0;
    std::uint32_t position_offset = 0;
    std::uint32_t uv_offset = 0;
    std::uint32_t index_count = 0;
    std::uint32_t normal_offset = 0;
    std::uint32_t vertex_count = 0;
    std::uint64_t zero0 = 0;
    std::uint64_t tangent_address = 0;
    std::uint64_t zero1 = 0;
    std::uint32_t tangent_stride = 0;
    std::uint32_t tangent_offset = 0;
    std::uint64_t zero2 = 0;
};
static_assert(sizeof(MeshRecord) == 80);

// A 48-byte push-constant block; the trailing zero pair pads it from 40 to 48 bytes.
struct RtPush {
    std::array<float, 3> camera{};
    float flags = 0.0f;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t effects = 0;
    std::uint32_t frame = 0;
    float environment_max_lod = 0.0f;
    float environment_present = 0.0f;
    std::uint32_t zero[2]{};
};
static_assert(sizeof(RtPush) == 48);

// 64 bytes of matrix plus four 32-bit words make the asserted 80 bytes.
struct TemporalPush {
    std::array<float, 16> previous_view_projection{};
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t flags = 0;
    std::uint32_t step = 0;
};
static_assert(sizeof(TemporalPush) == 80);

}  // namespace vrel::rendering::rays

namespace vrel::rendering {

struct RayTracing::Impl {
    using Buffer = rays::Buffer;
    using Image = rays::Image;
    using Acceleration = rays::Acceleration;

    // Construction and setup.
    RayTracingContext context;
    // Not owned: cache_instances reads scene->batches every frame, so the scene must outlive the
    // pass.
    const RenderScene* scene = nullptr;
    std::uint32_t requested_effects = 0;
    // Bit mask of reflections 1, shadows 2 and global illumination 4; refuse sets it to zero.
    std::uint32_t enabled_effects = 0;
    std::uint32_t frame_counter = 0;
    std::uint32_t instance_capacity = 0;
    std::string fallback_reason;
    std::vector<RayTracingMesh> meshes;
    std::vector<RayTracingTexture> textures;
    std::vector<Acceleration> blas;
    std::vector<std::uint64_t> mesh_revisions;
    // cache_instances indexes these host records, the mapped record buffer and instance_visible by
    // instance number without a bound check, so all three must hold at least frame.instance_count
    // entries.
    std::vector<rays::InstanceRecord> instance_records;
    // One byte per slot, 1 while the slot counts as traced; any change sets tlas_changed in
    // cache_instances.
    std::vector<std::uint8_t> instance_visible;
    Acceleration tlas;
    Buffer mesh_record_buffer;
    Buffer instance_record_buffer;
    Buffer instance_buffer;
    Buffer scratch_buffer;
    Buffer counter_buffer;
    Buffer uniform_buffer;
    std::uint64_t scratch_alignment = 256;
    Image placeholder_cube;
    VkSampler history_sampler = VK_NULL_HANDLE;
    VkDescriptorSetLayout rt_set_layout = VK_NULL_HANDLE;
    VkDescriptorSetLayout temporal_set_layout = VK_NULL_HANDLE;
    VkDescriptorPool descriptor_pool = VK_NULL_HANDLE;
    VkDescriptorSet rt_set = VK_NULL_HANDLE;
    std::array<VkDescriptorSet, 2> temporal_sets{};
    std::array<std::array<VkDescriptorSet, 3>, 2> spatial_sets{};
    bool update_after_bind = false;
    std::uint32_t texture_descriptor_count = 0;
    std::uint32_t texture_sampler_limit = 0;
    VkPipelineLayout rt_layout = VK_NULL_HANDLE;
    VkPipelineLayout temporal_layout = VK_NULL_HANDLE;
    VkPipeline rt_pipeline = VK_NULL_HANDLE;
    VkPipeline temporal_pipeline = VK_NULL_HANDLE;
    std::uint64_t unique_triangles = 0;
    std::uint32_t max_primitive_count = 0;
    PFN_vkCreateAccelerationStructureKHR create_acceleration = nullptr;
    PFN_vkDestroyAccelerationStructureKHR destroy_acceleration = nullptr;
    PFN_vkGetAccelerationStructureBuildSizesKHR build_sizes = nullptr;
    PFN_vkGetAccelerationStructureDeviceAddressKHR acceleration_address = nullptr;
    PFN_vkCmdBuildAccelerationStructuresKHR build_accelerations = nullptr;
    bool supported = false;
    bool tlas_built = false;
    bool blas_built = false;
    bool tlas_update_pending = false;
    // Starts true so the first frame builds the top level in full; refuse sets it again so tracing
    // resumes with a full build.
    bool tlas_rebuild_requested = true;
    bool coverage_active = false;
    // The material_effects value of the last cached frame; a change drops the temporal history.
    bool effects_on_seen = true;

    // Descriptors and screen-sized targets.
    VkExtent2D extent{};
    RayTracingGBuffer gbuffer{};
    Image ray_output;
    std::array<Image, 2> history_a;
    std::array<Image, 2> history_b;
    std::array<Image, 2> history_c;
    std::array<Image, 2> history_d;
    std::array<Image, 2> intermediate_e;
    bool inputs_complete = false;
    bool history_valid = false;
    bool history_images_initialised = false;
    bool parity_flip_pending = false;
    VkImageLayout ray_output_layout = VK_IMAGE_LAYOUT_UNDEFINED;
    std::array<VkImageLayout, 2> history_a_layout{VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_UNDEFINED};
    std::uint32_t parity = 0;
    quality::Denoising last_denoising = quality::Denoising::off;

    // Instance cache.
    std::uint64_t cached_instance_count = 0;
    // Cleared at the start of every cache_instances call and set when a NormalOptim instance
    // passes its checks.
    bool normal_optim_active = false;

    // Frame.
    bool frame_in_flight = false;
    std::uint64_t skip_scene_revision = 0;
    bool skip_pending = false;
    std::array<float, 8> sun_view_cache{};
    bool sun_view_cache_valid = false;
    std::array<float, 16> previous_view_projection{};
    bool last_high_quality = false;
    bool last_input_hdr = false;
    bool placeholder_initialised = false;
    RayTracingEnvironment stored_environment{};
    bool environment_bound = false;
    std::uint32_t denoise_dispatches_frame = 0;
    std::uint64_t denoise_dispatches_total = 0;
    std::uint64_t completed_query_frames = 0;
    std::uint64_t blas_updates = 0;
    std::uint64_t tlas_updates = 0;
    std::uint64_t pending_blas_updates = 0;
    std::array<std::uint64_t, 3> query_totals{};
    std::uint64_t valid_pixel_total = 0;
    std::array<std::uint32_t, 3> last_queries{};
    std::uint32_t last_valid_pixels = 0;
    std::uint64_t history_accepted_total = 0;
    std::uint64_t history_rejected_total = 0;
    std::uint32_t last_history_accepted = 0;
    std::uint32_t last_history_rejected = 0;
    double weighted_accepted_total = 0.0;
    float last_configured_weight = 0.0f;
    std::uint64_t instanced_triangles = 0;
    std::uint64_t tlas_instances = 0;

    explicit Impl(RayTracingContext context_) : context(context_) {}
    ~Impl();

    // Setup (ray_tracing_setup.cpp).
    void initialize(const RenderScene& scene, std::span<const RayTracingMesh> meshes,
                    std::span<const RayTracingTexture> textures, const std::filesystem::path& directory,
                    unsigned mask);
    Buffer buffer(std::uint64_t size, VkBufferUsageFlags usage, bool host_visible);
    Acceleration acceleration(VkAccelerationStructureTypeKHR type, VkDeviceSize size);
    Image image(VkFormat format, VkExtent2D size, std::uint32_t layers, VkImageUsageFlags usage);
    void build_empty_tlas();
    VkPipeline pipeline(const std::filesystem::path& path, VkDescriptorSetLayout layout, std::uint32_t push_bytes,
                        VkPipelineLayout& out_layout);
    VkAccelerationStructureGeometryKHR mesh_geometry(const RayTracingMesh& mesh) const;
    VkAccelerationStructureGeometryKHR instances_geometry() const;
    VkDeviceAddress scratch_address() const;
    // Records a full build of the top level over the first count instance records.
    void record_top_level_build(VkCommandBuffer command, std::uint32_t count);

    // Descriptors and targets (ray_tracing_targets.cpp).
    void create_descriptors();
    void resize(VkExtent2D size, const RayTracingGBuffer& views);
    void write_environment(VkImageView diffuse, VkImageView specular, VkSampler sampler);

    // Instance cache (ray_tracing_instances.cpp).
    bool cache_instances(const FrameSnapshot& frame, bool& tlas_changed);
    // Always returns false, so a refusing path can return its result directly.
    bool refuse(std::string reason);

    // Frame (ray_tracing_record.cpp).
    RayTracing::Result record(const FrameSnapshot& frame, VkCommandBuffer command, std::array<float, 3> camera,
                              quality::Denoising denoising, bool high_quality, bool input_hdr);
    void frame_completed();
    void update_textures(std::span<const RayTracingTexture> textures);
    void update_environment(const RayTracingEnvironment& environment);
    std::string diagnostics_json() const;
    // Effects run only while the device is supported and no refusal or request has cleared the
    // effect mask.
    bool with_effects() const { return supported && enabled_effects != 0; }
    bool temporal_available() const;
    bool high_quality_available() const;
    std::uint32_t ray_budget() const;
    std::string_view visible_reason() const;
};

}  // namespace vrel::rendering
