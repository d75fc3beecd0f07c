#pragma once

// The game runtime's run configuration: the persisted part that runtime.conf
// keeps and the per-run part that one start of the program was asked for.

#include "app/quality/graphic_settings.hpp"
#include "assets/source_profile.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace vrel {

struct Settings {
    // Persisted part.
    std::filesystem::path game_dir;
    std::string renderer = "opengl";
    std::uint32_t rt_effects = 0;
    rendering::quality::GraphicSettings graphics;
    assets::SourceProfile source_profile;
    bool source_cgm_explicit = false;
    bool source_stq_explicit = false;
    int width = 1280;
    int height = 720;
    bool fullscreen = false;
    bool vsync = true;
    int frame_limit = 60;

    // Per-run part.
    std::uint64_t frames = 0;
    std::uint64_t source_frames = 0;
    std::filesystem::path capture;
    std::filesystem::path mesh;
    std::filesystem::path texture;
    std::filesystem::path world;
    std::filesystem::path audio;
    std::filesystem::path inspect_audio;
    double audio_seconds = 1.0;
    std::filesystem::path diagnostics_json;
    std::string animation;
    std::optional<float> percentage;
    bool audio_loop = false;
    bool inspect = false;
    bool graphics_capabilities = false;
    std::filesystem::path input_script;
    bool diagnostics = false;

    friend bool operator==(const Settings&, const Settings&) = default;
};

// What parse_arguments returns; "--help" is kept out of Settings so that
// copies of the settings never carry it.
struct ParsedArguments {
    Settings settings;
    bool help = false;
};

// The source selectors in effect for a run: enhanced and ultra infer STQ and
// CGM unless they were given explicitly.
assets::SourceProfile effective_source_profile(const Settings& settings);

// Whether a requested graphics change needs a new game session because the
// loaded world (read under `active`) would need other source selectors.
bool source_profile_requires_restart(const Settings& current, const Settings& requested,
                                     const assets::SourceProfile& active);

// Cross-checks the persisted part; throws std::runtime_error "name: reason".
void validate_persistent(const Settings& settings);

}  // namespace vrel
