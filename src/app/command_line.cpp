/*
 * Turns argv into Settings on top of the values loaded from runtime.conf. A prepass applies the
 * last "--quality" preset first. One left-to-right pass then applies flags and option/value pairs.
 * check_combinations and validate_persistent then reject settings that cannot run together.
 * "--help" short-circuits all of this and returns default Settings without reading the
 * configuration. Each value-taking option consumes exactly the next argument, and the Given record
 * carries which options appeared from the pass to the combination check.
 */
#include "app/command_line.hpp"

#include "app/quality/quality_names.hpp"
#include "app/runtime_config.hpp"
#include "app/settings_values.hpp"

#include <limits>
#include <string>

namespace vrel {

namespace {

using namespace settings_detail;
using rendering::quality::graphics_options;
using rendering::quality::profile_defaults;
using rendering::quality::renderer_backend_name;

constexpr std::string_view missing_value = "missing nonempty value";

// Options that take a value, besides the graphics overrides and the source
// selectors of their own tables.
constexpr std::string_view value_options[] = {
    "--game-dir",          "--renderer",      "--rt-reflections",   "--rt-shadows",   "--rt-gi",
    "--quality",           "--width",         "--height",           "--vsync",        "--frame-limit",
    "--material-override", "--frames",        "--source-frames",    "--capture",      "--mesh",
    "--texture",           "--world",         "--animation",        "--percentage",   "--audio",
    "--inspect-audio",     "--audio-seconds", "--diagnostics-json", "--input-script",
};

// Decides whether an option consumes the next argument: first the fixed list above, then every
// graphics-override and source-selector table entry; anything else that apply_flag did not take is
// reported as unknown.
bool is_value_option(std::string_view option) {
    for (std::string_view name : value_options)
        if (name == option) return true;
    for (const auto& graphics : graphics_options)
        if (graphics.option == option) return true;
    for (const auto& source : source_options)
        if (source.option == option) return true;
    return false;
}

// A value must exist, be nonempty and not start with "--". So "--width --height 600" fails on
// "--width" for a missing value instead of taking "--height" as the width, while a text such as
// "-5" still counts as a value.
bool usable_value(int index, int argc, const char* const* argv) {
    if (index >= argc) return false;
    const std::string_view value = argv[index];
    return !value.empty() && !value.starts_with("--");
}

// Options given on this command line, for the combination rules.
struct Given {
    // Set only when the option appears on this command line; check_combinations asks about
    // presence, which the stored Settings value alone cannot show.
    bool frames = false;
    bool source_frames = false;
    bool audio_seconds = false;
    bool percentage = false;
};

// "--quality" is applied before every other option, so explicit options
// always win over what the preset sets, whatever their order.
void apply_quality_prepass(Settings& settings, int argc, const char* const* argv) {
    // Only the last "--quality" counts. Values are skipped with ++i, and no other option's value
    // can equal "--quality" because values never start with "--", so this scan sees the same
    // options as the main pass.
    const char* last = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::string_view(argv[i]) != "--quality") continue;
        if (!usable_value(i + 1, argc, argv)) invalid("--quality", missing_value);
        last = argv[++i];
    }
    if (last == nullptr) return;
    // The preset replaces the loaded graphics block wholesale, then the profile may also pick the
    // renderer and ray effects. With "--rt-shadows on --quality X", the prepass installs X's
    // defaults, the main pass sets the shadow bit, and its own "--quality" step only sets the
    // preset again, so the explicit option wins.
    settings.graphics = {};
    settings.graphics.preset = preset(last, "--quality");
    if (const auto defaults = profile_defaults(settings.graphics.preset)) {
        settings.renderer = std::string(renderer_backend_name(defaults->first));
        settings.rt_effects = defaults->second;
    }
}

