/*
 * Tests the runtime config file: where config_path places it from XDG_CONFIG_HOME or HOME, how
 * load_settings parses a stream of whitespace-separated tokens and quoted strings into Settings,
 * and how save_settings writes a fixed line layout with mode 0600. Each test works on a config
 * path under a fresh temporary directory, and load_text writes raw text there before loading it. A
 * save goes through a temporary file beside the target using fchmod, write, fsync, close and
 * rename. The ConfigFileCalls table lets a test replace one of those calls at a time. leftovers
 * then shows whether any temporary file stayed behind.
 */
#include "app/runtime_config.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace {

namespace fs = std::filesystem;
using vrel::Settings;
using vrel::rendering::quality::Preset;
using vrel::test::read_file;
using vrel::test::TempDir;
using vrel::test::write_file;

// Runs f and returns the what() text of any std::exception it throws, or the marker "(no failure)"
// when f returns, so comparing against an expected message also fails when nothing throws.
template <typename F>
std::string failure(F&& f) {
    try {
        f();
    } catch (const std::exception& error) {
        return error.what();
    }
    return "(no failure)";
}

class RuntimeConfig : public ::testing::Test {
protected:
    TempDir root{"runtime-conf"};
    // The config sits one directory below the temporary root, so a load before any write_file
    // finds nothing at this path.
    fs::path conf = root.path() / "dorsac-kestavo" / "runtime.conf";

    Settings load_text(const std::string& text) {
        write_file(conf, text);
        return vrel::load_settings(conf);
    }
    // Lists every entry in the config's directory except the config itself. After any save,
    // successful or failed, it should be empty, showing the temporary file was renamed into place
    // or removed.
    std::vector<std::string> leftovers() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(conf.parent_path()))
            if (entry.path() != conf) names.push_back(entry.path().filename().string());
        return names;
    }
};

// setenv changes the environment of the whole test process, so these steps depend on their order:
// an absolute XDG_CONFIG_HOME wins, an empty one falls back to HOME/.config, and a relative value
// of either is refused.
TEST_F(RuntimeConfig, PathFollowsXdgThenHome) {
    setenv("XDG_CONFIG_HOME", "/x/config", 1);
    EXPECT_EQ(vrel::config_path(), fs::path("/x/config/dorsac-kestavo/runtime.conf"));
    // An empty XDG_CONFIG_HOME is treated like an unset one, so HOME decides the path.
    setenv("XDG_CONFIG_HOME", "", 1);
    setenv("HOME", "/home/player", 1);
    EXPECT_EQ(vrel::config_path(), fs::path("/home/player/.config/dorsac-kestavo/runtime.conf"));
    setenv("XDG_CONFIG_HOME", "config", 1);
    EXPECT_EQ(failure([] { vrel::config_path(); }), "XDG_CONFIG_HOME: must be an absolute path");
    // With XDG_CONFIG_HOME fully unset, a relative HOME is refused with the message naming both
    // variables.
    unsetenv("XDG_CONFIG_HOME");
    setenv("HOME", "home", 1);
    EXPECT_EQ(failure([] { vrel::config_path(); }),
              "HOME: must be an absolute path when XDG_CONFIG_HOME is unset or empty");
}

TEST_F(RuntimeConfig, MissingFileOrDirectoryGivesDefaults) {
    EXPECT_EQ(vrel::load_settings(conf), Settings{});
    // A file holding only the version line yields the same defaults as no file at all.
    EXPECT_EQ(load_text("version 1\n"), Settings{});
}

