#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "assets/resource_catalog.hpp"
#include "assets/source_profile.hpp"
#include "support/synthetic/synthetic_world.hpp"

namespace vrel::test::synthetic {

// One resource the game reaches: the name it asks for (empty for a texture or
// effect a MATERIAL definition names) and the catalog path it resolves to.
struct ReachedName {
    std::string name;
    std::filesystem::path path;
    std::string reason;   // what asks for it, for failure messages
    bool opaque = false;  // a picture a solid model shows: it has no alpha channel
};

// Every resource the world and the game's tables reach under the profile,
// resolved through `catalog` with the project's own alias, binding and
// material code (a missing name throws the catalog's error). Model files
// reached this way bring the skin textures the synthetic models name.
std::vector<ReachedName> reached_names(const SyntheticWorld& world, const assets::detail::ResourceCatalog& catalog,
                                       const assets::SourceProfile& profile);

// A catalog in which every file name the world, the alias and material
// tables and the runtime tables can produce resolves to itself, so
// reached_names yields plain file names.
assets::detail::ResourceCatalog name_catalog(const SyntheticWorld& world);

// Every valid source profile, in a fixed order.
std::vector<assets::SourceProfile> all_source_profiles();

}  // namespace vrel::test::synthetic
