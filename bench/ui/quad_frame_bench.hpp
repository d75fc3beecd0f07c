#pragma once

// The frame benchmarks shared by the interface scenes (the resting menu, the
// graphics panel's status page): the CPU time of composing one frame's quad
// list, the interface renderer's frame, and a plain OpenGL program of our own
// drawing the same quads with the same textures (one static vertex buffer,
// one texture bind, one colour and one draw per quad). A scene is built from a
// canvas tier and has `compose()`, `quads`, `frame`, `width` and `height`.
// Each including program includes support/bench_gl.hpp and defines `frames`
// and `context()` before this header.

template <typename Draw>
void run_frames(benchmark::State& state, Draw&& draw) {
    SDL_GL_SetSwapInterval(0);
    vrel::bench::run_swapped_frames(state, context().window(), window_width, window_height, {0.0f, 0.0f, 0.0f, 1.0f},
                                    frames, std::forward<Draw>(draw));
}

template <class Scene>
void BM_Composition(benchmark::State& state) {
    Scene scene(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        scene.compose();
        benchmark::DoNotOptimize(scene.quads.data());
    }
    state.counters["quads"] = static_cast<double>(scene.quads.size());
}

template <class Scene>
void BM_UiRendererFrame(benchmark::State& state) {
    InspectionGL& gl = context().gl();
    Scene scene(static_cast<int>(state.range(0)));
    vrel::rendering::opengl::UiRenderer renderer(gl);
    renderer.update_images(scene.frame);
    const std::uint64_t draws_before = renderer.quad_draws();
    run_frames(state, [&] { renderer.draw(scene.frame, scene.width, scene.height); });
    state.counters["draws_per_frame"] =
        static_cast<double>(renderer.quad_draws() - draws_before) / static_cast<double>(state.iterations());
}

constexpr const char* plain_vertex = R"GLSL(#version 120
attribute vec2 position;
attribute vec2 uv;
varying vec2 texcoord;
void main() {
    gl_Position = vec4(position, 0.0, 1.0);
    texcoord = uv;
}
)GLSL";

constexpr const char* plain_fragment = R"GLSL(#version 120
uniform sampler2D image;
uniform vec4 color;
varying vec2 texcoord;
void main() { gl_FragColor = color * texture2D(image, texcoord); }
)GLSL";

// The part of an image's texture its picture fills, as the renderer samples it.
std::array<float, 2> uv_scale(const vrel::ui::UiFrame& frame, std::uint32_t image) {
    if (frame.gpu_images.empty() || frame.gpu_images[image] == nullptr || !frame.gpu_images[image]->derivation)
        return {1.0f, 1.0f};
    const auto& d = *frame.gpu_images[image]->derivation;
    return {static_cast<float>(d.content_width) / static_cast<float>(d.requested_width),
            static_cast<float>(d.content_height) / static_cast<float>(d.requested_height)};
}

// Four corners a quad (x, y, u, v), in clip space for a drawable of `width` x `height`.
std::vector<float> quad_vertices(const vrel::ui::UiFrame& frame, int width, int height) {
    const auto viewport = vrel::ui::Viewport::fit(width, height, frame.canvas_width, frame.canvas_height);
    std::vector<float> out;
    for (const ImageQuad& quad : frame.quads) {
        const double hw = quad.width * 0.5;
        const double hh = quad.height * 0.5;
        const double sine = std::sin(static_cast<double>(quad.rotation));
        const double cosine = std::cos(static_cast<double>(quad.rotation));
        const std::array<float, 2> scale = uv_scale(frame, quad.image);
        const std::array<std::array<double, 2>, 4> offsets{{{-hw, -hh}, {hw, -hh}, {hw, hh}, {-hw, hh}}};
        const std::array<std::array<float, 2>, 4> uvs{{{quad.u_start, quad.v_start},
                                                       {quad.u_end, quad.v_start},
                                                       {quad.u_end, quad.v_end},
                                                       {quad.u_start, quad.v_end}}};
        for (std::size_t i = 0; i < 4; ++i) {
            const double px = quad.x + hw + offsets[i][0] * cosine - offsets[i][1] * sine;
            const double py = quad.y + hh + offsets[i][0] * sine + offsets[i][1] * cosine;
            out.push_back(static_cast<float>(2.0 * (viewport.x + px * viewport.scale) / width - 1.0));
            out.push_back(static_cast<float>(1.0 - 2.0 * (viewport.y + py * viewport.scale) / height));
            out.push_back(uvs[i][0] * scale[0]);
            out.push_back(uvs[i][1] * scale[1]);
        }
    }
    return out;
}

template <class Scene>
void BM_PlainFrame(benchmark::State& state) {
    InspectionGL& gl = context().gl();
    Scene scene(static_cast<int>(state.range(0)));
    // The same uploaded textures: the renderer uploads them, the plain program only binds them.
    vrel::rendering::opengl::UiRenderer textures(gl);
    textures.update_images(scene.frame);
    const std::vector<GLuint>& names = textures.image_textures();
    // Each texture keeps the filtering its first quad asks for.
    std::map<GLuint, bool> filtered;
    for (const ImageQuad& quad : scene.quads) {
        if (!filtered.emplace(names.at(quad.image), quad.smooth).second) continue;
        glBindTexture(GL_TEXTURE_2D, names.at(quad.image));
        const GLint filter = quad.smooth ? GL_LINEAR : GL_NEAREST;
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    }

    const GLuint program = vrel::bench::link_plain_program(gl, plain_vertex, plain_fragment);
    const GLint color = gl.glGetUniformLocation(program, "color");
    gl.glUseProgram(program);
    gl.glUniform1i(gl.glGetUniformLocation(program, "image"), 0);

    const std::vector<float> vertices = quad_vertices(scene.frame, scene.width, scene.height);
    GLuint buffer = 0;
    gl.glGenBuffers(1, &buffer);
    gl.glBindBuffer(GL_ARRAY_BUFFER, buffer);
    gl.glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices.size() * sizeof(float)), vertices.data(),
                    GL_STATIC_DRAW);

    run_frames(state, [&] {
        glViewport(0, 0, scene.width, scene.height);
        gl.glUseProgram(program);
        gl.glBindBuffer(GL_ARRAY_BUFFER, buffer);
        gl.glEnableVertexAttribArray(0);
        gl.glEnableVertexAttribArray(1);
        gl.glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 16, reinterpret_cast<const void*>(0));
        gl.glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 16, reinterpret_cast<const void*>(8));
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glDisable(GL_DEPTH_TEST);
        gl.glActiveTexture(GL_TEXTURE0);
        for (std::size_t q = 0; q < scene.quads.size(); ++q) {
            glBindTexture(GL_TEXTURE_2D, names[scene.quads[q].image]);
            gl.glUniform4fv(color, 1, scene.quads[q].color.data());
            glDrawArrays(GL_TRIANGLE_FAN, static_cast<GLint>(4 * q), 4);
        }
        gl.glDisableVertexAttribArray(0);
        gl.glDisableVertexAttribArray(1);
        glDisable(GL_BLEND);
    });
    state.counters["draws_per_frame"] = static_cast<double>(scene.quads.size());
    gl.glDeleteBuffers(1, &buffer);
    gl.glDeleteProgram(program);
}
