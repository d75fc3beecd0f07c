// Each function of the GLSL post library, and the source device's vertex
// lighting and fog of the material library, run in a one-fragment harness
// into an RGBA32F target on llvmpipe and compared with a C++ reference of the
// same computation.
#include "rendering/opengl/inspection_shader.hpp"
#include "rendering/opengl/material_shader_library.hpp"
#include "rendering/opengl/quality/post_shader_library.hpp"
#include "rendering/opengl/quality/quality_impl.hpp"
#include "rendering/opengl/source_lighting_upload.hpp"
#include "support/opengl/gl_test_context.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace {

using vrel::rendering::opengl::compile_inspection_shader;
using vrel::rendering::opengl::InspectionGL;
using vrel::rendering::opengl::link_inspection_program;
using vrel::test::GlTestContext;
using Vec3 = std::array<float, 3>;
using Mat4 = std::array<float, 16>;

// 0x8814 is the GL_RGBA32F internal format, used for both the harness target and its input
// textures, so results read back as floats precise enough for 1e-5 tolerances.
constexpr GLenum rgba32f = 0x8814;

// Each run builds one program from the post library, the test's declarations and its main, draws
// it over a float target and reads every texel back. The program, target, framebuffer and every
// input texture made during setup are deleted again before the run returns.
class PostLibrary : public ::testing::Test {
protected:
    // One context serves the whole suite; run sets its own viewport to each target, so 8 x 8 and
    // 16 x 16 targets fit the 32 x 32 window.
    static void SetUpTestSuite() { context_ = new GlTestContext(32, 32); }
    static void TearDownTestSuite() {
        delete context_;
        context_ = nullptr;
    }
    static InspectionGL& gl() { return context_->gl(); }

    // A float texture of w x h texels (RGBA each), nearest sampled, clamped.
    static GLuint float_texture(int w, int h, const std::vector<float>& rgba) {
        GLuint texture = 0;
        glGenTextures(1, &texture);
        // A unit of its own, so units already given to the harness stay.
        gl().glActiveTexture(GL_TEXTURE7);
        glBindTexture(GL_TEXTURE_2D, texture);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glTexImage2D(GL_TEXTURE_2D, 0, rgba32f, w, h, 0, GL_RGBA, GL_FLOAT, rgba.data());
        // Unit 0 is made active again so that later plain glBindTexture calls in the harness still
        // act on unit 0.
        gl().glActiveTexture(GL_TEXTURE0);
        // Recorded so that the run in progress deletes it after reading back.
        textures_.push_back(texture);
        return texture;
    }

    // Runs `main` (after the library and `declarations`) over a w x h target
    // and answers its texels; `setup` sets the uniforms of the bound program.
    static std::vector<float> run(const std::string& declarations, const std::string& main, int w, int h,
                                  const std::function<void(GLuint)>& setup, bool with_library = true) {
        // GLSL requires the version line first. The library follows unless with_library is false,
        // which the normal-pass and lighting tests use because they bring complete shader text of
        // their own.
        std::string fragment = "#version 120\n";
        if (with_library) fragment += vrel::rendering::quality::post_shader;
        fragment += "varying vec2 uv;\n" + declarations + "\n" + main;
        const GLuint vs = compile_inspection_shader(gl(), GL_VERTEX_SHADER, vrel::rendering::quality::post_vertex);
        const GLuint fs = compile_inspection_shader(gl(), GL_FRAGMENT_SHADER, fragment.c_str());
        const GLuint program = gl().glCreateProgram();
        // The vertex shader is the library's post_vertex, so the fragment text only declares the
        // uv varying and does not produce it.
        link_inspection_program(gl(), program, vs, fs, {}, "post harness");
        gl().glDeleteShader(vs);
        gl().glDeleteShader(fs);
        GLuint target = 0;
        glGenTextures(1, &target);
        glBindTexture(GL_TEXTURE_2D, target);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexImage2D(GL_TEXTURE_2D, 0, rgba32f, w, h, 0, GL_RGBA, GL_FLOAT, nullptr);
        GLuint framebuffer = 0;
        gl().glGenFramebuffersEXT(1, &framebuffer);
        gl().glBindFramebufferEXT(GL_FRAMEBUFFER, framebuffer);
        // The target is the only attachment: no depth buffer, so every fragment of the quad is
        // written.
        gl().glFramebufferTexture2DEXT(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target, 0);
        glViewport(0, 0, w, h);
        gl().glUseProgram(program);
        // Setup runs only after glUseProgram, because glUniform calls act on the program in use.
        setup(program);
        // An immediate-mode quad over all of clip space gives exactly one fragment per target
        // texel, each at its texel centre.
        glBegin(GL_QUADS);
        glTexCoord2f(0, 0);
        glVertex2f(-1, -1);
        glTexCoord2f(1, 0);
        glVertex2f(1, -1);
        glTexCoord2f(1, 1);
        glVertex2f(1, 1);
        glTexCoord2f(0, 1);
        glVertex2f(-1, 1);
        glEnd();
        std::vector<float> out(static_cast<std::size_t>(w * h * 4));
        // Rows come back from the bottom up, so texel (x, y) sits at (y × w + x) × 4 with y = 0 as
        // the bottom row; the occlusion scene's top row (y = size − 1) is therefore the last one
        // read.
        glReadPixels(0, 0, w, h, GL_RGBA, GL_FLOAT, out.data());
        // The GL error is checked before cleanup, so the error is charged to the harness program
        // and its draw.
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        gl().glUseProgram(0);
        gl().glBindFramebufferEXT(GL_FRAMEBUFFER, 0);
        gl().glDeleteFramebuffersEXT(1, &framebuffer);
        glDeleteTextures(1, &target);
        gl().glDeleteProgram(program);
        // Inputs made by float_texture in setup live for exactly one run.
        for (GLuint t : textures_) glDeleteTextures(1, &t);
        textures_.clear();
        return out;
    }

