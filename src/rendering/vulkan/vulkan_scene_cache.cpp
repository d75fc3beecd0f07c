// The GPU copy of the render scene: the raster descriptor interface, cached
// batches with shared buffers, the used textures, the material slots' first
// size and the environment cubes.

#include <cstring>
#include <stdexcept>

#include "rendering/modern_environment.hpp"
#include "rendering/vulkan/vulkan_composite.hpp"
#include "rendering/vulkan/vulkan_errors.hpp"
#include "rendering/vulkan/vulkan_scene_impl.hpp"

namespace vrel::rendering {
namespace {

// Host-visible and coherent memory, which the CPU can write without explicit flushes; used here
// for staging buffers and the sky globals.
constexpr VkMemoryPropertyFlags host_memory =
    VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
constexpr VkShaderStageFlags raster_stages = VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT;

// Bindings of the material set that hold uniform buffers; every other binding is a combined image sampler.
constexpr std::array<std::uint32_t, 6> uniform_bindings{1, 10, 11, 13, 14, 15};

bool is_uniform_binding(std::uint32_t binding) {
    return std::find(uniform_bindings.begin(), uniform_bindings.end(), binding) != uniform_bindings.end();
}

// Rounds up to a multiple of the alignment: a size of 200 with alignment 64 gives (200+63)/64*64 =
// 256. An alignment of 0 or 1 returns the size unchanged.
std::uint64_t aligned(std::uint64_t size, std::uint64_t alignment) {
    if (alignment <= 1) return size;
    return (size + alignment - 1) / alignment * alignment;
}

// Extra usage for batch buffers that the ray-query pass reads through device addresses and as
// acceleration-structure build input.
constexpr VkBufferUsageFlags traced_usage = VK_BUFFER_USAGE_STORAGE_BUFFER_BIT |
                                            VK_BUFFER_USAGE_SHADER_DEVICE_ADDRESS_BIT |
                                            VK_BUFFER_USAGE_ACCELERATION_STRUCTURE_BUILD_INPUT_READ_ONLY_BIT_KHR;

[[noreturn]] void fail(const char* message) {
    throw std::runtime_error(message);
}

}  // namespace

// A batch animates when a pose binding or a sprite rewrites its vertex array every frame.
bool batch_animates(const RenderScene& scene, std::size_t k) {
    const SceneBatch& batch = scene.batches[k];
    // A pose array counts as this batch's vertices only when both its data pointer and its size
    // match.
    for (const std::vector<assets::Vertex>& posed : scene.pose_vertices)
        if (posed.data() == batch.vertices && posed.size() == batch.vertex_count) return true;
    for (const SourceSprite& sprite : scene.sprites) {
        // at() throws std::out_of_range when a sprite names a batch index past the end.
        const SceneBatch& named = scene.batches.at(sprite.batch);
        // Matches by the vertex storage, so any batch that shares a sprite batch's vertex array is
        // also treated as animated.
        if (named.vertices == batch.vertices && named.vertex_count == batch.vertex_count) return true;
    }
    return false;
}

void VulkanScene::Impl::create_descriptors() {
    const VulkanDispatch& d = *vrel_active_vulkan_dispatch;
    // Eighteen bindings, numbered 0 to 17, each holding one descriptor seen by the vertex and
    // fragment stages.
    std::array<VkDescriptorSetLayoutBinding, 18> bindings{};
    for (std::uint32_t i = 0; i < bindings.size(); ++i) {
        bindings[i].binding = i;
        bindings[i].descriptorType =
            is_uniform_binding(i) ? VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER : VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
        bindings[i].descriptorCount = 1;
        bindings[i].stageFlags = raster_stages;
    }
    VkDescriptorSetLayoutCreateInfo layout{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO};
    layout.bindingCount = static_cast<std::uint32_t>(bindings.size());
    layout.pBindings = bindings.data();
    check(d.vkCreateDescriptorSetLayout(device, &layout, nullptr, &material_set_layout),
          "create source raster descriptor layout");

    // One range covers the whole 128-byte RasterPushConstants block from offset 0 for both stages.
    const VkPushConstantRange push{raster_stages, 0, sizeof(RasterPushConstants)};
    VkPipelineLayoutCreateInfo pipeline_layout{VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO};
    pipeline_layout.setLayoutCount = 1;
    pipeline_layout.pSetLayouts = &material_set_layout;
    pipeline_layout.pushConstantRangeCount = 1;
    pipeline_layout.pPushConstantRanges = &push;
    check(d.vkCreatePipelineLayout(device, &pipeline_layout, nullptr, &raster_pipeline_layout),
          "create source raster pipeline layout");

    VkPhysicalDeviceProperties properties{};
    d.vkGetPhysicalDeviceProperties(physical_device, &properties);
    // The strides are rounded up to the device's minimum uniform offset alignment, so each slot's
    // block starts at an offset the device accepts for a uniform binding.
    const std::uint64_t alignment = properties.limits.minUniformBufferOffsetAlignment;
    material_stride = aligned(sizeof(VulkanMaterialBlock), alignment);
    lighting_stride = aligned(sizeof(SourceLightingUniforms), alignment);
    max_image_dimension = properties.limits.maxImageDimension2D;
    lighting_device.max_texture_size = properties.limits.maxImageDimension2D;

    // Makes sure at least one material slot exists even before a scene is prepared.
    if (material_slots.empty()) ensure_materials(1);
}

void VulkanScene::Impl::prepare_scene(const RenderScene& scene) {
    const VulkanDispatch& d = *vrel_active_vulkan_dispatch;
    // A scene can be prepared only once; a second call throws while a scene is still recorded.
    if (prepared_scene != nullptr) fail("Vulkan scene cache is already prepared");
    // Waits on the frame fence so that no submitted frame is still using resources before the
    // cache is built.
    check(d.vkWaitForFences(device, 1, &frame_fence, VK_TRUE, UINT64_MAX), "wait source preparation fence");
    completed();
    // Only a pointer is kept, so the RenderScene must stay alive for as long as this scene uses
    // it.
    prepared_scene = &scene;

    if (scene.sky) sky_globals_buffer = buffer(sizeof(VulkanGlobals), VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT, host_memory);

    // One record per batch, at the same index as in scene.batches.
    cached_batches.assign(scene.batches.size(), CachedBatch{});
    std::vector<RayTracingMesh> ray_meshes;
    ray_meshes.reserve(scene.batches.size());
    const auto address_of = [&](VkBuffer handle) {
        VkBufferDeviceAddressInfo info{VK_STRUCTURE_TYPE_BUFFER_DEVICE_ADDRESS_INFO};
        info.buffer = handle;
        return d.vkGetBufferDeviceAddress(device, &info);
    };
    const auto is_sky_batch = [&](std::size_t k) {
        if (!scene.sky) return false;
        for (const SourceSkyFace& face : scene.sky->faces)
            if (face.batch == k) return true;
        return false;
    };
    for (std::size_t k = 0; k < scene.batches.size(); ++k) {
        const SceneBatch& batch = scene.batches[k];
        CachedBatch& record = cached_batches[k];
        const bool sky = is_sky_batch(k);
        // Ray queries read the batch buffers through device addresses; the sky is never traced.
        const VkBufferUsageFlags extra_usage = ray_tracing_features && !sky ? traced_usage : 0;
        const VkBufferUsageFlags index_usage = VK_BUFFER_USAGE_INDEX_BUFFER_BIT | extra_usage;
        const VkBufferUsageFlags vertex_usage = VK_BUFFER_USAGE_VERTEX_BUFFER_BIT | extra_usage;
        // Buffers are shared only between batches of the same class, sky or not. Sky buffers lack
        // the traced usage flags, so one buffer cannot serve both classes.
        const auto same_class = [&](std::size_t j) { return is_sky_batch(j) == sky; };

        // The counts must fit the 32-bit fields of the record.
        if (batch.index_count > 0xFFFFFFFFu || batch.vertex_count > 0xFFFFFFFFu)
            fail("Scene mesh exceeds Vulkan index limits");
        if (batch.index_count % 3 != 0) fail("Source mesh topology is not a triangle list");
        // Every index is checked before upload; with 4 vertices, an index of 4 fails.
        for (std::uint64_t i = 0; i < batch.index_count; ++i)
            if (batch.indices[i] >= batch.vertex_count) fail("Source mesh index exceeds vertex allocation");
        record.vertex_count = static_cast<std::uint32_t>(batch.vertex_count);
        record.source_vertices = batch.vertices;
        record.source_indices = batch.indices;
        // A tangent binding must describe exactly this batch's vertex array, checked by pointer
        // and count.
        if (batch.tangent_binding) {
            if (*batch.tangent_binding >= scene.tangent_bindings.size())
                fail("Source tangent binding index out of range");
            const TangentBinding& binding = scene.tangent_bindings[*batch.tangent_binding];
            if (binding.vertices != batch.vertices || binding.vertex_count != batch.vertex_count)
                fail("Source tangent binding changed full-group vertex allocation");
        }

        // The first earlier batch of the same class with the same vertex pointer and count lends
        // its buffer, and the loop stops there. For example, if batches 0 and 2 share vertices,
        // batch 2 reuses batch 0's buffer. owns_vertices becomes false, so teardown destroys that
        // buffer only once.
        for (std::size_t j = 0; j < k && record.owns_vertices; ++j) {
            const SceneBatch& earlier = scene.batches[j];
            if (earlier.vertices == batch.vertices && earlier.vertex_count == batch.vertex_count && same_class(j)) {
                record.vertices = cached_batches[j].vertices;
                record.owns_vertices = false;
            }
        }
        // Vertices take 32 bytes each and indices 4 bytes each. Index buffers are never shared.
        if (record.owns_vertices) record.vertices = upload(batch.vertices, batch.vertex_count * 32, vertex_usage);
        record.indices = upload(batch.indices, batch.index_count * 4, index_usage);
        record.index_count = static_cast<std::uint32_t>(batch.index_count);
        record.vertex_revision = batch.revision;

        // Staging for per-frame pose rewrites is made only on the batch that owns the vertex
        // buffer, so a shared buffer gets one staging buffer.
        if (record.owns_vertices && batch_animates(scene, k))
            record.pose_staging = buffer(batch.vertex_count * 32, VK_BUFFER_USAGE_TRANSFER_SRC_BIT, host_memory);

        // Second UVs take 8 bytes per vertex. They must match the vertex count, and the tangent
        // count when tangents are present.
        if (batch.uv1_count != 0) {
            if (batch.uv1_count != batch.vertex_count ||
                (batch.tangent_count != 0 && batch.tangent_count != batch.uv1_count))
                fail("Source auxiliary UV vertex count mismatch");
            for (std::size_t j = 0; j < k && record.owns_second_uv; ++j) {
                const SceneBatch& earlier = scene.batches[j];
                if (earlier.uv1 == batch.uv1 && earlier.uv1_count == batch.uv1_count && same_class(j)) {
                    record.second_uv = cached_batches[j].second_uv;
                    record.owns_second_uv = false;
                }
            }
            if (record.owns_second_uv) record.second_uv = upload(batch.uv1, batch.uv1_count * 8, vertex_usage);
        }

        if (batch.tangent_count != 0 && batch.tangent_count != batch.vertex_count)
            fail("Source auxiliary UV vertex count mismatch");
        // There are three cases. Tangents without a binding are shared by pointer and count. Bound
        // tangents are shared when the binding and the vertex array match. Otherwise the batch has
        // no tangent buffer and owns_tangents is cleared, so teardown skips it.
        if (batch.tangent_count != 0 && !batch.tangent_binding) {
            for (std::size_t j = 0; j < k && record.owns_tangents; ++j) {
                const SceneBatch& earlier = scene.batches[j];
                if (!earlier.tangent_binding && earlier.tangents == batch.tangents &&
                    earlier.tangent_count == batch.tangent_count && same_class(j)) {
                    record.tangents = cached_batches[j].tangents;
                    record.owns_tangents = false;
                }
            }
            if (record.owns_tangents) record.tangents = upload(batch.tangents, batch.tangent_count * 16, vertex_usage);
        } else if (batch.tangent_binding) {
            for (std::size_t j = 0; j < k && record.owns_tangents; ++j) {
                const SceneBatch& earlier = scene.batches[j];
                if (earlier.tangent_binding == batch.tangent_binding && earlier.vertices == batch.vertices &&
                    earlier.vertex_count == batch.vertex_count && same_class(j)) {
                    record.tangents = cached_batches[j].tangents;
                    record.owns_tangents = false;
                }
            }
            if (record.owns_tangents) {
                // With a binding but no tangent data, a device-local buffer of 16 bytes per vertex
                // is made as a transfer destination instead of being uploaded.
                record.tangents =
                    batch.tangent_count != 0
                        ? upload(batch.tangents, batch.tangent_count * 16, vertex_usage)
                        : buffer(batch.vertex_count * 16,
                                 extra_usage | VK_BUFFER_USAGE_VERTEX_BUFFER_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT,
                                 VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
            }
        } else {
            record.owns_tangents = false;
        }
        record.tangent_revision = batch.revision;
        // Tangent staging exists only for batches that own a non-null tangent buffer.
        if (record.owns_tangents && record.tangents.handle != VK_NULL_HANDLE)
            record.tangent_staging = buffer(batch.vertex_count * 16, VK_BUFFER_USAGE_TRANSFER_SRC_BIT, host_memory);

        // ray_meshes stays index-aligned with the batches. A sky batch gets an empty mesh with all
        // strides and offsets set to zero.
        RayTracingMesh& mesh = ray_meshes.emplace_back();
        if (!sky) {
            mesh.vertex_buffer = record.vertices.handle;
            mesh.index_buffer = record.indices.handle;
            mesh.vertex_count = record.vertex_count;
            mesh.index_count = record.index_count;
            mesh.tangent_buffer = record.tangents.handle;
            mesh.secondary_buffer = record.second_uv.handle;
            // Device addresses are queried only when the ray features are on, which is also when
            // the buffers were given traced_usage.
            if (ray_tracing_features) {
                mesh.vertex_address = address_of(mesh.vertex_buffer);
                mesh.index_address = address_of(mesh.index_buffer);
                if (mesh.tangent_buffer != VK_NULL_HANDLE) mesh.tangent_address = address_of(mesh.tangent_buffer);
                if (mesh.secondary_buffer != VK_NULL_HANDLE) mesh.secondary_address = address_of(mesh.secondary_buffer);
            }
        } else {
            mesh = RayTracingMesh{};
            mesh.vertex_stride = mesh.position_offset = mesh.uv_offset = mesh.normal_offset = 0;
            mesh.tangent_stride = mesh.tangent_offset = mesh.secondary_stride = 0;
        }
    }

    const std::size_t texture_count = scene.textures.size();
    textures.assign(texture_count, Image{});
    // The native image list must have one slot per scene texture index.
    if (scene.gpu_images.size() != texture_count)
        fail("Source native texture cache slots do not match scene texture indices");
    filtered_textures.assign(texture_count, Image{});
    // Only textures named by an instance, a sky face or referenced_textures are uploaded; every
    // other slot stays an empty Image.
    std::vector<bool> used(texture_count, false);
    const auto mark = [&](std::uint32_t index) {
        if (index >= texture_count) fail("Source material image index out of range");
        used[index] = true;
    };
    for (const Instance& instance : scene.instances) {
        if (instance.base_texture) mark(*instance.base_texture);
        for (const auto& entry : instance.material.textures)
            if (entry) mark(*entry);
    }
    if (scene.sky) {
        for (const SourceSkyFace& face : scene.sky->faces) {
            // The sky face's batch index is range-checked here, after the batch loop.
            if (face.batch >= scene.batches.size()) fail("Source sky mesh index out of range");
            mark(face.texture);
        }
    }
    for (std::uint32_t index : scene.referenced_textures) mark(index);
    for (std::size_t slot = 0; slot < texture_count; ++slot)
        if (used[slot]) textures[slot] = upload_gpu_texture(scene.gpu_images[slot]);

    ray_tracing_textures.assign(texture_count, RayTracingTexture{});
    for (std::size_t slot = 0; slot < texture_count; ++slot) {
        // Slots that were not uploaded give the ray pass the white texture's view, so every
        // texture index has a valid view.
        const VkImageView view =
            textures[slot].handle != VK_NULL_HANDLE ? textures[slot].face_view : white_texture.face_view;
        ray_tracing_textures[slot] = {view, texture_sampler};
    }

    // One material slot per instance, plus six for the sky faces when there is a sky.
    ensure_materials(scene.instances.size() + (scene.sky ? 6 : 0));
    // create_rays returns at once while rays exist, so the reset forces a rebuild with this
    // scene's meshes.
    rays.reset();
    create_rays(ray_meshes);

    // strict_graphics_window is raised only around create_swapchain and is cleared on both the
    // success path and the throw path. While it is set, create_rays rethrows its failures instead
    // of falling back to raster.
    swapchain_dirty = true;
    strict_graphics_window = true;
    try {
        create_swapchain();
    } catch (...) {
        strict_graphics_window = false;
        throw;
    }
    strict_graphics_window = false;
    // A swapchain that is still dirty after creation is treated as a minimized drawable, and
    // preparation fails.
    if (swapchain_dirty) fail("Cannot prepare Vulkan source while the drawable is minimized");
}

void VulkanScene::Impl::destroy_scene_resources() noexcept {
    composite.reset();
    for (auto& [slot, environment] : environments) {
        destroy(environment.diffuse_cube);
        destroy(environment.specular_cube);
    }
    environments.clear();
    for (CachedBatch& record : cached_batches) {
        // Shared buffers are destroyed only by the record that owns them; index and staging
        // buffers always belong to their own record.
        if (record.owns_vertices) destroy(record.vertices);
        destroy(record.indices);
        destroy(record.pose_staging);
        if (record.owns_second_uv) destroy(record.second_uv);
        if (record.owns_tangents) destroy(record.tangents);
        destroy(record.tangent_staging);
    }
    cached_batches.clear();
    material_slots.clear();
}

void VulkanScene::Impl::create_rays(std::span<const RayTracingMesh> meshes) {
    // Does nothing while a ray pass exists; prepare_scene resets it first to force a rebuild.
    if (rays) return;
    // Skipped when no effect is requested, unless this is a capability query.
    if (diagnostics.rt_requested == 0 && !capability_query) return;
    // The pass needs a scene to read even before one is prepared.
    static const RenderScene empty_capability_metadata;
    try {
        RayTracingContext context;
        context.physical_device = physical_device;
        context.device = device;
        context.queue = graphics_queue;
        context.queue_family = graphics_family;
        context.command_pool = command_pool;
        // Every feature flag of the context comes from the single ray_tracing_features fact.
        context.buffer_device_address = ray_tracing_features;
        context.acceleration_structure = ray_tracing_features;
        context.ray_query = ray_tracing_features;
        context.runtime_descriptor_array = ray_tracing_features;
        context.sampled_image_nonuniform_indexing = ray_tracing_features;
        context.initialize_for_capabilities = capability_query;
        context.sampled_image_update_after_bind = sampled_image_update_after_bind;
        context.pipeline_cache = pipeline_cache;
        rays = std::make_unique<RayTracing>(context,
                                            prepared_scene != nullptr ? *prepared_scene : empty_capability_metadata,
                                            meshes, ray_tracing_textures, shader_directory, diagnostics.rt_requested);
        diagnostics.rt_enabled = rays->enabled_effects();
        diagnostics.rt_supported_effects = rays->available_effects();
        diagnostics.rt_fallback_reason = std::string(rays->fallback_reason());
        diagnostics.rt_triangles = rays->triangles();
        diagnostics.rt_instances = rays->instances();
    } catch (const std::exception& error) {
        // Outside the strict window a failure is absorbed. The device is waited idle, the pass is
        // dropped, the effect masks are zeroed and the reason is recorded, so raster drawing
        // continues.
        if (strict_graphics_window) throw;
        check(vrel_active_vulkan_dispatch->vkDeviceWaitIdle(device), "wait failed ray-query setup");
        rays.reset();
        diagnostics.rt_enabled = 0;
        diagnostics.rt_supported_effects = 0;
        diagnostics.rt_fallback_reason =
            std::string("Hardware ray-query setup failed; Original raster retained: ") + error.what();
    }
}

RayTracingGBuffer VulkanScene::Impl::ray_tracing_gbuffer() const {
    // Needs a raster target with at least five resolved attachments, and returns views 0 to 4 in
    // order.
    return {raster_target->resolved[0].view, raster_target->resolved[1].view, raster_target->resolved[2].view,
            raster_target->resolved[3].view, raster_target->resolved[4].view};
}

void VulkanScene::Impl::prepare_environments() {
    // Runs only with a prepared scene, and only when PBR is configured or request bit 1 or bit 4
    // is set.
    if (prepared_scene == nullptr ||
        (!configured_graphics.pbr && (diagnostics.rt_requested & 1u) == 0 && (diagnostics.rt_requested & 4u) == 0))
        return;
    for (std::uint32_t slot = 0; slot < textures.size(); ++slot) {
        // Only uploaded six-layer textures not already in the map are processed, so repeated calls
        // add only new cubes.
        if (textures[slot].handle == VK_NULL_HANDLE || textures[slot].layers != 6 || environments.contains(slot))
            continue;
        Environment environment;
        try {
            const quality::ModernEnvironment cubes =
                quality::prepare_modern_environment(prepared_scene->gpu_images[slot]);
            environment.diffuse_cube = upload_texture(cubes.irradiance);
            environment.specular_cube = upload_texture(cubes.prefiltered);
            environment.sampler =
                material_sampler(SamplerState{1, 1, 1, 1, 1}, environment.specular_cube.levels, false);
        } catch (...) {
            // On a failure both cubes are retired and the error is rethrown. Environments built
            // earlier in the loop stay in the map.
            retire(environment.diffuse_cube);
            retire(environment.specular_cube);
            throw;
        }
        // An environment is added only after both cubes and its sampler were made.
        environments.emplace(slot, environment);
    }
}

}  // namespace vrel::rendering
