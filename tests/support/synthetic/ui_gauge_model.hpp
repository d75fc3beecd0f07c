#pragma once

#include <cstddef>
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
// frames' (and so the scene's) name stem, the skin's height and the number
// of copies of the one group.
struct GaugeFillVariant {
    std::string scene = "Frame";
    std::int32_t skin_height = 8;
    std::size_t groups = 1;
};
Bytes ui_gauge_fill_model(const GaugeFillVariant& variant);

}  // namespace vrel::test::synthetic
