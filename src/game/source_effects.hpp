#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "game/effect_request.hpp"
#include "game/effects_frame.hpp"
#include "game/frame_input.hpp"

namespace vrel::game {

struct GameContext;

// The source game's particle effects: a fixed pool stepped once per update
// and published as camera-facing quads.
class SourceEffects {
public:
    explicit SourceEffects(const std::filesystem::path& data_dir);
    ~SourceEffects();
    SourceEffects(const SourceEffects&) = delete;
    SourceEffects& operator=(const SourceEffects&) = delete;

    void initialize(GameContext& context);
    void emit(GameContext& context, const EffectRequest& request);
    void run_processes(GameContext& context, FrameTiming timing);
    void update(GameContext& context, FrameTiming timing);
    void publish_frame(GameContext& context);
    void clear();
    const EffectsFrame& frame() const;
    std::string diagnostics() const;

    struct Impl;
    // The pool itself, for tests and diagnostics that look at single slots.
    const Impl& internals() const { return *impl_; }

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace vrel::game
