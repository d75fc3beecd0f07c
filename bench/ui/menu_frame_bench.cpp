// The resting main menu of the synthetic game at canvas tiers 2 (1024x768)
// and 3 (1280x1024), drawn by the interface renderer, against a plain OpenGL
// program of our own drawing the same quads with the same textures: one
// static vertex buffer, one texture bind, one colour and one draw per quad.
// Both run in one process on one context with vsync off; the figure is the
// interval between consecutive returns of the buffer swap over 600 frames
// (median and 99th percentile). The composition benchmark is the CPU time of
// building one frame's quad list: the menu's drawing and the ordering by layer
// and sequence. Run under a display, e.g.
// `xvfb-run -s "-screen 0 1280x1024x24" build/bench/ui/menu_frame_bench`.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "rendering/opengl/inspection_shader.hpp"
#include "rendering/opengl/ui_renderer.hpp"
#include "support/opengl/gl_test_context.hpp"
#include "ui/menu_fixture.hpp"
#include "ui/painter.hpp"

#include "support/bench_gl.hpp"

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

// The menu at one tier, opened and resting, with its composed frame.
struct RestingMenu {
    vrel::ui::test::MenuFixture fixture;
    std::vector<ImageQuad> quads;
    vrel::ui::UiFrame frame;
    int width;
    int height;

    explicit RestingMenu(int tier)
        : fixture(tier),
          width(static_cast<int>(vrel::ui::canvas_sizes.at(static_cast<std::size_t>(tier)).width)),
          height(static_cast<int>(vrel::ui::canvas_sizes.at(static_cast<std::size_t>(tier)).height)) {
        fixture.settle();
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
        fixture.menu->draw(painter);
        std::stable_sort(quads.begin(), quads.end(), [](const ImageQuad& a, const ImageQuad& b) {
            return a.layer != b.layer ? a.layer < b.layer : a.sequence > b.sequence;
        });
    }
};

// Defined in the shared header for both interface scenes; it reads `frames` and `context()` above.
#include "quad_frame_bench.hpp"
BENCHMARK_TEMPLATE(BM_Composition, RestingMenu)->Arg(2)->Arg(3)->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_UiRendererFrame, RestingMenu)
    ->Arg(2)
    ->Arg(3)
    ->Iterations(frames + 1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_PlainFrame, RestingMenu)
    ->Arg(2)
    ->Arg(3)
    ->Iterations(frames + 1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
