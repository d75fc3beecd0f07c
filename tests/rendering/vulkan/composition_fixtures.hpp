#pragma once

// Pieces shared by the composition's tests: the text a call is refused with,
// a validated scene with an empty world prepared, and one opaque HUD mesh.

#include "rendering/frame_snapshot.hpp"
#include "rendering/material_state.hpp"
#include "rendering/render_scene.hpp"
#include "rendering/source_lighting.hpp"
#include "ui/ui_frame.hpp"
#include "validated_scene.hpp"

#include <array>
#include <functional>
#include <stdexcept>
#include <string>

namespace vrel::rendering {

// The exact text a call refuses with; empty when it did not throw.
inline std::string refusal(const std::function<void()>& call) {
    try {
        call();
    } catch (const std::runtime_error& error) {
        return error.what();
    }
    return {};
}

// The validated scene with an empty world prepared under the default
// settings, and a snapshot of that world.
class PreparedEmptyScene : public ValidatedVulkanScene {
protected:
    void SetUp() override {
        ValidatedVulkanScene::SetUp();
        if (HasFatalFailure()) return;
        scene->prepare_scene(empty);
        scene->configure_graphics(quality::GraphicSettings{});
        snapshot.scene = &empty;
    }

    RenderScene empty;
    FrameSnapshot snapshot;
};

// A square over the middle of the canvas in the mesh's own clip space,
// opaque, on layer 1, sampling UI image 1, with resolved source lighting.
struct HudMesh {
    std::array<assets::Vertex, 4> vertices{{{{-0.5f, -0.5f, 0.5f}, {0, 0}, {0, 0, 1}},
                                            {{0.5f, -0.5f, 0.5f}, {1, 0}, {0, 0, 1}},
                                            {{0.5f, 0.5f, 0.5f}, {1, 1}, {0, 0, 1}},
                                            {{-0.5f, 0.5f, 0.5f}, {0, 1}, {0, 0, 1}}}};
    std::array<std::uint32_t, 6> indices{0, 1, 2, 0, 2, 3};
    NativeMaterialState material;
    SourceLightingUniforms lighting{};
    ui::OverlayMesh mesh;

    HudMesh() {
        material.source_known = true;
        material.fixed_pass.raster.depth_test = true;
        material.fixed_pass.raster.depth_write = true;
        lighting.worldToView = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        lighting.emissive = {1, 1, 1, 1};
        lighting.diffuse = {1, 1, 1, 1};
        lighting.status[0] = 1;
        lighting.options[1] = 1;
        lighting.options[2] = 4;
        mesh.vertices = vertices;
        mesh.indices = indices;
        mesh.model_to_view = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        mesh.view_projection = mesh.model_to_view;
        mesh.image = 1;
        mesh.layer = 1;
        mesh.material = &material;
        mesh.lighting = &lighting;
        mesh.cull = 1;
    }
    HudMesh(const HudMesh&) = delete;
    HudMesh& operator=(const HudMesh&) = delete;
};

}  // namespace vrel::rendering
