// Material identities of world models and the resources of named material definitions.
#include "assets/source_materials.hpp"

#include <algorithm>

#include "assets/source_aliases.hpp"
#include "assets/source_material_tables.hpp"
#include "assets/world_names.hpp"

namespace vrel::assets {
namespace {

// Bits of the model flags that pick the fallback material: unlit is tested first and metal last.
constexpr std::uint32_t unlit_flag = 0x20000;
constexpr std::uint32_t metal_flag = 0x400000;
// A derived material name keeps at most this many characters of the file name.
constexpr std::size_t derived_name_limit = 31;

char fold(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equal_folded(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return fold(x) == fold(y); });
}

// Source formats 1-3 count as a picture shown for the purpose of choosing a sprite material.
bool is_image_format(std::uint8_t format) {
    return format >= 1 && format <= 3;
}

// A file the source world uses: an authored entity resource or any variant of an alias row.
bool known_file(std::string_view file) {
    // A linear scan of both tables with case-insensitive comparison; empty alias variants are
    // skipped.
    for (std::string_view name : detail::authored_entity_resources)
        if (equal_folded(name, file)) return true;
    for (const auto& row : detail::source_aliases)
        for (std::string_view variant : row.variants)
            if (!variant.empty() && equal_folded(variant, file)) return true;
    return false;
}

// The file part of a resource path: after the last separator, and after "::" for a container member.
std::string file_part(const std::filesystem::path& path) {
    // Handles both separators, then keeps only the member after the last "::" when more than one
    // character remains.
    std::string text = path.generic_string();
    const auto slash = text.find_last_of("/\\");
    if (slash != std::string::npos) text = text.substr(slash + 1);
    if (text.size() > 1) {
        const auto member = text.rfind("::");
        if (member != std::string::npos) text = text.substr(member + 2);
    }
    return text;
}

std::uint32_t stq_class(const SourceProfile& profile) {
    // 1 for STQ 0 and 2 otherwise, matching the stq_mask bits of the profile tables.
    return profile[SourceSelector::stq] == 0 ? 1u : 2u;
}

}  // namespace

namespace detail {

std::string_view registered_material(std::string_view name, const SourceProfile& profile) {
    // Returns the table's own spelling for a row registered under the profile's bloom value, or an
    // empty view when no row matches.
    const std::uint32_t bloom_bit = 1u << profile[SourceSelector::bloom];
    for (const auto& row : registered_materials)
        if ((row.bloom_mask & bloom_bit) != 0 && equal_folded(row.name, name)) return row.name;
    return {};
}

WorldMaterialResources resolve_material(const ResourceCatalog& catalog, std::string_view name,
                                        const SourceProfile& profile) {
    // The base row must match exactly. A profile row with the same name then replaces its textures
    // and effect when both the SHQ bit and the STQ class match, and the first such row wins.
    const auto found =
        std::find_if(materials.begin(), materials.end(), [&](const MaterialRow& r) { return r.name == name; });
    if (found == materials.end()) world_fail("unrecovered material '" + std::string(name) + "'");
    std::string_view used_name = found->name;
    std::array<std::string_view, 4> textures = found->textures;
    std::string_view effect = found->effect;
    const std::uint32_t stq = stq_class(profile);
    const std::uint32_t shq_bit = 1u << profile[SourceSelector::shq];
    for (const auto& row : profile_materials) {
        if (row.name == name && (row.shq_mask & shq_bit) != 0 && (row.stq_mask & stq) != 0) {
            used_name = row.name;
            textures = row.textures;
            effect = row.effect;
            break;
        }
    }
    const bool anadolu = name == "mat_multi_anadolu";
    if (anadolu || name == "mat_multi_avrupa") {
        const std::uint8_t mtq = profile[SourceSelector::mtq];
        const std::size_t base = anadolu ? 0 : 5;
        std::optional<std::size_t> index;
        // The index is base + 2 * mtq + (1 when STQ is above 0); for example, mat_multi_avrupa
        // with MTQ 1 and STQ 2 uses row 5 + 2 + 1 = 8. MTQ 2 has a row only for STQ 0, and any
        // other case keeps the earlier choice.
        if (mtq < 2) index = base + 2 * mtq + (stq == 2 ? 1 : 0);
        if (mtq == 2 && stq == 1) index = base + 4;
        if (index) {
            const auto& row = profile_terrain_materials[*index];
            used_name = row.name;
            textures = row.textures;
            effect = row.effect;
        }
    }
    WorldMaterialResources out;
    out.name = used_name;
    // These two materials are inactive and get no slots or cube slots, but their textures are
    // still resolved and so must exist.
    out.active = name != "Mtl_ENGEL_ORTA" && name != "Mtl_ShaderEditor";
    out.slot_mask = out.active ? 15 : 0;
    for (std::size_t slot = 0; slot < 4; ++slot) {
        if (textures[slot].empty()) continue;
        // Each texture goes through the alias table and then the catalog, and a missing file fails
        // the whole call.
        out.textures[slot] = resolve(catalog, resolve_source_name(textures[slot], profile));
        // A cube slot is marked by the unresolved texture name, so the bit depends on the authored
        // identifier, not on the file found.
        if (out.active && std::find(material_cube_aliases.begin(), material_cube_aliases.end(), textures[slot]) !=
                              material_cube_aliases.end())
            out.cube_slots = static_cast<std::uint8_t>(out.cube_slots | (1u << slot));
    }
    if (!effect.empty()) out.effect = resolve(catalog, resolve_source_name(effect, profile));
    return out;
}

}  // namespace detail

