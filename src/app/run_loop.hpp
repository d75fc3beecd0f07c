#pragma once

#include "app/settings.hpp"

namespace vrel {

// The status a windowed run returns to ask for a new inspection window.
inline constexpr int relaunch_status = 75;

// The windowed run: gameplay, inspection or the capability query. Returns 0,
// 1 for a finite run that missed its target, or relaunch_status; may change
// the settings (window size, fullscreen, vsync, an applied graphics change).
int run_runtime(Settings& settings);

struct GraphicsPanelLink;
// The same with the in-game graphics panel connected through `panel`.
int run_runtime(Settings& settings, const GraphicsPanelLink& panel);

}  // namespace vrel
