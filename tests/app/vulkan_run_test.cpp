// The runtime on Vulkan as a user starts it: the capability query, a windowed
// inspection with its capture, report and pipeline cache, and the failures
// that end a run or fall back to OpenGL. Lavapipe under the suite's Xvfb.
#include "program_run.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using vrel::test::read_file;
using vrel::test::run_program;
using vrel::test::TempDir;
using vrel::test::validated;
using vrel::test::with;

// The explicit Vulkan window each windowed run starts from; run-specific arguments are added
// through `with`.
const std::vector<std::string> vulkan_window = {"--renderer", "vulkan", "--width", "320", "--height", "240"};

class VulkanRun : public ::testing::Test {
protected:
    // gtest builds a new fixture per test, so each test has its own temporary directory.
    TempDir root{"vulkan-run"};
};

// The device name must contain llvmpipe, and the sample counts must be exactly 1 and 4 in that
// order.
TEST_F(VulkanRun, CapabilityQueryNamesLavapipe) {
    const auto result = run_program({"--graphics-capabilities", "--renderer", "vulkan"}, validated);
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_NE(result.out.find("\"renderer\":\"vulkan\""), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("llvmpipe"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("\"sample_counts\":[1,4]"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("\"pbr\":true"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("\"trilinear\":true"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("\"max_anisotropy\":16"), std::string::npos) << result.out;
}

// The runs' order matters: the first finds no cache and writes one, the second loads it, the third
// reuses the first's capture path.
TEST_F(VulkanRun, InspectionCapturesReportsAndKeepsItsPipelineCache) {
    const fs::path capture = root / "frame.ppm";
    const fs::path first_report = root / "first.json";
    const auto first = run_program(with(vulkan_window, {"--inspect", "--frames", "2", "--capture", capture.string(),
                                                        "--diagnostics-json", first_report.string()}),
                                   validated);
    ASSERT_EQ(first.status, 0) << first.err;
    const std::string ppm = read_file(capture);
    // The header is 15 bytes, "P6", "320 240" and "255" each followed by a newline; then 320 × 240
    // × 3 = 230400 pixel bytes, one per channel, and nothing after.
    EXPECT_EQ(ppm.substr(0, 15), "P6\n320 240\n255\n");
    EXPECT_EQ(ppm.size(), 15u + 320u * 240u * 3u);
    const std::string report = read_file(first_report);
    EXPECT_NE(report.find("\"backend\":\"vulkan\""), std::string::npos);
    EXPECT_NE(report.find("\"validation_enabled\":true"), std::string::npos);
    EXPECT_NE(report.find("\"validation_errors\":0,"), std::string::npos) << report;
    EXPECT_NE(report.find("\"pipeline_cache_load_status\":\"missing\""), std::string::npos) << report;

    // The cache is looked up under XDG_CACHE_HOME from the test's own environment, so the suite
    // must set it for the test and the program alike.
    const fs::path directory = fs::path(std::getenv("XDG_CACHE_HOME")) / "dorsac-kestavo";
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(directory)) files.push_back(entry.path());
    // Exactly one file: anything else in the directory fails the count before the name is checked.
    ASSERT_EQ(files.size(), 1u);
    EXPECT_TRUE(std::regex_match(files[0].filename().string(), std::regex("[0-9a-f]{16}\\.vkcache")));
    EXPECT_EQ(read_file(files[0]).substr(0, 8), "VRVKPC01");
    struct stat info {};
    ASSERT_EQ(::stat(files[0].c_str(), &info), 0);
    // Masking with 0777 drops the file-type bits: the cache is the owner's alone to read and write
    // (0600), its directory the owner's alone (0700).
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(directory.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    // The next run starts from that cache; a capture onto an existing file
    // fails after the frame was presented.
    const fs::path second_report = root / "second.json";
    const auto second = run_program(
        with(vulkan_window, {"--inspect", "--frames", "1", "--diagnostics-json", second_report.string()}), validated);
    ASSERT_EQ(second.status, 0) << second.err;
    EXPECT_NE(read_file(second_report).find("\"pipeline_cache_load_status\":\"loaded\""), std::string::npos);
    const auto existing =
        run_program(with(vulkan_window, {"--inspect", "--frames", "1", "--capture", capture.string()}), validated);
    // Status 1 and the message naming the path show the existing capture is not overwritten.
    EXPECT_EQ(existing.status, 1);
    EXPECT_NE(existing.err.find("Cannot exclusively create Vulkan capture " + capture.string()), std::string::npos)
        << existing.err;
}

// Without a driver SDL may refuse the Vulkan window before any instance is
// made (this machine's loader lists no surface extension then); either way the
// error is the unavailable one.
bool unavailable_message(const std::string& text) {
    return text.find("create Vulkan instance: Vulkan result -9") != std::string::npos ||
           text.find("SDL_CreateWindow: ") != std::string::npos;
}

TEST_F(VulkanRun, NoDriverEndsAnExplicitRequestAndThePresetFallsBackToOpenGL) {
    // VK_ICD_FILENAMES points the Vulkan loader at a driver list that does not exist, so neither
    // run finds a driver.
    const std::map<std::string, std::optional<std::string>> no_driver = {{"VK_ICD_FILENAMES", "/nonexistent.json"}};
    // An explicit --renderer vulkan ends with status 1 and the unavailable message instead of
    // falling back.
    const auto explicit_run = run_program(with(vulkan_window, {"--inspect", "--frames", "1"}), no_driver);
    EXPECT_EQ(explicit_run.status, 1);
    EXPECT_TRUE(unavailable_message(explicit_run.err)) << explicit_run.err;

    const fs::path report = root / "fallback.json";
    // Without --renderer the enhanced preset picks Vulkan itself, so its failure falls back to
    // OpenGL, the run succeeds and the report records the same unavailable message.
    const auto preset = run_program({"--quality", "enhanced", "--width", "320", "--height", "240", "--inspect",
                                     "--frames", "1", "--diagnostics-json", report.string()},
                                    no_driver);
    ASSERT_EQ(preset.status, 0) << preset.err;
    const std::string text = read_file(report);
    EXPECT_NE(text.find("\"backend\":\"opengl\""), std::string::npos) << text;
    EXPECT_NE(text.find("\"backend_fallback_reason\":\"Vulkan initialization unavailable; using OpenGL: "),
              std::string::npos)
        << text;
    EXPECT_TRUE(unavailable_message(text)) << text;
}

TEST_F(VulkanRun, AMissingLayerEndsTheRunWithoutFallback) {
    // The loader is told to disable the Khronos validation layer while VREL_VULKAN_VALIDATION is
    // set; unlike a missing driver, the enhanced preset then ends with status 1.
    const auto layer =
        run_program({"--quality", "enhanced", "--inspect", "--frames", "1"},
                    {{"VREL_VULKAN_VALIDATION", ""}, {"VK_LOADER_LAYERS_DISABLE", "VK_LAYER_KHRONOS_validation"}});
    EXPECT_EQ(layer.status, 1);
    EXPECT_NE(layer.err.find("VREL_VULKAN_VALIDATION requested but VK_LAYER_KHRONOS_validation unavailable"),
              std::string::npos)
        << layer.err;
}

}  // namespace
