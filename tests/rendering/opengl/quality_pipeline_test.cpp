// The quality pipeline on llvmpipe: what it derives from the context (real,
// or with one query replaced to reach what this driver never reports), its
// targets and sample probe, and the counts of one frame's passes.
#include "rendering/opengl/quality/opengl_quality.hpp"
#include "rendering/opengl/quality/quality_impl.hpp"
#include "support/opengl/gl_test_context.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace vrel::rendering::quality;
using vrel::test::GlTestContext;

// Column-major identity, given to end_scene as both matrices and to draw_shadows as every cascade.
// The fixed-function matrices also stay at identity, so the quad that frame() draws at ±1 covers
// the whole 64x48 viewport.
constexpr std::array<float, 16> identity{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// One context is shared by every QualityPipeline test. frame() reaches the GL loader through it,
// so the Mesa 2.1 test, which runs outside the fixture, points this at its own context for the
// length of one frame.
GlTestContext* context_ = nullptr;

class QualityPipeline : public ::testing::Test {
protected:
    // The size matches the initialize(64, 48) calls in the tests and the centre pixel (32, 24)
    // that frame() reads back.
    static void SetUpTestSuite() { context_ = new GlTestContext(64, 48); }
    static void TearDownTestSuite() {
        delete context_;
        context_ = nullptr;
    }
};

// Replacements for one context query at a time, selected by these globals.
GLint fake_max_texture = 0;
// The real value passes through while this is -1; fake_max_texture uses 0 as its pass-through mark
// instead.
GLint fake_max_samples = -1;
// An empty string means the real GL_VERSION is answered. null_version takes precedence and makes
// the query answer null.
std::string fake_version;
std::string fake_extensions;
bool null_version = false;
// Names the single entry point that hiding_lookup answers with null, while this is non-null.
const char* hidden_entry_point = nullptr;

// The real value is read first, so every query name except the two faked ones passes through
// unchanged.
void fake_integer(unsigned name, int* value) {
    glGetIntegerv(name, value);
    if (name == GL_MAX_TEXTURE_SIZE && fake_max_texture != 0) *value = fake_max_texture;
    if (name == GL_MAX_SAMPLES && fake_max_samples >= 0) *value = fake_max_samples;
}

const unsigned char* fake_string(unsigned name) {
    if (name == GL_VERSION) {
        if (null_version) return nullptr;
        // The pointer refers to the global's own buffer, so it stays valid only until that string
        // is changed or cleared by reset_fakes.
        if (!fake_version.empty()) return reinterpret_cast<const unsigned char*>(fake_version.c_str());
    }
    if (name == GL_EXTENSIONS && !fake_extensions.empty())
        return reinterpret_cast<const unsigned char*>(fake_extensions.c_str());
    // Every name other than the faked one, and any fake left empty, falls through to the real
    // driver.
    return glGetString(name);
}

// The comparison is an exact whole-name match, so a hidden "glUniform2f" leaves, for example,
// "glUniform2fv" reachable.
void* hiding_lookup(const char* name) {
    if (hidden_entry_point != nullptr && std::strcmp(name, hidden_entry_point) == 0) return nullptr;
    return reinterpret_cast<void*>(SDL_GL_GetProcAddress(name));
}

// Puts each replacement back to pass-through. Tests call it before setting their own fakes and
// again once they are done, so one case's fake cannot leak into the next case or test.
void reset_fakes() {
    fake_max_texture = 0;
    fake_max_samples = -1;
    fake_version.clear();
    fake_extensions.clear();
    null_version = false;
    hidden_entry_point = nullptr;
}

// Aggregate order gives the entry-point lookup, the string query and the integer query, in the
// field order of OpenGLQualityContext.
OpenGLQualityContext faked() {
    return {&hiding_lookup, &fake_string, &fake_integer};
}

// The real extension string without the named entries.
std::string extensions_without(const std::vector<std::string_view>& removed) {
    // The result is non-empty whenever at least one entry survives. That matters because
    // fake_string treats an empty fake as "use the real list".
    std::string kept;
    std::string text = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find(' ', at);
        if (end == std::string::npos) end = text.size();
        const std::string_view entry(text.data() + at, end - at);
        // Empty tokens come from doubled or trailing blanks and are dropped. For example, "A  B"
        // with B removed: "A" is kept as "A ", the empty token between the blanks is skipped, "B"
        // is dropped, and the loop ends at 5 > 4, giving "A ".
        bool drop = entry.empty();
        for (auto r : removed) drop = drop || entry == r;
        // Each kept entry carries a trailing blank, which keeps every entry whole and
        // blank-separated for extension_present.
        if (!drop) kept += std::string(entry) + " ";
        at = end + 1;
    }
    return kept;
}

