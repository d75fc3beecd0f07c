/*
 * Keeps a built RenderScene in step with animation, tangents, materials and sprite poses.
 * prepare_entity_animation gives each multi-frame entity group its own vertex buffer in
 * scene.pose_vertices, a TangentBinding over that buffer, and new SceneBatch entries that the
 * instances are repointed to. sample_entity_pose and sample_selected_animation then rewrite those
 * buffers through update_pose_binding. Tangents are regenerated only while some instance has a
 * request counted on the binding; otherwise they are marked stale. Each rewrite of data a batch
 * points to increments that batch's revision after checking it is below the uint64 maximum.
 */
#include "rendering/scene_instances.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace vrel::rendering {
namespace {

// A batch revision at this value cannot be incremented without wrapping to 0, so updates throw
// instead of wrapping.
constexpr std::uint64_t exhausted = std::numeric_limits<std::uint64_t>::max();

std::uint32_t effective_flags(const assets::WorldEntity& entity) {
    return (entity.flags | entity.flags_set) & ~entity.flags_clear;
}

// The binding model wins over the plain model; when both pointers are empty the result is null,
// which source_model_group reports as not a grouped model.
const assets::Model* entity_model(const assets::WorldModel& model) {
    if (model.binding_model) return model.binding_model.get();
    return model.model.get();
}

// Blend is a float compared with ==, so any difference in it counts as a new sample and forces
// resampling.
bool same_sample(const assets::AnimationSample& a, const assets::AnimationSample& b) {
    return a.frame == b.frame && a.next_frame == b.next_frame && a.blend == b.blend;
}

// Every revision is checked before anything is written, so a throw leaves no batch half updated.
// The binding's vertex and index views feed generation into binding.tangents, and every batch
// sharing the binding is then pointed at that vector. The value 2 for tangent_source marks
// generated tangents; prepare_entity_animation uses 1 for imported and 0 for the rest.
void generate_binding_tangents(RenderScene& scene, TangentBinding& binding) {
    for (std::uint32_t batch : binding.batches)
        if (scene.batches.at(batch).revision == exhausted) throw std::runtime_error("Scene pose revision exhausted");
    assets::generate_source_tangents({binding.vertices, binding.vertex_count}, {binding.indices, binding.index_count},
                                     binding.tangents);
    binding.generated = true;
    for (std::uint32_t index : binding.batches) {
        SceneBatch& batch = scene.batches[index];
        ++batch.revision;
        // The batch holds a raw pointer and count rather than a copy, so both are set again after
        // each generation.
        batch.tangents = binding.tangents.data();
        batch.tangent_count = binding.tangents.size();
        batch.tangent_source = 2;
    }
}

// Returns at once when the same sample was last applied. Otherwise the sample is recorded even if
// sample_pose reports no vertex change, so the next identical call also returns early. After a
// real change with a tangent binding, regeneration already bumps the revisions, so the function
// returns to avoid a second bump; with no requests the tangents are only marked stale.
void update_pose_binding(RenderScene& scene, PoseBinding& binding, const assets::AnimationSample& sample) {
    if (binding.sampled && same_sample(binding.sample, sample)) return;
    for (std::uint32_t batch : binding.batches)
        if (scene.batches.at(batch).revision == exhausted) throw std::runtime_error("Scene pose revision exhausted");
    std::vector<assets::Vertex>& buffer = scene.pose_vertices.at(binding.buffer);
    const bool changed = assets::sample_pose(*binding.group, sample, buffer);
    binding.sample = sample;
    binding.sampled = true;
    // Unchanged vertices leave the revisions alone, so a renderer keeps the data it already
    // uploaded.
    if (!changed) return;
    if (binding.tangent_binding) {
        TangentBinding& tangents = scene.tangent_bindings.at(*binding.tangent_binding);
        if (tangents.requests > 0) {
            generate_binding_tangents(scene, tangents);
            return;
        }
        // Stale tangents are regenerated later by ensure_source_tangents once some instance asks
        // for them.
        tangents.generated = false;
    }
    for (std::uint32_t batch : binding.batches) ++scene.batches[batch].revision;
}

// Truncates an angle to the engine's 16-bit units and back.
float engine_angle(float degrees) {
    // Truncates toward zero: 90 degrees gives 16384 units and -1 degree gives -182.
    const auto units = static_cast<std::int64_t>(static_cast<double>(degrees) * 182.04444444444445);
    // Keeps the low 16 bits as a signed value, so 180 degrees gives 32768, then -32768, and
    // returns as -180; 270 gives 49152, then -16384, and returns as -90.
    const auto wrapped = static_cast<std::int16_t>(static_cast<std::uint16_t>(units & 0xFFFF));
    // 16384 units return exactly 90.0; -182 units return -0.999755859375.
    return static_cast<float>(wrapped * 0.0054931640625);
}

// Every field is compared exactly; synchronize_source_sprite uses this with same_view to skip a
// rebuild when nothing moved.
bool same_pose(const SourceSpritePose& a, const SourceSpritePose& b) {
    return a.position == b.position && a.angles == b.angles && a.orientation == b.orientation && a.scale == b.scale &&
           a.flags == b.flags && a.private_flags == b.private_flags && a.private_flags_known == b.private_flags_known &&
           a.euler_known == b.euler_known;
}

bool same_view(const SourceSpriteView& a, const SourceSpriteView& b) {
    return a.pan == b.pan && a.tilt == b.tilt && a.cull_sign_a == b.cull_sign_a && a.cull_sign_b == b.cull_sign_b &&
           a.flags == b.flags;
}

}  // namespace

