// The scene cache's refusals of a render scene it cannot copy faithfully, on
// lavapipe with the validation layer: each names the broken field, the scene
// stays prepared (a second call is refused too), and what was built before
// the refusal is released with the device.

#include "refusal_support.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace vrel::rendering {
namespace {

using test::TriangleScene;

class SourceRefusals : public test::CheckedVulkanScene {};

TEST_F(SourceRefusals, ABrokenSceneIsRefusedAndStaysPrepared) {
    struct Case {
        const char* name;
        std::function<void(TriangleScene&)> edit;
        std::string expected;
    };
    static const std::vector<std::array<float, 2>> three_uv(3);
    static const std::vector<std::array<float, 4>> three_tangents(3);
    static const std::vector<assets::Vertex> other_vertices(4);
    const std::vector<Case> cases{
        {"a valid scene", [](TriangleScene&) {}, ""},
        {"four indices", [](TriangleScene& s) { s.batch(1).index_count = 4; },
         "Source mesh topology is not a triangle list"},
        {"an index equal to the vertex count", [](TriangleScene& s) { s.indices[5] = 4; },
         "Source mesh index exceeds vertex allocation"},
        {"an instance texture at the texture count", [](TriangleScene& s) { s.scene.instances[1].base_texture = 2; },
         "Source material image index out of range"},
        {"a referenced texture at the texture count",
         [](TriangleScene& s) {
             s.scene.referenced_textures = {1, 2};
         },
         "Source material image index out of range"},
        {"a GPU record fewer than the textures", [](TriangleScene& s) { s.scene.gpu_images.pop_back(); },
         "Source native texture cache slots do not match scene texture indices"},
        {"a sky texture at the texture count", [](TriangleScene& s) { s.scene.sky->faces[5].texture = 2; },
         "Source material image index out of range"},
        {"a sky mesh at the batch count", [](TriangleScene& s) { s.scene.sky->faces[3].batch = 2; },
         "Source sky mesh index out of range"},
        {"a tangent binding at the binding count", [](TriangleScene& s) { s.batch(1).tangent_binding = 0; },
         "Source tangent binding index out of range"},
        {"a tangent binding of another vertex array",
         [](TriangleScene& s) {
             TangentBinding binding;
             binding.vertices = other_vertices.data();
             binding.vertex_count = other_vertices.size();
             s.scene.tangent_bindings.push_back(binding);
             s.batch(1).tangent_binding = 0;
         },
         "Source tangent binding changed full-group vertex allocation"},
        // The warm-up reads every pass of both draw states, as the frame does.
        {"an instance material of no pass", [](TriangleScene& s) { s.scene.instances[1].material.pass_count = 0; },
         "Invalid Original material draw pass count"},
        {"an instance material of six passes", [](TriangleScene& s) { s.scene.instances[0].material.pass_count = 6; },
         "Invalid Original material draw pass count"},
        {"second UVs of another count",
         [](TriangleScene& s) {
             s.batch(1).uv1 = three_uv.data();
             s.batch(1).uv1_count = three_uv.size();
         },
         "Source auxiliary UV vertex count mismatch"},
        {"tangents of another count",
         [](TriangleScene& s) {
             s.batch(1).tangents = three_tangents.data();
             s.batch(1).tangent_count = three_tangents.size();
         },
         "Source auxiliary UV vertex count mismatch"},
        {"tangents of another count than the second UVs",
         [](TriangleScene& s) {
             s.batch(1).uv1 = s.second_uv.data();
             s.batch(1).uv1_count = s.second_uv.size();
             s.batch(1).tangents = three_tangents.data();
             s.batch(1).tangent_count = three_tangents.size();
         },
         "Source auxiliary UV vertex count mismatch"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TriangleScene triangles;
        c.edit(triangles);
        std::unique_ptr<VulkanScene> fresh = fresh_scene();
        VulkanScene::Impl& state = VulkanSceneAccess::impl(*fresh);
        EXPECT_EQ(refusal([&] { fresh->prepare_scene(triangles.scene); }), c.expected);
        EXPECT_EQ(state.prepared_scene, &triangles.scene);
        // The first call stored the scene before it checked anything: every later call is refused.
        EXPECT_EQ(refusal([&] { fresh->prepare_scene(triangles.scene); }), "Vulkan scene cache is already prepared");
        TriangleScene another;
        EXPECT_EQ(refusal([&] { fresh->prepare_scene(another.scene); }), "Vulkan scene cache is already prepared");
        {
            VulkanDispatchScope fresh_scope(state.dispatch);
            state.retire_uploads(true);
        }
        EXPECT_EQ(state.validation_error_count.load(), 0u);
        EXPECT_EQ(test::destroy_counting_errors(fresh), 0u) << "objects left at device destruction";
    }
}

// Samplers the scene creates while a frame records, counted through its table.
PFN_vkCreateSampler real_create_sampler = nullptr;
std::uint64_t sampler_creations = 0;
VKAPI_ATTR VkResult VKAPI_CALL counted_create_sampler(VkDevice device, const VkSamplerCreateInfo* info,
                                                      const VkAllocationCallbacks* allocator, VkSampler* sampler) {
    ++sampler_creations;
    return real_create_sampler(device, info, allocator, sampler);
}

// The sky's pipeline and samplers are made when the scene is prepared, so
// the first frame that draws the sky creates no sampler.
TEST_F(SourceRefusals, TheSkysSamplersAreMadeBeforeItsFirstFrame) {
    TriangleScene triangles(0, true);
    scene->prepare_scene(triangles.scene);
    real_create_sampler = impl->dispatch.vkCreateSampler;
    impl->dispatch.vkCreateSampler = counted_create_sampler;
    sampler_creations = 0;
    FrameSnapshot frame = triangles.frame();
    frame.sky.valid = true;
    const bool drawn = scene->draw(frame, {});
    impl->dispatch.vkCreateSampler = real_create_sampler;
    ASSERT_TRUE(drawn);
    EXPECT_EQ(impl->diagnostics.material_draw_calls, 6u) << "the six faces were drawn";
    EXPECT_EQ(sampler_creations, 0u);
}

// The valid scene's copy: one vertex buffer for the two batches over the
// same vertices, their own index buffers, the unused texture left empty.
TEST_F(SourceRefusals, TheValidSceneSharesItsVerticesAndSkipsUnusedTextures) {
    TriangleScene triangles(2, false);
    scene->prepare_scene(triangles.scene);
    ASSERT_EQ(impl->cached_batches.size(), 2u);
    EXPECT_TRUE(impl->cached_batches[0].owns_vertices);
    EXPECT_FALSE(impl->cached_batches[1].owns_vertices);
    EXPECT_EQ(impl->cached_batches[1].vertices.handle, impl->cached_batches[0].vertices.handle);
    EXPECT_NE(impl->cached_batches[1].indices.handle, impl->cached_batches[0].indices.handle);
    ASSERT_EQ(impl->textures.size(), 2u);
    EXPECT_NE(impl->textures[0].handle, VK_NULL_HANDLE);
    EXPECT_EQ(impl->textures[1].handle, VK_NULL_HANDLE);
    EXPECT_EQ(impl->ray_tracing_textures[1].view, impl->white_texture.face_view);
    EXPECT_TRUE(scene->draw(triangles.frame(), {}));
}

}  // namespace
}  // namespace vrel::rendering