TEST_F(RuntimeConfig, TokensMayBeArrangedFreely) {
    // Keys and values may share one line; 1280 by 720 are the default size, so the result equals
    // Settings{}.
    const Settings one_line = load_text("width 1280 height 720 version 1");
    EXPECT_EQ(one_line, Settings{});
    // Tabs, blank lines and extra spaces between a key and its value are all just separators.
    const Settings spread = load_text("\n\twidth\n\n 1600\t\theight  \n900\n\n version\t1\n\n");
    EXPECT_EQ(spread.width, 1600);
    EXPECT_EQ(spread.height, 900);
    const Settings quoted = load_text("version 1 game_dir\n\"/a b/\\\"c\\\\d\\e\"\trenderer \"vulkan\"");
    EXPECT_EQ(quoted.game_dir, "/a b/\"c\\de");
    EXPECT_EQ(quoted.renderer, "vulkan");
    // A raw newline inside a quoted string is kept in the value.
    EXPECT_EQ(load_text("version 1 game_dir \"line\nbreak\"").game_dir, "line\nbreak");
}

TEST_F(RuntimeConfig, ReadFailures) {
    // Each text fails with one message naming the offending key. Keys are case sensitive, a key
    // may appear only once, and an empty file fails because version is mandatory.
    const std::pair<std::string, std::string> cases[] = {
        {"version 1\ngame_dir", "game_dir: expected a quoted string"},
        {"version 1\ngame_dir \"abc\\", "game_dir: unterminated quoted string"},
        {"version 1\nmaterial_override Steel=0,0", "material_override: expected a quoted string"},
        {"version 1\nmaterial_override \"Steel=0\"", "material_override: expected metallic,roughness[,reflectivity]"},
        {std::string("version 1\ngame_dir \"a\0b\"", 24), "game_dir: path contains a NUL byte"},
        {"version 1\nversion 1\n", "version: duplicate config field"},
        {"version 1\nrenderer \"vulkan\" renderer \"vulkan\"", "renderer: duplicate config field"},
        {"version 1\nexposure_ev 11\n", "exposure_ev: expected a finite decimal in -10.000000..10.000000"},
        {"version 1\nwidth +1280\n", "width: expected an integer in 320..7680"},
        {"VERSION 1\n", "VERSION: unknown config field"},
        {"", "version: missing config version"},
    };
    // The text is streamed after a failed comparison so the failing case can be identified.
    for (const auto& [text, message] : cases) EXPECT_EQ(failure([this, &t = text] { load_text(t); }), message) << text;

    fs::remove(conf);
    // A directory standing at the config path is reported as a read failure rather than treated as
    // a missing file.
    fs::create_directories(conf);
    EXPECT_EQ(failure([&] { vrel::load_settings(conf); }), "config: read failure");
    // The explicit length 8 keeps the embedded NUL byte inside the path string.
    EXPECT_EQ(failure([] { vrel::load_settings(std::string("/tmp/a\0b", 8)); }),
              "config path: path contains a NUL byte");
}

