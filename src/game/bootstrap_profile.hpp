#pragma once

#include "assets/source_profile.hpp"
#include "physics/native_numeric.hpp"

namespace vrel::game {

// The shared-state values the bootstrap derives from the world's source profile.
struct SourceProfileValues {
    physics::Var particle_count;
    physics::Var d3d_anisotropy;
    physics::Var bloom_aktif;
    physics::Var camera_clip_far;
};

// Throws std::out_of_range (the standard array range text) for a CGM selector above 3.
SourceProfileValues source_profile_values(const assets::SourceProfile& profile);

}  // namespace vrel::game
