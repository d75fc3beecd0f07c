// The enhanced OpenGL passes on the synthetic world's view at 1280x720: the
// source-look frame, then each feature alone and all together, every pass
// timed on the GPU with its own GL_TIME_ELAPSED query (the pipeline names
// each pass as it starts and ends; counters "<pass>_ms", the post chain
// "chain_ms", the passes' sum "frame_ms", medians). "wall_ms" is the frame
// from the draw call to its last result on the clock: the passes plus the
// hand-overs between them, where the rasterizer waits for the next pass.
// Every benchmark but the apply runs twice: pipelined ("drained:0"), and with
// each pass drained alone ("drained:1"), which adds each pass's wall clock
// ("<pass>_wall_ms", the peers' "wall_p50_ms") as a check on the queries.
// Peers in the same run: a minimal program of our own running each pass's
// fragment shader over same-size inputs of the same formats and content into
// a same-size target of the pass's format; the final copy's peer draws into
// the window's back buffer as the pipeline's copy does. The inputs are the
// world drawn once (the pipeline's scene colour, the source look's depth),
// the view normals and ambient occlusion made from them by the peers, and the
// camera's projection, so the depth-reading passes (normals, SSAO, bilateral)
// and FXAA do the work they do in the game; as in the pipeline, the inputs a
// pass reads were just written by a pass before it (an untimed copy). The
// multisample resolve's peer is the same blit between targets of our own.
// BM_SideBySide times each pass and its peer within one iteration and gives
// their ratio. Last, one graphics apply: a second backend with every enhanced
// feature built for the synthetic world, its scene prepared.
// Run under a display, e.g.
// `LP_NUM_THREADS=8 xvfb-run -s "-screen 0 1280x720x24" build/bench/rendering/opengl_quality_bench`;
// on a shared machine add `--benchmark_repetitions=3 --benchmark_enable_random_interleaving=true`,
// so that a change of load falls on passes and peers alike.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/backend.hpp"
#include "rendering/opengl/inspection_scene.hpp"
#include "rendering/opengl/inspection_shader.hpp"
#include "rendering/opengl/quality/opengl_quality.hpp"
#include "rendering/opengl/quality/quality_impl.hpp"
#include "support/opengl/gl_test_context.hpp"
#include "support/opengl/synthetic_frame.hpp"

namespace {

constexpr int frames = 30;
constexpr int applies = 5;
constexpr int width = 1280;
constexpr int height = 720;

using namespace vrel::rendering;
using quality::GraphicSettings;
using quality::OpenGLQuality;

// How the timed passes meet: pipelined as in the game, where the rasterizer
// takes each pass as the one before it ends, or drained, each pass alone
// between two glFinish calls, which adds a wall-clock reading that does not
// depend on the driver's queries.
enum class Drain { pipelined, each_pass };

struct TimedPass {
    std::string name;
    double gpu_ms = 0.0;
    double wall_ms = 0.0;  // drained only
};

// GPU time of each named pass: a new query begins where a pass starts and
// the previous one ends there; collect() reads one frame's queries.
// llvmpipe bins a query's begin into every tile of the scene being recorded
// and each rasterizer thread overwrites its start time at every tile it
// takes, so a begin that shares a scene with draws reads only the last tiles'
// time: a begin binned after the previous pass's draw (the target switch
// reaches the driver only at the next draw) adds that pass's slowest last
// tiles, and one binned before the pass's own draw on an unchanged target
// (a peer drawn twice into the same texture) reads far too little. Each
// begin therefore gets a scene of its own, flushed before and after it.
class PassTimer {
public:
    PassTimer() { gen_(static_cast<GLsizei>(queries_.size()), queries_.data()); }

    void set_drain(Drain drain) { drain_ = drain; }

    void start(const char* pass) {
        stop();
        if (pass == nullptr) return;
        if (used_ == queries_.size()) throw std::runtime_error("More timed passes in one frame than queries");
        const GLuint query = queries_[used_++];
        if (drain_ == Drain::each_pass) glFinish();
        begun_ = std::chrono::steady_clock::now();
        glFlush();
        begin_(GL_TIME_ELAPSED, query);
        glFlush();
        open_ = true;
        frame_.push_back({pass, query, 0.0});
    }
    void stop() {
        if (!open_) return;
        end_(GL_TIME_ELAPSED);
        open_ = false;
        if (drain_ != Drain::each_pass) return;
        glFinish();
        frame_.back().wall_ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begun_).count();
    }
    static void observe(void* user, const char* pass) { static_cast<PassTimer*>(user)->start(pass); }

