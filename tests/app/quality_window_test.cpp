// The enhanced OpenGL path as a user meets it under the suite's Xvfb: the
// capability document on llvmpipe (also on Mesa's 2.1 extension path and
// with anisotropic filtering hidden), the reduction of sample counts the
// driver does not deliver, and a game run with every enhanced pass.
#include "program_run.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using vrel::test::ProgramResult;
using vrel::test::read_file;
using vrel::test::run_program;
using vrel::test::TempDir;
using vrel::test::write_file;
using Env = std::map<std::string, std::optional<std::string>>;

// Makes Mesa report GL 2.1 and hides GL_ARB_framebuffer_object, so the capability probe has to use
// the extension path; the first test expects the same features from it as from plain llvmpipe.
const Env mesa_extension_path{{"MESA_GL_VERSION_OVERRIDE", "2.1"},
                              {"MESA_EXTENSION_OVERRIDE", "-GL_ARB_framebuffer_object"}};

// Reports each missing fragment as a separate non-fatal failure, with the label and the whole
// text, so one run shows every absent member.
void expect_contains(const std::string& text, const std::vector<std::string>& parts, const std::string& label) {
    for (const auto& part : parts)
        EXPECT_NE(text.find(part), std::string::npos) << label << ": " << part << "\n" << text;
}

TEST(QualityWindow, CapabilityDocumentShowsWhatTheContextProves) {
    const std::vector<std::string> every_feature{
        "\"sample_counts\":[1,4]",  "\"fxaa\":true",      "\"ssao\":true",
        "\"internal_hdr\":true",    "\"bloom\":true",     "\"max_shadow_cascades\":4",
        "\"max_shadow_size\":2048", "\"trilinear\":true", "\"max_anisotropy\":16"};
    // Each environment gets a separate program run; the empty Env leaves the environment as it is.
    for (const auto& [label, env] :
         std::map<std::string, Env>{{"llvmpipe", {}}, {"2.1 EXT path", mesa_extension_path}}) {
        const ProgramResult r = run_program({"--graphics-capabilities", "--renderer", "opengl"}, env);
        ASSERT_EQ(r.status, 0) << label << r.err;
        expect_contains(r.out, every_feature, label);
    }
}

TEST(QualityWindow, HiddenAnisotropyAndUndeliveredSampleCountsAreReduced) {
    // Hides both anisotropic filtering extensions, so the document has to report a maximum of 1
    // while trilinear filtering stays true.
    const Env no_anisotropy{
        {"MESA_EXTENSION_OVERRIDE", "-GL_EXT_texture_filter_anisotropic -GL_ARB_texture_filter_anisotropic"}};
    const ProgramResult hidden = run_program({"--graphics-capabilities", "--renderer", "opengl"}, no_anisotropy);
    ASSERT_EQ(hidden.status, 0) << hidden.err;
    // The trailing comma keeps a reported 16 from matching "max_anisotropy":1.
    expect_contains(hidden.out, {"\"trilinear\":true", "\"max_anisotropy\":1,"}, "anisotropy hidden");

    struct Case {
        const char* msaa;
        const char* samples;
    };
    // A requested count the context cannot deliver is reduced to one it can, so 2 becomes 1 and 8
    // becomes 4.
    for (const Case c : {Case{"2", "\"samples\":1,"}, Case{"8", "\"samples\":4,"}}) {
        const ProgramResult r = run_program({"--graphics-capabilities", "--renderer", "opengl", "--msaa", c.msaa});
        ASSERT_EQ(r.status, 0) << r.err;
        // The closing brace after the count means the fallbacks member is exactly 1, so the
        // reduction is counted once.
        expect_contains(r.out, {c.samples, "\"fallbacks\":1}"}, std::string("--msaa ") + c.msaa);
    }
}

TEST(QualityWindow, GameWithEveryEnhancedPassDrawsItsOwnFrame) {
    TempDir dir("quality-game");
    write_file(dir / "play.input", "0 Play 1\n");
    // After Play the menu's curtain covers the screen for a while; by update 100 the world shows.
    const std::vector<std::string> game{"--game-dir",      VREL_SYNTHETIC_IMPORTED_DIR,
                                        "--source-frames", "100",
                                        "--input-script",  (dir / "play.input").string(),
                                        "--width",         "320",
                                        "--height",        "240",
                                        "--frame-limit",   "0"};
    // Copies the shared arguments on each call, so the two runs differ only in the flags added
    // here.
    auto with = [&](std::vector<std::string> more) {
        std::vector<std::string> args = game;
        args.insert(args.end(), more.begin(), more.end());
        return args;
    };
    // The capture with no enhanced flags is the baseline frame for the same update.
    const ProgramResult source = run_program(with({"--capture", (dir / "source.ppm").string()}));
    ASSERT_EQ(source.status, 0) << source.err;
    const ProgramResult enhanced = run_program(with(
        {"--msaa", "4", "--post-aa", "fxaa", "--ssao", "on", "--internal-hdr", "on", "--bloom", "on", "--shadows",
         "low", "--capture", (dir / "enhanced.ppm").string(), "--diagnostics-json", (dir / "report.json").string()}));
    ASSERT_EQ(enhanced.status, 0) << enhanced.err;
    const std::string report = read_file(dir / "report.json");
    // Every requested pass is resolved as asked, and the report records zero fallbacks.
    expect_contains(report,
                    {"\"samples\":4,", "\"post_aa\":\"fxaa\"", "\"ssao\":true", "\"internal_hdr\":true",
                     "\"bloom\":true", "\"shadows\":\"low\"", "\"fallbacks\":0}"},
                    "resolved");
    // Both captures replay the same script to update 100, so a difference between them can only
    // come from the enhanced passes.
    EXPECT_NE(read_file(dir / "source.ppm"), read_file(dir / "enhanced.ppm"))
        << "the enhanced passes change the frame of the same update";
}

}  // namespace
