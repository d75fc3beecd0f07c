// A frame's draws the scene cannot bind, and the growth of the per-draw
// slots, on lavapipe with the validation layer: a refused draw ends its
// frame and the next frame draws; eleven draws where ten were prepared grow
// the slots' buffers, descriptor pool and composition once, and a frame
// that binds what the previous one bound writes no descriptor.

#include "refusal_support.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace vrel::rendering {
namespace {

using test::TriangleScene;

// Creations and descriptor writes seen through the scene's table.
PFN_vkUpdateDescriptorSets real_update_sets = nullptr;
// The real functions the recording wrappers forward to, saved in SetUp and restored in TearDown.
PFN_vkCreateDescriptorPool real_create_pool = nullptr;
PFN_vkCreateBuffer real_create_buffer = nullptr;
// Recordings since the last forget(). They are globals, so the fixture clears them before each
// measurement.
std::vector<VkWriteDescriptorSet> set_writes;
std::vector<VkDescriptorPoolCreateInfo> pools;
std::vector<VkDeviceSize> buffer_sizes;

// Keeps a copy of every write struct. Only dstSet is read later, so the copied pointers into the
// caller's arrays are never followed.
VKAPI_ATTR void VKAPI_CALL recorded_update_sets(VkDevice device, std::uint32_t count,
                                                const VkWriteDescriptorSet* writes, std::uint32_t copies,
                                                const VkCopyDescriptorSet* copy) {
    set_writes.insert(set_writes.end(), writes, writes + count);
    real_update_sets(device, count, writes, copies, copy);
}

VKAPI_ATTR VkResult VKAPI_CALL recorded_create_pool(VkDevice device, const VkDescriptorPoolCreateInfo* info,
                                                    const VkAllocationCallbacks* allocator, VkDescriptorPool* pool) {
    // Keeps a copy of each pool's create info, so that maxSets can be inspected after growth.
    pools.push_back(*info);
    return real_create_pool(device, info, allocator, pool);
}

VKAPI_ATTR VkResult VKAPI_CALL recorded_create_buffer(VkDevice device, const VkBufferCreateInfo* info,
                                                      const VkAllocationCallbacks* allocator, VkBuffer* buffer) {
    // Records only the requested size of each buffer, which is enough to find the material and
    // lighting buffers by their stride multiples.
    buffer_sizes.push_back(info->size);
    return real_create_buffer(device, info, allocator, buffer);
}

class DrawRefusals : public test::CheckedVulkanScene {
protected:
    void SetUp() override {
        CheckedVulkanScene::SetUp();
        real_update_sets = impl->dispatch.vkUpdateDescriptorSets;
        real_create_pool = impl->dispatch.vkCreateDescriptorPool;
        real_create_buffer = impl->dispatch.vkCreateBuffer;
        impl->dispatch.vkUpdateDescriptorSets = recorded_update_sets;
        impl->dispatch.vkCreateDescriptorPool = recorded_create_pool;
        impl->dispatch.vkCreateBuffer = recorded_create_buffer;
        // Recording starts only once the wrappers are installed. forget() drops whatever an
        // earlier test left in the globals.
        forget();
    }
    void TearDown() override {
        if (impl != nullptr) {
            impl->dispatch.vkUpdateDescriptorSets = real_update_sets;
            impl->dispatch.vkCreateDescriptorPool = real_create_pool;
            impl->dispatch.vkCreateBuffer = real_create_buffer;
        }
        CheckedVulkanScene::TearDown();
    }

    static void forget() {
        set_writes.clear();
        pools.clear();
        buffer_sizes.clear();
    }

