#pragma once

// Operations on a built scene while the game or an inspection runs: animated
// groups, tangents, instance materials, the root alpha capture and sprites.
// Every change to geometry a renderer uploaded raises the affected batches' revision.

#include "assets/animation.hpp"
#include "assets/model.hpp"
#include "rendering/render_scene.hpp"

namespace vrel::rendering {

const assets::ModelGroup& source_model_group(const RenderScene& scene, unsigned entity, unsigned group);
void sample_entity_pose(RenderScene& scene, unsigned entity, unsigned group, const assets::AnimationSample& sample);
void ensure_source_tangents(RenderScene& scene, Instance& instance);
void configure_instance_material(RenderScene& scene, Instance& instance, std::string_view material_name,
                                 float alpha_percent);
// The name that configures the instance's material: its material name, or none when that only labels it.
std::string_view configuring_material_name(const Instance& instance);
void capture_original_root_alpha(RenderScene& scene);
void synchronize_source_sprite(RenderScene& scene, unsigned entity, const SourceSpritePose& pose,
                               const SourceSpriteView& view);
void sample_selected_animation(RenderScene& scene, float percent);
void prepare_entity_animation(RenderScene& scene, unsigned entity);

}  // namespace vrel::rendering
