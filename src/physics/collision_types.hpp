#pragma once

// The shared vocabulary of the collision world's interface: query options,
// query results, collision events and the result of a move.

#include <cstdint>

#include "physics/native_numeric.hpp"

namespace vrel::physics {

inline constexpr std::uint32_t no_entity = 0xFFFFFFFFu;

// Query options as the source game's bit set; bits above 0x200 are ignored.
using Mode = std::uint32_t;

namespace mode {
inline constexpr Mode SKIP_ME = 0x1;
inline constexpr Mode SKIP_YOU = 0x2;
inline constexpr Mode SKIP_PASSABLE = 0x4;
inline constexpr Mode SKIP_PUSH = 0x10;
inline constexpr Mode SKIP_SPRITES = 0x20;
inline constexpr Mode SKIP_FLAG1 = 0x40;
inline constexpr Mode USE_BOX = 0x80;
inline constexpr Mode GLIDE = 0x100;
inline constexpr Mode USE_TRIANGLES = 0x200;
}  // namespace mode

// What a probe met first.
struct Hit {
    bool hit = false;
    // The probe already overlapped the body it met at the start of the motion.
    bool inside = false;
    std::uint32_t entity = no_entity;
    // fraction x motion length; minus the penetration depth when inside.
    double distance = 0.0;
    double fraction = 1.0;
    Vec3 point;
    // Unit surface normal facing the probe; zero when nothing was met.
    Vec3 normal;
};

// Handed to the world's event hook for every hit of a move or a turn.
struct EntityEvent {
    std::uint32_t me = no_entity;
    std::uint32_t you = no_entity;
    Vec3 point;
    Vec3 normal;
};

struct MoveResult {
    // Straight distance between start and end, on the Var grid.
    double moved = 0.0;
    Hit hit;
};

}  // namespace vrel::physics
