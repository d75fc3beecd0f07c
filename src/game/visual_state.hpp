#pragma once

#include <cstdint>
#include <string_view>

#include "assets/animation.hpp"
#include "physics/native_numeric.hpp"

namespace vrel::game {

// How one world entity is shown: visibility, opacity, skin, pose and material override.
struct VisualState {
    bool invisible = false;
    bool translucent = false;
    physics::Var alpha{102400};
    std::uint32_t skin = 1;
    // Copies of the last sample's frame and wrap positions.
    std::int32_t frame_position = 1024;
    std::int32_t wrap_position = 0;
    assets::AnimationSample sample{};
    // Raised whenever the pose changes, so that the renderer side rebuilds it.
    std::uint64_t pose_revision = 0;
    std::string_view material;
    bool material_override = false;
};

}  // namespace vrel::game
