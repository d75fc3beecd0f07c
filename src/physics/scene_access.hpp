#pragma once

// What the collision world reads of the loaded world scene, in one place so
// that the rest of the world does not depend on how the records spell it.

#include <cstdint>
#include <optional>

#include "assets/animation.hpp"
#include "assets/model.hpp"
#include "assets/world.hpp"
#include "assets/world_entity.hpp"
#include "physics/native_numeric.hpp"

namespace vrel::physics::scene_access {

inline std::size_t entity_count(const assets::WorldScene& scene) {
    return scene.entities.size();
}

inline const assets::WorldEntity& entity(const assets::WorldScene& scene, std::size_t index) {
    return scene.entities.at(index);
}

// The entity does not exist for the collision world (an unborn tree leaf).
inline bool removed(const assets::WorldEntity& entity) {
    return entity.uncreated;
}

inline std::uint32_t model_index(const assets::WorldEntity& entity) {
    return entity.model;
}

inline std::uint32_t raw_flags(const assets::WorldEntity& entity) {
    return entity.flags;
}

inline std::uint32_t effective_flags(const assets::WorldEntity& entity) {
    return (entity.flags | entity.flags_set) & ~entity.flags_clear;
}

inline Vec3 to_vec3(const std::array<float, 3>& v) {
    return {v[0], v[1], v[2]};
}

inline Vec3 origin(const assets::WorldEntity& entity) {
    return to_vec3(entity.origin);
}
inline Vec3 angles(const assets::WorldEntity& entity) {
    return to_vec3(entity.angles);
}
inline Vec3 scale(const assets::WorldEntity& entity) {
    return to_vec3(entity.scale);
}

// The exact position the bootstrap gives to the entities it creates.
inline std::optional<Vec3> var_position(const assets::WorldEntity& entity) {
    if (!entity.source_origin) return std::nullopt;
    const auto& v = *entity.source_origin;
    return Vec3{v[0].raw() / 1024.0, v[1].raw() / 1024.0, v[2].raw() / 1024.0};
}

inline std::size_t world_model_count(const assets::WorldScene& scene) {
    return scene.models.size();
}

inline const assets::WorldModel& world_model(const assets::WorldScene& scene, std::size_t index) {
    return scene.models.at(index);
}

inline bool is_sprite(const assets::WorldModel& model) {
    return model.image.width != 0;
}

// The morphed model when there is one, else the loaded model; null with neither.
inline const assets::Model* source_model(const assets::WorldModel& model) {
    if (model.binding_model) return model.binding_model.get();
    return model.model.get();
}

inline const assets::Mesh& own_mesh(const assets::WorldModel& model) {
    return model.mesh;
}

inline Vec3 rest_source_vertex(const assets::ModelGroup& group, std::uint32_t index) {
    const assets::Vertex v = assets::sample_source_vertex(group, assets::AnimationSample{}, index);
    return {v.position[0], v.position[1], v.position[2]};
}

inline Vec3 posed_source_vertex(const assets::ModelGroup& group, const assets::AnimationSample& sample,
                                std::uint32_t index) {
    const assets::Vertex v = assets::sample_source_vertex(group, sample, index);
    return {v.position[0], v.position[1], v.position[2]};
}

}  // namespace vrel::physics::scene_access
