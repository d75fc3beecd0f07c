// Sun shadows in a real race frame on each renderer, as programs: the race the
// build records with the autopilot is replayed up to the update in which the
// car, ending its first lap, drives straight at the flower beside the start
// gate, and that frame is captured with the supplemental cascades and without
// them. The flower and the car cast shadows on the sun-lit road there.
#include "capture_difference.hpp"
#include "program_run.hpp"
#include "support/game/race_autopilot.hpp"
#include "support/synthetic/synthetic_world.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "game/game_context.hpp"

namespace {

namespace fs = std::filesystem;
using Image = vrel::test::PpmImage;
using Difference = vrel::test::CaptureDifference;
using vrel::test::ProgramResult;
using vrel::test::read_file;
using vrel::test::read_ppm;
using vrel::test::run_program;
using vrel::test::TempDir;
namespace autopilot = vrel::test::game;

// The car this close to the flower puts the flower's shadow in front of the
// chase camera and inside its sharp near cascades.
constexpr double approach_distance = 300.0;

// The first update after which the autopilot's car is within `distance` of
// the flower, replaying the recorded script in a headless game.
std::uint64_t update_near_flower(const fs::path& script, double distance) {
    const auto world = vrel::test::synthetic::synthetic_world();
    const auto flower = std::find_if(world.entities.begin(), world.entities.end(),
                                     [](const auto& e) { return e.file == "cicek_1.bmp"; });
    if (flower == world.entities.end()) return 0;
    autopilot::HeadlessGame game(VREL_SYNTHETIC_GAME_DIR, vrel::assets::SourceProfile{});
    game.play_script(script);
    while (game.updates() < autopilot::autopilot_update_limit) {
        game.update();
        auto& context = game.runtime().context();
        const auto car = vrel::physics::body_source(context.physics.body(context.components.p_camera_target).position);
        if (std::hypot(flower->origin[0] - car.x.to_double(), flower->origin[1] - car.y.to_double()) < distance)
            return game.updates();
    }
    return 0;
}

std::string number_after(const std::string& text, const std::string& key) {
    std::smatch m;
    if (!std::regex_search(text, m, std::regex("\"" + key + "\":([0-9]+)"))) return "";
    return m[1];
}

// The race the build recorded, replayed headless once to find the frame.
class SunShadowCapture : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new TempDir("sun-shadow-capture");
        const std::string data_home = std::getenv("XDG_DATA_HOME") ? std::getenv("XDG_DATA_HOME") : "";
        ::setenv("XDG_DATA_HOME", (*dir_ / "replay-data").c_str(), 1);
        update_ = update_near_flower(script(), approach_distance);
        ::setenv("XDG_DATA_HOME", data_home.c_str(), 1);
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    static fs::path script() { return fs::path(VREL_SYNTHETIC_OUTPUT_DIR) / "full-race.input"; }

    struct Run {
        std::string shadows;
        fs::path capture;
        fs::path report;
        std::future<ProgramResult> result;
    };

    // The frame beside the flower on one renderer, with the cascades and
    // without them; both runs replay on the 32 Hz clock, so they run side by side.
    static std::vector<Run> capture_pair(const std::string& renderer,
                                         const std::map<std::string, std::optional<std::string>>& extra_env) {
        std::vector<Run> runs;
        for (const char* shadows : {"high", "off"}) {
            const std::string stem = renderer + "-" + shadows;
            runs.push_back({shadows, *dir_ / (stem + ".ppm"), *dir_ / (stem + ".json"), {}});
        }
        for (Run& run : runs) {
            const std::vector<std::string> args{"--game-dir",
                                                VREL_SYNTHETIC_IMPORTED_DIR,
                                                "--renderer",
                                                renderer,
                                                "--quality",
                                                "enhanced",
                                                "--source-stq",
                                                "0",
                                                "--shadows",
                                                run.shadows,
                                                "--source-frames",
                                                std::to_string(update_),
                                                "--input-script",
                                                script().string(),
                                                "--width",
                                                "640",
                                                "--height",
                                                "480",
                                                "--frame-limit",
                                                "0",
                                                "--capture",
                                                run.capture.string(),
                                                "--diagnostics-json",
                                                run.report.string()};
            auto env = extra_env;
            env["XDG_DATA_HOME"] = (*dir_ / ("data-" + renderer + "-" + run.shadows)).string();
            run.result = std::async(std::launch::async, [args, env] { return run_program(args, env); });
        }
        for (Run& run : runs) {
            const ProgramResult r = run.result.get();
            EXPECT_EQ(r.status, 0) << renderer << " " << run.shadows << r.err;
        }
        return runs;
    }

    // Patches of road below the horizon beside the flower and the car, clearly darker; only a few pixels
    // along the edges of the solid models and the far ground's lines may turn lighter.
    static void expect_shadow_beside_the_flower(const std::vector<Run>& runs) {
        const Image shadowed = read_ppm(runs[0].capture);
        const Image plain = read_ppm(runs[1].capture);
        ASSERT_EQ(shadowed.width, 640);
        ASSERT_EQ(plain.pixels.size(), shadowed.pixels.size());
        const Difference d = vrel::test::compare_captures(shadowed, plain, 480 / 2);
        EXPECT_GT(d.pixels, 20u);
        EXPECT_GE(d.largest, 16);
        EXPECT_LT(d.brighter, d.darker / 50);
    }

