#pragma once

// The source game's ten particle callbacks as native rules: each sets a new
// particle up and then moves, grows and fades it every update, followed by the
// engine's own particle step. The random draws of every rule are part of the
// game's behaviour, as the generator is shared with the whole game.

#include <array>
#include <optional>
#include <string_view>

#include "game/particle_record.hpp"
#include "physics/native_numeric.hpp"

namespace vrel::game {

struct GameContext;

// The callback names, in the order the effects' diagnostics list them.
inline constexpr std::array<std::string_view, 10> particle_callback_names{
    "karasmoke_effect", "toz_effect",    "babatoz_effect", "robotoz_effect",   "kivilcim_effect",
    "kivilkay_effect",  "nitrospezial1", "nitrospezial2",  "babaduman_effect", "patitoz_effect",
};

// The bodies dust and sparks follow, each position converted at most once in
// one update: the bodies stand still while the particles are stepped, so every
// particle of that update reads the same values.
class ParticleAnchors {
public:
    explicit ParticleAnchors(GameContext& context) : context_(context) {}
    // The player body (p_aracgovde).
    physics::ScriptVec car();
    // The camera target (p_camera_target).
    physics::ScriptVec camera_target();

private:
    GameContext& context_;
    std::optional<physics::ScriptVec> car_;
    std::optional<physics::ScriptVec> camera_target_;
};

// The engine step: counts the life down and moves a moving particle by its
// velocity, then lets gravity act; false when the particle's life had run out.
bool step_particle_engine(SourceParticle& particle, physics::Var step);

// Stores the callback's static name in the particle and sets the particle up;
// invalid_argument "Unknown original particle callback" for any other name.
void initialize_particle(GameContext& context, SourceParticle& particle, std::string_view callback,
                         const NitroParticleContext& nitro);
void initialize_particle(GameContext& context, SourceParticle& particle, std::string_view callback,
                         const NitroParticleContext& nitro, ParticleAnchors& anchors);

// One update of the particle's callback ending with the engine step; false
// when the particle dies (its lifespan is then 0).
bool step_particle(GameContext& context, SourceParticle& particle, physics::Var step,
                   const NitroParticleContext& nitro);
bool step_particle(GameContext& context, SourceParticle& particle, physics::Var step, const NitroParticleContext& nitro,
                   ParticleAnchors& anchors);

}  // namespace vrel::game
