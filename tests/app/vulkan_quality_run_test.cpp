// The enhanced Vulkan path as a user meets it, on lavapipe under the suite's
// Xvfb with the validation layer: the capability document, the post passes
// of a texture inspection for each combination of options, and the shadows
// of the synthetic game.
#include "program_run.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using vrel::test::read_file;
using vrel::test::run_program;
using vrel::test::TempDir;
using vrel::test::write_file;
using vrel::test::validated;
using vrel::test::with;

// Each part gets its own EXPECT, so one run reports every missing part with the label and the
// whole text; an empty list checks nothing.
void expect_contains(const std::string& text, const std::vector<std::string>& parts, const std::string& label) {
    for (const auto& part : parts)
        EXPECT_NE(text.find(part), std::string::npos) << label << ": " << part << "\n" << text;
}

// Only substrings are matched, so the keys may come in any order among other members; the limits
// of 4 cascades and 2048 are those the high-shadows case below expects.
TEST(VulkanQualityRun, CapabilityDocumentOffersEveryQualityPass) {
    const auto r = run_program({"--graphics-capabilities", "--renderer", "vulkan"}, validated);
    ASSERT_EQ(r.status, 0) << r.err;
    expect_contains(r.out,
                    {"\"fxaa\":true", "\"ssao\":true", "\"bloom\":true", "\"internal_hdr\":true",
                     "\"max_shadow_cascades\":4", "\"max_shadow_size\":2048"},
                    "capabilities");
}

TEST(VulkanQualityRun, TextureInspectionCountsThePostPassesOfEachOption) {
    TempDir dir("vulkan-quality-inspection");
    // The inspection arguments every case shares; each case joins its own options and a report
    // path onto them through `with`.
    const std::vector<std::string> inspection{"--game-dir",
                                              VREL_SYNTHETIC_GAME_DIR,
                                              "--inspect",
                                              "--texture",
                                              "menu_arac_LAZER.tga",
                                              "--renderer",
                                              "vulkan",
                                              "--width",
                                              "320",
                                              "--height",
                                              "240",
                                              "--frames",
                                              "2"};
    // One option set and the substrings its report must contain; each expected number ends with a
    // comma, so "post_passes":3 cannot match a report of 30.
    struct Case {
        const char* label;
        std::vector<std::string> options;
        std::vector<std::string> expected;
    };
    // The composition always copies the scene, composites and presents: three passes.
    for (const Case& c : {
             // Over the three fixed passes, exposure adds one (4) and FXAA two (5); the full set
             // reaches 12 and also fixes the attachment format and five MSAA resolves.
             Case{"every option off", {}, {"\"post_passes\":3,"}},
             Case{"exposure alone", {"--exposure-ev", "1"}, {"\"post_passes\":4,"}},
             Case{"FXAA alone", {"--post-aa", "fxaa"}, {"\"post_passes\":5,"}},
             Case{"everything with MSAA",
                  {"--post-aa", "fxaa", "--ssao", "on", "--bloom", "on", "--internal-hdr", "on", "--msaa", "4"},
                  {"\"post_passes\":12,", "\"color_attachment_format\":97,", "\"msaa_resolves\":5,"}},
         }) {
        // Each case writes its own report, named by its label, so no case reads another's.
        const fs::path report = dir / (std::string(c.label) + ".json");
        const auto r =
            run_program(with(with(inspection, c.options), {"--diagnostics-json", report.string()}), validated);
        ASSERT_EQ(r.status, 0) << c.label << r.err;
        // c is a const reference into the list, so the validation check is appended to a copy.
        std::vector<std::string> expected = c.expected;
        expected.push_back("\"validation_errors\":0,");
        expect_contains(read_file(report), expected, c.label);
    }
}

// Three enhanced-preset runs differing only in --source-stq and --shadows: with 0 the report must
// name supplemental shadows of the given cascades and size, with 2 authored shadows with neither.
TEST(VulkanQualityRun, SyntheticGameDrawsSupplementalShadowsOnlyWithoutTheSourceShadowTextures) {
    TempDir dir("vulkan-quality-game");
    // One script file serves every case; it is written before the loop and only read by the runs.
    write_file(dir / "play.input", "0 Play 1\n");
    // After Play the menu's curtain covers the screen for a while; by update 100 the world shows.
    const std::vector<std::string> game{"--game-dir",      VREL_SYNTHETIC_IMPORTED_DIR,
                                        "--renderer",      "vulkan",
                                        "--quality",       "enhanced",
                                        "--source-frames", "100",
                                        "--input-script",  (dir / "play.input").string(),
                                        "--width",         "320",
                                        "--height",        "240",
                                        "--frame-limit",   "0"};
    // shadows is the whole active_shadows object, keys in that order, since it is matched as a
    // single substring.
    struct Case {
        const char* label;
        std::vector<std::string> options;
        const char* shadows;
    };
    for (const Case& c : {
             Case{"high shadows",
                  {"--source-stq", "0", "--shadows", "high"},
                  "\"active_shadows\":{\"mode\":\"supplemental\",\"cascades\":4,\"size\":2048}"},
             Case{"the preset's own shadows",
                  {"--source-stq", "0"},
                  "\"active_shadows\":{\"mode\":\"supplemental\",\"cascades\":2,\"size\":1024}"},
             Case{"authored shadows",
                  {"--source-stq", "2"},
                  "\"active_shadows\":{\"mode\":\"authored\",\"cascades\":0,\"size\":0}"},
         }) {
        const fs::path report = dir / (std::string(c.label) + ".json");
        const auto r = run_program(with(with(game, c.options), {"--diagnostics-json", report.string()}), validated);
        ASSERT_EQ(r.status, 0) << c.label << r.err;
        const std::string text = read_file(report);
        expect_contains(text, {c.shadows, "\"validation_errors\":0,"}, c.label);
        // The count is read by regex because its value is not fixed; a missing key stops that case
        // through ASSERT.
        std::smatch calls;
        ASSERT_TRUE(std::regex_search(text, calls, std::regex("\"shadow_draw_calls\":([0-9]+)"))) << c.label;
        // Supplemental cases must issue at least one shadow draw, the authored case none.
        if (std::string(c.shadows).find("supplemental") != std::string::npos)
            EXPECT_GT(std::stoul(calls[1]), 0u) << c.label;
        else
            EXPECT_EQ(std::stoul(calls[1]), 0u) << c.label;
    }
}

}  // namespace
