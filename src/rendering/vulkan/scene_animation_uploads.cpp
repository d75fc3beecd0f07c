// The copies of animated vertices and of generated or re-posed tangents into
// the cached batches' device buffers, recorded before the scene pass, and the
// revisions the batches take once the frame is submitted.

#include <cstring>
#include <stdexcept>

#include "rendering/vulkan/vulkan_scene_impl.hpp"

namespace vrel::rendering {
namespace {

// Marked noreturn so the checks below can call it as their last statement.
[[noreturn]] void fail(const char* message) {
    throw std::runtime_error(message);
}

// Copies the first bytes bytes of staging to offset 0 of target, then barriers the whole target.
// The barrier waits for the transfer and makes it visible to readers at every later pipeline
// stage.
void copy_with_barrier(VkCommandBuffer command, const VulkanSceneBuffer& staging, const VulkanSceneBuffer& target,
                       std::uint64_t bytes, VkAccessFlags readers) {
    const VulkanDispatch& d = *vrel_active_vulkan_dispatch;
    const VkBufferCopy region{0, 0, bytes};
    d.vkCmdCopyBuffer(command, staging.handle, target.handle, 1, &region);
    VkBufferMemoryBarrier barrier{VK_STRUCTURE_TYPE_BUFFER_MEMORY_BARRIER};
    barrier.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
    barrier.dstAccessMask = readers;
    barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.buffer = target.handle;
    barrier.size = VK_WHOLE_SIZE;
    d.vkCmdPipelineBarrier(command, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, 0, 0, nullptr,
                           1, &barrier, 0, nullptr);
}

}  // namespace

// copies and bytes report what this call recorded and are zero when there is no prepared scene.
// cached_batches[k] is paired with scene.batches[k], so both must follow the same batch order.
void VulkanScene::Impl::record_animated_uploads(std::uint64_t& copies, std::uint64_t& bytes) {
    copies = 0;
    bytes = 0;
    if (prepared_scene == nullptr) return;
    const RenderScene& scene = *prepared_scene;
    // Acceleration-structure reads are added only when ray tracing is on, because the structures
    // are built from the same vertex buffers.
    const VkAccessFlags vertex_readers =
        VK_ACCESS_VERTEX_ATTRIBUTE_READ_BIT | VK_ACCESS_SHADER_READ_BIT |
        (ray_tracing_features ? VkAccessFlags{VK_ACCESS_ACCELERATION_STRUCTURE_READ_BIT_KHR} : VkAccessFlags{0});

    for (std::size_t k = 0; k < cached_batches.size(); ++k) {
        const CachedBatch& record = cached_batches[k];
        const SceneBatch& batch = scene.batches[k];
        // A batch whose revision matches the one it took at submission has nothing new to upload.
        if (batch.revision == record.vertex_revision) continue;
        if (batch.vertices != record.source_vertices || batch.vertex_count != record.vertex_count ||
            batch.indices != record.source_indices || batch.index_count != record.index_count)
            fail("Shared animation changed immutable mesh topology");
        // Every index is checked against vertex_count before any vertex is copied.
        for (std::uint64_t i = 0; i < batch.index_count; ++i)
            if (batch.indices[i] >= batch.vertex_count) fail("Shared animation index exceeds vertex allocation");
        if ((batch.uv1_count != 0 && batch.uv1_count != batch.vertex_count) ||
            (batch.tangent_count != 0 && batch.tangent_count != batch.vertex_count))
            fail("Shared animation auxiliary UV vertex count mismatch");
        // A batch whose vertex array nothing rewrites changed only its tangents.
        if (!batch_animates(scene, k)) continue;
        // Each vertex takes 32 bytes: 1000 vertices are copied as 32000 bytes.
        const std::uint64_t size = batch.vertex_count * 32;
        if (record.pose_staging.mapped != nullptr) {
            if (record.pose_staging.size < size || record.vertices.size < size)
                fail("Shared animation changed immutable vertex allocation");
            std::memcpy(record.pose_staging.mapped, batch.vertices, size);
            copy_with_barrier(frame_command, record.pose_staging, record.vertices, size, vertex_readers);
            ++copies;
            bytes += size;
            continue;
        }
        // Without staging the batch borrows the buffer of the animated batch that owns those vertices.
        bool lent_by_animated_owner = false;
        // Only earlier batches are searched, so a borrowed buffer counts only if its owner comes
        // before the borrower; the first match decides.
        for (std::size_t j = 0; j < k; ++j) {
            const CachedBatch& owner = cached_batches[j];
            if (owner.owns_vertices && owner.source_vertices == batch.vertices &&
                owner.vertex_count == batch.vertex_count) {
                lent_by_animated_owner = owner.pose_staging.mapped != nullptr;
                break;
            }
        }
        // A batch that owns its vertices but has no staging buffer is an error, and so is a
        // borrower whose owner has no staging buffer.
        if (record.owns_vertices || !lent_by_animated_owner)
            fail("Shared animation changed immutable vertex allocation");
    }

    for (std::size_t k = 0; k < cached_batches.size(); ++k) {
        const CachedBatch& record = cached_batches[k];
        const SceneBatch& batch = scene.batches[k];
        if (!record.owns_tangents || record.tangents.handle == VK_NULL_HANDLE ||
            batch.revision == record.tangent_revision || batch.tangent_count == 0 || batch.tangents == nullptr)
            continue;
        // Each tangent takes 16 bytes, and the tangent count must equal both the batch's current
        // and cached vertex counts.
        const std::uint64_t size = batch.tangent_count * 16;
        if (batch.tangent_count != batch.vertex_count || batch.tangent_count != record.vertex_count ||
            record.tangent_staging.mapped == nullptr || record.tangent_staging.size < size ||
            record.tangents.size < size)
            fail("Animation changed immutable tangent allocation");
        std::memcpy(record.tangent_staging.mapped, batch.tangents, size);
        copy_with_barrier(frame_command, record.tangent_staging, record.tangents, size,
                          VK_ACCESS_VERTEX_ATTRIBUTE_READ_BIT | VK_ACCESS_SHADER_READ_BIT);
        ++copies;
        bytes += size;
    }
}

// Called once the frame is submitted. Both revisions take the batch's current revision, so the
// next record_animated_uploads skips batches that have not changed since. If this call is skipped,
// the same uploads are recorded again.
void VulkanScene::Impl::batches_submitted() noexcept {
    if (prepared_scene == nullptr) return;
    for (std::size_t k = 0; k < cached_batches.size(); ++k) {
        cached_batches[k].vertex_revision = prepared_scene->batches[k].revision;
        cached_batches[k].tangent_revision = prepared_scene->batches[k].revision;
    }
}

}  // namespace vrel::rendering
