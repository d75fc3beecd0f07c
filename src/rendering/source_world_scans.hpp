#pragma once

// The two world scans that decide whether the entity lighting cache defaults
// equal the source's values.

#include "assets/world.hpp"
#include "rendering/source_lighting.hpp"

namespace vrel::rendering {

// Whether the world's parsed root is known to be empty. The world parser
// refuses every non-empty geometry section, so a world it parsed (one that
// carries its level information) has an empty root; a scene built by hand
// without level information is not known to be empty.
inline bool world_parsed_root_empty(const assets::WorldScene& world) {
    return world.has_level_info;
}

namespace detail {
bool no_linked_brightness_writes(const assets::WorldScene& world, bool parsed_root_empty);
bool no_floor_hits(const assets::WorldScene& world, const SourceFloorTraceControls& controls, bool parsed_root_empty);
}  // namespace detail

}  // namespace vrel::rendering
