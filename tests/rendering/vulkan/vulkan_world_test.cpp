// The synthetic world drawn by the Vulkan scene on lavapipe beside the OpenGL
// renderer's capture of the same frame on llvmpipe, with the validation layer
// counting errors: the plain world, the world with particles and the source
// bloom, the sun shadows of the flower on both renderers, and a normal-mapped
// ground whose tangents the game makes after the renderers took the scene.

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "game/effects_frame.hpp"
#include "rendering/opengl/frame_capture.hpp"
#include "rendering/opengl/inspection_scene.hpp"
#include "rendering/opengl/original_composition.hpp"
#include "rendering/scene_instances.hpp"
#include "rendering/vulkan/vulkan_scene.hpp"
#include "support/game/effects_frame_views.hpp"
#include "support/opengl/gl_test_context.hpp"
#include "support/opengl/ppm_image.hpp"
#include "support/opengl/synthetic_frame.hpp"
#include "support/temp_dir.hpp"

namespace vrel::rendering {
namespace {

constexpr int width = 320;
constexpr int height = 240;

// Pixels whose colours differ by more than `fuzz` of the full range (the
// distance ImageMagick's compare -fuzz measures), as a fraction of all pixels.
double differing_fraction(const test::PpmImage& a, const test::PpmImage& b, double fuzz) {
    std::size_t differing = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const test::Rgb p = a.at(x, y);
            const test::Rgb q = b.at(x, y);
            double sum = 0.0;
            for (int c = 0; c < 3; ++c) {
                const double d = (static_cast<double>(p[c]) - q[c]) / 255.0;
                sum += d * d;
            }
            if (std::sqrt(sum / 3.0) > fuzz) ++differing;
        }
    }
    return static_cast<double>(differing) / (width * height);
}

// The Vulkan capture in `dir`, checked against OpenGL's capture of the same
// frame beside it: at most 2 % of the pixels may differ by more than 5 %.
// VREL_KEEP_CAPTURES=<dir> keeps both, their names ending in `suffix`.
test::PpmImage vulkan_capture_beside_opengl(const std::filesystem::path& dir, const std::string& suffix) {
    const test::PpmImage opengl = test::read_ppm(dir / "opengl.ppm");
    test::PpmImage vulkan = test::read_ppm(dir / "vulkan.ppm");
    const double differing = differing_fraction(opengl, vulkan, 0.05);
    ::testing::Test::RecordProperty("differing_fraction", std::to_string(differing));
    EXPECT_LE(differing, 0.02);
    if (const char* keep = std::getenv("VREL_KEEP_CAPTURES")) {
        for (const std::string name : {"opengl", "vulkan"})
            std::filesystem::copy_file(dir / (name + ".ppm"), std::filesystem::path(keep) / (name + suffix + ".ppm"),
                                       std::filesystem::copy_options::overwrite_existing);
    }
    return vulkan;
}