SourceMaterialIdentity source_resource_material_identity(const WorldModel& model, std::uint32_t flags,
                                                         SourceProfile profile) {
    // Returns an empty identity when the model neither shows an image nor holds a decoded model,
    // has no path, or names a file the source world does not use.
    validate_profile(profile);
    // A model's world model carries an empty image, which decoded nothing and so shows no picture.
    const bool shows_image =
        (model.sprite && is_image_format(model.sprite->source_format)) ||
        (!model.image.pixels.empty() && is_image_format(static_cast<std::uint8_t>(model.image.source_format)));
    bool sprite = false;
    if (shows_image) {
        sprite = true;
    } else if (model.model && model.model->decoded) {
        sprite = false;
    } else {
        return {};
    }
    if (model.path.empty()) return {};
    const std::string file = file_part(model.path);
    if (!known_file(file)) return {};
    if (!file.empty()) {
        // The cut is at the first '.', or else the first '#'. The name is truncated to 31
        // characters and the cut becomes '_' if it survives, so "tree.mdl" asks for "tree_mdl".
        auto cut = file.find('.');
        if (cut == std::string::npos) cut = file.find('#');
        if (cut != std::string::npos) {
            std::string derived = file.substr(0, std::min(file.size(), derived_name_limit));
            if (cut < derived.size()) derived[cut] = '_';
            const std::string_view registered = detail::registered_material(derived, profile);
            if (!registered.empty()) return {registered, true};
        }
    }
    // Unlit takes precedence over sprite, which takes precedence over metal. The result is the
    // registered spelling, or an empty view when the fallback is not registered under the
    // profile's bloom value.
    std::string_view fallback = "mat_model";
    if (flags & unlit_flag)
        fallback = "mat_unlit";
    else if (sprite)
        fallback = "mat_sprite";
    else if (flags & metal_flag)
        fallback = "mat_metal";
    return {detail::registered_material(fallback, profile), true};
}

SourceMaterialIdentity source_fresh_material_identity(const WorldModel& model, SourceProfile profile) {
    // With no flags, only mat_sprite or mat_model can be chosen as the fallback.
    return source_resource_material_identity(model, 0, profile);
}

std::vector<WorldMaterialResources> resolve_material_resources(const std::filesystem::path& path,
                                                               std::span<const std::string_view> names,
                                                               SourceProfile profile) {
    validate_profile(profile);
    // One catalog serves every name; the results follow the order of the names, and the first
    // unresolved material throws.
    const auto catalog = detail::resource_catalog(path, profile);
    std::vector<WorldMaterialResources> out;
    out.reserve(names.size());
    for (std::string_view name : names) out.push_back(detail::resolve_material(catalog, name, profile));
    return out;
}

}  // namespace vrel::assets
