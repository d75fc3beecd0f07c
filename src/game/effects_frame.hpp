#pragma once

#include <cstdint>
#include <string_view>

#include "assets/image.hpp"

namespace vrel::game {

// One particle quad corner as the renderers upload it.
#pragma pack(push, 1)
struct EffectVertex {
    float position[3];
    float uv[2];
    float color[4];
};
#pragma pack(pop)
static_assert(sizeof(EffectVertex) == 36);

struct EffectBatch {
    std::uint32_t first_index = 0;
    std::uint32_t index_count = 0;
    std::uint32_t texture = 0;
    std::uint8_t additive = 0;
    std::uint8_t secondary_flag = 0;
    std::uint8_t depth_write = 0;
    std::uint8_t blend = 0;
    std::uint8_t alpha_test = 0;
};

// The published particle frame; every pointer is a view into the particle
// effects, valid until their next publication.
struct EffectsFrame {
    const assets::Image* textures = nullptr;
    std::uint64_t texture_count = 0;
    const std::string_view* texture_names = nullptr;
    std::uint64_t texture_name_count = 0;
    const EffectVertex* vertices = nullptr;
    std::uint64_t vertex_count = 0;
    const std::uint32_t* indices = nullptr;
    std::uint64_t index_count = 0;
    const EffectBatch* batches = nullptr;
    std::uint64_t batch_count = 0;
    std::uint64_t emitted = 0;
    std::uint64_t expired = 0;
    std::uint64_t allocation_failures = 0;
    std::uint64_t recycled = 0;
    std::int32_t active = 0;
    std::uint64_t revision = 0;
    std::int32_t anisotropy = 0;
};

}  // namespace vrel::game