// Follows entity, then world model, then model, then group, throwing a distinct message at each
// missing link; the at() calls throw out_of_range for bad indices. The returned reference points
// into scene.world.
const assets::ModelGroup& source_model_group(const RenderScene& scene, unsigned entity, unsigned group) {
    if (!scene.world) throw std::runtime_error("Original entity model groups require a prepared world");
    const assets::WorldEntity& world_entity = scene.world->entities.at(entity);
    if (world_entity.model == assets::no_world_model) throw std::runtime_error("Original entity has no model resource");
    const assets::WorldModel& world_model = scene.world->models.at(world_entity.model);
    const assets::Model* model = entity_model(world_model);
    if (model == nullptr) throw std::runtime_error("Original entity is not a grouped model");
    return model->groups.at(group);
}

// Only one PoseBinding is made per entity and group: later instances of an already bound group are
// skipped, and so are repeated calls. Each instance of that entity and group gets a copy of its
// batch appended and is repointed to it. The old batches stay in scene.batches unchanged.
void prepare_entity_animation(RenderScene& scene, unsigned entity) {
    for (std::size_t i = 0; i < scene.instances.size(); ++i) {
        const Instance& candidate = scene.instances[i];
        if (candidate.entity != entity || !candidate.group) continue;
        const std::uint32_t group_index = *candidate.group;
        const assets::ModelGroup& group = source_model_group(scene, entity, group_index);
        // Groups with one frame or none never change shape, so their instances keep the shared
        // batches.
        if (group.frames.size() <= 1) continue;
        const bool bound = std::any_of(
            scene.pose_bindings.begin(), scene.pose_bindings.end(),
            [&](const PoseBinding& b) { return b.entity_bound && b.entity == entity && b.group_index == group_index; });
        if (bound) continue;

        const SceneBatch& source = scene.batches.at(candidate.batch);
        // The buffer is copied from the first matching instance's batch; every instance of the
        // group then shares it.
        scene.pose_vertices.emplace_back(source.vertices, source.vertices + source.vertex_count);
        const std::uint64_t buffer = scene.pose_vertices.size() - 1;
        const std::vector<assets::Vertex>& vertices = scene.pose_vertices.back();
        TangentBinding tangents;
        tangents.vertices = vertices.data();
        tangents.vertex_count = vertices.size();
        tangents.indices = group.mesh.indices.data();
        tangents.index_count = group.mesh.indices.size();
        scene.tangent_bindings.push_back(std::move(tangents));
        const std::uint64_t t = scene.tangent_bindings.size() - 1;

        PoseBinding pose;
        pose.group = &group;
        pose.buffer = buffer;
        pose.entity = entity;
        pose.entity_bound = true;
        pose.group_index = group_index;
        pose.tangent_binding = t;
        for (Instance& instance : scene.instances) {
            if (instance.entity != entity || instance.group != group_index) continue;
            // Copying the old batch keeps its indices and other fields; only the vertex view,
            // revision and tangent fields are replaced.
            SceneBatch batch = scene.batches.at(instance.batch);
            batch.vertices = vertices.data();
            batch.vertex_count = vertices.size();
            batch.revision = 0;
            batch.tangents = group.mesh.tangents.data();
            batch.tangent_count = group.mesh.tangents.size();
            batch.tangent_source = group.mesh.imported_tangents ? 1 : 0;
            batch.tangent_binding = t;
            // The instance's request was counted on its old batch's binding. It is released there
            // and cleared, so ensure_source_tangents can count it again against binding t.
            if (instance.tangents_requested) {
                const SceneBatch& old = scene.batches.at(instance.batch);
                if (old.tangent_binding) --scene.tangent_bindings.at(*old.tangent_binding).requests;
                instance.tangents_requested = false;
            }
            // Taken before push_back, this is the index the new batch will occupy.
            const auto index = static_cast<std::uint32_t>(scene.batches.size());
            scene.batches.push_back(batch);
            instance.batch = index;
            pose.batches.push_back(index);
            scene.tangent_bindings[t].batches.push_back(index);
        }
        scene.pose_bindings.push_back(std::move(pose));
    }
}

