// The ray-tracing pass's descriptor sets and its screen-sized images: the
// ray output, the history images of both parities and the intermediate
// images of high denoising.

#include "rendering/vulkan/ray_tracing_impl.hpp"
#include "rendering/vulkan/vulkan_dispatch.hpp"

#include <deque>
#include <stdexcept>
#include <vector>

namespace vrel::rendering {

namespace {

constexpr VkDescriptorType cis = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
constexpr VkDescriptorType storage_image = VK_DESCRIPTOR_TYPE_STORAGE_IMAGE;
constexpr VkDescriptorType storage_buffer = VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;

// Binding types of rt.comp, by binding number.
constexpr VkDescriptorType rt_types[14] = {
    VK_DESCRIPTOR_TYPE_ACCELERATION_STRUCTURE_KHR,
    cis,
    cis,
    cis,
    storage_image,
    storage_buffer,
    storage_buffer,
    cis,
    storage_buffer,
    VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER,
    cis,
    cis,
    cis,
    cis};

// Binding types of temporal.comp, by binding number.
constexpr VkDescriptorType temporal_types[13] = {cis,           cis,           cis, cis,          cis, cis,
                                                 storage_image, storage_image, storage_image, cis, cis,
                                                 storage_image, storage_buffer};

// Collects image writes so that their infos stay in place until the update.
class DescriptorWrites {
public:
    DescriptorWrites() = default;

