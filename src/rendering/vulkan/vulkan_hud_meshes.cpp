// The HUD's two posed 3D meshes (the fill gauge and the needle): their GPU
// copies, their own globals, material and lighting blocks and their sets, the
// HUD pass with its private depth, and their draws among the interface quads.

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>

#include "rendering/modern_material.hpp"
#include "rendering/source_lighting.hpp"
#include "rendering/vulkan/vulkan_composite_impl.hpp"
#include "rendering/vulkan/vulkan_dispatch.hpp"
#include "rendering/vulkan/vulkan_frame_blocks.hpp"
#include "rendering/vulkan/vulkan_ui_rules.hpp"
#include "ui/ui_frame.hpp"

namespace vrel::rendering {
namespace {

// Coherent host-visible memory lets the CPU write mapped blocks without explicit flushes.
constexpr VkMemoryPropertyFlags host_memory =
    VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;

// Throws "action: number" for any result but success.
void check(VkResult result, const char* action) {
    if (result != VK_SUCCESS) throw std::runtime_error(std::string(action) + ": " + std::to_string(result));
}

[[noreturn]] void fail(const char* message) {
    throw std::runtime_error(message);
}

// Copies a block into its mapped buffer only when the bytes differ.
template <typename Block>
void write_block(const Block& block, void* mapped) {
    if (std::memcmp(mapped, &block, sizeof(Block)) != 0) std::memcpy(mapped, &block, sizeof(Block));
}

// The first pass of the mesh's draw state; a material without passes has none.
const RasterState* mesh_raster_state(const ui::OverlayMesh& mesh) {
    // draw is a local value, but passes is a pointer, so the result points at storage outside this
    // function.
    const OriginalMaterialDrawState draw = original_material_draw_state(*mesh.material, mesh.effect);
    return draw.pass_count == 0 || draw.passes == nullptr ? nullptr : &draw.passes[0].raster;
}

}  // namespace

// Tries 32-bit float depth with stencil, then 24-bit; the first format that supports depth-stencil
// attachments with optimal tiling wins.
VkFormat SourceComposite::Impl::hud_depth_format() const {
    for (VkFormat format : {VK_FORMAT_D32_SFLOAT_S8_UINT, VK_FORMAT_D24_UNORM_S8_UINT}) {
        VkFormatProperties properties{};
        vrel_active_vulkan_dispatch->vkGetPhysicalDeviceFormatProperties(context.physical_device, format, &properties);
        if ((properties.optimalTilingFeatures & VK_FORMAT_FEATURE_DEPTH_STENCIL_ATTACHMENT_BIT) != 0) return format;
    }
    fail("Source HUD requires a supported private depth/stencil attachment");
}

// Target 0 loaded and kept shader-readable, over a depth that no pass loads:
// the HUD clears it before its first mesh.
VkRenderPass SourceComposite::Impl::create_hud_pass(VkFormat depth_format) {
    std::array<VkAttachmentDescription, 2> attachments{};
    attachments[0].format = VK_FORMAT_R8G8B8A8_UNORM;
    attachments[0].samples = VK_SAMPLE_COUNT_1_BIT;
    // Colour loads what is already drawn and stays shader-readable before and after, so the HUD
    // draws over it with no layout change.
    attachments[0].loadOp = VK_ATTACHMENT_LOAD_OP_LOAD;
    attachments[0].storeOp = VK_ATTACHMENT_STORE_OP_STORE;
    attachments[0].stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
    attachments[0].stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
    attachments[0].initialLayout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
    attachments[0].finalLayout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
    attachments[1].format = depth_format;
    attachments[1].samples = VK_SAMPLE_COUNT_1_BIT;
    attachments[1].loadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
    attachments[1].storeOp = VK_ATTACHMENT_STORE_OP_STORE;
    attachments[1].stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
    attachments[1].stencilStoreOp = VK_ATTACHMENT_STORE_OP_STORE;
    // An undefined initial layout matches the don't-care load, since earlier depth contents are
    // never needed.
    attachments[1].initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    attachments[1].finalLayout = VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
    return colour_depth_pass(attachments);
}

// Builds everything sized to the output: the pass, the private depth image, a framebuffer over
// target0's view (so target0 must already exist), the quad pipeline, and six mesh pipelines, one
// per blend and cull pairing.
void SourceComposite::Impl::build_hud_extent(VkExtent2D size) {
    const VkFormat depth_format = hud_depth_format();
    hud_pass = create_hud_pass(depth_format);
    hud_depth = image(size.width, size.height, depth_format, VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT, 1,
                      VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT);
    hud_framebuffer = framebuffer(hud_pass, {target0.view, hud_depth.view}, size, "create source HUD framebuffer");
    quad_pipeline = raster_quad_pipeline(hud_pass);
    // The order matches mesh.cull - 1 in draw_mesh: 1 is none, 2 is front, 3 is back.
    constexpr std::array<VkCullModeFlags, 3> culls{VK_CULL_MODE_NONE, VK_CULL_MODE_FRONT_BIT, VK_CULL_MODE_BACK_BIT};
    for (std::size_t blending = 0; blending < 2; ++blending) {
        for (std::size_t cull = 0; cull < 3; ++cull) {
            CompositionRasterPipeline desc;
            desc.pass = hud_pass;
            desc.constants = {0, 0, 0, 1};
            desc.mesh_vertices = true;
            desc.blend = blending != 0;
            // Blending meshes never write depth, opaque ones always do.
            desc.depth_write = blending == 0;
            desc.cull = culls[cull];
            mesh_pipelines[blending][cull] = composition_raster_pipeline(desc);
        }
    }
}

// Checks each HUD mesh, creates its GPU resources once, queues a vertex upload when its pose
// revision changes, and rewrites its globals, material and lighting blocks on every call;
// draw_mesh requires exactly this state.
void SourceComposite::Impl::prepare_ui_meshes(const ui::UiFrame& frame) {
    // Prepared meshes win; the raw list is used only when none were prepared.
    const std::span<const ui::OverlayMesh> meshes =
        frame.prepared_meshes.empty() ? frame.meshes : frame.prepared_meshes;
    // Slot i always backs mesh i, so there can be no more meshes than ui_meshes holds.
    if (meshes.size() > ui_meshes.size()) fail("Original HUD exceeds two source view entities");
    const VulkanDispatch& d = *vrel_active_vulkan_dispatch;
    for (std::size_t i = 0; i < meshes.size(); ++i) {
        const ui::OverlayMesh& mesh = meshes[i];
        UiMesh& target = ui_meshes[i];
        // The index count must fit the uint32 passed to the indexed draw, and the image must name
        // an entry of the UI cache.
        if (mesh.vertices.empty() || mesh.indices.empty() || mesh.indices.size() > UINT32_MAX ||
            mesh.material == nullptr || mesh.lighting == nullptr || mesh.image >= ui_cache.entries.size())
            fail("Original HUD geometry/material/lighting is not prepared");
        const NativeMaterialState& material = *mesh.material;
        const SourceLightingUniforms& lighting = *mesh.lighting;
        // The lighting is resolved once its colour status is set and its alpha
        // operation is one of the two the HUD draws with.
        const bool lighting_resolved = lighting.status[0] != 0 && lighting.options[1] == 1 &&
                                       (lighting.options[2] == 2 || lighting.options[2] == 4);
        // Only fixed-function materials with known source state and resolved lighting are
        // accepted; anything else throws.
        if (material.technique != MaterialTechnique::fixed_function || !material.source_known || !lighting_resolved)
            fail("Original HUD source material/RGB lighting/draw alpha is unresolved");
        const RasterState* raster = mesh_raster_state(mesh);
        // Accepted states need depth test on and cull 1 to 3, plus either opaque with depth write
        // and no blend, or source-alpha over inverse-source-alpha blending without depth write;
        // depth_write equal to blend rules out both the blend-with-write case and the neither
        // case.
        if (raster == nullptr || mesh.cull < 1 || mesh.cull > 3 || !raster->depth_test ||
            raster->depth_write == raster->blend ||
            (raster->blend && (raster->source_factor != blend_factor::source_alpha ||
                               raster->destination_factor != blend_factor::inverse_source_alpha)))
            fail("Original HUD raster state is outside the recovered source VIEW variants");

        // A null pool marks an empty slot, so resources are built only the first time a slot is
        // filled.
        if (target.pool == VK_NULL_HANDLE) {
            // The index range is checked only at creation, since later calls must pass the same
            // arrays.
            for (std::uint32_t index : mesh.indices)
                if (index >= mesh.vertices.size()) fail("Original HUD model vertex index out of range");
            try {
                // 32 bytes per vertex and 4 per index: 100 vertices and 300 indices need 3200 and
                // 1200 bytes.
                const std::uint64_t vertex_bytes = mesh.vertices.size() * 32;
                const std::uint64_t index_bytes = mesh.indices.size() * 4;
                // Vertices sit in device-local memory filled by a staged copy, while indices stay
                // in host-visible memory and are written once, directly.
                target.vertex_buffer =
                    buffer(vertex_bytes, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT,
                           VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
                target.vertex_staging = buffer(vertex_bytes, VK_BUFFER_USAGE_TRANSFER_SRC_BIT, host_memory);
                target.index_buffer = buffer(index_bytes, VK_BUFFER_USAGE_INDEX_BUFFER_BIT, host_memory);
                std::memcpy(target.index_buffer.mapped, mesh.indices.data(), index_bytes);
                target.globals = buffer(sizeof(VulkanGlobals), VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT, host_memory);
                target.material = buffer(sizeof(VulkanMaterialBlock), VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT, host_memory);
                target.lighting =
                    buffer(sizeof(SourceLightingUniforms), VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT, host_memory);
                // Zeroing first gives write_block's comparison a known starting state.
                for (Buffer* block : {&target.globals, &target.material, &target.lighting})
                    std::memset(block->mapped, 0, block->size);
                // Room for the two sets allocated below, one per sampler.
                const std::array<VkDescriptorPoolSize, 2> sizes{
                    {{VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 24}, {VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 12}}};
                VkDescriptorPoolCreateInfo pool{VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO};
                pool.maxSets = 2;
                pool.poolSizeCount = static_cast<std::uint32_t>(sizes.size());
                pool.pPoolSizes = sizes.data();
                check(d.vkCreateDescriptorPool(context.device, &pool, nullptr, &target.pool),
                      "create source descriptor pool");
                for (VkDescriptorSet* set : {&target.linear_set, &target.nearest_set}) {
                    VkDescriptorSetAllocateInfo allocate{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO};
                    allocate.descriptorPool = target.pool;
                    allocate.descriptorSetCount = 1;
                    allocate.pSetLayouts = &context.set_layout;
                    check(d.vkAllocateDescriptorSets(context.device, &allocate, set), "allocate source descriptors");
                }
            } catch (...) {
                destroy(target);
                throw;
            }
            // These pointers and counts form the identity checked on later calls and by draw_mesh;
            // the arrays themselves are not copied.
            target.vertices = mesh.vertices.data();
            target.indices = mesh.indices.data();
            target.vertex_count = mesh.vertices.size();
            target.index_count = mesh.indices.size();
        } else if (target.vertices != mesh.vertices.data() || target.indices != mesh.indices.data() ||
                   target.vertex_count != mesh.vertices.size() || target.index_count != mesh.indices.size()) {
            fail("Original HUD immutable model cache identity changed");
        }

        // A new pose revision copies every vertex into staging and queues a copy into the device
        // buffer; pending and pending_key record it until the upload is done.
        if (!target.uploaded || target.uploaded_key != mesh.pose_revision) {
            const std::uint64_t bytes = target.vertex_count * 32;
            std::memcpy(target.vertex_staging.mapped, mesh.vertices.data(), bytes);
            Upload upload;
            upload.source = target.vertex_staging.handle;
            upload.destination = target.vertex_buffer.handle;
            upload.bytes = bytes;
            upload.access = VK_ACCESS_VERTEX_ATTRIBUTE_READ_BIT;
            pending_uploads.push_back(upload);
            target.pending_key = mesh.pose_revision;
            target.pending = true;
        }

        VulkanGlobals globals;
        // Copies count 4-byte words from the lighting uniforms, starting at a byte offset, into
        // the globals.
        const auto copy_words = [&](std::size_t word, std::size_t lighting_byte, std::size_t count) {
            std::memcpy(&globals.words[word], reinterpret_cast<const std::uint8_t*>(&lighting) + lighting_byte,
                        count * 4);
        };
        // Only the view-projection, camera position, sun and fog colours, fog and view matrix are
        // set; sun direction, camera axis, bloom and the flags stay zero for HUD meshes.
        std::copy(mesh.view_projection.begin(), mesh.view_projection.end(), globals.words.begin());
        // Byte offsets into the lighting uniforms: 960, 976, 992 and 1008 each give one vec4, and
        // 896 gives the 16-float view matrix, which ends at 960.
        copy_words(vulkan_globals_word::camera_position, 960, 4);
        copy_words(vulkan_globals_word::sun_color, 976, 4);
        copy_words(vulkan_globals_word::fog_color, 992, 4);
        copy_words(vulkan_globals_word::fog, 1008, 4);
        copy_words(vulkan_globals_word::source_view, 896, 16);
        write_block(globals, target.globals.mapped);

        // The HUD material always uses the fixed-function technique and only texture slot 0 (mask
        // 1); its modern data comes from the material with empty extra inputs.
        MaterialBlockInputs inputs;
        inputs.technique = MaterialTechnique::fixed_function;
        inputs.texture_mask = 1;
        inputs.source_exact = material.source_known;
        inputs.modern = quality::modern_material_data(material, {}, {});
        write_block(vulkan_material_block(material, inputs), target.material.mapped);

        SourceLightingUniforms block = lighting;
        // The texture stage's colour multiplier stands in the material parameters.
        block.materialParams[1] = mesh.color_multiplier;
        write_block(block, target.lighting.mapped);

        // Descriptor sets are rewritten only when the image index changes; write_mesh_sets checks
        // that index against the cache again.
        if (target.texture != static_cast<std::int32_t>(mesh.image)) {
            target.texture = static_cast<std::int32_t>(mesh.image);
            write_mesh_sets(target);
        }
    }
}

// Points both sets at the same cache image, one with the linear sampler and one with the nearest;
// draw_mesh chooses between them by mesh.smooth.
void SourceComposite::Impl::write_mesh_sets(UiMesh& mesh) {
    if (mesh.texture < 0 || static_cast<std::size_t>(mesh.texture) >= ui_cache.entries.size())
        fail("Original HUD material image outside prepared source cache");
    const CacheEntry& entry = ui_cache.entries[static_cast<std::size_t>(mesh.texture)];
    write_set(mesh.linear_set, entry.image.view, linear_sampler, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, &mesh);
    write_set(mesh.nearest_set, entry.image.view, nearest_sampler, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, &mesh);
}

void SourceComposite::Impl::draw_mesh(VkCommandBuffer command, const ui::OverlayMesh& mesh,
                                      const ui::Viewport& fitted) {
    // Finds the slot by the vertex array pointer stored when it was created.
    const UiMesh* prepared = nullptr;
    for (const UiMesh& candidate : ui_meshes)
        if (candidate.pool != VK_NULL_HANDLE && candidate.vertices == mesh.vertices.data()) prepared = &candidate;
    // The pose must match the queued upload if there is one, and otherwise the last finished
    // upload, so no draw uses vertices from a different pose.
    const bool key_matches =
        prepared != nullptr && (prepared->pending ? prepared->pending_key == mesh.pose_revision
                                                  : prepared->uploaded && prepared->uploaded_key == mesh.pose_revision);
    if (prepared == nullptr || mesh.material == nullptr || !key_matches ||
        prepared->texture != static_cast<std::int32_t>(mesh.image) || mesh.cull < 1 || mesh.cull > 3)
        fail("Original HUD material/pose was not prepared");
    const VulkanDispatch& d = *vrel_active_vulkan_dispatch;
    const std::array<VkBuffer, 2> buffers{prepared->vertex_buffer.handle, zero_vertices.handle};
    const std::array<VkDeviceSize, 2> offsets{};
    d.vkCmdBindVertexBuffers(command, 0, 2, buffers.data(), offsets.data());
    d.vkCmdBindIndexBuffer(command, prepared->index_buffer.handle, 0, VK_INDEX_TYPE_UINT32);
    // The depth range is always 0 to 1 inside the fitted viewport.
    const VkViewport viewport{fitted.x, fitted.y, fitted.width, fitted.height, 0.0f, 1.0f};
    d.vkCmdSetViewport(command, 0, 1, &viewport);
    const RasterState* raster = mesh_raster_state(mesh);
    if (raster == nullptr) fail("Original HUD material/pose was not prepared");
    // mesh.image was bounds-checked in prepare_ui_meshes, and the texture match above ties it to
    // this slot.
    const RasterPushConstants block =
        ui_mesh_push_constants(mesh, *raster, ui_cache.entries[mesh.image].coordinate_scale);
    // The [blend][cull - 1] index mirrors build_hud_extent: a blended mesh that culls back faces
    // (cull 3) uses mesh_pipelines[1][2].
    d.vkCmdBindPipeline(command, VK_PIPELINE_BIND_POINT_GRAPHICS, mesh_pipelines[raster->blend ? 1 : 0][mesh.cull - 1]);
    const VkDescriptorSet set = mesh.smooth ? prepared->linear_set : prepared->nearest_set;
    d.vkCmdBindDescriptorSets(command, VK_PIPELINE_BIND_POINT_GRAPHICS, context.pipeline_layout, 0, 1, &set, 0,
                              nullptr);
    d.vkCmdPushConstants(command, context.pipeline_layout, VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0,
                         sizeof(block), &block);
    d.vkCmdDrawIndexed(command, static_cast<std::uint32_t>(prepared->index_count), 1, 0, 0, 0);
    ++diagnostics.ui_draw_calls;
    ++diagnostics.ui_mesh_draw_calls;
}

// Handles a partly built slot: the pool is destroyed only if it exists, each buffer goes through
// destroy, and the reset sets pool back to null so the slot reads as empty.
void SourceComposite::Impl::destroy(UiMesh& mesh) noexcept {
    if (mesh.pool != VK_NULL_HANDLE)
        vrel_active_vulkan_dispatch->vkDestroyDescriptorPool(context.device, mesh.pool, nullptr);
    for (Buffer* b :
         {&mesh.vertex_buffer, &mesh.index_buffer, &mesh.vertex_staging, &mesh.globals, &mesh.material, &mesh.lighting})
        destroy(*b);
    mesh = UiMesh{};
}

}  // namespace vrel::rendering
