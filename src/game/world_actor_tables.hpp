/*
 * Holds the fixed action names that WorldActors and prepare_world_actors compare with each
 * entity's action string to pick its process kind and one-time setup, plus the two material names
 * those processes apply.
 */
#pragma once

// The action names by which the world actors recognise their entities.

#include <algorithm>
#include <array>
#include <string_view>

namespace vrel::game {

// Looping frame animations.
inline constexpr std::array<std::string_view, 13> cycle_actions{
    "animate_hiz",     "GMA_VREL_BALON", "GMA_LOGO_BAL",    "GMA_bayrak", "GMA_bayrak2_vrel",
    "GMA_bayrak_drek", "GMA_bez_afis",   "GMA_dolap",       "GMA_marti",  "GMA_park_ani",
    "GMA_pervane",     "GMA_tent24",     "GMA_tunel_atmos",
};

// Planes that turn toward the camera.
inline constexpr std::array<std::string_view, 16> facing_actions{
    "sadece_don",  "GMA_ag_plane1", "GMA_ag_plane2", "GMA_ag_plane3", "GMA_over_cali_tek", "GMA_over_cali_tek2",
    "GMA_calim",   "GMA_arka_a1",   "GMA_arka_a2",   "GMA_arka_a3",   "GMA_arka_a4",       "GMA_arka_a5",
    "GMA_arka_a6", "GMA_arka_a7",   "GMA_arka_a8",   "GMA_arka_a9",
};

// Skins that blink without a partner.
inline constexpr std::array<std::string_view, 3> blinking_skin_actions{"GMA_uc_ok", "GMA_ucok_av", "GMA_ucok_tun"};

// The one cycle action whose animation starts on its first run instead of an update later.
inline constexpr std::string_view cycle_without_deferred_start = "animate_hiz";
inline constexpr std::string_view only_turn_action = "sadece_don";
inline constexpr std::string_view start_lamp_action = "GMA_start_lamba";
inline constexpr std::string_view start_lamp_partner_action = "GMA_start_lamba_gl";
inline constexpr std::string_view banner_action = "GMA_loop_reklam_bez";
inline constexpr std::string_view water_action = "water_yeni";

// Set on facing planes both during preparation and by the facing process; the water material is
// applied by the water switch.
inline constexpr std::string_view facing_material = "Mtl_agac_don";
inline constexpr std::string_view water_material = "mtl_denizwater";

template <std::size_t N>
constexpr bool action_in(const std::array<std::string_view, N>& table, std::string_view action) {
    // A linear search over the table; an empty action never matches.
    return !action.empty() && std::find(table.begin(), table.end(), action) != table.end();
}

}  // namespace vrel::game
