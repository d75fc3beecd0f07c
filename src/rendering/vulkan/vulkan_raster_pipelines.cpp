// Raster pipelines and material samplers created on first use, the
// presentation render pass, and the recording of the world, the sky and the
// shadow casters in their draw order.

#include <bit>
#include <stdexcept>

#include "rendering/vulkan/pipeline_state.hpp"
#include "rendering/vulkan/vulkan_errors.hpp"
#include "rendering/vulkan/vulkan_scene_impl.hpp"

namespace vrel::rendering {
namespace {

constexpr VkShaderStageFlags raster_stages = VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT;

// The instance is not drawn: removed, invisible, or a source sprite whose draw was not submitted.
bool skipped(const Instance& instance) {
    return instance.removed || (instance.flags & entity_flag::invisible) != 0 || omitted_sprite(instance);
}

using Impl = VulkanScene::Impl;

// Binds the batch's vertex streams, its 32-bit index buffer and one descriptor set on the frame
// command buffer. A batch without second-UV or tangent streams falls back to the default vertex
// buffer with stride 0, so every vertex reads that buffer's first element, as binding 3 always
// does. Stride is dynamic pipeline state, so these strides (32, 8, 16, 0) take effect for each
// draw.
void bind_batch(Impl& scene, const CachedBatch& batch, VkDescriptorSet set) {
    const VulkanDispatch& d = *vrel_active_vulkan_dispatch;
    const bool second_uv = batch.second_uv.handle != VK_NULL_HANDLE;
    const bool tangents = batch.tangents.handle != VK_NULL_HANDLE;
    const VkBuffer fallback = scene.default_vertex_buffer.handle;
    const std::array<VkBuffer, 4> buffers{batch.vertices.handle, second_uv ? batch.second_uv.handle : fallback,
                                          tangents ? batch.tangents.handle : fallback, fallback};
    const std::array<VkDeviceSize, 4> offsets{};
    const std::array<VkDeviceSize, 4> strides{32, second_uv ? 8u : 0u, tangents ? 16u : 0u, 0};
    d.vkCmdBindVertexBuffers2(scene.frame_command, 0, 4, buffers.data(), offsets.data(), nullptr, strides.data());
    d.vkCmdBindIndexBuffer(scene.frame_command, batch.indices.handle, 0, VK_INDEX_TYPE_UINT32);
    d.vkCmdBindDescriptorSets(scene.frame_command, VK_PIPELINE_BIND_POINT_GRAPHICS, scene.raster_pipeline_layout, 0, 1,
                              &set, 0, nullptr);
}

// Pushes the whole block to both the vertex and fragment stages at offset 0, using the layout
// every raster pipeline is created with.
void push(Impl& scene, const RasterPushConstants& block) {
    vrel_active_vulkan_dispatch->vkCmdPushConstants(scene.frame_command, scene.raster_pipeline_layout, raster_stages, 0,
                                                    sizeof(block), &block);
}

// Draws each sky face once with pass state 0 of its slot. Nothing is drawn when the scene has no
// sky or this frame's sky data is not valid.
void record_sky(Impl& scene, const FrameSnapshot& frame) {
    const RenderScene& render = *scene.prepared_scene;
    if (!render.sky || !frame.sky.valid) return;
    const VulkanDispatch& d = *vrel_active_vulkan_dispatch;
    for (std::size_t f = 0; f < render.sky->faces.size(); ++f) {
        const SourceSkyFace& face = render.sky->faces[f];
        // Sky face slots follow one slot per instance, so face f uses slot instances.size() + f.
        // With 40 instances, the first face uses slot 40.
        MaterialSlot& slot = scene.material_slots.at(render.instances.size() + f);
        const CachedBatch& batch = scene.cached_batches.at(face.batch);
        bind_batch(scene, batch, slot.scene_set);
        const RasterState& state = slot.pass_states[0];
        d.vkCmdBindPipeline(scene.frame_command, VK_PIPELINE_BIND_POINT_GRAPHICS,
                            scene.pipeline(sky_pipeline_key(state)));
        push(scene, sky_push_constants(frame.sky.faces[f], face.material, state));
        d.vkCmdDrawIndexed(scene.frame_command, batch.index_count, 1, 0, 0, 0);
        ++scene.diagnostics.draw_calls;
        ++scene.diagnostics.material_draw_calls;
        // A draw counts as incomplete when word 2 of the slot's material block is zero, the same
        // test record_instance uses.
        if (slot.block.words[2] == 0) ++scene.diagnostics.incomplete_material_draw_calls;
    }
}

// Draws one instance once per material pass over the same bound geometry, rebinding the pipeline
// and push constants for each pass. The pass count comes from the material and this frame's
// effects flag, while the states come from the slot, so the slot must hold at least that many
// states.
void record_instance(Impl& scene, const FrameSnapshot& frame, std::uint32_t index) {
    const Instance& instance = frame.instances[index];
    if (skipped(instance)) return;
    const CachedBatch& batch = scene.cached_batches.at(instance.batch);
    // A batch with no indices returns before anything is bound.
    if (batch.index_count == 0) return;
    MaterialSlot& slot = scene.material_slots.at(index);
    bind_batch(scene, batch, slot.scene_set);
    const OriginalMaterialDrawState draw = original_material_draw_state(instance.material, frame.material_effects);
    // The cull mode is computed once and shared by every pass of the instance.
    const std::uint32_t cull = instance_cull_mode(instance, draw.technique);
    const VulkanDispatch& d = *vrel_active_vulkan_dispatch;
    for (std::uint32_t p = 0; p < draw.pass_count; ++p) {
        const RasterState& state = slot.pass_states[p];
        d.vkCmdBindPipeline(scene.frame_command, VK_PIPELINE_BIND_POINT_GRAPHICS,
                            scene.pipeline(scene_pipeline_key(state, cull)));
        push(scene, scene_push_constants(instance, draw.passes[p], state, p, 0));
        d.vkCmdDrawIndexed(scene.frame_command, batch.index_count, 1, 0, 0, 0);
        VulkanBackendDiagnostics& counts = scene.diagnostics;
        ++counts.draw_calls;
        ++counts.material_draw_calls;
        // A draw counts as PBR only when it is not incomplete, PBR is configured, and word 70 of
        // the block, read as a float, is positive.
        if (slot.block.words[2] == 0)
            ++counts.incomplete_material_draw_calls;
        else if (scene.configured_graphics.pbr && std::bit_cast<float>(slot.block.words[70]) > 0.0f)
            ++counts.pbr_draw_calls;
        // Every kind other than world and image is counted as a mesh.
        if (instance.kind == instance_kind::world)
            ++counts.world_draw_calls;
        else if (instance.kind == instance_kind::image)
            ++counts.image_draw_calls;
        else
            ++counts.mesh_draw_calls;
    }
}

}  // namespace

// Builds the single-subpass presentation pass over one colour attachment in the swapchain format.
// Loading with DONT_CARE from an undefined layout discards the previous contents, so the draws in
// this pass must cover every pixel. The image ends in the presentation layout.
void VulkanScene::Impl::create_passes() {
    VkAttachmentDescription color{};
    color.format = swapchain_format;
    color.samples = VK_SAMPLE_COUNT_1_BIT;
    color.loadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
    color.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
    color.stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
    color.stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
    color.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    color.finalLayout = VK_IMAGE_LAYOUT_PRESENT_SRC_KHR;
    const VkAttachmentReference reference{0, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};
    VkSubpassDescription subpass{};
    subpass.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
    subpass.colorAttachmentCount = 1;
    subpass.pColorAttachments = &reference;
    // The external dependency orders this pass's colour writes, and its layout transition, after
    // earlier work at the colour-output stage, region by region.
    VkSubpassDependency dependency{};
    dependency.srcSubpass = VK_SUBPASS_EXTERNAL;
    dependency.dstSubpass = 0;
    dependency.srcStageMask = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
    dependency.dstStageMask = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
    dependency.dstAccessMask = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
    dependency.dependencyFlags = VK_DEPENDENCY_BY_REGION_BIT;
    VkRenderPassCreateInfo info{VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO};
    info.attachmentCount = 1;
    info.pAttachments = &color;
    info.subpassCount = 1;
    info.pSubpasses = &subpass;
    info.dependencyCount = 1;
    info.pDependencies = &dependency;
    check(vrel_active_vulkan_dispatch->vkCreateRenderPass(device, &info, nullptr, &presentation_pass),
          "create presentation render pass");
}

// Returns the cached pipeline for the key, creating and caching it on a miss. Scene pipelines need
// the raster target's render pass and sample count. Shadow pipelines need the quality passes'
// shadow render pass and always use one sample. A missing pass throws before any shader is loaded.
VkPipeline VulkanScene::Impl::pipeline(const PipelineKey& key) {
    if (const auto found = raster_pipelines.find(key); found != raster_pipelines.end()) return found->second;
    const VulkanDispatch& d = *vrel_active_vulkan_dispatch;
    if (key.shadow == 0 && (raster_target == nullptr || raster_target->render_pass == VK_NULL_HANDLE))
        throw std::runtime_error("Vulkan raster pipeline requires a scene render pass");
    const VkRenderPass shadow_pass = quality_passes != nullptr ? quality_passes->shadow_render_pass() : VK_NULL_HANDLE;
    if (key.shadow != 0 && shadow_pass == VK_NULL_HANDLE)
        throw std::runtime_error("Vulkan shadow pipelines require the quality passes");

    // The vertex module is loaded outside the try, so a failure here leaves nothing to release.
    // Once it exists, every error path below destroys it, and the fragment module too if that was
    // loaded.
    VkShaderModule vertex = shader("raster.vert.spv");
    VkShaderModule fragment = VK_NULL_HANDLE;
    VkPipeline created = VK_NULL_HANDLE;
    try {
        fragment = shader("raster.frag.spv");
        // Specialisation constants 4 and 6 receive key.shadow and key.sky, each 4 bytes, at
        // offsets 0 and 4.
        const std::array<std::uint32_t, 2> constants{key.shadow, key.sky};
        const std::array<VkSpecializationMapEntry, 2> entries{{{4, 0, 4}, {6, 4, 4}}};
        const VkSpecializationInfo specialisation{2, entries.data(), sizeof(constants), constants.data()};
        const auto stages = pipeline_stages(vertex, fragment, specialisation);

        // Binding 0 packs three attributes into 32 bytes: a vec3 at 0, a vec2 at 12 and a vec3 at
        // 20, since 20 + 12 = 32. Bindings 1 and 2 feed locations 3 and 4. A stride of 0 on
        // binding 3 gives location 5 the same value for every vertex.
        const std::array<VkVertexInputBindingDescription, 4> bindings{{{0, 32, VK_VERTEX_INPUT_RATE_VERTEX},
                                                                       {1, 8, VK_VERTEX_INPUT_RATE_VERTEX},
                                                                       {2, 16, VK_VERTEX_INPUT_RATE_VERTEX},
                                                                       {3, 0, VK_VERTEX_INPUT_RATE_VERTEX}}};
        const std::array<VkVertexInputAttributeDescription, 6> attributes{{
            {0, 0, VK_FORMAT_R32G32B32_SFLOAT, 0},
            {1, 0, VK_FORMAT_R32G32_SFLOAT, 12},
            {2, 0, VK_FORMAT_R32G32B32_SFLOAT, 20},
            {3, 1, VK_FORMAT_R32G32_SFLOAT, 0},
            {4, 2, VK_FORMAT_R32G32B32A32_SFLOAT, 0},
            {5, 3, VK_FORMAT_R32G32B32A32_SFLOAT, 0},
        }};
        VkPipelineVertexInputStateCreateInfo input{VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO};
        input.vertexBindingDescriptionCount = static_cast<std::uint32_t>(bindings.size());
        input.pVertexBindingDescriptions = bindings.data();
        input.vertexAttributeDescriptionCount = static_cast<std::uint32_t>(attributes.size());
        input.pVertexAttributeDescriptions = attributes.data();
        VkPipelineInputAssemblyStateCreateInfo assembly{VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO};
        assembly.topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
        VkPipelineViewportStateCreateInfo viewport{VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO};
        viewport.viewportCount = 1;
        viewport.scissorCount = 1;
        VkPipelineRasterizationStateCreateInfo raster{VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO};
        raster.polygonMode = VK_POLYGON_MODE_FILL;
        raster.cullMode = raster_cull_mode(key.cull);
        // Front faces are clockwise, so back culling drops counter-clockwise triangles.
        raster.frontFace = VK_FRONT_FACE_CLOCKWISE;
        raster.lineWidth = 1.0f;
        VkPipelineMultisampleStateCreateInfo multisample{VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO};
        // raster_target is dereferenced only for scene pipelines, and the check above guarantees
        // they have one.
        multisample.rasterizationSamples =
            static_cast<VkSampleCountFlagBits>(key.shadow != 0 ? 1 : raster_target->sample_count);
        VkPipelineDepthStencilStateCreateInfo depth{VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO};
        depth.depthTestEnable = key.depth_test != 0 ? VK_TRUE : VK_FALSE;
        depth.depthWriteEnable = key.depth_write != 0 ? VK_TRUE : VK_FALSE;
        // LESS_OR_EQUAL lets a later pass of a multi-pass material, drawn over the same geometry
        // at the same depth, pass the depth test.
        depth.depthCompareOp = VK_COMPARE_OP_LESS_OR_EQUAL;
        std::array<VkPipelineColorBlendAttachmentState, 5> attachments{};
        for (auto& attachment : attachments) {
            attachment.colorWriteMask = VK_COLOR_COMPONENT_R_BIT | VK_COLOR_COMPONENT_G_BIT | VK_COLOR_COMPONENT_B_BIT |
                                        VK_COLOR_COMPONENT_A_BIT;
        }
        // Only attachment 0 blends, and its alpha uses the same factors as its colour. The other
        // attachments write all channels unblended.
        if (key.blend != 0) {
            VkPipelineColorBlendAttachmentState& colour = attachments[0];
            colour.blendEnable = VK_TRUE;
            colour.srcColorBlendFactor = raster_blend_factor(key.source_factor);
            colour.srcAlphaBlendFactor = colour.srcColorBlendFactor;
            colour.dstColorBlendFactor = raster_blend_factor(key.destination_factor);
            colour.dstAlphaBlendFactor = colour.dstColorBlendFactor;
            colour.colorBlendOp = VK_BLEND_OP_ADD;
            colour.alphaBlendOp = VK_BLEND_OP_ADD;
        }
        VkPipelineColorBlendStateCreateInfo blend{VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO};
        // The shadow pass lists the same five colour locations, all unused.
        blend.attachmentCount = static_cast<std::uint32_t>(attachments.size());
        blend.pAttachments = attachments.data();
        // Viewport, scissor and vertex binding strides are dynamic, so callers must set a viewport
        // and scissor before drawing, as shadow_draw does.
        const std::array<VkDynamicState, 3> dynamic_states{VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR,
                                                           VK_DYNAMIC_STATE_VERTEX_INPUT_BINDING_STRIDE};
        VkPipelineDynamicStateCreateInfo dynamic{VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO};
        dynamic.dynamicStateCount = static_cast<std::uint32_t>(dynamic_states.size());
        dynamic.pDynamicStates = dynamic_states.data();

        VkGraphicsPipelineCreateInfo info{VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO};
        info.stageCount = static_cast<std::uint32_t>(stages.size());
        info.pStages = stages.data();
        info.pVertexInputState = &input;
        info.pInputAssemblyState = &assembly;
        info.pViewportState = &viewport;
        info.pRasterizationState = &raster;
        info.pMultisampleState = &multisample;
        info.pDepthStencilState = &depth;
        info.pColorBlendState = &blend;
        info.pDynamicState = &dynamic;
        info.layout = raster_pipeline_layout;
        info.renderPass = key.shadow != 0 ? shadow_pass : raster_target->render_pass;
        // The new pipeline is cached before the shader modules are destroyed below; the pipeline
        // stays valid after its modules are gone.
        created = timed_create_pipelines(device, pipeline_cache, info, "create graphics pipeline");
        raster_pipelines.emplace(key, created);
    } catch (...) {
        // If creation succeeded but caching threw, the pipeline is not in the map and is destroyed
        // here. A pipeline that did reach the map stays owned by it.
        if (created != VK_NULL_HANDLE && !raster_pipelines.contains(key)) d.vkDestroyPipeline(device, created, nullptr);
        if (fragment != VK_NULL_HANDLE) d.vkDestroyShaderModule(device, fragment, nullptr);
        d.vkDestroyShaderModule(device, vertex, nullptr);
        throw;
    }
    d.vkDestroyShaderModule(device, fragment, nullptr);
    d.vkDestroyShaderModule(device, vertex, nullptr);
    return created;
}

// Returns a cached sampler for the material sampler state. A level count below 1 is raised to 1 so
// the maxLod derived from the key is never negative. The key also holds the configured filtering
// and anisotropy, so a settings change produces new samplers.
VkSampler VulkanScene::Impl::material_sampler(const SamplerState& state, std::uint32_t levels,
                                              bool enhanced_filtering) {
    const MaterialSamplerKey key =
        material_sampler_key(state, std::max<std::uint32_t>(levels, 1), enhanced_filtering,
                             configured_graphics.texture_filtering, configured_graphics.anisotropy);
    if (const auto found = material_samplers.find(key); found != material_samplers.end()) return found->second;
    const VkSamplerCreateInfo info = material_sampler_info(key, sampler_anisotropy);
    VkSampler sampler = VK_NULL_HANDLE;
    check(vrel_active_vulkan_dispatch->vkCreateSampler(device, &info, nullptr, &sampler),
          "create source material sampler");
    material_samplers.emplace(key, sampler);
    return sampler;
}

// Every pipeline the prepared scene's draw states can ask for, and the sky's
// samplers, before the first frame records: a pipeline made in the middle of
// a race stalls that frame.
void VulkanScene::Impl::warm_up_pipelines() {
    if (prepared_scene == nullptr || raster_target == nullptr || raster_target->render_pass == VK_NULL_HANDLE) return;
    const RenderScene& scene = *prepared_scene;
    // Shadow pipelines are warmed only when shadows can be recorded. That needs the profile and
    // ray-tracing conditions under which record_shadow_geometry proceeds, plus configured and
    // supported cascades and a live shadow render pass.
    const bool shadow_variants =
        scene.source_profile[assets::SourceSelector::stq] == 0 && (diagnostics.rt_enabled & 2) == 0 &&
        quality_copy(configured_graphics).shadow_cascades != 0 && capabilities.max_shadow_cascades != 0 &&
        quality_passes != nullptr && quality_passes->shadow_render_pass() != VK_NULL_HANDLE;
    for (const Instance& instance : scene.instances) {
        // Both values of the effects flag are tried because record_instance reads it from each
        // frame, and it can change the pass list.
        for (const bool effects : {false, true}) {
            const OriginalMaterialDrawState draw = original_material_draw_state(instance.material, effects);
            // A pass count outside 1 to 5 throws here, before any frame records.
            if (draw.pass_count < 1 || draw.pass_count > 5)
                throw std::runtime_error("Invalid Original material draw pass count");
            const std::uint32_t cull = instance_cull_mode(instance, draw.technique);
            for (std::uint64_t p = 0; p < draw.pass_count; ++p) {
                // instance_pass_state applies the instance's alpha decision and sprite depth-write
                // rule, giving the same key a frame will look up.
                const RasterState state = instance_pass_state(draw.passes[p].raster, instance);
                pipeline(scene_pipeline_key(state, cull));
                if (shadow_variants) pipeline(shadow_pipeline_key(state, cull));
            }
        }
    }
    if (!scene.sky) return;
    // With any filtering other than the original mode, the filtered texture and its full level
    // count are used; otherwise the source level count is used.
    const bool enhanced = configured_graphics.texture_filtering != quality::TextureFiltering::original;
    const auto level_count = [&](const Image& image) { return enhanced ? image.levels : image.source_levels; };
    for (const SourceSkyFace& face : scene.sky->faces) {
        const OriginalMaterialDrawState draw = original_material_draw_state(face.material, false);
        // A sky face must be a single fixed-function pass, which record_sky relies on when it
        // reads only pass state 0.
        if (draw.technique != MaterialTechnique::fixed_function || draw.pass_count != 1)
            throw std::runtime_error("Source sky requires one fixed bitmap pass");
        pipeline(sky_pipeline_key(apply_original_model_alpha(draw.passes[0].raster, face.alpha_decision)));
        const Image* texture = &textures.at(face.texture);
        if (enhanced && face.texture < filtered_textures.size() &&
            filtered_textures[face.texture].handle != VK_NULL_HANDLE)
            texture = &filtered_textures[face.texture];
        const SamplerState& pass_sampler = draw.passes[0].sampler;
        // Samplers are created for each level count the sky draw can pair with these sampler
        // states: the face texture, the white texture and the white cube.
        material_sampler(pass_sampler, level_count(*texture), true);
        material_sampler(pass_sampler, level_count(white_texture), true);
        for (std::size_t stage = 0; stage < 4; ++stage)
            material_sampler(face.material.samplers[stage], level_count(white_texture), true);
        material_sampler(face.material.samplers[0], level_count(white_cube), true);
    }
}

// Records the frame's instances in draw order, with the sky placed at the position
// source_entity_draw_order returns.
void VulkanScene::Impl::record_geometry(const FrameSnapshot& frame) {
    const std::size_t opaque = source_entity_draw_order(frame, draw_order);
    // The bound is inclusive so that when every instance is opaque, k still reaches opaque == size
    // and the sky is recorded. With 3 instances and opaque at 3, the sky goes last; with opaque at
    // 0, it goes first.
    for (std::size_t k = 0; k <= draw_order.size(); ++k) {
        // The sky goes after the last opaque instance and before the first translucent one.
        if (k == opaque) record_sky(*this, frame);
        if (k == draw_order.size()) break;
        record_instance(*this, frame, draw_order[k]);
    }
}

}  // namespace vrel::rendering

