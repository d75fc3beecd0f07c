// The source-look frame of the synthetic world at 1280x720 (scene upload once,
// then the material program's draw of every drawable instance and the sky)
// against a plain OpenGL program of our own drawing the same triangles with
// the same textures: one vertex buffer per batch, one texture bind per draw,
// no state sorting. Both run in one process on one context with vsync off;
// the figure is the interval between consecutive returns of the buffer swap
// over 600 frames (median and 99th percentile). PlainFrameInSourceOrder is
// the same plain program drawing in the source look's order.
// SessionUpdateAndSubmit is one whole update of the running synthetic game
// (a scripted race start) as the run loop does it: the session's update, its
// frame snapshot and the OpenGL submission of composition, scene and user
// interface, up to the swap (which is not part of the figure).
// Each frame bench labels itself with the FNV-1a digest of one drawn frame's
// back buffer, so two builds can be shown to draw the same bytes; with
// VREL_FRAME_BENCH_CAPTURE set to a folder that frame is also written there
// as a PPM named after the bench.
// Run under a display, e.g.
// `xvfb-run -s "-screen 0 1280x720x24" build/bench/rendering/opengl_frame_bench`.

#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "assets/gpu_image_runtime_context.hpp"
#include "rendering/game_session.hpp"
#include "rendering/opengl/frame_capture.hpp"
#include "rendering/opengl/inspection_scene.hpp"
#include "rendering/opengl/inspection_shader.hpp"
#include "rendering/opengl/original_composition.hpp"
#include "rendering/opengl/ui_renderer.hpp"
#include "support/opengl/gl_test_context.hpp"
#include "support/opengl/synthetic_frame.hpp"
#include "ui/ui_frame.hpp"

#include "support/bench_game.hpp"
#include "support/bench_gl.hpp"

namespace {

constexpr int frames = 600;
constexpr int width = 1280;
constexpr int height = 720;

using namespace vrel::rendering;
using vrel::rendering::opengl::InspectionGL;

struct Shared {
    vrel::test::GlTestContext context{width, height};
    std::unique_ptr<vrel::test::SyntheticFrame> frame = vrel::test::synthetic_frame(width, height);
    Shared() { SDL_GL_SetSwapInterval(0); }
};

Shared& shared() {
    static Shared instance;
    return instance;
}

constexpr const char* plain_vertex = R"GLSL(#version 120
attribute vec3 position;
attribute vec2 uv;
uniform mat4 transform;
varying vec2 texcoord;
void main() {
    gl_Position = transform * vec4(position, 1.0);
    texcoord = uv;
}
)GLSL";

constexpr const char* plain_fragment = R"GLSL(#version 120
uniform sampler2D image;
varying vec2 texcoord;
void main() { gl_FragColor = texture2D(image, texcoord); }
)GLSL";

// The plain program's copy of the frame: a buffer pair and a transform per draw.
struct PlainDraw {
    GLuint vertices = 0;
    GLuint indices = 0;
    GLsizei index_count = 0;
    GLuint texture = 0;
    std::array<float, 16> transform{};
    bool depth_write = true;
};

// The plain program's order: the snapshot's instances, then the sky (each
// sky pixel the world covers fails the depth test); or the source look's own
// order, whose sky comes between the opaque and the translucent entities
// without writing depth (each sky pixel is drawn, and the world after it
// over it). The second shows what the draw order alone costs.
enum class PeerOrder : std::uint8_t { snapshot_then_sky, source_draw_order };

constexpr std::array<float, 4> clear_colour{0.055f, 0.065f, 0.085f, 1.0f};

template <typename Draw>
void run_frames(benchmark::State& state, Draw&& draw) {
    vrel::bench::run_swapped_frames(state, shared().context.window(), width, height, clear_colour, frames, draw);
}

