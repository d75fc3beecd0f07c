/*
 * Names the graphics enumerations and derives each preset's renderer defaults, and decides whether
 * a request counts as custom. Each name lookup indexes an array by the enum's underlying value, so
 * the array order must follow the enum numbering, and any value past the end yields "unknown".
 */
#include "app/quality/graphic_settings.hpp"

#include <array>

namespace vrel::rendering::quality {

namespace {

// Works for any name table size; the bounds check covers values cast from outside the enumeration.
template <std::size_t N>
std::string_view name_of(const std::array<std::string_view, N>& names, std::uint8_t value) {
    return value < N ? names[value] : std::string_view("unknown");
}

constexpr std::array<std::string_view, 4> preset_names{"original", "enhanced", "ultra", "custom"};
constexpr std::array<std::string_view, 2> post_aa_names{"off", "fxaa"};
constexpr std::array<std::string_view, 3> shadow_names{"off", "low", "high"};
constexpr std::array<std::string_view, 2> tone_names{"reinhard", "aces"};
constexpr std::array<std::string_view, 3> filtering_names{"original", "trilinear", "anisotropic"};
constexpr std::array<std::string_view, 3> denoising_names{"off", "standard", "high"};
constexpr std::array<std::string_view, 2> backend_names{"opengl", "vulkan"};

}  // namespace

// Original selects OpenGL with no ray tracing, enhanced selects Vulkan with no ray tracing, and
// ultra selects Vulkan with all three ray-tracing bits (rt_all = 1|2|4 = 7). Custom and unknown
// values give nullopt.
std::optional<std::pair<RendererBackend, std::uint32_t>> profile_defaults(Preset preset) {
    switch (preset) {
        case Preset::original:
            return std::pair{RendererBackend::opengl, 0u};
        case Preset::enhanced:
            return std::pair{RendererBackend::vulkan, 0u};
        case Preset::ultra:
            return std::pair{RendererBackend::vulkan, rt_all};
        default:
            return std::nullopt;
    }
}

// Any engaged optional makes the request custom, even one that matches the preset's own value
// (ssao set to false still counts), as do backend_override and any material override; an empty
// material list does not.
Preset requested_profile(const GraphicSettings& s) {
    const bool overridden = s.backend_override || s.texture_filter || s.denoising || s.msaa || s.post_aa || s.ssao ||
                            s.shadows || s.pbr || s.internal_hdr || s.bloom || s.exposure_ev || s.tone_map ||
                            !s.material_overrides.empty();
    return overridden ? Preset::custom : s.preset;
}

std::string_view preset_name(Preset value) {
    return name_of(preset_names, static_cast<std::uint8_t>(value));
}
std::string_view post_aa_name(PostAA value) {
    return name_of(post_aa_names, static_cast<std::uint8_t>(value));
}
std::string_view shadow_quality_name(ShadowQuality value) {
    return name_of(shadow_names, static_cast<std::uint8_t>(value));
}
std::string_view tone_mapping_name(ToneMapping value) {
    return name_of(tone_names, static_cast<std::uint8_t>(value));
}
std::string_view texture_filtering_name(TextureFiltering value) {
    return name_of(filtering_names, static_cast<std::uint8_t>(value));
}
std::string_view denoising_name(Denoising value) {
    return name_of(denoising_names, static_cast<std::uint8_t>(value));
}
std::string_view renderer_backend_name(RendererBackend value) {
    return name_of(backend_names, static_cast<std::uint8_t>(value));
}

}  // namespace vrel::rendering::quality
