// dorsac-kestavo run as a user or the launcher runs it: exact output, exit
// status, and what it leaves in runtime.conf.
#include "program_run.hpp"
#include "support/temp_dir.hpp"

#include <SDL3/SDL.h>
#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using vrel::test::ProgramResult;
using vrel::test::read_file;
using vrel::test::TempDir;
using vrel::test::write_file;

// Every start that passes the checks goes on to open its window, which these
// tests, run without a display, cannot.
const std::string handover = "dorsac-kestavo: SDL_Init: No available video device\n";
// Gameplay starts write this line to standard error before any other message, as the expected
// outputs below show.
const std::string game_banner =
    "Source-native game runtime; source compatibility remains under validation. Original files are read-only.\n";
// Inspection starts, both --inspect and --inspect-audio, open with this line instead of the
// gameplay one.
const std::string inspection_banner =
    "Native asset inspection runtime; source compatibility remains under validation. Original files are "
    "read-only.\n";

// Hashing lets the full help text be compared without copying it into the test. Each byte becomes
// two lowercase hex digits, high nibble first, so 0xA7 gives "a7".
std::string sha256_hex(const std::string& bytes) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
    std::string hex;
    for (unsigned char b : digest) {
        static const char* digits = "0123456789abcdef";
        hex += digits[b >> 4];
        hex += digits[b & 15];
    }
    return hex;
}

// Each test gets a fresh temporary root, so configuration and game directories never leak between
// tests.
class Program : public ::testing::Test {
protected:
    TempDir root{"program"};
    // run points XDG_CONFIG_HOME here, so the program never touches the real user configuration.
    fs::path config_home = root.path() / "config";
    // This is the file the program reads under XDG_CONFIG_HOME, as ConfigurationLocationRules
    // shows with HOME.
    fs::path conf = config_home / "dorsac-kestavo" / "runtime.conf";

    ProgramResult run(const std::vector<std::string>& args) {
        // Only XDG_CONFIG_HOME changes; the rest of this process's environment is passed through.
        return vrel::test::run_program(args, {{"XDG_CONFIG_HOME", config_home.string()}});
    }
    // A rejected start exits with 1, writes nothing to standard output, and writes exactly one
    // prefixed line to standard error.
    void expect_error(const std::vector<std::string>& args, const std::string& message) {
        const ProgramResult r = run(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "dorsac-kestavo: " + message + "\n");
    }
    // A game directory with the container in its app subdirectory.
    fs::path make_game_dir() {
        const fs::path dir = root.path() / "game";
        // With this file present, gameplay starts pass the container check and go on to the window
        // step, as GameDirectoryIsCountedAndGameplayFindsTheContainer expects.
        write_file(dir / "app" / "kaynak_kap.rvrel", "WRS3");
        // canonical resolves symbolic links in the temporary path, so expected messages match the
        // path the program prints.
        return fs::canonical(dir);
    }
};

TEST_F(Program, HelpIsExactAndReadsNoConfiguration) {
    // The file is invalid on purpose. A successful help start shows it was not parsed, and the
    // unchanged contents afterwards show it was not rewritten.
    write_file(conf, "this is not a valid runtime.conf\n");
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"--help"}, {"--bogus", "--help"}, {"--game-dir", "--help"}, {"--width", "100", "--help"}}) {
        const ProgramResult r = run(args);
        EXPECT_EQ(r.status, 0) << args.front();
        // All four forms must produce the same digest, so the help text never depends on the other
        // arguments.
        EXPECT_EQ(sha256_hex(r.out), "f3e124b45020298fc7adcd19125c1a3270274dacef2aa2566041ea7404a8405e");
        EXPECT_EQ(r.err, "");
    }
    EXPECT_EQ(read_file(conf), "this is not a valid runtime.conf\n");
}

