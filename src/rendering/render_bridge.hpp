#pragma once

// The render bridge: the one writer that carries the running game (collision
// bodies, visual states, shared values) into the render scene's instances and
// material states once the scene has been prepared for the GPU.

#include <memory>

#include "physics/native_numeric.hpp"

namespace vrel::game {
struct GameContext;
}  // namespace vrel::game

namespace vrel::rendering {

struct RenderScene;
struct NativeGameVisualState;
struct SourceSpriteView;

class GameRenderBridge {
public:
    // Decides once which instances belong to which entity and prepares every
    // named MATERIAL the game can switch to; both references must outlive the bridge.
    GameRenderBridge(RenderScene& scene, game::GameContext& context);
    ~GameRenderBridge();
    GameRenderBridge(const GameRenderBridge&) = delete;
    GameRenderBridge& operator=(const GameRenderBridge&) = delete;

    // Restarts the water MATERIAL when the game applied it again and resumes running water events.
    void advance_material_processes(physics::Var step, physics::Var elapsed);
    // Captures sprite angles and turns each change of an entity's MATERIAL override into its event.
    void reconcile_material_events(physics::Var step);
    // Publishes transforms, flags, poses, materials, skins and body colours into the instances.
    void synchronize();
    // Rebuilds the view-facing sprites, entity alphas and view MATERIAL events for a shown view.
    void synchronize_view(const NativeGameVisualState& visual, const SourceSpriteView& view);

    struct Impl;
    // The bridge's tables, for tests and diagnostics.
    const Impl& tables() const { return *impl_; }
    Impl& tables() { return *impl_; }

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace vrel::rendering