    // Descriptor writes into the sets of the draws' slots.
    std::size_t slot_writes() const {
        // Counts the writes whose target is the scene set or shadow set of any current slot. It
        // reads material_slots at call time, so after growth it matches the new sets.
        return static_cast<std::size_t>(std::count_if(set_writes.begin(), set_writes.end(), [&](const auto& write) {
            return std::any_of(impl->material_slots.begin(), impl->material_slots.end(), [&](const MaterialSlot& slot) {
                return write.dstSet == slot.scene_set || write.dstSet == slot.shadow_set;
            });
        }));
    }
};

TEST_F(DrawRefusals, ADrawTheSceneCannotBindEndsItsFrame) {
    TriangleScene triangles(2, false);
    scene->prepare_scene(triangles.scene);
    scene->configure_graphics(quality::GraphicSettings{});
    struct Case {
        const char* name;
        std::function<void(Instance&, FrameSnapshot&)> edit;
        std::string expected;
    };
    const std::vector<Case> cases{
        {"a mesh beyond the cached batches", [](Instance& i, FrameSnapshot&) { i.batch = 2; },
         "Source mesh index out of range"},
        {"sprite cull mode 0",
         [](Instance& i, FrameSnapshot&) {
             i.sprite = true;
             i.sprite_cull = 0;
         },
         "Invalid Original raster cull mode"},
        {"sprite cull mode 4",
         [](Instance& i, FrameSnapshot&) {
             i.sprite = true;
             i.sprite_cull = 4;
         },
         "Invalid Original raster cull mode"},
        {"no pass", [](Instance& i, FrameSnapshot&) { i.material.pass_count = 0; },
         "Invalid Original material draw pass count"},
        {"six passes", [](Instance& i, FrameSnapshot&) { i.material.pass_count = 6; },
         "Invalid Original material draw pass count"},
        {"a texture at the texture count", [](Instance& i, FrameSnapshot&) { i.base_texture = 2; },
         "Source material texture index out of range"},
        {"a material skin beyond the textures", [](Instance& i, FrameSnapshot&) { i.material.textures[6] = 7; },
         "Source material texture index out of range"},
        {"a texture the prepared scene never used", [](Instance& i, FrameSnapshot&) { i.base_texture = 1; },
         "Source material changed immutable texture references"},
        {"a material entry the prepared scene never used",
         [](Instance& i, FrameSnapshot&) { i.material.textures[2] = 1; },
         "Source material changed immutable texture references"},
    };
    // One good frame is drawn first, so each refusal follows a frame that was actually drawn.
    ASSERT_TRUE(scene->draw(triangles.frame(), {}));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case edits a fresh copy of the instances, and only instance 1, so an edit never
        // leaks into the prepared scene or into the next case.
        std::vector<Instance> instances = triangles.scene.instances;
        FrameSnapshot frame = triangles.frame();
        c.edit(instances[1], frame);
        // The frame is pointed at the edited copy. instance_count stays as triangles.frame() set
        // it.
        frame.instances = instances.data();
        EXPECT_EQ(refusal([&] { scene->draw(frame, {}); }), c.expected);
        // The refused frame is ended, so the very next unedited frame draws.
        EXPECT_TRUE(scene->draw(triangles.frame(), {})) << "the next frame draws";
    }
    // None of the refused frames left a command the validation layer reported.
    EXPECT_EQ(impl->validation_error_count.load(), 0u);
}

TEST_F(DrawRefusals, SlotsGrowOnceAndUnchangedFramesWriteNoDescriptor) {
    TriangleScene triangles(10, false);
    scene->prepare_scene(triangles.scene);
    // Preparation creates one slot for each of the ten instances.
    ASSERT_EQ(impl->material_slots.size(), 10u);
    std::vector<Instance> eleven = triangles.scene.instances;
    eleven.push_back(eleven.back());
    // The copied eleventh instance gets its own source name, so it is a distinct draw and not a
    // repeat of instance 9.
    eleven.back().source = "triangle 10";
    FrameSnapshot ten_frame = triangles.frame();
    FrameSnapshot eleven_frame = triangles.frame();
    eleven_frame.instances = eleven.data();
    eleven_frame.instance_count = eleven.size();

    ASSERT_TRUE(scene->draw(ten_frame, {}));
    forget();
    // The second identical frame is measured, so the first frame's writes do not count toward it.
    ASSERT_TRUE(scene->draw(ten_frame, {}));
    EXPECT_EQ(slot_writes(), 0u) << "a frame binding what the last one bound";
    EXPECT_TRUE(pools.empty());

    forget();
    ASSERT_TRUE(scene->draw(eleven_frame, {}));
    ASSERT_EQ(impl->material_slots.size(), 11u);
    std::size_t material_pools = 0;
    // A pool with maxSets 22 holds two sets, scene and shadow, for each of eleven slots.
    for (const VkDescriptorPoolCreateInfo& pool : pools) material_pools += pool.maxSets == 22 ? 1 : 0;
    EXPECT_EQ(material_pools, 1u) << "one pool of two sets for each of eleven slots";
    // Pools other than the material pool are also created during growth, which shows the
    // composition is rebuilt as well.
    EXPECT_GT(pools.size(), material_pools) << "the composition is built again";
    const auto sized = [&](VkDeviceSize size) { return std::count(buffer_sizes.begin(), buffer_sizes.end(), size); };
    // 12 strides gives eleven material blocks plus the default block, and exactly one buffer of
    // that size is created.
    EXPECT_EQ(sized(12 * impl->material_stride), 1) << "eleven material blocks and the default";
    EXPECT_EQ(sized(12 * impl->lighting_stride), 1);
    // 36 writes for each of the eleven slots, 396 in all, so every slot is written once after
    // growth.
    EXPECT_EQ(slot_writes(), 11u * 36u) << "every slot written once after the growth";

    forget();
    ASSERT_TRUE(scene->draw(eleven_frame, {}));
    // Drawing ten instances after eleven does not shrink the slots, and repeating either frame
    // creates nothing and writes no descriptor.
    ASSERT_TRUE(scene->draw(ten_frame, {}));
    EXPECT_TRUE(pools.empty()) << "nothing grows again";
    EXPECT_TRUE(buffer_sizes.empty());
    EXPECT_EQ(slot_writes(), 0u);
    EXPECT_EQ(impl->material_slots.size(), 11u);
}

}  // namespace
}  // namespace vrel::rendering