    // The frame's passes in order (a name met twice is summed).
    std::vector<TimedPass> collect() {
        stop();
        std::vector<TimedPass> out;
        for (const Started& started : frame_) {
            GLuint64 ns = 0;
            result_(started.query, GL_QUERY_RESULT, &ns);
            const double ms = static_cast<double>(ns) / 1.0e6;
            const auto same =
                std::find_if(out.begin(), out.end(), [&](const TimedPass& p) { return p.name == started.name; });
            if (same != out.end()) {
                same->gpu_ms += ms;
                same->wall_ms += started.wall_ms;
            } else {
                out.push_back({started.name, ms, started.wall_ms});
            }
        }
        frame_.clear();
        used_ = 0;
        return out;
    }

private:
    struct Started {
        const char* name;
        GLuint query;
        double wall_ms;
    };
    PFNGLGENQUERIESPROC gen_ = reinterpret_cast<PFNGLGENQUERIESPROC>(SDL_GL_GetProcAddress("glGenQueries"));
    PFNGLBEGINQUERYPROC begin_ = reinterpret_cast<PFNGLBEGINQUERYPROC>(SDL_GL_GetProcAddress("glBeginQuery"));
    PFNGLENDQUERYPROC end_ = reinterpret_cast<PFNGLENDQUERYPROC>(SDL_GL_GetProcAddress("glEndQuery"));
    PFNGLGETQUERYOBJECTUI64VPROC result_ =
        reinterpret_cast<PFNGLGETQUERYOBJECTUI64VPROC>(SDL_GL_GetProcAddress("glGetQueryObjectui64v"));
    std::array<GLuint, 32> queries_{};
    std::size_t used_ = 0;
    bool open_ = false;
    Drain drain_ = Drain::pipelined;
    std::chrono::steady_clock::time_point begun_;
    std::vector<Started> frame_;
};

Drain drain_of(const benchmark::State& state) {
    return state.range(0) != 0 ? Drain::each_pass : Drain::pipelined;
}