TEST_F(Program, CommandLineErrors) {
    // Some messages name the runtime.conf field an option sets instead of the option itself. For
    // example, --msaa 3 reports "msaa", while --vsync yes reports "--vsync".
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"--width", "100"}, "--width: expected an integer in 320..7680"},
        {{"--msaa", "3"}, "msaa: expected 1, 2, 4 or 8"},
        {{"--renderer", "opengl", "--rt-gi", "on"}, "rt_effects: ray-tracing effects require renderer vulkan"},
        {{"--width=1280"}, "--width=1280: unknown option (see --help)"},
        {{"--width"}, "--width: missing nonempty value"},
        {{"--game-dir", "--windowed"}, "--game-dir: missing nonempty value"},
        {{"--game-dir", ""}, "--game-dir: missing nonempty value"},
        {{"--bogus", "--quality"}, "--quality: missing nonempty value"},
        {{"--quality", "best", "--quality", "ultra"}, "--quality: expected original, enhanced, ultra or custom"},
        {{"--renderer", "metal"}, "renderer: expected opengl or vulkan"},
        {{"--vsync", "yes"}, "--vsync: expected on or off"},
        {{"--rt-shadows", "1"}, "--rt-shadows: expected on or off"},
        {{"--frames", "0"}, "--frames: expected an integer in 1..18446744073709551615"},
        {{"--source-frames", "10000001"}, "--source-frames: expected an integer in 1..10000000"},
        {{"--frame-limit", "-5"}, "--frame-limit: expected an integer in 0..1000"},
        {{"--audio-seconds", "90"}, "--audio-seconds: expected a finite decimal in 0.100000..60.000000"},
        {{"--percentage", "101"}, "--percentage: expected a finite decimal in 0.000000..100.000000"},
        {{"--exposure-ev", "nan"}, "exposure_ev: expected a finite decimal in -10.000000..10.000000"},
        {{"--source-stq", "4"}, "source_stq: expected an integer in 0..3"},
        {{"--material-override", "Steel=0.5"}, "material_override: expected metallic,roughness[,reflectivity]"},
        {{"--shadows", "ultra"}, "shadows: expected off, low or high"},
        // Combination rules, in the order they are checked.
        {{"--texture", "t.bmp", "--source-frames", "5"},
         "--source-frames: requires native gameplay, not inspection, diagnostics or graphics-capabilities"},
        {{"--graphics-capabilities", "--frames", "1"},
         "--graphics-capabilities: cannot combine with asset/audio selection, frames, capture, diagnostics-json or "
         "input-script"},
        {{"--graphics-capabilities", "--mesh", "m"},
         "--graphics-capabilities: cannot combine with asset/audio selection, frames, capture, diagnostics-json or "
         "input-script"},
        {{"--inspect", "--input-script", "s.txt"},
         "--input-script: requires native gameplay, not inspection or graphics-capabilities"},
        {{"--inspect", "--capture", "c.ppm", "--source-frames", "3"},
         "--source-frames: requires native gameplay, not inspection, diagnostics or graphics-capabilities"},
        {{"--inspect", "--capture", "c.ppm"}, "--capture: requires --frames or --source-frames"},
        {{"--diagnostics", "--source-frames", "3"},
         "--source-frames: requires native gameplay, not inspection, diagnostics or graphics-capabilities"},
        {{"--capture", "c.ppm"}, "--capture: requires --frames or --source-frames"},
        {{"--animation", "walk", "--frames", "1"}, "--animation: requires --mesh"},
        {{"--percentage", "50"}, "--percentage: requires --animation"},
        {{"--audio-loop"}, "--audio-loop: requires --audio or --inspect-audio"},
        {{"--audio", "a.wav"}, "--audio: requires --frames for finite inspection"},
        {{"--audio-seconds", "2"}, "--audio-seconds: requires --inspect-audio"},
        {{"--inspect-audio", "a.wav", "--audio-seconds", "2", "--audio-loop", "--frames", "10"},
         "--inspect-audio: cannot combine with --audio or rendering/asset selection options"},
        {{"--diagnostics", "--diagnostics-json", "r.json"},
         "--diagnostics-json: cannot combine with headless --diagnostics"},
        {{"--diagnostics", "--graphics-capabilities"},
         "--graphics-capabilities: cannot combine with headless --diagnostics"},
        {{"--diagnostics", "--input-script", "s.txt"}, "--input-script: cannot combine with headless --diagnostics"},
    };
    // SCOPED_TRACE attaches the expected message to any failure, so the failing case is visible.
    for (const auto& [args, message] : cases) {
        SCOPED_TRACE(message);
        expect_error(args, message);
    }
    // No rejected start may create runtime.conf.
    EXPECT_FALSE(fs::exists(conf));
}