// Preset::custom makes the individual fields count. A samples value of 1 asks for no
// multisampling, and fields not set here keep their GraphicSettings defaults.
GraphicSettings custom(std::uint32_t samples, bool fxaa, bool ssao, bool hdr, bool bloom, ShadowQuality shadows) {
    GraphicSettings s;
    s.preset = Preset::custom;
    s.msaa = samples;
    s.post_aa = fxaa ? PostAA::fxaa : PostAA::off;
    s.ssao = ssao;
    s.internal_hdr = hdr;
    s.bloom = bloom;
    s.shadows = shadows;
    return s;
}

// Only a whole entry matches. A name that is a prefix of a longer entry ("GL_EXT_a" in
// "GL_EXT_abc") does not match, nor does the tail of one ("xGL_EXT_a"). A whole entry after such a
// longer one still matches, and an empty list matches nothing.
TEST(QualityExtensionTest, OnlyWholeBlankSeparatedEntriesCount) {
    struct Case {
        const char* text;
        const char* name;
        bool present;
    };
    const Case cases[] = {
        {"GL_EXT_a GL_EXT_b", "GL_EXT_a", true},
        {"GL_EXT_a GL_EXT_b", "GL_EXT_b", true},
        {"GL_EXT_abc GL_EXT_b", "GL_EXT_a", false},
        {"GL_EXT_abc", "GL_EXT_ab", false},
        {"xGL_EXT_a", "GL_EXT_a", false},
        {"GL_EXT_abc GL_EXT_a", "GL_EXT_a", true},
        {"", "GL_EXT_a", false},
    };
    for (const Case& c : cases) EXPECT_EQ(extension_present(c.text, c.name), c.present) << c.text << " / " << c.name;
}

// No initialize call is made, so everything reports the source look: one sample, anisotropy 1, the
// original preset. begin_scene answers false, so the caller keeps drawing directly.
TEST_F(QualityPipeline, ReportsOnlyTheSourceLookBeforeInitialisation) {
    OpenGLQuality quality;
    EXPECT_EQ(quality.capabilities().sample_counts, 1u);
    EXPECT_EQ(quality.capabilities().max_anisotropy, 1.0f);
    EXPECT_EQ(quality.resolved().effective_preset, Preset::original);
    EXPECT_EQ(quality.resolved().samples, 1u);
    EXPECT_FALSE(quality.begin_scene());
}

TEST_F(QualityPipeline, DerivesEveryFeatureOnLlvmpipe) {
    OpenGLQuality quality;
    quality.initialize(64, 48);
    // This is a reference, so the later checks see what set_material_support changes after this
    // line.
    const auto& caps = quality.capabilities();
    EXPECT_TRUE(caps.fxaa);
    EXPECT_TRUE(caps.ssao);
    EXPECT_TRUE(caps.internal_hdr);
    EXPECT_TRUE(caps.bloom);
    // llvmpipe rounds two samples up to four, so two is never advertised.
    EXPECT_EQ(caps.sample_counts, 1u | 4u)
        << quality.diagnostics().failure << " max " << quality.diagnostics().max_samples;
    // Shadow cascades stay at zero until set_material_support reports that the scene can draw
    // them.
    EXPECT_EQ(caps.max_shadow_cascades, 0u) << "shadows wait for the scene's support";
    EXPECT_TRUE(quality.diagnostics().hdr_ready);
    EXPECT_TRUE(quality.diagnostics().scene_depth);
    EXPECT_TRUE(quality.diagnostics().atlas_ready);
    EXPECT_EQ(quality.diagnostics().width, 64u);

    // With the second argument true, the atlas offers four cascades of 2048. Setting it false
    // below takes shadows away again while pbr stays.
    quality.set_material_support(true, true);
    EXPECT_EQ(caps.max_shadow_cascades, 4u);
    EXPECT_EQ(caps.max_shadow_size, 2048u);
    quality.set_material_support(true, false);
    EXPECT_TRUE(caps.pbr);
    EXPECT_EQ(caps.max_shadow_cascades, 0u);
    EXPECT_EQ(caps.max_shadow_size, 0u);
}

// The object is never initialized, so only set_texture_support drives these values. Anisotropy is
// reported as 1 without trilinear filtering, and also for values below 1 or NaN; 16 passes through
// unchanged.
TEST_F(QualityPipeline, TextureSupportNeverReportsAnisotropyBelowOne) {
    OpenGLQuality quality;
    struct Case {
        bool trilinear;
        float anisotropy;
        float reported;
    };
    const Case cases[] = {{false, 16.0f, 1.0f}, {true, 0.5f, 1.0f}, {true, NAN, 1.0f}, {true, 16.0f, 16.0f}};
    for (const Case& c : cases) {
        quality.set_texture_support(c.trilinear, c.anisotropy);
        EXPECT_EQ(quality.capabilities().trilinear, c.trilinear);
        EXPECT_EQ(quality.capabilities().max_anisotropy, c.reported) << c.anisotropy;
    }
}

