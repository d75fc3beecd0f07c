#pragma once

// The two world scans that decide whether the entity lighting cache defaults
// equal the source's values.

#include "assets/world.hpp"
#include "rendering/source_lighting.hpp"

namespace vrel::rendering {

// Whether the world's parsed root is known to be empty. The world record does
// not carry that flag yet, so every world counts as not known to be empty and
// both scans answer false (the cache defaults are then not claimed exact).
inline bool world_parsed_root_empty(const assets::WorldScene&) {
    return false;
}

namespace detail {
bool no_linked_brightness_writes(const assets::WorldScene& world, bool parsed_root_empty);
bool no_floor_hits(const assets::WorldScene& world, const SourceFloorTraceControls& controls, bool parsed_root_empty);
}  // namespace detail

}  // namespace vrel::rendering