namespace vrel::rendering {

// One cascade's shadow casters in the draw order, each pass of each caster
// drawn depth-only with its shadow set.
void VulkanScene::Impl::record_shadow_geometry(VkCommandBuffer command, std::uint32_t cascade) {
    // Nothing is recorded without a prepared scene and a current snapshot, or under the profile
    // and ray-tracing conditions that also stop warm_up_pipelines from creating shadow pipelines.
    if (prepared_scene == nullptr || current_snapshot == nullptr) return;
    if (prepared_scene->source_profile[assets::SourceSelector::stq] != 0 || (diagnostics.rt_enabled & 2) != 0) return;
    const FrameSnapshot& frame = *current_snapshot;
    const VulkanDispatch& d = *vrel_active_vulkan_dispatch;
    // draw_order is a shared member, so this call refills it for the shadow pass, and
    // record_geometry refills it for its own use.
    source_entity_draw_order(frame, draw_order);
    for (const std::uint32_t index : draw_order) {
        const Instance& instance = frame.instances[index];
        if (skipped(instance)) continue;
        const CachedBatch& batch = cached_batches.at(instance.batch);
        MaterialSlot& slot = material_slots.at(index);
        // Empty batches and slots that do not cast shadows are skipped.
        if (batch.index_count == 0 || !slot.casts_shadow) continue;
        bind_batch(*this, batch, slot.shadow_set);
        const OriginalMaterialDrawState draw = original_material_draw_state(instance.material, frame.material_effects);
        const std::uint32_t cull = instance_cull_mode(instance, draw.technique);
        for (std::uint32_t p = 0; p < draw.pass_count; ++p) {
            const RasterState& state = slot.pass_states[p];
            // A shadow pipeline that warm-up did not create is created here, during recording.
            d.vkCmdBindPipeline(command, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline(shadow_pipeline_key(state, cull)));
            // Each cascade's draws differ only in the cascade index passed in the push constants.
            push(*this, scene_push_constants(instance, draw.passes[p], state, p, cascade));
            d.vkCmdDrawIndexed(command, batch.index_count, 1, 0, 0, 0);
            ++diagnostics.shadow_draw_calls;
        }
    }
}

// A callback whose context pointer must be a VulkanScene::Impl. The viewport and scissor are
// dynamic in every raster pipeline, so it sets both to the whole extent, with depth 0 to 1, before
// recording the cascade's casters.
void VulkanScene::Impl::shadow_draw(void* context, VkCommandBuffer command, std::uint32_t cascade,
                                    const std::array<float, 16>& matrix, VkRenderPass pass, VkExtent2D extent) {
    // The shaders take the cascade's matrix from the shadow record.
    (void)matrix;
    (void)pass;
    auto& scene = *static_cast<VulkanScene::Impl*>(context);
    const VulkanDispatch& d = *vrel_active_vulkan_dispatch;
    const VkViewport viewport{0.0f, 0.0f, static_cast<float>(extent.width), static_cast<float>(extent.height),
                              0.0f, 1.0f};
    const VkRect2D scissor{{0, 0}, extent};
    d.vkCmdSetViewport(command, 0, 1, &viewport);
    d.vkCmdSetScissor(command, 0, 1, &scissor);
    scene.record_shadow_geometry(command, cascade);
}

}  // namespace vrel::rendering
