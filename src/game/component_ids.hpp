/*
 * Names, by entity number, each of the game's named components, the jump paths and the turbo
 * pickups, so other code can reach a part through a member pointer into ComponentIds. Every number
 * starts as unset_entity, the paths array through unset_path_slots and the pickup list empty, so a
 * part that is never found stays recognisably absent.
 */
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vrel::game {

// An entity number that names no entity.
inline constexpr std::uint32_t unset_entity = 0xFFFFFFFFu;

// Equals the number of single-entity fields in ComponentIds, p_aracgovde through p_zamanlama, not
// counting paths or pickups.
inline constexpr std::size_t component_count = 36;
// Jump path slots by path number; slot 0 is never used.
inline constexpr std::size_t path_slot_count = 24;

// Constexpr so it can serve as the default member initializer of paths; every slot, slot 0
// included, starts as unset_entity.
constexpr std::array<std::uint32_t, path_slot_count> unset_path_slots() {
    std::array<std::uint32_t, path_slot_count> slots{};
    slots.fill(unset_entity);
    return slots;
}

// The entity numbers of the game's named components, jump paths and turbo
// pickups, filled by the world bootstrap.
struct ComponentIds {
    // Each field defaults to unset_entity, which set_hidden treats as absent and skips.
    std::uint32_t p_aracgovde = unset_entity;
    std::uint32_t p_camera_target = unset_entity;
    std::uint32_t p_arac_cam = unset_entity;
    std::uint32_t p_far_govde = unset_entity;
    std::uint32_t p_far_cam = unset_entity;
    std::uint32_t p_arac_ontakim = unset_entity;
    std::uint32_t p_arac_koltuk = unset_entity;
    std::uint32_t p_arac_kaporta = unset_entity;
    std::uint32_t p_arac_direx = unset_entity;
    std::uint32_t p_arac_ayna = unset_entity;
    std::uint32_t p_arac_tekerler = unset_entity;
    std::uint32_t p_arac_arkafar = unset_entity;
    std::uint32_t p_arac_arkaglow = unset_entity;
    std::uint32_t p_fsolteker = unset_entity;
    std::uint32_t p_fsagteker = unset_entity;
    std::uint32_t p_bsolteker = unset_entity;
    std::uint32_t p_bsagteker = unset_entity;
    std::uint32_t p_arac_golge = unset_entity;
    std::uint32_t p_ic_camlar = unset_entity;
    std::uint32_t p_ic_turbo = unset_entity;
    std::uint32_t p_ic_panel = unset_entity;
    std::uint32_t p_ic_tavan = unset_entity;
    std::uint32_t p_ic_simit = unset_entity;
    std::uint32_t p_ic_rakam0 = unset_entity;
    std::uint32_t p_ic_rakam1 = unset_entity;
    std::uint32_t p_ic_rakam2 = unset_entity;
    std::uint32_t p_robot_teker = unset_entity;
    std::uint32_t p_robot_mekanik = unset_entity;
    std::uint32_t p_robot_farcam = unset_entity;
    std::uint32_t p_robot_fargovde = unset_entity;
    std::uint32_t p_robot_camlar = unset_entity;
    std::uint32_t p_robot_kaporta = unset_entity;
    std::uint32_t p_robot_golge = unset_entity;
    std::uint32_t p_ghost_arac = unset_entity;
    std::uint32_t p_ghost_robo = unset_entity;
    std::uint32_t p_zamanlama = unset_entity;
    // Indexed directly by path number, so valid path numbers are 1..23.
    std::array<std::uint32_t, path_slot_count> paths = unset_path_slots();
    // Starts empty; CountdownPickups::initialize turns each listed entity into one TurboPickup.
    std::vector<std::uint32_t> pickups;
};

}  // namespace vrel::game