// Only the first matching entity-bound binding is sampled. Without a binding, a multi-frame group
// means prepare_entity_animation was never run and throws. A static group returns quietly, though
// bad indices still throw in source_model_group.
void sample_entity_pose(RenderScene& scene, unsigned entity, unsigned group, const assets::AnimationSample& sample) {
    for (PoseBinding& binding : scene.pose_bindings) {
        if (binding.entity_bound && binding.entity == entity && binding.group_index == group) {
            update_pose_binding(scene, binding, sample);
            return;
        }
    }
    const assets::ModelGroup& model_group = source_model_group(scene, entity, group);
    if (model_group.frames.size() > 1)
        throw std::runtime_error("Original entity animation buffers were not prepared before rendering");
}

// Entity-bound bindings are skipped here because sample_entity_pose drives them. The rest play the
// scene's selected clip at the given percent with a single non-looping cycle.
void sample_selected_animation(RenderScene& scene, float percent) {
    for (PoseBinding& binding : scene.pose_bindings) {
        if (binding.entity_bound) continue;
        const assets::AnimationSample sample =
            assets::animation_sample(*binding.group, scene.animation_clip, percent, assets::AnimationCycle::once);
        update_pose_binding(scene, binding, sample);
    }
}

// Keeps binding.requests equal to the number of instances on the binding with tangents_requested
// set. No answer from the material withdraws any request. An unchanged yes still regenerates stale
// tangents. A new yes counts and generates; a new no uncounts. Batches without a tangent binding
// are ignored.
void ensure_source_tangents(RenderScene& scene, Instance& instance) {
    const SceneBatch& batch = scene.batches.at(instance.batch);
    if (!batch.tangent_binding) return;
    TangentBinding& binding = scene.tangent_bindings.at(*batch.tangent_binding);
    const std::optional<bool> answer = source_material_tangent_request(&instance.material, nullptr);
    if (!answer) {
        if (instance.tangents_requested) {
            --binding.requests;
            instance.tangents_requested = false;
        }
        return;
    }
    if (*answer == instance.tangents_requested) {
        // Covers tangents marked stale by a pose change since this instance first asked for them.
        if (*answer && !binding.generated) generate_binding_tangents(scene, binding);
        return;
    }
    if (*answer) {
        ++binding.requests;
        instance.tangents_requested = true;
        if (!binding.generated) generate_binding_tangents(scene, binding);
    } else {
        --binding.requests;
        instance.tangents_requested = false;
    }
}

