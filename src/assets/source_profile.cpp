#include "assets/source_profile.hpp"

#include <stdexcept>

namespace vrel::assets {

void validate_profile(const SourceProfile& profile) {
    // The world unit's prefix: the check guards the world readers' entries.
    if (!profile_in_range(profile)) throw std::runtime_error("WMB7 world: invalid source profile");
}

}  // namespace vrel::assets
