// Graphics apply in a running game on the synthetic source game, under the
// suite's Xvfb: F5 and panel requests go through the real run loop, the
// panel's side is a recorder of every status the loop publishes, and the
// failures this display forces (a strict v-sync change, a fullscreen size the
// screen lacks, a runtime.conf that cannot be written) leave the old window,
// the settings and the file as they were.
#include "app/backend.hpp"
#include "app/command_line.hpp"
#include "app/run_loop.hpp"
#include "app/run_paths.hpp"
#include "app/runtime_config.hpp"
#include "app/window_run.hpp"
#include "in_process_run.hpp"
#include "rendering/vulkan/vulkan_dispatch.hpp"
#include "report_reader.hpp"
#include "support/temp_dir.hpp"

#include <SDL3/SDL.h>
#include <SDL3/SDL_opengl.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;

fs::path runtime_conf() {
    return fs::path(std::getenv("XDG_CONFIG_HOME")) / "dorsac-kestavo" / "runtime.conf";
}

std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// One status the run loop handed to the panel, with runtime.conf as it was then.
struct Published {
    vrel::GraphicsPanelStatus status;
    bool conf_exists = false;
    std::string conf;
};

// The run's one window (null while there are two, during an apply).
SDL_Window* only_window() {
    return vrel::test::InProcessRun::window();
}

class GraphicsApply : public ::testing::Test {
protected:
    void SetUp() override {
        fs::remove_all(runtime_conf().parent_path());
        lines_.clear();
        window_ids_.clear();
        failure_.clear();
    }
    void TearDown() override {
        vrel::run_window_calls = {};
        vrel::backend_quality_context = {};
    }

    // Runs the game in this process; `request` answers the panel's request
    // of each update (by its number from 1).
    int run(const std::vector<std::string>& extra, std::function<std::optional<vrel::Settings>(int)> request) {
        std::vector<std::string> args{
            "--game-dir", VREL_SYNTHETIC_IMPORTED_DIR, "--width", "320", "--height", "240", "--frame-limit", "0"};
        args.insert(args.end(), extra.begin(), extra.end());
        std::vector<const char*> argv{"dorsac-kestavo"};
        for (const auto& arg : args) argv.push_back(arg.c_str());
        vrel::Settings settings = vrel::parse_arguments(static_cast<int>(argv.size()), argv.data()).settings;
        vrel::check_game_directory(settings, stderr);
        vrel::resolve_asset_selections(settings);
        vrel::check_input_script(settings);
        vrel::check_output_paths(settings);
        live_ = &settings;
        int updates = 0;
        vrel::GraphicsPanelLink link;
        link.take_request = [&] {
            SDL_Window* window = only_window();
            window_ids_.push_back(window != nullptr ? SDL_GetWindowID(window) : 0);
            return request(++updates);
        };
        link.configure = [&](const vrel::GraphicsPanelStatus& status) {
            Published p{status, fs::exists(runtime_conf()), ""};
            if (p.conf_exists) p.conf = read_text(runtime_conf());
            published_.push_back(std::move(p));
        };
        SDL_SetLogOutputFunction(&GraphicsApply::log, this);
        int status = 1;
        try {
            status = vrel::run_runtime(settings, link);
        } catch (const std::exception& error) {
            failure_ = error.what();
            if (!failure_expected_) ADD_FAILURE() << error.what();
        }
        SDL_SetLogOutputFunction(SDL_GetDefaultLogOutputFunction(), nullptr);
        final_ = settings;
        live_ = nullptr;
        return status;
    }

    // A request that is the live settings with `change` applied.
    std::function<std::optional<vrel::Settings>(int)> request_at(int update,
                                                                 std::function<void(vrel::Settings&)> change) {
        return [this, update, change](int n) -> std::optional<vrel::Settings> {
            if (n != update) return std::nullopt;
            vrel::Settings request = *live_;
            change(request);
            return request;
        };
    }

    bool logged_prefix(const std::string& prefix) const {
        for (const auto& line : lines_)
            if (line.starts_with(prefix)) return true;
        return false;
    }

    std::vector<Published> published_;
    std::vector<std::string> lines_;
    vrel::Settings final_;
    // The run's window as each update found it.
    std::vector<SDL_WindowID> window_ids_;
    // Why the run ended with an exception, when a test expects one.
    bool failure_expected_ = false;
    std::string failure_;

private:
    static void SDLCALL log(void* self_pointer, int, SDL_LogPriority, const char* message) {
        auto* self = static_cast<GraphicsApply*>(self_pointer);
        self->lines_.emplace_back(message);
    }

    vrel::Settings* live_ = nullptr;
};

