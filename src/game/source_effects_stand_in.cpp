// STAND-IN until the particle effects land: keeps the interface and its
// failure rules, places no particles and publishes an empty frame.

#include <stdexcept>

#include "game/game_context.hpp"
#include "game/source_effects.hpp"

namespace vrel::game {

// Holds only the path, the flag and the published frame; there is no particle pool behind the
// calls.
struct SourceEffects::Impl {
    std::filesystem::path data_dir;
    bool initialized = false;
    EffectsFrame published;
};

SourceEffects::SourceEffects(const std::filesystem::path& data_dir) : impl_(std::make_unique<Impl>()) {
    impl_->data_dir = data_dir;
}

SourceEffects::~SourceEffects() = default;

// Sets the flag and loads nothing.
void SourceEffects::initialize(GameContext&) {
    impl_->initialized = true;
}

// emit and run_processes still throw before initialize, while update, clear and publish_frame
// never check.
void SourceEffects::emit(GameContext&, const EffectRequest&) {
    if (!impl_->initialized) throw std::logic_error("Original particle resources not initialized");
}

void SourceEffects::run_processes(GameContext&, FrameTiming) {
    if (!impl_->initialized) throw std::logic_error("Original particle resources not initialized");
}

void SourceEffects::update(GameContext&, FrameTiming) {}

void SourceEffects::publish_frame(GameContext&) {
    // Only the revision changes, so anyone watching it still sees one new frame per call.
    impl_->published.revision += 1;
}

void SourceEffects::clear() {}

const EffectsFrame& SourceEffects::frame() const {
    return impl_->published;
}

std::string SourceEffects::diagnostics() const {
    return "particle effects not built";
}

}  // namespace vrel::game
