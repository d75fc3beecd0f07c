// Windowed runs under the suite's Xvfb on llvmpipe: inspection frames and
// their captures and reports, the window keys, and the relaunch after F5.
#include "app/program_entry.hpp"
#include "program_run.hpp"
#include "report_reader.hpp"
#include "support/synthetic/ui_images.hpp"
#include "support/synthetic/ui_video.hpp"
#include "support/temp_dir.hpp"
#include "ui/resource_names.hpp"

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using vrel::test::ProgramResult;
using vrel::test::read_file;
using vrel::test::TempDir;
using vrel::test::with;
using vrel::test::write_file;

const std::vector<std::string> small_window = {"--width", "320", "--height", "240"};

fs::path runtime_conf() {
    return fs::path(std::getenv("XDG_CONFIG_HOME")) / "dorsac-kestavo" / "runtime.conf";
}

// The PPM of a frame that shows one colour everywhere.
std::string uniform_ppm(int width, int height, unsigned char r, unsigned char g, unsigned char b) {
    std::string bytes = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    for (int i = 0; i < width * height; ++i)
        bytes += {static_cast<char>(r), static_cast<char>(g), static_cast<char>(b)};
    return bytes;
}

// The RGB bytes of a binary PPM capture, with its size.
struct Capture {
    int width = 0;
    int height = 0;
    std::string pixels;

    explicit Capture(const std::string& ppm) {
        std::size_t at = 0;
        const auto number = [&] {
            while (ppm[at] == ' ' || ppm[at] == '\n' || ppm[at] == 'P' || ppm[at] == '6') ++at;
            int value = 0;
            while (ppm[at] >= '0' && ppm[at] <= '9') value = value * 10 + (ppm[at++] - '0');
            return value;
        };
        width = number();
        height = number();
        number();
        pixels = ppm.substr(at + 1);
    }
    std::array<std::uint8_t, 3> at(int x, int y) const {
        const std::size_t i =
            (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 3;
        return {static_cast<std::uint8_t>(pixels[i]), static_cast<std::uint8_t>(pixels[i + 1]),
                static_cast<std::uint8_t>(pixels[i + 2])};
    }
    std::size_t count(const std::array<std::uint8_t, 3>& colour) const {
        std::size_t n = 0;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) n += at(x, y) == colour;
        return n;
    }
};

constexpr std::array<std::uint8_t, 3> clear_colour{14, 17, 22};

// A whole number of the report: the member `key` of the object `object`, or of the whole report.
long long report_number(const std::string& json, const std::string& object, const std::string& key) {
    std::size_t at = object.empty() ? 0 : json.find("\"" + object + "\":{");
    if (at == std::string::npos) return -1;
    at = json.find("\"" + key + "\":", at);
    if (at == std::string::npos) return -1;
    return std::stoll(json.substr(at + key.size() + 3));
}

// A copy of the synthetic application directory (under 1 MiB), with `video` as its menu
// video, or none when it is empty.
fs::path game_with_video(const fs::path& target, const std::string& video) {
    fs::create_directories(target);
    for (const auto& entry : fs::directory_iterator(VREL_SYNTHETIC_GAME_DIR))
        if (entry.path().filename() != vrel::ui::names::menu_video)
            fs::copy(entry.path(), target / entry.path().filename(), fs::copy_options::recursive);
    if (!video.empty()) write_file(target / vrel::ui::names::menu_video, video);
    return target;
}

class WindowRun : public ::testing::Test {
protected:
    TempDir root{"window"};
};

TEST_F(WindowRun, EmptyInspectionFrameIsTheClearColour) {
    const fs::path capture = root / "empty.ppm";
    const ProgramResult r =
        vrel::test::run_program(with({"--inspect", "--frames", "1", "--capture", capture.string()}, small_window));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(read_file(capture), uniform_ppm(320, 240, 14, 17, 22));
    EXPECT_NE(r.err.find("Captured actual OpenGL framebuffer: " + capture.string() + " (320 x 240)"), std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("Rendered frames: 1"), std::string::npos) << r.err;
    EXPECT_NE(read_file(runtime_conf()).find("width 320\nheight 240\n"), std::string::npos)
        << "a windowed run saves the settings";
}