bool apply_flag(Settings& s, std::string_view option) {
    // "--graphics-capabilities" also implies inspection; "--fullscreen" and "--windowed" write the
    // same field, so the later of the two wins.
    if (option == "--diagnostics") {
        s.diagnostics = true;
    } else if (option == "--inspect") {
        s.inspect = true;
    } else if (option == "--graphics-capabilities") {
        s.graphics_capabilities = true;
        s.inspect = true;
    } else if (option == "--fullscreen") {
        s.fullscreen = true;
    } else if (option == "--windowed") {
        s.fullscreen = false;
    } else if (option == "--audio-loop") {
        s.audio_loop = true;
    } else {
        return false;
    }
    return true;
}

// Sets or clears one ray-effect bit by the toggle value and marks the backend as explicitly
// chosen, which graphics apply later uses to demand that every requested effect is supported.
void set_rt_bit(Settings& s, std::uint32_t bit, std::string_view value, std::string_view option) {
    if (toggle(value, option))
        s.rt_effects |= bit;
    else
        s.rt_effects &= ~bit;
    s.graphics.backend_override = true;
}

// Applies one option that takes a value.
void apply_value(Settings& s, Given& given, std::string_view option, std::string_view value) {
    // Bounds handed to number and decimal below: width 320 to 7680, height 240 to 4320, frame
    // limit 0 to 1000, source frames 1 to 10,000,000, percentage 0 to 100, audio seconds 0.1 to
    // 60, frames 1 to the uint64_t maximum.
    constexpr auto u64_max = std::numeric_limits<std::uint64_t>::max();
    if (option == "--game-dir") {
        s.game_dir = std::string(value);
    } else if (option == "--renderer") {
        // The result of renderer is not kept; the text is stored as given, and naming a renderer
        // counts as an explicit backend choice.
        renderer(value);
        s.renderer = std::string(value);
        s.graphics.backend_override = true;
    } else if (option == "--rt-reflections") {
        set_rt_bit(s, rendering::quality::rt_reflections, value, option);
    } else if (option == "--rt-shadows") {
        set_rt_bit(s, rendering::quality::rt_shadows, value, option);
    } else if (option == "--rt-gi") {
        set_rt_bit(s, rendering::quality::rt_global_illumination, value, option);
    } else if (option == "--quality") {
        // Only the preset is set here; its defaults were installed by the prepass, so options
        // applied before this point are not reset.
        s.graphics.preset = preset(value, option);
    } else if (option == "--width") {
        s.width = number<int>(value, 320, 7680, option);
    } else if (option == "--height") {
        s.height = number<int>(value, 240, 4320, option);
    } else if (option == "--vsync") {
        s.vsync = toggle(value, option);
    } else if (option == "--frame-limit") {
        s.frame_limit = number<int>(value, 0, 1000, option);
    } else if (option == "--material-override") {
        material_override(s.graphics, value, MergeRule::replace_same_name);
    } else if (option == "--frames") {
        s.frames = number<std::uint64_t>(value, 1, u64_max, option);
        given.frames = true;
    } else if (option == "--source-frames") {
        s.source_frames = number<std::uint64_t>(value, 1, 10000000, option);
        given.source_frames = true;
    } else if (option == "--capture") {
        s.capture = std::string(value);
    } else if (option == "--mesh") {
        s.mesh = std::string(value);
    } else if (option == "--texture") {
        s.texture = std::string(value);
    } else if (option == "--world") {
        s.world = std::string(value);
    } else if (option == "--animation") {
        s.animation = std::string(value);
    } else if (option == "--percentage") {
        s.percentage = static_cast<float>(decimal(value, 0.0, 100.0, option));
        given.percentage = true;
    } else if (option == "--audio") {
        s.audio = std::string(value);
    } else if (option == "--inspect-audio") {
        s.inspect_audio = std::string(value);
    } else if (option == "--audio-seconds") {
        s.audio_seconds = decimal(value, 0.1, 60.0, option);
        given.audio_seconds = true;
    } else if (option == "--diagnostics-json") {
        s.diagnostics_json = std::string(value);
    } else if (option == "--input-script") {
        s.input_script = std::string(value);
    } else {
        // The remaining names belong to the graphics or source tables; since is_value_option
        // accepted the option and every fixed name is handled above, one of these loops matches.
        for (const auto& graphics : graphics_options)
            if (graphics.option == option) return graphic_option(s.graphics, graphics.key, value);
        for (const auto& source : source_options)
            if (source.option == option) return source_option(s, source.key, value);
    }
}