    // Each call adds one image info and one write of a single descriptor at element, aimed at that
    // info; nothing reaches the device before submit.
    void image(VkDescriptorSet set, std::uint32_t binding, VkDescriptorType type, VkImageView view, VkSampler sampler,
               VkImageLayout layout, std::uint32_t element = 0) {
        images_.push_back({sampler, view, layout});
        VkWriteDescriptorSet write{VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
        write.dstSet = set;
        write.dstBinding = binding;
        write.dstArrayElement = element;
        write.descriptorCount = 1;
        write.descriptorType = type;
        write.pImageInfo = &images_.back();
        writes_.push_back(write);
    }

    // All collected writes go to the device in one vkUpdateDescriptorSets call; an empty
    // collection makes no call.
    void submit(VkDevice device) {
        if (writes_.empty()) return;
        vrel_active_vulkan_dispatch->vkUpdateDescriptorSets(device, static_cast<std::uint32_t>(writes_.size()),
                                                            writes_.data(), 0, nullptr);
    }

private:
    // push_back on a deque never moves the elements already stored, so the pImageInfo pointers
    // taken earlier stay valid.
    std::deque<VkDescriptorImageInfo> images_;  // grows without moving what the writes point at
    std::vector<VkWriteDescriptorSet> writes_;
};

}  // namespace

void RayTracing::Impl::create_descriptors() {
    const VulkanDispatch& d = *vrel_active_vulkan_dispatch;
    // Every binding is visible to the compute stage only.
    VkDescriptorSetLayoutBinding rt_bindings[14]{};
    VkDescriptorBindingFlags rt_flags[14]{};
    for (std::uint32_t i = 0; i < 14; ++i) {
        rt_bindings[i] = {i, rt_types[i], i == 7 ? texture_descriptor_count : 1u, VK_SHADER_STAGE_COMPUTE_BIT, nullptr};
        // Only the texture array gets UPDATE_AFTER_BIND, and only when update_after_bind is set.
        rt_flags[i] = (i == 7 && update_after_bind) ? VK_DESCRIPTOR_BINDING_UPDATE_AFTER_BIND_BIT : 0;
    }
    VkDescriptorSetLayoutBindingFlagsCreateInfo binding_flags{
        VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_BINDING_FLAGS_CREATE_INFO};
    binding_flags.bindingCount = 14;
    binding_flags.pBindingFlags = rt_flags;
    VkDescriptorSetLayoutCreateInfo rt_info{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO};
    // A layout with an update-after-bind binding needs the layout flag below and a pool with the
    // matching flag; both are set only in this case.
    if (update_after_bind) {
        rt_info.pNext = &binding_flags;
        rt_info.flags = VK_DESCRIPTOR_SET_LAYOUT_CREATE_UPDATE_AFTER_BIND_POOL_BIT;
    }
    rt_info.bindingCount = 14;
    rt_info.pBindings = rt_bindings;
    rays::check(d.vkCreateDescriptorSetLayout(context.device, &rt_info, nullptr, &rt_set_layout),
                "RT descriptor layout");

    VkDescriptorSetLayoutBinding temporal_bindings[13]{};
    for (std::uint32_t i = 0; i < 13; ++i)
        temporal_bindings[i] = {i, temporal_types[i], 1, VK_SHADER_STAGE_COMPUTE_BIT, nullptr};
    VkDescriptorSetLayoutCreateInfo temporal_info{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO};
    temporal_info.bindingCount = 13;
    temporal_info.pBindings = temporal_bindings;
    rays::check(d.vkCreateDescriptorSetLayout(context.device, &temporal_info, nullptr, &temporal_set_layout),
                "Temporal descriptor layout");

    // The sizes cover all nine sets exactly. Sampled images: the ray set has 7 single bindings
    // plus the array, and each temporal-layout set has 8, so 7 + 8 × 8 = 71. Storage images: 1 + 4
    // × 8 = 33. Storage buffers: 3 + 1 × 8 = 11.
    const VkDescriptorPoolSize sizes[5] = {
        {VK_DESCRIPTOR_TYPE_ACCELERATION_STRUCTURE_KHR, 1},
        {cis, texture_descriptor_count + 71},
        {storage_image, 33},
        {storage_buffer, 11},
        {VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 1},
    };
    VkDescriptorPoolCreateInfo pool{VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO};
    pool.flags = update_after_bind ? VK_DESCRIPTOR_POOL_CREATE_UPDATE_AFTER_BIND_BIT : 0;
    pool.maxSets = 9;
    pool.poolSizeCount = 5;
    pool.pPoolSizes = sizes;
    rays::check(d.vkCreateDescriptorPool(context.device, &pool, nullptr, &descriptor_pool), "RT descriptor pool");

    // Only layouts[0] is set by the initializer; the loop gives the other eight the temporal
    // layout.
    VkDescriptorSetLayout layouts[9] = {rt_set_layout};
    for (int i = 1; i < 9; ++i) layouts[i] = temporal_set_layout;
    VkDescriptorSet sets[9]{};
    VkDescriptorSetAllocateInfo allocate{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO};
    allocate.descriptorPool = descriptor_pool;
    allocate.descriptorSetCount = 9;
    allocate.pSetLayouts = layouts;
    rays::check(d.vkAllocateDescriptorSets(context.device, &allocate, sets), "RT descriptor sets");
    // The order of sets decides the roles: 0 is the ray set, 1–2 are the temporal sets of parities
    // 0 and 1, 3–5 are the spatial sets of parity 0 and 6–8 those of parity 1.
    rt_set = sets[0];
    temporal_sets = {sets[1], sets[2]};
    spatial_sets[0] = {sets[3], sets[4], sets[5]};
    spatial_sets[1] = {sets[6], sets[7], sets[8]};

    VkWriteDescriptorSetAccelerationStructureKHR structure{
        VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET_ACCELERATION_STRUCTURE_KHR};
    structure.accelerationStructureCount = 1;
    structure.pAccelerationStructures = &tlas.handle;
    // The uniform buffer is bound over its first 32 bytes only; the three storage buffers are
    // bound whole.
    const VkDescriptorBufferInfo buffers[4] = {
        {instance_record_buffer.buffer, 0, VK_WHOLE_SIZE},
        {mesh_record_buffer.buffer, 0, VK_WHOLE_SIZE},
        {counter_buffer.buffer, 0, VK_WHOLE_SIZE},
        {uniform_buffer.buffer, 0, 32},
    };
    // The first five writes are the acceleration structure and the four buffers; their
    // descriptorCount stays zero here and is set to 1 in the loop below.
    std::vector<VkWriteDescriptorSet> writes(5, VkWriteDescriptorSet{VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET});
    writes[0].pNext = &structure;
    writes[0].dstBinding = 0;
    writes[0].descriptorType = VK_DESCRIPTOR_TYPE_ACCELERATION_STRUCTURE_KHR;
    const std::uint32_t buffer_bindings[4] = {5, 6, 8, 9};
    for (int i = 0; i < 4; ++i) {
        writes[i + 1].dstBinding = buffer_bindings[i];
        writes[i + 1].descriptorType = i == 3 ? VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER : storage_buffer;
        writes[i + 1].pBufferInfo = &buffers[i];
    }
    std::vector<VkDescriptorImageInfo> texture_infos;
    texture_infos.reserve(textures.size());
    for (const RayTracingTexture& texture : textures)
        texture_infos.push_back({texture.sampler, texture.view, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL});
    // With no textures, binding 7 is left unwritten here; resize then puts the G-buffer color view
    // into element 0.
    if (!textures.empty()) {
        VkWriteDescriptorSet write{VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
        write.dstBinding = 7;
        write.descriptorType = cis;
        write.descriptorCount = static_cast<std::uint32_t>(texture_infos.size());
        write.pImageInfo = texture_infos.data();
        writes.push_back(write);
    }
    for (VkWriteDescriptorSet& write : writes) {
        write.dstSet = rt_set;
        // Only the writes still at zero are raised to 1; the texture write keeps its count of
        // textures.size().
        if (write.descriptorCount == 0) write.descriptorCount = 1;
    }
    d.vkUpdateDescriptorSets(context.device, static_cast<std::uint32_t>(writes.size()), writes.data(), 0, nullptr);
}

// Remakes the images only when the size changes or on the first call. It rewrites all image
// descriptors on every call, since the G-buffer views can change even when the size stays the
// same.
void RayTracing::Impl::resize(VkExtent2D size, const RayTracingGBuffer& views) {
    if (!supported) return;
    // The images and descriptors may still be in use by a frame in flight, so this call refuses
    // until frame_completed has cleared frame_in_flight.
    if (frame_in_flight) throw std::runtime_error("RT frame_completed must follow the frame fence before resize");
    if (views.color == VK_NULL_HANDLE || views.gbuffer1 == VK_NULL_HANDLE || views.gbuffer2 == VK_NULL_HANDLE ||
        views.gbuffer3 == VK_NULL_HANDLE || views.gbuffer4 == VK_NULL_HANDLE)
        throw std::runtime_error("RT requires all five raster receiver inputs");
    if (size.width == 0 || size.height == 0) throw std::runtime_error("RT zero-sized target");
    // Stays false on every early exit after this line, including the fallback below, so the pass
    // is not run with half-written sets.
    inputs_complete = false;

    if (size.width != extent.width || size.height != extent.height || ray_output.image == VK_NULL_HANDLE) {
        try {
            // extent is updated before the images are made; if one fails, supported turns false
            // and the pass stops, so later calls return at once.
            extent = size;
            constexpr VkImageUsageFlags usage = VK_IMAGE_USAGE_STORAGE_BIT | VK_IMAGE_USAGE_SAMPLED_BIT;
            // Every image is both written as storage and sampled, because each pass reads what an
            // earlier pass or frame wrote.
            ray_output = image(VK_FORMAT_R16G16B16A16_SFLOAT, extent, 1, usage);
            for (int p = 0; p < 2; ++p) {
                history_a[p] = image(VK_FORMAT_R16G16B16A16_SFLOAT, extent, 1, usage);
                history_b[p] = image(VK_FORMAT_R32G32B32A32_SFLOAT, extent, 1, usage);
                history_c[p] = image(VK_FORMAT_R16G16B16A16_SFLOAT, extent, 1, usage);
                history_d[p] = image(VK_FORMAT_R32G32B32A32_SFLOAT, extent, 1, usage);
                intermediate_e[p] = image(VK_FORMAT_R16G16B16A16_SFLOAT, extent, 1, usage);
            }
        } catch (const std::runtime_error& error) {
            supported = false;
            refuse(std::string("Raster fallback: ray denoising images unavailable: ") + error.what());
            return;
        }
        // New images have no content and undefined layouts, so the parity and layout tracking
        // starts over from parity 0.
        parity_flip_pending = false;
        history_images_initialised = false;
        ray_output_layout = VK_IMAGE_LAYOUT_UNDEFINED;
        history_a_layout = {VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_UNDEFINED};
        parity = 0;
    }
    // History is invalidated on every resize, even at the same size, because the G-buffer views
    // behind it may have changed.
    history_valid = false;
    gbuffer = views;
    last_denoising = quality::Denoising::off;

    // The G-buffer views are sampled in SHADER_READ_ONLY_OPTIMAL, while the pass's own images are
    // sampled and written in GENERAL.
    constexpr VkImageLayout read = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
    constexpr VkImageLayout general = VK_IMAGE_LAYOUT_GENERAL;
    DescriptorWrites writes;
    const VkSampler s = history_sampler;
    writes.image(rt_set, 1, cis, gbuffer.color, s, read);
    writes.image(rt_set, 2, cis, gbuffer.gbuffer1, s, read);
    writes.image(rt_set, 3, cis, gbuffer.gbuffer2, s, read);
    writes.image(rt_set, 10, cis, gbuffer.gbuffer3, s, read);
    writes.image(rt_set, 11, cis, gbuffer.gbuffer4, s, read);
    writes.image(rt_set, 4, storage_image, ray_output.view, VK_NULL_HANDLE, general);
    if (textures.empty()) writes.image(rt_set, 7, cis, gbuffer.color, s, read);

    // Each temporal-layout set sees only the first 24 bytes of the counter buffer at binding 12.
    const VkDescriptorBufferInfo counters{counter_buffer.buffer, 0, 24};
    std::vector<VkWriteDescriptorSet> counter_writes;
    for (int p = 0; p < 2; ++p) {
        // Each parity reads the history of the other parity and writes its own. With p = 0,
        // history_a[1], history_b[1], history_c[1] and history_d[1] are sampled, and history_b[0],
        // history_c[0] and history_d[0] are written.
        const int q = 1 - p;
        const auto fill = [&](VkDescriptorSet set, VkImageView input, VkImageView output) {
            writes.image(set, 0, cis, input, s, general);
            writes.image(set, 1, cis, gbuffer.gbuffer1, s, read);
            writes.image(set, 2, cis, gbuffer.gbuffer2, s, read);
            writes.image(set, 3, cis, history_a[q].view, s, general);
            writes.image(set, 4, cis, history_b[q].view, s, general);
            writes.image(set, 5, cis, history_c[q].view, s, general);
            writes.image(set, 6, storage_image, output, VK_NULL_HANDLE, general);
            writes.image(set, 7, storage_image, history_b[p].view, VK_NULL_HANDLE, general);
            writes.image(set, 8, storage_image, history_c[p].view, VK_NULL_HANDLE, general);
            writes.image(set, 9, cis, gbuffer.gbuffer3, s, read);
            writes.image(set, 10, cis, history_d[q].view, s, general);
            writes.image(set, 11, storage_image, history_d[p].view, VK_NULL_HANDLE, general);
            // Buffer writes cannot go through DescriptorWrites, so they are kept apart; each one
            // points at counters, which lives until the update below.
            VkWriteDescriptorSet write{VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
            write.dstSet = set;
            write.dstBinding = 12;
            write.descriptorCount = 1;
            write.descriptorType = storage_buffer;
            write.pBufferInfo = &counters;
            counter_writes.push_back(write);
        };
        // The temporal set writes its result straight into history_a[p].
        fill(temporal_sets[p], ray_output.view, history_a[p].view);
        // The three spatial sets form a chain: ray_output to intermediate_e[0], then to
        // intermediate_e[1], then to history_a[p]. Both parities share the two intermediate
        // images.
        fill(spatial_sets[p][0], ray_output.view, intermediate_e[0].view);
        fill(spatial_sets[p][1], intermediate_e[0].view, intermediate_e[1].view);
        fill(spatial_sets[p][2], intermediate_e[1].view, history_a[p].view);
    }
    // The image writes must reach the device before inputs_complete turns true; the counter writes
    // follow in a second call.
    writes.submit(context.device);
    vrel_active_vulkan_dispatch->vkUpdateDescriptorSets(
        context.device, static_cast<std::uint32_t>(counter_writes.size()), counter_writes.data(), 0, nullptr);
    inputs_complete = true;
}

// Writes only ray-set bindings 12 and 13, using the caller's sampler; the images must already be
// in SHADER_READ_ONLY_OPTIMAL.
void RayTracing::Impl::write_environment(VkImageView diffuse, VkImageView specular, VkSampler sampler) {
    DescriptorWrites writes;
    writes.image(rt_set, 12, cis, diffuse, sampler, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    writes.image(rt_set, 13, cis, specular, sampler, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    writes.submit(context.device);
}

}  // namespace vrel::rendering
