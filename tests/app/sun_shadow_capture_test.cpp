// Sun shadows in a real race frame on Vulkan, as programs: a race recorded by
// the autopilot is replayed up to the update in which the car, ending its
// first lap, drives straight at the flower beside the start gate, and that
// frame is captured with the supplemental cascades and without them.
//
// In the synthetic game the flower sprite is the only shadow caster: every
// model's skin is a 32-bit image, so the source look draws the models blended
// without depth writes, and such draws cast no shadow.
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
#include <regex>
#include <string>
#include <vector>

#include "game/game_context.hpp"

namespace {

namespace fs = std::filesystem;
using vrel::test::ProgramResult;
using vrel::test::read_file;
using vrel::test::run_program;
using vrel::test::TempDir;
using vrel::test::write_file;
namespace autopilot = vrel::test::game;

// The car this close to the flower puts the flower's shadow in front of the
// chase camera and inside its sharp near cascades.
constexpr double approach_distance = 300.0;

struct Image {
    int width = 0;
    int height = 0;
    std::string pixels;
};

Image read_ppm(const fs::path& path) {
    const std::string data = read_file(path);
    std::smatch header;
    Image image;
    if (!std::regex_search(data, header, std::regex("^P6\\s+(\\d+)\\s+(\\d+)\\s+255\\s"))) return image;
    image.width = std::stoi(header[1]);
    image.height = std::stoi(header[2]);
    image.pixels = data.substr(static_cast<std::size_t>(header.length(0)));
    return image;
}

struct Difference {
    std::size_t pixels = 0;
    std::size_t brighter = 0;
    int largest = 0;
};

Difference compare(const Image& shadowed, const Image& plain) {
    Difference d;
    for (std::size_t i = 0; i + 2 < shadowed.pixels.size() && i + 2 < plain.pixels.size(); i += 3) {
        int sum = 0;
        bool differs = false;
        for (std::size_t c = 0; c < 3; ++c) {
            const int delta =
                static_cast<unsigned char>(shadowed.pixels[i + c]) - static_cast<unsigned char>(plain.pixels[i + c]);
            differs = differs || delta != 0;
            sum += delta;
            d.largest = std::max(d.largest, -delta);
        }
        if (!differs) continue;
        ++d.pixels;
        if (sum > 0) ++d.brighter;
    }
    return d;
}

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

TEST(SunShadowCapture, TheFlowersShadowDarkensTheVulkanRaceFrame) {
    TempDir dir("sun-shadow-capture");
    const fs::path script = dir / "race.input";
    // Record with a ghost store of its own, so the recorded race cannot meet a saved ghost.
    const std::string data_home = std::getenv("XDG_DATA_HOME") ? std::getenv("XDG_DATA_HOME") : "";
    ::setenv("XDG_DATA_HOME", (dir / "record-data").c_str(), 1);
    {
        autopilot::HeadlessGame game(VREL_SYNTHETIC_GAME_DIR, vrel::assets::SourceProfile{});
        write_file(script, autopilot::drive_race(game).script);
    }
    const std::uint64_t update = update_near_flower(script, approach_distance);
    ::setenv("XDG_DATA_HOME", data_home.c_str(), 1);
    ASSERT_GT(update, 0u) << "the car never passed the flower";

    struct Run {
        std::string shadows;
        fs::path capture;
        fs::path report;
        std::future<ProgramResult> result;
    };
    std::vector<Run> runs;
    for (const char* shadows : {"high", "off"})
        runs.push_back({shadows, dir / (std::string(shadows) + ".ppm"), dir / (std::string(shadows) + ".json"), {}});
    // Both runs replay on the 32 Hz clock, so they run side by side.
    for (Run& run : runs) {
        const std::vector<std::string> args{"--game-dir",
                                            VREL_SYNTHETIC_IMPORTED_DIR,
                                            "--renderer",
                                            "vulkan",
                                            "--quality",
                                            "enhanced",
                                            "--source-stq",
                                            "0",
                                            "--shadows",
                                            run.shadows,
                                            "--source-frames",
                                            std::to_string(update),
                                            "--input-script",
                                            script.string(),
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
        const std::map<std::string, std::optional<std::string>> env{
            {"VREL_VULKAN_VALIDATION", "1"}, {"XDG_DATA_HOME", (dir / ("data-" + run.shadows)).string()}};
        run.result = std::async(std::launch::async, [args, env] { return run_program(args, env); });
    }
    for (Run& run : runs) {
        const ProgramResult r = run.result.get();
        ASSERT_EQ(r.status, 0) << run.shadows << r.err;
    }

    const std::string vulkan_on = read_file(runs[0].report);
    const std::string vulkan_off = read_file(runs[1].report);
    EXPECT_NE(vulkan_on.find("\"phase\":\"race\""), std::string::npos) << vulkan_on;
    EXPECT_NE(vulkan_on.find("\"active_shadows\":{\"mode\":\"supplemental\",\"cascades\":4,\"size\":2048}"),
              std::string::npos)
        << vulkan_on;
    EXPECT_NE(vulkan_off.find("\"active_shadows\":{\"mode\":\"off\",\"cascades\":0,\"size\":0}"), std::string::npos)
        << vulkan_off;
    EXPECT_EQ(number_after(vulkan_on, "validation_errors"), "0");
    EXPECT_EQ(number_after(vulkan_off, "validation_errors"), "0");
    // The flower is drawn once per cascade.
    EXPECT_EQ(number_after(vulkan_on, "shadow_draw_calls"), "4");
    EXPECT_EQ(number_after(vulkan_off, "shadow_draw_calls"), "0");

    const Image shadowed = read_ppm(runs[0].capture);
    const Image plain = read_ppm(runs[1].capture);
    ASSERT_EQ(shadowed.width, 640);
    ASSERT_EQ(plain.pixels.size(), shadowed.pixels.size());
    // A small patch of ground beside the flower, clearly darker; nothing lighter anywhere.
    const Difference d = compare(shadowed, plain);
    EXPECT_GT(d.pixels, 20u);
    EXPECT_LT(d.pixels, 2000u);
    EXPECT_GE(d.largest, 16);
    EXPECT_EQ(d.brighter, 0u);
}

}  // namespace