    // The renderers lay their reports out differently; the values are the same.
    static void expect_race_with_shadows(const std::vector<Run>& runs) {
        const std::string on = read_file(runs[0].report);
        const std::string off = read_file(runs[1].report);
        const auto shadows = [](const char* mode, int cascades, int size) {
            return std::regex("\"active_shadows\":\\{\\s*\"mode\":\"" + std::string(mode) + "\",\\s*\"cascades\":" +
                              std::to_string(cascades) + ",\\s*\"size\":" + std::to_string(size) + "\\s*\\}");
        };
        EXPECT_NE(on.find("\"phase\":\"race\""), std::string::npos) << on;
        EXPECT_TRUE(std::regex_search(on, shadows("supplemental", 4, 2048))) << on;
        EXPECT_TRUE(std::regex_search(off, shadows("off", 0, 0))) << off;
    }

    static TempDir* dir_;
    static std::uint64_t update_;
};

TempDir* SunShadowCapture::dir_ = nullptr;
std::uint64_t SunShadowCapture::update_ = 0;

// Both renderers' cascades take away only the source sun's direct share of a
// colour. Wherever the race frame changes under the flower's shadow on one
// renderer it changes alike on the other (the world tests' measure: at most
// 2 % of the pixels differ by more than 5 %), and almost nothing gets brighter. The
// road takes the source sun, so it darkens beside the flower and the car on
// both; ground the source sun does not light keeps its look
// (rendering_vulkan_world_test, rendering_opengl_shadow_test).
TEST_F(SunShadowCapture, TheFlowersShadowChangesTheSamePixelsOnBothRenderers) {
    ASSERT_GT(update_, 0u) << "the car never passed the flower";
    const std::vector<Run> vulkan = capture_pair("vulkan", {{"VREL_VULKAN_VALIDATION", "1"}});
    const std::vector<Run> opengl = capture_pair("opengl", {});
    if (HasFailure()) return;
    expect_race_with_shadows(vulkan);
    expect_race_with_shadows(opengl);
    const std::string on = read_file(vulkan[0].report);
    const std::string off = read_file(vulkan[1].report);
    EXPECT_EQ(number_after(on, "validation_errors"), "0");
    EXPECT_EQ(number_after(off, "validation_errors"), "0");
    // Every caster is drawn once per cascade: the flower and the solid models.
    const std::string casters = number_after(on, "shadow_draw_calls");
    ASSERT_FALSE(casters.empty());
    EXPECT_GT(std::stoull(casters), 4u);
    EXPECT_EQ(std::stoull(casters) % 4, 0u);
    EXPECT_EQ(number_after(off, "shadow_draw_calls"), "0");
    // OpenGL's caster draws add up over the run's frames: the same casters in each of the four cascades.
    const std::string on_casters = number_after(read_file(opengl[0].report), "shadow");
    ASSERT_FALSE(on_casters.empty());
    EXPECT_GT(std::stoull(on_casters), 0u);
    EXPECT_EQ(std::stoull(on_casters) % 4, 0u);
    EXPECT_EQ(number_after(read_file(opengl[1].report), "shadow"), "0");

    const Image vulkan_shadowed = read_ppm(vulkan[0].capture);
    const Image vulkan_plain = read_ppm(vulkan[1].capture);
    const Image opengl_shadowed = read_ppm(opengl[0].capture);
    const Image opengl_plain = read_ppm(opengl[1].capture);
    ASSERT_EQ(vulkan_shadowed.width, 640);
    for (const Image* image : {&vulkan_plain, &opengl_shadowed, &opengl_plain})
        ASSERT_EQ(image->pixels.size(), vulkan_shadowed.pixels.size());
    for (const auto& [shadowed, plain] :
         {std::pair{&vulkan_shadowed, &vulkan_plain}, {&opengl_shadowed, &opengl_plain}}) {
        const Difference whole = vrel::test::compare_captures(*shadowed, *plain, 0);
        EXPECT_LT(whole.brighter, whole.darker / 50);
    }
    std::size_t differing = 0;
    for (std::size_t i = 0; i + 2 < vulkan_plain.pixels.size(); i += 3) {
        double sum = 0.0;
        for (std::size_t c = 0; c < 3; ++c) {
            const auto byte = [&](const Image& image) { return static_cast<unsigned char>(image.pixels[i + c]); };
            const int on_vulkan = byte(vulkan_shadowed) - byte(vulkan_plain);
            const int on_opengl = byte(opengl_shadowed) - byte(opengl_plain);
            const double d = (on_vulkan - on_opengl) / 255.0;
            sum += d * d;
        }
        if (std::sqrt(sum / 3.0) > 0.05) ++differing;
    }
    EXPECT_LE(static_cast<double>(differing) / (vulkan_plain.pixels.size() / 3), 0.02);
    // The road takes the source sun, so it darkens beside the flower and the car on both.
    expect_shadow_beside_the_flower(vulkan);
    expect_shadow_beside_the_flower(opengl);
}

}  // namespace