    // The location is looked up on every call; a name the shader lacks yields −1, and the GL
    // ignores uniform calls at location −1, so a misspelt name fails only through wrong output.
    static void uniform(GLuint program, const char* name, float v) {
        gl().glUniform1f(gl().glGetUniformLocation(program, name), v);
    }
    static void uniform(GLuint program, const char* name, const Vec3& v) {
        gl().glUniform3fv(gl().glGetUniformLocation(program, name), 1, v.data());
    }
    // The texture is bound to the given unit, the active unit is returned to 0, and the sampler is
    // pointed at that unit by its index.
    static void sampler(GLuint program, const char* name, int unit, GLuint texture) {
        gl().glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
        glBindTexture(GL_TEXTURE_2D, texture);
        gl().glActiveTexture(GL_TEXTURE0);
        gl().glUniform1i(gl().glGetUniformLocation(program, name), unit);
    }

    static GlTestContext* context_;
    static std::vector<GLuint> textures_;
};
GlTestContext* PostLibrary::context_ = nullptr;
std::vector<GLuint> PostLibrary::textures_;

// C++ references of the library's scalar functions.
float channel(float x) {
    // Reference of the per-channel clean-up: NaN fails x >= 0 and becomes 0, negatives become 0,
    // and values are capped at 1e10.
    return x >= 0.0f ? std::min(x, 1.0e10f) : 0.0f;
}
// Linear to sRGB encoding, with a straight segment below 0.0031308; for example 0.5 → 1.055 ×
// 0.5^(1/2.4) − 0.055 ≈ 0.7354.
float srgb(float x) {
    return x <= 0.0031308f ? 12.92f * x : 1.055f * std::pow(x, 1.0f / 2.4f) - 0.055f;
}
// The channel is cleaned before and after exposure, then the ACES fit is used when aces ≥ 0.5 and
// Reinhard x/(1 + x) below that, and the result is clamped and encoded. For x = 0.5 under ACES:
// 0.6425 / 1.0425 ≈ 0.616. A NaN, negative or oversized multiplier answers 0.
float tone_map(float x, float multiplier, float aces) {
    if (!(multiplier >= 0.0f) || multiplier > 1.0e10f) return 0.0f;
    x = channel(channel(x) * multiplier);
    const float mapped = aces >= 0.5f ? x * (2.51f * x + 0.03f) / (x * (2.43f * x + 0.59f) + 0.14f) : x / (1.0f + x);
    return srgb(std::clamp(mapped, 0.0f, 1.0f));
}

TEST_F(PostLibrary, ToneMappingMatchesTheReferenceCurves) {
    struct Case {
        Vec3 input;
        float multiplier;
        float aces;
    };
    const float nan = std::nanf("");
    const Case cases[] = {
        {{0.5f, 0.25f, 2.0f}, 1.0f, 0.5f},    // ACES from 0.5 on
        {{0.5f, 0.25f, 2.0f}, 1.0f, 0.49f},   // Reinhard below
        {{0.0f, 0.0f, 0.0f}, 4.0f, 1.0f},     // zero stays zero
        {{1.0e12f, 3.0f, 0.1f}, 1.0f, 1.0f},  // huge input saturates after the curve
        {{nan, 0.5f, -1.0f}, 2.0f, 0.0f},     // NaN and negative channels count as 0
        {{0.5f, 0.5f, 0.5f}, -1.0f, 0.0f},    // a negative multiplier gives black
        {{0.5f, 0.5f, 0.5f}, 0.25f, 1.0f},    // 2^-2 exposure
    };
    for (const Case& c : cases) {
        const auto out =
            run("uniform vec3 value; uniform float multiplier; uniform float aces;",
                "void main() { gl_FragColor = vec4(vrel_quality_tone_map(value, multiplier, aces), 1.0); }", 1, 1,
                [&](GLuint p) {
                    uniform(p, "value", c.input);
                    uniform(p, "multiplier", c.multiplier);
                    uniform(p, "aces", c.aces);
                });
        // Each channel is compared separately, because NaN, negative and huge inputs share a case
        // with ordinary ones.
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(out[static_cast<std::size_t>(i)],
                        tone_map(c.input[static_cast<std::size_t>(i)], c.multiplier, c.aces), 2e-5f)
                << "channel " << i << " aces " << c.aces;
    }
    // The same call with literal arguments in place of uniforms. 1e12 is capped at 1e10; the ACES
    // fit then tends to 2.51/2.43 > 1, and the clamp brings it to 1, which encodes to 1.
    const auto huge =
        run("", "void main() { gl_FragColor = vec4(vrel_quality_tone_map(vec3(1.0e12), 1.0, 1.0), 1.0); }", 1, 1,
            [](GLuint) {});
    EXPECT_NEAR(huge[0], 1.0f, 1e-6f);
}

