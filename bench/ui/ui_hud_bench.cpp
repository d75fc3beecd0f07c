// The race HUD of the synthetic game (panels, texts, the gauge's fill and
// needle meshes) at canvas tiers 2 and 3, drawn by the OpenGL interface
// renderers each frame (image check, mesh preparation, draw) against a plain
// OpenGL program of our own drawing the same quads and meshes with the same
// textures in the same order: one static vertex buffer of all quads, one
// buffer pair a mesh, one draw and texture bind an item. Both run in one
// process on one context with vsync off; the figure is the interval between
// consecutive returns of the buffer swap over 600 frames (median and 99th
// percentile). Run under a display, e.g.
// `xvfb-run -s "-screen 0 1280x1024x24" build/bench/ui/ui_hud_bench`.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <utility>
#include <vector>

#include "game/frame_input.hpp"
#include "game/shared_state.hpp"
#include "rendering/opengl/inspection_shader.hpp"
#include "rendering/opengl/ui_renderer.hpp"
#include "support/opengl/gl_test_context.hpp"
#include "ui/canvas_tier.hpp"
#include "ui/hud_meshes.hpp"
#include "ui/hud_panel.hpp"
#include "ui/painter.hpp"
#include "ui/resources.hpp"

#include "support/bench_gl.hpp"

namespace {

constexpr int frames = 600;

using vrel::physics::Var;
using vrel::rendering::opengl::InspectionGL;

// The HUD in mid-race: speed, gear, turbo bar, the checkpoint light holding
// with its split, every text shown, both meshes posed.
struct HudScene {
    // Builds one fixed HUD frame: canvas_sizes.at picks the canvas by tier and throws
    // std::out_of_range for a tier past the table; the resources are loaded; 24 updates pose the
    // HUD and meshes. The drawn quads and meshes are then kept in frame, which both benchmarks
    // draw unchanged every frame.
    explicit HudScene(int tier)
        : size(vrel::ui::canvas_sizes.at(static_cast<std::size_t>(tier))),
          resources(VREL_SYNTHETIC_GAME_DIR, std::nullopt, size.width, size.height),
          hud(resources),
          gauges(resources) {
        resources.load();
        gauges.initialize();
        state.oyunici_panel_acik = Var(1024);
        state.ghost_reset_ok = Var(0);
        state.arac_ivme = Var(180 * 1024);
        state.arac_vites_no = Var(4 * 1024);
        state.turbo_ekle_miktar = Var(200 * 1024);
        state.hud_vites_frame = Var(55 * 1024);
        state.player_name = "OYUNCU";
        state.race_text = "REKORTMEN";
        state.split_text = "-00:01.250";
        // On the third update (i == 2) the ghost turns on and checkpoint_serial moves by one, so
        // the split starts there and the remaining 21 updates carry it to the held state.
        for (int i = 0; i < 24; ++i) {
            if (i == 2) {
                state.ghost_active = true;
                state.split_checkpoint = 4;
                ++state.checkpoint_serial;
            }
            hud.update(state, timing);
            // The needle roll the HUD just computed is copied into state before gauges.update
            // reads state, so the meshes are posed from this update's needle rather than the
            // previous one.
            state.gauge_needle_roll = hud.needle_angle;
            gauges.update(state, hud.visible);
            ++timing.frame;
        }
        vrel::ui::Painter painter{&resources, &quads};
        hud.draw(painter);
        // Orders by ascending layer and, within a layer, by descending sequence; stable_sort keeps
        // emission order for equal keys. Example: (layer 1, seq 5), (0, 7), (1, 9) become (0, 7),
        // (1, 9), (1, 5). BM_PlainHud sorts its items by the same rule, so both draw in one order.
        std::stable_sort(quads.begin(), quads.end(), [](const vrel::ui::ImageQuad& a, const vrel::ui::ImageQuad& b) {
            return a.layer != b.layer ? a.layer < b.layer : a.sequence > b.sequence;
        });
        frame.images = resources.images;
        frame.revisions = resources.revisions;
        frame.gpu_images = resources.gpu_image_views;
        frame.quads = quads;
        frame.canvas_width = static_cast<float>(size.width);
        frame.canvas_height = static_cast<float>(size.height);
        // Only draw_count meshes starting at draw_first are drawn, while prepared_meshes gets the
        // whole array; with draw_first 1 and draw_count 2 of three meshes, meshes 1 and 2 are
        // drawn.
        frame.meshes = std::span(gauges.gauge_meshes).subspan(gauges.draw_first, gauges.draw_count);
        frame.prepared_meshes = gauges.gauge_meshes;
    }

