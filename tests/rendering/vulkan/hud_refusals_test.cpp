// The interface the composition refuses to draw, on lavapipe with the
// validation layer: a canvas that is not positive and finite, quads naming
// image slots the cache lacks, a third HUD mesh, a new HUD mesh indexing past
// its vertices, a HUD mesh whose model, material, lighting or pose is not the
// prepared one. After each refusal the next frame draws the backdrop and the
// mesh again.

#include "composition_fixtures.hpp"
#include "rendering/frame_snapshot.hpp"
#include "rendering/render_scene.hpp"
#include "ui/ui_frame.hpp"

#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

namespace vrel::rendering {
namespace {

// A full-canvas backdrop quad on layer 0 and the HUD mesh on layer 1, over
// two one-texel images.
struct Hud {
    std::array<assets::Image, 2> images;
    std::array<std::uint64_t, 2> revisions{1, 1};
    std::vector<ui::ImageQuad> quads;
    HudMesh base;
    // A copy of the base vertices in storage of its own, so a mesh pointed at it holds the same
    // values as the prepared model but from a different place.
    std::array<assets::Vertex, 4> other_vertices = base.vertices;
    // With the four vertices of the model, index 4 is one past the last.
    std::array<std::uint32_t, 3> index_past_vertices{0, 1, 4};
    // References into base, so a case that edits the material or lighting edits what the mesh
    // points at; they bind only because base is declared above them.
    NativeMaterialState& material = base.material;
    SourceLightingUniforms& lighting = base.lighting;
    // Declared after base, so the single mesh is copied from a base that already exists.
    std::vector<ui::OverlayMesh> meshes{base.mesh};
    // Published as the prepared meshes; empty by default.
    std::vector<ui::OverlayMesh> posed;
    ui::UiFrame frame;

    Hud() {
        for (std::size_t i = 0; i < 2; ++i) {
            images[i].width = 1;
            images[i].height = 1;
            // Each image is one texel of four bytes: {255, 0, 0, 255} for i = 0 and {0, 255, 0,
            // 255} for i = 1.
            images[i].pixels = {static_cast<std::uint8_t>(255 * (1 - i)), static_cast<std::uint8_t>(255 * i), 0, 255};
        }
        ui::ImageQuad backdrop;
        backdrop.width = 320;
        backdrop.height = 240;
        backdrop.u_end = 1;
        backdrop.v_end = 1;
        backdrop.color = {1, 1, 1, 1};
        quads = {backdrop};
        frame.images = images;
        frame.revisions = revisions;
        frame.canvas_width = 320;
        frame.canvas_height = 240;
        frame.world_visible = false;
        publish();
    }
    // The spans the frame hands out after a change of the lists.
    void publish() {
        // A push_back or resize can move a vector's storage, so the spans are taken again after
        // each change of length; a case that only edits meshes[0] in place needs no publish
        // because the span still sees that element.
        frame.quads = quads;
        frame.meshes = meshes;
        frame.prepared_meshes = posed;
    }
};

class HudRefusals : public PreparedEmptyScene {
protected:
    void SetUp() override {
        PreparedEmptyScene::SetUp();
        // Every draw of the fixture includes this HUD, so each refusal below comes from the
        // interface.
        snapshot.ui = &hud.frame;
    }

    // The backdrop and the mesh drawn, without a validation message.
    void expect_drawn() {
        EXPECT_TRUE(scene->draw(snapshot, {}));
        EXPECT_EQ(scene->diagnostics().ui_draw_calls, 2u);
        EXPECT_EQ(scene->diagnostics().ui_mesh_draw_calls, 1u);
        EXPECT_EQ(scene->diagnostics().validation_errors, 0u);
    }

