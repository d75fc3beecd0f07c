#pragma once

#include "support/synthetic/synthetic_files.hpp"

namespace vrel::test::synthetic {

// The menu video's timing; its size is that of the video surface image.
inline constexpr int ui_video_frame_rate = 8;
inline constexpr int ui_video_frames = 16;

// Stage B, the user interface: every image the menu, HUD, gauges, graphics
// panel and cursor register at any canvas tier, the gauge's fill model (all
// resolved through the catalog), and loose in the application directory the
// menu settings file (the defaults, as the menu writes them) and the menu video.
Stage ui_stage();

}  // namespace vrel::test::synthetic