// The tile follows the texture limit. A limit of 16384 still gives tiles of 2048 (an atlas side of
// 4096). A limit of 2048 halves the tile to 1024, so two tiles fit across it. A limit of 1 leaves
// no atlas and no cascades.
TEST_F(QualityPipeline, SizesTheAtlasFromTheTextureLimit) {
    struct Case {
        GLint limit;
        std::uint32_t tile;
    };
    for (const Case c : {Case{16384, 2048}, Case{2048, 1024}, Case{1, 0}}) {
        reset_fakes();
        fake_max_texture = c.limit;
        OpenGLQuality quality(faked());
        quality.initialize(1, 1);
        // The first argument is false here, yet shadows are still offered, so only the second
        // argument gates them.
        quality.set_material_support(false, true);
        EXPECT_EQ(quality.capabilities().max_shadow_size, c.tile) << c.limit;
        EXPECT_EQ(quality.capabilities().max_shadow_cascades, c.tile != 0 ? 4u : 0u) << c.limit;
        EXPECT_EQ(quality.diagnostics().atlas_ready, c.tile != 0) << c.limit;
        if (c.tile != 0) {
            quality.set_settings(custom(1, false, false, false, false, ShadowQuality::high));
            // High quality resolves to 2048 where the tile allows it and to 1024 otherwise. With a
            // limit of 2048 that 1024 equals the whole tile.
            EXPECT_EQ(quality.resolved().shadow_size, c.tile == 2048 ? 2048u : 1024u);
        }
    }
    reset_fakes();
}

// A zero width is recorded as given, alongside the height, together with the limit failure. Every
// feature then drops out, a request for 4 samples resolves to 1, and begin_scene declines.
TEST_F(QualityPipeline, ZeroOrOversizedDrawableLeavesNoTarget) {
    OpenGLQuality quality;
    quality.initialize(64, 48);
    quality.resize(0, 48);
    EXPECT_EQ(quality.diagnostics().width, 0u);
    EXPECT_EQ(quality.diagnostics().height, 48u);
    EXPECT_EQ(quality.diagnostics().failure, "Quality attachment dimensions exceed the active GPU limit");
    EXPECT_FALSE(quality.capabilities().fxaa);
    EXPECT_FALSE(quality.capabilities().ssao);
    EXPECT_FALSE(quality.capabilities().internal_hdr);
    EXPECT_EQ(quality.capabilities().sample_counts, 1u);
    EXPECT_FALSE(quality.diagnostics().atlas_ready);
    quality.set_settings(custom(4, true, true, true, true, ShadowQuality::low));
    EXPECT_EQ(quality.resolved().samples, 1u);
    EXPECT_FALSE(quality.begin_scene());
}

// Hiding one shader entry point makes the whole chain unavailable, not just one pass.
TEST_F(QualityPipeline, ContextWithoutShaderEntryPointKeepsTheSourceLook) {
    reset_fakes();
    hidden_entry_point = "glUniform2f";
    OpenGLQuality quality(faked());
    quality.initialize(64, 48);
    reset_fakes();
    EXPECT_EQ(quality.diagnostics().failure,
              "Quality framebuffer/shader entrypoints unavailable; original OpenGL remains active");
    EXPECT_FALSE(quality.capabilities().fxaa);
    EXPECT_EQ(quality.diagnostics().width, 0u) << "no size is recorded without targets";
    // A later resize to a valid size still records no width: the failed initialisation is not
    // retried here.
    quality.resize(64, 48);
    EXPECT_EQ(quality.diagnostics().width, 0u);
}

TEST_F(QualityPipeline, OldContextsTakeTheExtensionPath) {
    struct Case {
        const char* label;
        bool null_version;
        std::vector<std::string_view> removed;
        bool framebuffers;
        bool multisample;
    };
    // The version is faked as 2.1, so only extensions are consulted. Losing the ARB entry leaves
    // the EXT path. Losing multisample or blit keeps the targets but drops 4 samples. Losing both
    // framebuffer extensions, or reporting no version at all, leaves the source look.
    const Case cases[] = {
        {"2.1 with ARB framebuffers", false, {}, true, true},
        {"2.1 with EXT framebuffers only", false, {"GL_ARB_framebuffer_object"}, true, true},
        {"EXT without multisample",
         false,
         {"GL_ARB_framebuffer_object", "GL_EXT_framebuffer_multisample"},
         true,
         false},
        {"EXT without blit", false, {"GL_ARB_framebuffer_object", "GL_EXT_framebuffer_blit"}, true, false},
        {"no framebuffers", false, {"GL_ARB_framebuffer_object", "GL_EXT_framebuffer_object"}, false, false},
        {"null version", true, {"GL_ARB_framebuffer_object", "GL_EXT_framebuffer_object"}, false, false},
    };
    for (const Case& c : cases) {
        reset_fakes();
        fake_version = "2.1 Mesa";
        null_version = c.null_version;
        fake_extensions = extensions_without(c.removed);
        OpenGLQuality quality(faked());
        quality.initialize(64, 48);
        EXPECT_EQ(quality.capabilities().fxaa, c.framebuffers) << c.label;
        EXPECT_EQ((quality.capabilities().sample_counts & 4u) != 0, c.multisample) << c.label;
        if (!c.framebuffers) {
            EXPECT_EQ(quality.diagnostics().failure,
                      "Quality framebuffer/shader entrypoints unavailable; original OpenGL remains active")
                << c.label;
        }
    }
    reset_fakes();
}

