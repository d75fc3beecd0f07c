/*
 * Holds the world unit's two small helpers: one turns a message into a thrown error with a fixed
 * prefix, the other decides whether a referenced name is acceptable.
 */
#include "assets/world_names.hpp"

#include <stdexcept>
#include <string>

namespace vrel::assets::detail {

void world_fail(std::string_view message) {
    throw std::runtime_error("WMB7 world: " + std::string(message));
}

bool resource_name(std::string_view name) {
    if (name.empty() || name == "." || name.find("..") != std::string_view::npos) return false;
    return name.find_first_of("/:\\") == std::string_view::npos;
}

}  // namespace vrel::assets::detail
