#pragma once

// A Vulkan scene on a 320x240 window of the suite's display with the
// validation layer, its private record within reach and its dispatch table
// active; a test fails when the layer counted an error.

#include "rendering/vulkan/vulkan_scene.hpp"
#include "rendering/vulkan/vulkan_scene_impl.hpp"

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace vrel::rendering {

struct VulkanSceneAccess {
    static VulkanScene::Impl& impl(VulkanScene& scene) { return *scene.impl_; }
};

class ValidatedVulkanScene : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("VREL_VULKAN_VALIDATION", "1", 1);
        ASSERT_TRUE(SDL_Init(SDL_INIT_VIDEO)) << SDL_GetError();
        window = SDL_CreateWindow("validated vulkan scene", 320, 240, SDL_WINDOW_VULKAN);
        ASSERT_NE(window, nullptr) << SDL_GetError();
        scene = std::make_unique<VulkanScene>(window, false, ray_effects, false);
        impl = &VulkanSceneAccess::impl(*scene);
        scope = std::make_unique<VulkanDispatchScope>(impl->dispatch);
    }
    void TearDown() override {
        if (impl != nullptr) {
            impl->retire_uploads(true);
            EXPECT_EQ(impl->validation_error_count.load(), 0u);
        }
        scope.reset();
        scene.reset();
        if (window != nullptr) SDL_DestroyWindow(window);
        SDL_Quit();
    }

    // The ray-traced effects the fixture's scene is asked for; a fixture sets it before SetUp.
    unsigned ray_effects = 0;
    SDL_Window* window = nullptr;
    std::unique_ptr<VulkanScene> scene;
    VulkanScene::Impl* impl = nullptr;
    std::unique_ptr<VulkanDispatchScope> scope;
};

}  // namespace vrel::rendering
