/*
 * Turns a native material state into enhanced shading data, then lets override entries whose name
 * matches exactly replace it. Techniques 1 to 9 read specular and gloss from skill slots 2 and 3,
 * and the others from the brightest specular channel and the power. Techniques 7 to 11 always
 * count as derived and take a reflectivity of their own.
 */
#include "rendering/modern_material.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace vrel::rendering::quality {
namespace {

// Car and robot paints that always reflect a little.
constexpr std::array<std::string_view, 7> minimum_reflective{"Mtl_car3",       "Mtl_robot_cs2",     "Mtl_kul_robot",
                                                             "Mtl_siyah_car",  "Mtl_robot_kaporta", "Mtl_kul_car",
                                                             "Mtl_siyah_robot"};

float clamp01(double value) {
    if (!std::isfinite(value)) return 0.0f;
    return static_cast<float>(std::clamp(value, 0.0, 1.0));
}

bool usable(float value) {
    return std::isfinite(value) && value >= 0.0f && value <= 1.0f;
}

}  // namespace

ModernMaterialData modern_material_data(const NativeMaterialState& state, std::string_view name,
                                        std::span<const ModernMaterialOverride> overrides) {
    const auto technique = static_cast<std::uint32_t>(state.technique);
    double s = 0.0;
    double g = 0.0;
    bool direct = false;
    if (technique >= 1 && technique <= 9) {
        s = state.skills[2];
        g = state.skills[3];
        direct = (state.skills_known & 0x4u) != 0 && (state.skills_known & 0x8u) != 0;
    } else {
        s = std::max({state.specular[0], state.specular[1], state.specular[2]});
        g = state.power;
        direct = (state.colors_known & 0x1C0u) == 0x1C0u && state.power_known;
    }
    // Maps s = 0.04 to 0 and s = 1 to 1, so s = 0.52 gives 0.5.
    const auto metallic = [&] { return clamp01((s - 0.04) / 0.96); };
    const auto roughness = [&] {
        if (!std::isfinite(g)) return 1.0f;
        // Negative gloss counts as 0, which gives roughness 1. g = 6 gives sqrt(0.25) = 0.5, and
        // high gloss bottoms out at 0.045.
        return static_cast<float>(std::max(0.045, std::sqrt(2.0 / (std::max(g, 0.0) + 2.0))));
    };

    ModernMaterialData data;
    if (technique >= 7 && technique <= 11) {
        double h = 0.0;
        // The alpha byte of the texture factor is used here: 0x80 gives 128 / 255, about 0.5.
        if (technique == 10 || technique == 11)
            h = static_cast<double>((state.texture_factor >> 24) & 0xFFu) / 255.0;
        else if ((state.skills_known & 0x100u) != 0)
            h = state.skills[8];
        data.reflectivity = clamp01(h);
        if (std::find(minimum_reflective.begin(), minimum_reflective.end(), name) != minimum_reflective.end())
            data.reflectivity = std::max(data.reflectivity, 0.35f);
        data.origin = 1.0f;
        // Without both inputs, metallic and roughness stay at 0 and 1, while origin still reads 1.
        if (direct) {
            data.metallic = metallic();
            data.roughness = roughness();
        }
    } else if (direct) {
        data.reflectivity = static_cast<float>(clamp01(s) * 0.25);
        data.metallic = metallic();
        data.roughness = roughness();
        data.origin = 1.0f;
    }

    // Captured once, so an override without a reflectivity falls back to the derived value rather
    // than an earlier override's.
    const float source_reflectivity = data.reflectivity;
    for (const ModernMaterialOverride& entry : overrides) {
        if (entry.name != name) continue;
        // An entry with any non-finite or out-of-range value is skipped whole, which leaves
        // earlier results intact; the loop never breaks, so the last usable match wins.
        if (!usable(entry.metallic) || !usable(entry.roughness)) continue;
        if (entry.reflectivity && !usable(*entry.reflectivity)) continue;
        data.metallic = entry.metallic;
        data.roughness = entry.roughness;
        data.reflectivity = entry.reflectivity ? *entry.reflectivity : source_reflectivity;
        data.origin = 2.0f;
    }
    return data;
}

}  // namespace vrel::rendering::quality