// Steps run in order: generic state from the name, flags and alpha; event state once, for named
// materials only; the imported-mesh tangent-off rule; bitmap raster from the base texture. The
// transform flag is then cleared on the root raster and each active pass, overriding whatever the
// earlier steps left.
void configure_instance_material(RenderScene& scene, Instance& instance, std::string_view material_name,
                                 float alpha_percent) {
    NativeMaterialState& material = instance.material;
    material.textures[0] = instance.base_texture;
    instance.alpha_percent = alpha_percent;
    // A world's profile takes precedence over the scene's own.
    material.source_profile = scene.world ? scene.world->profile : scene.source_profile;
    configure_material_state(material, material_name, instance.flags, alpha_percent);
    if (!material_name.empty() && !material.events_initialized)
        initialize_source_material_event_state(material, material_name);
    if (scene.world && instance.entity) {
        const assets::WorldEntity& entity = scene.world->entities.at(*instance.entity);
        if (entity.model != assets::no_world_model) {
            const assets::WorldModel& model = scene.world->models.at(entity.model);
            // Only models built from imported meshes carry the tangent-off rule.
            if (!model.mesh.indices.empty()) {
                const std::optional<std::string_view> mapped = source_imported_mesh_material(entity.file);
                // With the size check, an empty material name matches only an empty mapped name.
                if (mapped && mapped->size() == material_name.size() &&
                    (material_name.empty() || *mapped == material_name))
                    apply_source_imported_mesh_tangent_off(material, entity.file);
            }
        }
    }
    const bool overlay = (instance.flags & entity_flag::overlay) != 0;
    // A non-native base texture leaves the raster as configure_material_state set it, and no
    // texture configures it as having no alpha.
    if (material.textures[0]) {
        const assets::GpuImage& image = scene.gpu_images.at(*material.textures[0]);
        if (image.native) configure_source_bitmap_raster(material, overlay, image.source_alpha);
    } else {
        configure_source_bitmap_raster(material, overlay, false);
    }
    material.raster.transform_flag = false;
    // Bounded by both pass_count and the array size, so a pass_count above the array length stays
    // in range.
    for (std::size_t i = 0; i < material.pass_count && i < material.passes.size(); ++i)
        material.passes[i].raster.transform_flag = false;
}

std::string_view configuring_material_name(const Instance& instance) {
    if (instance.material_name_from_skin) return {};
    return instance.material_name;
}

// First refreshes the world statistics: created entities, and those whose model has image pixels,
// which are counted as sprites. Then each instance's raster and original-model alpha decision are
// recomputed. An instance with a non-native base texture is skipped after its decision is reset,
// so it ends with none. The revision bump at the end tells renderers that instances changed.
void capture_original_root_alpha(RenderScene& scene) {
    if (scene.world) {
        std::uint64_t entities = 0;
        std::uint64_t sprites = 0;
        for (const assets::WorldEntity& entity : scene.world->entities) {
            if (entity.uncreated) continue;
            ++entities;
            if (entity.model != assets::no_world_model && !scene.world->models.at(entity.model).image.pixels.empty())
                ++sprites;
        }
        scene.statistics.world_entities = entities;
        scene.statistics.world_sprite_entities = sprites;
    }
    for (Instance& instance : scene.instances) {
        instance.alpha_decision.reset();
        const std::optional<std::uint32_t> base = instance.material.textures[0];
        bool has_alpha = false;
        if (base) {
            const assets::GpuImage& image = scene.gpu_images.at(*base);
            if (!image.native) continue;
            has_alpha = image.source_alpha;
        }
        configure_source_bitmap_raster(instance.material, (instance.flags & entity_flag::overlay) != 0, has_alpha);
        if (!instance.original_model) continue;
        OriginalModelAlphaInput input;
        input.has_entity_alpha = instance.entity_alpha.has_value();
        input.entity_alpha = instance.entity_alpha.value_or(0.0f);
        // Base alpha and additive_one are fixed inputs; only flags, entity alpha, texture alpha
        // and alpha percent vary per instance.
        input.base_alpha = 1.0f;
        input.bitmap_alpha = has_alpha;
        input.translucent = (instance.flags & entity_flag::translucent) != 0;
        input.alpha_percent = instance.alpha_percent;
        input.additive = (instance.flags & entity_flag::additive) != 0;
        input.additive_one = true;
        instance.alpha_decision = original_model_alpha_decision(input);
    }
    ++scene.instance_revision;
}

