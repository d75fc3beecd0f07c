// The post chain of one frame: occlusion, bloom, exposure with tone mapping
// and FXAA, each a full-screen pass into its own target.

#include <cstring>
#include <stdexcept>

#include "rendering/source_camera.hpp"
#include "rendering/vulkan/quality_passes_impl.hpp"
#include "rendering/vulkan/vulkan_dispatch.hpp"

namespace vrel::rendering {
namespace {

// One image input of a pass: the view and whether it is the scene depth.
struct Input {
    // A depth input is bound in the depth-stencil read-only layout, and any other input in the
    // shader read-only layout.
    VkImageView view = VK_NULL_HANDLE;
    bool depth = false;
};

// Bindings 0, 2, 3, 4, 5, 6, 7 of each mode, by index.
struct ModeInputs {
    // The primary view fills bindings 0, 2 and 3, and slot4 to slot7 fill bindings 4 to 7.
    Input primary;
    Input slot4;
    Input slot5;
    Input slot6;
    Input slot7;
};

}  // namespace

QualityPasses::PostResult QualityPasses::Impl::post(VkCommandBuffer command, VkImageView scene, VkImageView depth,
                                                    VkImageView normal, const CameraState& camera,
                                                    const VulkanGlobals& globals, bool hdr_scene) {
    // Only the post-chain fields are reset here, so the shadow fields keep the values set
    // elsewhere.
    frame.fxaa = false;
    frame.ssao = false;
    frame.bloom = false;
    frame.internal_hdr = false;
    frame.post_passes = 0;
    const bool fxaa = settings.post_aa == quality::PostAA::fxaa;
    // With every effect off, this returns the scene view itself, a null image and zero passes,
    // before the prepare check, so nothing is recorded.
    if (!fxaa && !settings.ssao && !settings.internal_hdr && !settings.bloom && settings.exposure_ev == 0.0f)
        return {VK_NULL_HANDLE, scene, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, 0};
    if (!initialized || target_extent.width == 0)
        throw std::logic_error("Vulkan quality prepare must precede record_post");
    // Depth and normal are required only when SSAO is enabled, so the other passes accept null
    // views for them.
    if (scene == VK_NULL_HANDLE || (settings.ssao && (depth == VK_NULL_HANDLE || normal == VK_NULL_HANDLE)))
        throw std::invalid_argument("Vulkan quality missing resolved depth/normal input");

    quality::ResolvedGraphics frame_settings = settings;
    // Internal HDR counts only when the scene itself was rendered in HDR.
    frame_settings.internal_hdr = settings.internal_hdr && hdr_scene;
    const VulkanGlobals frame_record = quality_frame_record(globals, camera.view);
    std::memcpy(frame_buffer.mapped, &frame_record, sizeof(frame_record));
    const quality::QualityUniforms uniforms =
        quality::quality_uniforms(frame_settings, target_extent.width, target_extent.height);
    std::memcpy(quality_buffer.mapped, &uniforms, sizeof(uniforms));
    // The camera record stays zero-filled unless SSAO runs, and it is copied either way so the
    // bound buffer never holds stale contents.
    CameraRecord camera_words{};
    if (frame_settings.ssao) {
        if (!camera.projection_known) throw std::runtime_error("SSAO requires the actual propagated camera projection");
        camera_words = camera_record(camera);
    }
    std::memcpy(camera_buffer.mapped, &camera_words, sizeof(camera_words));

    const VulkanDispatch& d = *vrel_active_vulkan_dispatch;
    const Input s{scene, false};
    const Input z{depth, true};
    // Each call rewrites set k and records one render pass that draws into targets[k]. Because
    // every mode has its own set, later passes in the frame do not disturb the bindings of earlier
    // ones.
    const auto pass = [&](std::size_t k, const ModeInputs& in) {
        const auto info = [&](const Input& input, VkSampler sampler) {
            return VkDescriptorImageInfo{sampler, input.view,
                                         input.depth ? VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL
                                                     : VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
        };
        // Slot order matches image_bindings below, so images[i] is written to binding
        // image_bindings[i].
        const std::array<VkDescriptorImageInfo, 7> images{
            info(in.primary, linear_sampler), info(in.primary, linear_sampler), info(in.primary, linear_sampler),
            info(in.slot4, nearest_sampler),  info(in.slot5, nearest_sampler),  info(in.slot6, nearest_sampler),
            info(in.slot7, linear_sampler)};
        constexpr std::array<std::uint32_t, 7> image_bindings{0, 2, 3, 4, 5, 6, 7};
        const std::array<VkDescriptorBufferInfo, 3> buffers{{{frame_buffer.buffer, 0, sizeof(VulkanGlobals)},
                                                             {quality_buffer.buffer, 0, 48},
                                                             {camera_buffer.buffer, 0, sizeof(CameraRecord)}}};
        constexpr std::array<std::uint32_t, 3> buffer_bindings{1, 11, 14};
        // The first seven writes are combined image samplers and the last three are uniform
        // buffers.
        std::array<VkWriteDescriptorSet, 10> writes{};
        for (std::size_t i = 0; i < 10; ++i) {
            VkWriteDescriptorSet& write = writes[i];
            write = {VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
            write.dstSet = sets[k];
            write.descriptorCount = 1;
            if (i < 7) {
                write.dstBinding = image_bindings[i];
                write.descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
                write.pImageInfo = &images[i];
            } else {
                write.dstBinding = buffer_bindings[i - 7];
                write.descriptorType = VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
                write.pBufferInfo = &buffers[i - 7];
            }
        }
        d.vkUpdateDescriptorSets(device, static_cast<std::uint32_t>(writes.size()), writes.data(), 0, nullptr);
        const Target& t = targets[k];
        // The clear value is white with zero alpha.
        const VkClearValue clear{.color = {{1.0f, 1.0f, 1.0f, 0.0f}}};
        VkRenderPassBeginInfo begin{VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO};
        begin.renderPass = passes[k];
        begin.framebuffer = t.framebuffer;
        begin.renderArea = {{0, 0}, t.extent};
        begin.clearValueCount = 1;
        begin.pClearValues = &clear;
        d.vkCmdBeginRenderPass(command, &begin, VK_SUBPASS_CONTENTS_INLINE);
        const VkViewport viewport{0.0f, 0.0f, static_cast<float>(t.extent.width), static_cast<float>(t.extent.height),
                                  0.0f, 1.0f};
        const VkRect2D scissor{{0, 0}, t.extent};
        d.vkCmdSetViewport(command, 0, 1, &viewport);
        d.vkCmdSetScissor(command, 0, 1, &scissor);
        d.vkCmdBindPipeline(command, VK_PIPELINE_BIND_POINT_GRAPHICS, pipelines[k]);
        d.vkCmdBindDescriptorSets(command, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline_layout, 0, 1, &sets[k], 0,
                                  nullptr);
        // Three vertices are drawn with no vertex buffer bound, so the vertex shader must produce
        // the full-screen positions itself.
        d.vkCmdDraw(command, 3, 1, 0, 0);
        d.vkCmdEndRenderPass(command);
        ++frame.post_passes;
    };
    const auto target_input = [&](std::size_t k) { return Input{targets[k].view, false}; };

    // Pass 0 reads depth in slot 4 and normals in slot 5. Pass 1 reads target 0, pass 2 reads
    // targets 0 and 1, and pass 3 reads targets 0 and 2.
    if (frame_settings.ssao) {
        pass(0, {s, z, {normal, false}, s, s});
        pass(1, {s, z, target_input(0), s, s});
        pass(2, {s, z, target_input(0), target_input(1), s});
        pass(3, {s, z, target_input(0), target_input(2), s});
        frame.ssao = true;
    }
    if (frame_settings.bloom) {
        // The three bloom passes render into half-size targets, with pass 5 reading target 4 and
        // pass 6 reading target 5.
        pass(4, {s, s, s, s, s});
        pass(5, {target_input(4), s, s, s, s});
        pass(6, {target_input(5), s, s, s, s});
        frame.bloom = true;
    }
    // Pass 7 always runs once past the early return. It takes the occlusion result in slot 6 and
    // the bloom result in slot 7, or the scene when either effect is off.
    pass(7, {s, s, s, frame.ssao ? target_input(3) : s, frame.bloom ? target_input(6) : s});
    frame.internal_hdr = frame_settings.internal_hdr;
    if (fxaa) {
        pass(8, {target_input(7), s, s, s, s});
        frame.fxaa = true;
    }
    // With every effect on, nine passes are recorded (4 + 3 + 1 + 1) and target 8 is returned.
    // With only an exposure change, one pass runs and target 7 is returned.
    const Target& result = targets[fxaa ? 8 : 7];
    return {result.image, result.view, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, frame.post_passes};
}

}  // namespace vrel::rendering