// Draws one more frame and labels the bench with the digest of its back buffer.
template <typename Draw>
void label_with_frame_digest(benchmark::State& state, const char* name, Draw&& draw) {
    glViewport(0, 0, width, height);
    glClearColor(clear_colour[0], clear_colour[1], clear_colour[2], clear_colour[3]);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    draw();
    std::vector<unsigned char> pixels(static_cast<std::size_t>(width) * height * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    std::uint32_t digest = 2166136261u;
    for (const unsigned char byte : pixels) digest = (digest ^ byte) * 16777619u;
    char label[32];
    std::snprintf(label, sizeof label, "frame_digest=%08x", digest);
    state.SetLabel(label);
    if (const char* folder = std::getenv("VREL_FRAME_BENCH_CAPTURE"))
        opengl::capture_ppm(std::filesystem::path(folder) / (std::string(name) + ".ppm"), width, height);
    SDL_GL_SwapWindow(shared().context.window());
}

void BM_SourceLookFrame(benchmark::State& state) {
    Shared& s = shared();
    opengl::InspectionScene scene(s.frame->scene, s.context.gl(), nullptr);
    const auto draw = [&] { scene.draw(s.frame->snapshot); };
    run_frames(state, draw);
    state.counters["material_draws_per_frame"] =
        static_cast<double>(scene.counters().material) / static_cast<double>(state.iterations());
    label_with_frame_digest(state, "source_look", draw);
}

void plain_frame(benchmark::State& state, PeerOrder order) {
    Shared& s = shared();
    InspectionGL& gl = s.context.gl();
    // The same uploaded textures (the scene object uploads them), drawn by a program of our own.
    opengl::InspectionScene textures(s.frame->scene, gl, nullptr);
    const GLuint program = vrel::bench::link_plain_program(gl, plain_vertex, plain_fragment);
    const GLint transform = gl.glGetUniformLocation(program, "transform");

    const RenderScene& scene = s.frame->scene;
    std::vector<PlainDraw> draws;
    const auto add = [&](std::uint32_t batch_index, std::optional<std::uint32_t> texture,
                         const std::array<float, 16>& view_projection, const std::array<float, 16>& model) {
        const SceneBatch& batch = scene.batches.at(batch_index);
        PlainDraw draw;
        gl.glGenBuffers(1, &draw.vertices);
        gl.glBindBuffer(GL_ARRAY_BUFFER, draw.vertices);
        gl.glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(batch.vertex_count * 32), batch.vertices,
                        GL_STATIC_DRAW);
        gl.glGenBuffers(1, &draw.indices);
        gl.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, draw.indices);
        gl.glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(batch.index_count * 4), batch.indices,
                        GL_STATIC_DRAW);
        draw.index_count = static_cast<GLsizei>(batch.index_count);
        draw.texture = texture ? textures.texture_name(*texture) : 0;
        draw.transform = vrel::bench::multiply(view_projection, model);
        draws.push_back(draw);
    };
    const FrameSnapshot& snapshot = s.frame->snapshot;
    const auto add_instance = [&](const Instance& instance) {
        if (instance.removed || (instance.flags & entity_flag::invisible) != 0 ||
            (instance.sprite && !instance.sprite_raster_known))
            return;
        add(instance.batch, instance.material.textures[0], snapshot.camera.view_projection, instance.transform);
    };
    const auto add_sky = [&] {
        if (!scene.sky || !snapshot.sky.valid) return;
        for (std::size_t f = 0; f < 6; ++f) {
            const SourceSkyFrameFace& face = snapshot.sky.faces[f];
            const std::array<float, 16> model{face.normal[0],      face.normal[1],      face.normal[2],      0,
                                              face.first_step[0],  face.first_step[1],  face.first_step[2],  0,
                                              face.second_step[0], face.second_step[1], face.second_step[2], 0,
                                              face.centre[0],      face.centre[1],      face.centre[2],      1};
            add(scene.sky->faces[f].batch, scene.sky->faces[f].texture, snapshot.sky.camera.view_projection, model);
            draws.back().depth_write = order == PeerOrder::snapshot_then_sky;
        }
    };
    if (order == PeerOrder::snapshot_then_sky) {
        for (std::uint64_t i = 0; i < snapshot.instance_count; ++i) add_instance(snapshot.instances[i]);
        add_sky();
    } else {
        std::vector<std::uint32_t> sequence;
        const std::size_t opaque = source_entity_draw_order(snapshot, sequence);
        for (std::size_t k = 0; k < sequence.size(); ++k) {
            if (k == opaque) add_sky();
            add_instance(snapshot.instances[sequence[k]]);
        }
        if (opaque == sequence.size()) add_sky();
    }

    const auto draw_plain = [&] {
        gl.glUseProgram(program);
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LEQUAL);
        gl.glActiveTexture(GL_TEXTURE0);
        gl.glEnableVertexAttribArray(0);
        gl.glEnableVertexAttribArray(1);
        bool depth_write = true;
        glDepthMask(GL_TRUE);
        for (const PlainDraw& draw : draws) {
            if (draw.depth_write != depth_write) {
                depth_write = draw.depth_write;
                glDepthMask(depth_write ? GL_TRUE : GL_FALSE);
            }
            gl.glBindBuffer(GL_ARRAY_BUFFER, draw.vertices);
            gl.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, draw.indices);
            gl.glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 32, reinterpret_cast<const void*>(0));
            gl.glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 32, reinterpret_cast<const void*>(12));
            glBindTexture(GL_TEXTURE_2D, draw.texture);
            gl.glUniformMatrix4fv(transform, 1, GL_FALSE, draw.transform.data());
            glDrawElements(GL_TRIANGLES, draw.index_count, GL_UNSIGNED_INT, nullptr);
        }
        glDepthMask(GL_TRUE);
    };
    run_frames(state, draw_plain);
    label_with_frame_digest(state, order == PeerOrder::snapshot_then_sky ? "plain" : "plain_in_source_order",
                            draw_plain);
    state.counters["draws_per_frame"] = static_cast<double>(draws.size());
    for (const PlainDraw& draw : draws) {
        gl.glDeleteBuffers(1, &draw.vertices);
        gl.glDeleteBuffers(1, &draw.indices);
    }
    gl.glDeleteProgram(program);
}

