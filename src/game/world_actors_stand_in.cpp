// STAND-IN until the world actors land: nothing is scheduled, the queue
// stays empty and the coverage reports that.

#include <stdexcept>

#include "game/game_context.hpp"
#include "game/world_actors.hpp"

namespace vrel::game {

void prepare_world_actors(assets::WorldScene&, SharedState&, std::vector<VisualState>&) {}

struct WorldActors::Impl {
    bool initialized = false;
};

WorldActors::WorldActors(GameContext&) : impl_(std::make_unique<Impl>()) {}
WorldActors::~WorldActors() = default;

void WorldActors::initialize(GameContext&, FrameTiming) {
    impl_->initialized = true;
}

void WorldActors::update(GameContext&, FrameTiming) {}

void WorldActors::teardown(GameContext&) {}

unsigned WorldActors::queued_entity(std::size_t n) const {
    throw std::out_of_range("world actor queue index " + std::to_string(n) + " is out of range");
}

WorldActors::Coverage WorldActors::coverage() const {
    Coverage coverage;
    coverage.queued = impl_->initialized;
    return coverage;
}

}  // namespace vrel::game