// A key pressed and released in the run's one window.
void push_key(SDL_Scancode scancode) {
    int count = 0;
    SDL_Window** windows = SDL_GetWindows(&count);
    const SDL_WindowID window = count == 1 ? SDL_GetWindowID(windows[0]) : 0;
    SDL_free(windows);
    for (const bool down : {true, false}) {
        SDL_Event event{};
        event.type = down ? SDL_EVENT_KEY_DOWN : SDL_EVENT_KEY_UP;
        event.key.windowID = window;
        event.key.scancode = scancode;
        event.key.down = down;
        ASSERT_TRUE(SDL_PushEvent(&event));
    }
}

TEST_F(GraphicsApply, F5RebuildsTheWindowSavesAndTheRaceGoesOn) {
    const fs::path report_path = runtime_conf().parent_path().parent_path() / "apply-report.json";
    fs::remove(report_path);
    // F5 once the first frame is on screen, so frames of both windows exist.
    const int status = run({"--source-frames", "48", "--diagnostics-json", report_path.string()},
                           [](int update) -> std::optional<vrel::Settings> {
                               if (update == 10) push_key(SDL_SCANCODE_F5);
                               return std::nullopt;
                           });
    EXPECT_EQ(status, 0) << "the race reaches its target after the rebuild";
    EXPECT_TRUE(logged_prefix("Graphics applied: opengl backend, 320x240"));
    ASSERT_EQ(published_.size(), 2u) << "at the start and after the apply";
    EXPECT_FALSE(published_[0].conf_exists);
    EXPECT_TRUE(published_[1].conf_exists) << "the apply saved runtime.conf";
    EXPECT_EQ(published_[1].status.message, "");
    EXPECT_EQ(published_[1].status.renderer, "opengl");
    const std::string report = read_text(report_path);
    const auto rendered = report.find("\"rendered_frames\":");
    ASSERT_NE(rendered, std::string::npos);
    const auto total = report.find("\"total_samples\":");
    ASSERT_NE(total, std::string::npos);
    EXPECT_LT(std::stoul(report.substr(total + 16)), std::stoul(report.substr(rendered + 18)))
        << "the timings describe only the new window";
}

TEST_F(GraphicsApply, PanelRequestChangingOnlyMsaaRewritesRuntimeConf) {
    const int status = run({"--source-frames", "24"}, request_at(4, [](vrel::Settings& s) { s.graphics.msaa = 4; }));
    EXPECT_EQ(status, 0);
    ASSERT_EQ(published_.size(), 2u);
    const Published& after = published_.back();
    EXPECT_EQ(after.status.message, "");
    EXPECT_EQ(after.status.resolved.samples, 4u);
    EXPECT_EQ(after.status.resolved.fallbacks, 0u);
    EXPECT_EQ(after.status.settings.graphics.msaa, std::optional<std::uint32_t>(4));
    ASSERT_TRUE(after.conf_exists);
    EXPECT_NE(after.conf.find("msaa 4\n"), std::string::npos) << after.conf;
    EXPECT_EQ(final_.graphics.msaa, std::optional<std::uint32_t>(4));
}

TEST_F(GraphicsApply, SelectorChangeOfTheLoadedWorldIsRefused) {
    const int status = run({"--source-frames", "24"}, request_at(4, [](vrel::Settings& s) {
                               s.source_profile[vrel::assets::SourceSelector::cgm] ^= 1;
                               s.source_cgm_explicit = true;
                               s.graphics.msaa = 4;
                           }));
    EXPECT_EQ(status, 0);
    ASSERT_EQ(published_.size(), 2u);
    EXPECT_EQ(published_.back().status.message,
              "Changing original source compile selectors requires a new GameSession; graphics Apply preserves the "
              "loaded world");
    EXPECT_FALSE(logged_prefix("Graphics applied"));
    EXPECT_FALSE(published_.back().conf_exists);
    EXPECT_FALSE(final_.graphics.msaa.has_value());
}

// A GPU short of memory refuses a quality target only at its full size. The
// pipeline proves every target on a probe of at most 16 pixels a side, so
// anything wider is a full size: the completeness check refuses a colour
// texture or multisample colour storage that wide in the format a test
// names, from the moment it names one (0 none, any_format all).
constexpr GLint probe_side = 16;
constexpr GLenum any_format = ~GLenum{0};
GLenum refused_colour = 0;
GLenum refused_multisample = 0;
bool wide_attached = false;

bool refused(GLenum refused_format, GLint format) {
    return refused_format == any_format || (refused_format != 0 && refused_format == static_cast<GLenum>(format));
}
PFNGLRENDERBUFFERSTORAGEMULTISAMPLEPROC real_multisample_storage = nullptr;
PFNGLFRAMEBUFFERTEXTURE2DPROC real_colour_attach = nullptr;
PFNGLCHECKFRAMEBUFFERSTATUSPROC real_wide_completeness = nullptr;

