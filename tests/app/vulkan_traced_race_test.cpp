// The synthetic race on Vulkan at the ultra preset, as a user starts it: the
// ray-tracing pass covers the race's instances and traces all three effects
// with high denoising, and the frame differs from the same update with ray
// effects off. Lavapipe under the suite's Xvfb with the validation layer.
// Built with VREL_TRACED_RACE_LONG_RUN, it instead plays the race until at
// least 300 of its frames are traced (slow on lavapipe).
#include "program_run.hpp"
#include "support/opengl/ppm_image.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using vrel::test::read_file;
using vrel::test::run_program;
using vrel::test::TempDir;
using vrel::test::validated;
using vrel::test::write_file;

// A number of the report's "vulkan" object (or of its "raytracing" member), -1 when absent.
long long vulkan_number(const std::string& json, const std::string& key, bool raytracing = false) {
    std::size_t at = json.find("\"vulkan\":{");
    if (at != std::string::npos && raytracing) at = json.find("\"raytracing\":{", at);
    if (at == std::string::npos) return -1;
    at = json.find("\"" + key + "\":", at);
    if (at == std::string::npos) return -1;
    return std::stoll(json.substr(at + key.size() + 3));
}

// An update of the countdown: the world has been shown since the menu gave way to
// the intro, and the alpha decisions of its models have been taken.
constexpr int countdown_update = 150;

class TracedRace : public ::testing::Test {
protected:
    // Plays the race from the menu for `source_frames` updates (0: as long as `extra` bounds it) at the
    // preset `quality` plus `extra` options and returns the report; with `capture`, the last frame goes
    // to <name>.ppm.
    std::string play(const std::string& name, int source_frames, const std::vector<std::string>& extra, bool capture,
                     const std::string& quality = "ultra") {
        const fs::path script = root / "play.input";
        write_file(script, "0 Play 1\n");
        std::vector<std::string> run = {"--renderer",     "vulkan",
                                        "--width",        "320",
                                        "--height",       "240",
                                        "--quality",      quality,
                                        "--game-dir",     VREL_SYNTHETIC_IMPORTED_DIR,
                                        "--input-script", script.string()};
        if (source_frames != 0) run.insert(run.end(), {"--source-frames", std::to_string(source_frames)});
        run.insert(run.end(), extra.begin(), extra.end());
        const fs::path report = root / (name + ".json");
        run.insert(run.end(), {"--diagnostics-json", report.string()});
        if (capture) run.insert(run.end(), {"--capture", (root / (name + ".ppm")).string()});
        const auto result = run_program(run, validated);
        EXPECT_EQ(result.status, 0) << name << ": " << result.err;
        const std::string json = read_file(report);
        EXPECT_NE(json.find("\"validation_enabled\":true"), std::string::npos) << json;
        EXPECT_EQ(vulkan_number(json, "validation_errors"), 0) << json;
        return json;
    }

    TempDir root{"vulkan-traced-race"};
};

#ifndef VREL_TRACED_RACE_LONG_RUN

TEST_F(TracedRace, UltraTracesTheRaceAndChangesItsFrame) {
    const std::string traced = play("traced", 420, {}, true);
    EXPECT_NE(traced.find("\"phase\":\"race\""), std::string::npos) << traced;
    EXPECT_EQ(vulkan_number(traced, "rt_enabled"), 7) << traced;
    EXPECT_GT(vulkan_number(traced, "rt_queries"), 0) << traced;
    EXPECT_GT(vulkan_number(traced, "rt_triangles"), 0) << traced;
    EXPECT_GT(vulkan_number(traced, "rt_instances"), 0) << traced;
    EXPECT_EQ(vulkan_number(traced, "denoise_passes", true), 3) << traced;
    EXPECT_EQ(vulkan_number(traced, "rt_denoise_passes"), 3) << traced;

    const std::string raster =
        play("raster", 420, {"--rt-reflections", "off", "--rt-shadows", "off", "--rt-gi", "off"}, true);
    EXPECT_EQ(vulkan_number(raster, "rt_enabled"), 0) << raster;
    const vrel::test::PpmImage a = vrel::test::read_ppm(root / "traced.ppm");
    const vrel::test::PpmImage b = vrel::test::read_ppm(root / "raster.ppm");
    ASSERT_EQ(a.width, 320);
    ASSERT_EQ(b.width, 320);
    std::size_t differing = 0;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x)
            if (a.at(x, y) != b.at(x, y)) ++differing;
    // The traced effects reach a visible part of the frame, not a stray pixel.
    EXPECT_GT(differing, static_cast<std::size_t>(a.width * a.height / 100));

    // The statistics count the scene's raster pipelines and the 23 of the composition.
    EXPECT_GT(vulkan_number(traced, "pipeline_creation_calls"), 24) << traced;
    // The race creates none of its own once the world has been shown.
    const std::string countdown = play("countdown", countdown_update, {}, false);
    EXPECT_NE(countdown.find("\"phase\":\"countdown\""), std::string::npos) << countdown;
    EXPECT_EQ(vulkan_number(traced, "pipeline_creation_calls"), vulkan_number(countdown, "pipeline_creation_calls"));
}

TEST_F(TracedRace, TheOriginalLookMakesEveryPipelineOfTheRaceBeforeItStarts) {
    const std::string countdown = play("original-countdown", countdown_update, {}, false, "original");
    EXPECT_NE(countdown.find("\"phase\":\"countdown\""), std::string::npos) << countdown;
    EXPECT_GT(vulkan_number(countdown, "pipeline_creation_calls"), 24) << countdown;
    const std::string race = play("original-race", 420, {}, false, "original");
    EXPECT_NE(race.find("\"phase\":\"race\""), std::string::npos) << race;
    EXPECT_EQ(vulkan_number(race, "pipeline_creation_calls"), vulkan_number(countdown, "pipeline_creation_calls"));
}

#else

// The run is bounded by frames, not updates: the updates keep the wall clock,
// so a busy machine draws fewer frames in a given number of updates, but the
// frames before the race are bounded whatever the machine's speed. The race
// starts with update 345, 10.75 s in, and at ten frames a second at most 108
// frames come before it (the menu's are not traced). Of 517 frames at least
// 409 are then the race's, each traced but the last, which may still be in
// flight; and of at least 408 traced frames at least 300 are the race's.
TEST_F(TracedRace, ThreeHundredTracedFramesWithoutValidationErrors) {
    constexpr int before_race = 108;
    const std::string json = play("long", 0, {"--frames", "517", "--frame-limit", "10"}, false);
    EXPECT_NE(json.find("\"phase\":\"race\""), std::string::npos) << json;
    EXPECT_EQ(vulkan_number(json, "rt_enabled"), 7) << json;
    EXPECT_GE(vulkan_number(json, "completed_query_frames", true), before_race + 300) << json;
}

#endif

}  // namespace
