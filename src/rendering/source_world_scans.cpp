/*
 * Two scans that a world must pass before cached entity brightness values count as known. Each
 * requires an empty parsed root and walks every model, returning false at the first one its rules
 * leave unresolved. Each ends by checking that every entity either names an in-range model or
 * names neither a model nor a file.
 */
#include "rendering/source_world_scans.hpp"

namespace vrel::rendering::detail {
namespace {

// The bit of world.info_flags that no_floor_hits requires to be set.
constexpr std::uint32_t level_flag_floor = 4;

bool has_own_geometry(const assets::WorldModel& model) {
    return !model.mesh_path.empty() || !model.mesh.vertices.empty() || !model.mesh.indices.empty();
}

bool sprite_image_empty(const assets::WorldModel& model) {
    return model.image.width == 0 || model.image.height == 0;
}

bool entities_resolved(const assets::WorldScene& world) {
    for (const assets::WorldEntity& entity : world.entities) {
        if (entity.model != assets::no_world_model && entity.model >= world.models.size()) return false;
        if (entity.model == assets::no_world_model && !entity.file.empty()) return false;
    }
    return true;
}

}  // namespace

// Fails on any undecoded model or binding model, a model-less entry with an empty image, a binding
// path that did not load, or own geometry with neither model present.
bool no_linked_brightness_writes(const assets::WorldScene& world, bool parsed_root_empty) {
    if (!parsed_root_empty) return false;
    for (const assets::WorldModel& model : world.models) {
        if (model.model && !model.model->decoded) return false;
        if (model.binding_model && !model.binding_model->decoded) return false;
        if (!model.model && sprite_image_empty(model)) return false;
        if (!model.binding_model && !model.binding_model_path.empty()) return false;
        if (!model.model && !model.binding_model && has_own_geometry(model)) return false;
    }
    return entities_resolved(world);
}

bool no_floor_hits(const assets::WorldScene& world, const SourceFloorTraceControls& controls, bool parsed_root_empty) {
    if (!controls.trace_enabled || !controls.floor_enabled || controls.trace_distance.raw() != 61440) return false;
    if (!parsed_root_empty || (world.info_flags & level_flag_floor) == 0) return false;
    for (const assets::WorldModel& model : world.models) {
        if (model.model && !model.binding_model_path.empty() && !model.binding_model) return false;
        if (!model.model && sprite_image_empty(model)) return false;
        if (!model.model && !model.binding_model && (!model.binding_model_path.empty() || has_own_geometry(model)))
            return false;
    }
    return entities_resolved(world);
}

}  // namespace vrel::rendering::detail