// Any asset or audio selection turns on inspection, so it and --inspect share one set of rules.
// --capture needs --frames in inspection, but --frames or --source-frames in gameplay: "--mesh m
// --capture out.png" fails, and adding "--frames 10" satisfies that rule.
void check_combinations(Settings& s, const Given& given) {
    const bool selection = !s.mesh.empty() || !s.texture.empty() || !s.world.empty() || !s.animation.empty() ||
                           !s.audio.empty() || !s.inspect_audio.empty();
    const bool capture = !s.capture.empty();
    const bool report = !s.diagnostics_json.empty();
    const bool script = !s.input_script.empty();
    constexpr std::string_view source_frames_rule =
        "requires native gameplay, not inspection, diagnostics or graphics-capabilities";
    constexpr std::string_view capture_rule = "requires --frames or --source-frames";

    if (selection || s.inspect) {
        s.inspect = true;
        if (given.source_frames) invalid("--source-frames", source_frames_rule);
        if (s.graphics_capabilities) {
            // The capability query must run bare, without any selection, frame count, capture,
            // report or input script.
            if (selection || given.frames || capture || report || script)
                invalid("--graphics-capabilities",
                        "cannot combine with asset/audio selection, frames, capture, diagnostics-json or input-script");
        } else {
            if (script) invalid("--input-script", "requires native gameplay, not inspection or graphics-capabilities");
            if (capture && !given.frames) invalid("--capture", capture_rule);
        }
    } else {
        if (given.source_frames && s.diagnostics) invalid("--source-frames", source_frames_rule);
        if (capture && !given.frames && !given.source_frames) invalid("--capture", capture_rule);
    }
    // These dependencies hold in both modes: an animation needs a mesh, a percentage needs an
    // animation, looping needs a clip, and --audio needs a finite frame count.
    if (!s.animation.empty() && s.mesh.empty()) invalid("--animation", "requires --mesh");
    if (given.percentage && s.animation.empty()) invalid("--percentage", "requires --animation");
    if (s.audio_loop && s.audio.empty() && s.inspect_audio.empty())
        invalid("--audio-loop", "requires --audio or --inspect-audio");
    if (!s.audio.empty() && !given.frames) invalid("--audio", "requires --frames for finite inspection");
    if (given.audio_seconds && s.inspect_audio.empty()) invalid("--audio-seconds", "requires --inspect-audio");
    if (!s.inspect_audio.empty() && (!s.audio.empty() || given.frames || !s.mesh.empty() || !s.texture.empty() ||
                                     !s.world.empty() || !s.animation.empty() || report || capture))
        invalid("--inspect-audio", "cannot combine with --audio or rendering/asset selection options");
    if (s.diagnostics) {
        if (report) invalid("--diagnostics-json", "cannot combine with headless --diagnostics");
        if (s.graphics_capabilities) invalid("--graphics-capabilities", "cannot combine with headless --diagnostics");
        if (script) invalid("--input-script", "cannot combine with headless --diagnostics");
    }
}

}  // namespace

ParsedArguments parse_arguments(int argc, const char* const* argv) {
    // Searched before anything else, so --help wins wherever it appears.
    for (int i = 1; i < argc; ++i)
        if (std::string_view(argv[i]) == "--help") return ParsedArguments{Settings{}, true};

    ParsedArguments result{load_settings(config_path()), false};
    Settings& settings = result.settings;
    apply_quality_prepass(settings, argc, argv);

    Given given;
    for (int i = 1; i < argc; ++i) {
        const std::string_view option = argv[i];
        if (apply_flag(settings, option)) continue;
        if (!is_value_option(option)) invalid(option, "unknown option (see --help)");
        if (!usable_value(i + 1, argc, argv)) invalid(option, missing_value);
        apply_value(settings, given, option, argv[++i]);
    }
    // Combination rules run after every option is applied, so the order of options on the command
    // line does not affect them.
    check_combinations(settings, given);
    validate_persistent(settings);
    return result;
}

}  // namespace vrel
