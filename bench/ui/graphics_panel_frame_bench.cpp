// The graphics panel's STATUS page on the synthetic game's font at canvas
// tiers 2 (1024x768) and 3 (1280x1024): a page filled with status lines, some
// two thousand glyph quads, drawn by the interface renderer, against a plain
// OpenGL program of our own drawing the same quads with the same textures:
// one static vertex buffer, one texture bind, one colour and one draw per
// quad. Both run in one process on one context with vsync off; the figure is
// the interval between consecutive returns of the buffer swap over 600 frames
// (median and 99th percentile). The composition benchmark is the CPU time of
// the panel's drawing into a quad list. Run under a display, e.g.
// `xvfb-run -s "-screen 0 1280x1024x24" build/bench/ui/graphics_panel_frame_bench`.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "rendering/opengl/inspection_shader.hpp"
#include "rendering/opengl/ui_renderer.hpp"
#include "support/opengl/gl_test_context.hpp"
#include "ui/painter.hpp"

#include "support/bench_gl.hpp"
#include "ui/ui_graphics_panel_fixture.hpp"

namespace {

constexpr int frames = 600;
constexpr int window_width = 1280;
constexpr int window_height = 1024;

using vrel::rendering::opengl::InspectionGL;
using vrel::ui::ImageQuad;

vrel::test::GlTestContext& context() {
    static vrel::test::GlTestContext instance(window_width, window_height);
    return instance;
}

// The open panel at one tier on the second STATUS page, which a long runtime
// reason fills from its first line to its last, with its composed frame.
struct StatusPage {
    vrel::ui::test::PanelFixture fixture;
    std::vector<ImageQuad> quads;
    vrel::ui::UiFrame frame;
    int width;
    int height;

    explicit StatusPage(int tier)
        : fixture(tier, true),
          width(static_cast<int>(vrel::ui::canvas_sizes.at(static_cast<std::size_t>(tier)).width)),
          height(static_cast<int>(vrel::ui::canvas_sizes.at(static_cast<std::size_t>(tier)).height)) {
        std::string detail;
        while (detail.size() < 6000) detail += "multisample resolve of float targets is not offered by this driver; ";
        fixture.configure(vrel::ui::test::opengl_settings(), vrel::ui::test::llvmpipe_capabilities(), {}, detail);
        fixture.panel->open();
        fixture.panel->activate(3, 1);
        fixture.panel->status_page = 1;
        fixture.panel->refresh_rows();
        compose();
        frame.images = fixture.resources.images;
        frame.revisions = fixture.resources.revisions;
        frame.gpu_images = fixture.resources.gpu_image_views;
        frame.quads = quads;
        frame.canvas_width = static_cast<float>(width);
        frame.canvas_height = static_cast<float>(height);
    }

    void compose() {
        quads.clear();
        vrel::ui::Painter painter{&fixture.resources, &quads};
        fixture.panel->draw(painter);
    }
};

// Defined in the shared header for both interface scenes; it reads `frames` and `context()` above.
#include "quad_frame_bench.hpp"
BENCHMARK_TEMPLATE(BM_Composition, StatusPage)->Arg(2)->Arg(3)->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_UiRendererFrame, StatusPage)
    ->Arg(2)
    ->Arg(3)
    ->Iterations(frames + 1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_PlainFrame, StatusPage)
    ->Arg(2)
    ->Arg(3)
    ->Iterations(frames + 1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