struct Shared {
    vrel::test::GlTestContext context{width, height};
    std::unique_ptr<vrel::test::SyntheticFrame> frame = vrel::test::synthetic_frame(width, height);
    OpenGLQuality quality;
    std::unique_ptr<opengl::InspectionScene> scene;
    PassTimer timer;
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

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void threads_counter(benchmark::State& state) {
    const char* threads = std::getenv("LP_NUM_THREADS");
    state.counters["lp_num_threads"] = threads != nullptr ? std::atof(threads) : -1.0;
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

// One frame of the scene through the pipeline with the settings in effect,
// each pass timed; `wall_ms` gets the frame from the draw call to its last
// result. "source" is what the draw does before the pipeline's first pass: in
// the source look, the whole frame.
std::vector<TimedPass> timed_frame(double& wall_ms) {
    Shared& s = shared();
    glViewport(0, 0, width, height);
    glClearColor(0.055f, 0.065f, 0.085f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    const auto start = std::chrono::steady_clock::now();
    s.timer.start("source");
    s.scene->draw(s.frame->snapshot);
    std::vector<TimedPass> timed = s.timer.collect();
    wall_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    SDL_GL_SwapWindow(s.context.window());
    return timed;
}

// Frames of the scene through the pipeline with `settings`: each pass's
// median, the post chain's and the whole frame's; drained, each pass's wall
// clock too ("<pass>_wall_ms").
void frame_with(benchmark::State& state, const GraphicSettings& settings) {
    Shared& s = shared();
    s.quality.set_settings(settings);
    s.quality.set_pass_observer(&PassTimer::observe, &s.timer);
    s.timer.set_drain(drain_of(state));
    std::map<std::string, std::vector<double>> passes;
    std::map<std::string, std::vector<double>> pass_walls;
    std::vector<double> frame_ms;
    std::vector<double> chain_ms;
    std::vector<double> wall_ms;
    for (auto _ : state) {
        double wall = 0.0;
        const std::vector<TimedPass> timed = timed_frame(wall);
        wall_ms.push_back(wall);
        double total = 0.0;
        double chain = 0.0;
        for (const TimedPass& pass : timed) {
            passes[pass.name].push_back(pass.gpu_ms);
            pass_walls[pass.name].push_back(pass.wall_ms);
            total += pass.gpu_ms;
            if (pass.name != "source" && pass.name != "shadows" && pass.name != "scene") chain += pass.gpu_ms;
        }
        frame_ms.push_back(total);
        chain_ms.push_back(chain);
        state.SetIterationTime(total / 1000.0);
    }
    s.quality.set_pass_observer(nullptr, nullptr);
    s.timer.set_drain(Drain::pipelined);
    for (auto& [name, ms] : passes) state.counters[name + "_ms"] = median(ms);
    if (drain_of(state) == Drain::each_pass)
        for (auto& [name, ms] : pass_walls) state.counters[name + "_wall_ms"] = median(ms);
    state.counters["frame_ms"] = median(frame_ms);
    state.counters["chain_ms"] = median(chain_ms);
    state.counters["wall_ms"] = median(wall_ms);
    state.counters["fallbacks"] = s.quality.resolved().fallbacks;
    threads_counter(state);
}

void BM_SourceLook(benchmark::State& state) {
    frame_with(state, GraphicSettings{});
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

// ---- Peers ----

constexpr const char* peer_declarations =
    "varying vec2 uv; uniform sampler2D image; uniform sampler2D depthImage; uniform sampler2D normalImage; "
    "uniform sampler2D aoImage; uniform sampler2D bloomImage; uniform vec2 texel; uniform vec2 axis; "
    "uniform mat4 projection; uniform mat4 inverseProjection; uniform float exposure; uniform float aces; "
    "uniform float bloomStrength; uniform float radius; uniform float bias; uniform float sampleCount;\n";

GLuint peer_texture(GLenum format, GLint filter) {
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    if (format == GL_DEPTH_COMPONENT24)
        glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT24, width, height, 0, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT,
                     nullptr);
    else
        glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(format), width, height, 0, GL_RGBA,
                     format == GL_RGBA16F ? GL_FLOAT : GL_UNSIGNED_BYTE, nullptr);
    return texture;
}

// A fullscreen program of our own over one pass's fragment shader.
struct PeerProgram {
    GLuint program = 0;
    GLint texel = -1, axis = -1, projection = -1, inverse_projection = -1, exposure = -1, aces = -1,
          bloom_strength = -1, radius = -1, bias = -1, sample_count = -1;
};

PeerProgram peer_program(opengl::InspectionGL& gl, const char* fragment_main, bool with_library, bool whole) {
    std::string fragment;
    if (whole) {
        fragment = fragment_main;
    } else {
        fragment = "#version 120\n";
        if (with_library) fragment += quality::post_shader;
        fragment += peer_declarations;
        fragment += fragment_main;
    }
    const GLuint vs = opengl::compile_inspection_shader(gl, GL_VERTEX_SHADER, quality::post_vertex);
    const GLuint fs = opengl::compile_inspection_shader(gl, GL_FRAGMENT_SHADER, fragment.c_str());
    PeerProgram p;
    p.program = gl.glCreateProgram();
    opengl::link_inspection_program(gl, p.program, vs, fs, {}, "peer");
    gl.glDeleteShader(vs);
    gl.glDeleteShader(fs);
    const auto at = [&](const char* name) { return gl.glGetUniformLocation(p.program, name); };
    p.texel = at("texel");
    p.axis = at("axis");
    p.projection = at("projection");
    p.inverse_projection = at("inverseProjection");
    p.exposure = at("exposure");
    p.aces = at("aces");
    p.bloom_strength = at("bloomStrength");
    p.radius = at("radius");
    p.bias = at("bias");
    p.sample_count = at("sampleCount");
    gl.glUseProgram(p.program);
    static constexpr const char* samplers[] = {"image", "depthImage", "normalImage", "aoImage", "bloomImage"};
    for (GLint unit = 0; unit < 5; ++unit) gl.glUniform1i(at(samplers[unit]), unit);
    return p;
}

// What the peers read: the world drawn once (the pipeline's scene colour, the
// source look's depth), and the normals, occlusion and bright parts the peers
// make from it.
struct PeerInputs {
    GLuint scene_framebuffer = 0;
    GLuint colour8 = 0;
    GLuint colour16 = 0;
    GLuint depth = 0;
    GLuint normals = 0;
    GLuint ao = 0;
    GLuint bloom = 0;
    // Untouched copies the inputs are rewritten from before each timed pass.
    GLuint colour8_source = 0;
    GLuint colour16_source = 0;
    GLuint normals_source = 0;
    GLuint ao_source = 0;
    GLuint bloom_source = 0;
    GLuint scratch = 0;      // a source being copied
    GLuint framebuffer = 0;  // the peers' output framebuffer
    std::array<float, 16> projection{};
    std::array<float, 16> inverse_projection{};
    std::map<GLenum, GLuint> outputs;  // one output texture per format
};

// Where a peer draws: a texture of the pass's format, or the window's back
// buffer, which is what the pipeline's last copy writes in the game.
enum class PeerTarget { texture, window };

struct PeerPass {
    const char* fragment;
    bool library;
    bool whole;
    GLuint PeerInputs::*input;  // unit 0; null: none
    GLenum output_format;
    float axis_x;
    float sample_count;
    // An input the pipeline's previous pass has just written, besides unit 0.
    GLuint PeerInputs::*written = nullptr;
    PeerTarget target = PeerTarget::texture;
};

void draw_quad() {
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
}

PeerInputs& peer_inputs();

// Draws `pass` into `output` (same size) with the pipeline's uniform values
// for the settings now resolved; units 1 to 4 hold depth, normals, AO, bloom.
void run_peer(const PeerPass& pass, PeerProgram& program, GLuint output) {
    Shared& s = shared();
    opengl::InspectionGL& gl = s.context.gl();
    PeerInputs& in = peer_inputs();
    if (pass.target == PeerTarget::window) {
        gl.glBindFramebufferEXT(GL_FRAMEBUFFER, 0);
        glDrawBuffer(GL_BACK);
    } else {
        gl.glBindFramebufferEXT(GL_FRAMEBUFFER, in.framebuffer);
        gl.glFramebufferTexture2DEXT(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, output, 0);
        glDrawBuffer(GL_COLOR_ATTACHMENT0);
    }
    glViewport(0, 0, width, height);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    glDisable(GL_CULL_FACE);
    glDepthMask(GL_FALSE);
    gl.glUseProgram(program.program);
    const std::array<GLuint, 5> units{pass.input != nullptr ? in.*pass.input : 0, in.depth, in.normals, in.ao,
                                      in.bloom};
    for (GLuint unit = 0; unit < units.size(); ++unit) {
        gl.glActiveTexture(GL_TEXTURE0 + unit);
        glBindTexture(GL_TEXTURE_2D, units[unit]);
    }
    gl.glActiveTexture(GL_TEXTURE0);
    const quality::ResolvedGraphics& r = s.quality.resolved();
    const std::array<float, 2> texel{1.0f / width, 1.0f / height};
    const std::array<float, 2> axis{pass.axis_x, 1.0f - pass.axis_x};
    if (program.texel >= 0) gl.glUniform2fv(program.texel, 1, texel.data());
    if (program.axis >= 0) gl.glUniform2fv(program.axis, 1, axis.data());
    if (program.projection >= 0) gl.glUniformMatrix4fv(program.projection, 1, GL_FALSE, in.projection.data());
    if (program.inverse_projection >= 0)
        gl.glUniformMatrix4fv(program.inverse_projection, 1, GL_FALSE, in.inverse_projection.data());
    if (program.exposure >= 0) gl.glUniform1f(program.exposure, std::exp2(r.exposure_ev));
    if (program.aces >= 0) gl.glUniform1f(program.aces, r.tone_mapping == quality::ToneMapping::aces ? 1.0f : 0.0f);
    if (program.bloom_strength >= 0) gl.glUniform1f(program.bloom_strength, r.bloom ? r.bloom_strength : 0.0f);
    if (program.radius >= 0) gl.glUniform1f(program.radius, r.ssao_radius);
    if (program.bias >= 0) gl.glUniform1f(program.bias, r.ssao_bias);
    if (program.sample_count >= 0) gl.glUniform1f(program.sample_count, pass.sample_count);
    draw_quad();
}

const PeerPass normals_peer{quality::normal_fragment, false, true, nullptr, GL_RGBA8, 0, 0};
const PeerPass ssao16_peer{quality::ssao_main, true, false, nullptr, GL_RGBA8, 0, 16, &PeerInputs::normals};
const PeerPass ssao32_peer{quality::ssao_main, true, false, nullptr, GL_RGBA8, 0, 32, &PeerInputs::normals};
const PeerPass bilateral_peer{quality::bilateral_main, true, false, &PeerInputs::ao, GL_RGBA8, 1, 0};
const PeerPass ao_apply_peer{quality::ao_apply_main, false, false, &PeerInputs::colour8, GL_RGBA16F, 0, 0,
                             &PeerInputs::ao};
const PeerPass bright_peer{quality::bright_main, true, false, &PeerInputs::colour16, GL_RGBA16F, 0, 0};
const PeerPass gaussian_peer{quality::gaussian_main, true, false, &PeerInputs::bloom, GL_RGBA16F, 1, 0};
const PeerPass tone_map_peer{quality::tone_map_main, true, false, &PeerInputs::colour16, GL_RGBA8, 0, 0};
const PeerPass fxaa_peer{quality::fxaa_main, true, false, &PeerInputs::colour8, GL_RGBA8, 0, 0};
const PeerPass copy_peer{quality::copy_main, false, false, &PeerInputs::colour8, GL_RGBA8, 0, 0, nullptr,
                         PeerTarget::window};
// The untimed copies that make and rewrite the peers' inputs.
const PeerPass texture_copy{quality::copy_main, false, false, &PeerInputs::colour8, GL_RGBA8, 0, 0};

PeerInputs& peer_inputs() {
    static PeerInputs* inputs = nullptr;
    if (inputs != nullptr) return *inputs;
    static PeerInputs made;
    inputs = &made;
    Shared& s = shared();
    opengl::InspectionGL& gl = s.context.gl();
    PeerInputs& in = made;
    in.projection = s.frame->snapshot.camera.projection;
    in.inverse_projection = s.frame->snapshot.camera.inverse_projection;
    in.colour8 = peer_texture(GL_RGBA8, GL_LINEAR);
    in.colour16 = peer_texture(GL_RGBA16F, GL_LINEAR);
    in.depth = peer_texture(GL_DEPTH_COMPONENT24, GL_NEAREST);
    in.normals = peer_texture(GL_RGBA8, GL_NEAREST);
    in.ao = peer_texture(GL_RGBA8, GL_LINEAR);
    in.bloom = peer_texture(GL_RGBA16F, GL_LINEAR);
    for (const GLenum format : {GL_RGBA8, GL_RGBA16F}) in.outputs[format] = peer_texture(format, GL_LINEAR);
    gl.glGenFramebuffersEXT(1, &in.framebuffer);
    // The world in the source look into colour and depth of our own.
    gl.glGenFramebuffersEXT(1, &in.scene_framebuffer);
    gl.glBindFramebufferEXT(GL_FRAMEBUFFER, in.scene_framebuffer);
    gl.glFramebufferTexture2DEXT(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, in.colour8, 0);
    gl.glFramebufferTexture2DEXT(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, in.depth, 0);
    if (gl.glCheckFramebufferStatusEXT(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
        throw std::runtime_error("Peer scene framebuffer incomplete");
    s.quality.set_settings(GraphicSettings{});
    glViewport(0, 0, width, height);
    glDepthMask(GL_TRUE);
    glClearColor(0.055f, 0.065f, 0.085f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    s.scene->draw(s.frame->snapshot);
    // The colour is the pipeline's own scene image, which differs from the
    // source look's and decides FXAA's work (its edge search runs only where
    // the contrast is high): the scene drawn through the pipeline with no
    // pass but the final copy, read back from the window.
    s.quality.set_settings(settings_of(1, false, 0, false, false, quality::ShadowQuality::off));
    gl.glBindFramebufferEXT(GL_FRAMEBUFFER, 0);
    glDrawBuffer(GL_BACK);
    glReadBuffer(GL_BACK);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    s.scene->draw(s.frame->snapshot);
    glBindTexture(GL_TEXTURE_2D, in.colour8);
    glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, width, height);
    // The derived inputs, made untimed by the peers themselves.
    s.quality.set_settings(settings_of(1, false, 1, true, true, quality::ShadowQuality::off));
    PeerProgram copy = peer_program(gl, texture_copy.fragment, false, false);
    run_peer(texture_copy, copy, in.colour16);
    PeerProgram normals = peer_program(gl, normals_peer.fragment, false, true);
    run_peer(normals_peer, normals, in.normals);
    PeerProgram ssao = peer_program(gl, ssao16_peer.fragment, true, false);
    run_peer(ssao16_peer, ssao, in.ao);
    PeerProgram bright = peer_program(gl, bright_peer.fragment, true, false);
    run_peer(bright_peer, bright, in.bloom);
    const std::array<std::pair<GLuint PeerInputs::*, GLuint PeerInputs::*>, 5> sources{{
        {&PeerInputs::colour8, &PeerInputs::colour8_source},
        {&PeerInputs::colour16, &PeerInputs::colour16_source},
        {&PeerInputs::normals, &PeerInputs::normals_source},
        {&PeerInputs::ao, &PeerInputs::ao_source},
        {&PeerInputs::bloom, &PeerInputs::bloom_source},
    }};
    for (const auto& [input, source] : sources) {
        GLint format = 0;
        GLint filter = 0;
        glBindTexture(GL_TEXTURE_2D, in.*input);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &format);
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &filter);
        in.*source = peer_texture(static_cast<GLenum>(format), filter);
        const PeerPass duplicate{quality::copy_main, false, false, input, GL_RGBA8, 0, 0};
        run_peer(duplicate, copy, in.*source);
    }
    for (const PeerProgram& p : {copy, normals, ssao, bright}) gl.glDeleteProgram(p.program);
    gl.glBindFramebufferEXT(GL_FRAMEBUFFER, 0);
    return made;
}

// What a frame of the scene expects after a peer: the window bound, no
// program, depth testing and writes on.
void back_to_window() {
    opengl::InspectionGL& gl = shared().context.gl();
    gl.glUseProgram(0);
    gl.glBindFramebufferEXT(GL_FRAMEBUFFER, 0);
    glDrawBuffer(GL_BACK);
    glEnable(GL_DEPTH_TEST);
    glDepthMask(GL_TRUE);
}

// One pass's peer over the peer inputs, ready to be timed again and again;
// the pipeline's resolved settings at the time of each run give its uniforms.
class PeerRun {
public:
    explicit PeerRun(const PeerPass& pass)
        : pass_(pass),
          gl_(shared().context.gl()),
          in_(peer_inputs()),
          program_(peer_program(gl_, pass.fragment, pass.library, pass.whole)),
          copy_(peer_program(gl_, quality::copy_main, false, false)),
          output_(in_.outputs.at(pass.output_format)) {
        // In the pipeline a pass reads what the pass before it has just
        // written: each timed run follows an untimed copy that rewrites those inputs.
        const auto source_of = [&](GLuint PeerInputs::*input) {
            if (input == &PeerInputs::colour8) return in_.colour8_source;
            if (input == &PeerInputs::colour16) return in_.colour16_source;
            if (input == &PeerInputs::normals) return in_.normals_source;
            if (input == &PeerInputs::ao) return in_.ao_source;
            return in_.bloom_source;
        };
        for (GLuint PeerInputs::*input : {pass.input, pass.written})
            if (input != nullptr) rewrites_.emplace_back(source_of(input), in_.*input);
    }
    ~PeerRun() {
        back_to_window();
        gl_.glDeleteProgram(program_.program);
        gl_.glDeleteProgram(copy_.program);
    }
    PeerRun(const PeerRun&) = delete;
    PeerRun& operator=(const PeerRun&) = delete;

    TimedPass once() {
        Shared& s = shared();
        for (const auto& [source, input] : rewrites_) {
            in_.scratch = source;
            run_peer(PeerPass{quality::copy_main, false, false, &PeerInputs::scratch, GL_RGBA8, 0, 0}, copy_, input);
        }
        s.timer.start("peer");
        run_peer(pass_, program_, output_);
        const TimedPass t = s.timer.collect().front();
        // As in a game frame, the next copy lands in a back buffer just presented.
        if (pass_.target == PeerTarget::window) SDL_GL_SwapWindow(s.context.window());
        back_to_window();
        return t;
    }

private:
    const PeerPass& pass_;
    opengl::InspectionGL& gl_;
    PeerInputs& in_;
    PeerProgram program_;
    PeerProgram copy_;
    GLuint output_;
    std::vector<std::pair<GLuint, GLuint>> rewrites_;  // source, input
};

// The resolve's peer: the same blit of colour and depth from a 4-sample
// target into a single-sample one, both of our own.
class ResolvePeer {
public:
    ResolvePeer() : gl_(shared().context.gl()) {
        const auto storage = reinterpret_cast<PFNGLRENDERBUFFERSTORAGEMULTISAMPLEPROC>(
            SDL_GL_GetProcAddress("glRenderbufferStorageMultisample"));
        gl_.glGenFramebuffersEXT(1, &multisample_);
        gl_.glGenRenderbuffersEXT(2, buffers_.data());
        gl_.glBindFramebufferEXT(GL_FRAMEBUFFER, multisample_);
        gl_.glBindRenderbufferEXT(GL_RENDERBUFFER, buffers_[0]);
        storage(GL_RENDERBUFFER, 4, GL_RGBA8, width, height);
        gl_.glFramebufferRenderbufferEXT(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, buffers_[0]);
        gl_.glBindRenderbufferEXT(GL_RENDERBUFFER, buffers_[1]);
        storage(GL_RENDERBUFFER, 4, GL_DEPTH_COMPONENT24, width, height);
        gl_.glFramebufferRenderbufferEXT(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, buffers_[1]);
        if (gl_.glCheckFramebufferStatusEXT(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
            throw std::runtime_error("Peer multisample framebuffer incomplete");
        // The single-sample side is a target of its own: the peer inputs must keep their depth.
        gl_.glGenFramebuffersEXT(1, &single_);
        gl_.glBindFramebufferEXT(GL_FRAMEBUFFER, single_);
        gl_.glFramebufferTexture2DEXT(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, resolved_[0], 0);
        gl_.glFramebufferTexture2DEXT(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, resolved_[1], 0);
        if (gl_.glCheckFramebufferStatusEXT(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
            throw std::runtime_error("Peer resolve framebuffer incomplete");
        gl_.glBindFramebufferEXT(GL_FRAMEBUFFER, multisample_);
        glDepthMask(GL_TRUE);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        gl_.glBindFramebufferEXT(GL_FRAMEBUFFER, 0);
    }
    ~ResolvePeer() {
        back_to_window();
        gl_.glDeleteFramebuffersEXT(1, &multisample_);
        gl_.glDeleteFramebuffersEXT(1, &single_);
        gl_.glDeleteRenderbuffersEXT(2, buffers_.data());
        glDeleteTextures(2, resolved_.data());
    }
    ResolvePeer(const ResolvePeer&) = delete;
    ResolvePeer& operator=(const ResolvePeer&) = delete;

    TimedPass once() {
        Shared& s = shared();
        s.timer.start("peer");
        gl_.glBindFramebufferEXT(GL_READ_FRAMEBUFFER, multisample_);
        gl_.glBindFramebufferEXT(GL_DRAW_FRAMEBUFFER, single_);
        blit_(0, 0, width, height, 0, 0, width, height, GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT, GL_NEAREST);
        const TimedPass t = s.timer.collect().front();
        back_to_window();
        return t;
    }

private:
    opengl::InspectionGL& gl_;
    PFNGLBLITFRAMEBUFFERPROC blit_ =
        reinterpret_cast<PFNGLBLITFRAMEBUFFERPROC>(SDL_GL_GetProcAddress("glBlitFramebuffer"));
    GLuint multisample_ = 0;
    GLuint single_ = 0;
    std::array<GLuint, 2> buffers_{};
    std::array<GLuint, 2> resolved_{peer_texture(GL_RGBA8, GL_LINEAR), peer_texture(GL_DEPTH_COMPONENT24, GL_NEAREST)};
};

// Times a peer alone, `settings` giving the pipeline's uniform values.
template <class Peer>
void peer_bench(benchmark::State& state, Peer& peer, const GraphicSettings& settings) {
    Shared& s = shared();
    s.quality.set_settings(settings);
    std::vector<double> ms;
    std::vector<double> wall;
    s.timer.set_drain(drain_of(state));
    for (auto _ : state) {
        const TimedPass t = peer.once();
        ms.push_back(t.gpu_ms);
        wall.push_back(t.wall_ms);
        state.SetIterationTime(t.gpu_ms / 1000.0);
    }
    s.timer.set_drain(Drain::pipelined);
    state.counters["gpu_p50_ms"] = median(ms);
    if (drain_of(state) == Drain::each_pass) state.counters["wall_p50_ms"] = median(wall);
    threads_counter(state);
}

void peer(benchmark::State& state, const PeerPass& pass, const GraphicSettings& settings) {
    PeerRun run(pass);
    peer_bench(state, run, settings);
}

const GraphicSettings ssao_settings = settings_of(1, false, 1, false, false, quality::ShadowQuality::off);
const GraphicSettings bloom_settings = settings_of(1, false, 0, true, true, quality::ShadowQuality::off);
const GraphicSettings fxaa_settings = settings_of(1, true, 0, false, false, quality::ShadowQuality::off);

void BM_PeerNormals(benchmark::State& state) {
    peer(state, normals_peer, ssao_settings);
}
void BM_PeerSsao16(benchmark::State& state) {
    peer(state, ssao16_peer, ssao_settings);
}
void BM_PeerSsao32(benchmark::State& state) {
    peer(state, ssao32_peer, settings_of(1, false, 2, false, false, quality::ShadowQuality::off));
}
void BM_PeerBilateral(benchmark::State& state) {
    peer(state, bilateral_peer, ssao_settings);
}
void BM_PeerAoApply(benchmark::State& state) {
    peer(state, ao_apply_peer, ssao_settings);
}
void BM_PeerBright(benchmark::State& state) {
    peer(state, bright_peer, bloom_settings);
}
void BM_PeerGaussian(benchmark::State& state) {
    peer(state, gaussian_peer, bloom_settings);
}
void BM_PeerToneMap(benchmark::State& state) {
    peer(state, tone_map_peer, bloom_settings);
}
void BM_PeerFxaa(benchmark::State& state) {
    peer(state, fxaa_peer, fxaa_settings);
}
void BM_PeerCopy(benchmark::State& state) {
    peer(state, copy_peer, fxaa_settings);
}

void BM_PeerResolve(benchmark::State& state) {
    shared();
    ResolvePeer resolve;
    peer_bench(state, resolve, settings_of(4, false, 0, false, false, quality::ShadowQuality::off));
}

// Each pass beside its peer within one iteration: a frame with the feature
// that holds the pass, then the pass's peer at once, so that a change of load
// on a shared machine falls on both alike. Counters per pass, medians over
// the iterations: "<pass>_ms", "<pass>_peer_ms" and "<pass>_ratio" (of each
// iteration's pair); drained, the same of the wall clock ("_wall_ratio").
void BM_SideBySide(benchmark::State& state) {
    Shared& s = shared();
    const GraphicSettings ssao32_settings = settings_of(1, false, 2, false, false, quality::ShadowQuality::off);
    const GraphicSettings msaa_settings = settings_of(4, false, 0, false, false, quality::ShadowQuality::off);
    ResolvePeer resolve;
    PeerRun normals(normals_peer), ssao16(ssao16_peer), ssao32(ssao32_peer), bilateral(bilateral_peer),
        ao_apply(ao_apply_peer), bright(bright_peer), gaussian(gaussian_peer), tone_map(tone_map_peer), fxaa(fxaa_peer),
        copy(copy_peer);
    struct Pair {
        const char* label;  // counter prefix
        const char* pass;   // the pipeline's pass name
        std::function<TimedPass()> peer;
    };
    struct Group {
        GraphicSettings settings;
        std::vector<Pair> pairs;
    };
    const std::vector<Group> groups{
        {msaa_settings, {{"resolve", "resolve", [&] { return resolve.once(); }}}},
        {ssao_settings,
         {{"normals", "normals", [&] { return normals.once(); }},
          {"ssao16", "ssao", [&] { return ssao16.once(); }},
          {"bilateral_x", "bilateral_x", [&] { return bilateral.once(); }},
          {"bilateral_y", "bilateral_y", [&] { return bilateral.once(); }},
          {"ao_apply", "ao_apply", [&] { return ao_apply.once(); }}}},
        {ssao32_settings, {{"ssao32", "ssao", [&] { return ssao32.once(); }}}},
        {bloom_settings,
         {{"bright", "bright", [&] { return bright.once(); }},
          {"gaussian_x", "gaussian_x", [&] { return gaussian.once(); }},
          {"gaussian_y", "gaussian_y", [&] { return gaussian.once(); }},
          {"tone_map", "tone_map", [&] { return tone_map.once(); }}}},
        {fxaa_settings, {{"fxaa", "fxaa", [&] { return fxaa.once(); }}, {"copy", "copy", [&] { return copy.once(); }}}},
    };
    std::map<std::string, std::vector<double>> pass_ms, peer_ms, ratio, wall_ratio;
    s.timer.set_drain(drain_of(state));
    for (auto _ : state) {
        double spent = 0.0;
        for (const Group& group : groups) {
            s.quality.set_settings(group.settings);
            s.quality.set_pass_observer(&PassTimer::observe, &s.timer);
            double wall = 0.0;
            const std::vector<TimedPass> frame = timed_frame(wall);
            s.quality.set_pass_observer(nullptr, nullptr);
            for (const Pair& pair : group.pairs) {
                const auto pass =
                    std::find_if(frame.begin(), frame.end(), [&](const TimedPass& t) { return t.name == pair.pass; });
                if (pass == frame.end()) throw std::runtime_error(std::string("No timed pass ") + pair.pass);
                const TimedPass peer = pair.peer();
                pass_ms[pair.label].push_back(pass->gpu_ms);
                peer_ms[pair.label].push_back(peer.gpu_ms);
                ratio[pair.label].push_back(pass->gpu_ms / peer.gpu_ms);
                if (drain_of(state) == Drain::each_pass) wall_ratio[pair.label].push_back(pass->wall_ms / peer.wall_ms);
                spent += pass->gpu_ms + peer.gpu_ms;
            }
        }
        state.SetIterationTime(spent / 1000.0);
    }
    s.timer.set_drain(Drain::pipelined);
    for (auto& [label, ms] : pass_ms) state.counters[label + "_ms"] = median(ms);
    for (auto& [label, ms] : peer_ms) state.counters[label + "_peer_ms"] = median(ms);
    for (auto& [label, r] : ratio) state.counters[label + "_ratio"] = median(r);
    for (auto& [label, r] : wall_ratio) state.counters[label + "_wall_ratio"] = median(r);
    threads_counter(state);
}

// One graphics apply's OpenGL part: the second backend (window, context,
// capability probe, quality targets and programs) and its scene prepared
// (textures, geometry, enhanced texture copies), wall-clock milliseconds.
void BM_GraphicsApply(benchmark::State& state) {
    Shared& s = shared();
    SDL_GLContext own = SDL_GL_GetCurrentContext();
    vrel::Settings settings;
    settings.width = width;
    settings.height = height;
    settings.vsync = false;
    settings.graphics = settings_of(4, true, 1, true, true, quality::ShadowQuality::high);
    std::vector<double> ms;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        {
            vrel::Backend next(settings, vrel::BackendUse::game, vrel::BackendApply::yes, vrel::VsyncCheck::lenient);
            next.initialize_scene(settings, s.frame->scene, vrel::BackendUse::game);
            glFinish();
            const double t =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
            ms.push_back(t);
            state.SetIterationTime(t / 1000.0);
        }
        if (!SDL_GL_MakeCurrent(s.context.window(), own)) throw std::runtime_error("Restore the bench context");
    }
    state.counters["apply_p50_ms"] = median(ms);
    state.counters["apply_max_ms"] = *std::max_element(ms.begin(), ms.end());
    threads_counter(state);
}

// Argument "drained": 0 pipelined, 1 each pass drained alone.
#define VREL_GPU_BENCH(name)                                                                        \
    BENCHMARK(name)->ArgName("drained")->Arg(0)->Arg(1)->Iterations(frames)->UseManualTime()->Unit( \
        benchmark::kMillisecond)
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
VREL_GPU_BENCH(BM_PeerResolve);
VREL_GPU_BENCH(BM_PeerNormals);
VREL_GPU_BENCH(BM_PeerSsao16);
VREL_GPU_BENCH(BM_PeerSsao32);
VREL_GPU_BENCH(BM_PeerBilateral);
VREL_GPU_BENCH(BM_PeerAoApply);
VREL_GPU_BENCH(BM_PeerBright);
VREL_GPU_BENCH(BM_PeerGaussian);
VREL_GPU_BENCH(BM_PeerToneMap);
VREL_GPU_BENCH(BM_PeerFxaa);
VREL_GPU_BENCH(BM_PeerCopy);
VREL_GPU_BENCH(BM_SideBySide);
BENCHMARK(BM_GraphicsApply)->Iterations(applies)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
