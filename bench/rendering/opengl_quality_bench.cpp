// The enhanced OpenGL passes on the synthetic world's view at 1280x720: the
// source-look frame, then each feature alone and all together, timed on the
// GPU with GL_TIME_ELAPSED queries around the scene draw (shadows, scene and
// post chain). Peers in the same run: a minimal program drawing each post
// pass's own fragment shader over a same-size texture into a same-size
// target, so a feature's cost over the source look compares with the sum of
// its passes' peers. Run under a display, e.g.
// `xvfb-run -s "-screen 0 1280x720x24" build/bench/rendering/opengl_quality_bench`.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "rendering/opengl/inspection_scene.hpp"
#include "rendering/opengl/inspection_shader.hpp"
#include "rendering/opengl/quality/opengl_quality.hpp"
#include "rendering/opengl/quality/quality_impl.hpp"
#include "support/opengl/gl_test_context.hpp"
#include "support/opengl/synthetic_frame.hpp"

namespace {

constexpr int frames = 30;
constexpr int width = 1280;
constexpr int height = 720;

using namespace vrel::rendering;
using quality::GraphicSettings;
using quality::OpenGLQuality;

struct Timer {
    PFNGLGENQUERIESPROC gen = reinterpret_cast<PFNGLGENQUERIESPROC>(SDL_GL_GetProcAddress("glGenQueries"));
    PFNGLBEGINQUERYPROC begin = reinterpret_cast<PFNGLBEGINQUERYPROC>(SDL_GL_GetProcAddress("glBeginQuery"));
    PFNGLENDQUERYPROC end = reinterpret_cast<PFNGLENDQUERYPROC>(SDL_GL_GetProcAddress("glEndQuery"));
    PFNGLGETQUERYOBJECTUI64VPROC result =
        reinterpret_cast<PFNGLGETQUERYOBJECTUI64VPROC>(SDL_GL_GetProcAddress("glGetQueryObjectui64v"));
    GLuint query = 0;

