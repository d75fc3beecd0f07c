/*
 * Probes what the chosen device can render and fills capabilities, which capabilities_ready then
 * marks as valid. The quality passes are prepared once at 1×1 with fixed settings, and the
 * capabilities they report are kept as the starting point. Each sample count, for plain and for
 * HDR color, is then confirmed by building the reference scene pipeline on a 1×1 raster target.
 * Mip generation is tested on a small image, and trilinear and anisotropic filtering by building a
 * material sampler. Raster pipelines are destroyed after each probe, the target is cleared at the
 * end, and configured_graphics is restored.
 */
#include "rendering/vulkan/vulkan_errors.hpp"
#include "rendering/vulkan/vulkan_scene_impl.hpp"

#include <exception>

namespace vrel::rendering {

namespace {

// The two reference keys differ only in their first field; one builds the scene pipeline and the
// other the shadow pipeline.
constexpr RasterPipelineKey reference_scene_key{0, 0, 1, 1, 1, 0, 1, 0};
constexpr RasterPipelineKey reference_shadow_key{1, 0, 1, 1, 1, 0, 1, 0};

// What the quality passes are asked to build when the device is probed.
quality::ResolvedGraphics probe_settings() {
    // The shadow settings of 4 cascades at size 2048 ask the quality passes to build high-quality
    // shadow resources, so a failure shows up here.
    quality::ResolvedGraphics probe{};
    probe.samples = 1;
    probe.anisotropy = 1.0f;
    probe.shadows = quality::ShadowQuality::high;
    probe.shadow_cascades = 4;
    probe.shadow_size = 2048;
    return probe;
}

}  // namespace

// Finds once what the device can do by building the scene target and its
// reference pipeline at each sample count, a GPU mip chain and the samplers.
void VulkanScene::Impl::refresh_capabilities() {
    const VulkanDispatch& d = *vrel_active_vulkan_dispatch;
    capabilities = quality::GraphicsCapabilities{};
    capabilities.sample_counts = 1;
    capabilities.max_anisotropy = 1.0f;
    // A failure drops the quality passes for good and falls back to 1 sample and anisotropy 1; the
    // error text is kept in the diagnostics.
    if (quality_passes != nullptr) {
        try {
            quality_passes->prepare({1, 1}, probe_settings());
            capabilities = quality_passes->capabilities();
        } catch (const std::exception& error) {
            // The scene goes on without the quality passes.
            quality_passes.reset();
            capabilities = quality::GraphicsCapabilities{};
            capabilities.sample_counts = 1;
            capabilities.max_anisotropy = 1.0f;
            diagnostics.quality_fallback_reason = error.what();
        }
    }
    // The HDR claim of the quality passes is saved. The four flags are then cleared and set again
    // only from pipelines that really build.
    const bool internal_hdr = capabilities.internal_hdr;
    capabilities.sample_counts = 0;
    capabilities.pbr = false;
    capabilities.internal_hdr = false;
    capabilities.hdr_display_output = false;

    const auto probe = [this](VkFormat color, std::uint32_t& mask) {
        const VkSampleCountFlags allowed = raster_target->supported_sample_mask(color);
        // These sample values equal the bits of VkSampleCountFlagBits, so allowed and mask share
        // one bit form. With allowed = 0b0101, only 1 and 4 are tried.
        for (const std::uint32_t samples : {1u, 2u, 4u, 8u}) {
            if ((allowed & samples) == 0) continue;
            try {
                raster_target->resize({1, 1}, samples, color);
                pipeline(reference_scene_key);
                mask |= samples;
            } catch (const std::exception& error) {
                diagnostics.quality_fallback_reason = error.what();
            }
            // Runs after each attempt, whether it succeeded or failed, so no probe pipeline is
            // left behind.
            destroy_raster_pipelines();
        }
    };
    probe(VK_FORMAT_R8G8B8A8_UNORM, capabilities.sample_counts);
    capabilities.pbr = capabilities.sample_counts != 0;
    // The scene cannot run without single-sampled rendering, so the target is cleared and the
    // whole probe fails; capabilities_ready stays unchanged.
    if ((capabilities.sample_counts & 1u) == 0) {
        raster_target->clear();
        throw std::runtime_error("Vulkan Original raster target/pipeline unavailable");
    }
    if (!raster_target->depth_sampled) capabilities.ssao = false;
    if (internal_hdr && raster_target->hdr_supported()) {
        hdr_sample_mask = 0;
        probe(VK_FORMAT_R16G16B16A16_SFLOAT, hdr_sample_mask);
        // HDR counts as supported only if its single-sampled pipeline builds; higher HDR sample
        // counts stay in hdr_sample_mask.
        capabilities.internal_hdr = (hdr_sample_mask & 1u) != 0;
    }
    // A shadow pipeline that fails to build turns shadows off by zeroing both the cascade count
    // and the size.
    if (capabilities.max_shadow_cascades != 0) {
        try {
            pipeline(reference_shadow_key);
        } catch (const std::exception& error) {
            capabilities.max_shadow_cascades = 0;
            capabilities.max_shadow_size = 0;
            diagnostics.quality_fallback_reason = error.what();
        }
        destroy_raster_pipelines();
    }

    constexpr VkFormatFeatureFlags mip_features =
        VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT | VK_FORMAT_FEATURE_BLIT_SRC_BIT | VK_FORMAT_FEATURE_BLIT_DST_BIT |
        VK_FORMAT_FEATURE_SAMPLED_IMAGE_FILTER_LINEAR_BIT | VK_FORMAT_FEATURE_TRANSFER_SRC_BIT |
        VK_FORMAT_FEATURE_TRANSFER_DST_BIT;
    // Mip generation is tried only when the format of texture_format_features[0] has every feature
    // that blits, copies and linear sampling need.
    if ((texture_format_features[0] & mip_features) == mip_features) {
        Image probe_image;
        Image chain;
        try {
            probe_image =
                image(2, 2, VK_FORMAT_R8G8B8A8_UNORM,
                      VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT,
                      VK_IMAGE_ASPECT_COLOR_BIT, 1, 1);
            // Set by hand so that generate_mips will try the blit on this probe image.
            probe_image.blit_supported = true;
            begin_upload(0);
            try {
                const VkImageSubresourceRange range{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
                VkImageMemoryBarrier barrier{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER};
                barrier.dstAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
                barrier.oldLayout = VK_IMAGE_LAYOUT_UNDEFINED;
                barrier.newLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
                barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
                barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
                barrier.image = probe_image.handle;
                barrier.subresourceRange = range;
                // The 2×2 image goes from UNDEFINED to TRANSFER_DST, is cleared to white, then
                // moves to SHADER_READ_ONLY for the fragment and compute stages.
                d.vkCmdPipelineBarrier(frame_command, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT,
                                       0, 0, nullptr, 0, nullptr, 1, &barrier);
                const VkClearColorValue white{{1.0f, 1.0f, 1.0f, 1.0f}};
                d.vkCmdClearColorImage(frame_command, probe_image.handle, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &white,
                                       1, &range);
                barrier.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
                barrier.dstAccessMask = VK_ACCESS_SHADER_READ_BIT;
                barrier.oldLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
                barrier.newLayout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
                d.vkCmdPipelineBarrier(frame_command, VK_PIPELINE_STAGE_TRANSFER_BIT,
                                       VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT | VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, 0,
                                       0, nullptr, 0, nullptr, 1, &barrier);
                finish_upload(nullptr);
            } catch (...) {
                // The half-recorded upload is abandoned before the error moves on to the outer
                // handler, which records the error and retires the images.
                abandon_upload();
                throw;
            }
            chain = generate_mips(probe_image, false);
            retire(probe_image);
            retire(chain);
            // Set only if the upload and generate_mips both succeeded.
            mip_generation_verified = true;
        } catch (const std::exception& error) {
            diagnostics.quality_fallback_reason = error.what();
            retire(probe_image);
            retire(chain);
        }
    }
    // Waits for any uploads still pending, which includes the probe above, so the device has
    // finished with their resources before this function returns.
    if (!pending_uploads.empty()) {
        ++diagnostics.upload_readiness_waits;
        retire_uploads(true);
    }

    // configured_graphics is changed only so that material_sampler builds a trilinear or
    // anisotropic sampler; the saved settings are put back whether or not that works.
    const quality::ResolvedGraphics kept = configured_graphics;
    try {
        if (mip_generation_verified) {
            configured_graphics.texture_filtering = quality::TextureFiltering::trilinear;
            material_sampler(SamplerState{0, 0, 0, 1, 1}, 2, true);
            capabilities.trilinear = true;
            // Anisotropy is tried only after trilinear has succeeded; if the anisotropic sampler
            // fails, trilinear stays reported and max_anisotropy stays as it was.
            if (sampler_anisotropy) {
                configured_graphics.texture_filtering = quality::TextureFiltering::anisotropic;
                configured_graphics.anisotropy = max_sampler_anisotropy;
                material_sampler(SamplerState{0, 0, 0, 1, 1}, 2, true);
                capabilities.max_anisotropy = max_sampler_anisotropy;
            }
        }
    } catch (const std::exception& error) {
        diagnostics.quality_fallback_reason = error.what();
    }
    configured_graphics = kept;
    raster_target->clear();
    capabilities_ready = true;
}

}  // namespace vrel::rendering
