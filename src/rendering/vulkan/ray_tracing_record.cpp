// The ray-tracing pass per frame: structure builds and refits, the traced
// effects, temporal and spatial denoising, the counters read back after the
// frame fence, and the pass's report.

#include "rendering/vulkan/ray_tracing_impl.hpp"
#include "rendering/vulkan/vulkan_dispatch.hpp"
#include "ui/ui_frame.hpp"

#include <cmath>
#include <cstring>
#include <sstream>
#include <stdexcept>

namespace vrel::rendering {

namespace {

// Short names for the two layouts that ray_output and history_a move between: read_only while
// fragment shaders sample them after the pass, general while compute shaders read and write them.
constexpr VkImageLayout read_only = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
constexpr VkImageLayout general = VK_IMAGE_LAYOUT_GENERAL;

// Records one image barrier over mip 0 and the first `layers` array layers of the colour aspect,
// with no queue-family transfer. Passing the same layout as `from` and `to` (general to general)
// makes it a plain execution and memory dependency. `layers` is 6 only for the placeholder cube.
void image_barrier(VkCommandBuffer command, VkImage image, VkImageLayout from, VkImageLayout to, VkAccessFlags source,
                   VkAccessFlags destination, VkPipelineStageFlags source_stage, VkPipelineStageFlags destination_stage,
                   std::uint32_t layers = 1) {
    VkImageMemoryBarrier barrier{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER};
    barrier.srcAccessMask = source;
    barrier.dstAccessMask = destination;
    barrier.oldLayout = from;
    barrier.newLayout = to;
    barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.image = image;
    barrier.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, layers};
    vrel_active_vulkan_dispatch->vkCmdPipelineBarrier(command, source_stage, destination_stage, 0, 0, nullptr, 0,
                                                      nullptr, 1, &barrier);
}

// Records a global memory barrier with no buffer or image barriers, so it orders every resource
// touched by the given stages.
void memory_barrier(VkCommandBuffer command, VkAccessFlags source, VkAccessFlags destination,
                    VkPipelineStageFlags source_stage, VkPipelineStageFlags destination_stage) {
    VkMemoryBarrier barrier{VK_STRUCTURE_TYPE_MEMORY_BARRIER};
    barrier.srcAccessMask = source;
    barrier.dstAccessMask = destination;
    vrel_active_vulkan_dispatch->vkCmdPipelineBarrier(command, source_stage, destination_stage, 0, 1, &barrier, 0,
                                                      nullptr, 0, nullptr);
}

// Placed after every bottom- and top-level build in record. Build-stage read and write are in the
// destination, so a later build that reads this structure or shares scratch memory waits for this
// one. Compute is in the destination too, so the ray-query dispatch sees finished structures.
void after_build_barrier(VkCommandBuffer command) {
    memory_barrier(command, VK_ACCESS_ACCELERATION_STRUCTURE_WRITE_BIT_KHR,
                   VK_ACCESS_ACCELERATION_STRUCTURE_READ_BIT_KHR | VK_ACCESS_ACCELERATION_STRUCTURE_WRITE_BIT_KHR,
                   VK_PIPELINE_STAGE_ACCELERATION_STRUCTURE_BUILD_BIT_KHR,
                   VK_PIPELINE_STAGE_ACCELERATION_STRUCTURE_BUILD_BIT_KHR | VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT);
}

// True only when all three components are finite and the squared length exceeds 1e-8, meaning the
// length is above 1e-4. For example, (0.0001, 0, 0) squares to exactly 1e-8 and counts as unknown.
// The sum is taken in double so squares of tiny components keep their precision.
bool sun_known(const std::array<float, 3>& sun) {
    if (!std::isfinite(sun[0]) || !std::isfinite(sun[1]) || !std::isfinite(sun[2])) return false;
    const double length = static_cast<double>(sun[0]) * sun[0] + static_cast<double>(sun[1]) * sun[1] +
                          static_cast<double>(sun[2]) * sun[2];
    return length > 1e-8;
}

// Gives the JSON label for a mode. Any value other than standard or high, including off, reads
// "off".
const char* denoising_text(quality::Denoising mode) {
    switch (mode) {
        case quality::Denoising::standard:
            return "standard";
        case quality::Denoising::high:
            return "high";
        default:
            return "off";
    }
}

}  // namespace

// Temporal denoising needs the pipeline, complete inputs and the ray output. It also needs the
// four history images and the temporal descriptor set for both parities, because record alternates
// between parity 0 and 1.
bool RayTracing::Impl::temporal_available() const {
    if (!supported || temporal_pipeline == VK_NULL_HANDLE || !inputs_complete || ray_output.view == VK_NULL_HANDLE)
        return false;
    for (int p = 0; p < 2; ++p)
        if (history_a[p].view == VK_NULL_HANDLE || history_b[p].view == VK_NULL_HANDLE ||
            history_c[p].view == VK_NULL_HANDLE || history_d[p].view == VK_NULL_HANDLE ||
            temporal_sets[p] == VK_NULL_HANDLE)
            return false;
    return true;
}

// High mode runs three passes, each bound to spatial_sets[parity][pass], and passes 0 and 1 write
// intermediate_e. So every spatial set and both intermediates must exist on top of the temporal
// requirements.
bool RayTracing::Impl::high_quality_available() const {
    if (!temporal_available()) return false;
    if (intermediate_e[0].view == VK_NULL_HANDLE || intermediate_e[1].view == VK_NULL_HANDLE) return false;
    for (const auto& row : spatial_sets)
        for (const VkDescriptorSet set : row)
            if (set == VK_NULL_HANDLE) return false;
    return true;
}

// Rays per valid pixel for effect bits 1, 2 and 4, following last_high_quality from the last
// recorded frame. All three effects give 2+4+2 = 8 in high quality and 3 otherwise. For example,
// effects 5 (bits 1 and 4) give 4 in high quality and 2 otherwise.
std::uint32_t RayTracing::Impl::ray_budget() const {
    std::uint32_t budget = 0;
    if (enabled_effects & 1u) budget += last_high_quality ? 2 : 1;
    if (enabled_effects & 2u) budget += last_high_quality ? 4 : 1;
    if (enabled_effects & 4u) budget += last_high_quality ? 2 : 1;
    return budget;
}

