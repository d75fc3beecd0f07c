// The source-look frame of the synthetic world at 1280x720 (scene upload once,
// then the material program's draw of every drawable instance and the sky)
// against a plain OpenGL program of our own drawing the same triangles with
// the same textures: one vertex buffer per batch, one texture bind per draw,
// no state sorting. Both run in one process on one context with vsync off;
// the figure is the interval between consecutive returns of the buffer swap
// over 600 frames (median and 99th percentile). Run under a display, e.g.
// `xvfb-run -s "-screen 0 1280x720x24" build/bench/rendering/opengl_frame_bench`.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

#include "rendering/opengl/inspection_scene.hpp"
#include "rendering/opengl/inspection_shader.hpp"
#include "support/opengl/gl_test_context.hpp"
#include "support/opengl/synthetic_frame.hpp"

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

std::array<float, 16> multiply(const std::array<float, 16>& a, const std::array<float, 16>& b) {
    std::array<float, 16> out{};
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            for (int k = 0; k < 4; ++k) out[c * 4 + r] += a[k * 4 + r] * b[c * 4 + k];
    return out;
}

// The plain program's copy of the frame: a buffer pair and a transform per draw.
struct PlainDraw {
    GLuint vertices = 0;
    GLuint indices = 0;
    GLsizei index_count = 0;
    GLuint texture = 0;
    std::array<float, 16> transform{};
};

void record(benchmark::State& state, std::vector<double>& intervals) {
    std::sort(intervals.begin(), intervals.end());
    state.counters["present_p50_ms"] = intervals[intervals.size() / 2];
    state.counters["present_p99_ms"] = intervals[(intervals.size() * 99) / 100];
}

template <typename Draw>
void run_frames(benchmark::State& state, Draw&& draw) {
    SDL_Window* window = shared().context.window();
    std::vector<double> intervals;
    intervals.reserve(frames);
    auto last = std::chrono::steady_clock::now();
    for (auto _ : state) {
        glViewport(0, 0, width, height);
        glClearColor(0.055f, 0.065f, 0.085f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        draw();
        SDL_GL_SwapWindow(window);
        const auto now = std::chrono::steady_clock::now();
        const double ms = std::chrono::duration<double, std::milli>(now - last).count();
        last = now;
        intervals.push_back(ms);
        state.SetIterationTime(ms / 1000.0);
    }
    // The first interval includes the set-up before the loop.
    intervals.erase(intervals.begin());
    record(state, intervals);
}

void BM_SourceLookFrame(benchmark::State& state) {
    Shared& s = shared();
    opengl::InspectionScene scene(s.frame->scene, s.context.gl(), nullptr);
    run_frames(state, [&] { scene.draw(s.frame->snapshot); });
    state.counters["material_draws_per_frame"] =
        static_cast<double>(scene.counters().material) / static_cast<double>(state.iterations());
}

void BM_PlainFrame(benchmark::State& state) {
    Shared& s = shared();
    InspectionGL& gl = s.context.gl();
    // The same uploaded textures (the scene object uploads them), drawn by a program of our own.
    opengl::InspectionScene textures(s.frame->scene, gl, nullptr);
    const GLuint vertex = opengl::compile_inspection_shader(gl, GL_VERTEX_SHADER, plain_vertex);
    const GLuint fragment = opengl::compile_inspection_shader(gl, GL_FRAGMENT_SHADER, plain_fragment);
    const GLuint program = gl.glCreateProgram();
    gl.glAttachShader(program, vertex);
    gl.glAttachShader(program, fragment);
    gl.glBindAttribLocation(program, 0, "position");
    gl.glBindAttribLocation(program, 1, "uv");
    gl.glLinkProgram(program);
    gl.glDeleteShader(vertex);
    gl.glDeleteShader(fragment);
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
        draw.transform = multiply(view_projection, model);
        draws.push_back(draw);
    };
    const FrameSnapshot& snapshot = s.frame->snapshot;
    for (std::uint64_t i = 0; i < snapshot.instance_count; ++i) {
        const Instance& instance = snapshot.instances[i];
        if (instance.removed || (instance.flags & entity_flag::invisible) != 0 ||
            (instance.sprite && !instance.sprite_raster_known))
            continue;
        add(instance.batch, instance.material.textures[0], snapshot.camera.view_projection, instance.transform);
    }
    if (scene.sky && snapshot.sky.valid) {
        for (std::size_t f = 0; f < 6; ++f) {
            const SourceSkyFrameFace& face = snapshot.sky.faces[f];
            const std::array<float, 16> model{face.normal[0],      face.normal[1],      face.normal[2],      0,
                                              face.first_step[0],  face.first_step[1],  face.first_step[2],  0,
                                              face.second_step[0], face.second_step[1], face.second_step[2], 0,
                                              face.centre[0],      face.centre[1],      face.centre[2],      1};
            add(scene.sky->faces[f].batch, scene.sky->faces[f].texture, snapshot.sky.camera.view_projection, model);
        }
    }

    run_frames(state, [&] {
        gl.glUseProgram(program);
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LEQUAL);
        gl.glActiveTexture(GL_TEXTURE0);
        gl.glEnableVertexAttribArray(0);
        gl.glEnableVertexAttribArray(1);
        for (const PlainDraw& draw : draws) {
            gl.glBindBuffer(GL_ARRAY_BUFFER, draw.vertices);
            gl.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, draw.indices);
            gl.glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 32, reinterpret_cast<const void*>(0));
            gl.glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 32, reinterpret_cast<const void*>(12));
            glBindTexture(GL_TEXTURE_2D, draw.texture);
            gl.glUniformMatrix4fv(transform, 1, GL_FALSE, draw.transform.data());
            glDrawElements(GL_TRIANGLES, draw.index_count, GL_UNSIGNED_INT, nullptr);
        }
    });
    state.counters["draws_per_frame"] = static_cast<double>(draws.size());
    for (const PlainDraw& draw : draws) {
        gl.glDeleteBuffers(1, &draw.vertices);
        gl.glDeleteBuffers(1, &draw.indices);
    }
    gl.glDeleteProgram(program);
}

BENCHMARK(BM_SourceLookFrame)->Iterations(frames + 1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainFrame)->Iterations(frames + 1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