TEST_F(PostLibrary, BrightPassKeepsHueAboveTheThresholdOnly) {
    struct Case {
        Vec3 input;
        float threshold;
    };
    const Case cases[] = {{{1.0f, 1.0f, 1.0f}, 1.0f},
                          {{0.5f, 0.5f, 0.5f}, 1.0f},
                          {{4.0f, 2.0f, 1.0f}, 1.0f},
                          {{4.0f, 2.0f, 1.0f}, -1.0f}};
    for (const Case& c : cases) {
        const auto out = run("uniform vec3 value; uniform float threshold;",
                             "void main() { gl_FragColor = vec4(vrel_quality_bloom_bright(value, threshold), 1.0); }",
                             1, 1, [&](GLuint p) {
                                 uniform(p, "value", c.input);
                                 uniform(p, "threshold", c.threshold);
                             });
        // Rec. 709 luminance weights. For (4, 2, 1), l ≈ 2.353, so threshold 1 scales every
        // channel by 1.353 / 2.353 ≈ 0.575 and keeps the hue.
        const float l = 0.2126f * c.input[0] + 0.7152f * c.input[1] + 0.0722f * c.input[2];
        // A negative threshold gives black, and l is kept from reaching zero in the division. At
        // (1, 1, 1) with threshold 1 the scale is 0, so exactly reaching the threshold also gives
        // black.
        const float scale = c.threshold < 0.0f ? 0.0f : std::max(l - c.threshold, 0.0f) / std::max(l, 1e-6f);
        for (std::size_t i = 0; i < 3; ++i) EXPECT_NEAR(out[i], c.input[i] * scale, 1e-5f) << c.threshold;
    }
}

TEST_F(PostLibrary, FxaaLeavesFlatAndLowContrastAreasUntouched) {
    // An 8 x 8 image: flat grey, with one texel 10 % brighter (below 12.5 %
    // of the brightest) next to the probed centre.
    std::vector<float> texels(8 * 8 * 4);
    // Alpha is 0.6 too, but only the red channel of the output is compared.
    for (std::size_t i = 0; i < texels.size(); i += 4) texels[i] = texels[i + 1] = texels[i + 2] = texels[i + 3] = 0.6f;
    // The brighter texel is x = 4 in row y = 3, counting from the bottom row.
    const std::size_t neighbour = (3 * 8 + 4) * 4;
    texels[neighbour] = texels[neighbour + 1] = texels[neighbour + 2] = 0.66f;
    const auto out = run("uniform sampler2D image;",
                         "void main() { gl_FragColor = vec4(vrel_quality_fxaa(image, uv, vec2(0.125)), 1.0); }", 8, 8,
                         [&](GLuint p) { sampler(p, "image", 0, float_texture(8, 8, texels)); });
    // Every texel must come back unchanged, including those at the image border and beside the
    // brighter texel.
    for (std::size_t i = 0; i < out.size(); i += 4) EXPECT_NEAR(out[i], texels[i], 1e-6f) << "texel " << i / 4;
}

TEST_F(PostLibrary, GaussianNeverDarkensAtTheBorder) {
    // Every texel and channel is 0.5, so any weight lost at the border would show as a value below
    // 0.5.
    std::vector<float> texels(8 * 8 * 4, 0.5f);
    // The alpha output sums the centre weight and both sides of weights 1..4, which checks that
    // the kernel is normalised; the texture clamps to its edge, so border taps read 0.5 instead of
    // black.
    const auto out =
        run("uniform sampler2D image;",
            "void main() { gl_FragColor = vec4(vrel_quality_gaussian(image, uv, vec2(0.125), vec2(1.0, 0.0)), "
            "vrel_post_gaussian_weight(0) + 2.0 * (vrel_post_gaussian_weight(1) + "
            "vrel_post_gaussian_weight(2) + vrel_post_gaussian_weight(3) + vrel_post_gaussian_weight(4))); }",
            8, 8, [&](GLuint p) { sampler(p, "image", 0, float_texture(8, 8, texels)); });
    for (std::size_t i = 0; i < out.size(); i += 4) {
        EXPECT_NEAR(out[i], 0.5f, 1e-6f);
        EXPECT_NEAR(out[i + 3], 1.0f, 1e-6f) << "the nine weights sum to one";
    }
}

// The scene of the occlusion tests: a 16 x 16 depth image of a wall step (the
// right half nearer), normals facing the camera, a perspective projection.
struct OcclusionScene {
    // Sixteen texels in each direction; both the harness target and the reference's texel lookups
    // use this size.
    static constexpr int size = 16;
    Mat4 projection{};
    Mat4 inverse{};
    std::vector<float> depth;
    std::vector<float> normals;

