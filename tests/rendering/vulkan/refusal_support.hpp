#pragma once

// Helpers of the scene's refusal tests (the text a call fails with is the
// composition tests' `refusal`): a scene on the suite's window whose teardown
// is checked as well (the layer names every object still alive when the
// device is destroyed), and the small scene of triangles, textures and a sky
// that the tests break one field at a time.

#include "assets/gpu_image_construction.hpp"
#include "assets/image.hpp"
#include "composition_fixtures.hpp"
#include "rendering/frame_snapshot.hpp"
#include "rendering/render_scene.hpp"
#include "validated_scene.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vrel::rendering::test {

// Validation errors counted up to and including the destruction of the
// scene's device, where the layer reports every object left behind.
inline VulkanScene::Impl* dying_scene = nullptr;
inline PFN_vkDestroyDevice real_destroy_device = nullptr;
inline std::uint64_t errors_at_device_destruction = 0;

inline VKAPI_ATTR void VKAPI_CALL watched_destroy_device(VkDevice device, const VkAllocationCallbacks* allocator) {
    real_destroy_device(device, allocator);
    errors_at_device_destruction = dying_scene->validation_error_count.load();
}

inline std::uint64_t destroy_counting_errors(std::unique_ptr<VulkanScene>& scene) {
    VulkanScene::Impl& impl = VulkanSceneAccess::impl(*scene);
    dying_scene = &impl;
    real_destroy_device = impl.dispatch.vkDestroyDevice;
    impl.dispatch.vkDestroyDevice = watched_destroy_device;
    errors_at_device_destruction = ~0ull;
    scene.reset();
    dying_scene = nullptr;
    return errors_at_device_destruction;
}

// The alpha decision of an opaque surface that writes depth, for scenes the
// ray tracer must accept.
inline OriginalModelAlphaDecision opaque_decision() {
    OriginalModelAlphaDecision decision;
    decision.depth_write = true;
    decision.source_factor = blend_factor::one;
    decision.destination_factor = blend_factor::zero;
    decision.alpha = 1.0f;
    return decision;
}

// The suite's validated scene whose device must also go without an object left behind.
class CheckedVulkanScene : public ValidatedVulkanScene {
protected:
    void TearDown() override {
        if (impl != nullptr) {
            impl->retire_uploads(true);
            EXPECT_EQ(impl->validation_error_count.load(), 0u);
            scope.reset();
            EXPECT_EQ(destroy_counting_errors(scene), 0u) << "objects left at device destruction";
            impl = nullptr;
        }
        ValidatedVulkanScene::TearDown();
    }

    // Another scene on the same window, validated like the fixture's.
    std::unique_ptr<VulkanScene> fresh_scene(unsigned rt_effects = 0) {
        return std::make_unique<VulkanScene>(window, false, rt_effects, false);
    }
};

// Two triangles over four vertices in batch 0 and batch 1 (batch 1 shares
// the vertices), two 4 x 4 textures of which only the first is used, one
// instance per batch and a sky whose six faces use batch 0 and texture 0.
struct TriangleScene {
    RenderScene scene;
    std::vector<assets::Vertex> vertices{{{0, 0, 0}, {0, 0}, {0, 0, 1}},
                                         {{1, 0, 0}, {1, 0}, {0, 0, 1}},
                                         {{0, 1, 0}, {0, 1}, {0, 0, 1}},
                                         {{1, 1, 0}, {1, 1}, {0, 0, 1}}};
    std::vector<std::uint32_t> indices{0, 1, 2, 1, 3, 2};
    std::vector<std::array<float, 2>> second_uv{{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    std::vector<std::array<float, 4>> tangents{{1, 0, 0, 1}, {1, 0, 0, 1}, {1, 0, 0, 1}, {1, 0, 0, 1}};

    explicit TriangleScene(std::size_t instances = 2, bool sky = true) {
        SceneBatch batch;
        batch.vertices = vertices.data();
        batch.vertex_count = vertices.size();
        batch.indices = indices.data();
        batch.index_count = indices.size();
        batch.revision = 1;
        scene.batches = {batch, batch};
        for (int t = 0; t < 2; ++t) {
            assets::Image image;
            image.width = 4;
            image.height = 4;
            image.pixels.assign(4 * 4 * 4, static_cast<std::uint8_t>(0x40 + 0x80 * t));
            scene.gpu_images.push_back(assets::gpu_image_from_image(image, {}));
            scene.textures.push_back(std::move(image));
        }
        for (std::size_t i = 0; i < instances; ++i) {
            Instance instance;
            instance.batch = static_cast<std::uint32_t>(i % 2);
            instance.base_texture = 0;
            instance.source = "triangle " + std::to_string(i);
            scene.instances.push_back(instance);
        }
        if (sky) {
            SourceSkyBinding binding;
            for (SourceSkyFace& face : binding.faces) {
                face.batch = 0;
                face.texture = 0;
            }
            scene.sky = binding;
        }
    }

    TriangleScene(const TriangleScene&) = delete;
    TriangleScene& operator=(const TriangleScene&) = delete;

    SceneBatch& batch(std::size_t k) { return scene.batches[k]; }

    // A frame of the scene's own instances.
    FrameSnapshot frame() const {
        FrameSnapshot snapshot;
        snapshot.scene = &scene;
        snapshot.instances = scene.instances.data();
        snapshot.instance_count = scene.instances.size();
        return snapshot;
    }
};

}  // namespace vrel::rendering::test
