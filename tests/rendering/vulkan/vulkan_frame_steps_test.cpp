// Steps of the Vulkan frame around the scene pass on small hand-made scenes,
// on lavapipe with the validation layer: the copies of animated vertices and
// of tangents made after preparation, the environment cubes the diagnostics
// report, and the shadow map the composition's sets bind.

#include "app/quality/graphics_resolution.hpp"
#include "assets/gpu_image_construction.hpp"
#include "assets/image.hpp"
#include "composition_fixtures.hpp"
#include "rendering/frame_snapshot.hpp"
#include "rendering/render_scene.hpp"
#include "rendering/vulkan/quality_passes.hpp"
#include "rendering/vulkan/vulkan_composite.hpp"
#include "rendering/vulkan/vulkan_scene.hpp"
#include "rendering/vulkan/vulkan_scene_impl.hpp"
#include "ui/ui_frame.hpp"
#include "validated_scene.hpp"

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vrel::rendering {

namespace {

class VulkanFrameSteps : public ValidatedVulkanScene {
protected:
    // Wraps the scene in a snapshot with nothing else set: no instances, visual state or
    // interface. It returns what draw reports.
    bool draw(const RenderScene& render) {
        FrameSnapshot frame;
        frame.scene = &render;
        return scene->draw(frame, {});
    }
};

std::vector<assets::Vertex> triangle_vertices() {
    // A unit right triangle in the z = 0 plane. Its three 32-byte vertices are the 96 bytes a pose
    // copy moves later.
    return {{{0, 0, 0}, {0, 0}, {0, 0, 1}}, {{1, 0, 0}, {1, 0}, {0, 0, 1}}, {{0, 1, 0}, {0, 1}, {0, 0, 1}}};
}

// The batch keeps raw pointers into the vectors, so they must outlive it and must not reallocate.
SceneBatch batch_of(const std::vector<assets::Vertex>& vertices, const std::vector<std::uint32_t>& indices) {
    SceneBatch batch;
    batch.vertices = vertices.data();
    batch.vertex_count = vertices.size();
    batch.indices = indices.data();
    batch.index_count = indices.size();
    return batch;
}

// One triangle with a grey 4x4 texture the scene references; the batch points
// into the arrays held here, so the struct stays where it was made.
struct TexturedTriangle {
    std::vector<assets::Vertex> vertices = triangle_vertices();
    std::vector<std::uint32_t> indices{0, 1, 2};
    RenderScene render;

    TexturedTriangle() {
        render.batches.push_back(batch_of(vertices, indices));
        assets::Image picture;
        picture.width = 4;
        picture.height = 4;
        // A 4x4 RGBA picture is 64 bytes; every byte is 0x80, which makes it grey.
        picture.pixels.assign(4 * 4 * 4, 0x80);
        // The GPU image and the CPU copy are pushed in the same order, so texture index 0 names
        // both, and index 0 is the one referenced.
        render.gpu_images.push_back(assets::gpu_image_from_image(picture, {}));
        render.textures.push_back(picture);
        render.referenced_textures = {0};
    }
    // A copy would hold a batch whose pointers still lead into the original's vectors.
    TexturedTriangle(const TexturedTriangle&) = delete;
    TexturedTriangle& operator=(const TexturedTriangle&) = delete;
};

// One triangle whose tangents a binding generates after the renderer took
// the scene (as the game does once a material asks for them), and a second
// triangle whose vertices a pose rewrites.
struct AnimatedScene {
    RenderScene scene;
    std::vector<assets::Vertex> static_vertices = triangle_vertices();
    std::vector<std::uint32_t> indices{0, 1, 2};

    AnimatedScene() {
        // The posed batch reads this copy, not static_vertices, so editing pose_vertices[0]
        // changes only what batch 1 draws.
        scene.pose_vertices.push_back(static_vertices);
        TangentBinding binding;
        binding.vertices = static_vertices.data();
        binding.vertex_count = static_vertices.size();
        binding.indices = indices.data();
        binding.index_count = indices.size();
        // The binding serves batch 0 only. At preparation it holds no tangents yet.
        binding.batches = {0};
        scene.tangent_bindings.push_back(binding);
        SceneBatch generated = batch_of(static_vertices, indices);
        generated.tangent_binding = 0;
        // The posed batch starts as a copy of batch 0, then gets its own vertex pointer and loses
        // the tangent binding. Only batch 0 waits for tangents.
        SceneBatch posed = generated;
        posed.vertices = scene.pose_vertices[0].data();
        posed.tangent_binding.reset();
        scene.batches = {generated, posed};
    }

    SceneBatch& generated() { return scene.batches[0]; }
    SceneBatch& posed() { return scene.batches[1]; }

    // Three tangents of (1, 0, 0, 1) are pointed at by batch 0. The revision increment is what
    // tells the renderer to copy them on the next draw.
    void generate_tangents() {
        TangentBinding& binding = scene.tangent_bindings[0];
        binding.tangents.assign(3, {1.0f, 0.0f, 0.0f, 1.0f});
        binding.generated = true;
        generated().tangents = binding.tangents.data();
        generated().tangent_count = binding.tangents.size();
        generated().tangent_source = 2;
        ++generated().revision;
    }
};

TEST_F(VulkanFrameSteps, TangentsAndPosesMadeAfterPreparationAreCopiedOnce) {
    AnimatedScene animated;
    scene->prepare_scene(animated.scene);
    scene->configure_graphics(quality::GraphicSettings{});
    ASSERT_EQ(impl->cached_batches.size(), 2u);
    // Tangent staging must exist after preparation even though the binding is still empty, or the
    // later tangents would have nowhere to go.
    ASSERT_NE(impl->cached_batches[0].tangent_staging.mapped, nullptr) << "the binding's tangents come later";
    ASSERT_NE(impl->cached_batches[1].pose_staging.mapped, nullptr);

    // These read the counters at call time, so each check sees the totals after the latest draw.
    const auto copies = [&] { return impl->diagnostics.frame_upload_copies; };
    const auto bytes = [&] { return impl->diagnostics.frame_upload_bytes; };
    // The first draw is a baseline, and later counts are checked relative to it.
    ASSERT_TRUE(draw(animated.scene));
    const std::uint64_t first_copies = copies();
    const std::uint64_t first_bytes = bytes();

    // Generated tangents: one copy of three 16-byte tangents.
    animated.generate_tangents();
    ASSERT_TRUE(draw(animated.scene));
    EXPECT_EQ(copies(), first_copies + 1);
    // 3 tangents × 4 floats × 4 bytes = 48 bytes, in a single copy.
    EXPECT_EQ(bytes(), first_bytes + 48);
    // Reads the mapped staging directly: components 0 and 3 of the first tangent must both be 1.
    const auto* staged = static_cast<const float*>(impl->cached_batches[0].tangent_staging.mapped);
    EXPECT_EQ(staged[0], 1.0f);
    EXPECT_EQ(staged[3], 1.0f);

    // A new pose: one copy of three 32-byte vertices.
    animated.scene.pose_vertices[0][1].position = {2.0f, 0.0f, 0.0f};
    ++animated.posed().revision;
    ASSERT_TRUE(draw(animated.scene));
    EXPECT_EQ(copies(), first_copies + 2);
    // 3 vertices × 32 bytes = 96, on top of the 48 from the tangents.
    EXPECT_EQ(bytes(), first_bytes + 48 + 96);

    // Once submitted, the batches hold their revisions: an unchanged frame copies nothing.
    ASSERT_TRUE(draw(animated.scene));
    EXPECT_EQ(copies(), first_copies + 2);
    // The cached revisions now equal the scene's, and that equality is what lets the third frame
    // copy nothing.
    EXPECT_EQ(impl->cached_batches[0].tangent_revision, animated.generated().revision);
    EXPECT_EQ(impl->cached_batches[1].vertex_revision, animated.posed().revision);
}

TEST_F(VulkanFrameSteps, AnimationThatBreaksTheCachedAllocationsEndsTheFrame) {
    struct Case {
        const char* name;
        void (*edit)(AnimatedScene&);
        const char* expected;
    };
    // Static, so the captureless function-pointer lambdas can reach them and the pointers stay
    // valid for every case.
    static std::vector<assets::Vertex> elsewhere(3);
    static std::vector<std::array<float, 2>> short_uv(2);
    const Case cases[] = {
        {"moved vertices", [](AnimatedScene& a) { a.posed().vertices = elsewhere.data(); },
         "Shared animation changed immutable mesh topology"},
        {"index beyond the vertices", [](AnimatedScene& a) { a.indices[2] = 3; },
         "Shared animation index exceeds vertex allocation"},
        {"second UVs of another count",
         [](AnimatedScene& a) {
             // Two second-UV entries for three vertices.
             a.posed().uv1 = short_uv.data();
             a.posed().uv1_count = short_uv.size();
         },
         "Shared animation auxiliary UV vertex count mismatch"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AnimatedScene animated;
        // A fresh scene per case, so a draw that throws leaves the fixture's scene as it was.
        VulkanScene fresh(window, false, 0, false);
        fresh.prepare_scene(animated.scene);
        fresh.configure_graphics(quality::GraphicSettings{});
        c.edit(animated);
        // Bumping the revision makes the draw try the copy that the edit has broken.
        ++animated.posed().revision;
        FrameSnapshot frame;
        frame.scene = &animated.scene;
        // If draw does not throw, this text remains, and the comparison fails with it.
        std::string message = "no error";
        try {
            fresh.draw(frame, {});
        } catch (const std::exception& error) {
            message = error.what();
        }
        EXPECT_EQ(message, c.expected);
        // A refused frame must not also raise a validation-layer error.
        EXPECT_EQ(VulkanSceneAccess::impl(fresh).validation_error_count.load(), 0u);
    }
}

// A frame whose only copies are the composition's (a new interface image)
// times its upload section like a frame of animated copies; an unchanged
// frame after it times none.
TEST_F(VulkanFrameSteps, TheCompositionsCopiesAloneTimeTheUploadSection) {
    RenderScene render;
    scene->prepare_scene(render);
    scene->configure_graphics(quality::GraphicSettings{});
    // Without GPU timing, the sample counter below would not show whether the upload section was
    // timed.
    ASSERT_TRUE(impl->diagnostics.gpu_timing_available);
    assets::Image picture;
    picture.width = 2;
    picture.height = 2;
    picture.pixels.assign(2 * 2 * 4, 0x80);
    const std::uint64_t revision = 1;
    ui::ImageQuad quad;
    quad.width = 16;
    quad.height = 16;
    quad.u_end = 1;
    quad.v_end = 1;
    quad.color = {1, 1, 1, 1};
    ui::UiFrame ui;
    ui.canvas_width = 320;
    ui.canvas_height = 240;
    // Each interface field is a pointer and a count of one: one image, its revision and one quad
    // that draws it.
    ui.images = {&picture, 1};
    ui.revisions = {&revision, 1};
    ui.quads = {&quad, 1};
    FrameSnapshot frame;
    frame.scene = &render;
    frame.ui = &ui;

    const std::uint64_t copies = impl->diagnostics.frame_upload_copies;
    ASSERT_TRUE(scene->draw(frame, {}));
    ASSERT_GT(impl->diagnostics.frame_upload_copies, copies) << "the image is copied in the frame";
    // Taken after the first draw. The count must rise by exactly one by the end of the second draw
    // and stay there through the third, unchanged frame.
    const std::uint64_t samples = impl->diagnostics.upload_gpu_samples;
    ASSERT_TRUE(scene->draw(frame, {}));
    EXPECT_EQ(impl->diagnostics.upload_gpu_samples, samples + 1);
    ASSERT_TRUE(scene->draw(frame, {}));
    EXPECT_EQ(impl->diagnostics.upload_gpu_samples, samples + 1);
}

// Two batches over one vertex array: the second borrows the first one's
// buffer. A sprite named after preparation makes those vertices animate, but
// their owner was prepared without a staging buffer, so the borrower's new
// revision cannot be copied and the frame is refused.
TEST_F(VulkanFrameSteps, ABorrowedVertexArrayWhoseOwnerHasNoStagingIsRefused) {
    const std::vector<assets::Vertex> vertices = triangle_vertices();
    const std::vector<std::uint32_t> indices{0, 1, 2};
    RenderScene render;
    // Both batches point at the same vertex vector, so the second borrows the first one's buffer
    // instead of owning one.
    render.batches = {batch_of(vertices, indices), batch_of(vertices, indices)};
    scene->prepare_scene(render);
    scene->configure_graphics(quality::GraphicSettings{});
    ASSERT_FALSE(impl->cached_batches[1].owns_vertices);
    // Nothing animated at preparation, so the owner got no pose staging.
    ASSERT_EQ(impl->cached_batches[0].pose_staging.mapped, nullptr);
    ASSERT_TRUE(draw(render));

    // The sprite names batch 0 only after preparation. The revision bump on batch 1 then asks for
    // a copy that the owner has no staging buffer to take.
    SourceSprite sprite;
    sprite.batch = 0;
    render.sprites.push_back(sprite);
    ++render.batches[1].revision;
    EXPECT_EQ(refusal([&] { draw(render); }), "Shared animation changed immutable vertex allocation");
    EXPECT_EQ(impl->validation_error_count.load(), 0u);
}

// Shadow casters and materials the frame cannot prove, with raster shadows
// on: each is left out or reported with the frame's reason, never refused.
TEST_F(VulkanFrameSteps, UnprovenCastersAndMaterialsAreReportedNotRefused) {
    const std::string excluded = "Raster shadow casters with unproven source draw transparency are excluded";
    const std::string no_receiver = "Original Normal/cube artistic SUN has no proven physical shadow-receiver binding";
    const std::string unproven =
        "Original material requires unproven source lighting, constants, textures or vertex channels";
    TexturedTriangle triangle;
    RenderScene& render = triangle.render;
    // The sampler values {0, 0, 0, 1, 1} end in 1, the explicit-filter value that the last test
    // shows gives no inherited-filter reason.
    Instance proven;
    proven.material.textures[0] = 0;
    proven.material.fixed_pass.sampler = {0, 0, 0, 1, 1};
    proven.material.passes[0].sampler = {0, 0, 0, 1, 1};
    render.instances.push_back(proven);
    scene->prepare_scene(render);
    quality::GraphicSettings settings;
    settings.preset = quality::Preset::custom;
    settings.shadows = quality::ShadowQuality::high;
    scene->configure_graphics(settings);
    // The caster checks below only mean something while raster shadows run.
    ASSERT_TRUE(impl->raster_shadows_active());

    struct Case {
        const char* name;
        std::function<void(Instance&, FrameSnapshot&)> edit;
        std::uint64_t incomplete_casters;
        std::string quality_reason;
        std::string material_reason;
    };
    const std::vector<Case> cases{
        {"a proven world caster", [](Instance&, FrameSnapshot&) {}, 0, "", ""},
        {"an object mesh nothing proves opaque",
         [](Instance& i, FrameSnapshot&) { i.kind = instance_kind::object_mesh; }, 1, excluded, unproven},
        {"a normal-mapped material without a known sun",
         [](Instance& i, FrameSnapshot& f) {
             i.material.technique = MaterialTechnique::normal_optim;
             f.material_effects = true;
         },
         0, no_receiver, unproven},
        {"a material without its base texture", [](Instance& i, FrameSnapshot&) { i.material.textures[0].reset(); }, 0,
         "", unproven},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case edits a copy of the instances, so no edit leaks into later cases.
        std::vector<Instance> instances = render.instances;
        FrameSnapshot frame;
        frame.scene = &render;
        // Material effects are off by default; only the normal-mapped case turns them on.
        frame.material_effects = false;
        c.edit(instances[0], frame);
        frame.instances = instances.data();
        frame.instance_count = instances.size();
        // Cleared so that a reason left by the previous case cannot satisfy an empty expectation.
        impl->diagnostics.quality_fallback_reason.clear();
        ASSERT_TRUE(scene->draw(frame, {}));
        EXPECT_EQ(impl->diagnostics.incomplete_shadow_casters, c.incomplete_casters);
        // The shadow fallback bit must be set exactly when a quality reason is expected.
        EXPECT_EQ((scene->resolved_quality().fallbacks & quality::fallback_shadows) != 0, !c.quality_reason.empty());
        EXPECT_EQ(impl->diagnostics.quality_fallback_reason, c.quality_reason);
        EXPECT_EQ(impl->diagnostics.source_material_fallback_reason, c.material_reason);
        // Slot 0 casts whenever no caster is incomplete. This holds even in the normal-mapped
        // case, which reports a quality reason but excludes nothing.
        EXPECT_EQ(impl->material_slots[0].casts_shadow, c.incomplete_casters == 0)
            << "an excluded caster draws no shadow";
    }
}

// Sprites whose raster state the frame does not know are left out of the
// scene and its shadow casters and reported: the first reason of the span, both
// unknown-cache counts, and a list of at most 64 named sprites beside the
// full total.
TEST_F(VulkanFrameSteps, OmittedSpritesAreLeftOutAndListedUpToTheCap) {
    // In the cases below, sprite_unknown 1 gives the flags reason, 2 the Euler reason and 3 both,
    // while 0 gives none.
    const std::string flags = "source per-draw private sprite cache flags are unknown";
    const std::string euler = "source conditional sprite Euler cache is unknown";
    const std::string both = "source per-draw private sprite cache flags and conditional Euler cache are unknown";
    TexturedTriangle triangle;
    RenderScene& render = triangle.render;
    scene->prepare_scene(render);
    quality::GraphicSettings settings;
    settings.preset = quality::Preset::custom;
    settings.shadows = quality::ShadowQuality::high;
    scene->configure_graphics(settings);
    ASSERT_TRUE(impl->raster_shadows_active());

    // A world sprite with a proven material, so that a drawn one casts a shadow.
    const auto sprite = [](std::uint32_t unknown, const char* source, std::optional<std::uint32_t> entity) {
        Instance instance;
        instance.material.textures[0] = 0;
        instance.material.fixed_pass.sampler = {0, 0, 0, 1, 1};
        instance.material.passes[0].sampler = {0, 0, 0, 1, 1};
        instance.sprite = true;
        instance.sprite_unknown = unknown;
        instance.source = source;
        instance.entity = entity;
        return instance;
    };
    const auto drawn_sprite = [&] {
        Instance instance = sprite(0, "drawn.spr", 1);
        instance.sprite_raster_known = true;
        return instance;
    };
    // Removed and hidden sprites are expected to be skipped without counting as omissions: their
    // case expects a total of 0.
    const auto removed_sprite = [&] {
        Instance instance = sprite(1, "removed.spr", 2);
        instance.removed = true;
        return instance;
    };
    const auto hidden_sprite = [&] {
        Instance instance = sprite(1, "hidden.spr", 3);
        instance.flags = entity_flag::invisible;
        return instance;
    };
    // Seventy sprites, each with both cache bits set. That exceeds the 64-entry list, so the case
    // expects a total of 70, 64 entries and truncated.
    std::vector<Instance> seventy;
    for (std::uint32_t e = 0; e < 70; ++e) seventy.push_back(sprite(3, "tree.spr", e));

    struct Case {
        const char* name;
        std::vector<Instance> instances;
        std::uint64_t world_draws;
        std::string reason;
        std::uint64_t private_flags_unknown;
        std::uint64_t euler_unknown;
        std::uint64_t total;
        std::size_t entries;
        std::string first_entry;
        bool truncated;
    };
    const std::vector<Case> cases{
        {"a sprite whose raster state is known", {drawn_sprite()}, 1, "", 0, 0, 0, 0, "", false},
        {"one omitted sprite beside a drawn one",
         {sprite(2, "lamp.spr", 5), drawn_sprite()},
         1,
         euler,
         0,
         1,
         1,
         1,
         R"({"source_entity":5,"source":"lamp.spr","reason":")" + euler + "\"}",
         false},
        {"an omitted sprite without a reason before one with",
         {sprite(0, "plain.spr", 7), sprite(1, "flag.spr", std::nullopt)},
         0,
         flags,
         1,
         0,
         2,
         1,
         R"({"source_entity":null,"source":"flag.spr","reason":")" + flags + "\"}",
         true},
        {"removed and hidden sprites", {removed_sprite(), hidden_sprite()}, 0, "", 0, 0, 0, 0, "", false},
        {"seventy omitted sprites", seventy, 0, both, 70, 70, 70, 64,
         R"({"source_entity":0,"source":"tree.spr","reason":")" + both + "\"}", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FrameSnapshot frame;
        frame.scene = &render;
        frame.instances = c.instances.data();
        frame.instance_count = c.instances.size();
        frame.material_effects = false;
        ASSERT_TRUE(scene->draw(frame, {}));
        EXPECT_EQ(impl->diagnostics.world_draw_calls, c.world_draws);
        std::uint64_t casters = 0;
        // Counts the slots that cast, one for each instance index. Only drawn sprites may cast.
        for (std::size_t i = 0; i < c.instances.size(); ++i) casters += impl->material_slots[i].casts_shadow ? 1 : 0;
        EXPECT_EQ(casters, c.world_draws) << "only a drawn sprite casts a shadow";
        EXPECT_EQ(impl->diagnostics.source_sprite_fallback_reason, c.reason);
        EXPECT_EQ(impl->diagnostics.sprite_private_flags_unknown, c.private_flags_unknown);
        EXPECT_EQ(impl->diagnostics.sprite_cached_euler_unknown, c.euler_unknown);

        const std::string json = scene->diagnostics_json();
        const std::string key = "\"source_sprite_omissions\":";
        const std::size_t at = json.find(key);
        ASSERT_NE(at, std::string::npos) << json;
        // Everything after the key. The head covers its start through the first entry; the tail
        // covers its closing fields.
        const std::string omissions = json.substr(at + key.size());
        const std::string head = "{\"total_omitted\":" + std::to_string(c.total) + ",\"entries\":[" + c.first_entry;
        const std::string tail = std::string("],\"list_truncated\":") + (c.truncated ? "true" : "false") + "}}";
        EXPECT_EQ(omissions.substr(0, head.size()), head);
        // std::min guards against an omissions string shorter than the tail.
        EXPECT_EQ(omissions.substr(omissions.size() - std::min(omissions.size(), tail.size())), tail);
        // Counts entries by occurrences of the "source_entity" key.
        std::size_t entries = 0;
        for (auto e = omissions.find("\"source_entity\""); e != std::string::npos;
             e = omissions.find("\"source_entity\"", e + 1))
            ++entries;
        EXPECT_EQ(entries, c.entries);
    }
}

// A scene that uses one six-face texture: with physically based shading its
// environment is prepared, and the diagnostics count it.
TEST_F(VulkanFrameSteps, TheDiagnosticsCountThePreparedEnvironments) {
    RenderScene render;
    assets::Image cube;
    cube.width = 8;
    cube.height = 8;
    cube.faces = 6;
    // Six 8x8 RGBA faces: 8 × 8 × 6 × 4 bytes.
    cube.pixels.assign(8 * 8 * 6 * 4, 0x80);
    render.gpu_images.push_back(assets::gpu_image_from_image(cube, {}));
    render.textures.push_back(cube);
    render.referenced_textures = {0};
    scene->prepare_scene(render);
    quality::GraphicSettings settings;
    settings.preset = quality::Preset::enhanced;
    scene->configure_graphics(settings);
    // The enhanced preset must resolve to physically based shading, or no environment would be
    // prepared.
    ASSERT_TRUE(scene->resolved_quality().pbr);
    ASSERT_TRUE(draw(render));
    EXPECT_EQ(impl->environments.size(), 1u);
    // The trailing comma keeps a count such as 10 from matching.
    EXPECT_NE(scene->diagnostics_json().find("\"native_environment_cubes\":1,"), std::string::npos);
}

// The composition's sets bind the cascade shadow map while raster shadows
// run, and the default map otherwise; rebuilt cascades are bound anew.
TEST_F(VulkanFrameSteps, TheCompositionBindsTheCascadeMapWhileShadowsRun) {
    RenderScene render;
    scene->prepare_scene(render);
    // Draws one frame, then returns the view the composition binds as its shadow map, or a null
    // handle when there is no composition.
    const auto bound = [&] {
        EXPECT_TRUE(draw(render));
        return impl->composite != nullptr ? impl->composite->shadow_map().imageView : VK_NULL_HANDLE;
    };
    quality::GraphicSettings settings;
    settings.preset = quality::Preset::custom;
    settings.shadows = quality::ShadowQuality::high;
    scene->configure_graphics(settings);
    ASSERT_NE(impl->quality_passes, nullptr);
    ASSERT_NE(impl->quality_passes->shadow_view(), VK_NULL_HANDLE);
    EXPECT_EQ(bound(), impl->quality_passes->shadow_view());
    // The cascade map is bound in its read-only depth layout.
    EXPECT_EQ(impl->composite->shadow_map().imageLayout, VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL);

    settings.shadows = quality::ShadowQuality::off;
    scene->configure_graphics(settings);
    // With shadows off, the default shadow map is bound instead.
    EXPECT_EQ(bound(), impl->default_shadow_map.view);

    // Going back to shadows after off rebuilds the cascades, and the new view must be the one
    // bound.
    settings.shadows = quality::ShadowQuality::low;
    scene->configure_graphics(settings);
    ASSERT_NE(impl->quality_passes->shadow_view(), VK_NULL_HANDLE);
    EXPECT_EQ(bound(), impl->quality_passes->shadow_view());
}

// The report's material reason for what a draw's textures cannot prove: a
// fitted texture with padding around its picture or inexact filtered levels,
// else a sampler that inherits its filter.
TEST_F(VulkanFrameSteps, TheMaterialReasonNamesUnprovenTexturesAndInheritedFilters) {
    const std::string padding =
        "Original texture padding or encoded postfilter output is unproven; native provided pixels are not claimed "
        "bit-exact";
    const std::string inherited =
        "Original inherited sampler filtering is not recovered; native sampling is reported, not source parity";
    TexturedTriangle triangle;
    RenderScene& render = triangle.render;
    Instance instance;
    instance.material.textures[0] = 0;
    render.instances.push_back(instance);
    scene->prepare_scene(render);
    scene->configure_graphics(quality::GraphicSettings{});
    // The scene must start with no texture reason, so each case's reason comes only from its own
    // edits.
    ASSERT_TRUE(impl->texture_fallback_reason.empty()) << impl->texture_fallback_reason;

    struct Case {
        const char* name;
        std::optional<assets::GpuImageDerivation> derivation;
        std::uint8_t filter_set;
        std::string expected;
    };
    // A proven derivation fills the surface and has exact filtered levels. Each variant clears one
    // of the two.
    assets::GpuImageDerivation proven;
    proven.fills_surface = true;
    proven.postfilter_exact = true;
    assets::GpuImageDerivation padded = proven;
    padded.fills_surface = false;
    assets::GpuImageDerivation inexact = proven;
    inexact.postfilter_exact = false;
    // An unfitted texture (nullopt) proves nothing and reports nothing. The padding reason wins
    // over the inherited filter when both apply.
    const Case cases[] = {
        {"not fitted, explicit filter", std::nullopt, 1, ""},
        {"fitted and proven, explicit filter", proven, 1, ""},
        {"fitted with padding", padded, 1, padding},
        {"fitted with inexact filtered levels", inexact, 1, padding},
        {"proven, inherited filter", proven, 0, inherited},
        {"padding and an inherited filter", padded, 0, padding},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case edits the prepared scene in place, with no new preparation. The last sampler
        // value is 1 for an explicit filter and 0 for an inherited one.
        render.gpu_images[0].derivation = c.derivation;
        render.instances[0].material.fixed_pass.sampler = {0, 0, 0, 1, c.filter_set};
        FrameSnapshot frame;
        frame.scene = &render;
        frame.instances = render.instances.data();
        frame.instance_count = render.instances.size();
        frame.material_effects = false;
        ASSERT_TRUE(scene->draw(frame, {}));
        EXPECT_EQ(impl->diagnostics.source_material_fallback_reason, c.expected);
    }
}

}  // namespace
}  // namespace vrel::rendering