// Only the float-format features depend on GL_ARB_texture_float; FXAA and SSAO stay available
// without it.
TEST_F(QualityPipeline, WithoutFloatTexturesHdrAndBloomAreAbsent) {
    reset_fakes();
    fake_version = "2.1 Mesa";
    fake_extensions = extensions_without({"GL_ARB_texture_float"});
    OpenGLQuality quality(faked());
    quality.initialize(64, 48);
    reset_fakes();
    EXPECT_TRUE(quality.capabilities().fxaa);
    EXPECT_TRUE(quality.capabilities().ssao);
    EXPECT_FALSE(quality.capabilities().internal_hdr);
    EXPECT_FALSE(quality.capabilities().bloom);
    EXPECT_FALSE(quality.diagnostics().hdr_ready);
}

// With the limit faked to 3, only 2 is probed. llvmpipe delivers 4 for it, which exceeds the
// limit, so no multisample count is offered. That is not treated as a failure.
TEST_F(QualityPipeline, ProbesOnlyCountsBelowTheSampleLimit) {
    reset_fakes();
    fake_max_samples = 3;
    OpenGLQuality quality(faked());
    quality.initialize(64, 48);
    reset_fakes();
    EXPECT_EQ(quality.diagnostics().max_samples, 3u);
    EXPECT_EQ(quality.capabilities().sample_counts, 1u) << "2 is rounded up to 4 by llvmpipe, 4 is above the limit";
    EXPECT_TRUE(quality.diagnostics().failure.empty()) << quality.diagnostics().failure;
}

// The attachments counter only grows. An exposure change reuses the targets, while switching the
// internal format creates two new attachments.
TEST_F(QualityPipeline, KeepsTheMultisampleTargetWhenOnlyExposureChanges) {
    OpenGLQuality quality;
    quality.initialize(64, 48);
    GraphicSettings settings = custom(4, false, false, true, false, ShadowQuality::off);
    quality.set_settings(settings);
    EXPECT_EQ(quality.diagnostics().active_samples, 4u);
    const auto attachments = quality.diagnostics().attachments;
    settings.exposure_ev = 1.5f;
    quality.set_settings(settings);
    EXPECT_EQ(quality.diagnostics().attachments, attachments);
    settings.internal_hdr = false;
    quality.set_settings(settings);
    EXPECT_EQ(quality.diagnostics().attachments, attachments + 2) << "a new format needs a new target";
}

// Draws one frame of a red scene through the chain into the framebuffer
// bound by the caller and answers the centre pixel there.
std::array<std::uint8_t, 4> frame(OpenGLQuality& quality, GLuint caller_framebuffer) {
    // A false answer here would mean the quad below lands directly in the caller's framebuffer,
    // skipping the chain.
    EXPECT_TRUE(quality.begin_scene());
    glEnable(GL_DEPTH_TEST);
    glDepthMask(GL_TRUE);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    // Unbinds any program through the context's loader, so the quad is drawn by the fixed-function
    // pipeline in plain red.
    context_->gl().glUseProgram(0);
    glColor4f(1.0f, 0.0f, 0.0f, 1.0f);
    glBegin(GL_QUADS);
    glVertex3f(-1.0f, -1.0f, 0.0f);
    glVertex3f(1.0f, -1.0f, 0.0f);
    glVertex3f(1.0f, 1.0f, 0.0f);
    glVertex3f(-1.0f, 1.0f, 0.0f);
    glEnd();
    quality.end_scene(identity, identity);
    quality.finish();
    GLint bound = -1;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
    // Reading (32, 24) afterwards only samples the caller's target because finish rebinds it.
    EXPECT_EQ(bound, static_cast<GLint>(caller_framebuffer)) << "finish puts the caller's framebuffer back";
    std::array<std::uint8_t, 4> pixel{};
    glReadPixels(32, 24, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel.data());
    return pixel;
}

