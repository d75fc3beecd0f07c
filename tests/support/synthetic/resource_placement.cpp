// Placement of named resources into loose files and WRS3 containers, following the resource catalog's rules.
#include "support/synthetic/resource_placement.hpp"

#include <algorithm>
#include <map>
#include <set>
#include <stdexcept>

#include "assets/source_aliases.hpp"
#include "assets/wrs3_container.hpp"
#include "support/assets/wrs3_writer.hpp"

namespace vrel::test::synthetic {
namespace {

std::string lower(std::string_view text) {
    std::string out(text);
    for (auto& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// Returns the lower-cased suffix from the last dot, dot included, so "A.WAV" gives ".wav". A name
// without a dot gives an empty string.
std::string extension(std::string_view name) {
    const auto dot = name.rfind('.');
    return dot == std::string_view::npos ? std::string() : lower(name.substr(dot));
}

// Picks a fixed container by extension: one for sound extensions, one for image extensions, and
// the third for everything else, including names with no extension.
std::string kind_container(std::string_view name) {
    const std::string ext = extension(name);
    if (ext == ".wav" || ext == ".ogg") return "kaynak_snd.rvrel";
    if (ext == ".bmp" || ext == ".tga" || ext == ".dds" || ext == ".pcx") return "kaynak_bit.rvrel";
    return "kaynak_kap.rvrel";
}

// WRS3 entries store 32 name bytes; a shorter name keeps its terminating zero.
constexpr std::size_t max_member_name = 31;

[[noreturn]] void fail(const std::string& message) {
    throw std::runtime_error("synthetic game: " + message);
}

}  // namespace

// A name matched only by aliases of one non-zero axis goes into one container per matching variant
// index. For example, variants 1 and 2 of axis 2 give kaynak_mtq1.rvrel and kaynak_mtq2.rvrel. A
// name matched by no alias, by axis 0, or by several axes goes into its kind's container.
std::vector<std::string> resource_homes(std::string_view name) {
    if (extension(name) == ".rvrel") return {std::string(name)};
    // A container stores a name's bytes combined with its scramble byte, and a stored zero ends the name, so a
    // name holding that byte itself ('Z') can only stand loose.
    if (name.find(static_cast<char>(assets::wrs3_name_scramble)) != std::string_view::npos) return {std::string(name)};
    const std::string key = lower(name);
    std::set<std::int32_t> axes;
    // These are sets, so a name that several rows name at the same axis and index counts once.
    std::set<std::pair<std::int32_t, std::size_t>> selected;
    for (const auto& row : assets::detail::source_aliases) {
        for (std::size_t v = 0; v < row.variants.size(); ++v) {
            if (row.variants[v].empty() || lower(row.variants[v]) != key) continue;
            axes.insert(row.axis);
            selected.insert({row.axis, v});
        }
    }
    // axes is empty when no alias names the file, and then the kind container is used too.
    if (axes.size() != 1 || *axes.begin() == 0) return {kind_container(name)};
    std::vector<std::string> homes;
    for (const auto& [axis, value] : selected) {
        const std::string digit = std::to_string(value);
        if (axis == 1) homes.push_back("kaynak_atq" + digit + ".rvrel");
        if (axis == 2) homes.push_back("kaynak_mtq" + digit + ".rvrel");
        // STQ 0 has no container of its own; a fixed container serves it.
        if (axis == 3) homes.push_back(value == 0 ? kind_container(name) : "kaynak_stq" + digit + ".rvrel");
    }
    // The homes come back sorted by name.
    std::sort(homes.begin(), homes.end());
    homes.erase(std::unique(homes.begin(), homes.end()), homes.end());
    return homes;
}

// Merges every stage. Loose files, and resources whose only home is their own name, go into loose.
// Container members are gathered per container by name, holding pointers into stages, which
// outlive this call. The same content repeated under one name is accepted without error.
std::vector<AppFile> place_stages(const std::vector<Stage>& stages) {
    std::map<std::string, Bytes> loose;
    std::map<std::string, std::map<std::string, const Bytes*>> containers;
    auto put_loose = [&](const std::string& path, const Bytes& bytes) {
        const auto [it, added] = loose.emplace(path, bytes);
        if (!added && it->second != bytes) fail("two contents for the file '" + path + "'");
    };
    for (const auto& stage : stages) {
        for (const auto& file : stage.loose_files) put_loose(file.path, file.bytes);
        for (const auto& resource : stage.resources) {
            // The length check runs before the homes are computed, so it applies to loose
            // resources as well.
            if (resource.name.size() > max_member_name) fail("resource name too long: '" + resource.name + "'");
            for (const auto& home : resource_homes(resource.name)) {
                // resource_homes returns the name itself for a resource that stands loose.
                if (home == resource.name) {
                    put_loose(home, resource.bytes);
                    continue;
                }
                auto& members = containers[home];
                const auto [it, added] = members.emplace(resource.name, &resource.bytes);
                if (!added && *it->second != resource.bytes)
                    fail("two contents for the resource '" + resource.name + "'");
            }
        }
    }
    // Iterating std::map gives containers, and the members within each, in name order, so the
    // written container bytes are reproducible.
    for (const auto& [name, members] : containers) {
        std::vector<ContainerMember> list;
        for (const auto& [member, bytes] : members) list.push_back({member, *bytes, LzssPacking::matched});
        // A container must not replace a loose file of the same name.
        if (loose.contains(name)) fail("a loose file and a container share the name '" + name + "'");
        loose.emplace(name, write_wrs3(list));
    }
    std::vector<AppFile> out;
    // loose is a std::map, so the files come out in path order; their bytes are moved, not copied.
    for (auto& [path, bytes] : loose) out.push_back({path, std::move(bytes)});
    return out;
}

}  // namespace vrel::test::synthetic
