// The user-interface draw order, scissor and push constants of the Vulkan composition.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "rendering/vulkan/vulkan_ui_rules.hpp"

namespace vrel::rendering {
namespace {

using Kind = UiDrawStep::Kind;

// Only layer and sequence are set, the two fields the draw-order cases vary; every other field
// keeps its default.
ui::ImageQuad quad(std::int32_t layer, std::uint32_t sequence) {
    ui::ImageQuad q;
    q.layer = layer;
    q.sequence = sequence;
    return q;
}

// The overlay-mesh counterpart of quad, with the same two ordering fields.
ui::OverlayMesh mesh(std::int32_t layer, std::uint32_t sequence) {
    ui::OverlayMesh m;
    m.layer = layer;
    m.sequence = sequence;
    return m;
}

// The cases show the rule: layers ascend, within a layer the higher sequence draws first, and on a
// tie of layer and sequence the mesh draws before the quad; each step names its kind and the index
// into its own input, so quads (0,7),(0,2) with mesh (0,5) give quad 0, mesh 0, quad 1.
TEST(VulkanUiRules, DrawSequenceMergesQuadsAndMeshesBySourceNodeOrder) {
    struct Case {
        std::string name;
        std::vector<ui::ImageQuad> quads;
        std::vector<ui::OverlayMesh> meshes;
        std::vector<UiDrawStep> expected;
    };
    const std::vector<Case> cases{
        {"equal sequences within a layer are allowed",
         {quad(0, 5), quad(0, 5), quad(1, 9)},
         {},
         {{Kind::quad, 0}, {Kind::quad, 1}, {Kind::quad, 2}}},
        {"a mesh goes before a quad of equal layer and sequence",
         {quad(0, 3)},
         {mesh(0, 3)},
         {{Kind::mesh, 0}, {Kind::quad, 0}}},
        {"a quad with a greater sequence goes first",
         {quad(0, 7), quad(0, 2)},
         {mesh(0, 5)},
         {{Kind::quad, 0}, {Kind::mesh, 0}, {Kind::quad, 1}}},
        {"lower layers first",
         {quad(0, 1), quad(2, 1)},
         {mesh(1, 0), mesh(1, 0)},
         {{Kind::quad, 0}, {Kind::mesh, 0}, {Kind::mesh, 1}, {Kind::quad, 1}}},
        {"meshes only", {}, {mesh(-1, 0)}, {{Kind::mesh, 0}}},
    };
    // The output starts with a stale entry and is reused across cases, so the exact comparisons
    // prove ui_draw_sequence replaces the vector's contents instead of appending.
    std::vector<UiDrawStep> steps{{Kind::quad, 99}};
    for (const Case& c : cases) {
        ui_draw_sequence(c.quads, c.meshes, steps);
        EXPECT_EQ(steps, c.expected) << c.name;
    }

    // Each input must already be in draw order: a rising sequence within a layer (4 then 5, or 1
    // then 2) or a falling layer (1 then 0) is refused.
    const std::vector<std::pair<std::vector<ui::ImageQuad>, std::vector<ui::OverlayMesh>>> refused{
        {{quad(0, 4), quad(0, 5)}, {}},
        {{quad(1, 0), quad(0, 0)}, {}},
        {{}, {mesh(0, 1), mesh(0, 2)}},
    };
    for (const auto& [quads, meshes] : refused) {
        try {
            ui_draw_sequence(quads, meshes, steps);
            ADD_FAILURE() << "accepted";
        } catch (const std::runtime_error& error) {
            // In these cases the out-of-order vector is the only non-empty one, so an empty mesh
            // list means the quads were refused.
            EXPECT_STREQ(error.what(), meshes.empty() ? "Original UI quads are not source-node ordered"
                                                      : "Original HUD meshes are not source-node ordered");
        }
    }
}

TEST(VulkanUiRules, ScissorOfTheFittedCanvas) {
    // Fitting 640 x 480 into 1280 x 720 yields scale 1.5, so the canvas covers 960 x 720 and the
    // scissor starts (1280 - 960) / 2 = 160 pixels in.
    const ui::Viewport wide = ui::Viewport::fit(1280, 720, 640.0f, 480.0f);
    EXPECT_EQ(wide.scale, 1.5f);
    const VkRect2D scissor = ui_scissor(wide, 1280, 720);
    EXPECT_EQ(scissor.offset.x, 160);
    EXPECT_EQ(scissor.offset.y, 0);
    EXPECT_EQ(scissor.extent.width, 960u);
    EXPECT_EQ(scissor.extent.height, 720u);

    // Fractional placements round outwards and stay inside the extent.
    const ui::Viewport odd{10.5f, 0.25f, 300.25f, 239.9f, 0.5f};
    // Left 10.5 floors to 10; right 10.5 + 300.25 = 310.75 rounds up to 311 and is clamped to the
    // 310 extent, giving width 300; top 0.25 floors to 0 and bottom 0.25 + 239.9 = 240.15 rounds
    // up to 241, clamped to 240.
    const VkRect2D clipped = ui_scissor(odd, 310, 240);
    EXPECT_EQ(clipped.offset.x, 10);
    EXPECT_EQ(clipped.offset.y, 0);
    EXPECT_EQ(clipped.extent.width, 300u);
    EXPECT_EQ(clipped.extent.height, 240u);
}

// Where the quad's matrix puts a unit-quad corner, in pixels of the extent.
std::array<float, 2> corner_pixel(const RasterPushConstants& block, float u, float v, float width, float height) {
    const auto& m = block.model;
    // Reads the model as a column-major 4 x 4 matrix applied to (u, v, 0, 1); the z column does
    // not affect x or y.
    const float x = m[0] * u + m[4] * v + m[12];
    const float y = m[1] * u + m[5] * v + m[13];
    // Maps clip space to pixels: -1 lands on 0 and 1 on the full width or height, with y growing
    // downwards as the expected corners show.
    return {(x + 1.0f) * 0.5f * width, (y + 1.0f) * 0.5f * height};
}

TEST(VulkanUiRules, QuadMatrixMapsTheUnitQuadOntoTheCanvasRectangle) {
    ui::ImageQuad q;
    q.x = 10.0f;
    q.y = 20.0f;
    q.width = 64.0f;
    q.height = 32.0f;
    q.u_start = 0.0f;
    q.v_start = 0.25f;
    q.u_end = 1.0f;
    q.v_end = 0.75f;
    q.color = {1.0f, 0.5f, 0.25f, 0.75f};
    // Canvas and extent are both 320 x 240, so one canvas unit is one pixel with no offset and the
    // corners are the quad's own edges: 10 + 64 = 74 and 20 + 32 = 52.
    const ui::Viewport exact = ui::Viewport::fit(320, 240, 320.0f, 240.0f);
    // The last argument scales the texture coordinates: u from 0 to 1 times 0.5 and v from 0.25 to
    // 0.75 times 2 give the rectangle 0, 0.5, 0.5, 1.5 checked below.
    const RasterPushConstants block = ui_quad_push_constants(q, exact, 320, 240, {0.5f, 2.0f});
    const std::vector<std::pair<std::array<float, 2>, std::array<float, 2>>> corners{
        {{0, 0}, {10, 20}}, {{1, 0}, {74, 20}}, {{1, 1}, {74, 52}}, {{0, 1}, {10, 52}}};
    for (const auto& [unit, pixel] : corners) {
        const auto at = corner_pixel(block, unit[0], unit[1], 320.0f, 240.0f);
        EXPECT_NEAR(at[0], pixel[0], 1e-4f);
        EXPECT_NEAR(at[1], pixel[1], 1e-4f);
    }
    // The remaining fields take fixed values for a quad: no pass, overlay mode or cascade, unit
    // pass scale and alpha, no alpha reference, and 1 on the z and w diagonal.
    EXPECT_EQ(block.tint, q.color);
    EXPECT_EQ(block.texture_rect, (std::array<float, 4>{0.0f, 0.5f, 0.5f, 1.5f}));
    EXPECT_EQ(block.pass_index, 0u);
    EXPECT_EQ(block.overlay_mode, 0u);
    EXPECT_EQ(block.user_word, 0u);
    EXPECT_EQ(block.cascade, 0u);
    EXPECT_EQ(block.pass_scale, (std::array<float, 2>{1.0f, 1.0f}));
    EXPECT_EQ(block.alpha, 1.0f);
    EXPECT_EQ(block.alpha_reference, 0.0f);
    EXPECT_EQ(block.model[10], 1.0f);
    EXPECT_EQ(block.model[15], 1.0f);

    // A quarter turn about the centre in a letterboxed 640 x 480 canvas.
    q.rotation = std::numbers::pi_v<float> / 2.0f;
    const ui::Viewport boxed = ui::Viewport::fit(1280, 720, 640.0f, 480.0f);
    const RasterPushConstants turned = ui_quad_push_constants(q, boxed, 1280, 720, {1.0f, 1.0f});
    // The quad's centre (10 + 32, 20 + 16) in canvas units, scaled by 1.5 and shifted by the
    // 160-pixel letterbox, is (223, 54); the rotation turns about this point, so it does not move.
    const float cx = 160.0f + (10.0f + 32.0f) * 1.5f;
    const float cy = (20.0f + 16.0f) * 1.5f;
    const auto centre = corner_pixel(turned, 0.5f, 0.5f, 1280.0f, 720.0f);
    EXPECT_NEAR(centre[0], cx, 1e-3f);
    EXPECT_NEAR(centre[1], cy, 1e-3f);
    // The unit quad's top edge (width 64 canvas units) now runs downwards.
    const auto top_left = corner_pixel(turned, 0.0f, 0.0f, 1280.0f, 720.0f);
    const auto top_right = corner_pixel(turned, 1.0f, 0.0f, 1280.0f, 720.0f);
    EXPECT_NEAR(top_right[0] - top_left[0], 0.0f, 1e-3f);
    // The 64-unit edge becomes 64 * 1.5 = 96 pixels of pure y displacement, so a positive quarter
    // turn carries the quad's x axis onto the downward y axis.
    EXPECT_NEAR(top_right[1] - top_left[1], 96.0f, 1e-3f);
}

TEST(VulkanUiRules, MeshPushConstants) {
    NativeMaterialState material;
    material.ambient = {0.1f, 0.2f, 0.3f, 0.4f};
    material.alpha = 0.6f;
    ui::OverlayMesh m;
    m.material = &material;
    m.source_flags = 0x1234;
    // Distinct entries 0 to 15 make the equality below show the matrix is copied element for
    // element, not transposed.
    for (int i = 0; i < 16; ++i) m.model_to_view[i] = static_cast<float>(i);
    RasterState state;
    state.blend = true;
    state.texture_alpha_only = true;
    state.alpha_reference = 0.5f;
    // This state is expected to give overlay mode 2 and cascade 1, and the scale pair becomes the
    // far corner of a texture rectangle starting at 0, 0.
    const RasterPushConstants block = ui_mesh_push_constants(m, state, {0.5f, 0.25f});
    EXPECT_EQ(block.model, m.model_to_view);
    EXPECT_EQ(block.tint, material.ambient);
    EXPECT_EQ(block.texture_rect, (std::array<float, 4>{0.0f, 0.0f, 0.5f, 0.25f}));
    EXPECT_EQ(block.overlay_mode, 2u);
    EXPECT_EQ(block.user_word, 0x1234u);
    EXPECT_EQ(block.cascade, 1u);
    EXPECT_EQ(block.alpha, 0.6f);
    EXPECT_EQ(block.alpha_reference, 0.5f);
    state.blend = false;
    // Without blending the material alpha of 0.6 is replaced by 1.
    EXPECT_EQ(ui_mesh_push_constants(m, state, {1.0f, 1.0f}).alpha, 1.0f);
}

}  // namespace
}  // namespace vrel::rendering

