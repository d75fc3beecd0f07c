// The composition on lavapipe: an interface quad over a hidden world lands on
// exact pixels, the gamma ramp maps every channel through its table, GPU
// images keep their block format or fall back to RGBA8, and a HUD mesh draws
// among the quads.

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "assets/gpu_image_construction.hpp"
#include "composition_fixtures.hpp"
#include "rendering/frame_snapshot.hpp"
#include "rendering/render_scene.hpp"
#include "rendering/source_lighting.hpp"
#include "rendering/vulkan/vulkan_scene.hpp"
#include "rendering/vulkan/vulkan_scene_impl.hpp"
#include "support/opengl/ppm_image.hpp"
#include "support/temp_dir.hpp"
#include "ui/ui_frame.hpp"

namespace vrel::rendering {

namespace {

using test::Rgb;

class VulkanCompositionTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("VREL_VULKAN_VALIDATION", "1", 1);
        ASSERT_TRUE(SDL_Init(SDL_INIT_VIDEO)) << SDL_GetError();
        window = SDL_CreateWindow("vulkan composition", 320, 240, SDL_WINDOW_VULKAN);
        ASSERT_NE(window, nullptr) << SDL_GetError();
    }
    void TearDown() override {
        if (window != nullptr) SDL_DestroyWindow(window);
        SDL_Quit();
    }

    SDL_Window* window = nullptr;
};

TEST_F(VulkanCompositionTest, QuadPixelsAndGammaRamps) {
    test::TempDir dir("vulkan-composition");
    VulkanScene scene(window, false, 0, false);
    RenderScene empty;
    scene.prepare_scene(empty);
    scene.configure_graphics(quality::GraphicSettings{});

    // A 2 x 2 image: red, green over blue, white; drawn 64 x 32 at (10, 20) with nearest filtering.
    assets::Image image;
    image.width = 2;
    image.height = 2;
    image.pixels = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
    const std::uint64_t revision = 1;
    ui::ImageQuad quad;
    quad.x = 10;
    quad.y = 20;
    quad.width = 64;
    quad.height = 32;
    quad.u_end = 1;
    quad.v_end = 1;
    quad.color = {1, 1, 1, 1};
    ui::UiFrame ui;
    ui.images = {&image, 1};
    ui.revisions = {&revision, 1};
    ui.quads = {&quad, 1};
    ui.canvas_width = 320;
    ui.canvas_height = 240;
    ui.world_visible = false;
    FrameSnapshot snapshot;
    snapshot.scene = &empty;
    snapshot.ui = &ui;

    const auto draw = [&](const char* name) {
        EXPECT_TRUE(scene.draw(snapshot, dir / name));
        return test::read_ppm(dir / name);
    };
    const test::PpmImage plain = draw("plain.ppm");
    EXPECT_EQ(scene.diagnostics().ui_draw_calls, 1u);
    EXPECT_EQ(scene.diagnostics().gamma_passes, 0u);
    const std::vector<std::pair<std::array<int, 2>, Rgb>> expected{
        {{10, 20}, {255, 0, 0}}, {{41, 35}, {255, 0, 0}}, {{42, 20}, {0, 255, 0}},     {{73, 35}, {0, 255, 0}},
        {{10, 36}, {0, 0, 255}}, {{41, 51}, {0, 0, 255}}, {{42, 36}, {255, 255, 255}}, {{73, 51}, {255, 255, 255}},
        {{9, 20}, {0, 0, 0}},    {{74, 20}, {0, 0, 0}},   {{10, 19}, {0, 0, 0}},       {{10, 52}, {0, 0, 0}},
    };
    for (const auto& [at, colour] : expected) EXPECT_EQ(plain.at(at[0], at[1]), colour) << at[0] << ',' << at[1];

    // The identity ramp changes nothing; an inverting one inverts every channel.
    OriginalGammaRamps ramps;
    for (std::size_t i = 0; i < 256; ++i) {
        for (std::size_t c = 0; c < 3; ++c) {
            ramps.identity[c][i] = static_cast<std::uint16_t>(i * 257);
            ramps.corrected[c][i] = static_cast<std::uint16_t>(65535 - i * 257);
        }
    }
    snapshot.gamma = &ramps;
    const test::PpmImage identity = draw("identity.ppm");
    EXPECT_EQ(identity.pixels, plain.pixels);
    EXPECT_EQ(scene.diagnostics().gamma_passes, 1u);
    ramps.use_corrected = true;
    const test::PpmImage inverted = draw("inverted.ppm");
    for (const auto& [at, colour] : expected) {
        const Rgb inverse{static_cast<std::uint8_t>(255 - colour[0]), static_cast<std::uint8_t>(255 - colour[1]),
                          static_cast<std::uint8_t>(255 - colour[2])};
        EXPECT_EQ(inverted.at(at[0], at[1]), inverse) << at[0] << ',' << at[1];
    }

    // A changed image revision reaches the screen.
    image.pixels[0] = 0;
    image.pixels[1] = 128;
    const std::uint64_t next = 2;
    ui.revisions = {&next, 1};
    ramps.use_corrected = false;
    EXPECT_EQ(draw("changed.ppm").at(10, 20), (Rgb{0, 128, 0}));
    EXPECT_EQ(scene.diagnostics().validation_errors, 0u);
}

