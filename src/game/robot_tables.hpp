#pragma once

// The robot's constant data: the parts it poses and shows, the root motion of
// its gait, the jump paths' lengths and the one world's hanging-path figures.

#include <array>
#include <cstdint>

#include "game/bootstrap_tables.hpp"
#include "game/component_ids.hpp"
#include "physics/native_numeric.hpp"

namespace vrel::game::robot_tables {

using physics::Var;
using Part = std::uint32_t ComponentIds::*;

// The six robot parts, posed together.
inline constexpr std::array<Part, 6> robot_parts{
    &ComponentIds::p_robot_teker,    &ComponentIds::p_robot_mekanik, &ComponentIds::p_robot_farcam,
    &ComponentIds::p_robot_fargovde, &ComponentIds::p_robot_camlar,  &ComponentIds::p_robot_kaporta,
};

// The car parts shown again when the robot has unfolded back into the car.
inline constexpr std::array<Part, 9> unfolded_car_parts{
    &ComponentIds::p_arac_cam,     &ComponentIds::p_far_govde,   &ComponentIds::p_far_cam,
    &ComponentIds::p_arac_ontakim, &ComponentIds::p_arac_koltuk, &ComponentIds::p_arac_kaporta,
    &ComponentIds::p_arac_direx,   &ComponentIds::p_arac_ayna,   &ComponentIds::p_arac_tekerler,
};

// The car parts that play the settle clip while the car comes down, in the order they are posed.
inline constexpr std::array<Part, 9> settling_car_parts{
    &ComponentIds::p_arac_cam,     &ComponentIds::p_far_govde,    &ComponentIds::p_far_cam,
    &ComponentIds::p_arac_ontakim, &ComponentIds::p_arac_koltuk,  &ComponentIds::p_arac_tekerler,
    &ComponentIds::p_arac_direx,   &ComponentIds::p_arac_kaporta, &ComponentIds::p_arac_ayna,
};

inline constexpr std::array<Part, 4> wheels{&ComponentIds::p_fsolteker, &ComponentIds::p_fsagteker,
                                            &ComponentIds::p_bsolteker, &ComponentIds::p_bsagteker};

// Root motion of the gait over one cycle, sampled at 20 points i x 100/19 percent apart.
using GaitTable = std::array<Var, 20>;
// clang-format off
inline constexpr GaitTable run_side{
    Var{0}, Var{333}, Var{-302}, Var{-3569}, Var{-6802}, Var{-3135}, Var{-1703}, Var{-1568}, Var{-1825}, Var{-1102},
    Var{-578}, Var{119}, Var{1349}, Var{2697}, Var{5881}, Var{4147}, Var{2216}, Var{2056}, Var{986}, Var{800}};
inline constexpr GaitTable start_forward{
    Var{0}, Var{39237}, Var{40452}, Var{32889}, Var{35647}, Var{36668}, Var{33862}, Var{33362}, Var{35465}, Var{37595},
    Var{57612}, Var{46741}, Var{45701}, Var{44794}, Var{43755}, Var{47289}, Var{44050}, Var{42918}, Var{38193},
    Var{36725}};
inline constexpr GaitTable start_side{
    Var{0}, Var{-7680}, Var{-9520}, Var{-9797}, Var{-8815}, Var{-6939}, Var{-6564}, Var{-4890}, Var{-2080}, Var{-1672},
    Var{10163}, Var{7395}, Var{7857}, Var{6616}, Var{6367}, Var{6103}, Var{4305}, Var{3323}, Var{3572}, Var{2296}};

// Length of each jump path in world units, by path slot (slot 0 is none).
inline constexpr std::array<Var, path_slot_count> path_lengths{
    Var{0}, Var{526601}, Var{383374}, Var{1450088}, Var{876954}, Var{704362}, Var{678095}, Var{821827},
    Var{807812}, Var{343572}, Var{276622}, Var{268758}, Var{114364}, Var{384231}, Var{320130}, Var{1440258},
    Var{1844025}, Var{243097}, Var{240450}, Var{220511}, Var{1560168}, Var{1549279}, Var{352420}, Var{542103}};
// clang-format on

// A hanging path of the one world, with the least robot y from which it can be taken.
struct HangingPath {
    std::uint32_t slot;
    Var minimum_y;
};
inline constexpr std::array<HangingPath, 4> hanging_paths{{
    {2, Var{20735 * 1024}},
    {17, Var{5714 * 1024}},
    {18, Var{-3375 * 1024}},
    {19, Var{-12658 * 1024}},
}};
// The bootstrap sets the same paths to their own height.
constexpr bool hanging_paths_match_bootstrap() {
    if (hanging_paths.size() != fixed_height_paths.size()) return false;
    for (std::size_t i = 0; i < hanging_paths.size(); ++i)
        if (hanging_paths[i].slot != fixed_height_paths[i]) return false;
    return true;
}
static_assert(hanging_paths_match_bootstrap());

// Where a hanging path's body is put when it is taken, by the direction the robot runs along it.
inline constexpr Var hanging_path_x_along{-4143 * 1024};
inline constexpr Var hanging_path_x_against{-4119 * 1024};

// Closed bands of y in which the robot may not drop from a hanging path (raw bounds).
struct Band {
    std::int32_t low;
    std::int32_t high;
};
inline constexpr std::array<Band, 4> hanging_no_drop_bands{{
    {20254720, 21381120},
    {4828160, 5969920},
    {-4474880, -3266560},
    {-14233600, -12733440},
}};

// The robot foot vertices of the mechanics part whose midpoints raise dust and sparks.
inline constexpr std::array<unsigned, 2> first_foot_vertices{2563, 2565};
inline constexpr std::array<unsigned, 2> second_foot_vertices{2065, 2067};

}  // namespace vrel::game::robot_tables