    OcclusionScene() {
        const float n = 0.5f;
        const float f = 20.0f;
        // A column-major perspective with x and y scale 1, near 0.5 and far 20, and `inverse` is
        // its exact inverse; position() and the shader both rebuild view-space points through it.
        projection = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, (f + n) / (n - f), -1, 0, 0, 2 * f * n / (n - f), 0};
        inverse = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, (n - f) / (2 * f * n), 0, 0, -1, (f + n) / (2 * f * n)};
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x) {
                const float z = x < size / 2 ? -2.0f : -1.6f;
                // Window depth for view z: z = −2 gives NDC ≈ 0.538 and depth ≈ 0.769, while z =
                // −1.6 gives ≈ 0.410 and ≈ 0.705, so the right half is nearer.
                const float ndc = (projection[10] * z + projection[14]) / (-z);
                const float d = y == size - 1 ? 1.0f : ndc * 0.5f + 0.5f;  // top row: background
                depth.insert(depth.end(), {d, d, d, 1.0f});
                // The normal (0, 0, 1) is stored as n × 0.5 + 0.5.
                normals.insert(normals.end(), {0.5f, 0.5f, 1.0f, 1.0f});
            }
    }
    // Nearest lookup clamped like GL_CLAMP_TO_EDGE, matching how the float textures are sampled.
    float depth_at(float u, float v) const {
        const int x = std::clamp(static_cast<int>(std::floor(u * size)), 0, size - 1);
        const int y = std::clamp(static_cast<int>(std::floor(v * size)), 0, size - 1);
        return depth[static_cast<std::size_t>((y * size + x) * 4)];
    }
    // Column-major product: element (row, k) is m[k × 4 + row].
    static std::array<float, 4> mul(const Mat4& m, std::array<float, 4> v) {
        std::array<float, 4> r{};
        for (int row = 0; row < 4; ++row)
            for (int k = 0; k < 4; ++k) r[row] += m[k * 4 + row] * v[k];
        return r;
    }
    // Rebuilds the view-space point under a uv. It answers false outside 0..1, on background depth
    // 1, for a vanishing w, or for a point not in front of the camera (z not below zero).
    bool position(float u, float v, Vec3& out) const {
        if (u < 0 || u > 1 || v < 0 || v > 1) return false;
        const float d = depth_at(u, v);
        if (std::fabs(d - 1.0f) <= 1e-6f) return false;
        const auto h = mul(inverse, {u * 2 - 1, v * 2 - 1, d * 2 - 1, 1});
        if (std::fabs(h[3]) <= 1e-8f) return false;
        out = {h[0] / h[3], h[1] / h[3], h[2] / h[3]};
        return out[2] < -1e-6f;
    }
    // The SSAO reference with normals (0, 0, 1): tangent (0, 1, 0) x n.
    float ssao(float u, float v, float radius, float bias, int samples) const {
        // Zero or negative sample counts give 1, no occlusion, and the test checks this with a
        // count of 0.
        if (samples <= 0) return 1.0f;
        const float t = 1.0f / size;
        // The uv is moved onto the nearest texel centre inside the image, so border samples read
        // real texels.
        u = std::clamp(u, t * 0.5f, 1 - t * 0.5f);
        v = std::clamp(v, t * 0.5f, 1 - t * 0.5f);
        Vec3 origin;
        if (!position(u, v, origin)) return 1.0f;
        const Vec3 tangent{1, 0, 0};
        const Vec3 bitangent{0, 1, 0};
        // Any count above 16 uses 32 samples and any count up to 16 uses 16, which is why 17 and
        // 32 must produce identical images.
        const int count = samples > 16 ? 32 : 16;
        float occlusion = 0;
        for (int i = 0; i < count; ++i) {
            // The offsets spiral over the hemisphere above the normal: each has length `scale`,
            // from 0.1 up to 1 of the radius, growing with the square of fraction. For i = 0 of
            // 16, fraction = 0.03125 and scale ≈ 0.101.
            const float fraction = (static_cast<float>(i) + 0.5f) / static_cast<float>(count);
            const float radial = std::sqrt(std::max(1 - fraction * fraction, 0.0f));
            const float angle = static_cast<float>(i) * 2.3999632297f;
            const float scale = 0.1f + (1.0f - 0.1f) * fraction * fraction;
            const Vec3 k{std::cos(angle) * radial * scale, std::sin(angle) * radial * scale, fraction * scale};
            Vec3 point;
            for (std::size_t a = 0; a < 3; ++a)
                point[a] = origin[a] + radius * (tangent[a] * k[0] + bitangent[a] * k[1] + (a == 2 ? k[2] : 0.0f));
            // Samples behind the camera, outside the clip depth range or off screen are skipped,
            // but they still count in the divisor below.
            if (!(point[2] < -1e-6f)) continue;
            const auto clip = mul(projection, {point[0], point[1], point[2], 1});
            if (!(clip[3] > 1e-8f)) continue;
            const float nz = clip[2] / clip[3];
            if (nz < -1 || nz > 1) continue;
            float su = clip[0] / clip[3] * 0.5f + 0.5f;
            float sv = clip[1] / clip[3] * 0.5f + 0.5f;
            if (su < 0 || su > 1 || sv < 0 || sv > 1) continue;
            su = std::clamp(su, t * 0.5f, 1 - t * 0.5f);
            sv = std::clamp(sv, t * 0.5f, 1 - t * 0.5f);
            Vec3 surface;
            if (!position(su, sv, surface)) continue;
            // The range check smoothsteps radius / |Δz|. With the step's Δz = 0.4 and radius 0.5,
            // x clamps to 1 for full weight; occluders far away in depth count less.
            const float x = std::clamp(radius / std::max(std::fabs(origin[2] - surface[2]), 1e-6f), 0.0f, 1.0f);
            // View z grows toward the camera, so a surface at least `bias` nearer than the sample
            // point occludes it.
            if (surface[2] >= point[2] + bias) occlusion += x * x * (3 - 2 * x);
        }
        // The answer is one minus the mean occlusion, clamped to 0..1.
        return std::clamp(1 - occlusion / static_cast<float>(count), 0.0f, 1.0f);
    }
};

