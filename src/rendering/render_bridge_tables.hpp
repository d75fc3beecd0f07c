#pragma once

// The source game's names the render bridge prepares at construction.

#include <array>
#include <string_view>

namespace vrel::rendering::bridge_tables {

inline constexpr std::array<std::string_view, 5> builtin_materials{"mat_model", "mat_sprite", "mat_metal",
                                                                   "mat_terrain", "mat_unlit"};

// Car body MATERIALs first, then the robot's; a body variant picks one of each three.
inline constexpr std::array<std::string_view, 6> body_materials{
    "Mtl_car3", "Mtl_kul_car", "Mtl_siyah_car", "Mtl_robot_kaporta", "Mtl_kul_robot", "Mtl_siyah_robot"};

// Car colours 0..9, then robot colours 0..9.
inline constexpr std::array<std::string_view, 20> color_resources{
    "C_skin_gri_img",  "C_skin_kirmizi_img", "C_skin_kul_img",   "C_skin_altin_img", "C_skin_mavi_img",
    "C_skin_deve_img", "C_skin_yesil_img",   "C_skin_beyaz_img", "C_skin_siyah_img", "C_skin_turuncu_img",
    "R_skin_gri_img",  "R_skin_kirmizi_img", "R_skin_kul_img",   "R_skin_altin_img", "R_skin_mavi_img",
    "R_skin_deve_img", "R_skin_yesil_img",   "R_skin_beyaz_img", "R_skin_siyah_img", "R_skin_turuncu_img"};

// Prepared even when no entity names them: the leaves switch to them while the game runs.
inline constexpr std::array<std::string_view, 2> tree_materials{"Mtl_agac_don", "Mtl_agaclar"};

// Sprite actions whose private flags are known to be clear; the last two also follow the body's rotation.
inline constexpr std::array<std::string_view, 3> known_sprite_actions{"sabit_tga", "sadece_don", "tl1_LeaveInit"};
inline constexpr std::array<std::string_view, 2> body_following_sprite_actions{"sadece_don", "tl1_LeaveInit"};

// Sprite files of entities without an action whose private flags are known to be clear.
inline constexpr std::array<std::string_view, 5> known_sprite_files{"cicek_1.bmp", "cicek_2.bmp", "cicek_3.bmp",
                                                                    "cicek_4.bmp", "cicek_6.bmp"};

// The container beside which the colour skins and MATERIAL definitions are looked up.
inline constexpr std::string_view resource_container = "Vrel.wrs";

}  // namespace vrel::rendering::bridge_tables
