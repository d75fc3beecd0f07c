/*
 * Runs the program's command-line modes: help, the graphics-capabilities run, the metadata report,
 * the headless audio inspection and the windowed runtime. Help and the capabilities run start
 * before any path is checked. The other modes first print a banner and then check the game
 * directory, asset selections, input script and output paths. The runtime repeats for as long as
 * it returns relaunch_status, saving the settings after every run. run_program turns any
 * std::exception into one standard-error line and status 1.
 */
#include "app/program_entry.hpp"

#include "app/command_line.hpp"
#include "app/run_loop.hpp"
#include "app/run_paths.hpp"
#include "app/runtime_config.hpp"
#include "audio/audio_diagnostics.hpp"

#include <SDL3/SDL.h>

#include <exception>
#include <iostream>
#include <stdexcept>
#include <string>

namespace vrel {

namespace {

constexpr const char* runtime_version = "0.1.4";

void write_text(std::FILE* out, std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), out);
}

std::string version_text(int major, int minor, int micro) {
    return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(micro);
}

// The headless audio inspection writes its report to standard output; its
// result is the report itself.
int run_audio_inspection(const Settings& settings) {
    audio::run_audio_diagnostic(settings.inspect_audio, settings.audio_seconds, settings.audio_loop, std::cout);
    return 0;
}

// The order of the checks decides precedence: help wins over every other option, and the
// capabilities run wins over diagnostics.
int dispatch(int argc, const char* const* argv) {
    ParsedArguments parsed = parse_arguments(argc, argv);
    Settings& settings = parsed.settings;
    if (parsed.help) {
        write_text(stdout, help_text());
        return 0;
    }
    if (settings.graphics_capabilities) return run_runtime(settings);
    if (settings.diagnostics) {
        write_metadata_report(stdout);
        return 0;
    }

    // The banner goes to standard error, so standard output carries only reports.
    write_text(stderr, settings.inspect ? "Native asset inspection" : "Source-native game");
    write_text(stderr, " runtime; source compatibility remains under validation. Original files are read-only.\n");
    check_game_directory(settings, stderr);
    resolve_asset_selections(settings);
    check_input_script(settings);
    check_output_paths(settings);
    if (!settings.inspect_audio.empty()) return run_audio_inspection(settings);

    // Settings are saved after every run, including the last one, and a relaunch runs again with
    // the same settings object.
    for (;;) {
        const int status = run_runtime(settings);
        save_settings(config_path(), settings);
        if (status != relaunch_status) return status;
        write_text(stderr, "Restarting native inspection window.\n");
    }
}

}  // namespace

void write_metadata_report(std::FILE* out) {
    const int linked = SDL_GetVersion();
    std::string text = "Dorsac Kestavo native runtime " + std::string(runtime_version) + "\n";
    text += "Source compatibility remains under validation; these diagnostics report metadata only.\n";
    text += "SDL compiled: " + version_text(SDL_MAJOR_VERSION, SDL_MINOR_VERSION, SDL_MICRO_VERSION) + "\n";
    // SDL_GetVersion packs the version as major*1000000 + minor*1000 + micro; division and
    // remainder split it back into three parts.
    text += "SDL runtime: " + version_text(linked / 1000000, (linked / 1000) % 1000, linked % 1000) + "\n";
    text +=
        "Compiled renderer selections: OpenGL and independent Vulkan; active device/effects require window "
        "diagnostics.\n";
    text += "Available SDL video drivers:";
    const int drivers = SDL_GetNumVideoDrivers();
    for (int i = 0; i < drivers; ++i) {
        const char* name = SDL_GetVideoDriver(i);
        text += ' ';
        // A null driver name adds only the separating space.
        text += name != nullptr ? name : "";
    }
    text += "\nNo window/context is created by --diagnostics; driver availability is not rendering verification.\n";
    write_text(out, text);
}

int run_program(int argc, const char* const* argv) {
    try {
        const int status = dispatch(argc, argv);
        // Flushing here turns an unwritable standard output into status 1 instead of a silent
        // success.
        if (std::fflush(stdout) != 0) throw std::runtime_error("cannot write standard output");
        return status;
    } catch (const std::exception& error) {
        // Buffered standard output is pushed out before the error line goes to standard error.
        std::fflush(stdout);
        std::string line = "dorsac-kestavo: ";
        line += error.what();
        line += '\n';
        write_text(stderr, line);
        return 1;
    }
}

}  // namespace vrel
