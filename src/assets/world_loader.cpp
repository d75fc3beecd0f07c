// World loading: parse the world, resolve every entity's binding, identity and material, and build the
// shared world models with their models, meshes, skins and sprites.
#include <algorithm>
#include <map>
#include <tuple>

#include "assets/action_bindings.hpp"
#include "assets/gpu_image_construction.hpp"
#include "assets/resource_catalog.hpp"
#include "assets/resource_reader.hpp"
#include "assets/source_materials.hpp"
#include "assets/world.hpp"
#include "assets/world_names.hpp"

namespace vrel::assets {
namespace {

using detail::EntityBinding;
using detail::ResourceCatalog;

// The entity flag bit checked below. A sprite entity that carries it, or whose binding sets it
// without also clearing it, makes the whole load fail.
constexpr std::uint32_t sprite_texture_mode_flag = 0x8000;

using ModelCache = std::map<std::filesystem::path, std::shared_ptr<const Model>>;
using WorldModelKey =
    std::tuple<std::string_view, std::string_view, std::string_view, std::string_view, std::string_view>;

// Loads every model file at most once per world load.
class ModelStore {
public:
    // Loads the model on the first request for a path and returns the same shared pointer
    // afterwards, so several world models can share one Model. If load_model throws, emplace never
    // runs and nothing is cached for that path.
    std::shared_ptr<const Model> get(const std::filesystem::path& path) {
        auto it = cache_.find(path);
        if (it == cache_.end()) it = cache_.emplace(path, std::make_shared<const Model>(load_model(path))).first;
        return it->second;
    }

private:
    // Keyed by the resolved path the caller passes, so different world names that resolve to one
    // file share one entry.
    ModelCache cache_;
};

// ASCII-only lowercasing done by hand, so the result does not depend on the C locale.
char lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Model versus sprite is decided by extension alone, case-insensitively: "Crate.MDL" is a model,
// while "crate.bmp" or a name without an extension is a sprite.
bool is_model_file(const std::string& file) {
    std::string extension = std::filesystem::path(file).extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(), lower);
    return extension == ".mdl";
}

// Matches exactly four characters, case-insensitively. "NDEF" and "nDeF" match, but "ndef " and
// "ndefx" do not.
bool is_ndef(std::string_view text) {
    if (text.size() != 4) return false;
    for (std::size_t i = 0; i < 4; ++i)
        if (lower(text[i]) != "ndef"[i]) return false;
    return true;
}

// Applies the profile's source naming first and only then looks the result up in the catalog.
std::filesystem::path resolve_name(const ResourceCatalog& catalog, std::string_view name,
                                   const SourceProfile& profile) {
    return detail::resolve(catalog, detail::resolve_source_name(name, profile));
}

// Produces one path list per model group, index-aligned with that group's skins. A skin with no
// external texture keeps an empty path, so the indices still line up.
std::vector<std::vector<std::filesystem::path>> skin_paths(const ResourceCatalog& catalog, const Model& model,
                                                           const SourceProfile& profile) {
    std::vector<std::vector<std::filesystem::path>> out;
    out.reserve(model.groups.size());
    for (const ModelGroup& group : model.groups) {
        auto& paths = out.emplace_back(group.skins.size());
        for (std::size_t i = 0; i < group.skins.size(); ++i)
            if (!group.skins[i].external_texture.empty())
                paths[i] = resolve_name(catalog, group.skins[i].external_texture, profile);
    }
    return out;
}

// Always sets `w.path`. It then fills either the shared model or the sprite image, never both,
// depending only on `model_entity`.
void build_from_file(WorldModel& w, const std::string& file, bool model_entity, const ResourceCatalog& catalog,
                     const SourceProfile& profile, ModelStore& models, const GpuImageUploadOptions& options) {
    w.path = resolve_name(catalog, file, profile);
    if (model_entity)
        w.model = models.get(w.path);
    else
        w.sprite = load_gpu_image(w.path, w.image, options);
}

// Keeps the notes in first-seen order and drops a note that is already present.
void add_note_once(std::vector<std::string>& notes, std::string note) {
    if (std::find(notes.begin(), notes.end(), note) == notes.end()) notes.push_back(std::move(note));
}

}  // namespace