    // Declared before resources because the resources initializer reads size.width and
    // size.height, and members are initialized in declaration order, not initializer-list order.
    vrel::ui::CanvasSize size;
    vrel::ui::Resources resources;
    vrel::ui::NativeHud hud;
    vrel::ui::HudMeshes gauges;
    vrel::game::SharedState state;
    vrel::game::FrameTiming timing;
    std::vector<vrel::ui::ImageQuad> quads;
    vrel::ui::UiFrame frame;
};

// The context member is built before the constructor body runs, so it already exists when the swap
// interval is set to 0. That turns vsync off for the one 1280 x 1024 context the whole process
// uses.
struct Shared {
    vrel::test::GlTestContext context{1280, 1024};
    Shared() { SDL_GL_SetSwapInterval(0); }
};

// A function-local static, built on the first benchmark call and reused by both benchmarks and
// both tiers, so the interface renderer and the plain program run on the same context.
Shared& shared() {
    static Shared instance;
    return instance;
}

template <typename Draw>
void run_frames(benchmark::State& state, const HudScene& scene, Draw&& draw) {
    vrel::bench::run_swapped_frames(state, shared().context.window(), scene.size.width, scene.size.height,
                                    {0.055f, 0.065f, 0.085f, 1.0f}, frames, std::forward<Draw>(draw));
}

void BM_HudRenderers(benchmark::State& state) {
    Shared& s = shared();
    HudScene scene(static_cast<int>(state.range(0)));
    vrel::rendering::opengl::UiRenderer renderer(s.context.gl());
    run_frames(state, scene, [&] {
        renderer.update_images(scene.frame);
        renderer.prepare_meshes(scene.frame);
        renderer.draw(scene.frame, scene.size.width, scene.size.height);
    });
    // quad_draws and mesh_draws are totals over the whole run, so dividing by the iteration count
    // gives a per-frame figure; 60100 quad draws over 601 iterations would read 100.
    const double n = static_cast<double>(state.iterations());
    state.counters["quads_per_frame"] = static_cast<double>(renderer.quad_draws()) / n;
    state.counters["meshes_per_frame"] = static_cast<double>(renderer.mesh_draws()) / n;
}

// The draw loop feeds vertex attribute arrays 0 and 1, so position and uv must end up at those
// locations in the linked program.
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
uniform vec4 colour;
varying vec2 texcoord;
void main() { gl_FragColor = texture2D(image, texcoord) * colour; }
)GLSL";

// One item of the plain program's frame: a quad of the shared buffer or a mesh.
struct PlainDraw {
    std::int32_t layer = 0;
    std::uint32_t sequence = 0;
    GLuint texture = 0;
    GLint first = 0;  // quads: first vertex in the shared buffer
    // Zero for quads, which is how the draw loop tells a quad from a mesh; for a mesh it names the
    // mesh's own vertex buffer. Meshes keep the white colour default, so only quads tint their
    // texture.
    GLuint vertices = 0;
    GLuint indices = 0;
    GLsizei index_count = 0;
    std::array<float, 16> transform{};
    std::array<float, 4> colour{1.0f, 1.0f, 1.0f, 1.0f};
};

