#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "assets/model.hpp"

namespace vrel::assets {

// Which two frames a pose blends, and the engine's 22.10 frame position counting frames from 1.
struct AnimationSample {
    std::uint32_t frame = 0;
    std::uint32_t next_frame = 0;
    float blend = 0.0f;
    std::uint32_t position = 0;
    std::uint32_t next_position = 0;
};

enum class AnimationCycle { once, cycle };

AnimationSample animation_sample(const ModelGroup& group, std::string_view clip, float percentage,
                                 AnimationCycle cycle);

inline AnimationSample animation_sample(const ModelGroup& group, std::string_view clip, float percentage, bool cycle) {
    return animation_sample(group, clip, percentage, cycle ? AnimationCycle::cycle : AnimationCycle::once);
}

AnimationSample animation_transition(const ModelGroup& group, const AnimationSample& current,
                                     std::string_view target_clip, float target_percentage, float blend_percentage);

Vertex sample_source_vertex(const ModelGroup& group, const AnimationSample& sample, std::uint32_t source_index);

// Writes every mesh vertex posed; true when any written vertex differs from what the span held.
bool sample_pose(const ModelGroup& group, const AnimationSample& sample, std::span<Vertex> output);

// Advances the one-shot "donus" clip by elapsed engine ticks (16 a second).
float advance_donus_percentage(float percentage, float elapsed_ticks);

}  // namespace vrel::assets