    Timer() { gen(1, &query); }
    // GPU milliseconds of one call of `work`.
    template <typename Work>
    double time(Work&& work) {
        begin(GL_TIME_ELAPSED, query);
        work();
        end(GL_TIME_ELAPSED);
        GLuint64 ns = 0;
        result(query, GL_QUERY_RESULT, &ns);
        return static_cast<double>(ns) / 1.0e6;
    }
};

struct Shared {
    vrel::test::GlTestContext context{width, height};
    std::unique_ptr<vrel::test::SyntheticFrame> frame = vrel::test::synthetic_frame(width, height);
    OpenGLQuality quality;
    std::unique_ptr<opengl::InspectionScene> scene;
    Timer timer;
    Shared() {
        SDL_GL_SetSwapInterval(0);
        quality.initialize(width, height);
        scene = std::make_unique<opengl::InspectionScene>(frame->scene, context.gl(), &quality);
    }
};

Shared& shared() {
    static Shared instance;
    return instance;
}

void record(benchmark::State& state, std::vector<double>& ms) {
    std::sort(ms.begin(), ms.end());
    state.counters["gpu_p50_ms"] = ms[ms.size() / 2];
    state.counters["gpu_max_ms"] = ms.back();
}

GraphicSettings settings_of(std::uint32_t msaa, bool fxaa, std::uint32_t ssao_preset, bool hdr, bool bloom,
                            quality::ShadowQuality shadows) {
    GraphicSettings s;
    s.preset = ssao_preset == 2 ? quality::Preset::ultra : quality::Preset::custom;
    s.msaa = msaa;
    s.post_aa = fxaa ? quality::PostAA::fxaa : quality::PostAA::off;
    s.ssao = ssao_preset != 0;
    s.internal_hdr = hdr;
    s.bloom = bloom;
    s.shadows = shadows;
    s.pbr = false;
    s.texture_filter = quality::TextureFiltering::original;
    return s;
}

// One frame of the scene through the pipeline with `settings`, median GPU time.
void frame_with(benchmark::State& state, const GraphicSettings& settings) {
    Shared& s = shared();
    s.quality.set_settings(settings);
    std::vector<double> ms;
    for (auto _ : state) {
        glViewport(0, 0, width, height);
        glClearColor(0.055f, 0.065f, 0.085f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        const double t = s.timer.time([&] { s.scene->draw(s.frame->snapshot); });
        SDL_GL_SwapWindow(s.context.window());
        ms.push_back(t);
        state.SetIterationTime(t / 1000.0);
    }
    record(state, ms);
    state.counters["fallbacks"] = s.quality.resolved().fallbacks;
}

void BM_SourceLook(benchmark::State& state) {
    GraphicSettings original;
    frame_with(state, original);
}
void BM_Msaa4(benchmark::State& state) {
    frame_with(state, settings_of(4, false, 0, false, false, quality::ShadowQuality::off));
}
void BM_Fxaa(benchmark::State& state) {
    frame_with(state, settings_of(1, true, 0, false, false, quality::ShadowQuality::off));
}
void BM_Ssao16(benchmark::State& state) {
    frame_with(state, settings_of(1, false, 1, false, false, quality::ShadowQuality::off));
}
void BM_Ssao32(benchmark::State& state) {
    frame_with(state, settings_of(1, false, 2, false, false, quality::ShadowQuality::off));
}
void BM_HdrToneMap(benchmark::State& state) {
    frame_with(state, settings_of(1, false, 0, true, false, quality::ShadowQuality::off));
}
void BM_HdrBloom(benchmark::State& state) {
    frame_with(state, settings_of(1, false, 0, true, true, quality::ShadowQuality::off));
}
void BM_ShadowsLow(benchmark::State& state) {
    frame_with(state, settings_of(1, false, 0, false, false, quality::ShadowQuality::low));
}
void BM_ShadowsHigh(benchmark::State& state) {
    frame_with(state, settings_of(1, false, 0, false, false, quality::ShadowQuality::high));
}
void BM_Everything(benchmark::State& state) {
    frame_with(state, settings_of(4, true, 1, true, true, quality::ShadowQuality::high));
}

// The peer: one fragment shader of the post library over a same-size input
// texture into a same-size target, drawn by a program of our own.
void peer(benchmark::State& state, const char* fragment_main, bool with_library, float sample_count) {
    Shared& s = shared();
    opengl::InspectionGL& gl = s.context.gl();
    std::string fragment = "#version 120\n";
    if (with_library) fragment += quality::post_shader;
    fragment +=
        "varying vec2 uv; uniform sampler2D image; uniform sampler2D depthImage; uniform sampler2D normalImage; "
        "uniform sampler2D aoImage; uniform sampler2D bloomImage; uniform vec2 texel; uniform vec2 axis; uniform "
        "mat4 projection; uniform mat4 inverseProjection; uniform float exposure; uniform float aces; uniform float "
        "bloomStrength; uniform float radius; uniform float bias; uniform float sampleCount;\n";
    fragment += fragment_main;
    const GLuint vs = opengl::compile_inspection_shader(gl, GL_VERTEX_SHADER, quality::post_vertex);
    const GLuint fs = opengl::compile_inspection_shader(gl, GL_FRAGMENT_SHADER, fragment.c_str());
    const GLuint program = gl.glCreateProgram();
    opengl::link_inspection_program(gl, program, vs, fs, {}, "peer");
    gl.glDeleteShader(vs);
    gl.glDeleteShader(fs);
    // Input: the scene drawn once in the source look, copied into a texture;
    // depth as a colour texture of the same size.
    std::array<GLuint, 2> textures{};
    glGenTextures(2, textures.data());
    for (GLuint t : textures) {
        glBindTexture(GL_TEXTURE_2D, t);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    }
    s.quality.set_settings(GraphicSettings{});
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    s.scene->draw(s.frame->snapshot);
    glBindTexture(GL_TEXTURE_2D, textures[0]);
    glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, width, height);
    GLuint target_texture = 0;
    glGenTextures(1, &target_texture);
    glBindTexture(GL_TEXTURE_2D, target_texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    GLuint framebuffer = 0;
    gl.glGenFramebuffersEXT(1, &framebuffer);
    gl.glBindFramebufferEXT(GL_FRAMEBUFFER, framebuffer);
    gl.glFramebufferTexture2DEXT(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target_texture, 0);
    gl.glUseProgram(program);
    for (int unit = 0; unit < 5; ++unit) {
        static constexpr const char* names[] = {"image", "depthImage", "normalImage", "aoImage", "bloomImage"};
        gl.glUniform1i(gl.glGetUniformLocation(program, names[unit]), unit);
        gl.glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
        glBindTexture(GL_TEXTURE_2D, textures[unit == 1 ? 1 : 0]);
    }
    gl.glActiveTexture(GL_TEXTURE0);
    const std::array<float, 2> texel{1.0f / width, 1.0f / height};
    gl.glUniform2fv(gl.glGetUniformLocation(program, "texel"), 1, texel.data());
    const std::array<float, 2> axis{1.0f, 0.0f};
    gl.glUniform2fv(gl.glGetUniformLocation(program, "axis"), 1, axis.data());
    gl.glUniform1f(gl.glGetUniformLocation(program, "exposure"), 1.0f);
    gl.glUniform1f(gl.glGetUniformLocation(program, "radius"), 16.0f);
    gl.glUniform1f(gl.glGetUniformLocation(program, "bias"), 0.025f);
    gl.glUniform1f(gl.glGetUniformLocation(program, "sampleCount"), sample_count);
    const std::array<float, 16> identity{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    gl.glUniformMatrix4fv(gl.glGetUniformLocation(program, "projection"), 1, GL_FALSE, identity.data());
    gl.glUniformMatrix4fv(gl.glGetUniformLocation(program, "inverseProjection"), 1, GL_FALSE, identity.data());
    glDisable(GL_DEPTH_TEST);
    glViewport(0, 0, width, height);
    std::vector<double> ms;
    for (auto _ : state) {
        const double t = s.timer.time([&] {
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
        });
        ms.push_back(t);
        state.SetIterationTime(t / 1000.0);
    }
    record(state, ms);
    gl.glUseProgram(0);
    gl.glBindFramebufferEXT(GL_FRAMEBUFFER, 0);
    gl.glDeleteFramebuffersEXT(1, &framebuffer);
    glDeleteTextures(2, textures.data());
    glDeleteTextures(1, &target_texture);
    gl.glDeleteProgram(program);
    glEnable(GL_DEPTH_TEST);
}

void BM_PeerCopy(benchmark::State& state) {
    peer(state, quality::copy_main, false, 0);
}
void BM_PeerFxaa(benchmark::State& state) {
    peer(state, quality::fxaa_main, true, 0);
}
void BM_PeerToneMap(benchmark::State& state) {
    peer(state, quality::tone_map_main, true, 0);
}
void BM_PeerBright(benchmark::State& state) {
    peer(state, quality::bright_main, true, 0);
}
void BM_PeerGaussian(benchmark::State& state) {
    peer(state, quality::gaussian_main, true, 0);
}
void BM_PeerSsao16(benchmark::State& state) {
    peer(state, quality::ssao_main, true, 16);
}
void BM_PeerSsao32(benchmark::State& state) {
    peer(state, quality::ssao_main, true, 32);
}
void BM_PeerBilateral(benchmark::State& state) {
    peer(state, quality::bilateral_main, true, 0);
}
void BM_PeerAoApply(benchmark::State& state) {
    peer(state, quality::ao_apply_main, false, 0);
}

#define VREL_GPU_BENCH(name) BENCHMARK(name)->Iterations(frames)->UseManualTime()->Unit(benchmark::kMillisecond)
VREL_GPU_BENCH(BM_SourceLook);
VREL_GPU_BENCH(BM_Msaa4);
VREL_GPU_BENCH(BM_Fxaa);
VREL_GPU_BENCH(BM_Ssao16);
VREL_GPU_BENCH(BM_Ssao32);
VREL_GPU_BENCH(BM_HdrToneMap);
VREL_GPU_BENCH(BM_HdrBloom);
VREL_GPU_BENCH(BM_ShadowsLow);
VREL_GPU_BENCH(BM_ShadowsHigh);
VREL_GPU_BENCH(BM_Everything);
VREL_GPU_BENCH(BM_PeerCopy);
VREL_GPU_BENCH(BM_PeerFxaa);
VREL_GPU_BENCH(BM_PeerToneMap);
VREL_GPU_BENCH(BM_PeerBright);
VREL_GPU_BENCH(BM_PeerGaussian);
VREL_GPU_BENCH(BM_PeerSsao16);
VREL_GPU_BENCH(BM_PeerSsao32);
VREL_GPU_BENCH(BM_PeerBilateral);
VREL_GPU_BENCH(BM_PeerAoApply);

}  // namespace

BENCHMARK_MAIN();
