// The synthetic world drawn by the Vulkan scene on lavapipe beside the OpenGL
// renderer's capture of the same frame on llvmpipe, with the validation layer
// counting errors.

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "rendering/opengl/frame_capture.hpp"
#include "rendering/opengl/inspection_scene.hpp"
#include "rendering/vulkan/vulkan_scene.hpp"
#include "support/opengl/gl_test_context.hpp"
#include "support/opengl/ppm_image.hpp"
#include "support/opengl/synthetic_frame.hpp"
#include "support/temp_dir.hpp"

namespace vrel::rendering {
namespace {

constexpr int width = 320;
constexpr int height = 240;

// Pixels whose colours differ by more than `fuzz` of the full range (the
// distance ImageMagick's compare -fuzz measures), as a fraction of all pixels.
double differing_fraction(const test::PpmImage& a, const test::PpmImage& b, double fuzz) {
    std::size_t differing = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const test::Rgb p = a.at(x, y);
            const test::Rgb q = b.at(x, y);
            double sum = 0.0;
            for (int c = 0; c < 3; ++c) {
                const double d = (static_cast<double>(p[c]) - q[c]) / 255.0;
                sum += d * d;
            }
            if (std::sqrt(sum / 3.0) > fuzz) ++differing;
        }
    }
    return static_cast<double>(differing) / (width * height);
}

TEST(VulkanWorld, DrawsTheSyntheticWorldAsOpenGLDoes) {
    ::setenv("VREL_VULKAN_VALIDATION", "1", 1);
    test::TempDir dir("vulkan-world");
    const auto frame = test::synthetic_frame(width, height);

    {
        test::GlTestContext context(width, height);
        opengl::InspectionScene scene(frame->scene, context.gl(), nullptr);
        glClearColor(0.025f, 0.03f, 0.045f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        scene.draw(frame->snapshot);
        opengl::capture_ppm(dir / "opengl.ppm", width, height);
    }

    ASSERT_TRUE(SDL_Init(SDL_INIT_VIDEO)) << SDL_GetError();
    SDL_Window* window = SDL_CreateWindow("vulkan world", width, height, SDL_WINDOW_VULKAN);
    ASSERT_NE(window, nullptr) << SDL_GetError();
    {
        VulkanScene scene(window, false, 0, false);
        scene.prepare_scene(frame->scene);
        scene.configure_graphics(quality::GraphicSettings{});
        ASSERT_TRUE(scene.draw(frame->snapshot, dir / "vulkan.ppm"));
        // Every drawable instance draws its one pass, and the six sky faces theirs.
        EXPECT_EQ(scene.diagnostics().material_draw_calls, scene.diagnostics().world_draw_calls +
                                                               scene.diagnostics().mesh_draw_calls +
                                                               scene.diagnostics().image_draw_calls + 6);
        EXPECT_EQ(scene.diagnostics().validation_errors, 0u);
    }
    SDL_DestroyWindow(window);
    SDL_Quit();

    const test::PpmImage opengl = test::read_ppm(dir / "opengl.ppm");
    const test::PpmImage vulkan = test::read_ppm(dir / "vulkan.ppm");
    const double differing = differing_fraction(opengl, vulkan, 0.05);
    RecordProperty("differing_fraction", std::to_string(differing));
    EXPECT_LE(differing, 0.02);
    if (const char* keep = std::getenv("VREL_KEEP_CAPTURES")) {
        std::filesystem::copy_file(dir / "opengl.ppm", std::filesystem::path(keep) / "opengl.ppm",
                                   std::filesystem::copy_options::overwrite_existing);
        std::filesystem::copy_file(dir / "vulkan.ppm", std::filesystem::path(keep) / "vulkan.ppm",
                                   std::filesystem::copy_options::overwrite_existing);
    }
    // The sky above the horizon and the ground below it, not the clear colour.
    EXPECT_NE(vulkan.at(160, 10), vulkan.at(160, 230));
    EXPECT_NE(vulkan.at(160, 10), (test::Rgb{6, 8, 11}));
}

}  // namespace
}  // namespace vrel::rendering