// Finds the sprite by binary search, so scene.sprites must be sorted by entity. An incomplete pose
// sets sprite_unknown to 1 (flags unknown), 2 (Euler angles unknown) or 3 (both) and clears the
// cached pose, so the next complete pose rebuilds everything. A complete pose rebuilds the quad,
// orientation, transform, flags, culling, lighting and material, then caches pose and view.
void synchronize_source_sprite(RenderScene& scene, unsigned entity, const SourceSpritePose& pose,
                               const SourceSpriteView& view) {
    const auto found = std::lower_bound(scene.sprites.begin(), scene.sprites.end(), entity,
                                        [](const SourceSprite& s, unsigned e) { return s.entity < e; });
    if (found == scene.sprites.end() || found->entity != entity)
        throw std::runtime_error("Source sprite geometry was not prepared before GPU upload");
    SourceSprite& sprite = *found;
    Instance& instance = scene.instances.at(sprite.instance);
    const bool removed = scene.world && scene.world->entities.at(entity).uncreated;

    constexpr std::uint32_t required = 0x520000;
    // Every bit of the mask must be known; a single missing bit makes the flags unknown.
    const bool flags_known = (pose.private_flags_known & required) == required;
    if (!flags_known || !pose.euler_known) {
        instance.sprite_unknown = !flags_known ? (pose.euler_known ? 1u : 3u) : 2u;
        instance.sprite_raster_known = false;
        instance.flags = pose.flags;
        instance.removed = removed;
        sprite.pose_valid = false;
        sprite.placed = false;
        return;
    }
    if (sprite.pose_valid && same_pose(sprite.pose, pose) && same_view(sprite.view, view) &&
        instance.removed == removed)
        return;

    assets::Mesh& mesh = scene.meshes.at(sprite.mesh);
    // Half extents come from the sprite size times the pose scale; for example width 64 at scale
    // 0.5 gives hx 16, so the corners sit at plus or minus 16.
    const float hx = static_cast<float>(sprite.width) * pose.scale[0] * 0.5f;
    const float hy = static_cast<float>(sprite.height) * pose.scale[1] * 0.5f;
    // Corners are written into the second and third position components, going round from (-hx,
    // hy); the first component is never touched.
    const std::array<std::array<float, 2>, 4> corners{{{-hx, hy}, {hx, hy}, {hx, -hy}, {-hx, -hy}}};
    bool changed = false;
    for (std::size_t i = 0; i < 4; ++i) {
        assets::Vertex& v = mesh.vertices.at(i);
        if (v.position[1] != corners[i][0] || v.position[2] != corners[i][1]) changed = true;
    }
    // The revision is bumped only when a corner actually moved, so a pure rotation or move does
    // not re-upload the mesh.
    if (changed) {
        SceneBatch& batch = scene.batches.at(sprite.batch);
        if (batch.revision == exhausted) throw std::runtime_error("Scene sprite pose revision exhausted");
        for (std::size_t i = 0; i < 4; ++i) {
            mesh.vertices[i].position[1] = corners[i][0];
            mesh.vertices[i].position[2] = corners[i][1];
        }
        ++batch.revision;
    }

    const float a0 = pose.angles[0], a1 = pose.angles[1], a2 = pose.angles[2];
    bool facing = false;
    bool tilt_follows = false;
    // With pose bit 22 clear, the sprite faces the view when the first two angles are zero and
    // either the third is nonzero or private bit 20 is clear, for example angles 0, 0, 0 with bit
    // 20 clear faces with tilt 0. With bit 22 set, a nonzero third angle is required and tilt
    // always follows.
    if ((pose.flags & (1u << 22)) == 0) {
        facing = a0 == 0.0f && a1 == 0.0f && (a2 != 0.0f || (pose.private_flags & (1u << 20)) == 0);
        tilt_follows = facing && a2 != 0.0f;
    } else {
        facing = a0 == 0.0f && a1 == 0.0f && a2 != 0.0f;
        tilt_follows = facing;
    }
    float pan = pose.orientation[0];
    float tilt = pose.orientation[1];
    const float roll = pose.orientation[2];
    const bool private22 = (pose.private_flags & (1u << 22)) != 0;
    // Facing sprites take the view's pan plus 180, or with private bit 22 set their own pan plus
    // 180. A followed tilt is the view tilt passed through engine_angle and negated; view tilt 10
    // gives 1820 units and a tilt of -9.99755859375.
    if (facing) {
        if (!private22) {
            pan = view.pan + 180.0f;
            tilt = tilt_follows ? -engine_angle(view.tilt) : 0.0f;
        } else {
            pan = pose.orientation[0] + 180.0f;
            tilt = pose.orientation[1];
        }
    }
    sprite.pan = pan;
    sprite.tilt = tilt;
    sprite.roll = roll;
    sprite.placed = true;
    // Only origin and angles come from the pose, with unit scale, because the pose scale is
    // already baked into the quad corners.
    assets::WorldEntity placed;
    placed.origin = pose.position;
    placed.angles = {pan, tilt, roll};
    placed.scale = {1.0f, 1.0f, 1.0f};
    instance.transform = assets::world_entity_transform(placed);

    // Private bit 17 clear adds the overlay flag; when it is set, depth writes are turned off
    // instead.
    instance.flags = pose.flags | ((pose.private_flags & (1u << 17)) == 0 ? entity_flag::overlay : 0u);
    instance.sprite_no_depth_write = (pose.private_flags & (1u << 17)) != 0;
    instance.removed = removed;
    // Cull mode is 1 with pose bit 22 clear; otherwise it is 3 when the two cull signs multiply to
    // a positive value and view bit 17 is clear, for example -1 and -2, and 2 in every other case.
    if ((pose.flags & (1u << 22)) == 0)
        instance.sprite_cull = 1;
    else
        instance.sprite_cull = (view.cull_sign_a * view.cull_sign_b > 0.0f && (view.flags & (1u << 17)) == 0) ? 3 : 2;
    instance.sprite_raster_known = true;
    instance.sprite_unknown = 0;
    if (scene.world) {
        const assets::WorldEntity& world_entity = scene.world->entities.at(entity);
        instance.material.entity_ambient = world_entity.ambient_override.value_or(world_entity.ambient);
        instance.material.entity_albedo = world_entity.albedo_override.value_or(world_entity.albedo);
    }
    // These three fields are saved and put back, so the reconfiguration below leaves them
    // unchanged.
    const std::array<float, 16> transform = instance.material.texture_transform;
    const std::array<float, 4> bump = instance.material.bump_matrix;
    const bool bump_environment = instance.material.bump_environment;
    // An owned copy, so the name does not refer into the instance while
    // configure_instance_material writes to it.
    const std::string name(configuring_material_name(instance));
    configure_instance_material(scene, instance, name, instance.alpha_percent);
    instance.material.texture_transform = transform;
    instance.material.bump_matrix = bump;
    instance.material.bump_environment = bump_environment;

    sprite.pose = pose;
    // With private bit 22 clear, the cache holds the resolved orientation rather than the incoming
    // one.
    if (!private22) sprite.pose.orientation = {pan, tilt, roll};
    sprite.view = view;
    sprite.pose_valid = true;
}

}  // namespace vrel::rendering