TEST_F(WindowRun, TextureInspectionShowsTheImageFramedOnTheClearColour) {
    const fs::path capture = root / "texture.ppm";
    const ProgramResult r =
        vrel::test::run_program(with({"--game-dir", VREL_SYNTHETIC_GAME_DIR, "--inspect", "--texture",
                                      "menu_arac_LAZER.tga", "--frames", "2", "--capture", capture.string()},
                                     small_window));
    ASSERT_EQ(r.status, 0) << r.err;
    const Capture frame(read_file(capture));
    ASSERT_EQ(frame.width, 320);
    // Every synthetic image is one colour inside a one-pixel border of the opposite colour.
    const auto colour = frame.at(160, 120);
    EXPECT_NE(colour, clear_colour);
    const std::array<std::uint8_t, 3> border{static_cast<std::uint8_t>(255 - colour[0]),
                                             static_cast<std::uint8_t>(255 - colour[1]),
                                             static_cast<std::uint8_t>(255 - colour[2])};
    EXPECT_EQ(frame.at(0, 0), clear_colour);
    EXPECT_EQ(frame.at(319, 239), clear_colour);
    EXPECT_GT(frame.count(colour), 320u * 240u / 8) << "the image covers a good part of the window";
    EXPECT_GT(frame.count(border), 100u) << "its border is drawn too";
}

// Each inspection mode on the synthetic source game. Images (loose or in a
// container, of every format) are drawn and sounds played. A model, still or
// animated, is shown without a world, so the frame carries neither the
// engine's lighting state nor its view; and the world's lit materials with an
// ambient colour need the view's ambient and the entities' lighting caches,
// which only a running game provides. Those three are refused with the
// renderer's message, never drawn from guessed inputs.
TEST_F(WindowRun, EachInspectionModeOnTheSyntheticGame) {
    struct Mode {
        std::vector<std::string> selection;
        std::string refusal;  // empty when the asset is shown
        bool image = false;
    };
    const std::vector<Mode> modes = {
        {{"--texture", "kaynak_bit.rvrel::sky_blue_a+6.tga"}, "", true},
        {{"--texture", "kaynak_mtq0.rvrel::ash_1.dds"}, "", true},
        {{"--audio", "kaynak_snd.rvrel::buton_0.wav"}, ""},
        {{"--mesh", "kaynak_kap.rvrel::robot_teker.mdl"}, "actual engine fixed-function lighting state"},
        {{"--mesh", "kaynak_kap.rvrel::robot_teker.mdl", "--animation", "donus"},
         "actual engine fixed-function lighting state"},
        {{"--world", "kaynak_kap.rvrel::zovozevi.wmb"},
         "actual engine fixed-function lighting/material/fog conversion"},
    };
    for (std::size_t i = 0; i < modes.size(); ++i) {
        const Mode& mode = modes[i];
        SCOPED_TRACE(mode.selection[1]);
        const fs::path capture = root / (std::to_string(i) + ".ppm");
        std::vector<std::string> args{"--game-dir", VREL_SYNTHETIC_GAME_DIR, "--inspect"};
        args.insert(args.end(), mode.selection.begin(), mode.selection.end());
        const ProgramResult r =
            vrel::test::run_program(with(with(args, {"--frames", "2", "--capture", capture.string()}), small_window));
        if (!mode.refusal.empty()) {
            EXPECT_EQ(r.status, 1);
            EXPECT_TRUE(r.err.ends_with("missing critical original input: " + mode.refusal + "\n")) << r.err;
            EXPECT_FALSE(fs::exists(capture));
            continue;
        }
        ASSERT_EQ(r.status, 0) << r.err;
        const Capture frame(read_file(capture));
        if (!mode.image) {
            EXPECT_NE(r.err.find("Playing original audio: "), std::string::npos) << r.err;
            EXPECT_EQ(frame.count(clear_colour), 320u * 240u) << "a sound alone shows the empty frame";
            continue;
        }
        // Every synthetic image is one colour inside a one-pixel border of the opposite colour.
        const auto colour = frame.at(160, 120);
        EXPECT_NE(colour, clear_colour);
        const std::array<std::uint8_t, 3> border{static_cast<std::uint8_t>(255 - colour[0]),
                                                 static_cast<std::uint8_t>(255 - colour[1]),
                                                 static_cast<std::uint8_t>(255 - colour[2])};
        EXPECT_GT(frame.count(colour), 320u * 240u / 16) << "the image covers a part of the window";
        EXPECT_GT(frame.count(border), 100u) << "its border is drawn too";
    }
}

