// The start of a race on the synthetic game, captured by the program: the car
// stands on sun-lit ground through the countdown, so the supplemental cascades
// darken the ground beside it on both renderers; and the start-light gantry's
// lights take the skins the countdown selects.
#include "capture_difference.hpp"
#include "program_run.hpp"
#include "support/game/headless_game.hpp"
#include "support/opengl/ppm_image.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <algorithm>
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
using vrel::test::PpmImage;
using Difference = vrel::test::CaptureDifference;
using vrel::test::ProgramResult;
using vrel::test::read_file;
using vrel::test::read_ppm;
using vrel::test::run_program;
using vrel::test::TempDir;
using vrel::test::write_file;

std::string number_after(const std::string& text, const std::string& key) {
    std::smatch m;
    if (!std::regex_search(text, m, std::regex("\"" + key + "\":([0-9]+)"))) return "";
    return m[1];
}

constexpr int width = 320;
constexpr int height = 240;

// The countdown's updates, learned from a headless game that plays the same script.
class CountdownCapture : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new TempDir("countdown-capture");
        write_file(script(), "0 Play 1\n");
        vrel::test::game::HeadlessGame game(VREL_SYNTHETIC_GAME_DIR, vrel::assets::SourceProfile{});
        game.play_script(script());
        const auto& context = game.runtime().context();
        std::uint32_t skin = 0;
        while (game.updates() < 1000 && green_ == 0) {
            game.update();
            const std::uint32_t now = context.visuals.at(context.components.p_zamanlama).skin;
            if (now != skin && now == 2) two_red_ = game.updates();
            if (now != skin && now == 3) three_red_ = game.updates();
            skin = now;
            if (context.shared.phase == 4) green_ = game.updates();
        }
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    static fs::path script() { return *dir_ / "play.input"; }

    struct Run {
        std::string name;
        std::vector<std::string> args;
        std::map<std::string, std::optional<std::string>> env;
        fs::path capture;
        fs::path report;
        std::future<ProgramResult> result;
    };

    // The frame after update `update`, with `extra` arguments; the runs go side by side.
    static Run start(const std::string& name, std::uint64_t update, std::vector<std::string> extra,
                     std::map<std::string, std::optional<std::string>> env = {}) {
        Run run{name, {}, std::move(env), *dir_ / (name + ".ppm"), *dir_ / (name + ".json"), {}};
        run.args = vrel::test::with(
            {"--game-dir", VREL_SYNTHETIC_IMPORTED_DIR, "--source-frames", std::to_string(update), "--input-script",
             script().string(), "--width", std::to_string(width), "--height", std::to_string(height), "--frame-limit",
             "0", "--capture", run.capture.string(), "--diagnostics-json", run.report.string()},
            extra);
        run.env["XDG_DATA_HOME"] = (*dir_ / ("data-" + name)).string();
        run.result =
            std::async(std::launch::async, [args = run.args, env = run.env] { return run_program(args, env); });
        return run;
    }

    static void finish(std::vector<Run>& runs) {
        for (Run& run : runs) {
            const ProgramResult r = run.result.get();
            EXPECT_EQ(r.status, 0) << run.name << ": " << r.err;
        }
    }

    // The car held before the green light, captured with the cascades and without them.
    static void expect_car_shadow(const std::string& renderer,
                                  const std::map<std::string, std::optional<std::string>>& env) {
        ASSERT_GT(green_, 20u) << "no green light";
        const std::uint64_t held = green_ - 8;
        std::vector<Run> runs;
        for (const char* shadows : {"high", "off"})
            runs.push_back(start(
                renderer + "-" + shadows, held,
                {"--renderer", renderer, "--quality", "enhanced", "--source-stq", "0", "--shadows", shadows}, env));
        finish(runs);
        if (::testing::Test::HasFailure()) return;
        const std::string on = read_file(runs[0].report);
        const std::string off = read_file(runs[1].report);
        EXPECT_NE(on.find("\"phase\":\"countdown\""), std::string::npos) << on;
        EXPECT_TRUE(std::regex_search(on, std::regex("\"active_shadows\":\\{\\s*\"mode\":\"supplemental\"")));
        EXPECT_TRUE(std::regex_search(off, std::regex("\"active_shadows\":\\{\\s*\"mode\":\"off\"")));

        const PpmImage shadowed = read_ppm(runs[0].capture);
        const PpmImage plain = read_ppm(runs[1].capture);
        ASSERT_EQ(shadowed.width, width);
        ASSERT_EQ(plain.pixels.size(), shadowed.pixels.size());
        // The car stands in the lower third of the chase view: its shadow is a patch of the road there,
        // clearly darker; only a few pixels along the car's own edges may turn lighter.
        const Difference d = vrel::test::compare_captures(shadowed, plain, 2 * height / 3);
        EXPECT_GT(d.darker, 200u);
        EXPECT_GE(d.largest, 16);
        EXPECT_LT(d.brighter, d.darker / 50);
        // The start-light gantry's panel fills the top of the view. The face the car sees is turned from the
        // sun, so the cascades leave it as it is; a panel lit as if it lay flat would shadow itself in stripes.
        const Difference panel = vrel::test::compare_captures(shadowed, plain, 0, height / 4);
        EXPECT_LT(panel.pixels, static_cast<std::size_t>(width) * height / 4 / 100);
    }

    static TempDir* dir_;
    static std::uint64_t green_;
    static std::uint64_t two_red_;
    static std::uint64_t three_red_;
};

