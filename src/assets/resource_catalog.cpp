/*
 * Builds an index from lower-cased file names to loose files and "container::member" paths in the
 * directory that holds a given resource, then resolves names through it. resource_catalog lists
 * the regular files in sorted order and catalogs each one as a loose file unless it is a selected
 * .wrs/.rvrel file with a WRS3 signature. It then adds the members of those containers, ranked by
 * kind. Because try_emplace keeps the first key, loose files shadow members and lower kinds shadow
 * higher ones. resolve_source_name maps script identifiers through the alias table first, and
 * resolve_resources runs both steps for each name.
 */
#include "assets/resource_catalog.hpp"

#include <algorithm>
#include <array>
#include <fstream>
#include <stdexcept>

#include "assets/source_aliases.hpp"
#include "assets/world_names.hpp"
#include "assets/wrs3_container.hpp"

namespace vrel::assets {
namespace {

// Catalog failures belong to world loading and carry its prefix; the names the lookups accept follow the
// world's rule (stricter rules on member names live in the container reader).
using detail::resource_name;
using detail::world_fail;

// Only ASCII A-Z is folded and every other byte passes unchanged, so keys match without regard to
// case only for ASCII letters.
std::string lower_ascii(std::string text) {
    for (auto& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// A container the catalog reads; lower kinds take precedence.
struct Archive {
    std::filesystem::path path;
    // 0-3 for the fixed stems, 4-7 for the selector-bound stems, and 8 for a container with any
    // other stem.
    int kind = 0;
};

constexpr int unselected = -1;  // a container candidate the profile leaves out entirely
// Marks a stem that no selector rule claims, so the caller ranks it with fixed_stem_kind instead.
constexpr int not_selector_stem = -2;

// The selector-bound stems: kaynak_atq/mtq/stq plus one digit, rca plus one digit.
int selector_stem_kind(const std::string& stem, const SourceProfile& profile) {
    struct Rule {
        std::string_view prefix;
        SourceSelector selector;
        int kind;
    };
    static constexpr std::array<Rule, 3> rules{{
        {"kaynak_atq", SourceSelector::atq, 4},
        {"kaynak_stq", SourceSelector::stq, 5},
        {"kaynak_mtq", SourceSelector::mtq, 6},
    }};
    for (const auto& rule : rules) {
        if (!stem.starts_with(rule.prefix)) continue;
        const std::uint8_t value = profile[rule.selector];
        // The stem must be the 10-character prefix plus exactly one digit equal to the profile's
        // value; STQ 0 selects no kaynak_stq container. With ATQ 2, "kaynak_atq2" gets kind 4,
        // while "kaynak_atq1" or "kaynak_atqx" is unselected.
        const bool wanted = stem.size() == 11 && stem.back() == static_cast<char>('0' + value) &&
                            !(rule.selector == SourceSelector::stq && value == 0);
        return wanted ? rule.kind : unselected;
    }
    // Only "rca0" and "rca1" are claimed, chosen by the bloom selector; "rca2" falls through to
    // not_selector_stem.
    if (stem.size() == 4 && stem.starts_with("rca") && (stem[3] == '0' || stem[3] == '1'))
        return stem[3] == static_cast<char>('0' + profile[SourceSelector::bloom]) ? 7 : unselected;
    return not_selector_stem;
}

// The list position is the kind, so a "vrel" container's members outrank those of the kaynak
// containers.
int fixed_stem_kind(const std::string& stem) {
    static constexpr std::array<std::string_view, 4> stems{"vrel", "kaynak_snd", "kaynak_bit", "kaynak_kap"};
    for (std::size_t kind = 0; kind < stems.size(); ++kind)
        if (stem == stems[kind]) return static_cast<int>(kind);
    return 8;
}

bool has_wrs3_signature(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::array<char, 4> head{};
    // A candidate shorter than four bytes, or one that cannot be opened, fails the whole catalog
    // rather than being cataloged as loose.
    if (!in.read(head.data(), head.size())) world_fail("cannot read neighboring resource header");
    return std::string_view(head.data(), head.size()) == "WRS3";
}

}  // namespace

namespace detail {

ResourceCatalog resource_catalog(const std::filesystem::path& path, const SourceProfile& profile) {
    // Cuts off any "::member" so `path` may name a container member; a bare file name falls back
    // to the current directory.
    std::string container_text = path.native();
    if (const auto separator = container_text.find("::"); separator != std::string::npos)
        container_text.resize(separator);
    const std::filesystem::path container(container_text);
    const std::filesystem::path directory = container.has_parent_path() ? container.parent_path() : ".";

    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
        std::error_code error;
        // The error_code overload skips an entry whose status cannot be read instead of throwing;
        // subdirectories are never cataloged.
        if (std::filesystem::is_regular_file(entry.path(), error)) files.push_back(entry.path());
    }
    // Sorting fixes which of several loose files that fold to the same key is inserted first and
    // so wins.
    std::sort(files.begin(), files.end());

    ResourceCatalog catalog;
    std::vector<Archive> archives;
    for (const auto& file : files) {
        const std::string extension = lower_ascii(file.extension().string());
        if (extension == ".wrs" || extension == ".rvrel") {
            const std::string stem = lower_ascii(file.stem().string());
            int kind = selector_stem_kind(stem, profile);
            // An unselected container candidate is dropped entirely, not even cataloged as a loose
            // file.
            if (kind == unselected) continue;
            if (has_wrs3_signature(file)) {
                if (kind == not_selector_stem) kind = fixed_stem_kind(stem);
                // A container with an unknown stem counts only when it is the container `path`
                // itself names; any other one is skipped.
                if (kind == 8 && file.filename() != container.filename()) continue;
                archives.push_back(Archive{file, kind});
                continue;
            }
        }
        // A .wrs or .rvrel file without the signature also ends up here, as a loose file.
        catalog.try_emplace(lower_ascii(file.filename().string()), file);
    }

    // Kind first, then path; for example, members of vrel.wrs (kind 0) are inserted before those
    // of kaynak_atq2.wrs (kind 4) and win any shared name.
    std::stable_sort(archives.begin(), archives.end(), [](const Archive& a, const Archive& b) {
        return a.kind != b.kind ? a.kind < b.kind : a.path < b.path;
    });
    for (const auto& archive : archives) {
        for (const auto& entry : list_resources(archive.path))
            catalog.try_emplace(lower_ascii(entry.name), archive.path.native() + "::" + entry.name);
    }
    return catalog;
}

std::string_view resolve_source_name(std::string_view name, const SourceProfile& profile) {
    return resolve_source_name_in(source_aliases, name, profile);
}

std::string_view resolve_source_name_in(std::span<const SourceAlias> table, std::string_view name,
                                        const SourceProfile& profile) {
    // The table must be sorted by key for lower_bound, and the match is case-sensitive. A name
    // with no row is returned unchanged, so the result may view the caller's own text. For axis 1
    // with ATQ 2, variants[2] is returned; an index past the row or an unsafe variant fails.
    if (!resource_name(name)) world_fail("unsafe referenced resource name");
    const auto row = std::lower_bound(table.begin(), table.end(), name,
                                      [](const SourceAlias& alias, std::string_view key) { return alias.key < key; });
    if (row == table.end() || row->key != name) return name;
    std::size_t variant = 0;
    switch (row->axis) {
        case 0:
            variant = 0;
            break;
        case 1:
            variant = profile[SourceSelector::atq];
            break;
        case 2:
            variant = profile[SourceSelector::mtq];
            break;
        case 3:
            variant = profile[SourceSelector::stq];
            break;
        default:
            world_fail("invalid authored source alias axis");
    }
    if (variant >= row->variants.size() || !resource_name(row->variants[variant]))
        world_fail("missing source alias definition '" + std::string(name) + "'");
    return row->variants[variant];
}

std::filesystem::path resolve(const ResourceCatalog& catalog, std::string_view name) {
    if (!resource_name(name)) world_fail("unsafe referenced resource name");
    // Folded in the same way as the catalog keys, so "Tree.DDS" finds "tree.dds".
    const auto found = catalog.find(lower_ascii(std::string(name)));
    if (found == catalog.end()) world_fail("missing original resource '" + std::string(name) + "'");
    return found->second;
}

}  // namespace detail

std::vector<std::filesystem::path> resolve_resources(const std::filesystem::path& path,
                                                     std::span<const std::string_view> names, SourceProfile profile) {
    validate_profile(profile);
    // One catalog serves every name; the first name that fails throws, so the caller gets either
    // all paths in order or none.
    const auto catalog = detail::resource_catalog(path, profile);
    std::vector<std::filesystem::path> out;
    out.reserve(names.size());
    for (const auto name : names) out.push_back(detail::resolve(catalog, detail::resolve_source_name(name, profile)));
    return out;
}

}  // namespace vrel::assets