TEST_F(WindowRun, CaptureNeverOverwritesAFile) {
    const fs::path capture = root / "kept.ppm";
    write_file(capture, "mine");
    const ProgramResult r =
        vrel::test::run_program(with({"--inspect", "--frames", "1", "--capture", capture.string()}, small_window));
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.ends_with("dorsac-kestavo: Cannot create capture " + capture.string() + ": File exists\n"))
        << r.err;
    EXPECT_EQ(read_file(capture), "mine");
    EXPECT_FALSE(fs::exists(runtime_conf())) << "a run ended by a failure saves nothing";
}

TEST_F(WindowRun, FramesBoundTheRunAndTheReportSaysWhatRan) {
    const fs::path report = root / "report.json";
    const ProgramResult r = vrel::test::run_program(with(
        {"--inspect", "--frames", "3", "--frame-limit", "0", "--diagnostics-json", report.string()}, small_window));
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string json = read_file(report);
    for (const std::string member :
         {"\"runtime_kind\":\"native-inspection\"", "\"rendered_frames\":3", "\"backend\":\"opengl\"",
          "\"requested_backend\":\"opengl\"", "\"game\":null", "\"source_input\":null", "\"target_reached\":false",
          "\"drawable_width\":320", "\"drawable_height\":240", "\"frame_limit\":0"}) {
        EXPECT_NE(json.find(member), std::string::npos) << member << "\n" << json;
    }
    EXPECT_NE(json.find("\"mode\":\"not_requested\""), std::string::npos) << json;

    // The report is a new file like the capture.
    const ProgramResult again = vrel::test::run_program(
        with({"--inspect", "--frames", "1", "--diagnostics-json", report.string()}, small_window));
    EXPECT_EQ(again.status, 1);
    EXPECT_EQ(read_file(report), json);
}

// Without a Vulkan driver, a preset's Vulkan falls back to OpenGL and an explicit request fails.
TEST_F(WindowRun, PresetVulkanFallsBackToOpenGLButAnExplicitRequestFails) {
    const std::map<std::string, std::optional<std::string>> no_driver = {{"VK_ICD_FILENAMES", "/nonexistent.json"}};
    const fs::path report = root / "fallback.json";
    const ProgramResult r = vrel::test::run_program(
        with({"--inspect", "--quality", "enhanced", "--frames", "1", "--diagnostics-json", report.string()},
             small_window),
        no_driver);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string json = read_file(report);
    EXPECT_NE(json.find("\"backend\":\"opengl\""), std::string::npos) << json;
    EXPECT_NE(json.find("\"requested_backend\":\"vulkan\""), std::string::npos) << json;
    EXPECT_NE(json.find("\"backend_fallback_reason\":\"Vulkan initialization unavailable; using OpenGL: "),
              std::string::npos)
        << json;

    for (const std::vector<std::string>& explicit_vulkan :
         {std::vector<std::string>{"--inspect", "--renderer", "vulkan", "--frames", "1"},
          std::vector<std::string>{"--graphics-capabilities", "--quality", "enhanced"}}) {
        const ProgramResult refused = vrel::test::run_program(explicit_vulkan, no_driver);
        EXPECT_EQ(refused.status, 1);
        EXPECT_EQ(refused.out, "");
        EXPECT_EQ(refused.err.find("using OpenGL"), std::string::npos) << refused.err;
    }
}