TempDir* CountdownCapture::dir_ = nullptr;
std::uint64_t CountdownCapture::green_ = 0;
std::uint64_t CountdownCapture::two_red_ = 0;
std::uint64_t CountdownCapture::three_red_ = 0;

TEST_F(CountdownCapture, TheCarsShadowDarkensTheSunLitGroundOnOpenGL) {
    expect_car_shadow("opengl", {});
}

TEST_F(CountdownCapture, TheCarsShadowDarkensTheSunLitGroundOnVulkan) {
    expect_car_shadow("vulkan", vrel::test::validated);
    if (HasFailure()) return;
    for (const char* shadows : {"high", "off"})
        EXPECT_EQ(number_after(read_file(*dir_ / ("vulkan-" + std::string(shadows) + ".json")), "validation_errors"),
                  "0")
            << shadows;
}

// Two red lights, then three: the gantry's skin changes and the frame with it, while two frames of the
// same lights a quarter second apart stay nearly the same.
TEST_F(CountdownCapture, TheGantrysLightsChangeColourWithTheCountdown) {
    ASSERT_GT(two_red_, 0u);
    ASSERT_GT(three_red_, two_red_ + 16);
    std::vector<Run> runs;
    runs.push_back(start("two-red", two_red_ + 4, {}));
    runs.push_back(start("two-red-later", two_red_ + 12, {}));
    runs.push_back(start("three-red", three_red_ + 4, {}));
    finish(runs);
    if (HasFailure()) return;
    const PpmImage two = read_ppm(runs[0].capture);
    const PpmImage later = read_ppm(runs[1].capture);
    const PpmImage three = read_ppm(runs[2].capture);
    ASSERT_EQ(two.width, width);
    const std::size_t frame = static_cast<std::size_t>(width) * height;
    const Difference same_lights = vrel::test::compare_captures(later, two);
    const Difference new_lights = vrel::test::compare_captures(three, two);
    EXPECT_GT(new_lights.pixels, frame / 50) << "the lights did not change";
    EXPECT_GT(new_lights.pixels, 4 * same_lights.pixels);
}

// The source game's bloom on OpenGL, which the countdown switches on: each
// frame composes the bloom into the gamma ramp's input, draws the interface
// there and maps both through the ramp into the window. The run draws all
// three, and its frame is not the one drawn without bloom.
TEST_F(CountdownCapture, TheSourceBloomMeetsTheGammaRampAndTheInterfaceOnOpenGL) {
    ASSERT_GT(green_, 20u) << "no green light";
    std::vector<Run> runs;
    for (const std::string bloom : {"1", "0"})
        runs.push_back(start("bloom-" + bloom, green_ - 8, {"--renderer", "opengl", "--source-bloom", bloom}));
    finish(runs);
    if (HasFailure()) return;
    const std::string on = read_file(runs[0].report);
    const std::string off = read_file(runs[1].report);
    EXPECT_NE(on.find("\"phase\":\"countdown\""), std::string::npos) << on;
    const std::string bloom_passes = number_after(on, "source_bloom_passes");
    ASSERT_FALSE(bloom_passes.empty()) << on;
    EXPECT_GT(std::stoull(bloom_passes), 0u);
    EXPECT_EQ(std::stoull(bloom_passes) % 4, 0u) << "four passes a frame";
    EXPECT_EQ(number_after(off, "source_bloom_passes"), "0");
    for (const char* key : {"gamma_passes", "ui"}) {
        const std::string drawn = number_after(on, key);
        EXPECT_TRUE(!drawn.empty() && drawn != "0") << key << "\n" << on;
    }
    const PpmImage bloomed = read_ppm(runs[0].capture);
    const PpmImage plain = read_ppm(runs[1].capture);
    ASSERT_EQ(bloomed.pixels.size(), plain.pixels.size());
    EXPECT_GT(vrel::test::compare_captures(bloomed, plain).pixels, static_cast<std::size_t>(width) * height / 4);
}

}  // namespace
