// The Vulkan scene on lavapipe under the private Xvfb, with the validation
// layer counting errors: construction, capabilities, frames with captures,
// the diagnostics object and the pipeline cache across two scenes.

#include "rendering/vulkan/vulkan_scene.hpp"
#include "app/quality/graphic_settings.hpp"
#include "rendering/frame_snapshot.hpp"
#include "rendering/render_scene.hpp"
#include "rendering/vulkan/vulkan_unavailable_error.hpp"
#include "support/temp_dir.hpp"

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <regex>
#include <string>

namespace vrel::rendering {
namespace {

// Each test gets its own SDL video session and a 320 x 240 window created for Vulkan; the capture
// checks below hard-code that size, so changing it means changing the expected PPM headers and
// pixel offsets.
class VulkanSceneTest : public ::testing::Test {
protected:
    // The validation variable is set before any scene is built in the test body, so each scene
    // here counts validation-layer errors unless a test overrides it; the ASSERT macros end SetUp
    // early when SDL or the window fails, leaving window null.
    void SetUp() override {
        ::setenv("VREL_VULKAN_VALIDATION", "1", 1);
        ASSERT_TRUE(SDL_Init(SDL_INIT_VIDEO)) << SDL_GetError();
        window = SDL_CreateWindow("vulkan scene test", 320, 240, SDL_WINDOW_VULKAN);
        ASSERT_NE(window, nullptr) << SDL_GetError();
    }
    // The null check covers a SetUp that failed after SDL_Init; SDL_Quit runs unconditionally to
    // pair with SDL_Init.
    void TearDown() override {
        if (window != nullptr) SDL_DestroyWindow(window);
        SDL_Quit();
    }

