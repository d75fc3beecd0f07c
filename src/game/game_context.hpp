#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "assets/model.hpp"
#include "assets/world.hpp"
#include "audio/audio.hpp"
#include "audio/clip.hpp"
#include "game/component_ids.hpp"
#include "game/effect_request.hpp"
#include "game/shared_state.hpp"
#include "game/visual_state.hpp"
#include "physics/native_numeric.hpp"
#include "physics/physics_world.hpp"

namespace vrel::game {

class SourceEffects;

// A transparent hash, so that a clip lookup by string view builds no string.
struct SoundHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>{}(text); }
};

using ClipTable = std::unordered_map<std::string, std::shared_ptr<const audio::Clip>, SoundHash, std::equal_to<>>;

// The references every game component receives, with the services they call.
struct GameContext {
    assets::WorldScene& world;
    physics::PhysicsWorld& physics;
    audio::Audio& audio;
    SharedState& shared;
    ComponentIds& components;
    std::vector<VisualState>& visuals;
    const std::filesystem::path& data_dir;
    ClipTable& clips;
    SourceEffects* effects = nullptr;

    // Group `index` of the entity's model: its morphed groups when it has them, else its base groups.
    const assets::ModelGroup& group(unsigned entity, unsigned index) const;
    // Samples a clip of group 0 at `percent` and stores the pose in the entity's visual state.
    void animate(unsigned entity, std::string_view clip, physics::Var percent, bool loop);
    // Blends the entity's current pose toward a clip by `blend` percent.
    void transition(unsigned entity, std::string_view clip, physics::Var percent, physics::Var blend);
    void set_material(unsigned entity, std::string_view material);
    std::shared_ptr<const audio::Clip> clip(std::string_view alias) const;
    // Plays the alias at `volume` percent, centred; 0 when every voice is busy.
    std::uint64_t sound(std::string_view alias, physics::Var volume, bool loop);
    void stop_music();
    physics::Var random(physics::Var bound);
    // Queues a particle effect request of this update and hands it to the effects at once.
    void effect(std::string_view emitter, physics::Vec3 position, physics::Vec3 velocity, unsigned entity,
                physics::Var value);
    // Copies position and angles of body `source` onto body `target`.
    void copy_pose(unsigned target, unsigned source);
};

}  // namespace vrel::game