// Empty when nothing is requested outside capability initialisation, or once coverage is active on
// supported hardware. The text record assigns on activation therefore shows only in the
// diagnostics "status" field, not here.
std::string_view RayTracing::Impl::visible_reason() const {
    if (requested_effects == 0 && !context.initialize_for_capabilities) return {};
    if (supported && coverage_active) return {};
    return fallback_reason;
}

// Records one frame of the pass into `command`. A successful recording sets frame_in_flight, and
// frame_completed must clear it after the frame fence before the next record. Every early exit
// returns an empty Result and leaves frame_in_flight unset. A full return hands back the view to
// sample (the raw ray output or history_a of this parity), always in read_only layout.
RayTracing::Result RayTracing::Impl::record(const FrameSnapshot& frame, VkCommandBuffer command,
                                            std::array<float, 3> camera, quality::Denoising denoising,
                                            bool high_quality, bool input_hdr) {
    const VulkanDispatch& d = *vrel_active_vulkan_dispatch;
    if (!supported) return {};
    // Throws instead of recording, because the counter buffer and descriptor sets of the previous
    // frame may still be in use.
    if (frame_in_flight) throw std::runtime_error("RT frame_completed must follow the frame fence before reuse");

    // A refusal found after the cheap checks is remembered until the scene changes.
    const auto refused = [&](bool remember) {
        // Each refusal drops temporal history, so the next denoised frame's first pass runs
        // without reuse. When remembered, the early check below skips recording until
        // scene->instance_revision changes.
        history_valid = false;
        if (remember) {
            skip_pending = true;
            skip_scene_revision = scene->instance_revision;
        }
        return Result{};
    };
    // Not remembered, so the check runs again on every frame and recovers as soon as the world is
    // drawn.
    if (frame.ui != nullptr && !frame.ui->world_visible) {
        refuse("Raster fallback: source world draw disabled");
        return refused(false);
    }
    // In capability-only initialisation with no meshes and no scene instances, an empty frame
    // returns silently, leaving history and the reason untouched. Any other empty frame is refused
    // and retried on the next frame.
    if (frame.instance_count == 0) {
        if (context.initialize_for_capabilities && meshes.empty() && scene->instances.empty()) return {};
        refuse("Raster fallback: waiting for actual source world draw coverage");
        return refused(false);
    }
    // A remembered refusal for the same scene revision skips all work without refusing again;
    // history is already invalid.
    if (skip_pending && scene->instance_revision == skip_scene_revision) return {};
    if (frame.instance_count > instance_capacity)
        throw std::runtime_error("RT frame instance count exceeds cached scene capacity");
    // A failure here is remembered, so the same instance set is not retried until the scene
    // revision changes.
    if (!cache_instances(frame, tlas_rebuild_requested)) return refused(true);

    // Sun and view block.
    auto* block = static_cast<float*>(uniform_buffer.mapped);
    // The block holds eight floats: sun xyz, a known-sun flag (1 or 0), view position xyz, and 1.
    // Only floats whose bytes differ from the cache are written into the mapped uniform buffer;
    // all eight are written when the cache is invalid. Comparing bytes with memcmp also catches
    // NaN and sign-of-zero changes that float equality would miss.
    if (frame.visual != nullptr && frame.visual->view_valid) {
        const NativeGameVisualState& visual = *frame.visual;
        const std::array<float, 8> values{visual.sun_direction[0], visual.sun_direction[1], visual.sun_direction[2],
                                          sun_known(visual.sun_direction) ? 1.0f : 0.0f, visual.view_position[0],
                                          visual.view_position[1], visual.view_position[2], 1.0f};
        for (std::size_t k = 0; k < 8; ++k) {
            if (!sun_view_cache_valid || std::memcmp(&sun_view_cache[k], &values[k], 4) != 0) {
                sun_view_cache[k] = values[k];
                block[k] = values[k];
            }
        }
        sun_view_cache_valid = true;
    } else {
        // Only the known-sun flag is cleared, in both the cache and the buffer; the other seven
        // floats keep their last values. Marking the cache invalid makes the next valid view
        // rewrite all eight.
        sun_view_cache[3] = 0.0f;
        block[3] = 0.0f;
        sun_view_cache_valid = false;
        if (normal_optim_active) {
            refuse("Raster fallback: source NormalOptim ray coverage requires known original view and sun inputs");
            return refused(true);
        }
    }

    // From here the frame will be recorded, so any remembered refusal ends. The first activation
    // picks the status text by whether any effect was requested.
    skip_pending = false;
    if (!coverage_active) {
        coverage_active = true;
        fallback_reason = requested_effects == 0
                              ? "Hardware ray-query pipelines prepared for capabilities; ray-effect dispatch disabled"
                              : "Native receiver-aware lighting approximation; prepared authored environment when "
                                "available, not reconstructed original PBR";
    }
    enabled_effects = requested_effects;
    // With no effects requested, coverage stays active but nothing is dispatched and
    // frame_in_flight stays clear.
    if (enabled_effects == 0) return {};
    if (ray_output.image == VK_NULL_HANDLE) throw std::runtime_error("RT resize must precede recording");

    // The request is downgraded to what exists. High becomes standard if only temporal resources
    // exist, or off if none do; standard becomes off without temporal resources. For example, high
    // with a missing intermediate_e and complete temporal resources runs standard.
    quality::Denoising effective = denoising;
    if (effective == quality::Denoising::high && !high_quality_available())
        effective = temporal_available() ? quality::Denoising::standard : quality::Denoising::off;
    if (effective == quality::Denoising::standard && !temporal_available()) effective = quality::Denoising::off;

    // Bottom level: built once, refitted in place when a batch's vertices changed.
    if (meshes.size() != scene->batches.size()) throw std::runtime_error("RT geometry cache changed during playback");
    // Builds or refits bottom-level structure i. A refit uses the same handle as source and
    // destination, so it updates in place and requires unchanged vertex and index counts.
    // Recording batch.revision here is what lets later frames skip unchanged batches.
    const auto build_mesh = [&](std::size_t i, bool update) {
        const SceneBatch& batch = scene->batches[i];
        const RayTracingMesh& mesh = meshes[i];
        if (batch.vertex_count != mesh.vertex_count || batch.index_count != mesh.index_count)
            throw std::runtime_error("RT pose update changed original topology");
        const VkAccelerationStructureGeometryKHR geometry = mesh_geometry(mesh);
        VkAccelerationStructureBuildGeometryInfoKHR build =
            rays::build_info(VK_ACCELERATION_STRUCTURE_TYPE_BOTTOM_LEVEL_KHR, geometry);
        if (update) {
            build.mode = VK_BUILD_ACCELERATION_STRUCTURE_MODE_UPDATE_KHR;
            build.srcAccelerationStructure = blas[i].handle;
        }
        build.dstAccelerationStructure = blas[i].handle;
        build.scratchData.deviceAddress = scratch_address();
        // One primitive per three indices. For example, 300 indices give 100 triangles, and any
        // remainder from the integer division is ignored.
        const VkAccelerationStructureBuildRangeInfoKHR range{mesh.index_count / 3, 0, 0, 0};
        const VkAccelerationStructureBuildRangeInfoKHR* ranges = &range;
        build_accelerations(command, 1, &build, &ranges);
        after_build_barrier(command);
        mesh_revisions[i] = batch.revision;
    };
    bool bottom_changed = false;
    // First build: one barrier makes earlier host and device writes of the geometry visible to the
    // build stage. Then every mesh that has a structure is built. A null handle means the mesh has
    // no triangles and is skipped here and in the instance list.
    if (!blas_built) {
        memory_barrier(command, VK_ACCESS_HOST_WRITE_BIT | VK_ACCESS_MEMORY_WRITE_BIT,
                       VK_ACCESS_ACCELERATION_STRUCTURE_READ_BIT_KHR,
                       VK_PIPELINE_STAGE_HOST_BIT | VK_PIPELINE_STAGE_ALL_COMMANDS_BIT,
                       VK_PIPELINE_STAGE_ACCELERATION_STRUCTURE_BUILD_BIT_KHR);
        for (std::size_t i = 0; i < meshes.size(); ++i)
            if (blas[i].handle != VK_NULL_HANDLE) build_mesh(i, false);
        blas_built = true;
        bottom_changed = true;
    } else {
        // Later frames refit only batches whose revision changed. A single barrier, recorded
        // before the first refit, orders the transfer and host writes of the new vertices. Refits
        // are counted in pending_blas_updates and added to blas_updates by frame_completed.
        bool first = true;
        for (std::size_t i = 0; i < meshes.size(); ++i) {
            if (blas[i].handle == VK_NULL_HANDLE || scene->batches[i].revision == mesh_revisions[i]) continue;
            if (first) {
                memory_barrier(command, VK_ACCESS_TRANSFER_WRITE_BIT | VK_ACCESS_HOST_WRITE_BIT,
                               VK_ACCESS_ACCELERATION_STRUCTURE_READ_BIT_KHR | VK_ACCESS_SHADER_READ_BIT,
                               VK_PIPELINE_STAGE_TRANSFER_BIT | VK_PIPELINE_STAGE_HOST_BIT,
                               VK_PIPELINE_STAGE_ACCELERATION_STRUCTURE_BUILD_BIT_KHR |
                                   VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT);
                first = false;
            }
            build_mesh(i, true);
            ++pending_blas_updates;
            bottom_changed = true;
        }
    }

    // Top level, rebuilt whenever the covered set, a transform or a bottom level changed.
    const VkAccessFlags host_to_build_access = VK_ACCESS_ACCELERATION_STRUCTURE_READ_BIT_KHR |
                                               VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_SHADER_WRITE_BIT;
    const VkPipelineStageFlags build_or_compute =
        VK_PIPELINE_STAGE_ACCELERATION_STRUCTURE_BUILD_BIT_KHR | VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT;
    // Instances are packed densely into the mapped instance buffer, leaving out invisible slots
    // and meshes with no structure. For example, slots {0, 2} visible out of three give count 2,
    // at positions 0 and 1.
    if (tlas_rebuild_requested || !tlas_built || bottom_changed) {
        auto* written = static_cast<VkAccelerationStructureInstanceKHR*>(instance_buffer.mapped);
        std::uint32_t count = 0;
        std::uint64_t triangles = 0;
        for (std::uint64_t slot = 0; slot < cached_instance_count; ++slot) {
            if (!instance_visible[slot]) continue;
            const rays::InstanceRecord& record = instance_records[slot];
            const Acceleration& bottom = blas[record.mesh];
            // A mesh without triangles has no structure and nothing to hit.
            if (bottom.handle == VK_NULL_HANDLE) continue;
            VkAccelerationStructureInstanceKHR instance{};
            // record.transform is a column-major 4x4 (element c*4+r), and the Vulkan instance
            // transform is row-major 3x4. So this transposes and keeps the top three rows. For
            // example, a translation at transform[12..14] lands in matrix[0..2][3].
            for (int r = 0; r < 3; ++r)
                for (int c = 0; c < 4; ++c) instance.transform.matrix[r][c] = record.transform[c * 4 + r];
            // The custom index is the cache slot, not the packed position, so a hit reports the
            // slot of instance_records it came from.
            instance.instanceCustomIndex = static_cast<std::uint32_t>(slot);
            instance.mask = 0xFF;
            instance.instanceShaderBindingTableRecordOffset = 0;
            // A mask of 0xFF makes the instance visible to any ray mask. Disabling facing culling
            // lets rays hit both sides of every triangle.
            instance.flags = VK_GEOMETRY_INSTANCE_TRIANGLE_FACING_CULL_DISABLE_BIT_KHR;
            instance.accelerationStructureReference = bottom.address;
            std::memcpy(&written[count], &instance, sizeof(instance));
            ++count;
            // Counted per instance, so a mesh placed twice counts twice; unique_triangles is
            // reported separately in the diagnostics.
            triangles += meshes[record.mesh].index_count / 3;
        }
        instanced_triangles = triangles;
        tlas_instances = count;
        // Host writes to the instance buffer must be visible before the top-level build reads
        // them. tlas_update_pending makes frame_completed count this rebuild once.
        memory_barrier(command, VK_ACCESS_HOST_WRITE_BIT, host_to_build_access, VK_PIPELINE_STAGE_HOST_BIT,
                       build_or_compute);
        record_top_level_build(command, count);
        after_build_barrier(command);
        tlas_rebuild_requested = false;
        tlas_built = true;
        tlas_update_pending = true;
    } else {
        // The same host-to-build and host-to-compute barrier is recorded without a rebuild, so
        // this frame's host writes are still ordered before the ray dispatch.
        memory_barrier(command, VK_ACCESS_HOST_WRITE_BIT, host_to_build_access, VK_PIPELINE_STAGE_HOST_BIT,
                       build_or_compute);
    }

    // Runs once: clears all six layers of the placeholder cube to zero and leaves it in read_only.
    // update_environment binds this cube when no prepared environment is given.
    if (!placeholder_initialised) {
        image_barrier(command, placeholder_cube.image, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                      0, VK_ACCESS_TRANSFER_WRITE_BIT, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT,
                      VK_PIPELINE_STAGE_TRANSFER_BIT, 6);
        const VkClearColorValue zero{};
        const VkImageSubresourceRange range{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 6};
        d.vkCmdClearColorImage(command, placeholder_cube.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &zero, 1, &range);
        image_barrier(command, placeholder_cube.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, read_only,
                      VK_ACCESS_TRANSFER_WRITE_BIT, VK_ACCESS_SHADER_READ_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT,
                      VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, 6);
        placeholder_initialised = true;
    }

    // The traced effects.
    {
        // The source scope follows the layout tracked from the last frame. read_only waits for
        // fragment reads of the previous result, general waits for compute reads by the denoiser,
        // and any other layout (first use) waits on nothing.
        VkAccessFlags source = 0;
        VkPipelineStageFlags stage = VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT;
        if (ray_output_layout == read_only) {
            source = VK_ACCESS_SHADER_READ_BIT;
            stage = VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT;
        } else if (ray_output_layout == general) {
            source = VK_ACCESS_SHADER_READ_BIT;
            stage = VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT;
        }
        image_barrier(command, ray_output.image, ray_output_layout, general, source, VK_ACCESS_SHADER_WRITE_BIT, stage,
                      VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT);
        ray_output_layout = general;
    }
    d.vkCmdBindPipeline(command, VK_PIPELINE_BIND_POINT_COMPUTE, rt_pipeline);
    d.vkCmdBindDescriptorSets(command, VK_PIPELINE_BIND_POINT_COMPUTE, rt_layout, 0, 1, &rt_set, 0, nullptr);
    rays::RtPush push{};
    push.camera = camera;
    // Packs two switches into one float: +1 for high quality and +2 for HDR input. For example,
    // both on gives 3.0.
    push.flags = (high_quality ? 1.0f : 0.0f) + 2.0f * (input_hdr ? 1.0f : 0.0f);
    push.width = extent.width;
    push.height = extent.height;
    push.effects = enabled_effects;
    push.frame = frame_counter;
    push.environment_max_lod = stored_environment.max_lod;
    push.environment_present =
        stored_environment.diffuse_view != VK_NULL_HANDLE && stored_environment.specular_view != VK_NULL_HANDLE
            ? 1.0f
            : 0.0f;
    d.vkCmdPushConstants(command, rt_layout, VK_SHADER_STAGE_COMPUTE_BIT, 0, sizeof(push), &push);
    // The dispatch size is the extent divided by 8, rounded up. For example, 1920x1080 gives
    // 240x135 groups, and a width of 1921 gives 241.
    const std::uint32_t groups_x = (extent.width + 7) / 8;
    const std::uint32_t groups_y = (extent.height + 7) / 8;
    d.vkCmdDispatch(command, groups_x, groups_y, 1);
    // Reset before the denoise branch so a frame without denoising reports zero dispatches to
    // frame_completed.
    denoise_dispatches_frame = 0;

    VkImageView result = VK_NULL_HANDLE;
    bool history_after = false;
    // Without denoising, the raw ray output is handed to fragment shaders directly and its tracked
    // layout becomes read_only.
    if (effective == quality::Denoising::off) {
        image_barrier(command, ray_output.image, general, read_only, VK_ACCESS_SHADER_WRITE_BIT,
                      VK_ACCESS_SHADER_READ_BIT, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT,
                      VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT);
        ray_output_layout = read_only;
        result = ray_output.view;
    } else {
        const bool high = effective == quality::Denoising::high;
        // Keeps the general layout but makes the trace writes visible to the denoiser's reads.
        image_barrier(command, ray_output.image, general, general, VK_ACCESS_SHADER_WRITE_BIT,
                      VK_ACCESS_SHADER_READ_BIT, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT,
                      VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT);
        const VkAccessFlags read_write = VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_SHADER_WRITE_BIT;
        // First denoised frame: all ten images (five per parity) leave UNDEFINED for general. Only
        // history_a's layout is tracked afterwards, because only history_a is ever moved to
        // read_only.
        if (!history_images_initialised) {
            for (int p = 0; p < 2; ++p)
                for (const Image* image : {&history_a[p], &history_b[p], &history_c[p], &history_d[p],
                                           &intermediate_e[p]})
                    image_barrier(command, image->image, VK_IMAGE_LAYOUT_UNDEFINED, general, 0, read_write,
                                  VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT);
            history_a_layout = {general, general};
            history_images_initialised = true;
        }
        // history_a of either parity that was last handed out in read_only returns to general,
        // after fragment reads of it finish.
        for (int p = 0; p < 2; ++p) {
            if (history_a_layout[p] != read_only) continue;
            image_barrier(command, history_a[p].image, read_only, general, VK_ACCESS_SHADER_READ_BIT, read_write,
                          VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT);
            history_a_layout[p] = general;
        }
        // The parity flips only between denoised frames, because only a denoised frame sets
        // parity_flip_pending. The first denoised frame uses the starting parity, and off frames
        // leave it unchanged.
        if (parity_flip_pending) parity ^= 1u;
        const std::uint32_t p = parity;
        // Orders earlier reads and writes of an image before this frame's writes to it.
        const auto write_after_read = [&](const Image& image) {
            image_barrier(command, image.image, general, general, read_write, VK_ACCESS_SHADER_WRITE_BIT,
                          VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT);
        };
        // Makes one pass's writes visible to the next pass's reads within this frame.
        const auto write_to_read = [&](const Image& image) {
            image_barrier(command, image.image, general, general, VK_ACCESS_SHADER_WRITE_BIT,
                          VK_ACCESS_SHADER_READ_BIT, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT,
                          VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT);
        };
        write_after_read(history_a[p]);
        write_after_read(history_b[p]);
        write_after_read(history_c[p]);
        write_after_read(history_d[p]);
        if (high) {
            write_after_read(intermediate_e[0]);
            write_after_read(intermediate_e[1]);
        }
        // History is reused only when the previous frame was denoised with the same HDR input,
        // quality and effective mode, and nothing has invalidated it since. Texture or environment
        // changes, refusals and invalidate_history all clear history_valid.
        const bool reuse = history_valid && input_hdr == last_input_hdr && high_quality == last_high_quality &&
                           effective == last_denoising;
        // Standard mode runs one temporal dispatch; high mode adds two more on spatial_sets, so
        // the report shows 1 or 3 dispatches.
        const std::uint32_t passes = high ? 3 : 1;
        denoise_dispatches_frame = passes;
        d.vkCmdBindPipeline(command, VK_PIPELINE_BIND_POINT_COMPUTE, temporal_pipeline);
        for (std::uint32_t pass = 0; pass < passes; ++pass) {
            rays::TemporalPush temporal{};
            temporal.previous_view_projection = previous_view_projection;
            temporal.width = extent.width;
            temporal.height = extent.height;
            // Only pass 0 carries the reuse bit (1) and the high bit (2), giving values 0 to 3.
            // Passes 1 and 2 always use the fixed values 14 and 30. The step doubles per pass: 1,
            // 2, 4.
            temporal.flags = pass == 0 ? (reuse ? 1u : 0u) + (high ? 2u : 0u) : (pass == 1 ? 14u : 30u);
            temporal.step = 1u << pass;
            const VkDescriptorSet set = high ? spatial_sets[p][pass] : temporal_sets[p];
            d.vkCmdBindDescriptorSets(command, VK_PIPELINE_BIND_POINT_COMPUTE, temporal_layout, 0, 1, &set, 0,
                                      nullptr);
            d.vkCmdPushConstants(command, temporal_layout, VK_SHADER_STAGE_COMPUTE_BIT, 0, sizeof(temporal),
                                 &temporal);
            d.vkCmdDispatch(command, groups_x, groups_y, 1);
            // After the first pass, history b, c and d get write-to-read barriers so the following
            // passes, and the next frame, see complete data.
            if (pass == 0) {
                write_to_read(history_b[p]);
                write_to_read(history_c[p]);
                write_to_read(history_d[p]);
            }
            // In high mode, intermediate_e[0] is written by pass 0 and read after it, and
            // intermediate_e[1] likewise after pass 1. Pass 2 gets no such barrier.
            if (high && pass < 2) write_to_read(intermediate_e[pass]);
        }
        // The denoised history_a of this parity becomes the frame's result and moves to read_only
        // for fragment sampling. The next denoised frame returns it to general.
        image_barrier(command, history_a[p].image, general, read_only, VK_ACCESS_SHADER_WRITE_BIT,
                      VK_ACCESS_SHADER_READ_BIT, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT,
                      VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT);
        history_a_layout[p] = read_only;
        result = history_a[p].view;
        parity_flip_pending = true;
        history_after = true;
    }

    // 24 bytes are the six 32-bit counters that frame_completed reads. This barrier makes the
    // shaders' writes available to host reads once the frame fence has signalled.
    VkBufferMemoryBarrier counters{VK_STRUCTURE_TYPE_BUFFER_MEMORY_BARRIER};
    counters.srcAccessMask = VK_ACCESS_SHADER_WRITE_BIT;
    counters.dstAccessMask = VK_ACCESS_HOST_READ_BIT;
    counters.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    counters.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    counters.buffer = counter_buffer.buffer;
    counters.size = 24;
    d.vkCmdPipelineBarrier(command, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, VK_PIPELINE_STAGE_HOST_BIT, 0, 0, nullptr, 1,
                           &counters, 0, nullptr);

    // History stays valid only after a denoised frame, so an off frame forces the next denoised
    // frame to start fresh. The 64 bytes are the 16 floats of this view-projection, used for
    // reprojection in the next frame.
    history_valid = history_after;
    std::memcpy(previous_view_projection.data(), frame.camera.view_projection.data(), 64);
    last_denoising = effective;
    last_high_quality = high_quality;
    last_input_hdr = input_hdr;
    ++frame_counter;
    frame_in_flight = true;
    return {result, read_only, enabled_effects};
}

