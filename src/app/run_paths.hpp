#pragma once

// The checks a run makes on its game directory and selected files before any
// window opens.

#include "app/settings.hpp"

#include <cstdio>

namespace vrel {

// Makes game_dir canonical and logs its counts line; for gameplay, finds the
// world inside the game's container. Requires a game directory for gameplay.
void check_game_directory(Settings& settings, std::FILE* log);

// Makes every asset selection an absolute file or archive::member path.
void resolve_asset_selections(Settings& settings);

// Makes the input script canonical and checks it is a readable regular file.
void check_input_script(Settings& settings);

// Refuses a capture or report path inside the game directory.
void check_output_paths(const Settings& settings);

}  // namespace vrel
