#pragma once

// The graphics request: presets, their value names and the record that the
// command line, runtime.conf, the in-game panel and the launcher all fill.
// This header is shared with the launcher, so it depends on nothing else of
// the runtime.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vrel::rendering::quality {

enum class Preset : std::uint8_t { original = 0, enhanced = 1, ultra = 2, custom = 3 };
enum class PostAA : std::uint8_t { off = 0, fxaa = 1 };
enum class ShadowQuality : std::uint8_t { off = 0, low = 1, high = 2 };
enum class ToneMapping : std::uint8_t { reinhard = 0, aces = 1 };
enum class TextureFiltering : std::uint8_t { original = 0, trilinear = 1, anisotropic = 2 };
enum class Denoising : std::uint8_t { off = 0, standard = 1, high = 2 };
enum class RendererBackend : std::uint8_t { opengl = 0, vulkan = 1 };

// Bits of the ray-tracing request mask.
inline constexpr std::uint32_t rt_reflections = 1;
inline constexpr std::uint32_t rt_shadows = 2;
inline constexpr std::uint32_t rt_global_illumination = 4;
inline constexpr std::uint32_t rt_all = 7;

// A native material override by exact (case-sensitive, untrimmed) name.
struct ModernMaterialOverride {
    std::string name;
    float metallic = 0.0f;
    float roughness = 0.0f;
    std::optional<float> reflectivity;

    friend bool operator==(const ModernMaterialOverride&, const ModernMaterialOverride&) = default;
};

// A graphics request: the preset, whether the backend or a ray-tracing
// request was chosen explicitly, eleven optional overrides (absent means the
// preset's value applies) and the exact-name material overrides.
struct GraphicSettings {
    Preset preset = Preset::original;
    bool backend_override = false;
    std::optional<TextureFiltering> texture_filter;
    std::optional<Denoising> denoising;
    std::optional<std::uint32_t> msaa;
    std::optional<PostAA> post_aa;
    std::optional<bool> ssao;
    std::optional<ShadowQuality> shadows;
    std::optional<bool> pbr;
    std::optional<bool> internal_hdr;
    std::optional<bool> bloom;
    std::optional<float> exposure_ev;
    std::optional<ToneMapping> tone_map;
    std::vector<ModernMaterialOverride> material_overrides;

    friend bool operator==(const GraphicSettings&, const GraphicSettings&) = default;
};

// The renderer and ray-tracing mask a preset selects; nothing for custom.
std::optional<std::pair<RendererBackend, std::uint32_t>> profile_defaults(Preset preset);

// Custom when anything overrides the preset, else the request's preset.
Preset requested_profile(const GraphicSettings& settings);

// Value names as used on the command line, in runtime.conf, in JSON and in
// the launcher; "unknown" for a value outside the enumeration.
std::string_view preset_name(Preset value);
std::string_view post_aa_name(PostAA value);
std::string_view shadow_quality_name(ShadowQuality value);
std::string_view tone_mapping_name(ToneMapping value);
std::string_view texture_filtering_name(TextureFiltering value);
std::string_view denoising_name(Denoising value);
// "opengl" or "vulkan" (the --renderer word); "unknown" otherwise.
std::string_view renderer_backend_name(RendererBackend value);

}  // namespace vrel::rendering::quality
