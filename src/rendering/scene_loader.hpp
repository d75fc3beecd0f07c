#pragma once

// Builds the render scene of a run: the source world for the game, or the
// world, model, mesh or image selected for inspection.

#include "app/settings.hpp"
#include "assets/gpu_image_runtime_context.hpp"
#include "assets/world.hpp"
#include "rendering/render_scene.hpp"

namespace vrel::rendering {

// The inspection entry: the selected world, model, mesh or image, or an empty scene.
RenderScene load_render_scene(const vrel::Settings& settings, const assets::GpuImageRuntimeContext& context);
// The game entry: the loaded world moves into the scene.
RenderScene load_render_scene(const vrel::Settings& settings, assets::WorldScene world,
                              const assets::GpuImageRuntimeContext& context);

}  // namespace vrel::rendering
