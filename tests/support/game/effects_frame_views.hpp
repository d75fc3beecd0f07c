#pragma once

// Points a particle frame at the images, vertices, indices and batches a test
// keeps, as the game's publication points it at the particle effects'.

#include <span>

#include "game/effects_frame.hpp"

namespace vrel::test {

inline void view_effects(game::EffectsFrame& frame, std::span<const assets::Image> images,
                         std::span<const game::EffectVertex> vertices, std::span<const std::uint32_t> indices,
                         std::span<const game::EffectBatch> batches) {
    frame.textures = images.data();
    frame.texture_count = images.size();
    frame.vertices = vertices.data();
    frame.vertex_count = vertices.size();
    frame.indices = indices.data();
    frame.index_count = indices.size();
    frame.batches = batches.data();
    frame.batch_count = batches.size();
}

}  // namespace vrel::test
