#pragma once

// Compact one-line JSON objects of the capabilities and of the settings in
// effect; read by the launcher's graphics probe and embedded in reports.

#include "app/quality/graphics_resolution.hpp"

#include <string>

namespace vrel::rendering::quality {

// Throws std::invalid_argument when max_anisotropy is not finite.
std::string capabilities_json(const GraphicsCapabilities& capabilities);

// Throws std::invalid_argument when a float member is not finite.
std::string resolved_graphics_json(const ResolvedGraphics& resolved);

}  // namespace vrel::rendering::quality