    Hud hud;
};

TEST_F(HudRefusals, RefusedInterfacesLeaveTheNextFrameDrawable) {
    expect_drawn();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float infinity = std::numeric_limits<float>::infinity();
    // A copy of the starting mesh, so a case can rebuild the list from it after another case has
    // changed meshes[0].
    const ui::OverlayMesh mesh = hud.meshes[0];
    struct Case {
        const char* name;
        std::function<void()> spoil;
        std::function<void()> mend;
        const char* message;
    };
    const auto canvas = [&](float width, float height) {
        // The sizes are captured by value because the factory's parameters are gone once the
        // returned lambda runs inside the loop.
        return [&, width, height] {
            hud.frame.canvas_width = width;
            hud.frame.canvas_height = height;
        };
    };
    const auto quad_slot = [&](std::uint32_t slot, float width) {
        return [&, slot, width] {
            // A copy of the backdrop pointed at another slot; a width of 0 makes it an empty quad.
            ui::ImageQuad extra = hud.quads[0];
            extra.image = slot;
            extra.width = width;
            hud.quads.push_back(extra);
            hud.publish();
        };
    };
    const auto one_quad = [&] {
        hud.quads.resize(1);
        hud.publish();
    };
    // Each case has a spoil step, the refusal message it expects and a mend step that brings back
    // the state expect_drawn accepts.
    const std::vector<Case> cases{
        {"a canvas without width", canvas(0, 240), canvas(320, 240),
         "Original UI requires a positive finite authored canvas"},
        {"a canvas of unknown height", canvas(320, nan), canvas(320, 240),
         "Original UI requires a positive finite authored canvas"},
        {"an endless canvas", canvas(infinity, 240), canvas(320, 240),
         "Original UI requires a positive finite authored canvas"},
        {"a quad naming a slot past the images", quad_slot(2, 320), one_quad, "Original UI texture index out of range"},
        {"an empty quad naming a slot past the images", quad_slot(7, 0), one_quad,
         "Original UI texture index out of range"},
        {"three meshes to draw",
         [&] {
             // Three copies of the one mesh, one more than the two allowed.
             hud.meshes.assign(3, mesh);
             hud.publish();
         },
         [&] {
             hud.meshes.resize(1);
             hud.publish();
         },
         "Original HUD exceeds two source view entities"},
        {"a second mesh indexing past its vertices",
         [&] {
             ui::OverlayMesh second = mesh;
             // Indices {0, 1, 4} over the four base vertices, so the last index is out of range.
             second.indices = hud.index_past_vertices;
             hud.meshes.push_back(second);
             hud.publish();
         },
         [&] {
             hud.meshes.resize(1);
             hud.publish();
         },
         "Original HUD model vertex index out of range"},
        {"the mesh's model moved to other vertices", [&] { hud.meshes[0].vertices = hud.other_vertices; },
         [&] { hud.meshes[0].vertices = hud.base.vertices; }, "Original HUD immutable model cache identity changed"},
        {"the mesh's model lost an index",
         [&] { hud.meshes[0].indices = std::span<const std::uint32_t>(hud.base.indices).first(3); },
         [&] { hud.meshes[0].indices = hud.base.indices; }, "Original HUD immutable model cache identity changed"},
        {"no material", [&] { hud.meshes[0].material = nullptr; }, [&] { hud.meshes[0].material = &hud.material; },
         "Original HUD geometry/material/lighting is not prepared"},
        {"no lighting", [&] { hud.meshes[0].lighting = nullptr; }, [&] { hud.meshes[0].lighting = &hud.lighting; },
         "Original HUD geometry/material/lighting is not prepared"},
        {"an image slot past the images", [&] { hud.meshes[0].image = 2; }, [&] { hud.meshes[0].image = 1; },
         "Original HUD geometry/material/lighting is not prepared"},
        {"a material the source never resolved", [&] { hud.material.source_known = false; },
         [&] { hud.material.source_known = true; },
         "Original HUD source material/RGB lighting/draw alpha is unresolved"},
        {"unresolved lighting colour", [&] { hud.lighting.status[0] = 0; }, [&] { hud.lighting.status[0] = 1; },
         "Original HUD source material/RGB lighting/draw alpha is unresolved"},
        {"an unresolved draw alpha", [&] { hud.lighting.options[2] = 0; }, [&] { hud.lighting.options[2] = 4; },
         "Original HUD source material/RGB lighting/draw alpha is unresolved"},
        {"a pose that was not the prepared one",
         [&] {
             // The prepared list is copied before the change, so it keeps pose revision 0 while
             // the drawn mesh carries 5.
             hud.posed = hud.meshes;
             hud.meshes[0].pose_revision = 5;
             hud.publish();
         },
         [&] {
             hud.posed.clear();
             hud.meshes[0].pose_revision = 0;
             hud.publish();
         },
         "Original HUD material/pose was not prepared"},
        {"a drawn mesh that was never prepared",
         [&] {
             // Prepared with the base vertices, drawn with the other ones.
             hud.posed = hud.meshes;
             hud.meshes[0].vertices = hud.other_vertices;
             hud.publish();
         },
         [&] {
             hud.posed.clear();
             hud.meshes[0].vertices = hud.base.vertices;
             hud.publish();
         },
         "Original HUD material/pose was not prepared"},
        {"a drawn mesh on another image than prepared",
         [&] {
             // Prepared on image slot 1, drawn on slot 0.
             hud.posed = hud.meshes;
             hud.meshes[0].image = 0;
             hud.publish();
         },
         [&] {
             hud.posed.clear();
             hud.meshes[0].image = 1;
             hud.publish();
         },
         "Original HUD material/pose was not prepared"},
    };
    // Every refusal is followed by a full frame with the usual counts, which shows the refused
    // frame left nothing behind that breaks the next draw.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.spoil();
        EXPECT_EQ(refusal([&] { scene->draw(snapshot, {}); }), c.message);
        c.mend();
        expect_drawn();
    }

    // An empty quad on a cached slot draws nothing and counts nothing.
    quad_slot(1, 0)();
    // The slot-1 quad of width 0 is in range but adds no draw, so the counts stay at 2 and 1,
    // while the width-0 quad on slot 7 above was still refused.
    expect_drawn();
}

}  // namespace
}  // namespace vrel::rendering
