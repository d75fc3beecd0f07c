/*
 * Turns settings text into typed values and checks a whole Settings, throwing std::runtime_error
 * "name: reason" on the first rejected value. graphic_option, source_option and material_override
 * pick a field by key and hand its text to the scalar parsers toggle, preset, number, decimal and
 * word. validate_persistent rechecks the same bounds on a finished Settings.
 * effective_source_profile fills STQ and CGM from the preset, and source_profile_requires_restart
 * compares that result with the profile a world was loaded under.
 */
#include "app/settings.hpp"

#include "app/settings_values.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <system_error>

namespace vrel {

namespace settings_detail {

using namespace rendering::quality;

// Every rejection in this file goes through here, so each message reads "name: reason", for
// example "msaa: expected 1, 2, 4 or 8".
void invalid(std::string_view name, std::string_view reason) {
    std::string message(name);
    message += ": ";
    message += reason;
    throw std::runtime_error(message);
}

// The message is "action path" followed by the system's text for error_number, taken from the
// generic category.
void file_error(std::string_view action, const std::filesystem::path& path, int error_number) {
    std::string text(action);
    text += ' ';
    text += path.string();
    throw std::system_error(error_number, std::generic_category(), text);
}

// Only lowercase "on" and "off" are accepted; "ON", "1" or an empty value throws.
bool toggle(std::string_view value, std::string_view name) {
    if (value == "on") return true;
    if (value == "off") return false;
    invalid(name, "expected on or off");
}

void renderer(std::string_view value) {
    if (value != "opengl" && value != "vulkan") invalid("renderer", "expected opengl or vulkan");
}

// Tries the preset values 0..3 against their preset_name text; the matching index becomes the
// Preset.
Preset preset(std::string_view value, std::string_view name) {
    for (std::uint8_t i = 0; i < 4; ++i)
        if (value == preset_name(static_cast<Preset>(i))) return static_cast<Preset>(i);
    invalid(name, "expected original, enhanced, ultra or custom");
}

namespace {

// Both parsed and already typed values fail with the same text, for example "width: expected an
// integer in 320..7680".
template <typename T>
[[noreturn]] void integer_range_failure(T min, T max, std::string_view name) {
    invalid(name, "expected an integer in " + std::to_string(min) + ".." + std::to_string(max));
}

// Words of one enumeration, in value order.
template <typename Enum, std::size_t N>
Enum word(std::string_view value, const std::array<std::string_view, N>& words, std::string_view name,
          std::string_view reason) {
    // A word's position in the list is its enum value: for shadows, "high" at index 2 becomes
    // ShadowQuality 2.
    for (std::size_t i = 0; i < N; ++i)
        if (value == words[i]) return static_cast<Enum>(i);
    invalid(name, reason);
}

}  // namespace

template <typename T>
T number(std::string_view value, T min, T max, std::string_view name) {
    // An empty value gets its own message instead of the range message.
    if (value.empty()) invalid(name, "expected a nonempty integer");
    // from_chars takes no '+', no blanks and no base prefix, and a minus sign
    // only for signed types, which is exactly the accepted form.
    T result{};
    const char* end = value.data() + value.size();
    const auto [ptr, error] = std::from_chars(value.data(), end, result);
    // A partial parse such as "12x" leaves ptr short of end, and a value too large for T sets an
    // error; both give the range message, as does a parsed value outside min..max.
    if (error != std::errc() || ptr != end || result < min || result > max) integer_range_failure(min, max, name);
    return result;
}

template <typename T>
T checked_range(T value, T min, T max, std::string_view name) {
    if (value < min || value > max) integer_range_failure(min, max, name);
    return value;
}

// The templates are defined only in this file, so these explicit instantiations are what callers
// link against; any other type has no definition to link to.
template int number<int>(std::string_view, int, int, std::string_view);
template std::uint32_t number<std::uint32_t>(std::string_view, std::uint32_t, std::uint32_t, std::string_view);
template std::uint64_t number<std::uint64_t>(std::string_view, std::uint64_t, std::uint64_t, std::string_view);
template int checked_range<int>(int, int, int, std::string_view);
template std::uint32_t checked_range<std::uint32_t>(std::uint32_t, std::uint32_t, std::uint32_t, std::string_view);

double decimal(std::string_view value, double min, double max, std::string_view name) {
    if (value.empty()) invalid(name, "expected a nonempty decimal");
    double result = 0.0;
    const char* end = value.data() + value.size();
    // The general format takes fixed or exponent text such as "1e-3". Text for infinity or NaN can
    // parse, so the isfinite check below is what rejects it.
    const auto [ptr, error] = std::from_chars(value.data(), end, result, std::chars_format::general);
    if (error != std::errc() || ptr != end || !std::isfinite(result) || result < min || result > max) {
        char bounds[128];
        // The bounds print with %f, so the message reads "expected a finite decimal in
        // -10.000000..10.000000".
        std::snprintf(bounds, sizeof bounds, "expected a finite decimal in %f..%f", min, max);
        invalid(name, bounds);
    }
    return result;
}

// Each known key writes one field of g; any other key throws "unknown graphics field".
void graphic_option(GraphicSettings& g, std::string_view key, std::string_view value) {
    if (key == "quality") {
        g.preset = preset(value, key);
    } else if (key == "msaa") {
        const auto count = number<std::uint32_t>(value, 1, 8, key);
        // The range check allows 1..8 first, so "3" passes it and is rejected here, while "16"
        // already fails as out of range.
        if (count != 1 && count != 2 && count != 4 && count != 8) invalid(key, "expected 1, 2, 4 or 8");
        g.msaa = count;
    } else if (key == "post_aa") {
        g.post_aa = word<PostAA, 2>(value, {"off", "fxaa"}, key, "expected off or fxaa");
    } else if (key == "ssao") {
        g.ssao = toggle(value, key);
    } else if (key == "pbr") {
        g.pbr = toggle(value, key);
    } else if (key == "internal_hdr") {
        g.internal_hdr = toggle(value, key);
    } else if (key == "bloom") {
        g.bloom = toggle(value, key);
    } else if (key == "shadows") {
        g.shadows = word<ShadowQuality, 3>(value, {"off", "low", "high"}, key, "expected off, low or high");
    } else if (key == "tone_map") {
        g.tone_map = word<ToneMapping, 2>(value, {"reinhard", "aces"}, key, "expected reinhard or aces");
    } else if (key == "denoising") {
        g.denoising = word<Denoising, 3>(value, {"off", "standard", "high"}, key, "expected off, standard or high");
    } else if (key == "exposure_ev") {
        // Parsed as a double within -10..10, then narrowed to float.
        g.exposure_ev = static_cast<float>(decimal(value, -10.0, 10.0, key));
    } else if (key == "texture_filter") {
        g.texture_filter = word<TextureFiltering, 3>(value, {"original", "trilinear", "anisotropic"}, key,
                                                     "expected original, trilinear or anisotropic");
    } else {
        invalid(key, "unknown graphics field");
    }
}

// Scans the seven source_options for the key. The value is bounded by that selector's entry in
// source_selector_limits and stored as a byte. Setting STQ or CGM also marks it explicit, so
// preset inference leaves it alone.
void source_option(Settings& settings, std::string_view key, std::string_view value) {
    for (const SourceOption& option : source_options) {
        if (option.key != key) continue;
        const auto limit = assets::source_selector_limits[static_cast<std::size_t>(option.selector)];
        settings.source_profile[option.selector] =
            static_cast<std::uint8_t>(number<std::uint32_t>(value, 0, limit, key));
        if (option.selector == assets::SourceSelector::stq) settings.source_stq_explicit = true;
        if (option.selector == assets::SourceSelector::cgm) settings.source_cgm_explicit = true;
        return;
    }
    invalid(key, "unknown original source selector");
}

namespace {

constexpr std::string_view material_name = "material_override";

// Rejects control bytes 0x00..0x1F, DEL and '=', since '=' would end the name inside NAME=...
// text.
bool bad_name_byte(unsigned char c) {
    return c <= 0x1F || c == 0x7F || c == '=';
}

float unit_decimal(std::string_view text) {
    return static_cast<float>(decimal(text, 0.0, 1.0, material_name));
}

}  // namespace

// Splits the text at its first '=': "steel=0.8,0.3" gives metallic 0.8, roughness 0.3 and no
// reflectivity. All three values must be decimals in 0..1.
void material_override(GraphicSettings& graphics, std::string_view text, MergeRule rule) {
    const auto equals = text.find('=');
    if (text.empty() || equals == std::string_view::npos)
        invalid(material_name, "expected NAME=metallic,roughness[,reflectivity]");
    const std::string_view name = text.substr(0, equals);
    if (name.empty()) invalid(material_name, "expected a nonempty exact material name");
    for (unsigned char c : name)
        if (bad_name_byte(c)) invalid(material_name, "material name contains a control byte or '=' delimiter");
    const std::string_view rest = text.substr(equals + 1);
    const auto first_comma = rest.find(',');
    if (rest.empty() || first_comma == std::string_view::npos)
        invalid(material_name, "expected metallic,roughness[,reflectivity]");

    ModernMaterialOverride entry;
    entry.name = std::string(name);
    entry.metallic = unit_decimal(rest.substr(0, first_comma));
    const std::string_view after = rest.substr(first_comma + 1);
    const auto second_comma = after.find(',');
    // Without a second comma, substr(0, npos) takes the whole remainder as roughness.
    entry.roughness = unit_decimal(after.substr(0, second_comma));
    // Everything after the second comma is reflectivity. "a=0,0,0.5,1" yields "0.5,1", and decimal
    // rejects it because parsing stops at the comma.
    if (second_comma != std::string_view::npos) entry.reflectivity = unit_decimal(after.substr(second_comma + 1));

    // A repeated name either throws (refuse_same_name) or replaces the earlier entry in its place;
    // new names are appended. This keeps names unique.
    for (ModernMaterialOverride& existing : graphics.material_overrides) {
        if (existing.name != entry.name) continue;
        if (rule == MergeRule::refuse_same_name) invalid(material_name, "duplicate exact material name");
        existing = std::move(entry);
        return;
    }
    graphics.material_overrides.push_back(std::move(entry));
}

std::string material_override_text(const ModernMaterialOverride& entry) {
    // %.9g writes enough significant digits for a float to read back to the same value.
    auto scalar = [](float value) {
        char text[64];
        std::snprintf(text, sizeof text, "%.9g", static_cast<double>(value));
        return std::string(text);
    };
    // For example, name "steel" with 0.5 and 0.25 gives "steel=0.5,0.25"; reflectivity is appended
    // only when set.
    std::string text = entry.name + '=' + scalar(entry.metallic) + ',' + scalar(entry.roughness);
    if (entry.reflectivity) text += ',' + scalar(*entry.reflectivity);
    return text;
}

}  // namespace settings_detail

using namespace settings_detail;
using rendering::quality::Preset;

// Checks run in the order written and stop at the first failure. rt_effects must be in 0..7 and
// nonzero only with the vulkan renderer.
void validate_persistent(const Settings& s) {
    if (s.renderer != "opengl" && s.renderer != "vulkan") invalid("renderer", "expected opengl or vulkan");
    if (s.rt_effects > 7) invalid("rt_effects", "expected an integer in 0..7");
    if (s.rt_effects != 0 && s.renderer != "vulkan")
        invalid("rt_effects", "ray-tracing effects require renderer vulkan");
    checked_range(s.width, 320, 7680, "width");
    checked_range(s.height, 240, 4320, "height");
    checked_range(s.frame_limit, 0, 1000, "frame_limit");
    // A NUL byte inside the stored path text is rejected.
    if (s.game_dir.native().find('\0') != std::string::npos) invalid("game_dir", "path contains a NUL byte");

    const auto& g = s.graphics;
    // Compares the enum's integer value with the highest index of its word list, for example 2 for
    // shadows with off, low and high.
    auto above = [](auto value, int limit) { return static_cast<int>(value) > limit; };
    if (above(g.preset, 3)) invalid("quality", "invalid preset");
    // Unset optional fields mean no override and always pass; only set values are checked.
    if (g.msaa && *g.msaa != 1 && *g.msaa != 2 && *g.msaa != 4 && *g.msaa != 8)
        invalid("msaa", "expected 1, 2, 4 or 8");
    if (g.post_aa && above(*g.post_aa, 1)) invalid("post_aa", "invalid post antialiasing");
    if (g.shadows && above(*g.shadows, 2)) invalid("shadows", "invalid shadow quality");
    if (g.tone_map && above(*g.tone_map, 1)) invalid("tone_map", "invalid tone mapping");
    if (g.texture_filter && above(*g.texture_filter, 2)) invalid("texture_filter", "invalid texture filtering");
    if (g.denoising && above(*g.denoising, 2)) invalid("denoising", "invalid denoising quality");
    if (g.exposure_ev && !(std::isfinite(*g.exposure_ev) && *g.exposure_ev >= -10.0f && *g.exposure_ev <= 10.0f))
        invalid("exposure_ev", "expected a finite decimal in -10..10");

    auto unit = [](float v) { return std::isfinite(v) && v >= 0.0f && v <= 1.0f; };
    // Each material entry is checked for name bytes and for 0..1 scalars, then compared with the
    // entries before it, so the second of two equal names fails.
    for (std::size_t i = 0; i < g.material_overrides.size(); ++i) {
        const auto& m = g.material_overrides[i];
        if (m.name.empty()) invalid("material_override", "expected a nonempty exact material name");
        for (unsigned char c : m.name)
            if (c <= 0x1F || c == '=' || c == 0x7F)
                invalid("material_override", "material name contains a control byte or '=' delimiter");
        if (!unit(m.metallic) || !unit(m.roughness) || (m.reflectivity && !unit(*m.reflectivity)))
            invalid("material_override", "expected a finite decimal in 0..1");
        for (std::size_t j = 0; j < i; ++j)
            if (g.material_overrides[j].name == m.name) invalid("material_override", "duplicate exact material name");
    }

    if (!assets::profile_in_range(s.source_profile))
        invalid("source_profile", "original source selectors exceed recovered bounds");
}

// Enhanced and ultra set CGM to 3 and set STQ to 2 or 3, each only when it was not given
// explicitly. For example, ultra with neither given yields CGM 3 and STQ 3, while original and
// custom return the stored profile unchanged.
assets::SourceProfile effective_source_profile(const Settings& settings) {
    assets::SourceProfile profile = settings.source_profile;
    const Preset preset = settings.graphics.preset;
    if (preset == Preset::enhanced || preset == Preset::ultra) {
        if (!settings.source_cgm_explicit) profile[assets::SourceSelector::cgm] = 3;
        if (!settings.source_stq_explicit) profile[assets::SourceSelector::stq] = preset == Preset::ultra ? 3 : 2;
    }
    return profile;
}

// A restart is possible only when the stored selectors or either explicit flag change. The
// requested profile, after preset inference, is then compared with the one the world was loaded
// under.
bool source_profile_requires_restart(const Settings& current, const Settings& requested,
                                     const assets::SourceProfile& active) {
    if (requested.source_profile == current.source_profile &&
        requested.source_cgm_explicit == current.source_cgm_explicit &&
        requested.source_stq_explicit == current.source_stq_explicit)
        return false;
    return effective_source_profile(requested) != active;
}

}  // namespace vrel
