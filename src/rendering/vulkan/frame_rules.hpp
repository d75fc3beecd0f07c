#pragma once

// Small rules of the frame loop shared with its tests.

#include <cstdint>
#include <string_view>

namespace vrel::rendering {

// The reason given for an omitted source sprite by its unknown cache kind
// (1, 2 or 3); empty for kind 0.
std::string_view omitted_sprite_reason(std::uint32_t kind);

}  // namespace vrel::rendering
