// Each function of the GLSL post library run in a one-fragment harness into
// an RGBA32F target on llvmpipe and compared with a C++ reference of the
// same computation.
#include "rendering/opengl/inspection_shader.hpp"
#include "rendering/opengl/quality/post_shader_library.hpp"
#include "rendering/opengl/quality/quality_impl.hpp"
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

constexpr GLenum rgba32f = 0x8814;

class PostLibrary : public ::testing::Test {
protected:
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
        gl().glActiveTexture(GL_TEXTURE0);
        textures_.push_back(texture);
        return texture;
    }

    // Runs `main` (after the library and `declarations`) over a w x h target
    // and answers its texels; `setup` sets the uniforms of the bound program.
    static std::vector<float> run(const std::string& declarations, const std::string& main, int w, int h,
                                  const std::function<void(GLuint)>& setup, bool with_library = true) {
        std::string fragment = "#version 120\n";
        if (with_library) fragment += vrel::rendering::quality::post_shader;
        fragment += "varying vec2 uv;\n" + declarations + "\n" + main;
        const GLuint vs = compile_inspection_shader(gl(), GL_VERTEX_SHADER, vrel::rendering::quality::post_vertex);
        const GLuint fs = compile_inspection_shader(gl(), GL_FRAGMENT_SHADER, fragment.c_str());
        const GLuint program = gl().glCreateProgram();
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
        gl().glFramebufferTexture2DEXT(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target, 0);
        glViewport(0, 0, w, h);
        gl().glUseProgram(program);
        setup(program);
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
        glReadPixels(0, 0, w, h, GL_RGBA, GL_FLOAT, out.data());
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        gl().glUseProgram(0);
        gl().glBindFramebufferEXT(GL_FRAMEBUFFER, 0);
        gl().glDeleteFramebuffersEXT(1, &framebuffer);
        glDeleteTextures(1, &target);
        gl().glDeleteProgram(program);
        for (GLuint t : textures_) glDeleteTextures(1, &t);
        textures_.clear();
        return out;
    }

    static void uniform(GLuint program, const char* name, float v) {
        gl().glUniform1f(gl().glGetUniformLocation(program, name), v);
    }
    static void uniform(GLuint program, const char* name, const Vec3& v) {
        gl().glUniform3fv(gl().glGetUniformLocation(program, name), 1, v.data());
    }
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
    return x >= 0.0f ? std::min(x, 1.0e10f) : 0.0f;
}
float srgb(float x) {
    return x <= 0.0031308f ? 12.92f * x : 1.055f * std::pow(x, 1.0f / 2.4f) - 0.055f;
}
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
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(out[static_cast<std::size_t>(i)],
                        tone_map(c.input[static_cast<std::size_t>(i)], c.multiplier, c.aces), 2e-5f)
                << "channel " << i << " aces " << c.aces;
    }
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
        const float l = 0.2126f * c.input[0] + 0.7152f * c.input[1] + 0.0722f * c.input[2];
        const float scale = c.threshold < 0.0f ? 0.0f : std::max(l - c.threshold, 0.0f) / std::max(l, 1e-6f);
        for (std::size_t i = 0; i < 3; ++i) EXPECT_NEAR(out[i], c.input[i] * scale, 1e-5f) << c.threshold;
    }
}

TEST_F(PostLibrary, FxaaLeavesFlatAndLowContrastAreasUntouched) {
    // An 8 x 8 image: flat grey, with one texel 10 % brighter (below 12.5 %
    // of the brightest) next to the probed centre.
    std::vector<float> texels(8 * 8 * 4);
    for (std::size_t i = 0; i < texels.size(); i += 4) texels[i] = texels[i + 1] = texels[i + 2] = texels[i + 3] = 0.6f;
    const std::size_t neighbour = (3 * 8 + 4) * 4;
    texels[neighbour] = texels[neighbour + 1] = texels[neighbour + 2] = 0.66f;
    const auto out = run("uniform sampler2D image;",
                         "void main() { gl_FragColor = vec4(vrel_quality_fxaa(image, uv, vec2(0.125)), 1.0); }", 8, 8,
                         [&](GLuint p) { sampler(p, "image", 0, float_texture(8, 8, texels)); });
    for (std::size_t i = 0; i < out.size(); i += 4) EXPECT_NEAR(out[i], texels[i], 1e-6f) << "texel " << i / 4;
}