void APIENTRY watching_colour_attach(GLenum target, GLenum attachment, GLenum texture_target, GLuint texture,
                                     GLint level) {
    if (attachment == GL_COLOR_ATTACHMENT0) {
        // The texture is still bound from its creation.
        GLint width = 0;
        GLint format = 0;
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &format);
        if (width > probe_side && refused(refused_colour, format)) wide_attached = true;
    }
    real_colour_attach(target, attachment, texture_target, texture, level);
}

void APIENTRY watching_multisample_storage(GLenum target, GLsizei samples, GLenum format, GLsizei width,
                                           GLsizei height) {
    if (width > probe_side && refused(refused_multisample, static_cast<GLint>(format))) wide_attached = true;
    real_multisample_storage(target, samples, format, width, height);
}

GLenum APIENTRY refusing_wide(GLenum target) {
    if (std::exchange(wide_attached, false)) return GL_FRAMEBUFFER_UNSUPPORTED;
    return real_wide_completeness(target);
}

void* full_size_refusing_lookup(const char* name) {
    auto* real = reinterpret_cast<void*>(SDL_GL_GetProcAddress(name));
    if (real == nullptr) return nullptr;
    const std::string_view entry = name;
    if (entry.starts_with("glFramebufferTexture2D")) {
        real_colour_attach = reinterpret_cast<PFNGLFRAMEBUFFERTEXTURE2DPROC>(real);
        return reinterpret_cast<void*>(&watching_colour_attach);
    }
    if (entry.starts_with("glRenderbufferStorageMultisample")) {
        real_multisample_storage = reinterpret_cast<PFNGLRENDERBUFFERSTORAGEMULTISAMPLEPROC>(real);
        return reinterpret_cast<void*>(&watching_multisample_storage);
    }
    if (entry.starts_with("glCheckFramebufferStatus")) {
        real_wide_completeness = reinterpret_cast<PFNGLCHECKFRAMEBUFFERSTATUSPROC>(real);
        return reinterpret_cast<void*>(&refusing_wide);
    }
    return real;
}

// Every backend built from now on reads the context through the refusing table.
void refuse_at_full_size(GLenum colour, GLenum multisample) {
    wide_attached = false;
    refused_colour = colour;
    refused_multisample = multisample;
    vrel::backend_quality_context.lookup = &full_size_refusing_lookup;
}

void enhanced_passes(vrel::Settings& s) {
    s.graphics.post_aa = vrel::rendering::quality::PostAA::fxaa;
    s.graphics.ssao = true;
    s.graphics.internal_hdr = true;
    s.graphics.bloom = true;
}

constexpr const char* scene_incomplete = "Quality scene framebuffer incomplete; original OpenGL remains active";
constexpr const char* multisample_refused =
    "Preparing advertised OpenGL 4x MSAA scene framebuffer failed: MSAA framebuffer status 36061, requested "
    "samples 4, actual color/depth samples 4/4";

// The window apply builds, as the seams below tell it from the run's own.
SDL_Window* run_window = nullptr;

// A new window one step narrower than asked for.
bool narrower_window(SDL_Window* window, int* width, int* height) {
    if (!SDL_GetWindowSize(window, width, height)) return false;
    if (window != run_window) *width -= 20;
    return true;
}

// A new window with no pixels to draw into.
bool empty_drawable(SDL_Window* window, int* width, int* height) {
    if (window == run_window) return SDL_GetWindowSizeInPixels(window, width, height);
    *width = 0;
    *height = 0;
    return true;
}

// The context switches of one apply, counted from 1; the one numbered
// `refused_switch` fails. An OpenGL apply makes the old context current, then
// the new one, then the old one again to release it, and after the release
// the new one once more.
int switches = 0;
int refused_switch = 0;

bool refusing_switch(SDL_Window* window, SDL_GLContext context) {
    if (++switches == refused_switch) return SDL_SetError("context switch refused");
    return SDL_GL_MakeCurrent(window, context);
}

void refuse_switch(int which) {
    switches = 0;
    refused_switch = which;
    vrel::run_window_calls.make_current = &refusing_switch;
}