TEST_F(PostLibrary, SsaoMatchesTheReferenceAtEachSampleCount) {
    const OcclusionScene scene;
    constexpr int n = OcclusionScene::size;
    const std::string declarations =
        "uniform sampler2D depthImage; uniform sampler2D normalImage; uniform mat4 projection; uniform mat4 "
        "inverseProjection; uniform float sampleCount;";
    // Radius 0.5 and bias 0.025 here match the arguments the reference is given below.
    const std::string main =
        "void main() { float a = vrel_quality_ssao(depthImage, normalImage, uv, vec2(1.0 / 16.0), projection, "
        "inverseProjection, vec2(2.0, -1.0), 1.0, 0.5, 0.025, int(sampleCount)); gl_FragColor = vec4(a); }";
    std::array<std::vector<float>, 4> results;
    // 16 and 17 sit on either side of the switch to 32 samples, 32 is the larger set itself, and 0
    // tests the early answer.
    const std::array<int, 4> counts{16, 17, 32, 0};
    for (std::size_t c = 0; c < counts.size(); ++c) {
        results[c] = run(declarations, main, n, n, [&](GLuint p) {
            sampler(p, "depthImage", 1, float_texture(n, n, scene.depth));
            sampler(p, "normalImage", 2, float_texture(n, n, scene.normals));
            gl().glUniformMatrix4fv(gl().glGetUniformLocation(p, "projection"), 1, GL_FALSE, scene.projection.data());
            gl().glUniformMatrix4fv(gl().glGetUniformLocation(p, "inverseProjection"), 1, GL_FALSE,
                                    scene.inverse.data());
            // The count is passed as a float and turned into an int inside main.
            uniform(p, "sampleCount", static_cast<float>(counts[c]));
        });
        int occluded = 0;
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) {
                // Texel centres in uv, the same points the harness's fragments are shaded at.
                const float u = (static_cast<float>(x) + 0.5f) / n;
                const float v = (static_cast<float>(y) + 0.5f) / n;
                const float expected = scene.ssao(u, v, 0.5f, 0.025f, counts[c]);
                const float got = results[c][static_cast<std::size_t>((y * n + x) * 4)];
                // A sample that lands on a texel edge may round to either side.
                EXPECT_NEAR(got, expected, 1.0f / 16.0f + 1e-4f) << "count " << counts[c] << " at " << x << "," << y;
                // Texels clearly below 1 are counted, to show the step really occludes something.
                if (got < 0.99f) ++occluded;
                if (y == n - 1) EXPECT_EQ(got, 1.0f) << "the background is never occluded";
            }
        if (counts[c] != 0) EXPECT_GT(occluded, 0) << "the step occludes the far side, count " << counts[c];
    }
    // Exact equality of whole images: 17 and 32 must take the same path.
    EXPECT_EQ(results[1], results[2]) << "17 samples use 32";
    EXPECT_NE(results[0], results[2]) << "16 samples use 16";
    for (std::size_t i = 0; i < results[3].size(); i += 4) EXPECT_EQ(results[3][i], 1.0f) << "0 samples answer 1";
}

TEST_F(PostLibrary, BilateralBlurIsOneWithoutGeometryAndKeepsUniformOcclusion) {
    const OcclusionScene scene;
    constexpr int n = OcclusionScene::size;
    // All four channels of every texel hold 0.25, so any average of neighbours is 0.25 again.
    std::vector<float> ao(n * n * 4, 0.25f);
    const auto out =
        run("uniform sampler2D aoImage; uniform sampler2D depthImage; uniform sampler2D normalImage; uniform mat4 "
            "inverseProjection;",
            "void main() { float a = vrel_quality_ao_bilateral(aoImage, depthImage, normalImage, uv, vec2(1.0 / 16.0), "
            "vec2(1.0, 0.0), inverseProjection, vec2(2.0, -1.0), 1.0, 1.6, 0.8); gl_FragColor = vec4(a); }",
            n, n, [&](GLuint p) {
                sampler(p, "aoImage", 0, float_texture(n, n, ao));
                sampler(p, "depthImage", 1, float_texture(n, n, scene.depth));
                sampler(p, "normalImage", 2, float_texture(n, n, scene.normals));
                gl().glUniformMatrix4fv(gl().glGetUniformLocation(p, "inverseProjection"), 1, GL_FALSE,
                                        scene.inverse.data());
            });
    // Geometry keeps the uniform 0.25, while the background row answers 1 whatever the AO image
    // holds.
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x)
            EXPECT_NEAR(out[static_cast<std::size_t>((y * n + x) * 4)], y == n - 1 ? 1.0f : 0.25f, 1e-5f)
                << x << "," << y;
}