TEST_F(RuntimeConfig, DefaultRecordWithExplicitCgmIsElevenLines) {
    Settings s;
    // Marking cgm explicit is what adds the eleventh line, source_cgm 0; a default Settings writes
    // no source_ line.
    s.source_cgm_explicit = true;
    vrel::save_settings(conf, s);
    EXPECT_EQ(read_file(conf),
              "version 1\ngame_dir \"\"\nrenderer \"opengl\"\nwidth 1280\nheight 720\nfullscreen off\nvsync on\n"
              "frame_limit 60\nrt_effects 0\nquality original\nsource_cgm 0\n");
    // Only the owner may read or write the saved file: 0600 once the file type bits are masked
    // off.
    struct stat info {};
    ASSERT_EQ(stat(conf.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(RuntimeConfig, SaveAndLoadRoundTripEveryPersistedMember) {
    Settings s;
    s.game_dir = "/games/\"quoted\" \\ dir";
    s.renderer = "vulkan";
    s.rt_effects = 5;
    auto& g = s.graphics;
    g.preset = Preset::ultra;
    g.backend_override = true;
    g.texture_filter = vrel::rendering::quality::TextureFiltering::trilinear;
    g.denoising = vrel::rendering::quality::Denoising::high;
    g.msaa = 2;
    g.post_aa = vrel::rendering::quality::PostAA::fxaa;
    g.ssao = false;
    g.shadows = vrel::rendering::quality::ShadowQuality::low;
    g.pbr = true;
    g.internal_hdr = true;
    g.bloom = false;
    g.exposure_ev = 0.1f;
    g.tone_map = vrel::rendering::quality::ToneMapping::aces;
    // The second name is built with a trailing '=' and then trimmed to back\slash; validation
    // refuses names containing '='.
    g.material_overrides = {{"Zed \"quoted\"", 0.1f, 0.2f, 0.3f}, {"back\\slash=", 1.0f, 0.0f, {}}};
    g.material_overrides[1].name = "back\\slash";
    s.source_profile = vrel::assets::SourceProfile{{2, 1, 0, 0, 2, 1, 1}};
    s.source_stq_explicit = true;
    s.source_cgm_explicit = true;
    s.width = 3840;
    s.height = 2160;
    s.fullscreen = true;
    s.vsync = false;
    s.frame_limit = 0;
    vrel::save_settings(conf, s);

    const std::string text = read_file(conf);
    // Floats are written with nine significant digits, so 0.1f appears as 0.100000001 and reads
    // back as the identical float.
    EXPECT_NE(text.find("exposure_ev 0.100000001\n"), std::string::npos) << text;
    EXPECT_NE(text.find("material_override \"Zed \\\"quoted\\\"=0.100000001,0.200000003,0.300000012\"\n"),
              std::string::npos)
        << text;
    // Both selectors are zero in this profile, yet they are written because they are marked
    // explicit.
    EXPECT_NE(text.find("source_stq 0\nsource_cgm 0\n"), std::string::npos) << text;

    // frames, inspect and capture are per-run members. Saving them changes no byte of the file,
    // and loading gives back s, whose per-run members are defaults.
    Settings per_run = s;
    per_run.frames = 5;
    per_run.inspect = true;
    per_run.capture = "c.ppm";
    vrel::save_settings(conf, per_run);
    EXPECT_EQ(read_file(conf), text) << "the per-run part is never stored";
    EXPECT_EQ(vrel::load_settings(conf), s);
}

// Defaults leave the optional override unset, msaa and the material list empty, and every source
// selector at zero without explicit flags, so none of these keys is written.
TEST_F(RuntimeConfig, AbsentOverridesAndZeroSelectorsAreNotWritten) {
    vrel::save_settings(conf, Settings{});
    const std::string text = read_file(conf);
    for (const char* key : {"backend_override", "msaa", "material_override", "source_"})
        EXPECT_EQ(text.find(key), std::string::npos) << key;
}

// Validation runs before the file is touched. The refused save leaves the earlier contents byte
// for byte.
TEST_F(RuntimeConfig, InvalidSettingsAreNotSaved) {
    write_file(conf, "version 1\n");
    Settings s;
    s.rt_effects = 1;
    EXPECT_EQ(failure([&] { vrel::save_settings(conf, s); }),
              "rt_effects: ray-tracing effects require renderer vulkan");
    EXPECT_EQ(read_file(conf), "version 1\n");
}

// Each system call of a save, failing in turn.
struct Fault {
    // The phrase that begins the expected system_error message for this step.
    const char* action;
    vrel::ConfigFileCalls calls;
};

// Each stub sets errno and returns -1 like the POSIX call it stands for; that errno becomes the
// reported error code.
int failing_fchmod(int, mode_t) {
    return errno = EPERM, -1;
}
ssize_t failing_write(int, const void*, size_t) {
    return errno = ENOSPC, -1;
}
// A write that makes no progress counts as a failure; errors below expects EIO for it, although
// this stub leaves errno alone.
ssize_t empty_write(int, const void*, size_t) {
    return 0;
}
int failing_fsync(int) {
    return errno = EIO, -1;
}
// Closes the descriptor for real so the test leaks none, then still reports failure.
int failing_close(int fd) {
    ::close(fd);
    return errno = EIO, -1;
}
int failing_rename(const char*, const char*) {
    return errno = EXDEV, -1;
}

TEST_F(RuntimeConfig, EveryFailedStepKeepsTheOldFileAndRemovesTheTemporary) {
    const auto posix = vrel::posix_config_file_calls();
    const Fault faults[] = {
        {"set config permissions for", {failing_fchmod, posix.write, posix.fsync, posix.close, posix.rename}},
        {"write config", {posix.fchmod, failing_write, posix.fsync, posix.close, posix.rename}},
        {"write config", {posix.fchmod, empty_write, posix.fsync, posix.close, posix.rename}},
        {"sync config", {posix.fchmod, posix.write, failing_fsync, posix.close, posix.rename}},
        {"close config", {posix.fchmod, posix.write, posix.fsync, failing_close, posix.rename}},
        {"replace config", {posix.fchmod, posix.write, posix.fsync, posix.close, failing_rename}},
    };
    // Parallel to faults: errors[i] is the code expected from faults[i].
    const int errors[] = {EPERM, ENOSPC, EIO, EIO, EIO, EXDEV};
    write_file(conf, "version 1\nwidth 1024\n");
    Settings changed;
    changed.width = 2048;
    int index = 0;
    for (const Fault& fault : faults) {
        const int expected_error = errors[index++];
        try {
            vrel::save_settings(conf, changed, fault.calls);
            // Reached only if the save returned normally, which none of the faults should allow.
            ADD_FAILURE() << fault.action;
        } catch (const std::system_error& error) {
            // Messages take the form ACTION PATH: strerror(code), for example "replace config
            // /…/runtime.conf: " followed by the EXDEV text.
            EXPECT_EQ(std::string(error.what()),
                      std::string(fault.action) + " " + conf.string() + ": " + std::strerror(expected_error));
            EXPECT_EQ(error.code().value(), expected_error);
        }
        // The earlier file survives every failed step unchanged.
        EXPECT_EQ(read_file(conf), "version 1\nwidth 1024\n") << fault.action;
        EXPECT_TRUE(leftovers().empty()) << fault.action;
    }
}

// Counts calls over the whole process, so only the first write of this test run sees EINTR.
int interrupted_once = 0;
ssize_t interrupted_write(int fd, const void* data, size_t size) {
    if (interrupted_once++ == 0) return errno = EINTR, -1;
    // Later calls write at most 7 bytes each. The file loads back equal only if the save retries
    // after EINTR and continues after every short write.
    return ::write(fd, data, size < 7 ? size : 7);  // short writes are continued
}

TEST_F(RuntimeConfig, InterruptedAndShortWritesAreContinued) {
    auto calls = vrel::posix_config_file_calls();
    calls.write = interrupted_write;
    Settings s;
    s.width = 999;
    vrel::save_settings(conf, s, calls);
    EXPECT_EQ(vrel::load_settings(conf), s);
}

TEST_F(RuntimeConfig, TemporaryFileCannotBeCreated) {
    // A name that is legal alone but too long with the temporary suffix.
    const fs::path target = root.path() / std::string(250, 'r');
    // The temporary name is refused before anything is created, so the target does not exist
    // afterwards.
    EXPECT_EQ(failure([&] { vrel::save_settings(target, Settings{}); }),
              "create temporary config for " + target.string() + ": " + std::strerror(ENAMETOOLONG));
    EXPECT_FALSE(fs::exists(target));

    write_file(root.path() / "file-not-dir", "x");
    // A regular file where a directory is needed makes directory creation throw filesystem_error
    // before any temporary file is attempted.
    EXPECT_THROW(vrel::save_settings(root.path() / "file-not-dir" / "runtime.conf", Settings{}),
                 std::filesystem::filesystem_error);
}

TEST_F(RuntimeConfig, SaveCreatesMissingDirectories) {
    const fs::path deep = root.path() / "a" / "b" / "runtime.conf";
    // Both missing directories a and b are created by the save.
    vrel::save_settings(deep, Settings{});
    EXPECT_EQ(vrel::load_settings(deep), Settings{});
}

}  // namespace