// Each failure leaves the old window in its mode, drawing, the live settings
// and runtime.conf unchanged, and shows its message.
TEST_F(GraphicsApply, FailuresKeepTheOldWindowSettingsAndFile) {
    struct Case {
        const char* label;
        std::function<void(vrel::Settings&)> change;
        std::function<void()> arm;  // installs seams as the request is taken
        const char* message;        // empty: whatever the display says
    };
    auto msaa = [](vrel::Settings& s) { s.graphics.msaa = 4; };
    const Case cases[] = {
        {"strict vsync change", [](vrel::Settings& s) { s.vsync = !s.vsync; }, [] {}, ""},
        {"fullscreen size the screen lacks",
         [](vrel::Settings& s) {
             s.fullscreen = true;
             s.width = 1234;
             s.height = 567;
         },
         [] {}, ""},
        {"window of another size", msaa, [] { vrel::run_window_calls.window_size = &narrower_window; },
         "Requested resolution was not applied; actual window is 300 x 240"},
        {"window without a drawable", msaa, [] { vrel::run_window_calls.window_size_in_pixels = &empty_drawable; },
         "Applied graphics window has no drawable framebuffer"},
        {"old context cannot be made current for its release", msaa, [] { refuse_switch(3); },
         "SDL_GL_MakeCurrent: context switch refused"},
        {"multisample target refused at the new window's size", msaa, [] { refuse_at_full_size(0, any_format); },
         multisample_refused},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        SetUp();
        published_.clear();
        auto request = request_at(4, c.change);
        const int status = run({"--source-frames", "24"}, [&](int update) {
            if (update == 4) {
                run_window = only_window();
                c.arm();
            }
            return request(update);
        });
        TearDown();
        EXPECT_EQ(status, 0) << "the old window presents the frame after the target";
        ASSERT_EQ(published_.size(), 2u);
        const Published& after = published_.back();
        if (*c.message != '\0')
            EXPECT_EQ(after.status.message, c.message);
        else
            EXPECT_FALSE(after.status.message.empty());
        EXPECT_FALSE(after.conf_exists) << "runtime.conf untouched";
        EXPECT_FALSE(after.status.settings.fullscreen) << "the old window is back windowed";
        EXPECT_EQ(after.status.settings.width, 320);
        EXPECT_EQ(after.status.resolved.samples, 1u) << "the old backend's graphics";
        EXPECT_EQ(final_.vsync, published_.front().status.settings.vsync);
        EXPECT_FALSE(final_.fullscreen);
        EXPECT_FALSE(final_.graphics.msaa.has_value());
        EXPECT_FALSE(logged_prefix("Graphics applied"));
        ASSERT_FALSE(window_ids_.empty());
        EXPECT_NE(window_ids_.front(), 0u);
        EXPECT_EQ(window_ids_.back(), window_ids_.front()) << "the run's window is still the first one";
    }
}

// Once the old backend has released its objects nothing is left to go back
// to: a context switch that fails then ends the run with its message, with
// the new settings already saved, and nothing touches the old backend again.
TEST_F(GraphicsApply, SwitchAfterTheOldBackendIsReleasedEndsTheRun) {
    failure_expected_ = true;
    auto request = request_at(4, [](vrel::Settings& s) { s.graphics.msaa = 4; });
    const int status = run({"--source-frames", "24"}, [&](int update) {
        if (update == 4) refuse_switch(4);
        return request(update);
    });
    EXPECT_EQ(status, 1);
    EXPECT_EQ(failure_, "SDL_GL_MakeCurrent: context switch refused");
    EXPECT_EQ(published_.size(), 1u) << "only the start's status";
    ASSERT_TRUE(fs::exists(runtime_conf()));
    EXPECT_NE(read_text(runtime_conf()).find("msaa 4\n"), std::string::npos);
}

TEST_F(GraphicsApply, FailedRuntimeConfSaveRestoresTheOldBackend) {
    auto request = request_at(4, [](vrel::Settings& s) { s.graphics.msaa = 4; });
    const int status = run({"--source-frames", "24"}, [&](int update) {
        // A folder where the file should be: the atomic save cannot rename over it.
        if (update == 3) fs::create_directories(runtime_conf());
        return request(update);
    });
    fs::remove_all(runtime_conf());
    EXPECT_EQ(status, 0);
    ASSERT_EQ(published_.size(), 2u);
    EXPECT_FALSE(published_.back().status.message.empty());
    EXPECT_EQ(published_.back().status.resolved.samples, 1u) << "the old backend's graphics";
    EXPECT_FALSE(final_.graphics.msaa.has_value());
}

// The shadow atlas passes its small probe at start-up and fails only at its
// full size, when the first frame that draws shadows reads it: the driver's
// completeness check refuses a framebuffer whose depth texture is as large.
PFNGLCHECKFRAMEBUFFERSTATUSPROC real_completeness = nullptr;
PFNGLFRAMEBUFFERTEXTURE2DPROC real_attach = nullptr;
bool large_depth_attached = false;

void APIENTRY watching_attach(GLenum target, GLenum attachment, GLenum texture_target, GLuint texture, GLint level) {
    if (attachment == GL_DEPTH_ATTACHMENT) {
        // The texture is still bound from its creation.
        GLint width = 0;
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
        large_depth_attached = width > 1024;
    }
    real_attach(target, attachment, texture_target, texture, level);
}

GLenum APIENTRY refusing_completeness(GLenum target) {
    if (std::exchange(large_depth_attached, false)) return GL_FRAMEBUFFER_UNSUPPORTED;
    return real_completeness(target);
}

