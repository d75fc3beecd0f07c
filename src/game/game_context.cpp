/*
 * Gives game components one way into the world, physics, audio, visuals and particle effects they
 * share. Animation calls find the entity's model group, sample or blend a clip, and store the pose
 * through one helper that bumps a revision on change. Sound calls look their alias up in the clip
 * table. Effect calls queue into a per-update array in the shared state before reaching the
 * effects.
 */
#include "game/game_context.hpp"

#include <stdexcept>

#include "assets/animation.hpp"
#include "game/source_effects.hpp"
#include "game/source_random.hpp"

namespace vrel::game {

using physics::Var;

namespace {

// Stores a new pose, counting it as a change when its frames or blend differ.
void store_pose(VisualState& visual, const assets::AnimationSample& sample) {
    const auto& old = visual.sample;
    // Compared as floats, so an unordered blend counts as a change.
    const bool same_blend = sample.blend == old.blend;
    // The revision moves only when the frame pair or the blend differs, so readers can skip
    // unchanged poses; the sample and both positions are stored either way.
    if (sample.frame != old.frame || sample.next_frame != old.next_frame || !same_blend) visual.pose_revision += 1;
    visual.sample = sample;
    visual.frame_position = static_cast<std::int32_t>(sample.position);
    visual.wrap_position = static_cast<std::int32_t>(sample.next_position);
}

}  // namespace

// Both lookups use at(), so an unknown entity or model index throws out_of_range instead of
// reading past the tables.
const assets::ModelGroup& GameContext::group(unsigned entity, unsigned index) const {
    const auto& world_model = world.models.at(world.entities.at(entity).model);
    const assets::Model* model = world_model.binding_model ? world_model.binding_model.get() : world_model.model.get();
    if (model == nullptr) throw std::runtime_error("Source animation entity has no original model");
    return model->groups.at(index);
}

void GameContext::animate(unsigned entity, std::string_view clip, Var percent, bool loop) {
    auto& visual = visuals.at(entity);
    const auto sample = assets::animation_sample(group(entity, 0), clip, physics::var_to_single(percent), loop);
    store_pose(visual, sample);
}

void GameContext::transition(unsigned entity, std::string_view clip, Var percent, Var blend) {
    auto& visual = visuals.at(entity);
    const auto sample = assets::animation_transition(group(entity, 0), visual.sample, clip,
                                                     physics::var_to_single(percent), physics::var_to_single(blend));
    store_pose(visual, sample);
}

void GameContext::set_material(unsigned entity, std::string_view material) {
    auto& visual = visuals.at(entity);
    visual.material = material;
    visual.material_override = true;
}

std::shared_ptr<const audio::Clip> GameContext::clip(std::string_view alias) const {
    const auto found = clips.find(alias);
    // A missing alias throws instead of playing nothing, so the runtime constructor fails at once
    // when a motor alias is unbound.
    if (found == clips.end()) throw std::runtime_error("Unbound original sound: " + std::string(alias));
    return found->second;
}

std::uint64_t GameContext::sound(std::string_view alias, Var volume, bool loop) {
    const auto bound = clip(alias);
    return audio.play(bound, physics::var_to_single(volume), 0.0f, loop);
}

void GameContext::stop_music() {
    audio.stop(shared.music_sound);
    shared.music_sound = 0;
}

Var GameContext::random(Var bound) {
    return source_random(shared, bound);
}

void GameContext::effect(std::string_view emitter, physics::Vec3 position, physics::Vec3 velocity, unsigned entity,
                         Var value) {
    // The runtime zeroes the count at the start of each advance, so the limit holds per update;
    // checking before the write keeps the array index in range.
    if (shared.effect_request_count == effect_request_capacity)
        throw std::length_error("Source effect request capacity exceeded");
    auto& request = shared.effect_requests[shared.effect_request_count];
    request = EffectRequest{emitter, position, velocity, entity, value};
    shared.effect_request_count += 1;
    // The request is recorded even without attached effects, so the diagnostics still count it.
    if (effects != nullptr) effects->emit(*this, request);
}

void GameContext::copy_pose(unsigned target, unsigned source) {
    const auto& from = physics.body(source);
    auto& to = physics.body(target);
    to.position = from.position;
    to.angles = from.angles;
}

}  // namespace vrel::game