TEST_F(WindowRun, CapabilityQueryPrintsTheOpenGLDocument) {
    const ProgramResult r = vrel::test::run_program({"--graphics-capabilities", "--renderer", "opengl"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.out.starts_with("{\n\"schema_version\":1,\n\"renderer\":\"opengl\",\n\"device\":\"llvmpipe"))
        << r.out;
    EXPECT_NE(r.out.find("\"fallback_reason\":\"OpenGL backend has no ray tracing implementation\""), std::string::npos)
        << r.out;
    EXPECT_FALSE(fs::exists(runtime_conf())) << "the capability query saves nothing";

    // An explicit Vulkan request is never answered by OpenGL, even without a Vulkan driver.
    const ProgramResult vulkan = vrel::test::run_program({"--graphics-capabilities", "--renderer", "vulkan"},
                                                         {{"VK_ICD_FILENAMES", "/nonexistent.json"}});
    EXPECT_EQ(vulkan.status, 1);
    EXPECT_EQ(vulkan.out, "");
}

// The synthetic game run to a count of updates.
TEST_F(WindowRun, GameStopsAfterTheFrameThatFollowsItsTarget) {
    const fs::path capture = root / "game.ppm";
    const fs::path report = root / "game.json";
    const ProgramResult r =
        vrel::test::run_program(with({"--game-dir", VREL_SYNTHETIC_IMPORTED_DIR, "--source-frames", "64", "--capture",
                                      capture.string(), "--diagnostics-json", report.string()},
                                     small_window));
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string json = read_file(report);
    for (const std::string member :
         {"\"runtime_kind\":\"native-game\"", "\"completed_source_frames\":64", "\"requested_source_frames\":64",
          "\"target_reached\":true", "\"finite_stop_failure_reason\":null", "\"sample_frames\":64"}) {
        EXPECT_NE(json.find(member), std::string::npos) << member << "\n" << json;
    }
    EXPECT_EQ(read_file(capture).substr(0, 15), "P6\n320 240\n255\n");
    EXPECT_NE(read_file(runtime_conf()).find("game_dir \""), std::string::npos);
}

// The game opens on the menu: the interface draws the menu art over a hidden world.
TEST_F(WindowRun, GameOpensOnTheMenu) {
    const fs::path capture = root / "menu.ppm";
    const fs::path report = root / "menu.json";
    const ProgramResult r =
        vrel::test::run_program(with({"--game-dir", VREL_SYNTHETIC_IMPORTED_DIR, "--source-frames", "160", "--capture",
                                      capture.string(), "--diagnostics-json", report.string()},
                                     small_window));
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string json = read_file(report);
    EXPECT_NE(json.find("\"phase\":\"menu\""), std::string::npos) << json;
    EXPECT_GT(report_number(json, "game", "ui_images"), 0) << json;
    EXPECT_GT(report_number(json, "game", "ui_quads"), 0) << json;
    EXPECT_GT(report_number(json, "draw_calls", "ui"), 0) << json;
    EXPECT_EQ(report_number(json, "draw_calls", "world"), 0) << json;

    // The resting main menu's column of buttons, the 640 x 480 canvas at half
    // size; the gamma ramp may move a channel by a step.
    const Capture image(read_file(capture));
    for (std::size_t k = 0; k < 5; ++k) {
        const auto colour = vrel::test::synthetic::ui_image_colour(vrel::ui::names::button_art[k][0]);
        const int y = static_cast<int>((290 * 0.625 + 50 * 0.625 * static_cast<double>(k) + 12.5) / 2);
        const auto pixel = image.at(130, y);
        const std::array<std::uint8_t, 3> expected{colour.red, colour.green, colour.blue};
        for (std::size_t c = 0; c < 3; ++c) EXPECT_LE(std::abs(pixel[c] - expected[c]), 2) << "button " << k;
    }
}

// The report's OpenGL object tells what the scene renderer made of the ANO
// and STQ selectors: anisotropic sampling where the driver has it (Mesa can
// be told to hide the extension), and the source game's own shadows under a
// nonzero STQ.
TEST_F(WindowRun, ReportTellsTheSourceSamplersAndShadowsOfTheRun) {
    const std::map<std::string, std::optional<std::string>> no_anisotropy = {
        {"MESA_EXTENSION_OVERRIDE", "-GL_EXT_texture_filter_anisotropic -GL_ARB_texture_filter_anisotropic"}};
    struct Case {
        const char* label;
        std::vector<std::string> selectors;
        std::map<std::string, std::optional<std::string>> env;
        const char* ano;
        const char* supported;
        const char* reason;
        const char* shadows;
    };
    const Case cases[] = {
        {"ANO 1 and STQ 1", {"--source-ano", "1", "--source-stq", "1"}, {}, "1", "true", "", "authored"},
        {"ANO 1 without anisotropic sampling",
         {"--source-ano", "1", "--source-stq", "0"},
         no_anisotropy,
         "1",
         "false",
         "OpenGL anisotropic sampling unavailable or invalid maximum; original capability-guarded linear filtering",
         "off"},
        {"ANO 0 without anisotropic sampling",
         {"--source-ano", "0", "--source-stq", "0"},
         no_anisotropy,
         "0",
         "false",
         "",
         "off"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const fs::path report = root / (std::string(c.label) + ".json");
        const ProgramResult r =
            vrel::test::run_program(with(with({"--game-dir", VREL_SYNTHETIC_IMPORTED_DIR, "--source-frames", "8",
                                               "--diagnostics-json", report.string()},
                                              c.selectors),
                                         small_window),
                                    c.env);
        ASSERT_EQ(r.status, 0) << r.err;
        const std::string json = read_file(report);
        EXPECT_EQ(vrel::test::report_member(json, "opengl", "source_ano_raw"), c.ano) << json;
        EXPECT_EQ(vrel::test::report_member(json, "opengl", "source_sampler_anisotropy_supported"), c.supported);
        EXPECT_EQ(vrel::test::report_member(json, "opengl", "source_sampler_anisotropy_fallback_reason"),
                  std::string("\"") + c.reason + "\"");
        EXPECT_EQ(vrel::test::report_member(json, "active_shadows", "mode"), std::string("\"") + c.shadows + "\"");
        const double maximum = vrel::test::report_number(json, "opengl", "source_sampler_anisotropy_maximum");
        EXPECT_EQ(maximum > 1.0, std::string(c.supported) == "true") << json;
    }
}

// The menu video is part of the game: without it, or with one that does not
// fit the menu's video surface, the game does not start.
TEST_F(WindowRun, GameRefusesAMissingOrMisfittingMenuVideo) {
    const ProgramResult missing = vrel::test::run_program(
        with({"--game-dir", game_with_video(root / "no-video", "").string(), "--source-frames", "8"}, small_window));
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("dorsac-kestavo: menu video: open source: No such file or directory\n"),
              std::string::npos)
        << missing.err;

    const auto surface = vrel::test::synthetic::ui_image_size(vrel::ui::names::video_surface);
    const auto bytes = vrel::test::synthetic::write_ui_video({surface.width + 16, surface.height, 8, 2});
    const ProgramResult other = vrel::test::run_program(
        with({"--game-dir", game_with_video(root / "other-video", std::string(bytes.begin(), bytes.end())).string(),
              "--source-frames", "8"},
             small_window));
    EXPECT_EQ(other.status, 1);
    EXPECT_NE(other.err.find("dorsac-kestavo: Original video surface and WMV dimensions disagree\n"), std::string::npos)
        << other.err;
}

// A scripted Play leads from the menu through loading into the countdown or
// the race, with the world and the HUD drawn.
TEST_F(WindowRun, ScriptedPlayReachesTheRace) {
    const fs::path script = root / "play.input";
    write_file(script, "0 Play 1\n");
    const fs::path report = root / "race.json";
    const ProgramResult r =
        vrel::test::run_program(with({"--game-dir", VREL_SYNTHETIC_IMPORTED_DIR, "--input-script", script.string(),
                                      "--source-frames", "420", "--diagnostics-json", report.string()},
                                     small_window));
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string json = read_file(report);
    EXPECT_TRUE(json.find("\"phase\":\"countdown\"") != std::string::npos ||
                json.find("\"phase\":\"race\"") != std::string::npos)
        << json;
    EXPECT_GT(report_number(json, "draw_calls", "world"), 0) << json;
    EXPECT_GT(report_number(json, "game", "ui_quads"), 0) << "the HUD draws\n" << json;
}

// At MTQ 2 the water action switches the sea's MATERIAL while the car races,
// and the particles it throws up in a slide are drawn, at ANO 1 with the
// driver's largest anisotropy.
TEST_F(WindowRun, RaceAtMtq2DrawsTheWaterAndTheParticles) {
    const fs::path script = root / "slide.input";
    write_file(script, "0 Play 1\n10 Up 1\n400 Space 1\n401 Left 1\n");
    const fs::path report = root / "slide.json";
    const fs::path capture = root / "slide.ppm";
    const ProgramResult r =
        vrel::test::run_program(with({"--game-dir", VREL_SYNTHETIC_IMPORTED_DIR, "--renderer", "opengl", "--source-mtq",
                                      "2", "--source-ano", "1", "--input-script", script.string(), "--source-frames",
                                      "450", "--capture", capture.string(), "--diagnostics-json", report.string()},
                                     small_window));
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string json = read_file(report);
    EXPECT_NE(json.find("\"phase\":\"race\""), std::string::npos) << json;
    EXPECT_GT(report_number(json, "draw_calls", "particle"), 0) << json;
    const double level = vrel::test::report_number(json, "opengl", "source_sampler_anisotropy_level");
    EXPECT_GT(level, 1.0) << json;
    EXPECT_EQ(level, vrel::test::report_number(json, "opengl", "source_sampler_anisotropy_maximum"));
    EXPECT_TRUE(fs::exists(capture));
}

// One frame: a slow first frame (shader builds under load) would let many
// 32 Hz updates fall due before a later frame, so only the first is sure to
// come before the target.
TEST_F(WindowRun, GameThatRunsOutOfFramesFailsAndStillReports) {
    const fs::path capture = root / "never.ppm";
    const fs::path report = root / "short.json";
    const ProgramResult r =
        vrel::test::run_program(with({"--game-dir", VREL_SYNTHETIC_IMPORTED_DIR, "--source-frames", "64", "--frames",
                                      "1", "--capture", capture.string(), "--diagnostics-json", report.string()},
                                     small_window));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("Finite source stop failed: present_budget_before_source_target; requested 64 completed "),
              std::string::npos)
        << r.err;
    EXPECT_FALSE(fs::exists(capture)) << "the target's capture is omitted";
    const std::string json = read_file(report);
    EXPECT_NE(json.find("\"target_reached\":false"), std::string::npos) << json;
    EXPECT_NE(json.find("\"finite_stop_failure_reason\":\"present_budget_before_source_target\""), std::string::npos)
        << json;
    EXPECT_NE(json.find("\"rendered_frames\":1,"), std::string::npos) << json;
    EXPECT_TRUE(fs::exists(runtime_conf())) << "a run that returned saves, whatever its status";
}