// All four features are asked for at 4 samples, and no fallback is allowed, so every pass of the
// chain runs once.
TEST_F(QualityPipeline, FullChainRunsElevenPassesAndOneResolve) {
    OpenGLQuality quality;
    quality.initialize(64, 48);
    quality.set_settings(custom(4, true, true, true, true, ShadowQuality::off));
    ASSERT_EQ(quality.resolved().fallbacks, 0u);
    // A measurement hears every pass start and end ("-") in chain order.
    std::vector<std::string> heard;
    quality.set_pass_observer(
        [](void* user, const char* pass) {
            // A null pass name marks the end of the pass that started last.
            static_cast<std::vector<std::string>*>(user)->push_back(pass ? pass : "-");
        },
        &heard);
    const auto before = quality.diagnostics();
    const auto pixel = frame(quality, 0);
    const auto& after = quality.diagnostics();
    EXPECT_EQ(heard, (std::vector<std::string>{"scene",       "-", "resolve",     "-", "normals",  "-", "ssao",   "-",
                                               "bilateral_x", "-", "bilateral_y", "-", "ao_apply", "-", "bright", "-",
                                               "gaussian_x",  "-", "gaussian_y",  "-", "tone_map", "-", "fxaa",   "-",
                                               "copy",        "-"}));
    // Eleven is every named pass except scene and resolve. Four of them are counted as SSAO and
    // three as bloom.
    EXPECT_EQ(after.post_passes - before.post_passes, 11u);
    EXPECT_EQ(after.resolves - before.resolves, 1u);
    EXPECT_EQ(after.ssao_passes - before.ssao_passes, 4u);
    EXPECT_EQ(after.bloom_passes - before.bloom_passes, 3u);
    EXPECT_EQ(after.scenes - before.scenes, 1u);
    // Reinhard maps red 1.0 to 0.5, display sRGB to 0.735; the flat quad at
    // the camera's origin is not occluded and too dark to bloom.
    EXPECT_NEAR(pixel[0], 188, 2);
    EXPECT_EQ(pixel[1], 0);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// The caller's own framebuffer is cleared blue first. A pure red centre afterwards shows that the
// chain's final output replaced it there. Two post passes run, and there is no resolve at 1
// sample.
TEST_F(QualityPipeline, FxaaAloneCopiesIntoTheCallersFramebuffer) {
    OpenGLQuality quality;
    quality.initialize(64, 48);
    quality.set_settings(custom(1, true, false, false, false, ShadowQuality::off));
    auto& gl = context_->gl();
    GLuint framebuffer = 0;
    GLuint colour = 0;
    glGenTextures(1, &colour);
    glBindTexture(GL_TEXTURE_2D, colour);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 64, 48, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    // The default minifying filter needs mipmaps, so without this the single-level texture would
    // be incomplete.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    gl.glGenFramebuffersEXT(1, &framebuffer);
    gl.glBindFramebufferEXT(GL_FRAMEBUFFER, framebuffer);
    gl.glFramebufferTexture2DEXT(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, colour, 0);
    glClearColor(0.0f, 0.0f, 1.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    const auto passes = quality.diagnostics().post_passes;
    const auto pixel = frame(quality, framebuffer);
    EXPECT_EQ(quality.diagnostics().post_passes - passes, 2u);
    EXPECT_EQ(quality.diagnostics().resolves, 0u);
    EXPECT_EQ(pixel, (std::array<std::uint8_t, 4>{255, 0, 0, 255}));
    gl.glBindFramebufferEXT(GL_FRAMEBUFFER, 0);
    gl.glDeleteFramebuffersEXT(1, &framebuffer);
    glDeleteTextures(1, &colour);
}

// Default settings keep the original preset. Even with shadows supported, no scene bracket opens,
// no caster callback runs and no post pass is counted.
TEST_F(QualityPipeline, OriginalPresetDrawsNothingOfItsOwn) {
    OpenGLQuality quality;
    quality.initialize(64, 48);
    quality.set_material_support(true, true);
    EXPECT_FALSE(quality.begin_scene());
    int calls = 0;
    std::array<std::array<float, 16>, 1> cascades{identity};
    quality.draw_shadows(
        cascades, [](void* n, const OpenGLQuality::ShadowPass&) { ++*static_cast<int*>(n); }, &calls);
    EXPECT_EQ(calls, 0);
    quality.end_scene(identity, identity);
    quality.finish();
    EXPECT_EQ(quality.diagnostics().post_passes, 0u);
}

// The cascade count is the smaller of what the setting resolves to and the number of matrices
// given. High with 6 gives 4 and high with 1 gives 1, while low with 6 gives 2. The total is 4 + 1
// + 2 = 7.
TEST_F(QualityPipeline, DrawsOneCallbackPerResolvedCascade) {
    OpenGLQuality quality;
    quality.initialize(64, 48);
    quality.set_material_support(true, true);
    struct Case {
        ShadowQuality shadows;
        std::size_t matrices;
        int calls;
    };
    for (const Case c :
         {Case{ShadowQuality::high, 6, 4}, Case{ShadowQuality::high, 1, 1}, Case{ShadowQuality::low, 6, 2}}) {
        quality.set_settings(custom(1, false, false, false, false, c.shadows));
        std::vector<std::array<float, 16>> cascades(c.matrices, identity);
        struct Seen {
            int calls = 0;
            std::uint32_t last_cascade = 0;
            std::uint32_t program = 0;
            GLint current = 0;
        } seen;
        quality.draw_shadows(
            cascades,
            [](void* user, const OpenGLQuality::ShadowPass& pass) {
                auto& s = *static_cast<Seen*>(user);
                ++s.calls;
                s.last_cascade = pass.cascade;
                s.program = pass.program;
                // Reads the current program inside the callback, so it shows what draw_shadows
                // makes current for the caster.
                glGetIntegerv(GL_CURRENT_PROGRAM, &s.current);
            },
            &seen);
        EXPECT_EQ(seen.calls, c.calls);
        EXPECT_EQ(seen.last_cascade, static_cast<std::uint32_t>(c.calls - 1));
        EXPECT_NE(seen.program, 0u);
        EXPECT_EQ(seen.current, static_cast<GLint>(seen.program)) << "the caster program is current";
    }
    EXPECT_EQ(quality.diagnostics().shadow_passes, 7u);
    GLint bound = -1;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
    // Framebuffer 0 is bound again once draw_shadows returns.
    EXPECT_EQ(bound, 0);
}

// Width and height of level 0 of a 2D texture.
std::array<GLint, 2> texture_size(GLuint texture) {
    // The previous 2D binding is restored afterwards, so the query does not disturb the state that
    // the pipeline under test observes.
    GLint previous = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
    glBindTexture(GL_TEXTURE_2D, texture);
    std::array<GLint, 2> size{};
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &size[0]);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &size[1]);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));
    return size;
}