void* large_depth_refusing_lookup(const char* name) {
    auto* real = reinterpret_cast<void*>(SDL_GL_GetProcAddress(name));
    if (real == nullptr) return nullptr;
    const std::string_view entry = name;
    if (entry.starts_with("glFramebufferTexture2D")) {
        real_attach = reinterpret_cast<PFNGLFRAMEBUFFERTEXTURE2DPROC>(real);
        return reinterpret_cast<void*>(&watching_attach);
    }
    if (entry.starts_with("glCheckFramebufferStatus")) {
        real_completeness = reinterpret_cast<PFNGLCHECKFRAMEBUFFERSTATUSPROC>(real);
        return reinterpret_cast<void*>(&refusing_completeness);
    }
    return real;
}

// A quality feature dropped while drawing reaches the panel at once and the
// report at the end, as a drop at start-up does.
TEST_F(GraphicsApply, FeatureDroppedWhenAFrameFirstReadsItsTargetReachesThePanel) {
    large_depth_attached = false;
    vrel::backend_quality_context.lookup = &large_depth_refusing_lookup;
    const fs::path dir = runtime_conf().parent_path().parent_path();
    const fs::path script = dir / "play.input";
    const fs::path report_path = dir / "dropped-report.json";
    fs::remove(report_path);
    vrel::test::write_file(script, "0 Play 1\n");
    // After Play the menu's curtain covers the screen for a while; by update 100 the world shows.
    const int status = run({"--source-frames", "100", "--input-script", script.string(), "--shadows", "low",
                            "--diagnostics-json", report_path.string()},
                           [](int) { return std::nullopt; });
    ASSERT_EQ(status, 0);
    ASSERT_EQ(published_.size(), 2u) << "at the start and after the frame that dropped the shadows";
    const vrel::GraphicsPanelStatus& before = published_.front().status;
    const vrel::GraphicsPanelStatus& after = published_.back().status;
    EXPECT_EQ(before.resolved.shadows, vrel::rendering::quality::ShadowQuality::low);
    EXPECT_NE(before.capabilities.max_shadow_cascades, 0u);
    EXPECT_EQ(after.resolved.shadows, vrel::rendering::quality::ShadowQuality::off);
    EXPECT_NE(after.resolved.fallbacks & vrel::rendering::quality::fallback_shadows, 0u);
    EXPECT_EQ(after.capabilities.max_shadow_cascades, 0u);
    EXPECT_EQ(after.message, "");
    const std::string report = read_text(report_path);
    EXPECT_NE(report.find("\"shadows\":\"off\""), std::string::npos) << report;
    EXPECT_EQ(report.find("\"shadows\":\"low\""), std::string::npos) << report;
}