// In-process runs whose window receives pushed events. The run loop logs
// its key help once its window exists; the log hook then pushes the events
// the test scripts for that window, on the run's own thread.
class PushedEvents : public WindowRun {
protected:
    using Script = std::function<void(SDL_WindowID window, int run)>;

    static void push_key(SDL_WindowID window, SDL_Scancode scancode) {
        for (const bool down : {true, false}) {
            SDL_Event event{};
            event.type = down ? SDL_EVENT_KEY_DOWN : SDL_EVENT_KEY_UP;
            event.key.windowID = window;
            event.key.scancode = scancode;
            event.key.key = SDL_GetKeyFromScancode(scancode, SDL_KMOD_NONE, false);
            event.key.down = down;
            ASSERT_TRUE(SDL_PushEvent(&event)) << SDL_GetError();
        }
    }

    static void push_resize(SDL_WindowID window, int width, int height) {
        SDL_Event event{};
        event.type = SDL_EVENT_WINDOW_RESIZED;
        event.window.windowID = window;
        event.window.data1 = width;
        event.window.data2 = height;
        ASSERT_TRUE(SDL_PushEvent(&event)) << SDL_GetError();
    }

    // Runs the program in this process; returns its status and collects the
    // SDL log lines.
    int run(const std::vector<std::string>& args, Script script) {
        script_ = std::move(script);
        runs_ = 0;
        SDL_SetLogOutputFunction(&PushedEvents::log, this);
        std::vector<const char*> argv{"dorsac-kestavo"};
        for (const auto& arg : args) argv.push_back(arg.c_str());
        const int status = vrel::run_program(static_cast<int>(argv.size()), argv.data());
        SDL_SetLogOutputFunction(SDL_GetDefaultLogOutputFunction(), nullptr);
        return status;
    }

