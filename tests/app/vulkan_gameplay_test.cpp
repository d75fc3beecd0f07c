// The synthetic game on Vulkan as a user plays it, beside the OpenGL run of
// the same inputs: a texture inspection, the menu, and a scripted Play into
// the race with its world, HUD and particles, each captured at the same
// update on both renderers. Lavapipe and llvmpipe under the suite's Xvfb,
// with the validation layer counting errors.
#include "program_run.hpp"
#include "support/opengl/ppm_image.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using vrel::test::PpmImage;
using vrel::test::read_file;
using vrel::test::Rgb;
using vrel::test::run_program;
using vrel::test::TempDir;
using vrel::test::validated;
using vrel::test::write_file;

// A whole number of the report: the member `key` after the object `object`'s key, or in the whole report.
long long report_number(const std::string& json, const std::string& object, const std::string& key) {
    std::size_t at = object.empty() ? 0 : json.find("\"" + object + "\":{");
    if (at == std::string::npos) return -1;
    at = json.find("\"" + key + "\":", at);
    if (at == std::string::npos) return -1;
    return std::stoll(json.substr(at + key.size() + 3));
}

// Pixels whose colours differ by more than `fuzz` of the full range (the
// distance ImageMagick's compare -fuzz measures), as a fraction of all pixels.
double differing_fraction(const PpmImage& a, const PpmImage& b, double fuzz) {
    std::size_t differing = 0;
    for (int y = 0; y < a.height; ++y) {
        for (int x = 0; x < a.width; ++x) {
            const Rgb p = a.at(x, y);
            const Rgb q = b.at(x, y);
            double sum = 0.0;
            for (int c = 0; c < 3; ++c) {
                const double d = (static_cast<double>(p[c]) - q[c]) / 255.0;
                sum += d * d;
            }
            if (std::sqrt(sum / 3.0) > fuzz) ++differing;
        }
    }
    return static_cast<double>(differing) / (a.width * a.height);
}

class VulkanGameplay : public ::testing::Test {
protected:
    // Runs the same arguments on OpenGL and on Vulkan, each capturing its last
    // frame and writing its report; returns the two captures.
    std::pair<PpmImage, PpmImage> both(const std::string& name, const std::vector<std::string>& args) {
        std::pair<PpmImage, PpmImage> captures;
        for (const std::string renderer : {"opengl", "vulkan"}) {
            std::vector<std::string> run = {"--renderer", renderer, "--width", "320", "--height", "240"};
            run.insert(run.end(), args.begin(), args.end());
            const fs::path capture = root / (name + "-" + renderer + ".ppm");
            const fs::path report = root / (name + "-" + renderer + ".json");
            run.insert(run.end(), {"--capture", capture.string(), "--diagnostics-json", report.string()});
            const auto result = run_program(run, validated);
            EXPECT_EQ(result.status, 0) << renderer << ": " << result.err;
            reports[renderer] = read_file(report);
            (renderer == "opengl" ? captures.first : captures.second) = vrel::test::read_ppm(capture);
            if (const char* keep = std::getenv("VREL_KEEP_CAPTURES"))
                fs::copy_file(capture, fs::path(keep) / capture.filename(), fs::copy_options::overwrite_existing);
        }
        const std::string& vulkan = reports["vulkan"];
        EXPECT_NE(vulkan.find("\"validation_enabled\":true"), std::string::npos) << vulkan;
        EXPECT_NE(vulkan.find("\"validation_errors\":0,"), std::string::npos) << vulkan;
        return captures;
    }

    TempDir root{"vulkan-gameplay"};
    std::map<std::string, std::string> reports;
};

TEST_F(VulkanGameplay, TextureInspectionShowsTheImageAsOpenGLDoes) {
    const auto [opengl, vulkan] = both("texture", {"--game-dir", VREL_SYNTHETIC_GAME_DIR, "--inspect", "--texture",
                                                   "menu_arac_LAZER.tga", "--frames", "2"});
    ASSERT_EQ(vulkan.width, 320);
    ASSERT_EQ(vulkan.height, 240);
    // Every synthetic image is one colour inside a one-pixel border of the opposite colour.
    const Rgb colour = vulkan.at(160, 120);
    EXPECT_EQ(colour, opengl.at(160, 120));
    EXPECT_NE(colour, vulkan.at(0, 0));
    EXPECT_LE(differing_fraction(opengl, vulkan, 0.05), 0.02);
}

TEST_F(VulkanGameplay, MenuAndRaceAsOpenGLDrawsThem) {
    // The menu over a hidden world: the interface only.
    const auto [menu_gl, menu_vk] = both("menu", {"--game-dir", VREL_SYNTHETIC_IMPORTED_DIR, "--source-frames", "160"});
    EXPECT_NE(reports["vulkan"].find("\"phase\":\"menu\""), std::string::npos) << reports["vulkan"];
    EXPECT_EQ(report_number(reports["vulkan"], "vulkan", "world_draw_calls"), 0);
    EXPECT_GT(report_number(reports["vulkan"], "vulkan", "ui_draw_calls"), 0);
    EXPECT_LE(differing_fraction(menu_gl, menu_vk, 0.05), 0.02);

    // A scripted Play into the race: the world, the HUD with its two meshes, and
    // as many particle batches as OpenGL draws.
    const fs::path script = root / "play.input";
    write_file(script, "0 Play 1\n");
    const auto [race_gl, race_vk] = both("race", {"--game-dir", VREL_SYNTHETIC_IMPORTED_DIR, "--input-script",
                                                  script.string(), "--source-frames", "420"});
    const std::string& json = reports["vulkan"];
    EXPECT_TRUE(json.find("\"phase\":\"countdown\"") != std::string::npos ||
                json.find("\"phase\":\"race\"") != std::string::npos)
        << json;
    EXPECT_GT(report_number(json, "vulkan", "world_draw_calls"), 0) << json;
    EXPECT_GT(report_number(json, "vulkan", "ui_draw_calls"), 0) << json;
    EXPECT_EQ(report_number(json, "vulkan", "ui_mesh_draw_calls"), 2) << "the HUD's gauge and needle\n" << json;
    EXPECT_EQ(report_number(json, "vulkan", "particle_draw_calls"),
              report_number(reports["opengl"], "draw_calls", "particle"))
        << json;
    EXPECT_LE(differing_fraction(race_gl, race_vk, 0.05), 0.02);

    // The report's draw counts are the Vulkan scene's: the scene's count is
    // its total without the interface's draws.
    const std::pair<const char*, const char*> same[] = {
        {"world", "world_draw_calls"},       {"mesh", "mesh_draw_calls"},
        {"particle", "particle_draw_calls"}, {"ui", "ui_draw_calls"},
        {"gamma_passes", "gamma_passes"},    {"material", "material_draw_calls"},
        {"shadow", "shadow_draw_calls"},     {"source_bloom_passes", "source_bloom_passes"},
    };
    for (const auto& [key, vulkan_key] : same)
        EXPECT_EQ(report_number(json, "draw_calls", key), report_number(json, "vulkan", vulkan_key)) << key;
    EXPECT_GT(report_number(json, "draw_calls", "world"), 0);
    EXPECT_EQ(report_number(json, "scene", "draw_calls"),
              report_number(json, "vulkan", "draw_calls") - report_number(json, "vulkan", "ui_draw_calls"));
    // The original preset on Vulkan is not the original profile, which is OpenGL's.
    EXPECT_NE(json.find("\"effective_preset\":\"custom\""), std::string::npos) << json;
}

}  // namespace
