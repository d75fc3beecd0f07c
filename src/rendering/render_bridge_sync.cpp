// The render bridge's per-update publication: identity check, transforms,
// flags, poses, materials, skins and body colours, and the view-facing work.
#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "rendering/render_bridge_impl.hpp"
#include "rendering/scene_instances.hpp"
#include "rendering/source_lighting.hpp"

namespace vrel::rendering {
namespace {

// Skin flag bit that marks a skin carrying its own material values; synchronize_view reads it to
// decide the instance's alpha.
constexpr std::uint8_t skin_has_material = 0x10;
// Index into a skin's 17-value material array read as the entity alpha.
constexpr std::size_t diffuse_alpha = 7;
// Mask reported to a sprite as its known private flags whenever the sprite's orientation has them
// known.
constexpr std::uint32_t private_flags_required = 0x520000;

std::uint32_t effective_flags(const assets::WorldEntity& entity) {
    return (entity.flags | entity.flags_set) & ~entity.flags_clear;
}

// Forces one bit to follow a boolean, whatever the world flags held for it.
std::uint32_t with_bit(std::uint32_t flags, std::uint32_t bit, bool on) {
    return on ? (flags | bit) : (flags & ~bit);
}

// Samples are equal when frame, next frame and blend all match; synchronize uses this to skip
// resampling on a revision bump with an identical sample.
bool same_sample(const assets::AnimationSample& a, const assets::AnimationSample& b) {
    return a.frame == b.frame && a.next_frame == b.next_frame && a.blend == b.blend;
}

// The body's model matrix: rotation axes scaled by the single-precision scale, then the position.
std::array<float, 16> body_transform(const physics::Body& body) {
    const physics::RotationAxes axes = physics::rotation_axes(body.angles);
    // Each scale component is rounded to float first and then kept in double for the products
    // below.
    const std::array<double, 3> scale{static_cast<float>(body.scale.x), static_cast<float>(body.scale.y),
                                      static_cast<float>(body.scale.z)};
    const std::array<physics::Vec3, 3> columns{axes.forward, axes.left, axes.up};
    std::array<double, 16> m{};
    for (std::size_t c = 0; c < 3; ++c) {
        // Column c of the upper 3x3 holds the forward, left or up axis times its scale; the
        // position fills elements 12 to 14, a column-major layout.
        m[4 * c + 0] = columns[c].x * scale[c];
        m[4 * c + 1] = columns[c].y * scale[c];
        m[4 * c + 2] = columns[c].z * scale[c];
    }
    m[12] = body.position.x;
    m[13] = body.position.y;
    m[14] = body.position.z;
    m[15] = 1.0;
    std::array<float, 16> out{};
    for (std::size_t i = 0; i < 16; ++i) {
        // The negated comparison also rejects NaN, since every NaN comparison is false; an
        // infinite element exceeds the float maximum.
        if (!(std::fabs(m[i]) <= static_cast<double>(std::numeric_limits<float>::max())))
            throw std::runtime_error("Source game entity has a nonfinite render transform");
        out[i] = static_cast<float>(m[i]);
    }
    return out;
}

// The instance keeps its texture slots 0 to 3 whatever material state it takes.
void take_material(NativeMaterialState& target, const NativeMaterialState& source) {
    // Slots 0 to 3 are saved and written back over the copied state, so only slots 4 and above
    // come from the source.
    std::array<std::optional<std::uint32_t>, 4> kept;
    std::copy_n(target.textures.begin(), 4, kept.begin());
    target = source;
    std::copy_n(kept.begin(), 4, target.textures.begin());
}

}  // namespace

// Snapshot of the addresses and sizes the bridge indexes into; check_identity compares every later
// update against it.
void GameRenderBridge::Impl::record_identity() {
    const assets::WorldScene& w = world();
    identity.profile = w.profile;
    identity.entities = w.entities.data();
    identity.models = w.models.data();
    identity.instances = scene.instances.data();
    identity.batches = scene.batches.data();
    identity.visuals = context.visuals.data();
    identity.entity_count = w.entities.size();
    identity.model_count = w.models.size();
    identity.instance_count = scene.instances.size();
    identity.batch_count = scene.batches.size();
    identity.texture_count = scene.textures.size();
}

void GameRenderBridge::Impl::check_identity() const {
    // The context's world must be the very object the scene points at, not just an equal one.
    const bool same_world = scene.world && &context.world == &*scene.world;
    if (!same_world || scene.world->entities.data() != identity.entities ||
        scene.world->models.data() != identity.models || scene.instances.data() != identity.instances ||
        scene.batches.data() != identity.batches || context.visuals.data() != identity.visuals ||
        scene.world->entities.size() != identity.entity_count || scene.world->models.size() != identity.model_count ||
        scene.instances.size() != identity.instance_count || scene.batches.size() != identity.batch_count ||
        scene.textures.size() != identity.texture_count || scene.world->profile != identity.profile ||
        context.physics.bodies.size() != identity.entity_count || context.visuals.size() != identity.entity_count)
        throw std::logic_error("Source game render/physics identity changed after GPU preparation");
}

void GameRenderBridge::Impl::synchronize() {
    check_identity();
    const assets::WorldScene& w = world();
    const game::SharedState& shared = context.shared;
    // The scene's cut count rises by the number of teleports since the last update: the seen value
    // starts at 1, so a revision of 3 adds 2.
    if (shared.teleport_revision != seen_view_revision) {
        scene.view_cut_count += shared.teleport_revision - seen_view_revision;
        seen_view_revision = shared.teleport_revision;
    }
    const std::int32_t color_raw = shared.car_color.raw();
    // The raw colour must be a multiple of 1024 from 0 to 9216, so raw 5120 gives colour 5;
    // anything else throws before any instance changes.
    if (color_raw < 0 || color_raw > 10239 || color_raw % 1024 != 0)
        throw std::runtime_error("Source game color is not a valid original texture-array index");
    const int color = color_raw / 1024;
    // Colours 4 and 8 pick body state 2, colour 2 picks state 1, every other colour state 0.
    const int variant = (color == 4 || color == 8) ? 2 : (color == 2 ? 1 : 0);

    for (Entity& entity : entities) {
        // Entities without instances are skipped entirely, so their published fields never change.
        if (entity.bindings.empty()) continue;
        const std::uint32_t e = entity.entity;
        const assets::WorldEntity& world_entity = w.entities[e];
        const game::VisualState& visual = context.visuals[e];
        const physics::Body& body = context.physics.body(e);

        // Sprite entities never have their removal written here; the others write it on their
        // first publication or when the uncreated state flips.
        if (!entity.sprite && (!entity.published || world_entity.uncreated != entity.published_removed)) {
            for (const InstanceBinding& binding : entity.bindings)
                scene.instances[binding.instance].removed = world_entity.uncreated;
            entity.published_removed = world_entity.uncreated;
        }

        std::uint32_t flags = effective_flags(world_entity);
        flags = with_bit(flags, 0x200u, body.passable);
        flags = with_bit(flags, 0x4000000u, body.triangle_collision);
        flags = with_bit(flags, 0x2u, body.entity_flag1);
        flags = with_bit(flags, 0x8u, body.entity_flag3);
        flags = with_bit(flags, entity_flag::invisible, visual.invisible);
        flags = with_bit(flags, entity_flag::translucent, visual.translucent);

        const std::array<double, 9> pose{body.position.x, body.position.y, body.position.z,
                                         body.angles.x,   body.angles.y,   body.angles.z,
                                         body.scale.x,    body.scale.y,    body.scale.z};
        // The pose compares raw position, angles and scale; a sprite only records it, because
        // synchronize_view places sprites.
        if (!entity.published || pose != entity.body_pose) {
            if (!entity.sprite) {
                const std::array<float, 16> transform = body_transform(body);
                for (const InstanceBinding& binding : entity.bindings)
                    scene.instances[binding.instance].transform = transform;
            }
            entity.body_pose = pose;
        }

        const bool pose_changed = visual.pose_revision != entity.pose_changes;
        // The pose is resampled on first publication, or when the revision moved and the sample
        // differs; a bump with an identical sample only records the new revision below.
        if (!entity.published || (pose_changed && !same_sample(visual.sample, entity.sample)))
            for (const std::uint32_t group : entity.animated_groups) sample_entity_pose(scene, e, group, visual.sample);
        if (pose_changed || !entity.published) {
            entity.sample = visual.sample;
            entity.pose_changes = visual.pose_revision;
        }

        // A change needs an active override whose name differs from the last published one;
        // turning the override off is not counted here.
        const bool material_change =
            visual.material_override && (!entity.published_override || *entity.published_override != visual.material);
        const float ambient = world_entity.ambient_override.value_or(world_entity.ambient);
        const float albedo = world_entity.albedo_override.value_or(world_entity.albedo);
        const auto skin = static_cast<std::int32_t>(visual.skin);
        const bool color_changed = color != entity.published_color;
        const bool unchanged = entity.published && flags == entity.published_flags &&
                               visual.alpha == entity.published_alpha && skin == entity.published_skin &&
                               ambient == entity.published_ambient && albedo == entity.published_albedo &&
                               !material_change;
        // An entity with nothing changed is skipped, except a body-coloured one whose colour
        // changed.
        if (unchanged && !(entity.body_color && color_changed)) continue;

        // Raw alpha over 1024: raw 512 gives 0.5.
        const float alpha = static_cast<float>(visual.alpha.raw()) / 1024.0f;
        for (InstanceBinding& binding : entity.bindings) {
            Instance& instance = scene.instances[binding.instance];
            instance.flags = flags;
            // Sprite instances with a known raster that do write depth are drawn as overlays.
            if (instance.sprite && instance.sprite_raster_known && !instance.sprite_no_depth_write)
                instance.flags |= entity_flag::overlay;

            // An override with an empty name puts back the instance's own material, keeping its
            // texture slots 0 to 3.
            if (material_change && visual.material.empty()) {
                take_material(instance.material, binding.material);
                instance.material_name.clear();
                instance.material_name_from_skin = false;
            } else if (material_change) {
                const NamedMaterial& named_material = named(visual.material);
                // A builtin name keeps the binding's own values when they are locked, and always
                // keeps the binding's technique, taking only the event fields from the named
                // state.
                const bool own_values = named_material.builtin && binding.material.values_locked;
                take_material(instance.material, own_values ? binding.material : named_material.state);
                if (named_material.builtin) {
                    instance.material.technique = binding.material.technique;
                    copy_material_event_fields(instance.material, named_material.state);
                }
                instance.material.values_locked = binding.material.values_locked;
                instance.material_name.assign(visual.material);
                instance.material_name_from_skin = false;
            } else if (!visual.material_override && binding.body_materials && (!entity.published || color_changed)) {
                const std::string_view name = body_material_name(entity, static_cast<unsigned>(variant));
                NativeMaterialState& body_state = (*binding.body_materials)[static_cast<std::size_t>(variant)];
                copy_material_event_fields(body_state, named(name).state);
                instance.material = body_state;
                instance.material_name.assign(name);
                instance.material_name_from_skin = false;
            }
            instance.material.entity_ambient = ambient;
            instance.material.entity_albedo = albedo;

            if (binding.skins) {
                const std::size_t listed = binding.skins->size();
                // Skin 0 or 1 keeps the base texture; skin k from 2 up takes list entry k minus 2,
                // clamped to the last. With 3 listed, skin 2 gives entry 0 and skin 9 entry 2; an
                // empty list gives the base texture.
                const std::size_t wanted =
                    skin < 2 ? 0 : std::min<std::size_t>(static_cast<std::size_t>(skin) - 1, listed);
                const std::optional<std::uint32_t> texture =
                    wanted == 0 ? binding.base_texture : std::optional<std::uint32_t>((*binding.skins)[wanted - 1]);
                instance.base_texture = texture;
                instance.material.textures[0] = texture;
            }
            // On skin 1 a colour set overrides the skin choice with texture 10 x set + colour: set
            // 1, colour 5 gives entry 15.
            if (binding.color_set >= 0 && skin == 1) {
                const std::uint32_t texture =
                    color_textures.at(static_cast<std::size_t>(10 * binding.color_set + color));
                instance.base_texture = texture;
                instance.material.textures[0] = texture;
            }

            instance.material.source_profile = profile();
            // The texture transform is saved around the configuration and restored afterwards, so
            // the water action's elements survive it.
            const std::array<float, 16> transform = instance.material.texture_transform;
            configure_instance_material(scene, instance, configuring_material_name(instance), alpha);
            instance.material.texture_transform = transform;
            instance.tint = instance.material.diffuse;
            // Event fields are copied again after the configuration, so the instance ends with the
            // named state's current event fields.
            if (const auto found = named_materials.find(instance.material_name); found != named_materials.end())
                copy_material_event_fields(instance.material, found->second.state);
            ensure_source_tangents(scene, instance);
        }
        // The published values are recorded only after every instance was written; they are the
        // baseline for the next unchanged test.
        entity.published_flags = flags;
        entity.published_alpha = visual.alpha;
        entity.published_skin = skin;
        entity.published_ambient = ambient;
        entity.published_albedo = albedo;
        entity.published_color = color;
        entity.published_override =
            visual.material_override ? std::optional<std::string_view>(visual.material) : std::nullopt;
        entity.published = true;
    }
}

void GameRenderBridge::Impl::synchronize_view(const NativeGameVisualState& visual, const SourceSpriteView& view) {
    for (SourceSprite& sprite : scene.sprites) {
        const std::uint32_t e = sprite.entity;
        const Entity& entity = entities.at(e);
        SpriteOrientation& orientation = sprite_orientations.at(e);
        const physics::Body& body = context.physics.body(e);
        const physics::ScriptVec angles = physics::body_source(body.angles);
        SourceSpritePose pose;
        pose.position = {static_cast<float>(body.position.x), static_cast<float>(body.position.y),
                         static_cast<float>(body.position.z)};
        // Raw angles over 1024, as in reconcile_material_events.
        pose.angles = {static_cast<float>(angles.x.raw()) / 1024.0f, static_cast<float>(angles.y.raw()) / 1024.0f,
                       static_cast<float>(angles.z.raw()) / 1024.0f};
        // The orientation was captured by reconcile_material_events or by the previous placement.
        pose.orientation = orientation.orientation;
        pose.scale = {static_cast<float>(body.scale.x), static_cast<float>(body.scale.y),
                      static_cast<float>(body.scale.z)};
        pose.flags = entity.published_flags;
        pose.private_flags = 0;
        pose.private_flags_known = orientation.private_flags_known ? private_flags_required : 0u;
        // Euler angles count as known only when the private flags are known too.
        pose.euler_known = orientation.private_flags_known && orientation.euler_known;
        synchronize_source_sprite(scene, e, pose, view);
        // A placed sprite writes its pan, tilt and roll back, so the next view starts from the
        // placed orientation.
        if (sprite.placed) orientation.orientation = {sprite.pan, sprite.tilt, sprite.roll};
    }

    for (Entity& entity : entities) {
        const std::uint32_t s = context.visuals[entity.entity].skin;
        // The skin pass reruns for an entity only when its skin changed since the last shown view.
        if (entity.view_skin && *entity.view_skin == s) continue;
        for (const InstanceBinding& binding : entity.bindings) {
            Instance& instance = scene.instances[binding.instance];
            if (!instance.group) continue;
            // Both values are reset first, so an instance that reaches neither branch below ends
            // with no alpha and not as the original model.
            instance.entity_alpha.reset();
            instance.original_model = false;
            const assets::ModelGroup& group = source_model_group(scene, entity.entity, *instance.group);
            if (group.skins.empty()) {
                instance.original_model = true;
                continue;
            }
            // A nonzero instance skin wins; otherwise skin 0 or 1 gives index 0 and skin s gives s
            // minus 1, clamped: skin 5 with 3 skins gives 2. Groups with no skins left above, so
            // the clamp cannot underflow.
            const std::size_t index = instance.skin && *instance.skin != 0
                                          ? *instance.skin
                                          : std::min<std::size_t>(s < 2 ? 0 : s - 1, group.skins.size() - 1);
            // An instance skin past the group's list leaves this instance unchanged.
            if (index >= group.skins.size()) continue;
            const assets::Skin& skin = group.skins[index];
            if ((skin.flags & skin_has_material) == 0) {
                instance.original_model = true;
            } else if (skin.material.size() == 17 && std::isfinite(skin.material[diffuse_alpha])) {
                instance.entity_alpha = skin.material[diffuse_alpha];
                instance.original_model = true;
            }
        }
        entity.view_skin = s;
    }

    for (Entity& entity : entities) {
        if (!entity.event_material || entity.event_material->empty() || entity.bindings.empty()) continue;
        const std::string_view name = *entity.event_material;
        NamedMaterial& material = named(name);
        NativeMaterialState& state = material.state;
        // The started flag must be set in both the flags and the known mask, which only
        // reconcile_material_events does when it starts a view event.
        if (!state.event_eligible || (state.source_flags & started_event_flag) == 0 ||
            (state.source_flags_known & started_event_flag) == 0)
            continue;
        // Every-frame events run on each call; the skill1 kind runs only for a nonzero skill1,
        // read from the texture factor when known, else from the raw bits of the first skill.
        bool run = state.event == started_view_every_frame;
        if (state.event == started_view_while_skill1) {
            std::uint32_t skill1 = 0;
            if (state.texture_factor_known)
                skill1 = state.texture_factor;
            else if ((state.skills_known & 1u) != 0)
                skill1 = std::bit_cast<std::uint32_t>(state.skills[0]);
            else
                throw std::runtime_error("Source MATERIAL conditional view event requires its actual raw skill1");
            run = skill1 != 0;
        }
        if (!run) continue;
        // The missing view throws only when an event actually has to run.
        if (!visual.view_valid)
            throw std::runtime_error("Source MATERIAL view event requires actual source inverse-view inputs");
        // The 16 world-to-view values and the 3 view position values form the cache key; the
        // inverse is recomputed only when they change.
        std::array<float, 19> inputs{};
        std::copy(visual.world_to_view.begin(), visual.world_to_view.end(), inputs.begin());
        std::copy(visual.view_position.begin(), visual.view_position.end(), inputs.begin() + 16);
        if (!inverse_view_valid || inputs != view_inputs) {
            inverse_view = source_inverse_view_matrix(visual);
            view_inputs = inputs;
            inverse_view_valid = true;
        }
        update_environment_material_view(state, inverse_view);
        for (const InstanceBinding& binding : entity.bindings) {
            Instance& instance = scene.instances[binding.instance];
            // Only instances currently drawing this MATERIAL by name receive its updated event
            // fields.
            if (instance.material_name == name) copy_material_event_fields(instance.material, state);
        }
    }
}

}  // namespace vrel::rendering