    bool logged(const std::string& line) const {
        for (const auto& entry : lines_)
            if (entry == line) return true;
        return false;
    }

    std::vector<std::string> lines_;
    int runs_ = 0;

private:
    static void SDLCALL log(void* self_pointer, int, SDL_LogPriority, const char* message) {
        auto* self = static_cast<PushedEvents*>(self_pointer);
        self->lines_.emplace_back(message);
        if (std::string_view(message).starts_with("F11 fullscreen; V vsync;")) {
            int count = 0;
            SDL_Window** windows = SDL_GetWindows(&count);
            const SDL_WindowID id = count == 1 ? SDL_GetWindowID(windows[0]) : 0;
            SDL_free(windows);
            self->script_(id, self->runs_++);
        }
    }

    Script script_;
};

TEST_F(PushedEvents, GameKeysNeitherQuitNorRelaunchAndClosingMissesTheTarget) {
    const int status = run(with({"--game-dir", VREL_SYNTHETIC_IMPORTED_DIR, "--source-frames", "100000"}, small_window),
                           [](SDL_WindowID window, int) {
                               push_key(window, SDL_SCANCODE_ESCAPE);
                               push_key(window, SDL_SCANCODE_F5);
                               SDL_Event close{};
                               close.type = SDL_EVENT_WINDOW_CLOSE_REQUESTED;
                               close.window.windowID = window;
                               ASSERT_TRUE(SDL_PushEvent(&close));
                           });
    EXPECT_EQ(status, 1);
    EXPECT_EQ(runs_, 1);
    EXPECT_TRUE(logged("Keyboard down: F5 (scancode 62)"));
    bool reported = false;
    for (const auto& line : lines_)
        reported |= line.starts_with(
            "Finite source stop failed: window_quit_before_source_target; requested 100000 completed ");
    EXPECT_TRUE(reported);
}

