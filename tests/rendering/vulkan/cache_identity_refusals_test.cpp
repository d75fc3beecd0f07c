// The composition's image caches refuse what would silently change their
// fixed identity, on lavapipe with the validation layer: an interface or
// particle image list that moves or shrinks, revisions or GPU records that
// do not line up with the images, a slot's GPU record exchanged or dropped,
// a precision-fallback slot asked to change and a video frame of another
// size. Each refusal leaves the caches as they were: the next frame uploads
// nothing and counts the same images.

#include "assets/gpu_image_construction.hpp"
#include "composition_fixtures.hpp"
#include "game/effects_frame.hpp"
#include "rendering/frame_snapshot.hpp"
#include "rendering/render_scene.hpp"
#include "ui/ui_frame.hpp"

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace vrel::rendering {
namespace {

assets::Image solid(std::uint32_t size, std::uint8_t red) {
    assets::Image image;
    image.width = size;
    image.height = size;
    for (std::uint32_t i = 0; i < size * size; ++i) image.pixels.insert(image.pixels.end(), {red, 64, 0, 255});
    return image;
}

class CacheIdentityRefusals : public PreparedEmptyScene {};

TEST_F(CacheIdentityRefusals, RefusedChangesLeaveTheCachesBuilt) {
    // Slot 0 a live image (the menu video), slot 1 built from a GPU record
    // that asks for the decoded precision fallback.
    std::array<assets::Image, 2> images{solid(1, 255), solid(2, 128)};
    std::array<assets::Image, 2> moved = images;
    std::array<std::uint64_t, 2> revisions{1, 1};
    assets::GpuImage fallback = assets::gpu_image_from_image(images[1], {});
    fallback.transcoded = true;
    const assets::GpuImage other = fallback;
    std::array<const assets::GpuImage*, 2> gpu_images{nullptr, &fallback};
    std::vector<ui::ImageQuad> quads(2);
    for (std::uint32_t i = 0; i < 2; ++i) {
        quads[i].image = i;
        quads[i].x = 40.0f * i;
        quads[i].width = 32;
        quads[i].height = 32;
        quads[i].u_end = 1;
        quads[i].v_end = 1;
        quads[i].color = {1, 1, 1, 1};
    }
    ui::UiFrame ui;
    ui.canvas_width = 320;
    ui.canvas_height = 240;
    ui.quads = quads;
    const auto publish_ui = [&] {
        ui.images = images;
        ui.revisions = revisions;
        ui.gpu_images = gpu_images;
    };
    publish_ui();

    // One particle image under an empty particle frame.
    const assets::Image particle = solid(2, 32);
    const assets::Image moved_particle = particle;
    game::EffectsFrame effects;
    effects.textures = &particle;
    effects.texture_count = 1;
    effects.revision = 1;

    snapshot.ui = &ui;
    snapshot.effects = &effects;
    ASSERT_TRUE(scene->draw(snapshot, {}));
    ASSERT_EQ(scene->diagnostics().ui_draw_calls, 2u);
    ASSERT_EQ(scene->diagnostics().ui_rgba8_images, 2u);
    ASSERT_EQ(scene->diagnostics().ui_precision_fallback_images, 1u);

    struct Case {
        const char* name;
        std::function<void()> spoil;
        std::function<void()> mend;
        const char* message;
        std::uint64_t copies_after;  // image copies of the mended frame
    };
    const std::vector<Case> cases{
        {"the interface images moved", [&] { ui.images = moved; }, publish_ui,
         "Original immutable image cache identity changed", 0},
        {"an interface image fewer",
         [&] {
             ui.images = std::span<const assets::Image>(images).first(1);
             ui.revisions = std::span<const std::uint64_t>(revisions).first(1);
             ui.gpu_images = std::span<const assets::GpuImage* const>(gpu_images).first(1);
         },
         publish_ui, "Original immutable image cache identity changed", 0},
        {"a revision fewer than images", [&] { ui.revisions = std::span<const std::uint64_t>(revisions).first(1); },
         publish_ui, "Original image/revision cache mismatch", 0},
        {"a GPU record fewer than images",
         [&] { ui.gpu_images = std::span<const assets::GpuImage* const>(gpu_images).first(1); }, publish_ui,
         "Original UI GPU records are not aligned with bitmap slots", 0},
        {"another GPU record for a slot", [&] { gpu_images[1] = &other; }, [&] { gpu_images[1] = &fallback; },
         "Original immutable UI GPU cache identity changed", 0},
        {"the GPU records dropped", [&] { ui.gpu_images = {}; }, publish_ui,
         "Original immutable UI GPU cache identity changed", 0},
        {"a live GPU record for a slot that had none", [&] { gpu_images[0] = &other; },
         [&] { gpu_images[0] = nullptr; }, "Original immutable UI GPU cache identity changed", 0},
        {"the precision fallback's slot changes", [&] { revisions[1] = 2; }, [&] { revisions[1] = 1; },
         "Immutable source GPU precision fallback became a dynamic image", 0},
        {"a video frame of another size",
         [&] {
             images[0] = solid(2, 255);
             revisions[0] = 2;
         },
         [&] { images[0] = solid(1, 0); }, "Original video changed cached image dimensions/storage", 1},
        {"the particle images moved", [&] { effects.textures = &moved_particle; },
         [&] { effects.textures = &particle; }, "Original immutable image cache identity changed", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.spoil();
        EXPECT_EQ(refusal([&] { scene->draw(snapshot, {}); }), c.message);
        c.mend();
        const std::uint64_t copies = scene->diagnostics().frame_upload_copies;
        EXPECT_TRUE(scene->draw(snapshot, {}));
        EXPECT_EQ(scene->diagnostics().frame_upload_copies - copies, c.copies_after);
        EXPECT_EQ(scene->diagnostics().ui_draw_calls, 2u);
        EXPECT_EQ(scene->diagnostics().ui_rgba8_images, 2u);
        EXPECT_EQ(scene->diagnostics().ui_precision_fallback_images, 1u);
        EXPECT_EQ(scene->diagnostics().validation_errors, 0u);
    }
}

// Interface images the cache cannot build refuse the frame and leave no
// cache behind, so a valid list is built afterwards; a GPU record of that
// list whose size changes under a new revision is refused again.
TEST_F(CacheIdentityRefusals, ImagesTheCacheCannotHoldAreRefused) {
    assets::Image no_pixels = solid(2, 255);
    no_pixels.pixels.resize(4);
    assets::Image excess_level;
    excess_level.width = 1;
    excess_level.height = 1;
    excess_level.pixels = {255, 64, 0, 255};
    excess_level.levels = {{1, 1, 0}};
    excess_level.lower_level_bytes.assign(4, 255);
    const assets::Image valid = solid(2, 128);
    assets::GpuImage record = assets::gpu_image_from_image(valid, {});
    const std::array<const assets::GpuImage*, 1> records{&record};
    std::uint64_t revision = 1;
    ui::ImageQuad quad;
    quad.width = 32;
    quad.height = 32;
    quad.u_end = 1;
    quad.v_end = 1;
    quad.color = {1, 1, 1, 1};
    ui::UiFrame ui;
    ui.canvas_width = 320;
    ui.canvas_height = 240;
    snapshot.ui = &ui;

    // More slots than the descriptor pool's counts can address; the list is
    // refused on its length before any slot is read.
    const std::size_t too_many = UINT32_MAX / 24 + 1;
    struct Case {
        const char* name;
        std::span<const assets::Image> images;
        const char* message;
    };
    const Case cases[] = {
        {"pixels short of the size", {&no_pixels, 1}, "Invalid original UI/effect RGBA image"},
        {"a level below one texel", {&excess_level, 1}, "Original image has excess mip levels"},
        {"too many images", {&valid, too_many}, "Too many original UI/effect textures"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ui.images = c.images;
        ui.quads = {};
        EXPECT_EQ(refusal([&] { scene->draw(snapshot, {}); }), c.message);
        EXPECT_EQ(scene->diagnostics().ui_rgba8_images, 0u);
    }

    ui.images = {&valid, 1};
    ui.revisions = {&revision, 1};
    ui.gpu_images = records;
    ui.quads = {&quad, 1};
    ASSERT_TRUE(scene->draw(snapshot, {}));
    EXPECT_EQ(scene->diagnostics().ui_draw_calls, 1u);
    EXPECT_EQ(scene->diagnostics().ui_rgba8_images, 1u);
    EXPECT_EQ(scene->diagnostics().ui_precision_fallback_images, 0u);

    record = assets::gpu_image_from_image(solid(4, 128), {});
    revision = 2;
    EXPECT_EQ(refusal([&] { scene->draw(snapshot, {}); }),
              "Original UI GPU image changed cached dimensions/format/levels");
    EXPECT_EQ(scene->diagnostics().validation_errors, 0u);
}

}  // namespace
}  // namespace vrel::rendering