TEST_F(PostLibrary, GaussianNeverDarkensAtTheBorder) {
    std::vector<float> texels(8 * 8 * 4, 0.5f);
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
    static constexpr int size = 16;
    Mat4 projection{};
    Mat4 inverse{};
    std::vector<float> depth;
    std::vector<float> normals;

    OcclusionScene() {
        const float n = 0.5f;
        const float f = 20.0f;
        projection = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, (f + n) / (n - f), -1, 0, 0, 2 * f * n / (n - f), 0};
        inverse = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, (n - f) / (2 * f * n), 0, 0, -1, (f + n) / (2 * f * n)};
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x) {
                const float z = x < size / 2 ? -2.0f : -1.6f;
                const float ndc = (projection[10] * z + projection[14]) / (-z);
                const float d = y == size - 1 ? 1.0f : ndc * 0.5f + 0.5f;  // top row: background
                depth.insert(depth.end(), {d, d, d, 1.0f});
                normals.insert(normals.end(), {0.5f, 0.5f, 1.0f, 1.0f});
            }
    }
    float depth_at(float u, float v) const {
        const int x = std::clamp(static_cast<int>(std::floor(u * size)), 0, size - 1);
        const int y = std::clamp(static_cast<int>(std::floor(v * size)), 0, size - 1);
        return depth[static_cast<std::size_t>((y * size + x) * 4)];
    }
    static std::array<float, 4> mul(const Mat4& m, std::array<float, 4> v) {
        std::array<float, 4> r{};
        for (int row = 0; row < 4; ++row)
            for (int k = 0; k < 4; ++k) r[row] += m[k * 4 + row] * v[k];
        return r;
    }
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
        if (samples <= 0) return 1.0f;
        const float t = 1.0f / size;
        u = std::clamp(u, t * 0.5f, 1 - t * 0.5f);
        v = std::clamp(v, t * 0.5f, 1 - t * 0.5f);
        Vec3 origin;
        if (!position(u, v, origin)) return 1.0f;
        const Vec3 tangent{1, 0, 0};
        const Vec3 bitangent{0, 1, 0};
        const int count = samples > 16 ? 32 : 16;
        float occlusion = 0;
        for (int i = 0; i < count; ++i) {
            const float fraction = (static_cast<float>(i) + 0.5f) / static_cast<float>(count);
            const float radial = std::sqrt(std::max(1 - fraction * fraction, 0.0f));
            const float angle = static_cast<float>(i) * 2.3999632297f;
            const float scale = 0.1f + (1.0f - 0.1f) * fraction * fraction;
            const Vec3 k{std::cos(angle) * radial * scale, std::sin(angle) * radial * scale, fraction * scale};
            Vec3 point;
            for (std::size_t a = 0; a < 3; ++a)
                point[a] = origin[a] + radius * (tangent[a] * k[0] + bitangent[a] * k[1] + (a == 2 ? k[2] : 0.0f));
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
            const float x = std::clamp(radius / std::max(std::fabs(origin[2] - surface[2]), 1e-6f), 0.0f, 1.0f);
            if (surface[2] >= point[2] + bias) occlusion += x * x * (3 - 2 * x);
        }
        return std::clamp(1 - occlusion / static_cast<float>(count), 0.0f, 1.0f);
    }
};

TEST_F(PostLibrary, SsaoMatchesTheReferenceAtEachSampleCount) {
    const OcclusionScene scene;
    constexpr int n = OcclusionScene::size;
    const std::string declarations =
        "uniform sampler2D depthImage; uniform sampler2D normalImage; uniform mat4 projection; uniform mat4 "
        "inverseProjection; uniform float sampleCount;";
    const std::string main =
        "void main() { float a = vrel_quality_ssao(depthImage, normalImage, uv, vec2(1.0 / 16.0), projection, "
        "inverseProjection, vec2(2.0, -1.0), 1.0, 0.5, 0.025, int(sampleCount)); gl_FragColor = vec4(a); }";
    std::array<std::vector<float>, 4> results;
    const std::array<int, 4> counts{16, 17, 32, 0};
    for (std::size_t c = 0; c < counts.size(); ++c) {
        results[c] = run(declarations, main, n, n, [&](GLuint p) {
            sampler(p, "depthImage", 1, float_texture(n, n, scene.depth));
            sampler(p, "normalImage", 2, float_texture(n, n, scene.normals));
            gl().glUniformMatrix4fv(gl().glGetUniformLocation(p, "projection"), 1, GL_FALSE, scene.projection.data());
            gl().glUniformMatrix4fv(gl().glGetUniformLocation(p, "inverseProjection"), 1, GL_FALSE,
                                    scene.inverse.data());
            uniform(p, "sampleCount", static_cast<float>(counts[c]));
        });
        int occluded = 0;
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) {
                const float u = (static_cast<float>(x) + 0.5f) / n;
                const float v = (static_cast<float>(y) + 0.5f) / n;
                const float expected = scene.ssao(u, v, 0.5f, 0.025f, counts[c]);
                const float got = results[c][static_cast<std::size_t>((y * n + x) * 4)];
                // A sample that lands on a texel edge may round to either side.
                EXPECT_NEAR(got, expected, 1.0f / 16.0f + 1e-4f) << "count " << counts[c] << " at " << x << "," << y;
                if (got < 0.99f) ++occluded;
                if (y == n - 1) EXPECT_EQ(got, 1.0f) << "the background is never occluded";
            }
        if (counts[c] != 0) EXPECT_GT(occluded, 0) << "the step occludes the far side, count " << counts[c];
    }
    EXPECT_EQ(results[1], results[2]) << "17 samples use 32";
    EXPECT_NE(results[0], results[2]) << "16 samples use 16";
    for (std::size_t i = 0; i < results[3].size(); i += 4) EXPECT_EQ(results[3][i], 1.0f) << "0 samples answer 1";
}

TEST_F(PostLibrary, BilateralBlurIsOneWithoutGeometryAndKeepsUniformOcclusion) {
    const OcclusionScene scene;
    constexpr int n = OcclusionScene::size;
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
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x)
            EXPECT_NEAR(out[static_cast<std::size_t>((y * n + x) * 4)], y == n - 1 ? 1.0f : 0.25f, 1e-5f)
                << x << "," << y;
}

TEST_F(PostLibrary, NormalPassEncodesTheBackgroundAndAFacingPlane) {
    const OcclusionScene scene;
    constexpr int n = OcclusionScene::size;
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
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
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

}  // namespace
