// The source look's bloom: the frame's image down-sampled with its highlight
// selection, blurred along V and then U at the bloom size, and composited
// with the frame into target 0 (a plain copy without bloom).

#include <stdexcept>
#include <string>

#include "rendering/vulkan/vulkan_composite_impl.hpp"
#include "rendering/vulkan/vulkan_dispatch.hpp"

namespace vrel::rendering {
namespace {

// Treats a null parameter pointer the same as bloom switched off, so record_bloom can be given
// nullptr to get the plain copy into target 0.
bool bloom_on(const SourceBloomParameters* bloom) {
    return bloom != nullptr && bloom->enabled;
}

}  // namespace

// Builds all three targets into a local array before touching bloom_targets. Only after every
// image and framebuffer exists are the old targets destroyed and the new ones swapped in, so a
// failure partway leaves the current targets untouched. Each target is an RGBA8 image that a pass
// can render into and a later pass can sample.
void SourceComposite::Impl::build_bloom_targets(std::uint32_t width, std::uint32_t height) {
    std::array<Target, 3> built{};
    try {
        for (Target& target : built) {
            target.image = image(width, height, VK_FORMAT_R8G8B8A8_UNORM,
                                 VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT);
            target.framebuffer = framebuffer(offscreen_pass, {target.image.view}, {width, height},
                                             "create source composition framebuffer");
        }
    } catch (...) {
        // Targets never reached still hold default null handles, and destroy skips those, so all
        // three can be cleaned regardless of where creation stopped.
        for (Target& target : built) destroy(target);
        throw;
    }
    for (Target& target : bloom_targets) destroy(target);
    bloom_targets = built;
}

// Modes 1 to 4 of the compose fragment shader land in bloom_pipelines[0] to [3]. The first three
// feed the three offscreen bloom passes in order, and index 3 is used only for the final composite
// into target 0.
void SourceComposite::Impl::build_bloom_pipelines() {
    for (std::uint32_t mode = 1; mode <= 4; ++mode)
        bloom_pipelines[mode - 1] = fullscreen_pipeline(offscreen_pass, mode);
}

// record_bloom throws unless this has run beforehand with the same size. It does nothing when
// bloom is off, or when target 0 already has the requested size. For example, a 256×256 request
// right after build_extent rebuilds nothing.
void SourceComposite::Impl::prepare_bloom(const SourceBloomParameters& bloom) {
    if (!bloom.enabled) return;
    // Zero and negative sizes are rejected before the unsigned casts below, which would otherwise
    // turn -1 into 4294967295.
    if (bloom.width <= 0 || bloom.height <= 0) throw std::runtime_error("Invalid original Bloom dimensions");
    const auto width = static_cast<std::uint32_t>(bloom.width);
    const auto height = static_cast<std::uint32_t>(bloom.height);
    // Checking target 0 alone is enough because build_bloom_targets always builds all three
    // targets at one size.
    if (bloom_targets[0].image.width == width && bloom_targets[0].image.height == height) return;
    build_bloom_targets(width, height);
}

void SourceComposite::Impl::record_bloom(VkCommandBuffer command, const SourceBloomParameters* bloom,
                                         VkImageView output, VkImageLayout output_layout) {
    const VulkanDispatch& d = *vrel_active_vulkan_dispatch;
    if (bloom_on(bloom)) {
        const VkExtent2D size{static_cast<std::uint32_t>(bloom->width), static_cast<std::uint32_t>(bloom->height)};
        // Recording never builds targets, so every target must already have a framebuffer and
        // exactly the requested size from prepare_bloom.
        for (const Target& target : bloom_targets)
            if (target.framebuffer == VK_NULL_HANDLE || target.image.width != size.width ||
                target.image.height != size.height)
                throw std::runtime_error("Original Bloom dimensions were not prepared");
        // Pass i samples set i+1 and renders into target i. Set 1 reads the frame, set 2 reads
        // target 0 and set 3 reads target 1, so target 2 ends up holding the fully blurred image.
        write_set(pass_sets[1], output, linear_sampler, output_layout);
        write_set(pass_sets[2], bloom_targets[0].image.view, linear_sampler, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
        write_set(pass_sets[3], bloom_targets[1].image.view, linear_sampler, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
        for (std::size_t pass = 0; pass < 3; ++pass) {
            Target& target = bloom_targets[pass];
            begin_pass(command, offscreen_pass, target.framebuffer, size);
            draw_fullscreen(command, context.pipeline_layout, bloom_pipelines[pass], pass_sets[pass + 1], size);
            d.vkCmdEndRenderPass(command);
            // The offscreen render pass ends in shader-read-only layout, so the recorded layout
            // matches what the next pass samples.
            target.image.layout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
            // Each of the three passes counts both as a post pass and as a bloom pass.
            ++diagnostics.post_passes;
            ++diagnostics.source_bloom_passes;
        }
    }

    // The frame into target 0: composited with the blur, or copied.
    write_set(pass_sets[4], output, linear_sampler, output_layout);
    if (bloom_on(bloom)) {
        const VkDescriptorImageInfo blurred{linear_sampler, bloom_targets[2].image.view,
                                            VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
        VkWriteDescriptorSet write{VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
        write.dstSet = pass_sets[4];
        write.dstBinding = 2;
        write.descriptorCount = 1;
        write.descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
        write.pImageInfo = &blurred;
        // Without bloom, binding 2 stays the white placeholder from write_set, and the copy
        // pipeline is used instead.
        d.vkUpdateDescriptorSets(context.device, 1, &write, 0, nullptr);
    }
    // This pass runs at the full composition extent into target 0, not at the bloom size.
    begin_pass(command, offscreen_pass, target0_framebuffer, extent);
    draw_fullscreen(command, context.pipeline_layout, bloom_on(bloom) ? bloom_pipelines[3] : target_copy_pipeline,
                    pass_sets[4], extent);
    d.vkCmdEndRenderPass(command);
    target0.layout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
    ++diagnostics.post_passes;
    // post_passes grows by 1 for a frame without bloom and by 4 with it, while source_bloom_passes
    // grows by 0 or 4.
    if (bloom_on(bloom)) ++diagnostics.source_bloom_passes;
}

}  // namespace vrel::rendering