// Call only after the frame fence of the last record; it does nothing when no frame is in flight.
// Words 0 to 2 are the reflection, shadow and GI query counts, word 3 is valid pixels, and words 4
// and 5 are accepted and rejected history pixels. The buffer is then zeroed so the next frame
// counts from zero.
void RayTracing::Impl::frame_completed() {
    if (!supported || !frame_in_flight) return;
    std::uint32_t words[6]{};
    std::memcpy(words, counter_buffer.mapped, sizeof(words));
    for (int k = 0; k < 3; ++k) {
        last_queries[k] = words[k];
        query_totals[k] += words[k];
    }
    last_valid_pixels = words[3];
    valid_pixel_total += words[3];
    last_history_accepted = words[4];
    last_history_rejected = words[5];
    history_accepted_total += words[4];
    history_rejected_total += words[5];
    // The weight follows the mode actually used: 0.9 for high, 0.8 for standard, 0 otherwise. For
    // example, 1000 accepted pixels in high mode add 900 to weighted_accepted_total.
    last_configured_weight = 0.0f;
    if (enabled_effects != 0) {
        if (last_denoising == quality::Denoising::high) last_configured_weight = 0.9f;
        if (last_denoising == quality::Denoising::standard) last_configured_weight = 0.8f;
    }
    weighted_accepted_total += static_cast<double>(last_history_accepted) * last_configured_weight;
    denoise_dispatches_total += denoise_dispatches_frame;
    denoise_dispatches_frame = 0;
    // One top-level update per rebuilt frame, however many instances it holds.
    if (tlas_update_pending) ++tlas_updates;
    tlas_update_pending = false;
    blas_updates += pending_blas_updates;
    pending_blas_updates = 0;
    std::memset(counter_buffer.mapped, 0, 24);
    ++completed_query_frames;
    frame_in_flight = false;
}

