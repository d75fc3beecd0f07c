#pragma once

#include <filesystem>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "assets/source_aliases.hpp"
#include "assets/source_profile.hpp"

namespace vrel::assets {

// Resolves the source game's names (file names and script identifiers) to
// resource paths of the game data directory holding `path` (normally the
// main container or a member of it), one result per name, in order. Failures
// read "WMB7 world: ..." or, for a damaged container, "resource '...': ...".
std::vector<std::filesystem::path> resolve_resources(const std::filesystem::path& path,
                                                     std::span<const std::string_view> names, SourceProfile profile);

namespace detail {

// Lower-cased file or member name -> loose file path or "container::member".
using ResourceCatalog = std::map<std::string, std::filesystem::path>;

// Every loose file and every member of the containers the profile selects,
// in the data directory of `path`; the first insertion of a key wins.
ResourceCatalog resource_catalog(const std::filesystem::path& path, const SourceProfile& profile);

// The file name a script identifier stands for under the profile; any other
// name is returned as it is.
std::string_view resolve_source_name(std::string_view name, const SourceProfile& profile);

// The same lookup over another table sorted by key (tests use damaged tables).
std::string_view resolve_source_name_in(std::span<const SourceAlias> table, std::string_view name,
                                        const SourceProfile& profile);

// Looks a name up case-insensitively.
std::filesystem::path resolve(const ResourceCatalog& catalog, std::string_view name);

}  // namespace detail
}  // namespace vrel::assets