namespace vrel::rendering {
namespace {

// One GPU image of `format` with a full chain of tightly packed levels from `width` x `height`.
assets::GpuImage gpu_image(assets::GpuImageFormat format, std::uint32_t width, std::uint32_t height,
                           std::uint32_t levels) {
    assets::GpuImage image;
    image.width = width;
    image.height = height;
    image.format = format;
    // The format's block edge and block size drive the packing: a 5 x 3 BC1 level rounds up to 2
    // blocks by 1.
    const UiGpuFormat vulkan = ui_gpu_format(format);
    std::uint64_t offset = 0;
    for (std::uint32_t k = 0; k < levels; ++k) {
        // Each level halves with rounding down and never drops below 1, so 5 x 3 is followed by 2
        // x 1.
        const std::uint32_t w = std::max(width >> k, 1u);
        const std::uint32_t h = std::max(height >> k, 1u);
        const std::uint64_t row = std::uint64_t{(w + vulkan.block_edge - 1) / vulkan.block_edge} * vulkan.block_bytes;
        const std::uint64_t bytes = row * ((h + vulkan.block_edge - 1) / vulkan.block_edge);
        // Levels are packed back to back with no alignment, so this is the unaligned input
        // gpu_level_layout has to realign.
        image.levels.push_back({w, h, offset, bytes, row, bytes});
        offset += bytes;
    }
    // Storage is exactly the sum of the level sizes, zero-filled.
    image.storage.assign(offset, 0);
    return image;
}

// Returns the thrown message, or "no error" when nothing is thrown, so the refusal cases compare
// plain strings.
std::string layout_failure(const assets::GpuImage& image) {
    try {
        gpu_level_layout(image);
    } catch (const std::exception& error) {
        return error.what();
    }
    return "no error";
}

TEST(VulkanUiRules, GpuLevelLayoutAlignsEachLevelForItsFormat) {
    // A 5 x 3 BC1 level is two blocks wide and one high: 16 bytes; the 2 x 1
    // level after it starts on the next multiple of 8.
    const GpuLevelLayout bc1 = gpu_level_layout(gpu_image(assets::GpuImageFormat::bc1, 5, 3, 2));
    EXPECT_EQ(bc1.offsets, (std::vector<std::uint64_t>{0, 16}));
    EXPECT_EQ(bc1.total, 24u);
    // RGB565 levels of 6, 2 bytes... start on multiples of 4.
    const GpuLevelLayout packed = gpu_level_layout(gpu_image(assets::GpuImageFormat::rgb565, 3, 1, 2));
    // The 3 x 1 level's 6 bytes end at 6, so the 1 x 1 level starts at 8 and the total is 8 + 2 =
    // 10.
    EXPECT_EQ(packed.offsets, (std::vector<std::uint64_t>{0, 8}));
    EXPECT_EQ(packed.total, 10u);
    // At 8 x 8, 2 x 2 blocks of 16 bytes take 64, then the 4 x 4, 2 x 2 and 1 x 1 levels each take
    // one 16-byte block at 64, 80 and 96.
    const GpuLevelLayout bc3 = gpu_level_layout(gpu_image(assets::GpuImageFormat::bc3, 8, 8, 4));
    EXPECT_EQ(bc3.offsets, (std::vector<std::uint64_t>{0, 64, 80, 96}));
}

TEST(VulkanUiRules, GpuLevelLayoutRefusals) {
    struct Case {
        const char* name;
        assets::GpuImage image;
        const char* message;
    };
    std::vector<Case> cases;
    // Built as RGBA8 first because gpu_image itself looks up the format; only afterwards is the
    // format replaced.
    auto unknown = gpu_image(assets::GpuImageFormat::rgba8, 4, 4, 1);
    unknown.format = static_cast<assets::GpuImageFormat>(6);
    cases.push_back({"format 6", unknown, "Unknown source UI GPU image format"});
    cases.push_back({"no levels", gpu_image(assets::GpuImageFormat::rgba8, 4, 4, 0), "Invalid original UI GPU image"});
    // Six faces are refused even though the levels themselves are valid.
    auto cube = gpu_image(assets::GpuImageFormat::rgba8, 4, 4, 1);
    cube.faces = 6;
    cases.push_back({"six faces", cube, "Invalid original UI GPU image"});
    auto excess = gpu_image(assets::GpuImageFormat::rgba8, 2, 2, 2);
    // A 2 x 2 chain already ends at 1 x 1, so a copied third level is one too many.
    excess.levels.push_back(excess.levels.back());
    cases.push_back({"a level after 1 x 1", excess, "Source GPU image has excess levels"});
    auto pitch = gpu_image(assets::GpuImageFormat::bc1, 8, 8, 1);
    // An 8 x 8 BC1 level is two blocks per row, 16 bytes, so a pitch of 32 is refused.
    pitch.levels[0].row_pitch = 32;
    cases.push_back({"wrong pitch", pitch, "Invalid original UI GPU image level/pitch"});
    auto outside = gpu_image(assets::GpuImageFormat::rgba8, 4, 4, 1);
    // A 4 x 4 RGBA8 level needs 4 * 4 * 4 = 64 bytes, one more than the storage now holds.
    outside.storage.resize(63);
    cases.push_back({"level outside the storage", outside, "Invalid original UI GPU image level/pitch"});
    auto halved = gpu_image(assets::GpuImageFormat::rgba8, 4, 4, 2);
    // The level after 4 x 4 must be 2 x 2, so a width of 1 is refused.
    halved.levels[1].width = 1;
    cases.push_back({"a level not halved", halved, "Invalid original UI GPU image"});
    for (const Case& c : cases) EXPECT_EQ(layout_failure(c.image), c.message) << c.name;
}

TEST(VulkanUiRules, LogicalSizeOfFittedImages) {
    assets::GpuImage plain = gpu_image(assets::GpuImageFormat::rgba8, 64, 32, 1);
    // Without a derivation the logical size is the image size and nothing is flagged.
    const UiLogicalSize own = ui_logical_size(plain);
    EXPECT_FALSE(own.flagged);
    EXPECT_EQ(own.width, 64u);
    EXPECT_EQ(own.height, 32u);

    // 100 x 60 of content in a 128 x 64 surface: addressed in that part of it.
    assets::GpuImage fitted = gpu_image(assets::GpuImageFormat::rgba8, 128, 64, 1);
    fitted.derivation.emplace();
    fitted.derivation->content_width = 100;
    fitted.derivation->content_height = 60;
    // Content smaller than its surface is flagged, with the content as the logical size and the
    // whole surface kept as the nominal size.
    const UiLogicalSize part = ui_logical_size(fitted);
    EXPECT_TRUE(part.flagged);
    EXPECT_EQ(part.width, 100u);
    EXPECT_EQ(part.height, 60u);
    EXPECT_EQ(part.nominal_width, 128u);
    EXPECT_EQ(part.nominal_height, 64u);

    // Once the content is marked as filling the surface, its smaller size no longer raises the
    // flag.
    fitted.derivation->fills_surface = true;
    EXPECT_FALSE(ui_logical_size(fitted).flagged);
}

}  // namespace
}  // namespace vrel::rendering
