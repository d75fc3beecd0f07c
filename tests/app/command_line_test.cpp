/*
 * Checks how vrel::parse_arguments turns an argv into ParsedArguments, with the runtime.conf under
 * XDG_CONFIG_HOME applied beneath the command-line options. SetUp points XDG_CONFIG_HOME at a
 * fresh temporary directory, so a file written by write_conf is seen only by the test that wrote
 * it. parse adds the program name and builds the const char* array that parse_arguments takes. The
 * tests cover --help, option order, where --quality applies, ray-tracing bits, merging of material
 * overrides, accepted combinations and explicit source selectors.
 */
#include "app/command_line.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

using vrel::ParsedArguments;
using vrel::rendering::quality::Preset;
using vrel::test::TempDir;
using vrel::test::write_file;

class CommandLine : public ::testing::Test {
protected:
    TempDir root{"command-line"};
    // The overwrite flag of 1 replaces any inherited value, so the config lookup reads only this
    // test's directory.
    void SetUp() override { setenv("XDG_CONFIG_HOME", root.path().c_str(), 1); }
    void write_conf(const std::string& text) { write_file(root.path() / "dorsac-kestavo" / "runtime.conf", text); }

    static ParsedArguments parse(std::vector<std::string> args) {
        // argv[0] holds the program name, so parse_arguments reads the options from index 1 on.
        args.insert(args.begin(), "dorsac-kestavo");
        std::vector<const char*> argv;
        // The pointers stay valid because args outlives the parse_arguments call that uses them.
        for (const auto& arg : args) argv.push_back(arg.c_str());
        return vrel::parse_arguments(static_cast<int>(argv.size()), argv.data());
    }
};

TEST_F(CommandLine, HelpAnywhereShortCutsWithDefaults) {
    // Neither the malformed file, --width with no number, nor the unknown --bogus causes an error
    // once --help is present, and the settings stay at their defaults.
    write_conf("malformed");
    const auto parsed = parse({"--width", "--help", "--bogus"});
    EXPECT_TRUE(parsed.help);
    EXPECT_EQ(parsed.settings, vrel::Settings{});
}

TEST_F(CommandLine, NoArgumentsGiveTheFileOrTheDefaults) {
    EXPECT_EQ(parse({}).settings, vrel::Settings{});
    EXPECT_FALSE(parse({}).help);
    write_conf("version 1 width 1920 renderer \"vulkan\"");
    const auto s = parse({}).settings;
    EXPECT_EQ(s.width, 1920);
    EXPECT_EQ(s.renderer, "vulkan");
}

// Later options replace earlier ones: width 800 then 1024 gives 1024. --game-dir takes "-dir" as
// its value even though it starts with a dash.
TEST_F(CommandLine, OptionsApplyInOrderAndLastWins) {
    const auto s =
        parse({"--fullscreen", "--windowed", "--width",     "800",        "--width",      "1024",     "--exposure-ev",
               "-2",           "--vsync",    "off",         "--game-dir", "-dir",         "--frames", "10",
               "--mesh",       "m.mdl",      "--animation", "walk",       "--percentage", "12.5"})
            .settings;
    EXPECT_FALSE(s.fullscreen);
    EXPECT_EQ(s.width, 1024);
    EXPECT_EQ(s.graphics.exposure_ev, -2.0f);
    EXPECT_FALSE(s.vsync);
    EXPECT_EQ(s.game_dir, "-dir");
    EXPECT_TRUE(s.inspect) << "an asset selection implies inspection";
    EXPECT_EQ(s.percentage, 12.5f);
    // The preset field stays original, but changing exposure makes requested_profile report
    // custom.
    EXPECT_EQ(s.graphics.preset, Preset::original);
    EXPECT_EQ(vrel::rendering::quality::requested_profile(s.graphics), Preset::custom);
}