// The texture count is fixed during playback, and updates are refused while a frame is in flight.
// Only entries whose view or sampler changed are rewritten, into array element i of binding 7 of
// rt_set. Any rewrite drops temporal history.
void RayTracing::Impl::update_textures(std::span<const RayTracingTexture> given) {
    if (!supported) return;
    if (given.size() != textures.size()) throw std::runtime_error("RT texture descriptor count changed during playback");
    if (frame_in_flight)
        throw std::runtime_error("RT frame_completed must follow the frame fence before texture refresh");
    bool changed = false;
    for (std::size_t i = 0; i < given.size(); ++i) {
        if (given[i].view == textures[i].view && given[i].sampler == textures[i].sampler) continue;
        VkDescriptorImageInfo info{given[i].sampler, given[i].view, read_only};
        VkWriteDescriptorSet write{VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
        write.dstSet = rt_set;
        write.dstBinding = 7;
        write.dstArrayElement = static_cast<std::uint32_t>(i);
        write.descriptorCount = 1;
        write.descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
        write.pImageInfo = &info;
        vrel_active_vulkan_dispatch->vkUpdateDescriptorSets(context.device, 1, &write, 0, nullptr);
        textures[i] = given[i];
        changed = true;
    }
    if (changed) history_valid = false;
}

// Accepts either both cube views or neither, and refuses changes while a frame is in flight. With
// views present it also requires a sampler and a finite, nonnegative max LOD.
void RayTracing::Impl::update_environment(const RayTracingEnvironment& environment) {
    if (!supported) return;
    if (frame_in_flight)
        throw std::runtime_error("RT frame_completed must follow the frame fence before environment refresh");
    const bool diffuse = environment.diffuse_view != VK_NULL_HANDLE;
    const bool specular = environment.specular_view != VK_NULL_HANDLE;
    if (diffuse != specular ||
        (diffuse && (environment.sampler == VK_NULL_HANDLE || !std::isfinite(environment.max_lod) ||
                     environment.max_lod < 0.0f)))
        throw std::runtime_error(
            "RT prepared environment requires both cube views, sampler and finite nonnegative max LOD");
    // Without views, the stored value is a default-constructed environment, so any sampler or LOD
    // passed alongside is discarded. The zero placeholder cube is then bound with history_sampler
    // instead.
    const RayTracingEnvironment wanted = diffuse ? environment : RayTracingEnvironment{};
    const bool unchanged = stored_environment == wanted;
    // The descriptors are rewritten when the value changed or nothing has been bound yet. History
    // is dropped only on an actual change, so the first bind of an unchanged value keeps it.
    if (unchanged && environment_bound) return;
    stored_environment = wanted;
    if (diffuse)
        write_environment(wanted.diffuse_view, wanted.specular_view, wanted.sampler);
    else
        write_environment(placeholder_cube.view, placeholder_cube.view, history_sampler);
    environment_bound = true;
    if (!unchanged) history_valid = false;
}

std::string RayTracing::Impl::diagnostics_json() const {
    const bool effects = with_effects();
    const auto fraction = [](std::ostream& out, double numerator, double denominator) {
        if (denominator == 0.0)
            out << "null";
        else
            out << numerator / denominator;
    };
    // A bool converts to 1 or 0 here, so passes are 3 for high, 1 for standard and 0 otherwise,
    // and the radius is likewise 2, 1 or 0. These match denoise_passes and spatial_radius.
    const std::uint32_t passes =
        !effects ? 0 : (last_denoising == quality::Denoising::high ? 3 : last_denoising == quality::Denoising::standard);
    const std::uint32_t radius =
        !effects ? 0 : (last_denoising == quality::Denoising::high ? 2 : last_denoising == quality::Denoising::standard);
    const float weight = !effects ? 0.0f
                                  : (last_denoising == quality::Denoising::high       ? 0.9f
                                     : last_denoising == quality::Denoising::standard ? 0.8f
                                                                                      : 0.0f);
    // Denominators for the acceptance fractions; fraction prints null when one is zero. For
    // example, 750 accepted and 250 rejected, all in high mode, give 0.75 acceptance and 0.675
    // effective weight.
    const double all_history = static_cast<double>(history_accepted_total) + history_rejected_total;
    const double last_history = static_cast<double>(last_history_accepted) + last_history_rejected;
    std::ostringstream out;
    out << std::boolalpha;
    out << "{\"supported\":" << supported << ",\"requested_effects\":" << requested_effects
        << ",\"enabled_effects\":" << enabled_effects << ",\"available_effects\":" << (supported ? 7 : 0)
        << ",\"source_coverage_ready\":" << coverage_active
        << ",\"initialize_for_capabilities\":" << context.initialize_for_capabilities
        << ",\"pipeline_cache_borrowed\":" << (context.pipeline_cache != VK_NULL_HANDLE)
        << ",\"texture_update_after_bind\":" << (rt_set_layout != VK_NULL_HANDLE && update_after_bind)
        << ",\"texture_descriptor_count\":" << texture_descriptor_count
        << ",\"texture_sampler_limit\":" << texture_sampler_limit << ",\"unique_triangles\":" << unique_triangles
        << ",\"instanced_triangles\":" << instanced_triangles << ",\"instances\":" << tlas_instances
        << ",\"completed_query_frames\":" << completed_query_frames << ",\"ray_query_totals\":{\"reflection\":"
        << query_totals[0] << ",\"shadow\":" << query_totals[1] << ",\"gi\":" << query_totals[2]
        << "},\"last_ray_queries\":{\"reflection\":" << last_queries[0] << ",\"shadow\":" << last_queries[1]
        << ",\"gi\":" << last_queries[2] << "},\"last_valid_pixels\":" << last_valid_pixels
        << ",\"blas_updates\":" << blas_updates << ",\"tlas_updates\":" << tlas_updates
        << ",\"high_quality\":" << (effects && last_high_quality) << ",\"denoising_mode\":\""
        << (effects ? denoising_text(last_denoising) : "off") << "\",\"denoise_passes\":" << passes
        << ",\"completed_denoise_dispatches\":" << denoise_dispatches_total
        << ",\"temporal_denoise_available\":" << temporal_available()
        << ",\"high_quality_denoise_available\":" << high_quality_available()
        << ",\"input_hdr\":" << (effects && last_input_hdr) << ",\"ray_budget_per_valid_pixel\":" << ray_budget()
        << ",\"spatial_radius\":" << radius << ",\"configured_temporal_history_weight\":" << weight
        << ",\"last_completed_configured_history_weight\":" << last_configured_weight
        << ",\"history_pixels\":{\"accepted\":" << history_accepted_total << ",\"rejected\":"
        << history_rejected_total << "},\"last_history_pixels\":{\"accepted\":" << last_history_accepted
        << ",\"rejected\":" << last_history_rejected << "},\"observed_history_acceptance_fraction\":";
    fraction(out, static_cast<double>(history_accepted_total), all_history);
    out << ",\"last_observed_history_acceptance_fraction\":";
    fraction(out, static_cast<double>(last_history_accepted), last_history);
    out << ",\"observed_effective_history_weight\":";
    fraction(out, weighted_accepted_total, all_history);
    out << ",\"last_observed_effective_history_weight\":";
    fraction(out, static_cast<double>(last_history_accepted) * last_configured_weight, last_history);
    // 8 and 3 are the values ray_budget gives with all three effects enabled.
    out << ",\"history_counter_policy\":\"completed_valid_geometry_temporal_pixels_accepted_only_on_committed_"
           "finite_blend_64_lane_reduction_two_atomics_per_workgroup\""
        << ",\"max_rays_per_valid_pixel\":" << (!effects ? 0 : (last_high_quality ? 8 : 3))
        << ",\"environment_prepared\":"
        << (stored_environment.diffuse_view != VK_NULL_HANDLE && stored_environment.specular_view != VK_NULL_HANDLE)
        << ",\"environment_max_lod\":" << stored_environment.max_lod
        << ",\"sun_direction_known\":" << (sun_view_cache[3] > 0.0f);
    out << ",\"lighting_provenance\":\"native_receiver_approximation_and_prepared_authored_environment_not_original_"
           "physical_metadata\",\"original_roughness_known\":false,\"original_reflectivity_known\":false,"
           "\"receiver_parameters\":\"per_pixel_native_metallic_roughness_reflectivity_discrete_material_id\","
        << "\"modern_sun_cone_radians\":" << VREL_RT_SUN_CONE_RADIANS
        << ",\"sun_direction_policy\":\"known_source_shader_sun_xzy_else_native_fallback\","
        << "\"modern_sun_fallback_direction\":[" << VREL_RT_FALLBACK_SUN_X << ',' << VREL_RT_FALLBACK_SUN_Y << ','
        << VREL_RT_FALLBACK_SUN_Z << "],\"modern_hit_ambient_fraction\":" << VREL_RT_HIT_AMBIENT_FRACTION
        << ",\"modern_gi_gain\":" << VREL_RT_GI_GAIN
        << ",\"environment_policy\":\"actual_prepared_authored_irradiance_and_roughness_prefilter_else_native_"
           "constant_approximation\",\"modern_probe_fallback_radiance\":["
        << VREL_RT_PROBE_R << ',' << VREL_RT_PROBE_G << ',' << VREL_RT_PROBE_B << "],"
        << "\"shadow_scope\":\"selectedSUN_direct_residual_only_preserves_authored_ambient_cube_nonSUN_emissive\","
           "\"reflection_scope\":\"positive_receiver_reflectivity_energy_replacement_original_reflectivity_"
           "unknown\","
           "\"alpha_policy\":\"actual_source_draw_decision_fixed_texture_alpha_diffuse_modulation_source_GE_final_"
           "PS_alpha_at_actual_reference\","
           "\"blended_surface_policy\":\"additive_destination_One_excluded_destination_Zero_opaque_InvSrcAlpha_"
           "final_PS_alpha_ge_1_SourceAlpha_final_PS_alpha_le_0_natural_opaque_binary_ray_coverage_noncutout_"
           "translucency_rejected\","
           "\"effect_alpha_policy\":\"all_nonzero_opacity_modes_FixedFunction_EnvCubeMix_EnvCubeAlpha_entSkin1_UV0_"
           "known_source_SELECT_MODULATE_alpha_NormalOptim_exact_post_PS_alpha_requires_known_source_skills_"
           "ambient_alpha_tangents_normal_texture_view_and_sun_other_effect_alpha_equations_or_texture_UV_"
           "bindings_raster_fallback\","
           "\"ray_sampling_policy\":\"source_texture_LOD0_per_texture_sampler_no_source_derivative_mip_"
           "selection\","
           "\"ray_hit_shading_policy\":\"native_albedo_and_modern_hit_lighting_approximation_not_original_effect_"
           "lighting_parity\","
           "\"temporal_policy\":\"camera_reprojection_world_normal_depth_and_discrete_material_rejection_no_object_"
           "motion_vectors\",\"status\":";
    // The status is escaped through write_json_string because it is free text, unlike the fixed
    // keys above.
    write_json_string(out, fallback_reason);
    out << '}';
    return out.str();
}

void write_json_string(std::ostream& out, std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    const auto escaped = [&](unsigned char byte) {
        out << "\\u00" << hex[byte >> 4] << hex[byte & 15];
    };
    out << '"';
    std::size_t i = 0;
    while (i < text.size()) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte == '"' || byte == '\\') {
            out << '\\' << static_cast<char>(byte);
            ++i;
            continue;
        }
        if (byte < 0x20) {
            escaped(byte);
            ++i;
            continue;
        }
        if (byte < 0x80) {
            out << static_cast<char>(byte);
            ++i;
            continue;
        }
        // A well-formed UTF-8 sequence passes whole; any other high byte is escaped alone.
        std::size_t length = byte >= 0xF0 && byte <= 0xF4 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC2 && byte < 0xE0 ? 2 : 0;
        // A sequence cut off by the end of the text, or with any following byte outside 80 to BF,
        // is invalid. Only its lead byte is escaped, and scanning resumes at the next byte.
        bool valid = length != 0 && i + length <= text.size();
        for (std::size_t k = 1; valid && k < length; ++k)
            valid = (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
        // The second-byte limits reject overlong three- and four-byte forms (after E0 and F0),
        // surrogates (after ED) and values above U+10FFFF (after F4). For example, ED A0 80 is
        // escaped byte by byte.
        if (valid && length >= 3) {
            const auto second = static_cast<unsigned char>(text[i + 1]);
            if (byte == 0xE0 && second < 0xA0) valid = false;
            if (byte == 0xED && second >= 0xA0) valid = false;
            if (byte == 0xF0 && second < 0x90) valid = false;
            if (byte == 0xF4 && second >= 0x90) valid = false;
        }
        if (!valid) {
            escaped(byte);
            ++i;
            continue;
        }
        out.write(text.data() + i, static_cast<std::streamsize>(length));
        i += length;
    }
    out << '"';
}

