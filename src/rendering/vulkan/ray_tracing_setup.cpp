// Construction of the ray-tracing pass: capability and limit gates, one
// bottom-level structure per mesh, the top-level structure and the buffers
// the shaders read, the placeholder cube and the two compute pipelines.

#include "rendering/vulkan/ray_tracing_impl.hpp"
#include "rendering/vulkan/device_memory.hpp"
#include "rendering/vulkan/vulkan_dispatch.hpp"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string>
#include <utility>

namespace vrel::rendering {

namespace rays {

// Converts any non-success VkResult into a std::runtime_error naming the action and the raw
// numeric code. For example, action "RT image view" with result -4 gives "RT image view: Vulkan
// result -4". Every creation step in this file goes through it, so a failure unwinds to the
// nearest catch.
void check(VkResult result, const char* action) {
    if (result != VK_SUCCESS)
        throw std::runtime_error(std::string(action) + ": Vulkan result " + std::to_string(static_cast<int>(result)));
}

// Fills the shared build description for one geometry; the caller still sets the destination
// structure and scratch address, and `geometry` must outlive the returned struct because only its
// address is stored.
VkAccelerationStructureBuildGeometryInfoKHR build_info(VkAccelerationStructureTypeKHR type,
                                                       const VkAccelerationStructureGeometryKHR& geometry) {
    VkAccelerationStructureBuildGeometryInfoKHR build{VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_BUILD_GEOMETRY_INFO_KHR};
    build.type = type;
    build.flags = VK_BUILD_ACCELERATION_STRUCTURE_PREFER_FAST_TRACE_BIT_KHR;
    // Only bottom-level builds allow later updates, which is why the mesh loop sizes scratch for
    // both build and update while the top-level sizing only counts build scratch.
    if (type == VK_ACCELERATION_STRUCTURE_TYPE_BOTTOM_LEVEL_KHR)
        build.flags |= VK_BUILD_ACCELERATION_STRUCTURE_ALLOW_UPDATE_BIT_KHR;
    build.mode = VK_BUILD_ACCELERATION_STRUCTURE_MODE_BUILD_KHR;
    build.geometryCount = 1;
    build.pGeometries = &geometry;
    return build;
}

// Unmaps before destroying the buffer and freeing its memory; each step is skipped for a null
// handle, so a partly created BufferState can be released. The handles themselves are left as they
// were.
void release_buffer(BufferState& state) noexcept {
    const VulkanDispatch& d = *vrel_active_vulkan_dispatch;
    if (state.mapped != nullptr && state.memory != VK_NULL_HANDLE) d.vkUnmapMemory(state.device, state.memory);
    if (state.buffer != VK_NULL_HANDLE) d.vkDestroyBuffer(state.device, state.buffer, nullptr);
    if (state.memory != VK_NULL_HANDLE) d.vkFreeMemory(state.device, state.memory, nullptr);
}

void release_image(ImageState& state) noexcept {
    const VulkanDispatch& d = *vrel_active_vulkan_dispatch;
    if (state.view != VK_NULL_HANDLE) d.vkDestroyImageView(state.device, state.view, nullptr);
    if (state.image != VK_NULL_HANDLE) d.vkDestroyImage(state.device, state.image, nullptr);
    if (state.memory != VK_NULL_HANDLE) d.vkFreeMemory(state.device, state.memory, nullptr);
}

// The structure lives inside `storage`, so the handle is destroyed through the stored function
// pointer before the backing buffer is released.
void release_acceleration(AccelerationState& state) noexcept {
    if (state.handle != VK_NULL_HANDLE && state.destroy != nullptr) state.destroy(state.device, state.handle, nullptr);
    state.storage.reset();
}

}  // namespace rays

namespace {

// Throws when no memory type both appears in `allowed` and has every flag in `wanted`, so callers
// never get an invalid index.
std::uint32_t memory_type_index(VkPhysicalDevice physical, std::uint32_t allowed, VkMemoryPropertyFlags wanted) {
    if (const auto type = find_memory_type(physical, allowed, wanted)) return *type;
    throw std::runtime_error("Vulkan RT: required memory type unavailable");
}

// Rounds up to the next multiple, e.g. 1000 with alignment 256 gives (1000 + 255) / 256 * 256 =
// 1024; an alignment of 0 or 1 leaves the value unchanged.
VkDeviceAddress align_up(VkDeviceAddress value, std::uint64_t alignment) {
    if (alignment <= 1) return value;
    return (value + alignment - 1) / alignment * alignment;
}

}  // namespace

// Builds Impl from the context and then runs the whole setup; an exception from initialize leaves
// the constructor, and the already constructed impl_ is destroyed, which releases whatever was
// made so far.
RayTracing::RayTracing(RayTracingContext context, const RenderScene& scene, std::span<const RayTracingMesh> meshes,
                       std::span<const RayTracingTexture> textures, std::filesystem::path shader_directory,
                       unsigned requested_effects)
    : impl_(std::make_unique<Impl>(context)) {
    impl_->initialize(scene, meshes, textures, shader_directory, requested_effects);
}

// Defaulted here, where Impl is a complete type, so the unique_ptr can destroy it.
RayTracing::~RayTracing() = default;

// Creates a buffer, binds it to its own dedicated allocation, maps the whole allocation when
// `host_visible` is set, and records its device address when the usage asks for one. Host-visible
// memory is also requested coherent, so CPU writes through `mapped` need no explicit flush.
rays::Buffer RayTracing::Impl::buffer(std::uint64_t size, VkBufferUsageFlags usage, bool host_visible) {
    const VulkanDispatch& d = *vrel_active_vulkan_dispatch;
    Buffer result;
    result.device = context.device;
    VkBufferCreateInfo info{VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
    // A zero-byte request still yields a valid buffer of 16 bytes, since Vulkan rejects a buffer
    // size of 0.
    info.size = std::max<std::uint64_t>(size, 16);
    info.usage = usage;
    info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    rays::check(d.vkCreateBuffer(context.device, &info, nullptr, &result.buffer), "RT buffer creation");
    VkMemoryRequirements requirements{};
    d.vkGetBufferMemoryRequirements(context.device, result.buffer, &requirements);
    const VkMemoryPropertyFlags wanted = host_visible
                                             ? VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT
                                             : VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT;
    VkMemoryAllocateFlagsInfo flags{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_FLAGS_INFO};
    flags.flags = VK_MEMORY_ALLOCATE_DEVICE_ADDRESS_BIT;
    VkMemoryAllocateInfo allocate{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
    // The device-address allocate flag is chained only when the buffer will be queried for an
    // address, matching the check before vkGetBufferDeviceAddress below.
    if (usage & VK_BUFFER_USAGE_SHADER_DEVICE_ADDRESS_BIT) allocate.pNext = &flags;
    allocate.allocationSize = requirements.size;
    allocate.memoryTypeIndex = memory_type_index(context.physical_device, requirements.memoryTypeBits, wanted);
    rays::check(d.vkAllocateMemory(context.device, &allocate, nullptr, &result.memory), "RT buffer memory");
    rays::check(d.vkBindBufferMemory(context.device, result.buffer, result.memory, 0), "RT buffer binding");
    if (host_visible)
        rays::check(d.vkMapMemory(context.device, result.memory, 0, VK_WHOLE_SIZE, 0, &result.mapped),
                    "RT mapped buffer");
    if (usage & VK_BUFFER_USAGE_SHADER_DEVICE_ADDRESS_BIT) {
        VkBufferDeviceAddressInfo address{VK_STRUCTURE_TYPE_BUFFER_DEVICE_ADDRESS_INFO};
        address.buffer = result.buffer;
        result.address = d.vkGetBufferDeviceAddress(context.device, &address);
    }
    return result;
}

// Backs a new acceleration structure with its own device-local buffer of exactly `size` bytes at
// offset 0, then reads the structure's device address for use in instance records. `destroy` is
// copied in so release_acceleration can work without access to Impl.
rays::Acceleration RayTracing::Impl::acceleration(VkAccelerationStructureTypeKHR type, VkDeviceSize size) {
    Acceleration result;
    result.device = context.device;
    result.destroy = destroy_acceleration;
    result.storage = buffer(size,
                            VK_BUFFER_USAGE_ACCELERATION_STRUCTURE_STORAGE_BIT_KHR |
                                VK_BUFFER_USAGE_SHADER_DEVICE_ADDRESS_BIT,
                            false);
    VkAccelerationStructureCreateInfoKHR info{VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_CREATE_INFO_KHR};
    info.buffer = result.storage.buffer;
    info.size = size;
    info.type = type;
    rays::check(create_acceleration(context.device, &info, nullptr, &result.handle),
                "RT acceleration structure creation");
    VkAccelerationStructureDeviceAddressInfoKHR address{
        VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_DEVICE_ADDRESS_INFO_KHR};
    address.accelerationStructure = result.handle;
    result.address = acceleration_address(context.device, &address);
    return result;
}

// Creates a single-mip, single-sample device-local image with a view over all its layers; exactly
// 6 layers selects a cube-compatible image and a cube view.
rays::Image RayTracing::Impl::image(VkFormat format, VkExtent2D size, std::uint32_t layers, VkImageUsageFlags usage) {
    const VulkanDispatch& d = *vrel_active_vulkan_dispatch;
    Image result;
    result.device = context.device;
    VkImageCreateInfo info = image_2d_info(format, size, 1, layers, VK_SAMPLE_COUNT_1_BIT, usage);
    info.flags = layers == 6 ? VK_IMAGE_CREATE_CUBE_COMPATIBLE_BIT : 0;
    rays::check(d.vkCreateImage(context.device, &info, nullptr, &result.image), "RT image creation");
    VkMemoryRequirements requirements{};
    d.vkGetImageMemoryRequirements(context.device, result.image, &requirements);
    VkMemoryAllocateInfo allocate{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
    allocate.allocationSize = requirements.size;
    allocate.memoryTypeIndex = memory_type_index(context.physical_device, requirements.memoryTypeBits,
                                                 VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
    rays::check(d.vkAllocateMemory(context.device, &allocate, nullptr, &result.memory), "RT image memory");
    rays::check(d.vkBindImageMemory(context.device, result.image, result.memory, 0), "RT image binding");
    VkImageViewCreateInfo view{VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
    view.image = result.image;
    view.viewType = layers == 6 ? VK_IMAGE_VIEW_TYPE_CUBE : VK_IMAGE_VIEW_TYPE_2D;
    view.format = format;
    view.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, layers};
    rays::check(d.vkCreateImageView(context.device, &view, nullptr, &result.view), "RT image view");
    return result;
}

// Describes one mesh as float XYZ triangles read from its vertex buffer at position_offset within
// each stride, indexed by 32-bit indices. vertex_count must be non-zero, because maxVertex is
// vertex_count - 1 and the unsigned subtraction would wrap; initialize skips such meshes before
// calling this.
VkAccelerationStructureGeometryKHR RayTracing::Impl::mesh_geometry(const RayTracingMesh& mesh) const {
    VkAccelerationStructureGeometryKHR geometry{VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_GEOMETRY_KHR};
    geometry.geometryType = VK_GEOMETRY_TYPE_TRIANGLES_KHR;
    VkAccelerationStructureGeometryTrianglesDataKHR& triangles = geometry.geometry.triangles;
    triangles.sType = VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_GEOMETRY_TRIANGLES_DATA_KHR;
    triangles.vertexFormat = VK_FORMAT_R32G32B32_SFLOAT;
    triangles.vertexData.deviceAddress = mesh.vertex_address + mesh.position_offset;
    triangles.vertexStride = mesh.vertex_stride;
    triangles.maxVertex = mesh.vertex_count - 1;
    triangles.indexType = VK_INDEX_TYPE_UINT32;
    triangles.indexData.deviceAddress = mesh.index_address;
    geometry.flags = 0;
    return geometry;
}

// The instance data is a tightly packed array read from instance_buffer's device address rather
// than an array of pointers.
VkAccelerationStructureGeometryKHR RayTracing::Impl::instances_geometry() const {
    VkAccelerationStructureGeometryKHR geometry{VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_GEOMETRY_KHR};
    geometry.geometryType = VK_GEOMETRY_TYPE_INSTANCES_KHR;
    geometry.geometry.instances.sType = VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_GEOMETRY_INSTANCES_DATA_KHR;
    geometry.geometry.instances.arrayOfPointers = VK_FALSE;
    geometry.geometry.instances.data.deviceAddress = instance_buffer.address;
    geometry.flags = 0;
    return geometry;
}

// The scratch buffer is allocated scratch_alignment bytes larger than needed, so the address
// rounded up here still leaves the full scratch size available.
VkDeviceAddress RayTracing::Impl::scratch_address() const {
    return align_up(scratch_buffer.address, scratch_alignment);
}

// Records a fresh build of the top-level structure from the first `count` instances in
// instance_buffer; a count of 0 builds an empty structure. It uses the single shared scratch
// region, so builds that use it must not overlap on the device.
void RayTracing::Impl::record_top_level_build(VkCommandBuffer command, std::uint32_t count) {
    const VkAccelerationStructureGeometryKHR geometry = instances_geometry();
    VkAccelerationStructureBuildGeometryInfoKHR build =
        rays::build_info(VK_ACCELERATION_STRUCTURE_TYPE_TOP_LEVEL_KHR, geometry);
    build.dstAccelerationStructure = tlas.handle;
    build.scratchData.deviceAddress = scratch_address();
    const VkAccelerationStructureBuildRangeInfoKHR range{count, 0, 0, 0};
    const VkAccelerationStructureBuildRangeInfoKHR* ranges = &range;
    build_accelerations(command, 1, &build, &ranges);
}

// Runs the capability and limit gates in order, and on any unmet requirement stores a reason in
// fallback_reason and returns with `supported` still unset. Bad mesh data or missing procedures
// throw instead. Only after the resource, descriptor and pipeline steps all succeed is `supported`
// set.
void RayTracing::Impl::initialize(const RenderScene& scene_, std::span<const RayTracingMesh> mesh_span,
                                  std::span<const RayTracingTexture> texture_span,
                                  const std::filesystem::path& directory, unsigned mask) {
    const VulkanDispatch& d = *vrel_active_vulkan_dispatch;
    scene = &scene_;
    // Keeps the low three effect bits, e.g. a mask of 0x0F becomes 7 and 0x08 becomes 0.
    requested_effects = mask & 7u;
    // With no effects requested, setup stops here unless the caller only wants capabilities
    // prepared.
    if (requested_effects == 0 && !context.initialize_for_capabilities) {
        fallback_reason = "Original raster: ray effects disabled";
        return;
    }
    if (!context.buffer_device_address || !context.acceleration_structure || !context.ray_query ||
        !context.runtime_descriptor_array || !context.sampled_image_nonuniform_indexing) {
        fallback_reason =
            "Raster fallback: device lacks enabled "
            "BDA/accelerationStructure/rayQuery/runtimeDescriptorArray/nonuniform texture capabilities";
        return;
    }
    // Mesh i is paired with scene batch i from here on (revisions, records, structures), so the
    // two lists must have equal length.
    if (mesh_span.size() != scene->batches.size()) throw std::runtime_error("RT mesh cache differs from shared scene");
    if (texture_span.size() > 4'294'967'178ull) {
        fallback_reason = "Raster fallback: original texture cache exceeds descriptor count representation";
        return;
    }
    meshes.assign(mesh_span.begin(), mesh_span.end());
    textures.assign(texture_span.begin(), texture_span.end());
    // An empty texture list still reserves one descriptor so the texture array is never sized
    // zero; n carries this count into the limit checks below.
    texture_descriptor_count = textures.empty() ? 1u : static_cast<std::uint32_t>(textures.size());
    const std::uint64_t n = texture_descriptor_count;

    // The three property structs are linked through pNext, so one vkGetPhysicalDeviceProperties2
    // call fills the general limits, the descriptor-indexing limits and the acceleration-structure
    // limits.
    VkPhysicalDeviceAccelerationStructurePropertiesKHR acceleration_properties{
        VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_ACCELERATION_STRUCTURE_PROPERTIES_KHR};
    VkPhysicalDeviceDescriptorIndexingProperties indexing{
        VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_DESCRIPTOR_INDEXING_PROPERTIES, &acceleration_properties};
    VkPhysicalDeviceProperties2 properties{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2, &indexing};
    d.vkGetPhysicalDeviceProperties2(context.physical_device, &properties);
    const VkPhysicalDeviceLimits& limits = properties.properties.limits;
    // A texture descriptor counts against both the per-stage and the per-set sampler limits, so
    // the smaller one governs.
    texture_sampler_limit = std::min(limits.maxPerStageDescriptorSamplers, limits.maxDescriptorSetSamplers);

    // These minimums must hold on every device before either descriptor path is considered;
    // failing any of them falls back to raster.
    if (!(limits.maxPerStageDescriptorSamplers > 7 && limits.maxDescriptorSetSamplers > 7 &&
          limits.maxPerStageDescriptorSampledImages > 7 && limits.maxDescriptorSetSampledImages > 7 &&
          limits.maxPerStageDescriptorStorageImages > 3 && limits.maxDescriptorSetStorageImages > 3 &&
          limits.maxPerStageDescriptorStorageBuffers >= 1 && limits.maxDescriptorSetStorageBuffers >= 1 &&
          limits.maxPerStageResources > 12)) {
        fallback_reason = "Raster fallback: ordinary temporal denoising descriptor limits insufficient";
        return;
    }
    // The ordinary path is limited by whichever of sampled images per stage, per set and the
    // sampler limit is smallest.
    const std::uint64_t ordinary_images = std::min(
        {limits.maxPerStageDescriptorSampledImages, limits.maxDescriptorSetSampledImages, texture_sampler_limit});
    // The ordinary descriptor path is chosen when the textures plus the fixed extra images fit.
    // For example, with 100 textures and an ordinary image limit of 128, 107 <= 128 passes, and it
    // also needs at least 113 resources per stage. Otherwise the update-after-bind path is tried.
    if (n + 7 <= ordinary_images && limits.maxPerStageResources >= n + 13) {
        if (!(limits.maxPerStageDescriptorStorageBuffers >= 3 && limits.maxDescriptorSetStorageBuffers >= 3 &&
              limits.maxPerStageDescriptorUniformBuffers >= 1 && limits.maxDescriptorSetUniformBuffers >= 1 &&
              acceleration_properties.maxPerStageDescriptorAccelerationStructures >= 1 &&
              acceleration_properties.maxDescriptorSetAccelerationStructures >= 1)) {
            fallback_reason = "Raster fallback: ordinary ray-query descriptor limits insufficient";
            return;
        }
        update_after_bind = false;
    } else {
        // Larger texture caches need the device to have sampled-image update-after-bind enabled;
        // without it, setup falls back to raster rather than trying to fit within the ordinary
        // limits.
        if (!context.sampled_image_update_after_bind) {
            fallback_reason =
                "Raster fallback: original texture cache exceeds ordinary ray-query limits and sampled-image "
                "update-after-bind was not enabled";
            return;
        }
        // From here on the sampler limit is the update-after-bind one, replacing the ordinary
        // value stored above.
        texture_sampler_limit = std::min(indexing.maxPerStageDescriptorUpdateAfterBindSamplers,
                                         indexing.maxDescriptorSetUpdateAfterBindSamplers);
        if (!(n + 7 <= texture_sampler_limit && n + 7 <= indexing.maxPerStageDescriptorUpdateAfterBindSampledImages &&
              n + 7 <= indexing.maxDescriptorSetUpdateAfterBindSampledImages &&
              indexing.maxPerStageUpdateAfterBindResources >= n + 13 &&
              indexing.maxPerStageDescriptorUpdateAfterBindStorageImages >= 1 &&
              indexing.maxDescriptorSetUpdateAfterBindStorageImages >= 1 &&
              indexing.maxPerStageDescriptorUpdateAfterBindStorageBuffers >= 3 &&
              indexing.maxDescriptorSetUpdateAfterBindStorageBuffers >= 3 &&
              indexing.maxPerStageDescriptorUpdateAfterBindUniformBuffers >= 1 &&
              indexing.maxDescriptorSetUpdateAfterBindUniformBuffers >= 1 &&
              acceleration_properties.maxPerStageDescriptorUpdateAfterBindAccelerationStructures >= 1 &&
              acceleration_properties.maxDescriptorSetUpdateAfterBindAccelerationStructures >= 1)) {
            fallback_reason =
                "Raster fallback: original texture cache exceeds queried update-after-bind ray-query descriptor "
                "limits";
            return;
        }
        // The whole update-after-bind pool, textures included, must fit the device-wide
        // update-after-bind descriptor budget.
        if (indexing.maxUpdateAfterBindDescriptorsInAllPools < n + 117) {
            fallback_reason =
                "Raster fallback: ray-query/temporal descriptor pool exceeds queried update-after-bind pool budget";
            return;
        }
        update_after_bind = true;
    }

    // Both history formats must support sampling and storage writes with optimal tiling, since the
    // history images are written by compute and then read back.
    for (const VkFormat format : {VK_FORMAT_R16G16B16A16_SFLOAT, VK_FORMAT_R32G32B32A32_SFLOAT}) {
        VkFormatProperties format_properties{};
        d.vkGetPhysicalDeviceFormatProperties(context.physical_device, format, &format_properties);
        const VkFormatFeatureFlags needed = VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT | VK_FORMAT_FEATURE_STORAGE_IMAGE_BIT;
        if ((format_properties.optimalTilingFeatures & needed) != needed) {
            fallback_reason = "Raster fallback: ray history storage image format unsupported";
            return;
        }
    }

    // Unlike the gates above, a missing function pointer for an enabled feature is treated as an
    // error and thrown, not turned into a fallback.
    const auto procedure = [](auto pointer, const char* name) {
        if (pointer == nullptr) throw std::runtime_error(std::string("Missing enabled Vulkan procedure ") + name);
        return pointer;
    };
    create_acceleration = procedure(d.vkCreateAccelerationStructureKHR, "vkCreateAccelerationStructureKHR");
    destroy_acceleration = procedure(d.vkDestroyAccelerationStructureKHR, "vkDestroyAccelerationStructureKHR");
    build_sizes = procedure(d.vkGetAccelerationStructureBuildSizesKHR, "vkGetAccelerationStructureBuildSizesKHR");
    acceleration_address =
        procedure(d.vkGetAccelerationStructureDeviceAddressKHR, "vkGetAccelerationStructureDeviceAddressKHR");
    build_accelerations = procedure(d.vkCmdBuildAccelerationStructuresKHR, "vkCmdBuildAccelerationStructuresKHR");

    scratch_alignment = acceleration_properties.minAccelerationStructureScratchOffsetAlignment;
    // Instance count is capped both by the hardware and by 2^24, the range of the 24-bit instance
    // custom index.
    const std::uint64_t instance_limit =
        std::min<std::uint64_t>(acceleration_properties.maxInstanceCount, 16'777'216ull);
    if (scene->instances.size() > instance_limit)
        throw std::runtime_error("RT original instance count exceeds hardware/custom-index limit");
    // At least one instance slot is kept, so the instance buffers and the top-level sizing query
    // are never zero-sized.
    instance_capacity = scene->instances.empty() ? 1u : static_cast<std::uint32_t>(scene->instances.size());
    // The hardware primitive limit is 64-bit, so it is clamped into 32 bits for comparison with
    // per-mesh triangle counts.
    max_primitive_count = static_cast<std::uint32_t>(
        std::min<std::uint64_t>(acceleration_properties.maxPrimitiveCount, 0xFFFFFFFFull));

    // Per-mesh arrays are sized to the mesh count. Meshes skipped below keep a default structure
    // in blas, so index i always matches batch i.
    blas.resize(meshes.size());
    mesh_revisions.resize(meshes.size());
    instance_records.assign(instance_capacity, rays::InstanceRecord{});
    instance_visible.assign(instance_capacity, 0);
    for (std::size_t i = 0; i < meshes.size(); ++i) mesh_revisions[i] = scene->batches[i].revision;

    VkDeviceSize scratch_size = 0;
    // Each drawable mesh is validated, sized and given its own bottom-level structure. The scratch
    // size becomes the largest build or update need seen across all meshes.
    for (std::size_t i = 0; i < meshes.size(); ++i) {
        const RayTracingMesh& mesh = meshes[i];
        // A mesh with no indices or no vertices gets no structure, which also keeps
        // mesh_geometry's vertex_count - 1 from wrapping.
        if (mesh.index_count == 0 || mesh.vertex_count == 0) continue;
        // Each attribute must start on a 4-byte boundary and lie within one stride. For example,
        // stride 32 with position 0, normal 12 and uv 24 passes: 0+12, 12+12 and 24+8 are all at
        // most 32.
        const bool aligned = mesh.vertex_stride % 4 == 0 && mesh.position_offset % 4 == 0 &&
                             mesh.uv_offset % 4 == 0 && mesh.normal_offset % 4 == 0;
        const bool inside = static_cast<std::uint64_t>(mesh.position_offset) + 12 <= mesh.vertex_stride &&
                            static_cast<std::uint64_t>(mesh.uv_offset) + 8 <= mesh.vertex_stride &&
                            static_cast<std::uint64_t>(mesh.normal_offset) + 12 <= mesh.vertex_stride;
        if (mesh.vertex_address == 0 || mesh.index_address == 0 || mesh.index_count % 3 != 0 || !aligned || !inside)
            throw std::runtime_error("RT requires original indexed float XYZ/UV/normal mesh buffers");
        // Indices form a plain triangle list, so 36 indices give 12 triangles.
        const std::uint32_t primitives = mesh.index_count / 3;
        if (primitives > max_primitive_count) throw std::runtime_error("RT original mesh exceeds hardware primitive limit");
        const VkAccelerationStructureGeometryKHR geometry = mesh_geometry(mesh);
        const VkAccelerationStructureBuildGeometryInfoKHR build =
            rays::build_info(VK_ACCELERATION_STRUCTURE_TYPE_BOTTOM_LEVEL_KHR, geometry);
        VkAccelerationStructureBuildSizesInfoKHR sizes{VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_BUILD_SIZES_INFO_KHR};
        // Sizes are queried for exactly this mesh's triangle count; the returned build and update
        // scratch sizes both feed scratch_size, because updates reuse the same scratch buffer.
        build_sizes(context.device, VK_ACCELERATION_STRUCTURE_BUILD_TYPE_DEVICE_KHR, &build, &primitives, &sizes);
        blas[i] = acceleration(VK_ACCELERATION_STRUCTURE_TYPE_BOTTOM_LEVEL_KHR, sizes.accelerationStructureSize);
        unique_triangles += primitives;
        scratch_size = std::max({scratch_size, sizes.buildScratchSize, sizes.updateScratchSize});
    }

    // Each instance takes 64 bytes, the size of a VkAccelerationStructureInstanceKHR. The buffer
    // is host-visible so instances can be written directly through its mapping.
    instance_buffer = buffer(static_cast<std::uint64_t>(instance_capacity) * 64,
                             VK_BUFFER_USAGE_ACCELERATION_STRUCTURE_BUILD_INPUT_READ_ONLY_BIT_KHR |
                                 VK_BUFFER_USAGE_SHADER_DEVICE_ADDRESS_BIT,
                             true);
    instance_record_buffer = buffer(static_cast<std::uint64_t>(instance_capacity) * sizeof(rays::InstanceRecord),
                                    VK_BUFFER_USAGE_STORAGE_BUFFER_BIT, true);
    mesh_record_buffer = buffer(std::max<std::uint64_t>(meshes.size(), 1) * sizeof(rays::MeshRecord),
                                VK_BUFFER_USAGE_STORAGE_BUFFER_BIT, true);
    // The counter and uniform buffers are zeroed right after mapping, so shaders never read
    // whatever the allocation held before.
    counter_buffer = buffer(24, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT, true);
    std::memset(counter_buffer.mapped, 0, 24);
    uniform_buffer = buffer(32, VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT, true);
    std::memset(uniform_buffer.mapped, 0, 32);
    std::memset(instance_record_buffer.mapped, 0,
                static_cast<std::size_t>(instance_capacity) * sizeof(rays::InstanceRecord));
    // One record per mesh is written in batch order, including meshes that got no structure, so
    // shaders can index records by mesh position. memcpy is used to write into the mapped device
    // memory.
    auto* mesh_records = static_cast<rays::MeshRecord*>(mesh_record_buffer.mapped);
    for (std::size_t i = 0; i < meshes.size(); ++i) {
        const RayTracingMesh& mesh = meshes[i];
        rays::MeshRecord record{};
        record.vertex_address = mesh.vertex_address;
        record.index_address = mesh.index_address;
        record.vertex_stride = mesh.vertex_stride;
        record.position_offset = mesh.position_offset;
        record.uv_offset = mesh.uv_offset;
        record.index_count = mesh.index_count;
        record.normal_offset = mesh.normal_offset;
        record.vertex_count = mesh.vertex_count;
        record.tangent_address = mesh.tangent_address;
        record.tangent_stride = mesh.tangent_stride;
        record.tangent_offset = mesh.tangent_offset;
        std::memcpy(&mesh_records[i], &record, sizeof(record));
    }

    {
        // The top-level structure is sized once for instance_capacity instances, so later builds
        // can hold up to that many without being recreated.
        const VkAccelerationStructureGeometryKHR geometry = instances_geometry();
        const VkAccelerationStructureBuildGeometryInfoKHR build =
            rays::build_info(VK_ACCELERATION_STRUCTURE_TYPE_TOP_LEVEL_KHR, geometry);
        VkAccelerationStructureBuildSizesInfoKHR sizes{VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_BUILD_SIZES_INFO_KHR};
        build_sizes(context.device, VK_ACCELERATION_STRUCTURE_BUILD_TYPE_DEVICE_KHR, &build, &instance_capacity,
                    &sizes);
        tlas = acceleration(VK_ACCELERATION_STRUCTURE_TYPE_TOP_LEVEL_KHR, sizes.accelerationStructureSize);
        scratch_size = std::max(scratch_size, sizes.buildScratchSize);
    }
    // Extra alignment bytes let scratch_address round the start up without shrinking the usable
    // scratch space.
    scratch_buffer = buffer(scratch_size + scratch_alignment,
                            VK_BUFFER_USAGE_STORAGE_BUFFER_BIT | VK_BUFFER_USAGE_SHADER_DEVICE_ADDRESS_BIT, false);

    // Any runtime_error from the sampler, the placeholder cube, the descriptors or the pipelines
    // becomes a raster fallback. Objects created before the failure stay in their members and are
    // released by ~Impl; exceptions of other types still propagate.
    try {
        VkSamplerCreateInfo sampler{VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO};
        // Nearest filtering, edge clamping and a fixed LOD of 0 make history lookups return exact
        // texels from the base level.
        sampler.magFilter = VK_FILTER_NEAREST;
        sampler.minFilter = VK_FILTER_NEAREST;
        sampler.mipmapMode = VK_SAMPLER_MIPMAP_MODE_NEAREST;
        sampler.addressModeU = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
        sampler.addressModeV = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
        sampler.addressModeW = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
        sampler.minLod = 0.0f;
        sampler.maxLod = 0.0f;
        rays::check(d.vkCreateSampler(context.device, &sampler, nullptr, &history_sampler), "RT history sampler");
        // A 1x1 six-layer cube, so the environment binding always has a valid image before any
        // real environment is supplied.
        placeholder_cube = image(VK_FORMAT_R16G16B16A16_SFLOAT, {1, 1}, 6,
                                 VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT);
        create_descriptors();
        rt_pipeline = pipeline(directory / "rt.comp.spv", rt_set_layout, sizeof(rays::RtPush), rt_layout);
        temporal_pipeline =
            pipeline(directory / "temporal.comp.spv", temporal_set_layout, sizeof(rays::TemporalPush), temporal_layout);
        supported = true;
    } catch (const std::runtime_error& error) {
        fallback_reason =
            std::string("Raster fallback: ray-query/denoising pipeline resources unavailable: ") + error.what();
        return;
    }

    // Runs only after setup has succeeded, giving the pass a default environment.
    update_environment(RayTracingEnvironment{});

    // In capability-only mode with an empty world, an empty top-level structure is built at once
    // so descriptors refer to a built structure. In every other case the pass stays in fallback
    // until real draw coverage arrives.
    if (context.initialize_for_capabilities && meshes.empty() && scene->instances.empty()) {
        build_empty_tlas();
        coverage_active = true;
        fallback_reason = "Hardware ray-query pipelines prepared for capabilities; ray-effect dispatch disabled";
    } else {
        fallback_reason = "Raster fallback: waiting for actual source world draw coverage";
    }
}

// Builds the top-level structure with zero instances on a one-time command buffer and blocks until
// the queue finishes it, then updates the build counters.
void RayTracing::Impl::build_empty_tlas() {
    const VulkanDispatch& d = *vrel_active_vulkan_dispatch;
    VkCommandBuffer command = VK_NULL_HANDLE;
    VkFence fence = VK_NULL_HANDLE;
    try {
        VkCommandBufferAllocateInfo allocate{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
        allocate.commandPool = context.command_pool;
        allocate.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
        allocate.commandBufferCount = 1;
        rays::check(d.vkAllocateCommandBuffers(context.device, &allocate, &command), "RT upload command");
        VkCommandBufferBeginInfo begin{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
        begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
        rays::check(d.vkBeginCommandBuffer(command, &begin), "RT upload begin");
        // The barrier after the build makes the structure's writes visible to later builds and to
        // compute shaders that read it.
        record_top_level_build(command, 0);
        VkMemoryBarrier barrier{VK_STRUCTURE_TYPE_MEMORY_BARRIER};
        barrier.srcAccessMask = VK_ACCESS_ACCELERATION_STRUCTURE_WRITE_BIT_KHR;
        barrier.dstAccessMask =
            VK_ACCESS_ACCELERATION_STRUCTURE_READ_BIT_KHR | VK_ACCESS_ACCELERATION_STRUCTURE_WRITE_BIT_KHR;
        d.vkCmdPipelineBarrier(command, VK_PIPELINE_STAGE_ACCELERATION_STRUCTURE_BUILD_BIT_KHR,
                               VK_PIPELINE_STAGE_ACCELERATION_STRUCTURE_BUILD_BIT_KHR |
                                   VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT,
                               0, 1, &barrier, 0, nullptr, 0, nullptr);
        rays::check(d.vkEndCommandBuffer(command), "RT upload end");
        VkFenceCreateInfo fence_info{VK_STRUCTURE_TYPE_FENCE_CREATE_INFO};
        rays::check(d.vkCreateFence(context.device, &fence_info, nullptr, &fence), "RT upload fence");
        VkSubmitInfo submit{VK_STRUCTURE_TYPE_SUBMIT_INFO};
        submit.commandBufferCount = 1;
        submit.pCommandBuffers = &command;
        rays::check(d.vkQueueSubmit(context.queue, 1, &submit, fence), "RT upload submit");
        // The wait has no timeout, so this call blocks until the device completes the build or
        // reports an error.
        rays::check(d.vkWaitForFences(context.device, 1, &fence, VK_TRUE, UINT64_MAX), "RT upload wait");
    } catch (...) {
        // If a submit may have happened, the queue is drained before the fence and command buffer
        // are freed, so neither is destroyed while the device could still use it; the original
        // exception is then rethrown.
        if (fence != VK_NULL_HANDLE) {
            d.vkQueueWaitIdle(context.queue);
            d.vkDestroyFence(context.device, fence, nullptr);
        }
        if (command != VK_NULL_HANDLE) d.vkFreeCommandBuffers(context.device, context.command_pool, 1, &command);
        throw;
    }
    d.vkDestroyFence(context.device, fence, nullptr);
    d.vkFreeCommandBuffers(context.device, context.command_pool, 1, &command);
    // An empty build counts as an update but leaves the instance and triangle totals at zero.
    ++tlas_updates;
    tlas_built = true;
    instanced_triangles = 0;
    tlas_instances = 0;
}

// Loads a SPIR-V file, wraps it in a shader module, creates a pipeline layout with one set layout
// and a compute push-constant range of `push_bytes` starting at offset 0, and builds a compute
// pipeline with entry point "main". The new layout is written to `out_layout` before pipeline
// creation, so if creation throws, the layout is still held there for ~Impl to release.
VkPipeline RayTracing::Impl::pipeline(const std::filesystem::path& path, VkDescriptorSetLayout layout,
                                      std::uint32_t push_bytes, VkPipelineLayout& out_layout) {
    const VulkanDispatch& d = *vrel_active_vulkan_dispatch;
    // Opening at the end lets tellg report the file size before anything is read.
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    if (!file) throw std::runtime_error("Missing installed Vulkan shader: " + path.string());
    const std::streamoff size = file.tellg();
    // Refuse what no shader module can be before reading it whole.
    if (size < 1 || size % 4 != 0 || size > 33'554'432)
        throw std::runtime_error("Invalid SPIR-V shader: " + path.string());
    // Reading straight into 32-bit words keeps the code aligned as vkCreateShaderModule requires.
    std::vector<std::uint32_t> words(static_cast<std::size_t>(size) / 4);
    file.seekg(0);
    if (!file.read(reinterpret_cast<char*>(words.data()), size))
        throw std::runtime_error("Unreadable SPIR-V shader: " + path.string());

    VkShaderModuleCreateInfo module_info{VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO};
    module_info.codeSize = words.size() * 4;
    module_info.pCode = words.data();
    VkShaderModule module = VK_NULL_HANDLE;
    rays::check(d.vkCreateShaderModule(context.device, &module_info, nullptr, &module), "RT shader module");
    VkPipeline result = VK_NULL_HANDLE;
    try {
        const VkPushConstantRange push{VK_SHADER_STAGE_COMPUTE_BIT, 0, push_bytes};
        VkPipelineLayoutCreateInfo layout_info{VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO};
        layout_info.setLayoutCount = 1;
        layout_info.pSetLayouts = &layout;
        layout_info.pushConstantRangeCount = 1;
        layout_info.pPushConstantRanges = &push;
        rays::check(d.vkCreatePipelineLayout(context.device, &layout_info, nullptr, &out_layout),
                    "RT pipeline layout");
        VkComputePipelineCreateInfo info{VK_STRUCTURE_TYPE_COMPUTE_PIPELINE_CREATE_INFO};
        info.stage.sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
        info.stage.stage = VK_SHADER_STAGE_COMPUTE_BIT;
        info.stage.module = module;
        info.stage.pName = "main";
        info.layout = out_layout;
        result = timed_create_pipelines(context.device, context.pipeline_cache, info, "RT compute pipeline");
    } catch (...) {
        d.vkDestroyShaderModule(context.device, module, nullptr);
        throw;
    }
    // The module is no longer needed once the pipeline exists, so it is destroyed on both the
    // success path and the failure path.
    d.vkDestroyShaderModule(context.device, module, nullptr);
    return result;
}

// Releases everything Impl may have created, skipping null handles, so it also cleans up after a
// setup that stopped part way. Pipelines and layouts go first, then the descriptor pool and set
// layouts, then images and buffers. The top-level structure is released before the bottom-level
// structures its instances point at.
RayTracing::Impl::~Impl() {
    const VulkanDispatch& d = *vrel_active_vulkan_dispatch;
    const VkDevice device = context.device;
    if (rt_pipeline != VK_NULL_HANDLE) d.vkDestroyPipeline(device, rt_pipeline, nullptr);
    if (temporal_pipeline != VK_NULL_HANDLE) d.vkDestroyPipeline(device, temporal_pipeline, nullptr);
    if (rt_layout != VK_NULL_HANDLE) d.vkDestroyPipelineLayout(device, rt_layout, nullptr);
    if (temporal_layout != VK_NULL_HANDLE) d.vkDestroyPipelineLayout(device, temporal_layout, nullptr);
    if (descriptor_pool != VK_NULL_HANDLE) d.vkDestroyDescriptorPool(device, descriptor_pool, nullptr);
    if (rt_set_layout != VK_NULL_HANDLE) d.vkDestroyDescriptorSetLayout(device, rt_set_layout, nullptr);
    if (temporal_set_layout != VK_NULL_HANDLE) d.vkDestroyDescriptorSetLayout(device, temporal_set_layout, nullptr);
    if (history_sampler != VK_NULL_HANDLE) d.vkDestroySampler(device, history_sampler, nullptr);
    // Both halves of each history pair are released, index 1 first, along with the intermediate
    // image of each pair.
    for (int p = 1; p >= 0; --p) {
        intermediate_e[p].reset();
        history_d[p].reset();
        history_c[p].reset();
        history_b[p].reset();
        history_a[p].reset();
    }
    placeholder_cube.reset();
    ray_output.reset();
    uniform_buffer.reset();
    counter_buffer.reset();
    scratch_buffer.reset();
    instance_buffer.reset();
    instance_record_buffer.reset();
    mesh_record_buffer.reset();
    tlas.reset();
    for (Acceleration& structure : blas) structure.reset();
}

}  // namespace vrel::rendering
