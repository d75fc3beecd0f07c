#pragma once

#include <string_view>

namespace vrel::assets::detail {

// Throws std::runtime_error with the world unit's prefix "WMB7 world: ".
[[noreturn]] void world_fail(std::string_view message);

// A name an entity or table may reference: not empty, not ".", no "..", no '/', ':' or '\\'.
bool resource_name(std::string_view name);

}  // namespace vrel::assets::detail