// The colour texture the bound framebuffer draws into.
GLuint drawn_colour_texture() {
    // The entry point is loaded through SDL on every call. The name returned is whatever is
    // attached to colour attachment 0 of the currently bound framebuffer.
    auto query = reinterpret_cast<PFNGLGETFRAMEBUFFERATTACHMENTPARAMETERIVPROC>(
        SDL_GL_GetProcAddress("glGetFramebufferAttachmentParameteriv"));
    GLint name = 0;
    query(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME, &name);
    return static_cast<GLuint>(name);
}

// The source look reads no quality target, so targets are proven small and
// take their full size only when a frame with the enhanced passes needs them.
TEST_F(QualityPipeline, TargetsTakeTheirFullSizeWhenAFrameReadsThem) {
    OpenGLQuality quality;
    quality.initialize(64, 48);
    quality.set_material_support(true, true);
    // The atlas holds a 2x2 grid of tiles, so its side is twice the largest tile.
    const GLint atlas_side = 2 * static_cast<GLint>(quality.capabilities().max_shadow_size);
    std::vector<std::array<float, 16>> cascades(4, identity);
    int casters = 0;
    auto count = [](void* user, const OpenGLQuality::ShadowPass&) { ++*static_cast<int*>(user); };

    EXPECT_FALSE(quality.begin_scene());
    quality.draw_shadows(cascades, count, &casters);
    EXPECT_EQ(casters, 0);
    // Under the source look draw_shadows calls no caster and the shadow texture stays below the
    // atlas size.
    EXPECT_LT(texture_size(quality.shadow_texture())[0], atlas_side) << "the source look allocates no atlas";

    quality.set_settings(custom(1, true, true, true, true, ShadowQuality::high));
    quality.draw_shadows(cascades, count, &casters);
    EXPECT_EQ(casters, 4);
    // Enabling high shadows allocates the full square atlas on the next draw_shadows call.
    EXPECT_EQ(texture_size(quality.shadow_texture()), (std::array<GLint, 2>{atlas_side, atlas_side}));
    for (const auto& [width, height] : {std::pair{64u, 48u}, std::pair{40u, 32u}}) {
        // The first pair matches the current size, so only the second frame follows a resize.
        if (width != quality.diagnostics().width) quality.resize(width, height);
        ASSERT_TRUE(quality.begin_scene());
        // Called right after begin_scene, so the bound framebuffer is the scene target and its
        // colour texture follows the drawable size.
        EXPECT_EQ(texture_size(drawn_colour_texture()),
                  (std::array<GLint, 2>{static_cast<GLint>(width), static_cast<GLint>(height)}));
        quality.end_scene(identity, identity);
        quality.finish();
    }
    // Two frames with every feature on give 11 post passes each.
    EXPECT_EQ(quality.diagnostics().post_passes, 2u * 11u);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(QualityPipeline, ShadowTilesAddressTheAtlasQuarters) {
    OpenGLQuality quality;
    // Each tile's offset is 0.5 times its column and row in the 2x2 grid, with tiles 0 and 1 in
    // the first row. Before initialisation the scale is zero.
    EXPECT_EQ(quality.shadow_tile(3), (std::array<float, 4>{0.5f, 0.5f, 0.0f, 0.0f})) << "no atlas, no scale";
    quality.initialize(64, 48);
    quality.set_material_support(true, true);
    quality.set_settings(custom(1, false, false, false, false, ShadowQuality::low));
    // Low quality fills only a quarter of each quarter (scale 0.25), while high fills the whole
    // quarter (0.5).
    EXPECT_EQ(quality.shadow_tile(3), (std::array<float, 4>{0.5f, 0.5f, 0.25f, 0.25f}));
    EXPECT_EQ(quality.shadow_tile(0), (std::array<float, 4>{0.0f, 0.0f, 0.25f, 0.25f}));
    quality.set_settings(custom(1, false, false, false, false, ShadowQuality::high));
    EXPECT_EQ(quality.shadow_tile(1), (std::array<float, 4>{0.5f, 0.0f, 0.5f, 0.5f}));
    EXPECT_NE(quality.shadow_texture(), 0u);
}

TEST_F(QualityPipeline, ShadowCallbackFailureRestoresState) {
    OpenGLQuality quality;
    quality.initialize(64, 48);
    quality.set_material_support(true, true);
    quality.set_settings(custom(1, false, false, false, false, ShadowQuality::low));
    std::array<std::array<float, 16>, 2> cascades{identity, identity};
    // The exception passes through draw_shadows to the caller. The checks below show the
    // framebuffer and program are put back even so.
    EXPECT_THROW(
        quality.draw_shadows(
            cascades, [](void*, const OpenGLQuality::ShadowPass&) { throw std::runtime_error("caster"); }, nullptr),
        std::runtime_error);
    GLint bound = -1;
    GLint program = -1;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
    glGetIntegerv(GL_CURRENT_PROGRAM, &program);
    EXPECT_EQ(bound, 0);
    EXPECT_EQ(program, 0);
    // A later begin_scene still succeeds, so the interrupted shadow pass left no open state
    // behind.
    EXPECT_TRUE(quality.begin_scene()) << "no bracket is left open";
    quality.finish();
}

// A driver that accepts multisample storage on the small probes and refuses
// it at the drawable's size, once the test says so.
bool refuse_full_multisample = false;
// Set by watched_storage for one full-size multisample allocation, and consumed by the next status
// check.
bool full_storage = false;
PFNGLRENDERBUFFERSTORAGEMULTISAMPLEPROC real_storage = nullptr;
PFNGLCHECKFRAMEBUFFERSTATUSPROC real_status = nullptr;

void APIENTRY watched_storage(GLenum target, GLsizei samples, GLenum format, GLsizei width, GLsizei height) {
    // Probes are at most 16 wide, while the drawable here is 64 or 40, so only full-size storage
    // is marked.
    if (refuse_full_multisample && width > 16) full_storage = true;
    real_storage(target, samples, format, width, height);
}

GLenum APIENTRY refusing_status(GLenum target) {
    // std::exchange clears the mark, so exactly one status check after a full-size allocation
    // fails. GL_FRAMEBUFFER_UNSUPPORTED is 36061 in decimal, the status quoted in the expected
    // message.
    if (std::exchange(full_storage, false)) return GL_FRAMEBUFFER_UNSUPPORTED;
    return real_status(target);
}

void* storage_refusing_lookup(const char* name) {
    auto* real = reinterpret_cast<void*>(SDL_GL_GetProcAddress(name));
    if (real == nullptr) return nullptr;
    const std::string_view entry = name;
    // A prefix match also catches the suffixed ARB or EXT names. The real function last looked up
    // is the one forwarded to.
    if (entry.starts_with("glRenderbufferStorageMultisample")) {
        real_storage = reinterpret_cast<PFNGLRENDERBUFFERSTORAGEMULTISAMPLEPROC>(real);
        return reinterpret_cast<void*>(&watched_storage);
    }
    if (entry.starts_with("glCheckFramebufferStatus")) {
        real_status = reinterpret_cast<PFNGLCHECKFRAMEBUFFERSTATUSPROC>(real);
        return reinterpret_cast<void*>(&refusing_status);
    }
    return real;
}

// Each of the four calls that prepare the multisample target throws the
// preparation's message when the target cannot be made at the drawable's
// size, and leaves the caller's framebuffer and renderbuffer bound.
TEST_F(QualityPipeline, RefusedMultisampleTargetLeavesEachPreparingCallWithItsMessage) {
    auto& gl = context_->gl();
    GLuint framebuffer = 0;
    GLuint colour = 0;
    GLuint renderbuffer = 0;
    glGenTextures(1, &colour);
    glBindTexture(GL_TEXTURE_2D, colour);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 64, 48, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    gl.glGenFramebuffersEXT(1, &framebuffer);
    gl.glBindFramebufferEXT(GL_FRAMEBUFFER, framebuffer);
    gl.glFramebufferTexture2DEXT(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, colour, 0);
    gl.glGenRenderbuffersEXT(1, &renderbuffer);
    gl.glBindRenderbufferEXT(GL_RENDERBUFFER, renderbuffer);

    refuse_full_multisample = false;
    OpenGLQuality quality(OpenGLQualityContext{&storage_refusing_lookup, nullptr, nullptr});
    // Refusal is off during initialisation, so the probe still advertises 4 samples.
    quality.initialize(64, 48);
    ASSERT_NE(quality.capabilities().sample_counts & 4u, 0u) << "4 samples pass on the probe";
    refuse_full_multisample = true;
    const GraphicSettings four = custom(4, false, false, true, false, ShadowQuality::off);
    // The later three calls fail with the same 4-sample message. So the settings stored by the
    // first, failed set_settings call are still the ones each later call prepares.
    const std::pair<const char*, std::function<void()>> calls[] = {
        {"set_settings", [&] { quality.set_settings(four); }},
        {"set_material_support", [&] { quality.set_material_support(true, true); }},
        {"set_texture_support", [&] { quality.set_texture_support(true, 4.0f); }},
        {"resize", [&] { quality.resize(40, 32); }},
    };
    for (const auto& [label, call] : calls) {
        SCOPED_TRACE(label);
        std::string message;
        try {
            call();
        } catch (const std::runtime_error& error) {
            message = error.what();
        }
        EXPECT_EQ(message,
                  "Preparing advertised OpenGL 4x MSAA scene framebuffer failed: MSAA framebuffer status 36061, "
                  "requested samples 4, actual color/depth samples 4/4");
        GLint bound = -1;
        GLint bound_renderbuffer = -1;
        glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
        glGetIntegerv(GL_RENDERBUFFER_BINDING, &bound_renderbuffer);
        EXPECT_EQ(bound, static_cast<GLint>(framebuffer));
        EXPECT_EQ(bound_renderbuffer, static_cast<GLint>(renderbuffer));
        // The failed target is not kept, so the active sample count stays at 1 after each attempt.
        EXPECT_EQ(quality.diagnostics().active_samples, 1u);
    }
    refuse_full_multisample = false;
    quality.set_settings(four);
    // Once refusal is switched off, the same settings build the 4-sample target, so the refusal
    // left nothing that blocks a retry.
    EXPECT_EQ(quality.diagnostics().active_samples, 4u) << "a driver that delivers again gets the target";
    gl.glBindFramebufferEXT(GL_FRAMEBUFFER, 0);
    gl.glBindRenderbufferEXT(GL_RENDERBUFFER, 0);
    gl.glDeleteFramebuffersEXT(1, &framebuffer);
    gl.glDeleteRenderbuffersEXT(1, &renderbuffer);
    glDeleteTextures(1, &colour);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// Mesa's own 2.1 context without the ARB framebuffer extension: the EXT entry
// points, and the sample counts read from the framebuffer since Mesa answers
// the renderbuffer's sample query only with the ARB extension.
TEST(QualityExtensionPath, MesaTwoOneContextDeliversEveryFeature) {
    // Mesa reads these overrides when a context is created, so they are set before the local
    // context exists. The inner scope destroys that context before the overrides are removed.
    ASSERT_EQ(setenv("MESA_GL_VERSION_OVERRIDE", "2.1", 1), 0);
    ASSERT_EQ(setenv("MESA_EXTENSION_OVERRIDE", "-GL_ARB_framebuffer_object", 1), 0);
    {
        GlTestContext gl(64, 48);
        ASSERT_EQ(std::string_view(reinterpret_cast<const char*>(glGetString(GL_VERSION))).substr(0, 4), "2.1 ");
        OpenGLQuality quality;
        quality.initialize(64, 48);
        quality.set_material_support(true, true);
        EXPECT_EQ(quality.capabilities().sample_counts, 1u | 4u) << quality.diagnostics().failure;
        EXPECT_TRUE(quality.capabilities().fxaa && quality.capabilities().ssao && quality.capabilities().bloom);
        EXPECT_EQ(quality.capabilities().max_shadow_cascades, 4u);
        quality.set_settings(custom(4, true, true, true, true, ShadowQuality::off));
        EXPECT_EQ(quality.resolved().fallbacks, 0u);
        // This test is outside the fixture, so frame() reaches the loader through this local
        // context. The pointer is cleared again right afterwards, before the context goes out of
        // scope.
        context_ = &gl;
        frame(quality, 0);
        context_ = nullptr;
        EXPECT_EQ(quality.diagnostics().post_passes, 11u);
        EXPECT_EQ(quality.diagnostics().resolves, 1u);
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }
    unsetenv("MESA_GL_VERSION_OVERRIDE");
    unsetenv("MESA_EXTENSION_OVERRIDE");
}

}  // namespace
