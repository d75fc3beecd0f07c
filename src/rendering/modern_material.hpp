#pragma once

// Enhanced material data (metallic, roughness, reflectivity) derived from a
// source material or taken from an exact-name override of the graphics settings.

#include <span>
#include <string_view>

#include "app/quality/graphic_settings.hpp"
#include "rendering/material_state.hpp"

namespace vrel::rendering {

struct ModernMaterialData {
    float metallic = 0.0f;
    float roughness = 1.0f;
    float reflectivity = 0.0f;
    // 0 no enhanced data, 1 derived from the source material, 2 an override.
    float origin = 0.0f;
};

namespace quality {
ModernMaterialData modern_material_data(const NativeMaterialState& state, std::string_view name,
                                        std::span<const ModernMaterialOverride> overrides);
}  // namespace quality

}  // namespace vrel::rendering