TEST_F(Program, DiagnosticsReportsRealSdlVersions) {
    // SDL3 packs its version as major*1000000 + minor*1000 + micro, so 3002010 splits into
    // "3.2.10".
    const int linked = SDL_GetVersion();
    std::string expected =
        "Dorsac Kestavo native runtime 0.1.4\n"
        "Source compatibility remains under validation; these diagnostics report metadata only.\n"
        "SDL compiled: " +
        std::to_string(SDL_MAJOR_VERSION) + "." + std::to_string(SDL_MINOR_VERSION) + "." +
        std::to_string(SDL_MICRO_VERSION) + "\nSDL runtime: " + std::to_string(linked / 1000000) + "." +
        std::to_string(linked / 1000 % 1000) + "." + std::to_string(linked % 1000) +
        "\nCompiled renderer selections: OpenGL and independent Vulkan; active device/effects require window "
        "diagnostics.\nAvailable SDL video drivers:";
    // The driver list is built with the test's own SDL, so the output matches only when the
    // program reports the same drivers in the same order.
    for (int i = 0; i < SDL_GetNumVideoDrivers(); ++i) expected += std::string(" ") + SDL_GetVideoDriver(i);
    expected += "\nNo window/context is created by --diagnostics; driver availability is not rendering verification.\n";

    // A missing game directory is not an error for --diagnostics, which checks no directories.
    const ProgramResult r = run({"--diagnostics", "--game-dir", (root.path() / "missing").string()});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, expected);
    EXPECT_EQ(r.err, "");
    // Requires the x11 video driver to be listed.
    EXPECT_NE(r.out.find("x11"), std::string::npos);
    // --diagnostics neither writes nor creates the configuration.
    EXPECT_FALSE(fs::exists(conf));
}

TEST_F(Program, RuntimeConfErrorsStopEveryStart) {
    // Each text is written as runtime.conf. The --inspect start must fail with the message and
    // leave the file byte for byte unchanged.
    const std::pair<std::string, std::string> cases[] = {
        {"version 2\n", "version: expected an integer in 1..1"},
        {"width 1280\n", "version: missing config version"},
        {"version 1\n# comment\n", "#: unknown config field"},
        {"version 1\nvsync on\nvsync off\n", "vsync: duplicate config field"},
        {"version 1\nwidth", "width: missing config value"},
        {"version 1\ngame_dir /games/x\n", "game_dir: expected a quoted string"},
        {"version 1\ngame_dir \"/games/x\"x\n", "game_dir: expected whitespace after quoted string"},
        {"version 1\ngame_dir \"/games/x\n", "game_dir: unterminated quoted string"},
        {"version 1\nrenderer \"d3d\"\n", "renderer: expected opengl or vulkan"},
        {"version 1\nrt_effects 8\n", "rt_effects: expected an integer in 0..7"},
        {"version 1\nrt_effects 1\n", "rt_effects: ray-tracing effects require renderer vulkan"},
        {"version 1\nmaterial_override \"A=0,0\"\nmaterial_override \"A=1,1\"\n",
         "material_override: duplicate exact material name"},
        {"version 1\nquality best\n", "quality: expected original, enhanced, ultra or custom"},
        {"version 1\nsource_cgm 4\n", "source_cgm: expected an integer in 0..3"},
        {"version 1\nfullscreen yes\n", "fullscreen: expected on or off"},
        {"version 1\nbackend_override maybe\n", "backend_override: expected on or off"},
    };
    for (const auto& [text, message] : cases) {
        SCOPED_TRACE(message);
        write_file(conf, text);
        expect_error({"--inspect"}, message);
        EXPECT_EQ(read_file(conf), text);
    }
    // A conflict kept in the file can be repaired from the command line.
    write_file(conf, "version 1\nrt_effects 1\n");
    const ProgramResult r = run({"--inspect", "--renderer", "vulkan"});
    EXPECT_EQ(r.err, std::string(inspection_banner) + handover);
}