TEST_F(CommandLine, QualityIsAppliedBeforeEveryOtherOption) {
    // --quality is applied first even when it comes last, so it does not reset the earlier --msaa
    // 4.
    auto s = parse({"--msaa", "4", "--quality", "original"}).settings;
    EXPECT_EQ(s.graphics.msaa, 4u);

    write_conf("version 1\nrenderer \"vulkan\"\nrt_effects 7\nmsaa 2\nbloom on\nmaterial_override \"A=0,0\"\n");
    s = parse({"--quality", "custom"}).settings;
    EXPECT_EQ(s.renderer, "vulkan");
    EXPECT_EQ(s.rt_effects, 7u);
    // --quality custom drops every graphics override from the file, leaving only the preset, but
    // keeps renderer and rt_effects.
    EXPECT_EQ(s.graphics, (vrel::rendering::quality::GraphicSettings{.preset = Preset::custom}));
    s = parse({"--quality", "original"}).settings;
    EXPECT_EQ(s.renderer, "opengl");
    EXPECT_EQ(s.rt_effects, 0u);
    s = parse({}).settings;
    // Without --quality, the file's msaa 2 stays in place.
    EXPECT_EQ(s.graphics.msaa, 2u) << "without --quality the file's overrides stay";

    s = parse({"--quality", "ultra", "--rt-gi", "off"}).settings;
    EXPECT_EQ(s.renderer, "vulkan");
    // --rt-gi off clears one bit from the effects that ultra enables.
    EXPECT_EQ(s.rt_effects, 3u);
    EXPECT_TRUE(s.graphics.backend_override);
    s = parse({"--quality", "ultra", "--quality", "enhanced"}).settings;
    EXPECT_EQ(s.graphics.preset, Preset::enhanced);
    // The last --quality wins, and enhanced turns ray tracing off.
    EXPECT_EQ(s.rt_effects, 0u);
}

TEST_F(CommandLine, RayTracingBitsCombineAndRendererSetsTheOverride) {
    auto s = parse({"--renderer", "vulkan", "--rt-reflections", "on", "--rt-gi", "on", "--rt-shadows", "off"}).settings;
    // Each switch adds its own bit: reflections and gi on with shadows off gives 5.
    EXPECT_EQ(s.rt_effects, 5u);
    EXPECT_TRUE(s.graphics.backend_override);
    s = parse({"--renderer", "opengl"}).settings;
    EXPECT_TRUE(s.graphics.backend_override);
}

TEST_F(CommandLine, MaterialOverridesMergeByName) {
    const auto s = parse({"--material-override", "Metal=1,0.2", "--material-override", "Glass=0,0",
                          "--material-override", "Metal=0,0.5,0.3"})
                       .settings;
    // The second Metal replaces the first in its original position, so only two entries remain and
    // the last values win.
    ASSERT_EQ(s.graphics.material_overrides.size(), 2u);
    EXPECT_EQ(s.graphics.material_overrides[0],
              (vrel::rendering::quality::ModernMaterialOverride{"Metal", 0.0f, 0.5f, 0.3f}));
}

TEST_F(CommandLine, CombinationsThatPass) {
    EXPECT_TRUE(parse({"--mesh", "m", "--frames", "10"}).settings.inspect);
    EXPECT_EQ(parse({"--capture", "c.ppm", "--source-frames", "100"}).settings.source_frames, 100u);
    const auto audio = parse({"--inspect-audio", "a.wav", "--audio-seconds", "2", "--audio-loop"}).settings;
    EXPECT_EQ(audio.audio_seconds, 2.0);
    EXPECT_TRUE(audio.audio_loop);
    EXPECT_TRUE(parse({"--graphics-capabilities", "--renderer", "vulkan"}).settings.graphics_capabilities);
}

TEST_F(CommandLine, ExplicitSourceSelectorsSurviveThePreset) {
    auto s = parse({"--source-stq", "0", "--quality", "enhanced"}).settings;
    // An explicit --source-stq 0 survives a later preset, which otherwise sets stq to 2.
    EXPECT_EQ(vrel::effective_source_profile(s)[vrel::assets::SourceSelector::stq], 0);
    s = parse({"--quality", "enhanced"}).settings;
    EXPECT_EQ(vrel::effective_source_profile(s)[vrel::assets::SourceSelector::stq], 2);
}

}  // namespace
