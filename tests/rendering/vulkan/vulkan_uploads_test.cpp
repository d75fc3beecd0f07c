// Buffers, images, retained upload batches and texture uploads on the real
// lavapipe device, with the validation layer counting errors.

#include "app/quality/graphics_resolution.hpp"
#include "assets/gpu_image.hpp"
#include "assets/gpu_image_construction.hpp"
#include "assets/image.hpp"
#include "rendering/render_scene.hpp"
#include "rendering/vulkan/vulkan_scene.hpp"
#include "rendering/vulkan/vulkan_scene_impl.hpp"
#include "validated_scene.hpp"

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace vrel::rendering {

namespace {

using Image = VulkanScene::Impl::Image;

// Fills width * height * faces RGBA pixels with 0x80; the cast comes before the multiplication so
// the product is computed in std::size_t rather than 32-bit unsigned.
assets::Image rgba(std::uint32_t width, std::uint32_t height, std::uint32_t faces = 1) {
    assets::Image image;
    image.width = width;
    image.height = height;
    image.faces = faces;
    image.pixels.assign(static_cast<std::size_t>(width) * height * faces * 4, 0x80);
    return image;
}

class VulkanUploads : public ValidatedVulkanScene {
protected:
    // Runs the call and returns the message of any std::exception it throws, or "no error" when it
    // succeeds, so each refusal is checked as one string comparison.
    template <typename F>
    std::string failure(F&& call) {
        try {
            call();
        } catch (const std::exception& error) {
            return error.what();
        }
        return "no error";
    }
};

TEST_F(VulkanUploads, BuffersAreAtLeastFourBytesAndBatchesRetire) {
    // A zero-byte upload from a null source still yields a 4-byte buffer, with no mapping.
    VulkanScene::Impl::Buffer empty = impl->upload(nullptr, 0, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT);
    EXPECT_EQ(empty.size, 4u);
    EXPECT_EQ(empty.mapped, nullptr);
    // Read after the empty upload, so only the 12-byte upload's submission is compared.
    const std::uint64_t submissions = impl->diagnostics.upload_submissions;
    const std::uint32_t words[3] = {1, 2, 3};
    VulkanScene::Impl::Buffer three = impl->upload(words, sizeof(words), VK_BUFFER_USAGE_INDEX_BUFFER_BIT);
    EXPECT_EQ(three.size, 12u);
    EXPECT_EQ(impl->diagnostics.upload_submissions, submissions + 1);
    // Passing true drains every pending batch: nothing stays pending or retained, and completions
    // catch up with submissions.
    impl->retire_uploads(true);
    EXPECT_TRUE(impl->pending_uploads.empty());
    EXPECT_EQ(impl->retained_upload_bytes, 0u);
    EXPECT_EQ(impl->diagnostics.upload_completed, impl->diagnostics.upload_submissions);
    // destroy clears the handle of the buffer it is given, as the check below shows.
    impl->destroy(empty);
    impl->destroy(three);
    EXPECT_EQ(three.handle, VK_NULL_HANDLE);
}

TEST_F(VulkanUploads, DecodedImagesAndTheirStoredMips) {
    // Six square 4 x 4 faces form a cube with six layers and a face view separate from the
    // whole-image view.
    Image cube = impl->upload_texture(rgba(4, 4, 6));
    EXPECT_EQ(cube.layers, 6u);
    EXPECT_NE(cube.face_view, cube.view);
    impl->retire(cube);

    // Refused: faces that are not square (4 x 2 with six faces), a zero width, and a pixel buffer
    // one byte short of 2 * 2 * 4 = 16.
    EXPECT_EQ(failure([&] { impl->upload_texture(rgba(4, 2, 6)); }), "Invalid shared scene RGBA image");
    EXPECT_EQ(failure([&] { impl->upload_texture(rgba(0, 2)); }), "Invalid shared scene RGBA image");
    assets::Image short_pixels = rgba(2, 2);
    short_pixels.pixels.pop_back();
    EXPECT_EQ(failure([&] { impl->upload_texture(short_pixels); }), "Invalid shared scene RGBA image");

    assets::Image mipped = rgba(4, 2);
    // Stored levels 2 x 1 at byte 0 (8 bytes) and 1 x 1 at byte 8 (4 bytes) fill the 12
    // lower-level bytes; with the 4 x 2 base that makes three levels.
    mipped.levels = {{2, 1, 0}, {1, 1, 8}};
    mipped.lower_level_bytes.assign(12, 0x40);
    Image levels = impl->upload_texture(mipped);
    EXPECT_EQ(levels.levels, 3u);
    impl->retire(levels);
    assets::Image wrong_size = mipped;
    // Below a 4 x 2 base the next level must be 2 x 1, so width 3 is refused.
    wrong_size.levels[0].width = 3;
    EXPECT_EQ(failure([&] { impl->upload_texture(wrong_size); }), "Invalid stored source image mip");
    assets::Image past_end = mipped;
    // A 1 x 1 level at offset 9 would end at 13, past the 12 stored bytes.
    past_end.levels[1].offset = 9;
    EXPECT_EQ(failure([&] { impl->upload_texture(past_end); }), "Invalid stored source image mip");
    // None of the refused uploads leaves an upload batch open.
    EXPECT_FALSE(impl->current_upload.has_value());
}

TEST_F(VulkanUploads, GpuMipChainsAndTheirRefusals) {
    Image wide = impl->upload_texture(rgba(256, 64));
    ASSERT_TRUE(wide.blit_supported);
    const std::uint64_t images = impl->diagnostics.generated_mip_images;
    // 256 x 64 needs log2(256) + 1 = 9 levels to reach 1 x 1, generated on the device from the
    // single uploaded level.
    Image chain = impl->generate_mips(wide, true);
    EXPECT_EQ(chain.levels, 9u);
    EXPECT_EQ(chain.source_levels, 1u);
    EXPECT_EQ(impl->diagnostics.generated_mip_images, images + 1);
    const std::string refused = "Source image cannot build a complete GPU filtering mip chain";
    // A chain that is already complete, and a 1 x 1 image with nothing below it, are both refused.
    EXPECT_EQ(failure([&] { impl->generate_mips(chain, true); }), refused);
    Image single = impl->upload_texture(rgba(1, 1));
    EXPECT_EQ(failure([&] { impl->generate_mips(single, true); }), refused);
    for (Image* image : {&wide, &chain, &single}) impl->retire(*image);
}

TEST_F(VulkanUploads, RetiringIntoAFullBatchDrainsEverything) {
    Image first = impl->upload_texture(rgba(2, 2));
    Image second = impl->upload_texture(rgba(2, 2));
    Image third = impl->upload_texture(rgba(2, 2));
    Image fourth = impl->upload_texture(rgba(2, 2));
    Image fifth = impl->upload_texture(rgba(2, 2));
    Image last = impl->upload_texture(rgba(2, 2));
    // Whatever already finished may have retired; keep one batch pending.
    impl->retire(last);
    if (impl->pending_uploads.empty()) {
        for (Image* image : {&first, &second, &third, &fourth, &fifth}) impl->retire(*image);
        GTEST_SKIP() << "every batch finished before the retirement";
    }
    // With a batch still pending, retiring first and second is expected to cost exactly one
    // readiness wait and to leave no batch pending.
    const std::uint64_t waits = impl->diagnostics.upload_readiness_waits;
    impl->retire(first);
    impl->retire(second);
    EXPECT_EQ(impl->diagnostics.upload_readiness_waits, waits + 1);
    EXPECT_TRUE(impl->pending_uploads.empty());
    impl->retire(third);
    impl->retire(fourth);
    impl->retire(fifth);
}

TEST_F(VulkanUploads, NativeTexturesKeepTheirFormatAndRefuseBadLevels) {
    // An RGBA8 GPU image is uploaded in its own format, without conversion.
    const assets::GpuImage native = assets::gpu_image_from_image(rgba(8, 4), {});
    const std::uint64_t counted = impl->diagnostics.native_texture_images;
    Image stored = impl->upload_gpu_texture(native);
    EXPECT_EQ(stored.format, VK_FORMAT_R8G8B8A8_UNORM);
    EXPECT_EQ(impl->diagnostics.native_texture_images, counted + 1);
    impl->retire(stored);

    // A 4 x 4 BC1 texture with its 2 x 2 and 1 x 1 levels, one block each,
    // whose second level starts inside the first.
    assets::GpuImage bc1;
    bc1.width = 4;
    bc1.height = 4;
    bc1.format = assets::GpuImageFormat::bc1;
    bc1.storage.assign(24, 0x11);
    // Level 1 starts at byte 4, inside level 0's bytes 0 to 8, while level 2 at 16 ends exactly at
    // the 24-byte storage end.
    bc1.levels = {{4, 4, 0, 8, 8, 8}, {2, 2, 4, 8, 8, 8}, {1, 1, 16, 8, 8, 8}};
    // The overlap refusal is asserted only when the device reports BC compression and the
    // format-feature entry tested is nonzero.
    if (impl->texture_compression_bc && impl->texture_format_features[3] != 0) {
        EXPECT_EQ(failure([&] { impl->upload_gpu_texture(bc1); }), "Invalid native source mip byte ranges");
    }
    assets::GpuImage no_levels = bc1;
    no_levels.levels.clear();
    // No levels at all, or a fourth level after a 4 x 4 chain already ends at 1 x 1, both fail the
    // metadata check.
    EXPECT_EQ(failure([&] { impl->upload_gpu_texture(no_levels); }), "Invalid native source image metadata");
    assets::GpuImage too_many = bc1;
    too_many.levels.push_back({1, 1, 24, 8, 8, 8});
    EXPECT_EQ(failure([&] { impl->upload_gpu_texture(too_many); }), "Invalid native source image metadata");
    EXPECT_FALSE(impl->current_upload.has_value());
}

// Fences the test has not waited for read as unfinished, so upload batches
// stay pending however fast the device is; waiting for one makes its real
// status visible again.
PFN_vkGetFenceStatus real_fence_status = nullptr;
PFN_vkWaitForFences real_wait_for_fences = nullptr;
std::vector<VkFence> waited_fences;

// Reports VK_NOT_READY for every fence not yet passed to the wait function, and the real status
// for those that were.
VKAPI_ATTR VkResult VKAPI_CALL held_fence_status(VkDevice device, VkFence fence) {
    if (std::find(waited_fences.begin(), waited_fences.end(), fence) == waited_fences.end()) return VK_NOT_READY;
    return real_fence_status(device, fence);
}

// Records each waited fence before forwarding, so later status queries for it get the device's
// real answer.
VKAPI_ATTR VkResult VKAPI_CALL recorded_wait(VkDevice device, std::uint32_t count, const VkFence* fences, VkBool32 all,
                                             std::uint64_t timeout) {
    waited_fences.insert(waited_fences.end(), fences, fences + count);
    return real_wait_for_fences(device, count, fences, all, timeout);
}

TEST_F(VulkanUploads, SixteenPendingBatchesMakeTheNextWaitForTheOldest) {
    // Drains first so no earlier batch counts toward the sixteen.
    impl->retire_uploads(true);
    real_fence_status = impl->dispatch.vkGetFenceStatus;
    real_wait_for_fences = impl->dispatch.vkWaitForFences;
    waited_fences.clear();
    // Swaps the scene's dispatched entry points so no batch can look finished unless it was waited
    // on.
    impl->dispatch.vkGetFenceStatus = held_fence_status;
    impl->dispatch.vkWaitForFences = recorded_wait;
    const std::uint64_t waits = impl->diagnostics.upload_backpressure_waits;
    const std::uint32_t word = 7;
    std::vector<VulkanScene::Impl::Buffer> buffers;
    // Sixteen one-word uploads stay pending without a wait, since every fence reads as not ready.
    for (int i = 0; i < 16; ++i) buffers.push_back(impl->upload(&word, 4, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT));
    EXPECT_EQ(impl->pending_uploads.size(), 16u);
    EXPECT_EQ(impl->diagnostics.upload_backpressure_waits, waits);
    // The seventeenth upload finds sixteen pending and waits for one fence, the oldest; that batch
    // retires and the new one takes its place, so the count stays at 16.
    buffers.push_back(impl->upload(&word, 4, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT));
    EXPECT_EQ(impl->diagnostics.upload_backpressure_waits, waits + 1);
    EXPECT_EQ(waited_fences.size(), 1u) << "only the oldest batch was waited for";
    EXPECT_EQ(impl->pending_uploads.size(), 16u);
    EXPECT_EQ(impl->diagnostics.upload_peak_pending, 16u);
    // The real functions go back before the final drain, so it and the buffer destruction use the
    // device's own fence status.
    impl->dispatch.vkGetFenceStatus = real_fence_status;
    impl->dispatch.vkWaitForFences = real_wait_for_fences;
    impl->retire_uploads(true);
    for (auto& buffer : buffers) impl->destroy(buffer);
}

// Without BC compression a BC3 texture is decoded and uploaded as RGBA8, and
// counted as a precision fallback.
TEST_F(VulkanUploads, BlockCompressedTexturesDecodeWithoutTheFeature) {
    assets::GpuImage bc3;
    bc3.width = 4;
    bc3.height = 4;
    bc3.format = assets::GpuImageFormat::bc3;
    bc3.source_format = static_cast<std::uint8_t>(assets::ImageSourceFormat::dds);
    // A DDS file of one opaque red 4 x 4 DXT5 block, as the image was read.
    bc3.storage.assign(128, 0);
    // Writes a 32-bit value at the byte offset, least significant byte first.
    const auto put = [&](std::size_t at, std::uint32_t value) {
        for (int i = 0; i < 4; ++i) bc3.storage[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
    };
    put(0, 0x20534444);
    put(4, 124);
    put(8, 0x1 | 0x2 | 0x4 | 0x1000 | 0x80000);
    put(12, 4);
    put(16, 4);
    put(20, 16);
    put(76, 32);
    put(80, 0x4);
    put(84, 0x35545844);
    put(108, 0x1000);
    // One 16-byte block is appended right after the 128 bytes written above, which is where the
    // single level starts.
    bc3.storage.insert(bc3.storage.end(), {255, 255, 0, 0, 0, 0, 0, 0, 0x00, 0xF8, 0x00, 0xF8, 0, 0, 0, 0});
    bc3.levels = {{4, 4, 128, 16, 16, 16}};
    const bool device_bc = impl->texture_compression_bc;
    // Clearing the flag forces the decode path on any device; the device's value is put back
    // straight after the call.
    impl->texture_compression_bc = false;
    const std::uint64_t fallbacks = impl->diagnostics.texture_precision_fallbacks;
    Image decoded = impl->upload_gpu_texture(bc3);
    impl->texture_compression_bc = device_bc;
    EXPECT_EQ(decoded.format, VK_FORMAT_R8G8B8A8_UNORM);
    EXPECT_EQ(impl->diagnostics.texture_precision_fallbacks, fallbacks + 1);
    impl->retire(decoded);
}

// Internal HDR runs only at the sample counts its colour format was proven
// with: four samples asked for on a device whose HDR target takes one fall
// back to one, with the sample-count fallback bit.
TEST_F(VulkanUploads, InternalHdrFallsBackToTheSampleCountsItsTargetTakes) {
    RenderScene empty;
    scene->prepare_scene(empty);
    quality::GraphicSettings settings;
    settings.preset = quality::Preset::custom;
    settings.msaa = 4;
    settings.internal_hdr = true;
    scene->configure_graphics(settings);
    // Skipped unless the device first grants four-sample internal HDR, so any fallback below comes
    // only from the narrowed mask.
    if (!scene->resolved_quality().internal_hdr || scene->resolved_quality().samples != 4)
        GTEST_SKIP() << "the device offers no four-sample internal HDR";
    // A mask of 1 leaves the HDR target only the single-sample count, so the four samples asked
    // for must fall back.
    impl->hdr_sample_mask = 1;
    scene->configure_graphics(settings);
    EXPECT_EQ(scene->resolved_quality().samples, 1u);
    EXPECT_NE(scene->resolved_quality().fallbacks & quality::fallback_samples, 0u);
    EXPECT_TRUE(scene->resolved_quality().internal_hdr);
}

}  // namespace
}  // namespace vrel::rendering