// ---- Public face ------------------------------------------------------------

void RayTracing::resize(VkExtent2D extent, const RayTracingGBuffer& views) {
    impl_->resize(extent, views);
}
void RayTracing::update_textures(std::span<const RayTracingTexture> textures) {
    impl_->update_textures(textures);
}
void RayTracing::update_environment(const RayTracingEnvironment& environment) {
    impl_->update_environment(environment);
}
// Only clears the flag, so the next denoised frame's first pass runs without reuse; nothing is
// recorded.
void RayTracing::invalidate_history() {
    impl_->history_valid = false;
}
void RayTracing::frame_completed() {
    impl_->frame_completed();
}
RayTracing::Result RayTracing::record(const FrameSnapshot& frame, VkCommandBuffer command, float camera_x,
                                      float camera_y, float camera_z, quality::Denoising denoising, bool high_quality,
                                      bool input_hdr) {
    return impl_->record(frame, command, {camera_x, camera_y, camera_z}, denoising, high_quality, input_hdr);
}
std::string RayTracing::diagnostics_json() const {
    return impl_->diagnostics_json();
}
bool RayTracing::supported() const {
    return impl_->supported;
}
std::uint32_t RayTracing::enabled_effects() const {
    return impl_->enabled_effects;
}
std::uint32_t RayTracing::available_effects() const {
    // 7 is the three effect bits 1, 2 and 4 that ray_budget counts.
    return impl_->supported ? 7u : 0u;
}
bool RayTracing::high_quality() const {
    return impl_->with_effects() && impl_->last_high_quality;
}
quality::Denoising RayTracing::denoising_mode() const {
    return impl_->with_effects() ? impl_->last_denoising : quality::Denoising::off;
}
std::uint32_t RayTracing::denoise_passes() const {
    if (!impl_->with_effects()) return 0;
    return impl_->last_denoising == quality::Denoising::high       ? 3
           : impl_->last_denoising == quality::Denoising::standard ? 1
                                                                   : 0;
}
bool RayTracing::temporal_denoise_available() const {
    return impl_->temporal_available();
}
bool RayTracing::high_quality_denoise_available() const {
    return impl_->high_quality_available();
}
bool RayTracing::input_hdr() const {
    return impl_->with_effects() && impl_->last_input_hdr;
}
std::uint32_t RayTracing::ray_budget_per_valid_pixel() const {
    return impl_->ray_budget();
}
std::uint32_t RayTracing::spatial_radius() const {
    if (!impl_->with_effects()) return 0;
    return impl_->last_denoising == quality::Denoising::high       ? 2
           : impl_->last_denoising == quality::Denoising::standard ? 1
                                                                   : 0;
}
float RayTracing::temporal_history_weight() const {
    if (!impl_->with_effects()) return 0.0f;
    return impl_->last_denoising == quality::Denoising::high       ? 0.9f
           : impl_->last_denoising == quality::Denoising::standard ? 0.8f
                                                                   : 0.0f;
}
// Summed over the three query kinds of every completed frame, so frames still in flight are not
// included.
std::uint64_t RayTracing::completed_queries() const {
    return impl_->query_totals[0] + impl_->query_totals[1] + impl_->query_totals[2];
}
// Set at the last top-level rebuild; frames without a rebuild leave it unchanged.
std::uint64_t RayTracing::triangles() const {
    return impl_->instanced_triangles;
}
std::uint64_t RayTracing::instances() const {
    return impl_->tlas_instances;
}
std::uint64_t RayTracing::blas_updates() const {
    return impl_->blas_updates;
}
std::uint64_t RayTracing::tlas_updates() const {
    return impl_->tlas_updates;
}
std::string_view RayTracing::fallback_reason() const {
    return impl_->visible_reason();
}

}  // namespace vrel::rendering