void BM_PlainHud(benchmark::State& state) {
    Shared& s = shared();
    InspectionGL& gl = s.context.gl();
    HudScene scene(static_cast<int>(state.range(0)));
    // The same uploaded textures (the interface renderer uploads them), drawn by a program of our own.
    vrel::rendering::opengl::UiRenderer textures(gl);
    textures.update_images(scene.frame);
    const auto& names = textures.image_textures();

    const GLuint program = vrel::bench::link_plain_program(gl, plain_vertex, plain_fragment);
    const GLint transform = gl.glGetUniformLocation(program, "transform");
    const GLint colour = gl.glGetUniformLocation(program, "colour");

    // Canvas units to clip space, y downward.
    const float w = scene.frame.canvas_width;
    const float h = scene.frame.canvas_height;
    // Column-major, as glUniformMatrix4fv reads it without transposing: x' = 2x/w - 1 and y' = 1 -
    // 2y/h. With w 1280 and h 1024, canvas (0, 0) maps to (-1, 1) and (1280, 1024) maps to (1,
    // -1).
    const std::array<float, 16> canvas{2.0f / w, 0, 0, 0, 0, -2.0f / h, 0, 0, 0, 0, 1, 0, -1, 1, 0, 1};
    std::vector<float> quad_vertices;
    std::vector<PlainDraw> draws;
    for (const vrel::ui::ImageQuad& q : scene.frame.quads) {
        const float corners[6][4] = {
            {q.x, q.y, q.u_start, q.v_start},
            {q.x + q.width, q.y, q.u_end, q.v_start},
            {q.x + q.width, q.y + q.height, q.u_end, q.v_end},
            {q.x, q.y, q.u_start, q.v_start},
            {q.x + q.width, q.y + q.height, q.u_end, q.v_end},
            {q.x, q.y + q.height, q.u_start, q.v_end},
        };
        PlainDraw draw;
        draw.layer = q.layer;
        draw.sequence = q.sequence;
        draw.texture = names.at(q.image);
        // Index of the quad's first vertex at 8 floats a vertex; the third quad starts after 2 x 6
        // x 8 = 96 floats, at vertex 12.
        draw.first = static_cast<GLint>(quad_vertices.size() / 8);
        draw.transform = canvas;
        draw.colour = q.color;
        // Each vertex is x, y, 0, u, v and three zero floats, 32 bytes, matching the stride and
        // the 12-byte uv offset the draw loop gives.
        for (const auto& c : corners) quad_vertices.insert(quad_vertices.end(), {c[0], c[1], 0, c[2], c[3], 0, 0, 0});
        draws.push_back(draw);
    }
    GLuint quad_buffer = 0;
    gl.glGenBuffers(1, &quad_buffer);
    gl.glBindBuffer(GL_ARRAY_BUFFER, quad_buffer);
    gl.glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(quad_vertices.size() * sizeof(float)),
                    quad_vertices.data(), GL_STATIC_DRAW);
    // Every mesh gets its own vertex and index buffers, uploaded once; the draw passes
    // GL_UNSIGNED_INT, so the indices are read as 32-bit values.
    for (const vrel::ui::OverlayMesh& m : scene.frame.meshes) {
        PlainDraw draw;
        draw.layer = m.layer;
        draw.sequence = m.sequence;
        draw.texture = names.at(m.image);
        gl.glGenBuffers(1, &draw.vertices);
        gl.glBindBuffer(GL_ARRAY_BUFFER, draw.vertices);
        gl.glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(m.vertices.size_bytes()), m.vertices.data(),
                        GL_STATIC_DRAW);
        gl.glGenBuffers(1, &draw.indices);
        gl.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, draw.indices);
        gl.glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(m.indices.size_bytes()), m.indices.data(),
                        GL_STATIC_DRAW);
        draw.index_count = static_cast<GLsizei>(m.indices.size());
        draw.transform = vrel::bench::multiply(m.view_projection, m.model_to_view);
        draws.push_back(draw);
    }
    std::stable_sort(draws.begin(), draws.end(), [](const PlainDraw& a, const PlainDraw& b) {
        return a.layer != b.layer ? a.layer < b.layer : a.sequence > b.sequence;
    });

    run_frames(state, scene, [&] {
        gl.glUseProgram(program);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        gl.glActiveTexture(GL_TEXTURE0);
        gl.glEnableVertexAttribArray(0);
        gl.glEnableVertexAttribArray(1);
        // For each item the attribute pointers are set again, since a pointer captures whichever
        // buffer is bound to GL_ARRAY_BUFFER when it is set, and items alternate between the
        // shared quad buffer and the mesh buffers.
        for (const PlainDraw& draw : draws) {
            glBindTexture(GL_TEXTURE_2D, draw.texture);
            gl.glUniformMatrix4fv(transform, 1, GL_FALSE, draw.transform.data());
            gl.glUniform4fv(colour, 1, draw.colour.data());
            if (draw.vertices == 0) {
                glDisable(GL_DEPTH_TEST);
                gl.glBindBuffer(GL_ARRAY_BUFFER, quad_buffer);
                gl.glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 32, reinterpret_cast<const void*>(0));
                gl.glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 32, reinterpret_cast<const void*>(12));
                glDrawArrays(GL_TRIANGLES, draw.first, 6);
            } else {
                // The depth buffer is cleared before every mesh, so each mesh is depth-tested only
                // against itself and never against earlier meshes; quads draw with depth testing
                // off.
                glClear(GL_DEPTH_BUFFER_BIT);
                glEnable(GL_DEPTH_TEST);
                gl.glBindBuffer(GL_ARRAY_BUFFER, draw.vertices);
                gl.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, draw.indices);
                gl.glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 32, reinterpret_cast<const void*>(0));
                gl.glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 32, reinterpret_cast<const void*>(12));
                glDrawElements(GL_TRIANGLES, draw.index_count, GL_UNSIGNED_INT, nullptr);
            }
        }
        glDisable(GL_BLEND);
        glDisable(GL_DEPTH_TEST);
    });
    state.counters["draws_per_frame"] = static_cast<double>(draws.size());
    // Quads own no buffers, and their zero names are passed too; glDeleteBuffers silently ignores
    // the name 0.
    for (const PlainDraw& draw : draws) {
        gl.glDeleteBuffers(1, &draw.vertices);
        gl.glDeleteBuffers(1, &draw.indices);
    }
    gl.glDeleteBuffers(1, &quad_buffer);
    gl.glDeleteProgram(program);
}

// With UseManualTime each iteration counts the time set through SetIterationTime during the run,
// not the wall time around it; arguments 2 and 3 are the canvas tiers.
BENCHMARK(BM_HudRenderers)->Arg(2)->Arg(3)->Iterations(frames + 1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainHud)->Arg(2)->Arg(3)->Iterations(frames + 1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
