#pragma once

#include <cstdint>
#include <string>

#include "support/assets/fixture_bytes.hpp"

namespace vrel::test::synthetic {

// The HUD's speed-fill model in the authored shape the gauge requires: an
// arc band of 51 vertex pairs (102 vertices, 100 triangles) in the model's
// y-z plane, swept over 280 degrees by the 31 frames of its one scene
// "Frame" (frame 0 empty, frame 30 full), with an embedded 256 x 8 RGB888
// skin shading from green to red along the arc.
Bytes ui_gauge_fill_model();

// The same model with one thing changed, for the gauge's refusals: the
// frames' (and so the scene's) name stem and the skin's height.
struct GaugeFillVariant {
    std::string scene = "Frame";
    std::int32_t skin_height = 8;
};
Bytes ui_gauge_fill_model(const GaugeFillVariant& variant);

}  // namespace vrel::test::synthetic
