#pragma once

// The game session's members in the order of their construction; destruction
// runs in reverse, so the render bridge goes before the runtime and the
// collision world before the scene whose world it views.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "app/settings.hpp"
#include "audio/audio.hpp"
#include "game/component_ids.hpp"
#include "game/game_runtime.hpp"
#include "game/input_scenario.hpp"
#include "game/shared_state.hpp"
#include "game/source_effects.hpp"
#include "game/source_view.hpp"
#include "game/visual_state.hpp"
#include "physics/physics_world.hpp"
#include "rendering/frame_snapshot.hpp"
#include "rendering/game_session.hpp"
#include "rendering/material_state.hpp"
#include "rendering/render_bridge.hpp"
#include "rendering/render_scene.hpp"
#include "rendering/source_camera.hpp"
#include "rendering/source_lighting.hpp"
#include "ui/native_ui.hpp"

namespace vrel {

struct GameSession::Impl {
    Impl(const Settings& run_settings, const assets::GpuImageRuntimeContext& context);

    Settings settings;
    std::filesystem::path asset_root;
    game::SharedState shared;
    std::vector<game::VisualState> visuals;
    game::ComponentIds components;
    rendering::RenderScene scene;
    std::uint64_t visibility_revision = 0;
    std::optional<physics::PhysicsWorld> physics;
    std::string audio_device_error;
    std::optional<audio::Audio> mixer;
    std::optional<game::GameRuntime> runtime;
    game::SourceEffects* effects = nullptr;
    std::optional<ui::NativeUi> ui;
    std::optional<rendering::GameRenderBridge> bridge;
    rendering::NativeGameVisualState visual;
    rendering::SourceLightingState lighting;
    rendering::SourceBloomParameters bloom;
    rendering::OriginalGammaRamps gamma;
    std::vector<std::uint8_t> gamma_resource;
    std::optional<game::InputScenario> scenario;
    game::InputSnapshot held_input;
    std::uint64_t completed_frames = 0;
    int gamma_brightness = 0;
    // How many times the gamma table was decoded (for tests).
    std::uint64_t gamma_decodes = 0;
    game::SourceViewSnapshot view;
    rendering::CameraState camera;
    bool world_shown = false;
    bool bloom_on = false;
    int viewport_width = 0;
    int viewport_height = 0;

    void update(game::InputSnapshot input, const ui::MenuInput& menu, double seconds);
    void capture_world(bool publish);
    void refresh_gamma();
    void dispatch(game::UiCommand command, const game::InputSnapshot& input, const game::FrameTiming& timing);
    rendering::FrameSnapshot frame(int width, int height) const;
    std::string diagnostics() const;
};

// The diagnostics object of a component: its entity number and its body's position and angles in raw Q10.
void session_entity_json(std::ostream& out, std::string_view name, std::uint32_t entity,
                         const physics::PhysicsWorld& physics);

}  // namespace vrel
