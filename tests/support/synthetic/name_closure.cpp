// The names the game reaches from the synthetic world and its own tables, found with the project's own code.
#include "support/synthetic/name_closure.hpp"

#include <stdexcept>

#include "assets/action_binding_tables.hpp"
#include "assets/action_bindings.hpp"
#include "assets/source_aliases.hpp"
#include "assets/source_material_tables.hpp"
#include "assets/source_materials.hpp"
#include "game/bootstrap_tables.hpp"
#include "game/sound_aliases.hpp"
#include "support/synthetic/runtime_names.hpp"
#include "support/synthetic/synthetic_models.hpp"

namespace vrel::test::synthetic {
namespace {

namespace rn = runtime_names;
using assets::detail::ResourceCatalog;

// Lower-cases ASCII letters only and keeps every other byte, so catalog keys compare without
// regard to case only for A to Z.
std::string lower(std::string_view text) {
    std::string out(text);
    for (auto& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool is_model(std::string_view file) {
    return lower(file).ends_with(".mdl");
}

// The file part of a catalog path ("dir/file" or "dir/container::member").
std::string file_part(const std::filesystem::path& path) {
    std::string text = path.native();
    // The last "::" marks a container member, so "d/c.rvrel::m.mdl" yields "m.mdl". Without "::"
    // the path's filename is used.
    if (const auto member = text.rfind("::"); member != std::string::npos) return text.substr(member + 2);
    return path.filename().string();
}

// Collects every resolved resource into out and recurses. Reaching a model file asks for each of
// its skin names, and a skin may itself be a model. Resolution failures are rethrown with the
// reason appended, so the message names what asked for the resource.
class Walk {
public:
    Walk(const ResourceCatalog& catalog, const assets::SourceProfile& profile) : catalog_(catalog), profile_(profile) {}

    std::vector<ReachedName> out;

    // A name the game asks the catalog for (a script identifier or a file name).
    // `opaque`: the name is a picture a solid model shows.
    void name(std::string_view name, std::string reason, bool opaque = false) {
        std::filesystem::path path;
        try {
            // The name is first mapped to its source name under the profile, then looked up in the
            // catalog.
            path = assets::detail::resolve(catalog_, assets::detail::resolve_source_name(name, profile_));
        } catch (const std::exception& e) {
            throw std::runtime_error(std::string(e.what()) + " (" + reason + ")");
        }
        reached(std::string(name), path, std::move(reason), opaque);
    }

    void material(std::string_view material, const std::string& reason) {
        assets::WorldMaterialResources r;
        try {
            r = assets::detail::resolve_material(catalog_, material, profile_);
        } catch (const std::exception& e) {
            throw std::runtime_error(std::string(e.what()) + " (" + reason + ")");
        }
        // Empty texture slots and an empty effect are skipped. The recorded entries have an empty
        // name because the game asks by material, not by file.
        for (const auto& t : r.textures)
            if (!t.empty()) reached("", t, "texture of " + std::string(material));
        if (!r.effect.empty()) reached("", r.effect, "effect of " + std::string(material));
    }

private:
    void reached(std::string name, const std::filesystem::path& path, std::string reason, bool opaque = false) {
        const std::string file = file_part(path);
        // The entry is pushed before its skins are walked, so a model always precedes its skins in
        // out. The skins of a solid model are marked opaque.
        out.push_back({std::move(name), path, reason, opaque});
        if (is_model(file))
            for (const std::string& skin : model_skin_names(file))
                this->name(skin, "skin of " + file, solid_model(file));
    }

    const ResourceCatalog& catalog_;
    const assets::SourceProfile& profile_;
};

}  // namespace

std::vector<ReachedName> reached_names(const SyntheticWorld& world, const ResourceCatalog& catalog,
                                       const assets::SourceProfile& profile) {
    Walk walk(catalog, profile);
    // The world file comes first, then each entity in world order, then the fixed tables. This
    // makes the order of out fixed for a given world and profile.
    walk.name(world_file_name, "the world");
    for (const auto& e : world.entities) {
        const std::string who = "entity " + e.name;
        walk.name(e.file, who);
        // The binding's model, mesh and texture are asked for only when non-empty. Its material,
        // when present, replaces the entity's own material.
        const auto binding = assets::detail::resolve_entity_binding(e.action, e.flags, profile);
        if (!binding.model.empty()) walk.name(binding.model, who + " binding model");
        if (!binding.mesh.empty()) walk.name(binding.mesh, who + " binding mesh");
        if (!binding.texture.empty()) walk.name(binding.texture, who + " binding texture");
        const std::string_view material = binding.material.empty() ? std::string_view(e.material) : binding.material;
        if (!material.empty()) walk.material(material, who + " material");
    }
    for (auto n : game::sound_aliases) walk.name(n, "sound alias");
    for (auto n : game::bootstrap_aliases) walk.name(n, "bootstrap alias");
    for (auto n : rn::particle_textures) walk.name(n, "particle texture");
    // An MTQ of 0 selects the first sky file; any other MTQ value selects the second.
    walk.name(rn::sky_files[profile[assets::SourceSelector::mtq] == 0 ? 0 : 1], "sky");
    for (auto n : assets::detail::material_cube_aliases) walk.name(n, "sky cube strip");
    // The colour skins are pictures that solid models show, so each is asked for as opaque.
    for (auto n : rn::color_resources) walk.name(n, "colour skin", true);
    for (auto n : rn::body_materials) walk.material(n, "body material");
    for (auto n : rn::tree_materials) walk.material(n, "tree material");
    return std::move(walk.out);
}

// Maps the lower-cased form of every name the tables and the world can produce to its own
// spelling. try_emplace keeps the first spelling when two names differ only in case, and empty
// names are skipped. A model also adds its skin names, so every skin reached_names asks for
// resolves.
ResourceCatalog name_catalog(const SyntheticWorld& world) {
    ResourceCatalog c;
    auto add = [&](std::string_view file) {
        if (file.empty()) return;
        c.try_emplace(lower(file), std::string(file));
        if (is_model(file))
            for (const std::string& skin : model_skin_names(file)) c.try_emplace(lower(skin), skin);
    };
    {
        for (const auto& row : assets::detail::source_aliases)
            for (auto v : row.variants) add(v);
        for (const auto& row : assets::detail::materials) {
            for (auto t : row.textures) add(t);
            add(row.effect);
        }
        for (const auto& row : assets::detail::profile_materials) {
            for (auto t : row.textures) add(t);
            add(row.effect);
        }
        for (const auto& row : assets::detail::profile_terrain_materials) {
            for (auto t : row.textures) add(t);
            add(row.effect);
        }
        for (const auto& row : assets::detail::bindings) add(row.mesh);
    }
    add(world_file_name);
    for (const auto& e : world.entities) add(e.file);
    for (auto n : rn::sky_files) add(n);
    for (auto n : rn::particle_textures) add(n);
    return c;
}

// Enumerates profiles like an odometer, starting from the all-zero profile. Selector 0 counts
// fastest, from 0 up to its limit inclusive, then resets to 0 and carries into the next selector.
// With limits 1 and 2 this yields (0,0), (1,0), (0,1), (1,1), (0,2), (1,2).
std::vector<assets::SourceProfile> all_source_profiles() {
    std::vector<assets::SourceProfile> out;
    assets::SourceProfile p{};
    while (true) {
        out.push_back(p);
        std::size_t i = 0;
        while (i < assets::source_selector_count && p[i] == assets::source_selector_limits[i]) p[i++] = 0;
        // The carry ran past the last selector, so every selector was at its limit and the last
        // profile has been pushed.
        if (i == assets::source_selector_count) break;
        ++p[i];
    }
    return out;
}

}  // namespace vrel::test::synthetic