TEST_F(PostLibrary, NormalPassEncodesTheBackgroundAndAFacingPlane) {
    const OcclusionScene scene;
    constexpr int n = OcclusionScene::size;
    // normal_fragment's leading newline, version line and uv varying are cut off by length alone,
    // because run adds its own version line and varying; the cut assumes the text begins with
    // exactly that prefix.
    const auto out = run(
        "",
        std::string(vrel::rendering::quality::normal_fragment)
            .substr(std::string("\n#version 120\nvarying vec2 uv;\n").size()),
        n, n,
        [&](GLuint p) {
            sampler(p, "depthImage", 1, float_texture(n, n, scene.depth));
            const std::array<float, 2> texel{1.0f / n, 1.0f / n};
            gl().glUniform2fv(gl().glGetUniformLocation(p, "texel"), 1, texel.data());
            gl().glUniformMatrix4fv(gl().glGetUniformLocation(p, "inverseProjection"), 1, GL_FALSE,
                                    scene.inverse.data());
        },
        false);
    // The background row must encode (0, 0, 1) exactly.
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            // Interior texels are checked, skipping columns 7 and 8 at the step, the outer
            // columns, row 0, and row 14, whose upper neighbour is background.
            const auto at = static_cast<std::size_t>((y * n + x) * 4);
            if (y == n - 1) {
                EXPECT_EQ(out[at], 0.5f);
                EXPECT_EQ(out[at + 1], 0.5f);
                EXPECT_EQ(out[at + 2], 1.0f) << "background encodes (0, 0, 1)";
            } else if (x > 0 && x < n - 1 && x != n / 2 - 1 && x != n / 2 && y > 0 && y < n - 2) {
                // Border texels have a neighbour clamped onto themselves.
                EXPECT_NEAR(out[at + 2], 1.0f, 1e-3f) << "a plane facing the camera, " << x << "," << y;
            }
        }
}

// The source device's vertex lighting and fog in double precision: the
// diffuse colour (alpha from the material), the specular colour and the fog
// factor at source-axis position p with normal n.
struct SourceLit {
    // The fog factor keeps 1 whenever fog is off.
    std::array<double, 4> colour{};
    std::array<double, 3> specular{};
    double fog = 1.0;
};

