/*
 * Creates Vulkan buffers and images and streams data to the GPU in retained upload batches.
 * begin_upload waits under backpressure, points frame_command at a fresh command buffer and opens
 * timestamps. Callers then record copies into frame_command. finish_upload submits the batch with
 * a fence and queues it in pending_uploads, while abandon_upload drops it on failure.
 * retire_uploads frees batches oldest first once their fences signal, together with their staging
 * buffer and any images that retire parked on them, and retained_upload_bytes tracks the staging
 * memory still held by pending batches for the byte window.
 */
#include "rendering/vulkan/vulkan_errors.hpp"
#include "rendering/vulkan/device_memory.hpp"
#include "rendering/vulkan/vulkan_scene_impl.hpp"

#include <algorithm>
#include <cstring>
#include <utility>

namespace vrel::rendering {

namespace {

// Timestamps only count valid_bits bits, so the difference is masked to undo wraparound before it
// is scaled by period. With 8 valid bits, start 250 and end 4 give (4 - 250) & 255 = 10 ticks.
// Shifting by 64 is undefined, so 64 or more bits take the full mask instead.
std::uint64_t masked_duration(std::uint64_t start, std::uint64_t end, std::uint32_t valid_bits, float period) {
    const std::uint64_t mask = valid_bits >= 64 ? ~0ull : (1ull << valid_bits) - 1;
    return static_cast<std::uint64_t>(static_cast<double>((end - start) & mask) * static_cast<double>(period));
}

}  // namespace

// Throws rather than returning an empty index, so the allocation helpers can use the result
// directly.
std::uint32_t VulkanScene::Impl::memory_type(std::uint32_t allowed, VkMemoryPropertyFlags properties) const {
    if (const auto type = find_memory_type(physical_device, allowed, properties)) return *type;
    throw VulkanUnavailableError("Required Vulkan memory type unavailable");
}

VulkanScene::Impl::Buffer VulkanScene::Impl::buffer(std::uint64_t size, VkBufferUsageFlags usage,
                                                    VkMemoryPropertyFlags properties) {
    const VulkanDispatch& d = *vrel_active_vulkan_dispatch;
    Buffer result;
    // The size is raised to at least 4 bytes because Vulkan rejects zero-sized buffers; upload
    // copies max(bytes, 4) to match.
    result.size = std::max<std::uint64_t>(size, 4);
    try {
        VkBufferCreateInfo info{VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
        info.size = result.size;
        info.usage = usage;
        info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
        check(d.vkCreateBuffer(device, &info, nullptr, &result.handle), "create buffer");
        VkMemoryRequirements requirements{};
        d.vkGetBufferMemoryRequirements(device, result.handle, &requirements);
        VkMemoryAllocateFlagsInfo flags{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_FLAGS_INFO};
        flags.flags = VK_MEMORY_ALLOCATE_DEVICE_ADDRESS_BIT;
        VkMemoryAllocateInfo allocate{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
        // The device-address allocate flag is chained only when the usage asks for shader device
        // addresses.
        if ((usage & VK_BUFFER_USAGE_SHADER_DEVICE_ADDRESS_BIT) != 0) allocate.pNext = &flags;
        allocate.allocationSize = requirements.size;
        allocate.memoryTypeIndex = memory_type(requirements.memoryTypeBits, properties);
        check(d.vkAllocateMemory(device, &allocate, nullptr, &result.memory), "allocate buffer");
        check(d.vkBindBufferMemory(device, result.handle, result.memory, 0), "bind buffer");
        // Host-visible memory stays mapped for the buffer's whole life, and destroy unmaps it.
        if ((properties & VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT) != 0)
            check(d.vkMapMemory(device, result.memory, 0, VK_WHOLE_SIZE, 0, &result.mapped), "map buffer");
    } catch (...) {
        // destroy skips handles that are still null, so a half-built buffer is torn down from
        // whichever step failed.
        destroy(result);
        throw;
    }
    return result;
}

VulkanScene::Impl::Image VulkanScene::Impl::image(std::uint32_t width, std::uint32_t height, VkFormat format,
                                                  VkImageUsageFlags usage, VkImageAspectFlags aspect,
                                                  std::uint32_t levels, std::uint32_t layers) {
    const VulkanDispatch& d = *vrel_active_vulkan_dispatch;
    Image result;
    result.format = format;
    result.width = width;
    result.height = height;
    result.levels = levels;
    result.source_levels = levels;
    result.layers = layers;
    try {
        VkImageCreateInfo info = image_2d_info(format, {width, height}, levels, layers, VK_SAMPLE_COUNT_1_BIT, usage);
        // Six layers are treated as a cube map: the image is made cube compatible, the main view
        // is a cube view, and a second 2D view of the first face is created below. Other layer
        // counts above 1 get a 2D array view.
        info.flags = layers == 6 ? VK_IMAGE_CREATE_CUBE_COMPATIBLE_BIT : 0;
        check(d.vkCreateImage(device, &info, nullptr, &result.handle), "create image");
        VkMemoryRequirements requirements{};
        d.vkGetImageMemoryRequirements(device, result.handle, &requirements);
        VkMemoryAllocateInfo allocate{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
        allocate.allocationSize = requirements.size;
        allocate.memoryTypeIndex = memory_type(requirements.memoryTypeBits, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
        check(d.vkAllocateMemory(device, &allocate, nullptr, &result.memory), "allocate image");
        check(d.vkBindImageMemory(device, result.handle, result.memory, 0), "bind image");
        VkImageViewCreateInfo view{VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
        view.image = result.handle;
        view.viewType = layers == 1   ? VK_IMAGE_VIEW_TYPE_2D
                        : layers == 6 ? VK_IMAGE_VIEW_TYPE_CUBE
                                      : VK_IMAGE_VIEW_TYPE_2D_ARRAY;
        view.format = format;
        view.subresourceRange = {aspect, 0, levels, 0, layers};
        check(d.vkCreateImageView(device, &view, nullptr, &result.view), "create image view");
        if (layers == 6) {
            view.viewType = VK_IMAGE_VIEW_TYPE_2D;
            view.subresourceRange = {aspect, 0, levels, 0, 1};
            check(d.vkCreateImageView(device, &view, nullptr, &result.face_view), "create cube first-face view");
        } else {
            // Otherwise face_view aliases view, and destroy checks for this so the one view is not
            // destroyed twice.
            result.face_view = result.view;
        }
    } catch (...) {
        destroy(result);
        throw;
    }
    return result;
}

void VulkanScene::Impl::destroy(Buffer& target) noexcept {
    if (device != VK_NULL_HANDLE) {
        const VulkanDispatch& d = *vrel_active_vulkan_dispatch;
        // Memory is unmapped before it is freed. With no device the handles are only forgotten.
        if (target.mapped != nullptr && target.memory != VK_NULL_HANDLE) d.vkUnmapMemory(device, target.memory);
        if (target.handle != VK_NULL_HANDLE) d.vkDestroyBuffer(device, target.handle, nullptr);
        if (target.memory != VK_NULL_HANDLE) d.vkFreeMemory(device, target.memory, nullptr);
    }
    // Resetting to an empty value makes a second destroy of the same target do nothing.
    target = Buffer{};
}

void VulkanScene::Impl::destroy(Image& target) noexcept {
    if (device != VK_NULL_HANDLE) {
        const VulkanDispatch& d = *vrel_active_vulkan_dispatch;
        if (target.face_view != VK_NULL_HANDLE && target.face_view != target.view)
            d.vkDestroyImageView(device, target.face_view, nullptr);
        if (target.view != VK_NULL_HANDLE) d.vkDestroyImageView(device, target.view, nullptr);
        if (target.handle != VK_NULL_HANDLE) d.vkDestroyImage(device, target.handle, nullptr);
        if (target.memory != VK_NULL_HANDLE) d.vkFreeMemory(device, target.memory, nullptr);
    }
    target = Image{};
}

void VulkanScene::Impl::release_upload(PendingUpload& upload) noexcept {
    destroy(upload.staging);
    for (Image& retired : upload.retired) destroy(retired);
    if (device != VK_NULL_HANDLE) {
        const VulkanDispatch& d = *vrel_active_vulkan_dispatch;
        if (upload.timestamps != VK_NULL_HANDLE) d.vkDestroyQueryPool(device, upload.timestamps, nullptr);
        if (upload.fence != VK_NULL_HANDLE) d.vkDestroyFence(device, upload.fence, nullptr);
        if (upload.command != VK_NULL_HANDLE) d.vkFreeCommandBuffers(device, command_pool, 1, &upload.command);
    }
    upload = PendingUpload{};
}

void VulkanScene::Impl::abandon_upload() noexcept {
    if (!current_upload) return;
    // Restores the command buffer that was current before begin_upload and frees the unsubmitted
    // batch. Does nothing when no batch is open.
    frame_command = saved_frame_command;
    saved_frame_command = VK_NULL_HANDLE;
    release_upload(*current_upload);
    current_upload.reset();
}

void VulkanScene::Impl::begin_upload(std::uint64_t staging_bytes) {
    const VulkanDispatch& d = *vrel_active_vulkan_dispatch;
    // Frees finished batches first, so their bytes and count no longer press on the limits below.
    retire_uploads(false);
    // Waits on the oldest fence while the pending count is at its bound or the staging bytes would
    // not fit in what is left of the byte window. std::min stops the subtraction underflowing when
    // retained bytes already exceed the window. With a window of 64, 48 retained and 20 requested,
    // 20 > 16, so it waits. Once the queue is empty the loop ends, so an upload larger than the
    // whole window still proceeds.
    while (!pending_uploads.empty() &&
           (pending_uploads.size() >= upload_pending_bound ||
            staging_bytes > upload_byte_window - std::min(retained_upload_bytes, upload_byte_window))) {
        ++diagnostics.upload_backpressure_waits;
        check(d.vkWaitForFences(device, 1, &pending_uploads.front().fence, VK_TRUE, UINT64_MAX),
              "wait oldest upload under pressure");
        retire_uploads(false);
    }
    current_upload.emplace();
    PendingUpload& batch = *current_upload;
    // From here on frame_command points at the batch's command buffer, so recording helpers write
    // into the upload. The previous buffer is saved for finish_upload or abandon_upload to
    // restore.
    saved_frame_command = frame_command;
    try {
        VkCommandBufferAllocateInfo allocate{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
        allocate.commandPool = command_pool;
        allocate.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
        allocate.commandBufferCount = 1;
        check(d.vkAllocateCommandBuffers(device, &allocate, &batch.command), "allocate retained upload command");
        VkFenceCreateInfo fence{VK_STRUCTURE_TYPE_FENCE_CREATE_INFO};
        // The fence starts unsignalled; the submit in finish_upload signals it.
        check(d.vkCreateFence(device, &fence, nullptr, &batch.fence), "create retained upload fence");
        frame_command = batch.command;
        VkCommandBufferBeginInfo begin{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
        begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
        check(d.vkBeginCommandBuffer(batch.command, &begin), "begin upload");
        // Timing is skipped when no timestamp bits are valid. The pool is reset inside the command
        // buffer before query 0 is written at the top of the pipe.
        if (timestamp_valid_bits != 0) {
            VkQueryPoolCreateInfo pool{VK_STRUCTURE_TYPE_QUERY_POOL_CREATE_INFO};
            pool.queryType = VK_QUERY_TYPE_TIMESTAMP;
            pool.queryCount = 2;
            check(d.vkCreateQueryPool(device, &pool, nullptr, &batch.timestamps), "create upload timestamp pool");
            d.vkCmdResetQueryPool(batch.command, batch.timestamps, 0, 2);
            d.vkCmdWriteTimestamp(batch.command, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, batch.timestamps, 0);
        }
    } catch (...) {
        abandon_upload();
        throw;
    }
}

// Requires a batch opened by begin_upload. If submission throws, staging has not been taken yet,
// so the caller can still free it.
void VulkanScene::Impl::finish_upload(Buffer* staging) {
    const VulkanDispatch& d = *vrel_active_vulkan_dispatch;
    PendingUpload& batch = *current_upload;
    if (batch.timestamps != VK_NULL_HANDLE)
        d.vkCmdWriteTimestamp(batch.command, VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT, batch.timestamps, 1);
    check(d.vkEndCommandBuffer(batch.command), "end upload");
    VkSubmitInfo submit{VK_STRUCTURE_TYPE_SUBMIT_INFO};
    submit.commandBufferCount = 1;
    submit.pCommandBuffers = &batch.command;
    check(d.vkQueueSubmit(graphics_queue, 1, &submit, batch.fence), "submit retained upload");
    // Takes ownership of the staging buffer and leaves the caller's copy empty, so the buffer
    // lives until the batch retires.
    if (staging != nullptr) batch.staging = std::exchange(*staging, Buffer{});
    ++diagnostics.upload_submissions;
    retained_upload_bytes += batch.staging.size;
    diagnostics.upload_bytes += batch.staging.size;
    pending_uploads.push_back(std::move(batch));
    current_upload.reset();
    frame_command = saved_frame_command;
    saved_frame_command = VK_NULL_HANDLE;
    diagnostics.upload_peak_pending = std::max<std::uint64_t>(diagnostics.upload_peak_pending, pending_uploads.size());
    diagnostics.upload_peak_bytes = std::max(diagnostics.upload_peak_bytes, retained_upload_bytes);
}

// Retires strictly oldest first. Without waiting, it stops at the first unfinished fence even if
// later batches are done; with wait set, it drains the whole queue.
void VulkanScene::Impl::retire_uploads(bool wait) {
    const VulkanDispatch& d = *vrel_active_vulkan_dispatch;
    while (!pending_uploads.empty()) {
        PendingUpload& batch = pending_uploads.front();
        if (wait) {
            check(d.vkWaitForFences(device, 1, &batch.fence, VK_TRUE, UINT64_MAX), "drain retained upload");
        } else {
            const VkResult status = d.vkGetFenceStatus(device, batch.fence);
            if (status == VK_NOT_READY) return;
            check(status, "query retained upload fence");
        }
        if (batch.timestamps != VK_NULL_HANDLE) {
            std::uint64_t stamps[2]{};
            // Both stamps are read as 64-bit values with an 8-byte stride. The fence has already
            // signalled, so the results are available.
            check(d.vkGetQueryPoolResults(device, batch.timestamps, 0, 2, sizeof(stamps), stamps, 8,
                                          VK_QUERY_RESULT_64_BIT),
                  "read upload GPU timestamps");
            const std::uint64_t ns = masked_duration(stamps[0], stamps[1], timestamp_valid_bits, timestamp_period);
            upload_ring.push(ns);
            diagnostics.upload_gpu_total_ns += ns;
            ++diagnostics.upload_gpu_samples;
        }
        // std::min keeps the running total from underflowing.
        retained_upload_bytes -= std::min(retained_upload_bytes, batch.staging.size);
        release_upload(batch);
        pending_uploads.pop_front();
        ++diagnostics.upload_completed;
    }
}

// An image with no handle, view or memory is ignored.
void VulkanScene::Impl::retire(Image& target) {
    if (target.handle == VK_NULL_HANDLE && target.view == VK_NULL_HANDLE && target.memory == VK_NULL_HANDLE) return;
    // While uploads are pending, destruction is deferred by parking the image in a free retired
    // slot of the newest batch, and release_upload destroys it when that batch retires. A slot
    // counts as free when its handle and memory are null.
    if (!pending_uploads.empty()) {
        for (Image& slot : pending_uploads.back().retired) {
            if (slot.handle == VK_NULL_HANDLE && slot.memory == VK_NULL_HANDLE) {
                slot = std::exchange(target, Image{});
                return;
            }
        }
        // With no free slot, every pending upload is waited for, and then the image is destroyed
        // at once.
        ++diagnostics.upload_readiness_waits;
        retire_uploads(true);
    }
    destroy(target);
}

VulkanScene::Impl::Buffer VulkanScene::Impl::upload(const void* data, std::uint64_t bytes, VkBufferUsageFlags usage) {
    const VulkanDispatch& d = *vrel_active_vulkan_dispatch;
    // Staging memory is host-coherent, so the memcpy needs no explicit flush.
    Buffer staging = buffer(bytes, VK_BUFFER_USAGE_TRANSFER_SRC_BIT,
                            VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
    Buffer result;
    try {
        // Zero bytes skip the memcpy, so data is not read.
        if (bytes != 0) std::memcpy(staging.mapped, data, bytes);
        result = buffer(bytes, usage | VK_BUFFER_USAGE_TRANSFER_DST_BIT, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
        // The batch is opened only after both buffers exist, so an allocation failure needs no
        // batch cleanup.
        begin_upload(staging.size);
        try {
            const VkBufferCopy region{0, 0, std::max<std::uint64_t>(bytes, 4)};
            d.vkCmdCopyBuffer(frame_command, staging.handle, result.handle, 1, &region);
            // The barrier makes the transfer write visible to index, vertex attribute and shader
            // reads at any later stage. When ray tracing features are present, it also covers
            // acceleration-structure reads.
            VkBufferMemoryBarrier barrier{VK_STRUCTURE_TYPE_BUFFER_MEMORY_BARRIER};
            barrier.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
            barrier.dstAccessMask =
                VK_ACCESS_INDEX_READ_BIT | VK_ACCESS_VERTEX_ATTRIBUTE_READ_BIT | VK_ACCESS_SHADER_READ_BIT;
            if (ray_tracing_features) barrier.dstAccessMask |= VK_ACCESS_ACCELERATION_STRUCTURE_READ_BIT_KHR;
            barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
            barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
            barrier.buffer = result.handle;
            barrier.size = VK_WHOLE_SIZE;
            d.vkCmdPipelineBarrier(frame_command, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, 0,
                                   0, nullptr, 1, &barrier, 0, nullptr);
            finish_upload(&staging);
        } catch (...) {
            abandon_upload();
            throw;
        }
    } catch (...) {
        destroy(staging);
        destroy(result);
        throw;
    }
    return result;
}

}  // namespace vrel::rendering