TEST_F(Program, ConfigurationLocationRules) {
    using Env = std::map<std::string, std::optional<std::string>>;
    // This calls run_program directly instead of the fixture's run, so each case controls
    // XDG_CONFIG_HOME and HOME itself.
    auto start = [](const Env& env) { return vrel::test::run_program({"--inspect"}, env); };
    const std::string home_message =
        "dorsac-kestavo: HOME: must be an absolute path when XDG_CONFIG_HOME is unset or empty\n";
    EXPECT_EQ(start({{"XDG_CONFIG_HOME", "relative/config"}}).err,
              "dorsac-kestavo: XDG_CONFIG_HOME: must be an absolute path\n");
    // An empty XDG_CONFIG_HOME counts as unset, so the relative HOME is rejected.
    EXPECT_EQ(start({{"XDG_CONFIG_HOME", ""}, {"HOME", "home"}}).err, home_message);
    // An empty HOME and a missing HOME give the same message as a relative one.
    EXPECT_EQ(start({{"XDG_CONFIG_HOME", std::nullopt}, {"HOME", ""}}).err, home_message);
    EXPECT_EQ(start({{"XDG_CONFIG_HOME", std::nullopt}, {"HOME", std::nullopt}}).err, home_message);

    // An empty XDG_CONFIG_HOME falls back to HOME/.config.
    const fs::path home = root.path() / "home";
    // The file holds an unsupported version, so the version error proves that HOME/.config was the
    // path read.
    write_file(home / ".config" / "dorsac-kestavo" / "runtime.conf", "version 2\n");
    EXPECT_EQ(start({{"XDG_CONFIG_HOME", ""}, {"HOME", home.string()}}).err,
              "dorsac-kestavo: version: expected an integer in 1..1\n");
}

