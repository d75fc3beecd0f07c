#pragma once

// The run-time flag overrides the world processes change on an entity: they
// touch only its set and clear masks, never the world file's own flag word.

#include <cstdint>

#include "assets/world_entity.hpp"

namespace vrel::game {

inline constexpr std::uint32_t entity_flag1 = 0x1;
inline constexpr std::uint32_t entity_flag2 = 0x2;
inline constexpr std::uint32_t entity_flag3 = 0x4;
inline constexpr std::uint32_t entity_flag4 = 0x8;
inline constexpr std::uint32_t entity_invisible = 0x100;
inline constexpr std::uint32_t entity_passable = 0x200;
inline constexpr std::uint32_t entity_translucent = 0x400;
inline constexpr std::uint32_t entity_flag_bit18 = 0x40000;

inline std::uint32_t entity_flags(const assets::WorldEntity& entity) {
    return (entity.flags | entity.flags_set) & ~entity.flags_clear;
}

inline void set_entity_flag(assets::WorldEntity& entity, std::uint32_t bits) {
    entity.flags_set |= bits;
    entity.flags_clear &= ~bits;
}

inline void clear_entity_flag(assets::WorldEntity& entity, std::uint32_t bits) {
    entity.flags_set &= ~bits;
    entity.flags_clear |= bits;
}

}  // namespace vrel::game