// Double-precision reference of the shader's lighting. worldToView is column-major, points
// transform with w = 1 and directions with w = 0. Lights are measured in world space, and the
// lighting itself is done in view space.
SourceLit source_lighting_reference(const vrel::rendering::SourceLightingUniforms& s, const Vec3& p, const Vec3& n) {
    using D3 = std::array<double, 3>;
    const auto& m = s.worldToView;
    const auto transform = [&](const Vec3& v, double w) {
        D3 out{};
        for (int r = 0; r < 3; ++r) out[r] = m[r] * v[0] + m[4 + r] * v[1] + m[8 + r] * v[2] + m[12 + r] * w;
        return out;
    };
    const auto dot = [](const D3& a, const D3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; };
    const auto unit = [&](D3 v) {
        const double length = std::sqrt(dot(v, v));
        for (double& c : v) c /= length;
        return v;
    };
    const auto clamp01 = [](double v) { return std::clamp(v, 0.0, 1.0); };
    SourceLit out;
    const D3 view = transform(p, 1.0);
    // options[0] chooses the Euclidean range to the eye; otherwise the view-space z is used as it
    // is.
    const double distance_to_eye = s.options[0] != 0 ? std::sqrt(dot(view, view)) : view[2];
    // Fog requires both status[2] and status[3]. Mode 1 is exp(−d·density) and mode 2 is its
    // squared form; any other mode is linear between fogParams[0] and [1]. For example, linear fog
    // with 2..30 at distance 16 gives (30 − 16) / 28 = 0.5.
    if (s.status[2] != 0 && s.status[3] != 0) {
        const double density = s.fogParams[2];
        if (s.status[3] == 1)
            out.fog = clamp01(std::exp(-density * distance_to_eye));
        else if (s.status[3] == 2)
            out.fog = clamp01(std::exp(-(density * distance_to_eye) * (density * distance_to_eye)));
        else
            out.fog = clamp01((s.fogParams[1] - distance_to_eye) / (s.fogParams[1] - s.fogParams[0]));
    }
    // With lighting off, the material diffuse passes through unchanged, yet fog is still computed
    // above.
    if (s.controls[0] == 0) {
        out.colour = {s.diffuse[0], s.diffuse[1], s.diffuse[2], s.diffuse[3]};
        return out;
    }
    D3 normal = transform(n, 0.0);
    // controls[1] renormalises the transformed normal, and controls[3] takes the eye vector toward
    // the viewer; otherwise the eye vector is a fixed (0, 0, 1).
    if (s.controls[1] != 0) normal = unit(normal);
    const D3 eye = s.controls[3] != 0 ? unit(D3{-view[0], -view[1], -view[2]}) : D3{0.0, 0.0, 1.0};
    D3 diffuse{};
    D3 specular{};
    // The start value is emissive plus material ambient times global ambient, before any light.
    for (int c = 0; c < 3; ++c) diffuse[c] = s.emissive[c] + s.ambient[c] * s.globalAmbient[c];
    for (std::uint32_t i = 0; i < s.status[1]; ++i) {
        const auto& light = s.lights[i];
        // status[1] is the light count; coneEnabled[2] is each light's on switch, and
        // directionType[3] is its type: 3 directional, 2 spot, anything else treated as a point
        // light.
        if (light.coneEnabled[2] == 0.0f) continue;
        const bool directional = light.directionType[3] == 3.0f;
        Vec3 toward{};
        for (int c = 0; c < 3; ++c) toward[c] = directional ? -light.directionType[c] : light.positionRange[c] - p[c];
        const D3 toward_d{toward[0], toward[1], toward[2]};
        const double distance = directional ? 0.0 : std::sqrt(dot(toward_d, toward_d));
        const D3 l = unit(transform(toward, 0.0));
        double attenuation = 1.0;
        // The range test is strict, so a light exactly at its range still lights. At d = 5 the
        // falloff is 1 / (0.5 + 0.5 + 0.5) ≈ 0.667.
        if (!directional)
            attenuation = distance > light.positionRange[3]
                              ? 0.0
                              : 1.0 / (light.attenuationFalloff[0] + light.attenuationFalloff[1] * distance +
                                       light.attenuationFalloff[2] * distance * distance);
        double spot = 1.0;
        // rho is the cosine between the reversed light direction and the way toward the light.
        // Inner and outer cones are halved angles, with a power fall-off between them. For the
        // test's spot, rho = 0.8, inner = cos 0.3 ≈ 0.955 and outer = cos 0.8 ≈ 0.697, giving ≈
        // (0.103 / 0.259)² ≈ 0.16.
        if (light.directionType[3] == 2.0f) {
            const D3 axis = unit(D3{-light.directionType[0], -light.directionType[1], -light.directionType[2]});
            const double rho = dot(axis, unit(toward_d));
            const double inner = std::cos(light.coneEnabled[0] * 0.5);
            const double outer = std::cos(light.coneEnabled[1] * 0.5);
            spot = rho >= inner   ? 1.0
                   : rho <= outer ? 0.0
                                  : std::pow((rho - outer) / (inner - outer), light.attenuationFalloff[3]);
        }
        const double intensity = attenuation * spot;
        const double lambert = std::max(dot(normal, l), 0.0);
        // Each light's ambient term is scaled by its attenuation and spot factor but not by the
        // Lambert term.
        for (int c = 0; c < 3; ++c)
            diffuse[c] += intensity * (s.ambient[c] * light.ambient[c] + s.diffuse[c] * light.diffuse[c] * lambert);
        // The Blinn half-vector specular needs controls[2] and a lit side; a power of 0 counts as
        // shine 1.
        if (s.controls[2] != 0 && lambert > 0.0) {
            const D3 h = unit(D3{eye[0] + l[0], eye[1] + l[1], eye[2] + l[2]});
            const double power = s.materialParams[0];
            const double shine = power == 0.0 ? 1.0 : std::pow(std::max(dot(normal, h), 0.0), power);
            for (int c = 0; c < 3; ++c) specular[c] += intensity * s.specular[c] * light.specular[c] * shine;
        }
    }
    for (int c = 0; c < 3; ++c) {
        out.colour[c] = clamp01(diffuse[c]);
        out.specular[c] = clamp01(specular[c]);
    }
    // Alpha comes straight from the material diffuse, 0.625 in the test, without clamping.
    out.colour[3] = s.diffuse[3];
    return out;
}