// The scene target passes its probe and is refused when the first frame with
// the enhanced passes sizes it: the run goes on in the source look, and the
// panel and the report say so, whether the passes were asked for at the
// start or by an apply.
TEST_F(GraphicsApply, SceneTargetRefusedAtFullSizeLeavesTheSourceLook) {
    using namespace vrel::rendering::quality;
    const fs::path dir = runtime_conf().parent_path().parent_path();
    const fs::path script = dir / "play.input";
    vrel::test::write_file(script, "0 Play 1\n");
    struct Case {
        const char* label;
        std::vector<std::string> options;
        bool apply;  // the passes come with a panel request in the menu
    };
    const Case cases[] = {
        {"asked for at the start",
         {"--post-aa", "fxaa", "--ssao", "on", "--internal-hdr", "on", "--bloom", "on"},
         false},
        {"asked for by an apply", {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        SetUp();
        published_.clear();
        const fs::path report_path = dir / "scene-refused-report.json";
        fs::remove(report_path);
        refuse_at_full_size(any_format, 0);
        std::vector<std::string> options{
            "--source-frames", "100", "--input-script", script.string(), "--diagnostics-json", report_path.string()};
        options.insert(options.end(), c.options.begin(), c.options.end());
        auto request = request_at(4, &enhanced_passes);
        const int status = run(options, [&](int update) -> std::optional<vrel::Settings> {
            if (!c.apply) return std::nullopt;
            return request(update);
        });
        TearDown();
        EXPECT_EQ(status, 0);
        EXPECT_EQ(published_.size(), c.apply ? 3u : 2u) << "the start, any apply, and the frame that fell back";
        if (published_.size() < 2) continue;
        const vrel::GraphicsPanelStatus& before = published_[published_.size() - 2].status;
        const vrel::GraphicsPanelStatus& after = published_.back().status;
        EXPECT_TRUE(before.resolved.internal_hdr && before.resolved.ssao) << "the probes passed";
        EXPECT_EQ(before.detail, "");
        EXPECT_EQ(after.detail, scene_incomplete);
        EXPECT_EQ(after.message, "");
        EXPECT_FALSE(after.capabilities.fxaa || after.capabilities.ssao || after.capabilities.internal_hdr ||
                     after.capabilities.bloom);
        EXPECT_EQ(after.capabilities.sample_counts, 1u);
        EXPECT_EQ(after.resolved.post_aa, PostAA::off);
        EXPECT_FALSE(after.resolved.ssao || after.resolved.internal_hdr || after.resolved.bloom);
        EXPECT_EQ(
            after.resolved.fallbacks & (fallback_post_aa | fallback_ssao | fallback_internal_hdr | fallback_bloom),
            fallback_post_aa | fallback_ssao | fallback_internal_hdr | fallback_bloom);
        const std::string report = read_text(report_path);
        for (const char* feature : {"fxaa", "ssao", "internal_hdr", "bloom"})
            EXPECT_EQ(vrel::test::report_member(report, "capabilities", feature), "false") << feature << report;
        EXPECT_EQ(vrel::test::report_member(report, "resolved", "post_aa"), "\"off\"") << report;
        EXPECT_EQ(vrel::test::report_member(report, "resolved", "internal_hdr"), "false") << report;
        EXPECT_EQ(vrel::test::report_member(report, "resolved", "fallbacks"), std::to_string(after.resolved.fallbacks))
            << report;
    }
}

// A multisample target refused at the drawable's size ends the run wherever
// nothing older can take over: the first window of a run, or the window the
// player resized. The apply, which can keep the old window, is a row of
// FailuresKeepTheOldWindowSettingsAndFile.
TEST_F(GraphicsApply, MultisampleTargetRefusedOutsideAnApplyEndsTheRun) {
    struct Case {
        const char* label;
        int refuse_at;  // the update that turns the refusal on; 0: before the run
    };
    const Case cases[] = {{"first window of the run", 0}, {"window resized by the player", 6}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        SetUp();
        published_.clear();
        failure_expected_ = true;
        refuse_at_full_size(0, c.refuse_at == 0 ? any_format : 0);
        const int status =
            run({"--source-frames", "24", "--msaa", "4"}, [&](int update) -> std::optional<vrel::Settings> {
                if (update == c.refuse_at) {
                    refused_multisample = any_format;
                    SDL_Window* window = only_window();
                    EXPECT_TRUE(SDL_SetWindowSize(window, 336, 256));
                    EXPECT_TRUE(SDL_SyncWindow(window));
                }
                return std::nullopt;
            });
        TearDown();
        EXPECT_EQ(status, 1);
        EXPECT_EQ(failure_, multisample_refused);
        EXPECT_EQ(published_.size(), c.refuse_at == 0 ? 0u : 1u) << "only a started game publishes";
        EXPECT_FALSE(fs::exists(runtime_conf()));
    }
}

// The first frame with the enhanced passes finds the HDR scene target refused
// at its full size; without HDR the multisample target needs another format,
// and that is refused at the drawable's size too. A frame has no older window
// to fall back on, so the race goes on with one sample and the panel shows it.
TEST_F(GraphicsApply, MultisampleTargetRefusedInAFrameLeavesOneSample) {
    using namespace vrel::rendering::quality;
    const fs::path script = runtime_conf().parent_path().parent_path() / "play.input";
    vrel::test::write_file(script, "0 Play 1\n");
    refuse_at_full_size(GL_RGBA16F, GL_RGBA8);
    const int status =
        run({"--source-frames", "100", "--input-script", script.string(), "--msaa", "4", "--internal-hdr", "on"},
            [](int) { return std::nullopt; });
    EXPECT_EQ(status, 0) << failure_;
    ASSERT_EQ(published_.size(), 2u) << "at the start and after the frame that dropped HDR and the samples";
    const vrel::GraphicsPanelStatus& before = published_.front().status;
    const vrel::GraphicsPanelStatus& after = published_.back().status;
    EXPECT_EQ(before.resolved.samples, 4u);
    EXPECT_TRUE(before.resolved.internal_hdr);
    EXPECT_EQ(after.resolved.samples, 1u);
    EXPECT_FALSE(after.resolved.internal_hdr);
    EXPECT_EQ(after.resolved.fallbacks & (fallback_samples | fallback_internal_hdr),
              fallback_samples | fallback_internal_hdr);
    EXPECT_EQ(after.capabilities.sample_counts & 4u, 0u) << "the refused count is no longer offered";
    EXPECT_EQ(after.detail, "MSAA framebuffer status 36061, requested samples 4, actual color/depth samples 4/4");
    EXPECT_EQ(after.message, "");
}

// The Vulkan apply refuses what the new scene cannot deliver. lavapipe offers
// every present mode and ray effect, so the second scene's table gets single
// slots wrapped: a surface that presents only FIFO, or a device whose
// features lack ray queries. The first scene keeps the driver's own table.
PFN_vkGetPhysicalDeviceSurfacePresentModesKHR real_present_modes = nullptr;
PFN_vkGetPhysicalDeviceFeatures2 real_features = nullptr;

VKAPI_ATTR VkResult VKAPI_CALL fifo_only(VkPhysicalDevice device, VkSurfaceKHR surface, std::uint32_t* count,
                                         VkPresentModeKHR* modes) {
    std::uint32_t real_count = 0;
    const VkResult result = real_present_modes(device, surface, &real_count, nullptr);
    if (result != VK_SUCCESS) return result;
    if (modes == nullptr) {
        *count = 1;
        return VK_SUCCESS;
    }
    if (*count < 1) return VK_INCOMPLETE;
    modes[0] = VK_PRESENT_MODE_FIFO_KHR;
    *count = 1;
    return VK_SUCCESS;
}

VKAPI_ATTR void VKAPI_CALL no_ray_query(VkPhysicalDevice device, VkPhysicalDeviceFeatures2* features) {
    real_features(device, features);
    for (auto* next = static_cast<VkBaseOutStructure*>(features->pNext); next != nullptr; next = next->pNext)
        if (next->sType == VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_RAY_QUERY_FEATURES_KHR)
            reinterpret_cast<VkPhysicalDeviceRayQueryFeaturesKHR*>(next)->rayQuery = VK_FALSE;
}

void wrap_present_modes(vrel::rendering::VulkanDispatch& d) {
    real_present_modes = d.vkGetPhysicalDeviceSurfacePresentModesKHR;
    d.vkGetPhysicalDeviceSurfacePresentModesKHR = &fifo_only;
}

void wrap_features(vrel::rendering::VulkanDispatch& d) {
    real_features = d.vkGetPhysicalDeviceFeatures2;
    d.vkGetPhysicalDeviceFeatures2 = &no_ray_query;
}

// Validation on for the runs of one test; the hook never outlives it.
class VulkanGraphicsApply : public GraphicsApply {
protected:
    void SetUp() override {
        GraphicsApply::SetUp();
        ::setenv("VREL_VULKAN_VALIDATION", "1", 1);
    }
    void TearDown() override {
        vrel::rendering::vulkan_instance_functions_hook = nullptr;
        ::unsetenv("VREL_VULKAN_VALIDATION");
    }

    // `change` requested at update 4, with `wrap` applied to the table of
    // the scene that apply builds and to no other.
    int run_apply(vrel::rendering::VulkanInstanceFunctionsHook wrap, std::function<void(vrel::Settings&)> change) {
        auto request = request_at(4, std::move(change));
        return run({"--renderer", "vulkan", "--source-frames", "24"}, [&](int update) {
            vrel::rendering::vulkan_instance_functions_hook = update == 4 ? wrap : nullptr;
            return request(update);
        });
    }

    // Every validation message, warnings included.
    std::vector<std::string> validation_messages() const {
        std::vector<std::string> found;
        for (const auto& line : lines_)
            if (line.starts_with("Vulkan validation:")) found.push_back(line);
        return found;
    }
};

void vsync_off(vrel::Settings& s) {
    s.vsync = false;
}

void all_ray_effects(vrel::Settings& s) {
    s.rt_effects = 7;
    s.graphics.backend_override = true;
}

struct RefusalCase {
    const char* label;
    vrel::rendering::VulkanInstanceFunctionsHook wrap;
    void (*change)(vrel::Settings&);
    const char* message;  // empty: the request applies
    const char* conf_line;
};

const RefusalCase refusal_cases[] = {
    {"FifoOnlySurfaceRefusesVsyncOff", &wrap_present_modes, &vsync_off,
     "Vulkan surface supports only synchronized FIFO presentation; vsync-off was not applied", "vsync off\n"},
    {"DeviceWithoutRayQueriesRefusesRayEffects", &wrap_features, &all_ray_effects,
     "Raster fallback: device lacks enabled "
     "BDA/accelerationStructure/rayQuery/runtimeDescriptorArray/nonuniform texture capabilities",
     "rt_effects 7\n"},
    // The same requests on the driver's own table show the refusals come from the wrapped slots.
    {"FullSurfaceAppliesVsyncOff", nullptr, &vsync_off, "", "vsync off\n"},
    {"FullDeviceAppliesRayEffects", nullptr, &all_ray_effects, "", "rt_effects 7\n"},
};

void PrintTo(const RefusalCase& c, std::ostream* os) {
    *os << c.label;
}

// One game run per case, each its own test so that no single test holds four Vulkan runs.
class VulkanGraphicsApplyRequest : public VulkanGraphicsApply, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(VulkanGraphicsApplyRequest, RequestsTheNewSceneCannotRunAreRefused) {
    const RefusalCase& c = GetParam();
    const std::string message = c.message;
    const int status = run_apply(c.wrap, c.change);
    EXPECT_EQ(status, 0) << "the race reaches its target on whichever backend is left";
    EXPECT_EQ(validation_messages(), std::vector<std::string>{});
    ASSERT_EQ(published_.size(), 2u);
    const Published& before = published_.front();
    const Published& after = published_.back();
    EXPECT_EQ(after.status.message, message);
    EXPECT_EQ(after.status.renderer, "vulkan");
    EXPECT_EQ(after.status.settings.width, 320);
    EXPECT_EQ(after.status.settings.height, 240);
    // The panel reads v-sync from the present mode of whichever scene is live.
    EXPECT_EQ(before.status.vsync, std::optional<bool>(true));
    EXPECT_EQ(after.status.vsync, std::optional<bool>(message.empty() ? final_.vsync : true));
    EXPECT_EQ(after.status.rt_supported, final_.rt_effects) << "ray effects of the live scene";
    if (!message.empty()) {
        EXPECT_FALSE(logged_prefix("Graphics applied"));
        EXPECT_FALSE(after.conf_exists) << "runtime.conf untouched";
        EXPECT_EQ(final_.vsync, before.status.settings.vsync);
        EXPECT_EQ(final_.rt_effects, before.status.settings.rt_effects);
    } else {
        EXPECT_TRUE(logged_prefix("Graphics applied: vulkan backend, 320x240"));
        ASSERT_TRUE(after.conf_exists);
        EXPECT_NE(after.conf.find(c.conf_line), std::string::npos) << after.conf;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, VulkanGraphicsApplyRequest, ::testing::ValuesIn(refusal_cases),
                         [](const ::testing::TestParamInfo<RefusalCase>& param) { return param.param.label; });

TEST(GraphicsApplyImages, ImagesMustFitTheNewDevice) {
    vrel::rendering::RenderScene scene;
    vrel::assets::GpuImage image;
    image.width = 64;
    image.height = 32;
    image.storage.assign(64 * 32 * 4 + 32 * 16 * 4, 0);
    image.levels = {{64, 32, 0, 64 * 32 * 4, 64 * 4, 64 * 32 * 4},
                    {32, 16, 64 * 32 * 4, 32 * 16 * 4, 32 * 4, 32 * 16 * 4}};
    scene.gpu_images.push_back(image);
    scene.texture_keys.push_back("sky.bmp");
    const vrel::ui::UiFrame frame;
    EXPECT_NO_THROW(vrel::validate_source_gpu_images(scene, frame, 64, true));
    auto message = [&](unsigned limit, bool mipmaps) {
        try {
            vrel::validate_source_gpu_images(scene, frame, limit, mipmaps);
        } catch (const std::exception& error) {
            return std::string(error.what());
        }
        return std::string();
    };
    EXPECT_EQ(message(32, true),
              "Created graphics device texture limit 32 cannot fit immutable sky.bmp [0] physical mip 0 (64 x 32)");
    EXPECT_EQ(message(64, false),
              "Created graphics device mipmap support required by prepared source image sky.bmp [0] physical mip 1 "
              "is not proven");

    // The interface's images: one prepared for the GPU in slot 0, one live
    // (decoded, two levels) in slot 1, each named by its kind and slot.
    vrel::rendering::RenderScene no_scene;
    vrel::assets::Image live;
    live.width = 16;
    live.height = 128;
    live.levels = {{16, 128, 0}, {8, 64, 0}};
    const std::vector<vrel::assets::Image> ui_images{vrel::assets::Image{}, live};
    const std::vector<const vrel::assets::GpuImage*> slots{&image, nullptr};
    vrel::ui::UiFrame ui;
    ui.images = ui_images;
    ui.gpu_images = slots;
    auto ui_message = [&](const vrel::ui::UiFrame& checked, unsigned limit, bool mipmaps) {
        try {
            vrel::validate_source_gpu_images(no_scene, checked, limit, mipmaps);
        } catch (const std::exception& error) {
            return std::string(error.what());
        }
        return std::string();
    };
    EXPECT_EQ(ui_message(ui, 128, true), "");
    EXPECT_EQ(ui_message(ui, 32, true),
              "Created graphics device texture limit 32 cannot fit immutable UI image [0] physical mip 0 (64 x 32)");
    EXPECT_EQ(ui_message(ui, 64, true),
              "Created graphics device texture limit 64 cannot fit immutable live/generated UI image [1] physical "
              "mip 0 (16 x 128)");
    // A live image's first level is the image itself; its next is numbered 1.
    ui.gpu_images = std::span<const vrel::assets::GpuImage* const>(slots.data() + 1, 1);
    EXPECT_EQ(ui_message(ui, 128, true), "Native UI GPU image slots are not aligned with source images");
    const std::vector<const vrel::assets::GpuImage*> live_only{nullptr, nullptr};
    ui.gpu_images = live_only;
    EXPECT_EQ(ui_message(ui, 128, false),
              "Created graphics device mipmap support required by prepared source image live/generated UI image [1] "
              "physical mip 1 is not proven");
}

}  // namespace
