/*
 * Records, for each scripted world action, which native component plays it and the begin and end
 * positions of its body in the source scripts, and picks the script file an action came from. The
 * 36 entries cover exactly the names in world_actor_tables.hpp: 13 cycles, 16 facing planes, three
 * blinking skins, both start lamps, the banner and the water switch. Only the water entry names a
 * second owner besides WorldActors.
 */
#pragma once

// Which native part plays each scripted world action of the source game, and
// where that action stood in the source scripts.

#include <array>
#include <cstdint>
#include <string_view>

namespace vrel::game {

// All members are views of string literals or plain numbers, so the whole table can be built at
// compile time.
struct WorldActorSourceOwner {
    std::string_view action;
    std::string_view native_owner;
    std::uint32_t begin;
    std::uint32_t end;
};

inline constexpr std::array<WorldActorSourceOwner, 36> world_actor_source_owners{{
    {"animate_hiz", "WorldActors", 14, 41},
    {"GMA_VREL_BALON", "WorldActors", 109, 114},
    {"GMA_LOGO_BAL", "WorldActors", 102, 107},
    {"GMA_bayrak", "WorldActors", 165, 170},
    {"GMA_bayrak2_vrel", "WorldActors", 73, 78},
    {"GMA_bayrak_drek", "WorldActors", 81, 93},
    {"GMA_bez_afis", "WorldActors", 158, 163},
    {"GMA_dolap", "WorldActors", 123, 128},
    {"GMA_marti", "WorldActors", 130, 135},
    {"GMA_park_ani", "WorldActors", 137, 142},
    {"GMA_pervane", "WorldActors", 116, 121},
    {"GMA_tent24", "WorldActors", 151, 156},
    {"GMA_tunel_atmos", "WorldActors", 144, 149},
    {"sadece_don", "WorldActors", 201, 217},
    {"GMA_ag_plane1", "WorldActors", 328, 336},
    {"GMA_ag_plane2", "WorldActors", 338, 346},
    {"GMA_ag_plane3", "WorldActors", 348, 356},
    {"GMA_over_cali_tek", "WorldActors", 368, 376},
    {"GMA_over_cali_tek2", "WorldActors", 358, 366},
    {"GMA_calim", "WorldActors", 513, 521},
    {"GMA_arka_a1", "WorldActors", 423, 431},
    {"GMA_arka_a2", "WorldActors", 433, 441},
    {"GMA_arka_a3", "WorldActors", 443, 451},
    {"GMA_arka_a4", "WorldActors", 453, 461},
    {"GMA_arka_a5", "WorldActors", 463, 471},
    {"GMA_arka_a6", "WorldActors", 473, 481},
    {"GMA_arka_a7", "WorldActors", 483, 491},
    {"GMA_arka_a8", "WorldActors", 493, 501},
    {"GMA_arka_a9", "WorldActors", 503, 511},
    {"GMA_start_lamba", "WorldActors", 598, 604},
    {"GMA_start_lamba_gl", "WorldActors", 606, 609},
    {"GMA_uc_ok", "WorldActors", 611, 616},
    {"GMA_ucok_av", "WorldActors", 618, 623},
    {"GMA_ucok_tun", "WorldActors", 625, 630},
    {"GMA_loop_reklam_bez", "WorldActors", 999, 1033},
    {"water_yeni", "WorldActors/MaterialEvents", 243, 252},
}};

// The source script file of an action: the water effect has its own.
constexpr std::string_view world_actor_source_file(std::string_view action) {
    // Any name other than the water action, including one not in the table, maps to the effects
    // script.
    return action == "water_yeni" ? "effect_define.wdl" : "vrel_effects.wdl";
}

}  // namespace vrel::game
