#pragma once

// The particle textures, by texture number.

#include <array>
#include <cstddef>
#include <string_view>

namespace vrel::game {

inline constexpr std::array<std::string_view, 5> effect_texture_names{
    "toz3.tga",          // dust
    "duman3.tga",        // asphalt smoke
    "kivilcim_par.tga",  // sparks
    "laser_red.tga",     // nitro flames
    "black_smoke.tga",   // the world's black smoke
};

inline constexpr std::size_t effect_texture_count = effect_texture_names.size();

}  // namespace vrel::game
