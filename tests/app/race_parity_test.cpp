// Both renderers over the race the build records, as programs: the replay is
// captured at the original preset on OpenGL and on Vulkan at the same updates,
// and no object-sized patch may differ between the two pictures. Rasterisers
// may disagree along edges and by a few levels of a colour, never on whether
// a whole object is drawn. The default run looks at the countdown under the
// start-light gantry and at the car in the air over the jump, small; the long
// run spreads over the whole race, from the intro to the results, at 1280x720.
#include "capture_difference.hpp"
#include "program_run.hpp"
#include "support/game/headless_game.hpp"
#include "support/opengl/ppm_image.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <future>
#include <regex>
#include <string>
#include <vector>

#include "game/shared_state.hpp"

namespace {

namespace fs = std::filesystem;
using vrel::test::PpmImage;
using vrel::test::ProgramResult;
using vrel::test::read_file;
using vrel::test::read_ppm;
using vrel::test::run_program;
using vrel::test::TempDir;

#ifdef VREL_RACE_PARITY_LONG_RUN
constexpr int width = 1280;
constexpr int height = 720;
#else
constexpr int width = 320;
constexpr int height = 240;
#endif

// The world tests' fuzz: a pixel differs when its colour is more than 5 % of the full range away.
constexpr double fuzz = 0.05;
// An object-sized patch: a thousandth of the frame (a car's shadow is several times that).
constexpr std::size_t largest_allowed = static_cast<std::size_t>(width) * height / 1000;

std::uint64_t milestone(const std::string& milestones, const std::string& key) {
    std::smatch m;
    if (!std::regex_search(milestones, m, std::regex("\"" + key + "\":([0-9]+)"))) return 0;
    return std::stoull(m[1].str());
}

class RaceParity : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new TempDir("race-parity");
        const std::string milestones = read_file(output() / "full-race.json");
        race_ = milestone(milestones, "race");
        finish_ = milestone(milestones, "finish");
        results_ = milestone(milestones, "results");
        // The first update the car spends in the air, from a headless replay of the same script.
        const char* data_home = std::getenv("XDG_DATA_HOME");
        const std::string saved = data_home ? data_home : "";
        ::setenv("XDG_DATA_HOME", (*dir_ / "replay-data").c_str(), 1);
        vrel::test::game::HeadlessGame game(VREL_SYNTHETIC_GAME_DIR, vrel::assets::SourceProfile{});
        game.play_script(script());
        while (game.updates() < finish_ && airborne_ == 0) {
            game.update();
            if (game.updates() > race_ && game.shared().vrel_havadongu_no.raw() != 0) airborne_ = game.updates();
        }
        ::setenv("XDG_DATA_HOME", saved.c_str(), 1);
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    static fs::path output() { return VREL_SYNTHETIC_OUTPUT_DIR; }
    static fs::path script() { return output() / "full-race.input"; }

    struct Run {
        std::string name;
        fs::path capture;
        std::future<ProgramResult> result;
    };

    // The frame after `update` on one renderer; every run replays on the 32 Hz clock, so all go side by side.
    static Run start(const std::string& renderer, std::uint64_t update) {
        const std::string name = renderer + "-" + std::to_string(update);
        Run run{name, *dir_ / (name + ".ppm"), {}};
        const std::vector<std::string> args{"--game-dir",      VREL_SYNTHETIC_IMPORTED_DIR,
                                            "--renderer",      renderer,
                                            "--quality",       "original",
                                            "--source-frames", std::to_string(update),
                                            "--input-script",  script().string(),
                                            "--width",         std::to_string(width),
                                            "--height",        std::to_string(height),
                                            "--capture",       run.capture.string()};
        vrel::test::EnvironmentChanges env =
            renderer == "vulkan" ? vrel::test::validated : vrel::test::EnvironmentChanges{};
        env["XDG_DATA_HOME"] = (*dir_ / ("data-" + name)).string();
        run.result = std::async(std::launch::async, [args, env] { return run_program(args, env); });
        return run;
    }

    // Captures every update on both renderers and compares each pair.
    static void expect_same_objects(const std::vector<std::pair<std::string, std::uint64_t>>& moments) {
        std::vector<std::pair<Run, Run>> runs;
        for (const auto& [what, update] : moments) runs.emplace_back(start("opengl", update), start("vulkan", update));
        for (std::size_t i = 0; i < runs.size(); ++i) {
            const auto& [what, update] = moments[i];
            const ProgramResult opengl = runs[i].first.result.get();
            const ProgramResult vulkan = runs[i].second.result.get();
            ASSERT_EQ(opengl.status, 0) << what << " on OpenGL: " << opengl.err;
            ASSERT_EQ(vulkan.status, 0) << what << " on Vulkan: " << vulkan.err;
            const PpmImage a = read_ppm(runs[i].first.capture);
            const PpmImage b = read_ppm(runs[i].second.capture);
            ASSERT_EQ(a.width, width);
            ASSERT_EQ(b.width, width);
            ASSERT_EQ(a.pixels.size(), b.pixels.size());
            const vrel::test::DifferingRegion region = vrel::test::largest_differing_region(a, b, fuzz);
            EXPECT_LE(region.pixels, largest_allowed)
                << what << " (update " << update << "): " << region.pixels << " pixels differ in x " << region.left
                << "-" << region.right << ", y " << region.top << "-" << region.bottom;
            if (const char* keep = std::getenv("VREL_KEEP_CAPTURES")) {
                for (const Run* run : {&runs[i].first, &runs[i].second})
                    fs::copy_file(run->capture, fs::path(keep) / run->capture.filename(),
                                  fs::copy_options::overwrite_existing);
            }
        }
    }

    static TempDir* dir_;
    static std::uint64_t race_;
    static std::uint64_t finish_;
    static std::uint64_t results_;
    static std::uint64_t airborne_;
};

TempDir* RaceParity::dir_ = nullptr;
std::uint64_t RaceParity::race_ = 0;
std::uint64_t RaceParity::finish_ = 0;
std::uint64_t RaceParity::results_ = 0;
std::uint64_t RaceParity::airborne_ = 0;

#ifndef VREL_RACE_PARITY_LONG_RUN
TEST_F(RaceParity, TheGantryAndTheJumpShowTheSameObjectsOnBothRenderers) {
    ASSERT_GT(race_, 40u) << "no green light";
    ASSERT_GT(airborne_, race_) << "the car never left the ground";
    expect_same_objects({{"countdown", race_ - 16}, {"jump", airborne_ + 8}});
}
#else
TEST_F(RaceParity, TheWholeRaceShowsTheSameObjectsOnBothRenderers) {
    ASSERT_GT(race_, 40u) << "no green light";
    ASSERT_GT(airborne_, race_) << "the car never left the ground";
    ASSERT_GT(finish_, airborne_);
    ASSERT_GT(results_, finish_);
    const std::uint64_t race = finish_ - race_;
    expect_same_objects({{"intro", race_ / 2},
                         {"countdown", race_ - 16},
                         {"jump", airborne_ + 8},
                         {"mid-race", race_ + race / 2},
                         {"second lap", race_ + race * 3 / 4},
                         {"finish", finish_ + 8},
                         {"results", results_ + 32}});
}
#endif

}  // namespace