// Point and spot lights (one exactly at its range, one just beyond it, the
// spot's fall-off between its cones and a spot missing its surface) beside a
// directional light, with the four fog modes, through a rotated and moved view.
TEST_F(PostLibrary, SourceVertexLightingAndFogMatchTheDeviceFormulas) {
    using vrel::rendering::SourceLightingUniforms;
    using vrel::rendering::VrelSourceLight;
    // All fields start at zero; each case copies this base and sets the light list, fog mode,
    // range fog and the lighting switch.
    SourceLightingUniforms base{};
    // A view turned 30 degrees about y and moved.
    const float c30 = std::cos(0.5235988f);
    const float s30 = std::sin(0.5235988f);
    // Column-major: a rotation about y plus a move of (0.5, −1, 7).
    base.worldToView = {c30, 0, -s30, 0, 0, 1, 0, 0, s30, 0, c30, 0, 0.5f, -1.0f, 7.0f, 1};
    base.globalAmbient = {0.2f, 0.25f, 0.3f, 1.0f};
    base.emissive = {0.05f, 0.0f, 0.1f, 0.0f};
    base.ambient = {0.5f, 0.6f, 0.7f, 1.0f};
    base.diffuse = {0.8f, 0.7f, 0.6f, 0.625f};
    base.specular = {0.9f, 0.8f, 1.0f, 1.0f};
    base.materialParams = {8.0f, 0, 0, 0};
    base.fogParams = {2.0f, 30.0f, 0.08f, 0.0f};
    base.controls = {1, 1, 1, 1};
    // Fog is enabled through status[2]; the light count status[1] and the fog mode status[3] are
    // set per case.
    base.status = {1, 0, 1, 0};
    const Vec3 p{1.0f, 2.0f, 3.0f};
    const Vec3 n{0.0f, 0.6f, 0.8f};
    const auto light = [](float type, Vec3 position, Vec3 direction, float range) {
        VrelSourceLight l;
        l.diffuse = {0.9f, 0.8f, 0.7f, 1.0f};
        l.specular = {1.0f, 1.0f, 1.0f, 1.0f};
        l.ambient = {0.1f, 0.2f, 0.1f, 1.0f};
        l.positionRange = {position[0], position[1], position[2], range};
        l.directionType = {direction[0], direction[1], direction[2], type};
        l.attenuationFalloff = {0.5f, 0.1f, 0.02f, 2.0f};
        l.coneEnabled = {0.6f, 1.6f, 1.0f, 0.0f};
        return l;
    };
    // Five units straight above p: the distance is exact, so the range test is too.
    const VrelSourceLight point = light(1.0f, {1.0f, 2.0f, 8.0f}, {0, 0, 0}, 5.0f);
    // Seen from p at 0.8 of its axis: between the cones (cos 0.3 and cos 0.8).
    const VrelSourceLight spot = light(2.0f, {1.0f, 5.0f, 7.0f}, {0.0f, 0.0f, -1.0f}, 100.0f);
    // Range 0 does not matter because directional lights skip the range test.
    const VrelSourceLight sun = light(3.0f, {0, 0, 0}, {0.3f, -0.5f, -0.8f}, 0.0f);
    struct Case {
        const char* name;
        std::vector<VrelSourceLight> lights;
        std::uint32_t fog_mode;
        bool range_fog;
        bool lit;
    };
    VrelSourceLight beyond = point;
    beyond.positionRange[3] = 4.999f;
    VrelSourceLight missed = spot;
    // The spot now points away from p, so rho = −0.8 falls below the outer cone and the light adds
    // nothing.
    missed.directionType = {0.0f, 0.0f, 1.0f, 2.0f};
    VrelSourceLight disabled = sun;
    disabled.coneEnabled[2] = 0.0f;
    const Case cases[] = {
        {"point light exactly at its range, fog off", {point}, 0, false, true},
        {"point light just beyond its range, exponential fog", {beyond}, 1, false, true},
        {"spot fall-off and the sun, exponential squared range fog", {spot, sun}, 2, true, true},
        {"spot facing away, disabled sun, linear fog", {missed, disabled}, 3, false, true},
        {"lighting off, linear range fog", {point, sun}, 3, true, false},
    };
    // The library is left out (false below); the lighting shader text and the p and n uniforms are
    // all the fragment needs.
    const std::string declarations = vrel::rendering::source_lighting_shader + std::string("uniform vec3 p, n;");
    // The 2 x 1 target puts the diffuse colour in the left texel and the specular with the fog
    // factor, as alpha, in the right.
    const std::string main = R"GLSL(void main() {
        vec3 specular;
        vec4 colour = vrel_source_vertex_diffuse(p, n, specular);
        gl_FragColor = uv.x < 0.5 ? colour : vec4(specular, vrel_source_vertex_fog(p));
    })GLSL";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SourceLightingUniforms s = base;
        for (std::size_t i = 0; i < c.lights.size(); ++i) s.lights[i] = c.lights[i];
        s.status[1] = static_cast<std::uint32_t>(c.lights.size());
        s.status[3] = c.fog_mode;
        s.options[0] = c.range_fog ? 1 : 0;
        s.controls[0] = c.lit ? 1 : 0;
        const auto out = run(
            declarations, main, 2, 1,
            [&](GLuint program) {
                // Locations for eight lights of seven members each (56) and the thirteen members
                // of the lighting struct, in the orders send_source_lighting takes them, with a
                // converter from unsigned integers to float.
                std::array<GLint, 56> light_members{};
                std::array<GLint, 13> lighting_members{};
                const char* members[] = {"diffuse",       "specular",           "ambient",    "positionRange",
                                         "directionType", "attenuationFalloff", "coneEnabled"};
                for (int i = 0; i < 8; ++i)
                    for (int m = 0; m < 7; ++m)
                        light_members[i * 7 + m] = gl().glGetUniformLocation(
                            program, ("sourceLighting.lights[" + std::to_string(i) + "]." + members[m]).c_str());
                const char* names[] = {"worldToView", "viewPosition", "globalAmbient", "fogColor", "fogParams",
                                       "diffuse",     "ambient",      "specular",      "emissive", "materialParams",
                                       "controls",    "status",       "options"};
                for (std::size_t i = 0; i < lighting_members.size(); ++i)
                    lighting_members[i] =
                        gl().glGetUniformLocation(program, ("sourceLighting." + std::string(names[i])).c_str());
                vrel::rendering::opengl::send_source_lighting(gl(), light_members, lighting_members, s, 8,
                                                              [](std::uint32_t v) { return static_cast<float>(v); });
                uniform(program, "p", p);
                uniform(program, "n", n);
            },
            false);
        const SourceLit expected = source_lighting_reference(s, p, n);
        // out[0..3] is the left texel's colour; out[4..6] and out[7] are the right texel's
        // specular and fog.
        for (int k = 0; k < 4; ++k) EXPECT_NEAR(out[k], expected.colour[k], 1e-4) << "colour " << k;
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(out[4 + k], expected.specular[k], 1e-4) << "specular " << k;
        EXPECT_NEAR(out[7], expected.fog, 1e-4) << "fog";
    }
}

}  // namespace
