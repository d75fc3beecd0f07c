#include "game/sound_aliases.hpp"

#include "assets/resource_catalog.hpp"
#include "assets/source_profile.hpp"

namespace vrel::game {

std::string_view sound_alias_file(std::string_view alias) {
    // The file names live in the catalog's alias table; the game keeps only the names it binds.
    return assets::detail::resolve_source_name(alias, assets::original_source_profile);
}

}  // namespace vrel::game
