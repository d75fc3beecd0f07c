#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "assets/animation.hpp"
#include "assets/model.hpp"
#include "assets/vertex.hpp"
#include "physics/native_numeric.hpp"
#include "rendering/material_state.hpp"
#include "rendering/source_lighting.hpp"
#include "ui/resources.hpp"
#include "ui/ui_frame.hpp"

namespace vrel::game {
struct SharedState;
}

namespace vrel::ui {

// The speed gauge's two posed meshes: the fill model swept by its "Frame"
// animation and the needle sprite turned by the needle roll. It checks once
// that both resources are exactly the authored ones, then re-poses the fill
// only when its animation sample changes and re-turns the needle only when
// its roll changes, so the renderers re-upload only real changes.
class HudMeshes {
public:
    using Var = physics::Var;

    static constexpr std::size_t fill_mesh = 0;
    static constexpr std::size_t needle_mesh = 1;
    // The HUD's visibility flags that hide each mesh.
    static constexpr std::size_t fill_hidden_flag = 12;
    static constexpr std::size_t needle_hidden_flag = 13;

    // Registers the model and images; before the resources load.
    explicit HudMeshes(Resources& resources);
    HudMeshes(const HudMeshes&) = delete;
    HudMeshes& operator=(const HudMeshes&) = delete;

    // Builds both meshes once the resources have loaded; a second call does nothing.
    void initialize();
    // Once per update, after the HUD has turned the needle; reads the HUD's
    // mesh-hidden flags (12 the fill, 13 the needle).
    void update(const game::SharedState& state, const std::array<bool, 16>& visible);

    // ---- State; the interface and the tests read it as it stands.
    Resources& resources;
    std::uint32_t fill_model = 0;
    std::uint32_t fill_image = 0;
    std::uint32_t needle_image = 0;
    const assets::ModelGroup* fill_group = nullptr;
    std::vector<assets::Vertex> fill_vertices;
    std::array<assets::Vertex, 4> needle_vertices{};
    std::array<OverlayMesh, 2> gauge_meshes{};
    std::array<rendering::NativeMaterialState, 2> mesh_materials{};
    std::array<rendering::SourceLightingUniforms, 2> mesh_lighting{};
    assets::AnimationSample last_sample{};
    Var last_fill_frame;
    Var last_needle_roll;
    std::uint64_t draw_first = 0;
    std::uint64_t draw_count = 0;
    bool initialized = false;

private:
    void check_fill(const assets::Model& model) const;
    void build_fill();
    void build_needle();
    void build_material(std::size_t mesh);
};

}  // namespace vrel::ui
