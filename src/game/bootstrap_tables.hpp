#pragma once

// The names and constants through which the world bootstrap binds native
// behaviour to the source world's entities.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "game/component_ids.hpp"
#include "physics/native_numeric.hpp"

namespace vrel::game {

// Resource names the bootstrap resolves under the world's source profile, in
// resolution order; the first eight are the tree leaf sprites.
inline constexpr std::array<std::string_view, 13> bootstrap_aliases{
    "tl11_ashLeaveSprite",   "tl11_birchLeaveSprite",  "tl11_busch1LeaveSprite", "tl11_busch2LeaveSprite",
    "tl11_beechLeaveSprite", "tl11_platanLeaveSprite", "tl11_cloneLeaveSprite",  "tl11_elmeaveSprite",
    "MTM_zamanlama",         "C_iconcam_model",        "MTM_turbo_green",        "MTM_turbo_blue",
    "MTM_turbo_red",
};
inline constexpr std::size_t leaf_sprite_alias_count = 8;

// Positions in bootstrap_aliases.
enum class BootstrapAlias : std::size_t {
    timer_morph = 8,     // MTM_zamanlama
    interior_glass = 9,  // C_iconcam_model
    turbo_green = 10,
    turbo_blue = 11,
    turbo_red = 12,
};

// Entity flag bits the bootstrap changes.
inline constexpr std::uint32_t flag_hidden = 0x100;
inline constexpr std::uint32_t flag_passable = 0x200;
inline constexpr std::uint32_t flag_translucent = 0x400;
inline constexpr std::uint32_t flag_triangle_collision = 0x4000000;

// An alpha that leaves the entity's own.
inline constexpr std::int32_t keep_alpha = -1;

// One required component: the entity action that names it, its binding name,
// the ComponentIds slot it fills, the flag bits it sets and clears, and its
// alpha in percent.
struct ComponentRow {
    std::string_view action;
    std::string_view binding;
    std::uint32_t ComponentIds::*slot;
    std::uint32_t set_bits;
    std::uint32_t clear_bits;
    std::int32_t alpha;
};

// The 36 required components, in ComponentIds order.
inline constexpr std::array<ComponentRow, component_count> components{{
    {"aracgovde", "p_aracgovde", &ComponentIds::p_aracgovde, 0x100, 0x4000000, keep_alpha},
    {"arac_cam_target", "p_camera_target", &ComponentIds::p_camera_target, 0x300, 0, keep_alpha},
    {"arac_govde_cam", "p_arac_cam", &ComponentIds::p_arac_cam, 0x600, 0, 70},
    {"arac_far_govde", "p_far_govde", &ComponentIds::p_far_govde, 0x200, 0, keep_alpha},
    {"arac_far_cam", "p_far_cam", &ComponentIds::p_far_cam, 0x600, 0, 55},
    {"arac_on_takim", "p_arac_ontakim", &ComponentIds::p_arac_ontakim, 0x200, 0, keep_alpha},
    {"arac_ic_koltuk", "p_arac_koltuk", &ComponentIds::p_arac_koltuk, 0x200, 0, keep_alpha},
    {"arac_kaporta", "p_arac_kaporta", &ComponentIds::p_arac_kaporta, 0x200, 0, keep_alpha},
    {"arac_direksiyon", "p_arac_direx", &ComponentIds::p_arac_direx, 0x200, 0, keep_alpha},
    {"arac_ayna", "p_arac_ayna", &ComponentIds::p_arac_ayna, 0x200, 0, keep_alpha},
    {"arac_tekerler", "p_arac_tekerler", &ComponentIds::p_arac_tekerler, 0x300, 0, keep_alpha},
    {"arac_arkafar", "p_arac_arkafar", &ComponentIds::p_arac_arkafar, 0x300, 0, keep_alpha},
    {"arac_arkaglow", "p_arac_arkaglow", &ComponentIds::p_arac_arkaglow, 0x700, 0, 35},
    {"fsolteker", "p_fsolteker", &ComponentIds::p_fsolteker, 0x200, 0, keep_alpha},
    {"fsagteker", "p_fsagteker", &ComponentIds::p_fsagteker, 0x200, 0, keep_alpha},
    {"bsolteker", "p_bsolteker", &ComponentIds::p_bsolteker, 0x200, 0, keep_alpha},
    {"bsagteker", "p_bsagteker", &ComponentIds::p_bsagteker, 0x200, 0, keep_alpha},
    {"arac_golge", "p_arac_golge", &ComponentIds::p_arac_golge, 0x200, 0, keep_alpha},
    {"arac_ic_camlar", "p_ic_camlar", &ComponentIds::p_ic_camlar, 0x300, 0, keep_alpha},
    {"arac_ic_turbo", "p_ic_turbo", &ComponentIds::p_ic_turbo, 0x300, 0, keep_alpha},
    {"arac_ic_panel", "p_ic_panel", &ComponentIds::p_ic_panel, 0x300, 0, keep_alpha},
    {"arac_ic_tavan", "p_ic_tavan", &ComponentIds::p_ic_tavan, 0x300, 0, keep_alpha},
    {"arac_ic_simit", "p_ic_simit", &ComponentIds::p_ic_simit, 0x300, 0, keep_alpha},
    {"arac_ic_rakam0", "p_ic_rakam0", &ComponentIds::p_ic_rakam0, 0x300, 0, keep_alpha},
    {"arac_ic_rakam1", "p_ic_rakam1", &ComponentIds::p_ic_rakam1, 0x300, 0, keep_alpha},
    {"arac_ic_rakam2", "p_ic_rakam2", &ComponentIds::p_ic_rakam2, 0x300, 0, keep_alpha},
    {"robot_teker", "p_robot_teker", &ComponentIds::p_robot_teker, 0x300, 0, keep_alpha},
    {"robot_mekanik", "p_robot_mekanik", &ComponentIds::p_robot_mekanik, 0x300, 0, keep_alpha},
    {"robot_farcam", "p_robot_farcam", &ComponentIds::p_robot_farcam, 0x700, 0, 55},
    {"robot_fargovde", "p_robot_fargovde", &ComponentIds::p_robot_fargovde, 0x300, 0, keep_alpha},
    {"robot_camlar", "p_robot_camlar", &ComponentIds::p_robot_camlar, 0x700, 0, 70},
    {"robot_kaporta", "p_robot_kaporta", &ComponentIds::p_robot_kaporta, 0x300, 0, keep_alpha},
    {"robot_golge", "p_robot_golge", &ComponentIds::p_robot_golge, 0x300, 0, keep_alpha},
    {"vrel_ghost_arac", "p_ghost_arac", &ComponentIds::p_ghost_arac, 0x700, 0, 0},
    {"vrel_ghost_robo", "p_ghost_robo", &ComponentIds::p_ghost_robo, 0x700, 0, 0},
    {"GMA_zamanlama", "p_zamanlama", &ComponentIds::p_zamanlama, 0x200, 0, keep_alpha},
}};

// Jump paths: the action "zipla_path_NN" binds path NN, 1..23.
inline constexpr std::string_view path_action_prefix = "zipla_path_";
inline constexpr std::uint32_t first_path = 1;
inline constexpr std::uint32_t last_path = 23;
inline constexpr std::uint32_t path_flags = 0x300;
// A path model's first group carries at least this many marker vertices.
inline constexpr std::size_t path_min_source_vertices = 4;
// Paths are lowered by 19.0, except those set at a fixed height.
inline constexpr physics::Var path_z_offset{-19456};
inline constexpr std::array<std::uint32_t, 4> fixed_height_paths{2, 17, 18, 19};
inline constexpr physics::Var fixed_path_z{-1362 * 1024};

// Turbo pickups and their colours, tested in row order against the entity's flags.
inline constexpr std::string_view pickup_action = "GMA_turbo";
struct TurboColour {
    std::uint32_t flag;
    float skin;
    BootstrapAlias morph;
};
inline constexpr std::array<TurboColour, 3> turbo_colours{{
    {4, 3.0f, BootstrapAlias::turbo_red},
    {2, 2.0f, BootstrapAlias::turbo_blue},
    {1, 1.0f, BootstrapAlias::turbo_green},
}};

// Components whose model must carry a morph loaded from a bootstrap alias.
struct MorphRequirement {
    std::uint32_t ComponentIds::*slot;
    BootstrapAlias morph;
};
inline constexpr std::array<MorphRequirement, 2> morph_requirements{{
    {&ComponentIds::p_zamanlama, BootstrapAlias::timer_morph},
    {&ComponentIds::p_ic_camlar, BootstrapAlias::interior_glass},
}};

// Source vertices the car body and the race target need in their first group.
inline constexpr std::size_t car_body_min_source_vertices = 12;
inline constexpr std::size_t race_target_min_source_vertices = 4;

// Where the car starts: position and pan, tilt, roll.
inline constexpr physics::ScriptVec spawn_position{physics::Var{28349726}, physics::Var{-33124954},
                                                   physics::Var{-55060}};
inline constexpr physics::ScriptVec spawn_angles{physics::Var{81904}, physics::Var{1257}, physics::Var{-38}};

// The far clip distance of both views by the CGM selector (55000, 112500, 280000, 280000).
inline constexpr std::array<physics::Var, 4> camera_clip_far_by_cgm{physics::Var{56320000}, physics::Var{115200000},
                                                                    physics::Var{286720000}, physics::Var{286720000}};

// The name of bootstrap alias `alias`.
constexpr std::string_view bootstrap_alias(BootstrapAlias alias) {
    return bootstrap_aliases[static_cast<std::size_t>(alias)];
}

}  // namespace vrel::game