TEST(VulkanWorld, DrawsTheSyntheticWorldAsOpenGLDoes) {
    ::setenv("VREL_VULKAN_VALIDATION", "1", 1);
    test::TempDir dir("vulkan-world");
    const auto frame = test::synthetic_frame(width, height);

    {
        test::GlTestContext context(width, height);
        opengl::InspectionScene scene(frame->scene, context.gl(), nullptr);
        glClearColor(0.025f, 0.03f, 0.045f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        scene.draw(frame->snapshot);
        opengl::capture_ppm(dir / "opengl.ppm", width, height);
    }

    ASSERT_TRUE(SDL_Init(SDL_INIT_VIDEO)) << SDL_GetError();
    SDL_Window* window = SDL_CreateWindow("vulkan world", width, height, SDL_WINDOW_VULKAN);
    ASSERT_NE(window, nullptr) << SDL_GetError();
    {
        VulkanScene scene(window, false, 0, false);
        scene.prepare_scene(frame->scene);
        scene.configure_graphics(quality::GraphicSettings{});
        ASSERT_TRUE(scene.draw(frame->snapshot, dir / "vulkan.ppm"));
        // Every drawable instance draws its one pass, and the six sky faces theirs.
        EXPECT_EQ(scene.diagnostics().material_draw_calls, scene.diagnostics().world_draw_calls +
                                                               scene.diagnostics().mesh_draw_calls +
                                                               scene.diagnostics().image_draw_calls + 6);
        EXPECT_EQ(scene.diagnostics().validation_errors, 0u);
    }
    SDL_DestroyWindow(window);
    SDL_Quit();

    const test::PpmImage vulkan = vulkan_capture_beside_opengl(dir.path(), "");
    // The sky above the horizon and the ground below it, not the clear colour.
    EXPECT_NE(vulkan.at(160, 10), vulkan.at(160, 230));
    EXPECT_NE(vulkan.at(160, 10), (test::Rgb{6, 8, 11}));
}

// Three particle quads in front of the camera: an opaque-blended red one on
// the left, an additive blue one on the right and an alpha-tested green one
// in the middle whose texture is half transparent.
struct Particles {
    std::array<assets::Image, 2> images;
    std::vector<game::EffectVertex> vertices;
    std::vector<std::uint32_t> indices;
    std::vector<game::EffectBatch> batches;
    game::EffectsFrame frame;

    explicit Particles(const CameraState& camera) {
        for (std::size_t i = 0; i < 2; ++i) {
            images[i].width = 2;
            images[i].height = 2;
            for (int t = 0; t < 4; ++t)
                images[i].pixels.insert(images[i].pixels.end(),
                                        {255, 255, 255, static_cast<std::uint8_t>(i == 0 ? 255 : 128)});
        }
        const auto& v = camera.view;
        const std::array<float, 3> right{v[0], v[4], v[8]};
        const std::array<float, 3> up{v[1], v[5], v[9]};
        const std::array<float, 3> forward{-v[2], -v[6], -v[10]};
        const auto quad = [&](float across, float colour_r, float colour_g, float colour_b, std::uint32_t texture,
                              std::uint8_t additive, std::uint8_t alpha_test) {
            const auto base = static_cast<std::uint32_t>(vertices.size());
            const std::array<std::array<float, 2>, 4> corners{{{-1, -1}, {1, -1}, {1, 1}, {-1, 1}}};
            for (const auto& c : corners) {
                game::EffectVertex vertex{};
                for (int k = 0; k < 3; ++k)
                    vertex.position[k] = camera.position[k] + forward[k] * 100.0f + right[k] * (across + c[0] * 8.0f) +
                                         up[k] * (c[1] * 8.0f);
                vertex.uv[0] = (c[0] + 1) / 2;
                vertex.uv[1] = (c[1] + 1) / 2;
                vertex.color[0] = colour_r;
                vertex.color[1] = colour_g;
                vertex.color[2] = colour_b;
                vertex.color[3] = 1.0f;
                vertices.push_back(vertex);
            }
            const auto first = static_cast<std::uint32_t>(indices.size());
            indices.insert(indices.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
            batches.push_back({first, 6, texture, additive, 0, 0, 1, alpha_test});
        };
        quad(-30.0f, 1.0f, 0.2f, 0.2f, 0, 0, 0);
        quad(30.0f, 0.2f, 0.2f, 1.0f, 0, 1, 0);
        quad(0.0f, 0.2f, 1.0f, 0.2f, 1, 0, 1);
        test::view_effects(frame, images, vertices, indices, batches);
        frame.revision = 1;
    }
};

TEST(VulkanWorld, ParticlesAndTheSourceBloomAsOpenGLDrawsThem) {
    ::setenv("VREL_VULKAN_VALIDATION", "1", 1);
    test::TempDir dir("vulkan-world-effects");
    auto frame = test::synthetic_frame(width, height);
    const Particles particles(frame->snapshot.camera);
    frame->snapshot.effects = &particles.frame;
    frame->bloom.enabled = true;

    {
        test::GlTestContext context(width, height);
        opengl::InspectionScene scene(frame->scene, context.gl(), nullptr);
        opengl::OriginalComposition composition(context.gl());
        composition.begin(frame->snapshot, width, height);
        glClearColor(0.025f, 0.03f, 0.045f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        scene.draw(frame->snapshot);
        composition.compose_bloom();
        composition.finish();
        opengl::capture_ppm(dir / "opengl.ppm", width, height);
    }

    ASSERT_TRUE(SDL_Init(SDL_INIT_VIDEO)) << SDL_GetError();
    SDL_Window* window = SDL_CreateWindow("vulkan world effects", width, height, SDL_WINDOW_VULKAN);
    ASSERT_NE(window, nullptr) << SDL_GetError();
    {
        VulkanScene scene(window, false, 0, false);
        scene.prepare_scene(frame->scene);
        scene.configure_graphics(quality::GraphicSettings{});
        ASSERT_TRUE(scene.draw(frame->snapshot, dir / "vulkan.ppm"));
        const VulkanBackendDiagnostics& counts = scene.diagnostics();
        EXPECT_EQ(counts.particle_draw_calls, 3u);
        EXPECT_EQ(counts.source_bloom_passes, 4u);
        // A changed bloom size rebuilds the targets and the frame still draws.
        frame->bloom.width = 320;
        frame->bloom.height = 180;
        ASSERT_TRUE(scene.draw(frame->snapshot, {}));
        EXPECT_EQ(scene.diagnostics().source_bloom_passes, 4u);
        EXPECT_EQ(scene.diagnostics().validation_errors, 0u);
    }
    SDL_DestroyWindow(window);
    SDL_Quit();

    const test::PpmImage vulkan = vulkan_capture_beside_opengl(dir.path(), "-effects");
    // The particles where they were placed: red on the left, the additive one
    // bluer than the world behind it on the right, green in the middle.
    const test::Rgb left = vulkan.at(width / 2 - 30 * width / 2 / 58, height / 2);
    const test::Rgb middle = vulkan.at(width / 2, height / 2);
    EXPECT_GT(left[0], left[1] + 40) << int(left[0]) << ',' << int(left[1]);
    EXPECT_GT(middle[1], middle[0] + 40) << int(middle[0]) << ',' << int(middle[1]);
}

// One frame without the shadow cascades and with high shadows alone.
struct ShadowPair {
    test::PpmImage plain;
    test::PpmImage shadowed;
};

quality::GraphicSettings shadows_alone(quality::ShadowQuality shadows) {
    quality::GraphicSettings settings;
    settings.preset = quality::Preset::custom;
    settings.shadows = shadows;
    return settings;
}

constexpr std::array<quality::ShadowQuality, 2> shadow_pair_order{quality::ShadowQuality::off,
                                                                  quality::ShadowQuality::high};

ShadowPair opengl_shadow_pair(const test::SyntheticFrame& frame, const std::filesystem::path& dir) {
    test::GlTestContext context(width, height);
    quality::OpenGLQuality pipeline;
    pipeline.initialize(width, height);
    opengl::InspectionScene scene(frame.scene, context.gl(), &pipeline);
    for (const quality::ShadowQuality shadows : shadow_pair_order) {
        pipeline.set_settings(shadows_alone(shadows));
        glClearColor(0.025f, 0.03f, 0.045f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        scene.draw(frame.snapshot);
        opengl::capture_ppm(dir / (shadows == quality::ShadowQuality::off ? "opengl-plain.ppm" : "opengl-shadowed.ppm"),
                            width, height);
    }
    return {test::read_ppm(dir / "opengl-plain.ppm"), test::read_ppm(dir / "opengl-shadowed.ppm")};
}

ShadowPair vulkan_shadow_pair(const test::SyntheticFrame& frame, const std::filesystem::path& dir) {
    EXPECT_TRUE(SDL_Init(SDL_INIT_VIDEO)) << SDL_GetError();
    SDL_Window* window = SDL_CreateWindow("vulkan sun shadows", width, height, SDL_WINDOW_VULKAN);
    EXPECT_NE(window, nullptr) << SDL_GetError();
    if (window == nullptr) return {};
    {
        VulkanScene scene(window, false, 0, false);
        scene.prepare_scene(frame.scene);
        for (const quality::ShadowQuality shadows : shadow_pair_order) {
            scene.configure_graphics(shadows_alone(shadows));
            EXPECT_TRUE(scene.draw(
                frame.snapshot,
                dir / (shadows == quality::ShadowQuality::off ? "vulkan-plain.ppm" : "vulkan-shadowed.ppm")));
        }
        EXPECT_EQ(scene.diagnostics().validation_errors, 0u);
        EXPECT_GT(scene.diagnostics().shadow_draw_calls, 0u) << "the flower is drawn into the cascades";
    }
    SDL_DestroyWindow(window);
    SDL_Quit();
    return {test::read_ppm(dir / "vulkan-plain.ppm"), test::read_ppm(dir / "vulkan-shadowed.ppm")};
}

// How a shadow changed a frame: pixels made darker or brighter, and the largest drop of a channel.
struct ShadowChange {
    std::size_t darker = 0;
    std::size_t brighter = 0;
    int largest = 0;
};

ShadowChange shadow_change(const ShadowPair& pair) {
    ShadowChange change;
    for (std::size_t i = 0; i + 2 < pair.plain.pixels.size(); i += 3) {
        int sum = 0;
        for (std::size_t c = 0; c < 3; ++c) {
            const int delta = pair.shadowed.pixels[i + c] - pair.plain.pixels[i + c];
            sum += delta;
            change.largest = std::max(change.largest, -delta);
        }
        if (sum < 0) ++change.darker;
        if (sum > 0) ++change.brighter;
    }
    return change;
}

// The fraction of pixels whose shadow change differs between the renderers
// by more than 5 % of the full range, the world tests' measure.
double shadow_changes_differing(const ShadowPair& a, const ShadowPair& b) {
    std::size_t differing = 0;
    for (std::size_t i = 0; i + 2 < a.plain.pixels.size(); i += 3) {
        double sum = 0.0;
        for (std::size_t c = 0; c < 3; ++c) {
            const int first = a.shadowed.pixels[i + c] - a.plain.pixels[i + c];
            const int second = b.shadowed.pixels[i + c] - b.plain.pixels[i + c];
            const double d = (first - second) / 255.0;
            sum += d * d;
        }
        if (std::sqrt(sum / 3.0) > 0.05) ++differing;
    }
    return static_cast<double>(differing) / (width * height);
}

// The cascades take away only the source sun's direct share of a colour on
// both renderers: with every model made to reflect none of the source sun (as
// an unnamed material does), the terrain keeps its look under the flower's
// shadow; lit by the sun as generated, it darkens in the same patch beside
// the flower on both.
TEST(VulkanWorld, TheFlowersSunShadowFallsAsOnOpenGL) {
    ::setenv("VREL_VULKAN_VALIDATION", "1", 1);
    for (const bool sun_lit : {false, true}) {
        SCOPED_TRACE(sun_lit ? "sun-lit ground" : "ground the sun does not light");
        test::TempDir dir("vulkan-sun-shadows");
        const auto frame = test::synthetic_flower_frame(width, height);
        ASSERT_NE(frame, nullptr);
        rendering::Instance* ground = test::synthetic_ground(*frame);
        ASSERT_NE(ground, nullptr);
        if (!sun_lit)
            for (rendering::Instance& instance : frame->drawable) {
                instance.material.albedo = 0.0f;
                instance.material.diffuse = {0.0f, 0.0f, 0.0f, 1.0f};
            }

        const ShadowPair opengl = opengl_shadow_pair(*frame, dir.path());
        const ShadowPair vulkan = vulkan_shadow_pair(*frame, dir.path());
        ASSERT_EQ(vulkan.plain.pixels.size(), opengl.plain.pixels.size());
        const ShadowChange on_opengl = shadow_change(opengl);
        const ShadowChange on_vulkan = shadow_change(vulkan);
        EXPECT_EQ(on_vulkan.brighter, 0u);
        if (!sun_lit) {
            EXPECT_EQ(on_opengl.darker, 0u);
            EXPECT_EQ(on_vulkan.darker, 0u);
            continue;
        }
        EXPECT_GT(on_opengl.darker, 100u);
        EXPECT_GT(on_vulkan.darker, 100u);
        EXPECT_LT(on_vulkan.darker, static_cast<std::size_t>(width * height / 10)) << "a patch, not the frame";
        EXPECT_GE(on_vulkan.largest, 32);
        const double differing = shadow_changes_differing(opengl, vulkan);
        ::testing::Test::RecordProperty("shadow_differing_fraction", std::to_string(differing));
        EXPECT_LE(differing, 0.02);
    }
}

// Every "Vulkan validation:" line the scene logs, warnings included.
struct ValidationLog {
    std::vector<std::string> lines;
    ValidationLog() { SDL_SetLogOutputFunction(&ValidationLog::log, this); }
    ~ValidationLog() { SDL_SetLogOutputFunction(SDL_GetDefaultLogOutputFunction(), nullptr); }
    ValidationLog(const ValidationLog&) = delete;
    ValidationLog& operator=(const ValidationLog&) = delete;
    static void log(void* user, int, SDL_LogPriority, const char* message) {
        const std::string line = message != nullptr ? message : "";
        if (line.starts_with("Vulkan validation:")) static_cast<ValidationLog*>(user)->lines.push_back(line);
    }
};

// The number of pipelines the scene has created so far.
std::uint64_t pipeline_creations(VulkanScene& scene) {
    const std::string json = scene.diagnostics_json();
    const std::string key = "\"pipeline_creation_calls\":";
    const std::size_t at = json.find(key);
    return at == std::string::npos ? 0 : std::stoull(json.substr(at + key.size()));
}

// The scene pass with and without the G-buffer, single-sampled and
// multisampled, and the passes that run the raster fragment stage with fewer
// colour attachments (particles, shadow cascades): none leaves the layer
// anything to report, and every pipeline the frame draws with was made when
// the graphics were configured, before the frame.
TEST(VulkanWorld, EveryGraphicsModeDrawsWithoutAValidationMessage) {
    ::setenv("VREL_VULKAN_VALIDATION", "1", 1);
    auto frame = test::synthetic_frame(width, height);
    const Particles particles(frame->snapshot.camera);
    frame->snapshot.effects = &particles.frame;
    struct Case {
        const char* label;
        quality::GraphicSettings settings;
    };
    quality::GraphicSettings multisampled;
    multisampled.msaa = 4;
    quality::GraphicSettings ssao;
    ssao.ssao = true;
    quality::GraphicSettings ssao_multisampled = ssao;
    ssao_multisampled.msaa = 4;
    quality::GraphicSettings shadows;
    shadows.preset = quality::Preset::enhanced;
    shadows.shadows = quality::ShadowQuality::high;
    const Case cases[] = {
        {"original", {}},
        {"original at 4 samples", multisampled},
        {"ssao", ssao},
        {"ssao at 4 samples", ssao_multisampled},
        {"enhanced with shadow cascades", shadows},
    };

    ValidationLog log;
    ASSERT_TRUE(SDL_Init(SDL_INIT_VIDEO)) << SDL_GetError();
    SDL_Window* window = SDL_CreateWindow("vulkan world modes", width, height, SDL_WINDOW_VULKAN);
    ASSERT_NE(window, nullptr) << SDL_GetError();
    {
        VulkanScene scene(window, false, 0, false);
        scene.prepare_scene(frame->scene);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.label);
            scene.configure_graphics(c.settings);
            const std::uint64_t configured = pipeline_creations(scene);
            ASSERT_TRUE(scene.draw(frame->snapshot, {}));
            ASSERT_TRUE(scene.draw(frame->snapshot, {}));
            EXPECT_EQ(pipeline_creations(scene), configured);
            EXPECT_EQ(scene.diagnostics().particle_draw_calls, 3u);
            EXPECT_EQ(log.lines, std::vector<std::string>{});
            log.lines.clear();
        }
        EXPECT_NE(scene.diagnostics().shadow_draw_calls, 0u) << "the last case draws shadow casters";
    }
    SDL_DestroyWindow(window);
    SDL_Quit();
}

// The ground as a normal-mapped material whose normal map is its own colour
// texture (strongly tilted normals), lit mostly by the sun through them
// (ambient 0.2, diffuse 1, specular 0.5 at power 8), asking the game for
// tangents.
void make_normal_mapped(Instance& ground) {
    NativeMaterialState& material = ground.material;
    material.technique = MaterialTechnique::normal_optim;
    material.textures[4] = material.textures[0];
    material.skills = {0.2f, 1.0f, 0.5f, 8.0f};
    material.skills_known = 0x7F;
    material.ambient = {1.0f, 1.0f, 1.0f, 1.0f};
    material.colors_known |= 0x7;
    material.material_values_set = true;
    material.source_flags |= source_flag_tangents;
    material.source_flags_known |= source_flag_tangents;
}

// The sun-lit ground is first drawn plain; then its material turns
// normal-mapped and the game generates the tangents, which neither renderer
// held when it took the scene. Both draw the normal-mapped ground alike, and
// unlike the plain one.
TEST(VulkanWorld, TangentsTheGameGeneratesLaterShadeAsOnOpenGL) {
    ::setenv("VREL_VULKAN_VALIDATION", "1", 1);
    test::TempDir dir("vulkan-late-tangents");
    const auto frame_for = [] {
        auto frame = test::synthetic_frame(width, height);
        Instance* ground = test::synthetic_ground(*frame);
        if (ground != nullptr) test::light_synthetic_ground_with_the_sun(*ground);
        return frame;
    };
    // After the plain frame: the material change and the game's tangents.
    const auto generate_tangents = [](test::SyntheticFrame& frame) {
        Instance& ground = *test::synthetic_ground(frame);
        const SceneBatch& batch = frame.scene.batches.at(ground.batch);
        ASSERT_TRUE(batch.tangent_binding.has_value());
        ASSERT_EQ(batch.tangent_count, 0u) << "the ground comes without tangents";
        make_normal_mapped(ground);
        ensure_source_tangents(frame.scene, ground);
        ASSERT_EQ(batch.tangent_count, batch.vertex_count);
    };

    {
        const auto frame = frame_for();
        ASSERT_NE(test::synthetic_ground(*frame), nullptr);
        test::GlTestContext context(width, height);
        opengl::InspectionScene scene(frame->scene, context.gl(), nullptr);
        for (const char* name : {"opengl-plain.ppm", "opengl.ppm"}) {
            if (std::string(name) == "opengl.ppm") generate_tangents(*frame);
            glClearColor(0.025f, 0.03f, 0.045f, 1.0f);
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
            scene.draw(frame->snapshot);
            opengl::capture_ppm(dir / name, width, height);
        }
    }

    ASSERT_TRUE(SDL_Init(SDL_INIT_VIDEO)) << SDL_GetError();
    SDL_Window* window = SDL_CreateWindow("vulkan late tangents", width, height, SDL_WINDOW_VULKAN);
    ASSERT_NE(window, nullptr) << SDL_GetError();
    {
        const auto frame = frame_for();
        VulkanScene scene(window, false, 0, false);
        scene.prepare_scene(frame->scene);
        scene.configure_graphics(quality::GraphicSettings{});
        ASSERT_TRUE(scene.draw(frame->snapshot, dir / "vulkan-plain.ppm"));
        generate_tangents(*frame);
        ASSERT_TRUE(scene.draw(frame->snapshot, dir / "vulkan.ppm"));
        EXPECT_EQ(scene.diagnostics().validation_errors, 0u);
    }
    SDL_DestroyWindow(window);
    SDL_Quit();

    vulkan_capture_beside_opengl(dir.path(), "-late-tangents");
    const auto plain_to_mapped = [&](const std::string& renderer) {
        return differing_fraction(test::read_ppm(dir / (renderer + "-plain.ppm")),
                                  test::read_ppm(dir / (renderer + ".ppm")), 0.05);
    };
    EXPECT_GT(plain_to_mapped("opengl"), 0.05) << "the normal map changes the ground";
    EXPECT_GT(plain_to_mapped("vulkan"), 0.05) << "the normal map changes the ground";
}

}  // namespace
}  // namespace vrel::rendering