WorldScene load_world(const std::filesystem::path& path, SourceProfile profile, const GpuImageUploadOptions& options) {
    validate_profile(profile);
    WorldScene scene;
    {
        const auto bytes = read_resource(path);
        scene = parse_world(bytes);
    }
    scene.profile = profile;
    const ResourceCatalog catalog = detail::resource_catalog(path, profile);

    ModelStore models;
    // Material identity per entity file, computed from slot 0 of the world model built for the
    // first entity that uses that file.
    std::map<std::string, SourceMaterialIdentity> identities;
    // Maps each distinct combination of file and binding overrides to its index in scene.models,
    // so entities with the same combination share one WorldModel.
    std::map<WorldModelKey, std::uint32_t> keys;
    // One note per action: emplace keeps the first note seen. The map also yields the report lines
    // in sorted action order.
    std::map<std::string, std::string_view> notes;

    for (WorldEntity& e : scene.entities) {
        const bool model_entity = is_model_file(e.file);
        WorldModel w;
        auto identity = identities.find(e.file);
        // Only the first entity with a given file builds `w` here. Later entities reuse the cached
        // identity and leave `w` empty until it is needed below.
        if (identity == identities.end()) {
            build_from_file(w, e.file, model_entity, catalog, profile, models, options);
            identity = identities.emplace(e.file, source_resource_material_identity(w, 0, profile)).first;
        }
        e.material_identity = identity->second;
        // An authored material replaces the file's identity unless it is "ndef" in some letter
        // case.
        if (!e.material.empty() && !is_ndef(e.material))
            e.material_identity = {detail::registered_material(e.material, profile), true};
        e.runtime_material = std::string_view{};

        EntityBinding binding = detail::resolve_entity_binding(e.action, e.flags, profile);
        detail::apply_entity_binding(e, binding);
        // The binding's own material takes precedence; the entity's authored material is only a
        // fallback.
        if (binding.material.empty()) binding.material = e.material;
        if (!binding.note.empty()) notes.emplace(e.action, binding.note);

        // True when the entity carries the bit, or when the binding sets it without clearing it.
        // For example, flags_set 0x8000 together with flags_clear 0x8000 does not count.
        const bool sets_mode =
            (e.flags & sprite_texture_mode_flag) != 0 || ((binding.flags_set & sprite_texture_mode_flag) != 0 &&
                                                          (binding.flags_clear & sprite_texture_mode_flag) == 0);
        // Only sprite entities are rejected; a model entity with the bit set loads normally.
        if (!model_entity && sets_mode)
            detail::world_fail("unsupported original sprite texture mode 16 (authored flag 0x8000)");

        // The first entity with a given file and set of model, mesh, texture and material
        // overrides builds the WorldModel. Every later entity with the same key only receives its
        // index.
        const WorldModelKey key{e.file, binding.model, binding.mesh, binding.texture, binding.material};
        if (const auto found = keys.find(key); found != keys.end()) {
            e.model = found->second;
            continue;
        }
        // Reached when the identity came from the cache, which left `w` unbuilt.
        if (w.path.empty()) build_from_file(w, e.file, model_entity, catalog, profile, models, options);
        if (!binding.model.empty()) {
            w.binding_model_path = resolve_name(catalog, binding.model, profile);
            w.binding_model = models.get(w.binding_model_path);
        }
        // Skins come from the binding's model when there is one, otherwise from the entity's own
        // model. Sprites without a binding model get no skins.
        if (w.binding_model)
            w.skins = skin_paths(catalog, *w.binding_model, profile);
        else if (w.model)
            w.skins = skin_paths(catalog, *w.model, profile);
        if (!binding.mesh.empty()) {
            w.mesh_path = resolve_name(catalog, binding.mesh, profile);
            w.mesh = load_mesh(w.mesh_path);
            // Meshes are stored with y up; the world is z up.
            for (Vertex& v : w.mesh.vertices) {
                std::swap(v.position[1], v.position[2]);
                std::swap(v.normal[1], v.normal[2]);
            }
        }
        if (!binding.texture.empty()) w.texture_path = resolve_name(catalog, binding.texture, profile);
        w.material = std::string(binding.material);
        if (!w.material.empty()) {
            WorldMaterialResources r = detail::resolve_material(catalog, w.material, profile);
            w.textures = std::move(r.textures);
            w.slot_mask = r.slot_mask;
            w.cube_slots = r.cube_slots;
            w.effect = std::move(r.effect);
            // add_note_once keeps a material note to a single line, however many entities use that
            // material.
            if (!r.active)
                add_note_once(scene.material_notes, w.material + ": original active material definition is absent");
            // Only these three named materials get this note, and only when their resolved effect
            // is not empty.
            if (!w.effect.empty() &&
                (w.material == "Mtl_tabela_8_9" || w.material == "Mtl_33" || w.material == "Mtl_kapsul1"))
                add_note_once(scene.material_notes,
                              w.material + ": original Normal_Optim normal-slot assignment is commented out");
        }
        // The index is taken from the size before push_back, so it names the model appended just
        // below.
        e.model = static_cast<std::uint32_t>(scene.models.size());
        keys.emplace(key, e.model);
        scene.models.push_back(std::move(w));
    }

    // Each report line reads "action: note", in action order.
    scene.report_lines.reserve(notes.size());
    for (const auto& [action, note] : notes) scene.report_lines.push_back(action + ": " + std::string(note));
    return scene;
}

// Resolves a model's skins against the catalog for `path` outside a world load, applying the same
// profile check first.
std::vector<std::vector<std::filesystem::path>> resolve_model_skins(const std::filesystem::path& path,
                                                                    const Model& model, SourceProfile profile) {
    validate_profile(profile);
    const ResourceCatalog catalog = detail::resource_catalog(path, profile);
    return skin_paths(catalog, model, profile);
}

}  // namespace vrel::assets