void BM_PlainFrame(benchmark::State& state) {
    plain_frame(state, PeerOrder::snapshot_then_sky);
}

void BM_PlainFrameInSourceOrder(benchmark::State& state) {
    plain_frame(state, PeerOrder::source_draw_order);
}

std::unique_ptr<vrel::GameSession> start_race_session() {
    const vrel::bench::RaceScriptFile script("vrel-frame-bench");
    vrel::bench::without_audio_device();
    vrel::Settings settings;
    settings.game_dir = VREL_SYNTHETIC_IMPORTED_DIR;
    settings.width = width;
    settings.height = height;
    settings.input_script = script.path();
    GLint limit = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &limit);
    const auto dimension = static_cast<std::uint32_t>(limit);
    auto session =
        std::make_unique<vrel::GameSession>(settings, vrel::assets::cold_gpu_image_context(dimension, dimension, true));
    return session;
}

void percentiles(benchmark::State& state, const char* name, std::vector<double>& ms) {
    vrel::bench::percentile_counters(state, ms, std::string(name) + "_", "ms");
}

void BM_SessionUpdateAndSubmit(benchmark::State& state) {
    Shared& s = shared();
    InspectionGL& gl = s.context.gl();
    const auto session = start_race_session();
    session->set_viewport(width, height, false);
    opengl::InspectionScene scene(session->scene(), gl, nullptr);
    opengl::OriginalComposition composition(gl);
    opengl::UiRenderer ui(gl);
    SDL_Window* window = s.context.window();
    const auto elapsed_ms = [](std::chrono::steady_clock::time_point from, std::chrono::steady_clock::time_point to) {
        return std::chrono::duration<double, std::milli>(to - from).count();
    };
    const auto one_update = [&](std::vector<double>* whole, std::vector<double>* update, std::vector<double>* submit) {
        const auto start = std::chrono::steady_clock::now();
        session->update({}, {}, static_cast<double>(session->source_frames()) / 32.0);
        const FrameSnapshot snapshot = session->frame(width, height);
        const auto updated = std::chrono::steady_clock::now();
        composition.begin(snapshot, width, height);
        const bool world_hidden = snapshot.ui != nullptr && !snapshot.ui->world_visible;
        if (world_hidden)
            glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        else
            glClearColor(0.055f, 0.065f, 0.085f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        scene.draw(snapshot);
        composition.compose_bloom();
        if (snapshot.ui != nullptr) ui.draw(*snapshot.ui, width, height);
        composition.finish();
        const auto submitted = std::chrono::steady_clock::now();
        SDL_GL_SwapWindow(window);
        if (whole != nullptr) {
            whole->push_back(elapsed_ms(start, submitted));
            update->push_back(elapsed_ms(start, updated));
            submit->push_back(elapsed_ms(updated, submitted));
        }
        return !world_hidden;
    };
    // The menu and the race's first updates go untimed: the figure is the race.
    int warm_up = 0;
    while (!one_update(nullptr, nullptr, nullptr) && warm_up < 2000) ++warm_up;
    for (int i = 0; i < 32; ++i) one_update(nullptr, nullptr, nullptr);
    std::vector<double> whole;
    std::vector<double> update;
    std::vector<double> submit;
    for (auto _ : state) {
        one_update(&whole, &update, &submit);
        state.SetIterationTime(whole.back() / 1000.0);
    }
    percentiles(state, "update_submit", whole);
    percentiles(state, "update", update);
    percentiles(state, "submit", submit);
    state.counters["material_draws_per_update"] =
        static_cast<double>(scene.counters().material) / static_cast<double>(warm_up + 32 + state.iterations());
}

BENCHMARK(BM_SourceLookFrame)->Iterations(frames + 1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainFrame)->Iterations(frames + 1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainFrameInSourceOrder)->Iterations(frames + 1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SessionUpdateAndSubmit)->Iterations(frames)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