// A DDS file of one 4 x 4 DXT5 block of opaque pure red: both alpha
// endpoints 255, both colour endpoints red.
void write_red_dxt5(const std::filesystem::path& path) {
    std::vector<std::uint8_t> bytes(128, 0);
    const auto put = [&](std::size_t at, std::uint32_t value) {
        for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
    };
    put(0, 0x20534444);  // "DDS "
    put(4, 124);         // header size
    put(8, 0x1 | 0x2 | 0x4 | 0x1000 | 0x80000);
    put(12, 4);           // height
    put(16, 4);           // width
    put(20, 16);          // linear size
    put(76, 32);          // pixel format size
    put(80, 0x4);         // four-character code
    put(84, 0x35545844);  // "DXT5"
    put(108, 0x1000);     // texture
    const std::uint8_t block[16] = {255, 255, 0, 0, 0, 0, 0, 0, 0x00, 0xF8, 0x00, 0xF8, 0, 0, 0, 0};
    bytes.insert(bytes.end(), block, block + 16);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A BC3 interface image keeps its format where the device samples it and is
// decoded to RGBA8 on a device without BC compression; both show red.
TEST_F(VulkanCompositionTest, BlockCompressedImagesKeepTheirFormatOrFallBack) {
    test::TempDir dir("vulkan-composition-bc");
    write_red_dxt5(dir / "red.dds");
    assets::Image logical;
    const assets::GpuImage gpu = assets::load_gpu_image(dir / "red.dds", logical, {});
    ASSERT_EQ(gpu.format, assets::GpuImageFormat::bc3);
    const assets::GpuImage* gpu_images[1] = {&gpu};
    ui::ImageQuad quad;
    quad.width = 320;
    quad.height = 240;
    quad.u_end = 1;
    quad.v_end = 1;
    quad.color = {1, 1, 1, 1};
    ui::UiFrame ui;
    ui.images = {&logical, 1};
    ui.gpu_images = {gpu_images, 1};
    ui.quads = {&quad, 1};
    ui.canvas_width = 320;
    ui.canvas_height = 240;
    ui.world_visible = false;
    RenderScene empty;
    FrameSnapshot snapshot;
    snapshot.scene = &empty;
    snapshot.ui = &ui;

    for (const bool bc : {true, false}) {
        VulkanScene scene(window, false, 0, false);
        {
            // What a device without the feature reports; the composition reads it when it is built.
            VulkanScene::Impl& impl = VulkanSceneAccess::impl(scene);
            const VulkanDispatchScope scope(impl.dispatch);
            impl.texture_compression_bc = bc;
            impl.composite.reset();
        }
        scene.prepare_scene(empty);
        scene.configure_graphics(quality::GraphicSettings{});
        const auto path = dir / (bc ? "bc.ppm" : "fallback.ppm");
        ASSERT_TRUE(scene.draw(snapshot, path));
        EXPECT_EQ(test::read_ppm(path).at(160, 120), (Rgb{255, 0, 0})) << bc;
        const VulkanBackendDiagnostics& counts = scene.diagnostics();
        EXPECT_EQ(counts.ui_bc_images, bc ? 1u : 0u);
        EXPECT_EQ(counts.ui_rgba8_images, bc ? 0u : 1u);
        EXPECT_EQ(counts.ui_precision_fallback_images, bc ? 0u : 1u);
        EXPECT_EQ(counts.validation_errors, 0u);
    }
}

// A posed mesh of the HUD: a square over the middle of the canvas in the
// mesh's own clip space, drawn on a higher layer than a full-canvas quad.
TEST_F(VulkanCompositionTest, HudMeshDrawsAmongTheQuads) {
    test::TempDir dir("vulkan-composition-mesh");
    VulkanScene scene(window, false, 0, false);
    RenderScene empty;
    scene.prepare_scene(empty);
    scene.configure_graphics(quality::GraphicSettings{});

    std::array<assets::Image, 2> images;
    for (std::size_t i = 0; i < 2; ++i) {
        images[i].width = 1;
        images[i].height = 1;
        images[i].pixels =
            i == 0 ? std::vector<std::uint8_t>{255, 0, 0, 255} : std::vector<std::uint8_t>{0, 255, 0, 255};
    }
    const std::array<std::uint64_t, 2> revisions{1, 1};
    ui::ImageQuad backdrop;
    backdrop.image = 0;
    backdrop.width = 320;
    backdrop.height = 240;
    backdrop.u_end = 1;
    backdrop.v_end = 1;
    backdrop.color = {1, 1, 1, 1};

    HudMesh hud;
    ui::OverlayMesh& mesh = hud.mesh;
    std::array<assets::Vertex, 4>& vertices = hud.vertices;
    NativeMaterialState& material = hud.material;

    ui::UiFrame ui;
    ui.images = images;
    ui.revisions = revisions;
    ui.quads = {&backdrop, 1};
    ui.meshes = {&mesh, 1};
    ui.canvas_width = 320;
    ui.canvas_height = 240;
    ui.world_visible = false;
    FrameSnapshot snapshot;
    snapshot.scene = &empty;
    snapshot.ui = &ui;

    ASSERT_TRUE(scene.draw(snapshot, dir / "mesh.ppm"));
    const test::PpmImage image = test::read_ppm(dir / "mesh.ppm");
    EXPECT_EQ(image.at(160, 120), (Rgb{0, 255, 0}));
    EXPECT_EQ(image.at(85, 65), (Rgb{0, 255, 0}));
    EXPECT_EQ(image.at(75, 120), (Rgb{255, 0, 0}));
    EXPECT_EQ(image.at(160, 55), (Rgb{255, 0, 0}));
    EXPECT_EQ(scene.diagnostics().ui_mesh_draw_calls, 1u);
    EXPECT_EQ(scene.diagnostics().ui_draw_calls, 2u);

    // A new pose uploads the moved vertices; an unchanged one draws the uploaded ones.
    for (assets::Vertex& v : vertices) v.position[0] += 0.5f;
    mesh.pose_revision = 1;
    ASSERT_TRUE(scene.draw(snapshot, dir / "posed.ppm"));
    const test::PpmImage moved_image = test::read_ppm(dir / "posed.ppm");
    EXPECT_EQ(moved_image.at(100, 120), (Rgb{255, 0, 0}));
    EXPECT_EQ(moved_image.at(200, 120), (Rgb{0, 255, 0}));
    ASSERT_TRUE(scene.draw(snapshot, dir / "again.ppm"));
    EXPECT_EQ(test::read_ppm(dir / "again.ppm").pixels, moved_image.pixels);

    // A blending material that writes depth is none of the source's HUD variants.
    material.fixed_pass.raster.blend = true;
    EXPECT_THROW(
        {
            try {
                scene.draw(snapshot, {});
            } catch (const std::runtime_error& error) {
                EXPECT_STREQ(error.what(), "Original HUD raster state is outside the recovered source VIEW variants");
                throw;
            }
        },
        std::runtime_error);
    EXPECT_EQ(scene.diagnostics().validation_errors, 0u);
}

}  // namespace
}  // namespace vrel::rendering
