// The source world as render-scene content: sprites, instance templates per
// world model and their placed copies per entity.
#include <algorithm>
#include <stdexcept>

#include "assets/gpu_image_construction.hpp"
#include "assets/gpu_image_fitting.hpp"
#include "rendering/scene_instances.hpp"
#include "rendering/scene_loader_state.hpp"
#include "rendering/scene_textures.hpp"
#include "rendering/source_camera.hpp"

namespace vrel::rendering::detail {
namespace {

// Byte form of the DDS source format, compared with the source_format byte kept on a prepared
// sprite image.
constexpr std::uint8_t dds_source = static_cast<std::uint8_t>(assets::ImageSourceFormat::dds);

// Set bits are added first and clear bits removed afterwards, so a bit in both ends up cleared.
// Example: flags 0b0101, set 0b0010 and clear 0b0100 give 0b0011.
std::uint32_t effective_flags(const assets::WorldEntity& entity) {
    return (entity.flags | entity.flags_set) & ~entity.flags_clear;
}

// A model whose decoded image holds pixels is a sprite; every other model is drawn from mesh or
// model geometry.
bool is_sprite(const assets::WorldModel& model) {
    return !model.image.pixels.empty();
}

// Reads the fourth byte of each RGBA texel; an empty buffer counts as opaque.
bool opaque(const std::vector<std::uint8_t>& rgba) {
    for (std::size_t i = 3; i < rgba.size(); i += 4)
        if (rgba[i] != 255) return false;
    return true;
}

// The world lists the materials whose effect is unknown as notes "<name>: original active material
// definition is absent"; the other notes concern known effects.
std::vector<std::string> unknown_effect_materials(const assets::WorldScene& world) {
    // A note that is only the suffix names no material, so only strictly longer notes yield a
    // name.
    constexpr std::string_view suffix = ": original active material definition is absent";
    std::vector<std::string> names;
    for (const std::string& note : world.material_notes)
        if (note.size() > suffix.size() && note.ends_with(suffix))
            names.push_back(note.substr(0, note.size() - suffix.size()));
    return names;
}

// An entity's overrides, when present, replace its base ambient and albedo.
void take_entity_values(Instance& instance, const assets::WorldEntity& entity) {
    instance.material.entity_ambient = entity.ambient_override.value_or(entity.ambient);
    instance.material.entity_albedo = entity.albedo_override.value_or(entity.albedo);
}

}  // namespace

void Loader::world_scene() {
    // The world is loaded only when the scene has none yet; later calls rebuild instances from the
    // world already held, including any sprite images re-derived below.
    if (!scene.world) {
        assets::GpuImageUploadOptions options = assets::original_world_sprite_upload;
        options.runtime = scene.runtime_context;
        if (options.runtime) options.runtime->flags |= assets::runtime_flags::at_least_four_levels;
        scene.world = assets::load_world(settings->world, scene.source_profile, options);
    }
    assets::WorldScene& world = *scene.world;
    scene.source_profile = world.profile;
    SceneStatistics& s = scene.statistics;
    // Only the entity count is reset here; it is then recounted in the loop, which skips uncreated
    // entities.
    s.world_entities = 0;
    s.world_objects = world.object_count;
    s.world_models = world.models.size();
    s.world_unresolved_actions = world.report_lines.size();
    const std::vector<std::string> unknown_effects = unknown_effect_materials(world);
    s.world_unknown_effect_materials = unknown_effects.size();
    // Sized once before the loop because instances keep pointers to its elements, and nothing
    // below resizes it.
    scene.entity_lighting.resize(world.entities.size());

    // One optional template list per world model, built by the first entity that uses the model
    // and copied for every later one.
    std::vector<std::optional<std::vector<Instance>>> templates(world.models.size());

    for (std::size_t i = 0; i < world.entities.size(); ++i) {
        const assets::WorldEntity& entity = world.entities[i];
        const std::uint32_t f = effective_flags(entity);
        // Chooses keyed uploads for textures cached while this entity is handled; templates are
        // built only once, so only the first entity of a model affects that model's textures.
        texture_upload.key = (f & entity_flag::overlay) != 0;
        const bool hidden = (f & entity_flag::invisible) != 0;
        const bool removed = entity.uncreated;

        // An entity without a model makes no instance and only adds to the counts.
        if (entity.model == assets::no_world_model) {
            if (!removed) {
                ++s.world_entities;
                if (hidden) {
                    ++s.world_hidden_entities_all;
                    ++s.world_hidden_entities;
                }
            }
            continue;
        }
        assets::WorldModel& wm = world.models.at(entity.model);
        const std::string model_path = wm.path.string();

        // A sprite gets its own quad mesh and one instance per entity instead of a shared
        // template.
        if (is_sprite(wm)) {
            if (!removed) {
                ++s.world_entities;
                ++s.world_sprite_entities;
                if (hidden) ++s.world_hidden_entities_all;
            }
            const std::array<assets::Vertex, 4> quad = ui::original_view_sprite_vertices(
                static_cast<float>(wm.image.width), static_cast<float>(wm.image.height));
            std::optional<std::uint32_t> texture;
            // Reuses a single-face texture already cached under the model's path, so entities that
            // share a sprite model share one GPU image.
            for (std::size_t k = 0; k < scene.texture_keys.size(); ++k) {
                if (scene.texture_keys[k] == model_path && scene.gpu_images[k].faces == 1) {
                    texture = reference_texture(scene, static_cast<std::uint32_t>(k));
                    break;
                }
            }
            if (!texture) {
                // The first entity of a sprite model moves the prepared image into the scene, and
                // later entities find it through the lookup above.
                if (!wm.sprite) throw std::runtime_error("Original sprite GPU cache was not prepared: " + model_path);
                // Re-derives the image only when a runtime context exists and the image has no
                // derivation yet, asking for at least four levels.
                if (scene.runtime_context && !wm.sprite->derivation) {
                    assets::GpuImageRuntimeContext context = *scene.runtime_context;
                    context.flags |= assets::runtime_flags::at_least_four_levels;
                    if (wm.sprite->source_format == dds_source || !wm.sprite->keyed) {
                        wm.sprite = assets::derive_gpu_image_upload(std::move(*wm.sprite), context, true);
                    } else {
                        const assets::GpuImageUploadOptions keyed{true, 16, 32, context};
                        const assets::Image& decoded = wm.image;
                        // A keyed image is rebuilt from the decoded pixels only when they match
                        // its source format and bit depth and have alpha 255 in every level;
                        // otherwise it is reloaded from its path.
                        const bool reusable =
                            decoded.native && !decoded.source_alpha &&
                            static_cast<std::uint8_t>(decoded.source_format) == wm.sprite->source_format &&
                            decoded.source_bits == wm.sprite->source_bits && opaque(decoded.pixels) &&
                            opaque(decoded.lower_level_bytes);
                        if (reusable)
                            wm.sprite = assets::gpu_image_from_image(decoded, keyed);
                        else
                            wm.sprite = assets::load_gpu_image(wm.path, wm.image, keyed);
                    }
                }
                texture = reference_texture(scene, add_texture(scene, std::move(*wm.sprite), model_path));
                wm.sprite.reset();
            }
            const assets::GpuImage& image = scene.gpu_images[*texture];
            // Scales the UVs from the sprite's own size to the derived image's requested size.
            // Example: a 100-wide sprite with a requested width of 128 gives su = 0.78125, so the
            // quad samples only the sprite's part.
            const float su = static_cast<float>(wm.image.width) /
                             static_cast<float>(image.derivation ? image.derivation->requested_width : image.width);
            const float sv = static_cast<float>(wm.image.height) /
                             static_cast<float>(image.derivation ? image.derivation->requested_height : image.height);
            assets::Mesh mesh;
            for (assets::Vertex v : quad) {
                v.uv[0] *= su;
                v.uv[1] *= sv;
                mesh.vertices.push_back(v);
            }
            // Two triangles that share the diagonal from corner 0 to corner 2.
            mesh.indices = {0, 1, 2, 0, 2, 3};
            const auto mesh_index = static_cast<std::uint32_t>(scene.meshes.size());
            scene.meshes.push_back(std::move(mesh));
            Instance instance = batch(scene.meshes.back(), model_path, wm.material);
            instance.entity = static_cast<std::uint32_t>(i);
            instance.sprite = true;
            instance.sprite_unknown = 3;
            instance.removed = removed;
            instance.base_texture = texture;
            instance.flags = f;
            instance.kind = instance_kind::world;
            instance.lighting = &scene.entity_lighting.at(i);
            take_entity_values(instance, entity);
            configure_instance_material(scene, instance, wm.material, entity.alpha);
            if (!removed && !hidden) {
                ++s.world_omitted_sprite_entities;
                ++s.sprite_private_flags_unknown;
                ++s.sprite_cached_euler_unknown;
            }
            SourceSprite sprite;
            sprite.entity = static_cast<std::uint32_t>(i);
            sprite.batch = instance.batch;
            sprite.mesh = mesh_index;
            sprite.width = wm.image.width;
            sprite.height = wm.image.height;
            // The index this instance will have once it is pushed below.
            sprite.instance = static_cast<std::uint32_t>(scene.instances.size());
            sprite.pose.scale = {1.0f, 1.0f, 1.0f};
            scene.sprites.push_back(sprite);
            scene.instances.push_back(std::move(instance));
            continue;
        }

        if (!removed) {
            ++s.world_entities;
            if (hidden) ++s.world_hidden_entities_all;
        }
        std::optional<std::vector<Instance>>& made = templates.at(entity.model);
        if (!made) {
            // A model with its own index list becomes a single instance, and a texture named in
            // the settings replaces the model's texture path.
            if (!wm.mesh.indices.empty()) {
                made.emplace();
                Instance instance = batch(wm.mesh, wm.mesh_path.string(), wm.material);
                if (!settings->texture.empty())
                    instance.base_texture = cache_source_texture(scene, settings->texture, false, texture_upload, true);
                else if (!wm.texture_path.empty())
                    instance.base_texture = cache_source_texture(scene, wm.texture_path, false, texture_upload, true);
                instance.material.textures[0] = instance.base_texture;
                const assets::Model* shared = wm.binding_model ? wm.binding_model.get() : wm.model.get();
                const std::filesystem::path& shared_path = wm.binding_model ? wm.binding_model_path : wm.path;
                if (shared != nullptr && !shared->groups.empty()) {
                    // Slot 0 keeps the base texture and skins after the fourth are ignored.
                    // Example: with six skins, slots 1 to 3 receive skins 1 to 3.
                    const std::size_t n = std::min<std::size_t>(shared->groups[0].skins.size(), 4);
                    for (std::size_t k = 1; k < n; ++k) {
                        instance.material.textures[k] =
                            skin_texture(shared->groups[0].skins[k], wm.skins.at(0).at(k),
                                         shared_path.string() + "#group=0#skin=" + std::to_string(k));
                    }
                }
                made->push_back(std::move(instance));
                ++s.mesh_groups;
            } else {
                // A reference, so the remapped model assigned below replaces the world model's own
                // pointer.
                std::shared_ptr<const assets::Model>& holder = wm.binding_model ? wm.binding_model : wm.model;
                const std::filesystem::path& name = wm.binding_model ? wm.binding_model_path : wm.path;
                if (!holder) throw std::runtime_error("World entity has no original model geometry: " + model_path);
                auto memo = uv_domains.find(holder);
                if (memo == uv_domains.end()) {
                    std::shared_ptr<const assets::Model> mapped = source_uv_domain(*holder, wm.skins, name.string());
                    // Memoised per original model, storing the model itself when no mapped model
                    // comes back, so each shared model is mapped once.
                    memo = uv_domains.emplace(holder, mapped ? mapped : holder).first;
                }
                holder = memo->second;
                made = model_batches(*holder, wm.skins, name.string(), wm.material, wm.texture_path);
            }
            // Both branches must produce at least one instance.
            if (made->empty()) throw std::runtime_error("World model contains no supported geometry: " + model_path);
            const std::optional<MaterialTechnique> technique =
                wm.effect.empty() ? std::nullopt : std::optional(technique_from_path(wm.effect.string()));
            std::array<std::optional<std::uint32_t>, 4> resources{};
            const assets::GpuImageUploadOptions resource_upload{false, 16, 32, scene.runtime_context};
            // Up to four resource textures fill material slots 4 to 7, and bit k of cube_slots
            // marks slot k as a cube texture.
            for (std::size_t k = 0; k < 4; ++k) {
                if (wm.textures[k].empty()) continue;
                resources[k] = cache_source_texture(scene, wm.textures[k], ((wm.cube_slots >> k) & 1u) != 0,
                                                    resource_upload, true);
            }
            for (Instance& instance : *made) {
                if (technique) instance.material.technique = *technique;
                for (std::size_t k = 0; k < 4; ++k) instance.material.textures[4 + k] = resources[k];
                instance.material.resource_flags = wm.slot_mask;
            }
        }

        // Counted once per entity, not once per prototype.
        if (!removed && !hidden) ++s.world_instances;
        const std::array<float, 16> transform = assets::world_entity_transform(entity);
        for (const Instance& prototype : *made) {
            // Each prototype is copied and given this entity's transform, flags, index, lighting
            // and values, with the object's index and name appended to its source.
            Instance copy = prototype;
            copy.transform = transform;
            copy.flags = f;
            copy.kind = instance_kind::world;
            copy.entity = static_cast<std::uint32_t>(i);
            copy.removed = removed;
            copy.lighting = &scene.entity_lighting.at(i);
            copy.source += "#object=" + std::to_string(entity.index) + ":" + entity.name;
            take_entity_values(copy, entity);
            // A material named in an unknown-effect note is forced to the unknown technique,
            // overriding the technique taken from the model's effect.
            if (std::find(unknown_effects.begin(), unknown_effects.end(), copy.material_name) != unknown_effects.end())
                copy.material.technique = MaterialTechnique::unknown;
            // Configured last, so it sees the entity's values and any forced technique.
            configure_instance_material(scene, copy, wm.material, entity.alpha);
            scene.instances.push_back(std::move(copy));
        }
    }
}

}  // namespace vrel::rendering::detail
