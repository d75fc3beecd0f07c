#pragma once

// The pieces of the plain OpenGL peer programs the frame benches draw with,
// and their frame loop: clear, draw, swap, timed between swap returns.

#include <benchmark/benchmark.h>

#include <SDL3/SDL.h>

#include <array>
#include <chrono>
#include <vector>

#include "rendering/opengl/inspection_shader.hpp"

#include "bench_figures.hpp"

namespace vrel::bench {

// Compiles and links a peer program with `position` at attribute 0 and `uv` at 1.
inline GLuint link_plain_program(rendering::opengl::InspectionGL& gl, const char* vertex_source,
                                 const char* fragment_source) {
    const GLuint vertex = rendering::opengl::compile_inspection_shader(gl, GL_VERTEX_SHADER, vertex_source);
    const GLuint fragment = rendering::opengl::compile_inspection_shader(gl, GL_FRAGMENT_SHADER, fragment_source);
    const GLuint program = gl.glCreateProgram();
    gl.glAttachShader(program, vertex);
    gl.glAttachShader(program, fragment);
    gl.glBindAttribLocation(program, 0, "position");
    gl.glBindAttribLocation(program, 1, "uv");
    gl.glLinkProgram(program);
    gl.glDeleteShader(vertex);
    gl.glDeleteShader(fragment);
    return program;
}

// Column-major 4x4 product a * b.
inline std::array<float, 16> multiply(const std::array<float, 16>& a, const std::array<float, 16>& b) {
    std::array<float, 16> out{};
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            for (int k = 0; k < 4; ++k) out[c * 4 + r] += a[k * 4 + r] * b[c * 4 + k];
    return out;
}

// One benchmark iteration a frame: the figure is the interval between
// consecutive returns of the buffer swap, reported as present_p50_ms and
// present_p99_ms.
template <typename Draw>
void run_swapped_frames(benchmark::State& state, SDL_Window* window, int width, int height,
                        const std::array<float, 4>& clear, int frames, Draw&& draw) {
    std::vector<double> intervals;
    intervals.reserve(frames);
    auto last = std::chrono::steady_clock::now();
    for (auto _ : state) {
        glViewport(0, 0, width, height);
        glClearColor(clear[0], clear[1], clear[2], clear[3]);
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
    percentile_counters(state, intervals, "present_", "ms");
}

}  // namespace vrel::bench
