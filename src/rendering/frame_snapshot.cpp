/*
 * Works out per-frame facts from a FrameSnapshot: the scene counts a renderer reports and the draw
 * order that both renderers share. translucent() sorts each instance by its flags, its material's
 * known source flags, its base texture's alpha and its entity alpha. squared_distance() ranks the
 * translucent instances for back-to-front drawing. submitted_scene_counts() copies the scene's
 * precomputed statistics, then adds totals gathered by walking the instance list. Every function
 * reads through the snapshot's non-owning pointers, so the scene and instances must outlive the
 * call.
 */
#include "rendering/frame_snapshot.hpp"

#include <algorithm>

#include "ui/ui_frame.hpp"

namespace vrel::rendering {
namespace {

// Instances without an entity are never translucent. The checks run in priority order. An explicit
// flag wins first. A material source flag counts only when the same bit is also marked known.
// Overlay instances return before the texture and alpha checks. scene.textures.at throws if the
// base texture index is out of range.
bool translucent(const RenderScene& scene, const Instance& instance) {
    if (!instance.entity) return false;
    if ((instance.flags & (0x8000u | entity_flag::translucent)) != 0) return true;
    if ((instance.material.source_flags & entity_flag::translucent) != 0 &&
        (instance.material.source_flags_known & entity_flag::translucent) != 0)
        return true;
    if ((instance.flags & entity_flag::overlay) != 0) return false;
    if (const auto base = instance.material.textures[0]) {
        if (scene.textures.at(*base).source_alpha) return true;
    }
    // Entity alpha counts only when present, and 0.999 and above is treated as opaque: 0.9995
    // stays opaque while 0.99 sorts as translucent.
    return instance.entity_alpha && *instance.entity_alpha < 0.999f;
}

// Takes the instance's position from elements 12, 13 and 14 of its transform. The squared distance
// keeps the same ordering as the true distance without a square root.
float squared_distance(const CameraState& camera, const Instance& instance) {
    const float dx = instance.transform[12] - camera.position[0];
    const float dy = instance.transform[13] - camera.position[1];
    const float dz = instance.transform[14] - camera.position[2];
    return (dx * dx + dy * dy) + dz * dz;
}

}  // namespace

bool omitted_sprite(const Instance& instance) {
    return !instance.removed && (instance.flags & entity_flag::invisible) == 0 && instance.sprite &&
           !instance.sprite_raster_known;
}

SubmittedSceneCounts submitted_scene_counts(const FrameSnapshot& snapshot) {
    SubmittedSceneCounts counts;
    const RenderScene& scene = *snapshot.scene;
    const SceneStatistics& s = scene.statistics;
    counts.mesh_groups = s.mesh_groups;
    counts.world_materials = s.world_materials;
    counts.world_models = s.world_models;
    counts.world_entities = s.world_entities;
    counts.world_sprite_entities = s.world_sprite_entities;
    counts.world_unresolved_actions = s.world_unresolved_actions;
    counts.world_lightmaps = s.world_lightmaps;
    counts.world_hidden_entities = s.world_hidden_entities;
    // When the interface hides the world, or the snapshot has no instances, only the copied scene
    // statistics are returned. The drawn totals, the run count and the sprite counters then stay
    // zero.
    if ((snapshot.ui != nullptr && !snapshot.ui->world_visible) || snapshot.instance_count == 0 ||
        snapshot.instances == nullptr)
        return counts;

    // current and current_present hold the entity of the last world instance taken. A run is a
    // stretch of consecutive world instances with the same entity, or with none.
    bool current_present = false;
    std::uint32_t current = 0;
    std::uint64_t runs = 0;
    bool run_seen = false;
    std::uint64_t vertices = 0, triangles = 0, world_vertices = 0, world_triangles = 0;
    bool drawn = false, world_drawn = false;
    const auto take = [&](const Instance& instance) {
        current_present = instance.entity.has_value();
        current = instance.entity.value_or(0);
    };
    // Two instances differ when only one has an entity, or both have entities with different ids.
    // Two instances without an entity match.
    const auto differs = [&](const Instance& instance) {
        return instance.entity.has_value() != current_present ||
               (instance.entity && current_present && *instance.entity != current);
    };
    for (std::uint64_t i = 0; i < snapshot.instance_count; ++i) {
        const Instance& instance = snapshot.instances[i];
        if (instance.removed) continue;
        const bool world_kind = instance.kind == instance_kind::world;
        // An invisible world instance adds to world_hidden_entities once per entity change and
        // becomes the current entity. A following visible instance of that same entity then does
        // not start a new run.
        if ((instance.flags & entity_flag::invisible) != 0) {
            if (world_kind && differs(instance)) {
                take(instance);
                ++counts.world_hidden_entities;
            }
            continue;
        }
        if (omitted_sprite(instance)) {
            ++counts.world_omitted_sprite_entities;
            // Values 1 and 3 count toward private flags unknown, and 2 and 3 toward cached euler
            // unknown, so 3 is counted in both.
            if (instance.sprite_unknown == 1 || instance.sprite_unknown == 3) ++counts.sprite_private_flags_unknown;
            if (instance.sprite_unknown == 2 || instance.sprite_unknown == 3) ++counts.sprite_cached_euler_unknown;
            if (world_kind) take(instance);
            continue;
        }
        // Example: world instances with entities 5, 5, 7, 5 give three runs, because only a change
        // from the last taken entity starts one.
        if (world_kind && differs(instance)) {
            take(instance);
            ++runs;
            run_seen = true;
        }
        const SceneBatch& batch = scene.batches.at(instance.batch);
        vertices += batch.vertex_count;
        // Triangles use integer division, so a batch with 10 indices adds 3. scene.batches.at
        // throws on a bad batch index.
        triangles += batch.index_count / 3;
        drawn = true;
        if (world_kind) {
            world_vertices += batch.vertex_count;
            world_triangles += batch.index_count / 3;
            world_drawn = true;
        }
    }
    if (drawn) {
        counts.mesh_vertices = vertices;
        counts.mesh_triangles = triangles;
    }
    if (world_drawn) {
        counts.world_vertices = world_vertices;
        counts.world_triangles = world_triangles;
    }
    if (run_seen) counts.world_instances = runs;
    return counts;
}

FrameSnapshot inspection_frame_snapshot(const RenderScene& scene, const CameraState& camera) {
    FrameSnapshot snapshot;
    snapshot.scene = &scene;
    snapshot.instances = scene.instances.data();
    snapshot.instance_count = scene.instances.size();
    snapshot.camera = camera;
    snapshot.material_effects = true;
    snapshot.visibility_revision = 1;
    return snapshot;
}

// order is cleared first. order[0, opaque) holds the opaque instances and order[opaque, end) the
// translucent ones. A null instance pointer gives an empty order and 0. Each instance's
// translucency is computed once and stored, so the second pass repeats no texture lookups.
std::size_t source_entity_draw_order(const FrameSnapshot& snapshot, std::vector<std::uint32_t>& order) {
    order.clear();
    if (snapshot.instances == nullptr) return 0;
    const RenderScene& scene = *snapshot.scene;
    std::vector<bool> sorted(snapshot.instance_count);
    for (std::uint64_t i = 0; i < snapshot.instance_count; ++i) {
        sorted[i] = translucent(scene, snapshot.instances[i]);
        if (!sorted[i]) order.push_back(static_cast<std::uint32_t>(i));
    }
    const std::size_t opaque = order.size();
    for (std::uint64_t i = 0; i < snapshot.instance_count; ++i)
        if (sorted[i]) order.push_back(static_cast<std::uint32_t>(i));
    // A stable sort with a strictly-greater comparison puts the farthest instance first, and equal
    // distances keep snapshot order. Example: distances 4, 9, 4 sort as 9, 4, 4, with the two 4s
    // in their original order.
    std::stable_sort(order.begin() + static_cast<std::ptrdiff_t>(opaque), order.end(),
                     [&](std::uint32_t a, std::uint32_t b) {
                         return squared_distance(snapshot.camera, snapshot.instances[a]) >
                                squared_distance(snapshot.camera, snapshot.instances[b]);
                     });
    return opaque;
}

}  // namespace vrel::rendering
