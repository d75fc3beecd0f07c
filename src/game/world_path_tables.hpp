#pragma once

// The authored path actors of the source level, by action name.

#include <array>
#include <string_view>

namespace vrel::game {

struct TrioBinding {
    std::string_view path;
    std::array<std::string_view, 3> fish;
    double path_seconds;
    double swim_seconds;
    // Hidden and idle when the particle setting is 0.
    bool gated;
    // Smaller fish: 50 % plus up to 50 % of the size, instead of 100 % plus up to 150 %.
    bool small;
};

inline constexpr std::array<TrioBinding, 4> trio_bindings{{
    {"fish_path_sword2", {"fish_m_sword2a", "fish_m_sword2b", "fish_m_sword2c"}, 120.0, 0.65, true, true},
    {"fish_path_sword1", {"fish_m_sword1a", "fish_m_sword1b", "fish_m_sword1c"}, 150.0, 0.65, true, true},
    {"fish_path_shark1", {"fish_m_shark1a", "fish_m_shark1b", "fish_m_shark1c"}, 380.0, 2.0, false, false},
    {"fish_path_shark2", {"fish_m_shark2a", "fish_m_shark2b", "fish_m_shark2c"}, 280.0, 2.0, true, false},
}};

inline constexpr std::array<std::string_view, 2> school_paths{"fish_path_hamsi1", "fish_path_hamsi2"};

inline constexpr std::array<std::array<std::string_view, 6>, 2> school_fish{{
    {"hamsi_suru_1a", "hamsi_suru_1b", "hamsi_suru_1c", "hamsi_suru_1d", "hamsi_suru_1e", "hamsi_suru_1f"},
    {"hamsi_suru_2a", "hamsi_suru_2b", "hamsi_suru_2c", "hamsi_suru_2d", "hamsi_suru_2e", "hamsi_suru_2f"},
}};

inline constexpr std::string_view helicopter_body_action = "GMA_heli_govde";
inline constexpr std::string_view helicopter_rotor_action = "GMA_heli_pervane";
inline constexpr std::string_view helicopter_path_action = "GMA_heli_path";

// The clip that carries a path's markers, and the fish's swim clip.
inline constexpr std::string_view path_frame_clip = "Frame";
// The helicopter body's and rotor's clip.
inline constexpr std::string_view rotor_clip = "frame";

// Where each school fish starts along the path, in whole percent.
inline constexpr std::array<int, 6> school_start_percent{0, 16, 33, 50, 66, 83};

}  // namespace vrel::game