    SDL_Window* window = nullptr;
};

// Top-level keys of a flat-enough JSON object, in order.
std::vector<std::string> top_level_keys(const std::string& json) {
    std::vector<std::string> keys;
    int depth = 0;
    bool in_string = false;
    std::string current;
    bool expecting_key = false;
    // A character scanner rather than a JSON parser: it tracks nesting depth, whether a string is
    // open and whether a string at depth 1 may be a key, and expects compact output, since a key
    // with whitespace before its colon is not counted.
    for (std::size_t i = 0; i < json.size(); ++i) {
        const char c = json[i];
        if (in_string) {
            if (c == '\\') {
                // Skips the escaped character without collecting it, so an escaped quote cannot
                // end the string; the text a\"b collects as ab.
                ++i;
            } else if (c == '"') {
                in_string = false;
                // The colon test separates keys from string values: in {"a":"b","c":{"d":1}} only
                // a and c are collected, because b is followed by a comma and d sits at depth 2.
                if (expecting_key && depth == 1 && i + 1 < json.size() && json[i + 1] == ':') keys.push_back(current);
            } else {
                current += c;
            }
            continue;
        }
        if (c == '"') {
            in_string = true;
            current.clear();
        } else if (c == '{' || c == '[') {
            ++depth;
            expecting_key = c == '{';
        } else if (c == '}' || c == ']') {
            --depth;
        } else if (c == ',') {
            expecting_key = depth == 1;
        }
        if (depth == 1 && c == '{') expecting_key = true;
    }
    return keys;
}

TEST_F(VulkanSceneTest, ClearsPresentsCapturesAndReportsWithoutValidationErrors) {
    VulkanScene scene(window, false, 0, false);
    RenderScene empty;
    // prepare_scene must come before the first draw, and the frame must point at that same
    // RenderScene; DrawingNeedsThePreparedScene checks both rules.
    scene.prepare_scene(empty);
    scene.configure_graphics(quality::GraphicSettings{});
    FrameSnapshot frame;
    frame.scene = &empty;
    // An empty path presents without writing a capture.
    EXPECT_TRUE(scene.draw(frame, {}));

    test::TempDir dir("vkscene");
    const auto capture = dir / "frame.ppm";
    ASSERT_TRUE(scene.draw(frame, capture));
    const std::string ppm = test::read_file(capture);
    const std::string header = "P6\n320 240\n255\n";
    // A binary PPM: the 15-byte header plus 3 bytes per pixel, 15 + 320 * 240 * 3 = 230415 bytes,
    // so any padding or extra channel fails here.
    ASSERT_EQ(ppm.size(), header.size() + 320u * 240u * 3u);
    EXPECT_EQ(ppm.substr(0, header.size()), header);
    // The scene backdrop in every corner and the middle until the composition draws.
    for (const std::size_t pixel :
         {std::size_t{0}, std::size_t{319}, std::size_t{120 * 320 + 160}, std::size_t{320 * 240 - 1}}) {
        // Pixel 0 is the top-left, 319 the top-right, 120 * 320 + 160 = 38560 the centre and 76799
        // the bottom-right; the centre's first byte sits at 15 + 38560 * 3 = 115695.
        const std::size_t at = header.size() + pixel * 3;
        EXPECT_EQ(static_cast<unsigned char>(ppm[at]), 6);
        EXPECT_EQ(static_cast<unsigned char>(ppm[at + 1]), 8);
        EXPECT_EQ(static_cast<unsigned char>(ppm[at + 2]), 11);
    }
    // The path already holds the previous capture and the scene refuses to overwrite it, so this
    // third draw must throw before FAIL is reached.
    try {
        scene.draw(frame, capture);
        FAIL();
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(std::string(error.what()), "Cannot exclusively create Vulkan capture " + capture.string());
    }

    const std::string json = scene.diagnostics_json();
    const std::vector<std::string> keys = top_level_keys(json);
    // The key count and the first, 61st and last keys pin the order of the diagnostics object;
    // adding, removing or moving a key changes these numbers.
    ASSERT_EQ(keys.size(), 119u) << json;
    EXPECT_EQ(keys.front(), "backend");
    EXPECT_EQ(keys[60], "validation_errors");
    EXPECT_EQ(keys.back(), "source_sprite_omissions");
    EXPECT_NE(json.find("\"validation_enabled\":true"), std::string::npos);
    // The trailing comma makes each match cover the whole value, since a bare "frames":3 would
    // also match 30.
    EXPECT_NE(json.find("\"validation_errors\":0,"), std::string::npos) << json;
    // Three draw calls were made, including the one whose capture was refused, and all three are
    // counted.
    EXPECT_NE(json.find("\"frames\":3,"), std::string::npos) << json;
    EXPECT_NE(json.find("\"pipeline_cache_save_status\":\"saved\""), std::string::npos) << json;
    EXPECT_EQ(scene.diagnostics().validation_errors, 0u);
}

TEST_F(VulkanSceneTest, CapabilityQueryOnLavapipe) {
    VulkanScene scene(window, true, 0, true);
    scene.configure_graphics(quality::GraphicSettings{});
    const quality::GraphicsCapabilities& caps = scene.graphics_capabilities();
    // The expected mask is 5, the bits for one and four samples.
    EXPECT_EQ(caps.sample_counts, 1u | 4u);
    EXPECT_TRUE(caps.pbr);
    EXPECT_TRUE(caps.trilinear);
    EXPECT_EQ(caps.max_anisotropy, 16.0f);
    EXPECT_NE(scene.diagnostics().device_name.find("llvmpipe"), std::string::npos);
    EXPECT_TRUE(scene.diagnostics().rt_supported);
    EXPECT_EQ(scene.diagnostics().present_mode, "fifo");
    EXPECT_EQ(scene.diagnostics().validation_errors, 0u);
    EXPECT_GT(scene.max_texture_dimension(), 0u);
}

TEST_F(VulkanSceneTest, PipelineCacheIsSavedAtTeardownAndLoadedByTheNextScene) {
    std::string path;
    {
        // The first scene lives in its own block so that its destructor runs, and the cache file
        // is written, before the file is inspected; it must find no cache file when it starts.
        VulkanScene first(window, false, 0, false);
        EXPECT_EQ(first.diagnostics().pipeline_cache_load_status, "missing");
        path = first.diagnostics().pipeline_cache_path;
    }
    const std::filesystem::path file(path);
    EXPECT_TRUE(std::regex_match(file.filename().string(), std::regex("[0-9a-f]{16}\\.vkcache")));
    // Requires XDG_CACHE_HOME to be set in the test environment; a null getenv result gives no
    // usable path here.
    EXPECT_EQ(file.parent_path(), std::filesystem::path(std::getenv("XDG_CACHE_HOME")) / "dorsac-kestavo");
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    // Masking with 0777 drops the file-type bits and leaves the permissions: owner read and write
    // for the file, owner-only access for the directory.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(file.parent_path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_EQ(test::read_file(file).substr(0, 8), "VRVKPC01");

    // Built with the same window and expected to read the file the first scene wrote.
    VulkanScene second(window, false, 0, false);
    EXPECT_EQ(second.diagnostics().pipeline_cache_load_status, "loaded");
    EXPECT_GT(second.diagnostics().pipeline_cache_loaded_bytes, 0u);
}

TEST_F(VulkanSceneTest, ResizeAndVsyncMarkTheSwapchainOnlyOnChange) {
    VulkanScene scene(window, false, 0, false);
    RenderScene empty;
    scene.prepare_scene(empty);
    FrameSnapshot frame;
    frame.scene = &empty;
    // Each call here switches the mode and reports true; after switching back the present mode is
    // fifo again.
    EXPECT_TRUE(scene.set_vsync(false));
    EXPECT_TRUE(scene.draw(frame, {}));
    EXPECT_TRUE(scene.set_vsync(true));
    EXPECT_TRUE(scene.draw(frame, {}));
    EXPECT_EQ(scene.diagnostics().present_mode, "fifo");
    ASSERT_TRUE(SDL_SetWindowSize(window, 400, 300));
    // SDL_SyncWindow waits for the size change to take effect, so resize() rebuilds at 400 x 300,
    // which the capture header then shows.
    SDL_SyncWindow(window);
    scene.resize();
    test::TempDir dir("vkresize");
    ASSERT_TRUE(scene.draw(frame, dir / "resized.ppm"));
    EXPECT_EQ(test::read_file(dir / "resized.ppm").substr(0, 15), "P6\n400 300\n255\n");
    EXPECT_EQ(scene.diagnostics().validation_errors, 0u);
}

TEST_F(VulkanSceneTest, DrawingNeedsThePreparedScene) {
    VulkanScene scene(window, false, 0, false);
    RenderScene empty;
    FrameSnapshot frame;
    frame.scene = &empty;
    try {
        // No prepare_scene call has happened yet, so this draw throws.
        scene.draw(frame, {});
        FAIL();
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Vulkan source scene must be prepared before drawing");
    }
    RenderScene other;
    // A different RenderScene is prepared while the frame still points at empty, so the draw fails
    // on the identity check rather than on preparation.
    scene.prepare_scene(other);
    try {
        scene.draw(frame, {});
        FAIL();
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Vulkan frame changed cached scene identity");
    }
}

TEST_F(VulkanSceneTest, NoDriverIsUnavailableAndAMissingLayerIsNot) {
    ::setenv("VREL_VULKAN_VALIDATION", "0", 1);
    ::setenv("VK_ICD_FILENAMES", "/nonexistent.json", 1);
    // The driver manifest path points at no file, so instance creation fails and the scene throws
    // the dedicated unavailable error; validation is off so the layer plays no part.
    try {
        VulkanScene scene(window, false, 0, false);
        FAIL();
    } catch (const VulkanUnavailableError& error) {
        EXPECT_STREQ(error.what(), "create Vulkan instance: Vulkan result -9");
    }
    ::unsetenv("VK_ICD_FILENAMES");
    ::setenv("VREL_VULKAN_VALIDATION", "", 1);
    ::setenv("VK_LOADER_LAYERS_DISABLE", "VK_LAYER_KHRONOS_validation", 1);
    // The layer is disabled through the loader while validation is requested, which must surface
    // as a plain std::runtime_error; handlers are tried in order, so the VulkanUnavailableError
    // clause comes first to catch that type before the general one could.
    try {
        VulkanScene scene(window, false, 0, false);
        FAIL();
    } catch (const VulkanUnavailableError&) {
        ADD_FAILURE() << "a missing layer is not an unavailable device";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "VREL_VULKAN_VALIDATION requested but VK_LAYER_KHRONOS_validation unavailable");
    }
    ::unsetenv("VK_LOADER_LAYERS_DISABLE");
    // The library reference was dropped each time: a scene can still be built.
    ::setenv("VREL_VULKAN_VALIDATION", "0", 1);
    // VREL_VULKAN_VALIDATION is left at "0" here; SetUp sets it again for the next test.
    VulkanScene scene(window, false, 0, false);
    EXPECT_FALSE(scene.diagnostics().validation_enabled);
}

}  // namespace
}  // namespace vrel::rendering