TEST_F(Program, GameDirectoryIsCountedAndGameplayFindsTheContainer) {
    const fs::path game = make_game_dir();
    write_file(game / "a.txt", "a");
    write_file(game / "b.txt", "b");
    fs::create_directory(game / "sub");
    // Expected counts: the files are a.txt, b.txt and link-to-file, and the directories are app,
    // sub and link-to-dir. broken-link counts as neither.
    fs::create_directory_symlink(game / "sub", game / "link-to-dir");
    fs::create_symlink(game / "a.txt", game / "link-to-file");
    fs::create_symlink(game / "missing", game / "broken-link");

    // The "." component tests that the printed path is canonical.
    const ProgramResult r = run({"--game-dir", (root.path() / "." / "game").string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, std::string(game_banner) + "Read-only game directory: \"" + game.string() +
                         "\" (3 immediate files, 3 directories)\n" + handover);
    // The program saves nothing here, although this start passed every check.
    EXPECT_FALSE(fs::exists(conf)) << "a run that did not happen saves nothing";
}

TEST_F(Program, GameplayNeedsTheContainer) {
    const fs::path game = root.path() / "empty-game";
    fs::create_directories(game);
    // An empty directory reports 0 files and 0 directories.
    const std::string counts =
        "Read-only game directory: \"" + fs::canonical(game).string() + "\" (0 immediate files, 0 directories)\n";
    ProgramResult r = run({"--game-dir", game.string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, game_banner + counts +
                         "dorsac-kestavo: Native gameplay requires kaynak_kap.rvrel::zovozevi.wmb in --game-dir or its "
                         "app directory; use --inspect for an empty inspection window.\n");
    // Inspection accepts the same directory.
    r = run({"--game-dir", game.string(), "--inspect"});
    EXPECT_EQ(r.err, inspection_banner + counts + handover);

    // With no --game-dir at all, gameplay is refused with the import hint.
    r = run({});
    EXPECT_EQ(r.err, std::string(game_banner) +
                         "dorsac-kestavo: Native gameplay requires an original game directory. Import your legally "
                         "owned installer using the launcher or tools/import_assets.py, then pass --game-dir PATH; use "
                         "--inspect for asset inspection.\n");
    write_file(root.path() / "plain-file", "x");
    r = run({"--game-dir", (root.path() / "plain-file").string()});
    EXPECT_EQ(r.err, std::string(game_banner) + "dorsac-kestavo: --game-dir must identify a readable directory\n");
    r = run({"--game-dir", (root.path() / "missing").string()});
    EXPECT_EQ(r.status, 1);
    // Only the prefix is checked; the exact message for a missing path is not fixed here.
    EXPECT_TRUE(r.err.starts_with(std::string(game_banner) + "dorsac-kestavo: ")) << r.err;
}

TEST_F(Program, SelectionsAndOutputPaths) {
    const fs::path game = make_game_dir();
    write_file(game / "models" / "car.mdl", "MDL7");
    write_file(root.path() / "script.txt", "0 key up\n");
    const std::string dir = game.string();
    // A passing start gets through every check and stops only at the window step.
    const auto passes = [&](const std::vector<std::string>& args) {
        const ProgramResult r = run(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(r.err.ends_with(handover)) << r.err;
    };
    // The "file::member" selection is accepted for --mesh.
    passes({"--game-dir", dir, "--mesh", "models/car.mdl::body", "--frames", "1"});
    // An absolute path with ".." that stays inside the game directory is also accepted.
    passes({"--game-dir", dir, "--mesh", dir + "/models/../models/car.mdl", "--frames", "1"});
    passes({"--game-dir", dir, "--input-script", (root.path() / "script.txt").string()});
    passes({"--game-dir", dir, "--frames", "1", "--capture", (root.path() / "beside.ppm").string()});
    // Without --game-dir, there is nothing for the output path to be checked against.
    passes({"--frames", "1", "--capture", dir + "/inside.ppm", "--inspect"});  // no game directory, no check

    // Only the end of standard error is checked, since banner and count lines come first.
    const auto fails = [&](const std::vector<std::string>& args, const std::string& message) {
        const ProgramResult r = run(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(r.err.ends_with("dorsac-kestavo: " + message + "\n")) << r.err;
    };
    // A directory is rejected even though it exists inside the game directory.
    fails({"--game-dir", dir, "--texture", "models", "--frames", "1"},
          "Selected asset container is not a regular file: " + dir + "/models");
    // The "::" member syntax is refused for input scripts.
    fails({"--game-dir", dir, "--input-script", "script.txt::member"},
          "--input-script must identify a regular file, not an archive member");
    // A directory is refused as an input script.
    fails({"--game-dir", dir, "--input-script", root.path().string()},
          "--input-script must identify a readable regular file");
    fails({"--game-dir", dir, "--frames", "1", "--capture", dir + "/inside.ppm"},
          "Diagnostic output must be outside the read-only game directory");
    // Output anywhere below the game directory, including its subdirectories, is refused.
    fails({"--game-dir", dir, "--frames", "1", "--diagnostics-json", dir + "/app/report.json"},
          "Diagnostic output must be outside the read-only game directory");
    // Only the clip "donus" has a clock of its own; every other needs its pose frozen.
    fails({"--game-dir", dir, "--mesh", "models/car.mdl", "--animation", "walk", "--frames", "1"},
          "No recovered clock for selected animation; supply --percentage to freeze its original pose");
}

TEST_F(Program, CapabilityQuerySkipsDirectoryChecks) {
    // A missing --game-dir path is not checked for this query, and no banner line is printed.
    const ProgramResult r = run({"--graphics-capabilities", "--game-dir", (root.path() / "missing").string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, handover);
}

TEST_F(Program, HeadlessAudioInspectionGetsTheResolvedClip) {
    const fs::path game = make_game_dir();
    write_file(game / "sounds" / "clip.wav", "RIFF");
    // The relative clip path is resolved inside the game directory.
    const ProgramResult r = run({"--game-dir", game.string(), "--inspect-audio", "sounds/clip.wav"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.starts_with(inspection_banner + "Read-only game directory: ")) << r.err;
    // The clip holds only four bytes, so decoding fails, and the message names the resolved
    // absolute path.
    EXPECT_NE(r.err.find((game / "sounds" / "clip.wav").string() + ": audio decode: "), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find(handover), std::string::npos) << "audio inspection never opens a window";
    EXPECT_FALSE(fs::exists(conf)) << "audio inspection saves nothing";
}

}  // namespace