TEST_F(PushedEvents, EscapeEndsAnInspectionAndF5IsRefusedInAFiniteRun) {
    const int status = run(with({"--inspect", "--frames", "100000", "--frame-limit", "0"}, small_window),
                           [](SDL_WindowID window, int) {
                               push_key(window, SDL_SCANCODE_F5);
                               push_key(window, SDL_SCANCODE_ESCAPE);
                           });
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(logged("Inspection restart ignored during finite presented-frame run"));
    EXPECT_TRUE(logged("Keyboard down: Escape (scancode 41)"));
    EXPECT_EQ(runs_, 1);
}

// V asks the driver for the other swap interval: an accepted request is
// saved, a refused one (llvmpipe under Xvfb may refuse) is only a warning
// and the setting stays.
TEST_F(PushedEvents, VTogglesVsyncOrKeepsItWhenTheDriverRefuses) {
    const int status = run(with({"--inspect", "--frame-limit", "0"}, small_window), [](SDL_WindowID window, int) {
        SDL_SetLogPriority(SDL_LOG_CATEGORY_VIDEO, SDL_LOG_PRIORITY_WARN);
        push_key(window, SDL_SCANCODE_V);
        push_key(window, SDL_SCANCODE_ESCAPE);
    });
    EXPECT_EQ(status, 0);
    const std::string conf = read_file(runtime_conf());
    bool refused = false;
    for (const auto& line : lines_)
        refused |=
            line.starts_with("Cannot request vsync off: ") && line.ends_with("; retaining backend swap behavior");
    if (refused) {
        EXPECT_FALSE(logged("Vsync off"));
        EXPECT_NE(conf.find("vsync on\n"), std::string::npos) << conf;
    } else {
        EXPECT_TRUE(logged("Vsync off"));
        EXPECT_NE(conf.find("vsync off\n"), std::string::npos) << conf;
    }
}

TEST_F(PushedEvents, KeysOfAnotherWindowAreIgnored) {
    const int status = run(with({"--inspect", "--frames", "30", "--frame-limit", "0"}, small_window),
                           [](SDL_WindowID window, int) { push_key(window + 1000, SDL_SCANCODE_ESCAPE); });
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(logged("Rendered frames: 30")) << "the foreign Escape did not end the run";
}

TEST_F(PushedEvents, F5RelaunchesWithTheSettingsTheFirstWindowLeft) {
    testing::internal::CaptureStderr();
    const int status = run(with({"--inspect", "--frame-limit", "0"}, {"--width", "400", "--height", "300"}),
                           [](SDL_WindowID window, int run) {
                               if (run == 0) {
                                   // A resize below the smallest window is stored as the smallest.
                                   push_resize(window, 200, 100);
                                   push_key(window, SDL_SCANCODE_F5);
                               } else {
                                   push_key(window, SDL_SCANCODE_ESCAPE);
                               }
                           });
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, 0);
    EXPECT_EQ(runs_, 2);
    EXPECT_NE(err.find("Restarting native inspection window.\n"), std::string::npos) << err;
    EXPECT_NE(read_file(runtime_conf()).find("width 320\nheight 240\n"), std::string::npos)
        << read_file(runtime_conf());
}

}  // namespace
