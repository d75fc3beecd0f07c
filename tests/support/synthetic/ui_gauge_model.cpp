#include "support/synthetic/ui_gauge_model.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

#include "support/models/model_writers.hpp"
#include "ui/hud_gauge_shape.hpp"

namespace vrel::test::synthetic {
namespace {

namespace shape = vrel::ui::gauge_shape;

constexpr std::uint32_t pairs = shape::fill_source_vertices / 2;
constexpr float inner_radius = 17.0f;
constexpr float outer_radius = 23.0f;
// The needle turns from 50 down to -230 degrees; the band follows it.
constexpr double start_degrees = 50.0;
constexpr double sweep_degrees = 280.0;

static_assert(shape::fill_source_vertices % 2 == 0 && shape::fill_triangles == 2 * (pairs - 1));

// Vertex 2i lies on the outer edge, 2i + 1 on the inner edge, at the angle
// of pair i clamped to the filled fraction of the sweep.
Mdl7Vertex band_vertex(std::uint32_t index, double filled) {
    const std::uint32_t pair = index / 2;
    const double along = std::min(static_cast<double>(pair) / (pairs - 1), filled);
    const double radians = (start_degrees - sweep_degrees * along) * std::numbers::pi / 180.0;
    const float radius = index % 2 == 0 ? outer_radius : inner_radius;
    Mdl7Vertex v;
    v.position = {0.0f, radius * static_cast<float>(std::cos(radians)), radius * static_cast<float>(std::sin(radians))};
    v.normal = {-1.0f, 0.0f, 0.0f};
    return v;
}

Mdl7Skin fill_skin(std::int32_t height) {
    Mdl7Skin skin;
    skin.type = shape::fill_skin_type;
    skin.width = shape::fill_skin_width;
    skin.height = height;
    for (std::int32_t y = 0; y < skin.height; ++y)
        for (std::int32_t x = 0; x < skin.width; ++x) {
            const bool edge = y == 0 || y + 1 == skin.height;
            const auto red = static_cast<std::uint8_t>(x);
            const auto green = static_cast<std::uint8_t>(255 - x);
            skin.data.push_back(edge ? 255 : red);
            skin.data.push_back(edge ? 255 : green);
            skin.data.push_back(edge ? 255 : 32);
        }
    return skin;
}

}  // namespace

Bytes ui_gauge_fill_model() {
    return ui_gauge_fill_model(GaugeFillVariant{});
}

Bytes ui_gauge_fill_model(const GaugeFillVariant& variant) {
    Mdl7Group group;
    group.name = "dolum";
    group.skins = {fill_skin(variant.skin_height)};
    group.uvs.clear();
    group.vertices.clear();
    for (std::uint32_t i = 0; i < shape::fill_source_vertices; ++i) {
        const std::uint32_t pair = i / 2;
        group.uvs.push_back({static_cast<float>(pair) / (pairs - 1), i % 2 == 0 ? 0.0f : 1.0f});
        group.vertices.push_back(band_vertex(i, 0.0));
    }
    // Two triangles a step along the band, clockwise as the camera sees the
    // y-z plane, so that counter-clockwise culling keeps them.
    group.triangles.clear();
    for (std::uint16_t p = 0; p + 1u < pairs; ++p) {
        const std::uint16_t outer = 2 * p, inner = 2 * p + 1, next_outer = 2 * p + 2, next_inner = 2 * p + 3;
        group.triangles.push_back({{outer, next_outer, inner}, {outer, next_outer, inner}, 0});
        group.triangles.push_back({{inner, next_outer, next_inner}, {inner, next_outer, next_inner}, 0});
    }
    // Frame 0 is the base pose and replaces nothing; each later frame moves
    // the pairs the fill has not reached yet.
    for (std::uint32_t f = 0; f < shape::fill_frames; ++f) {
        Mdl7Frame frame;
        frame.name = variant.scene + std::to_string(f + 1);
        const double filled = static_cast<double>(f) / (shape::fill_frames - 1);
        for (std::uint32_t i = 2; f > 0 && i < shape::fill_source_vertices; ++i) {
            Mdl7Vertex v = band_vertex(i, filled);
            v.index = static_cast<std::uint16_t>(i);
            frame.vertices.push_back(v);
        }
        group.frames.push_back(std::move(frame));
    }
    Mdl7File file;
    file.groups.assign(variant.groups, group);
    return write_mdl7(file);
}

}  // namespace vrel::test::synthetic
