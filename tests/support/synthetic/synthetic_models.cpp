// Model files of the synthetic world, written with the MDL7 writer.
#include "support/synthetic/synthetic_models.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <span>

#include "assets/source_aliases.hpp"
#include "game/bootstrap_tables.hpp"
#include "support/models/model_writers.hpp"
#include "support/synthetic/runtime_names.hpp"

namespace vrel::test::synthetic {
namespace {

using Position = std::array<float, 3>;

std::string stem(std::string_view file) {
    return std::string(file.substr(0, file.rfind('.')));
}

bool same_file(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

const game::ComponentRow* component_of(std::string_view model_file) {
    for (const auto& c : game::components)
        if (same_file(stem(model_file), c.action)) return &c;
    return nullptr;
}

// How many skins the game selects from on a model: the gantry shows lights off, two to five red lights and the
// green light (skins 1-6); a cockpit digit shows 0-9 (skins 1-10).
std::size_t selected_skins(std::string_view model_file) {
    for (const auto& row : assets::detail::source_aliases)
        if (row.key == game::bootstrap_aliases[static_cast<std::size_t>(game::BootstrapAlias::timer_morph)])
            for (std::string_view variant : row.variants)
                if (!variant.empty() && same_file(variant, model_file)) return 6;
    if (const auto* c = component_of(model_file);
        c != nullptr && (c->slot == &game::ComponentIds::p_ic_rakam0 || c->slot == &game::ComponentIds::p_ic_rakam1 ||
                         c->slot == &game::ComponentIds::p_ic_rakam2))
        return 10;
    return 1;
}

// A MATERIAL record for solid models: diffuse, ambient, specular, emissive (four floats each), power. The full
// diffuse takes the source sun (through the MATERIAL definition the entity names); a grey emissive keeps the
// faces turned from it readable, and no ambient leaves the entity's light level out of the colour.
constexpr std::array<float, 17> solid_material{1.0f, 1.0f, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f,
                                               0.0f, 0.0f, 1.0f, 0.25f, 0.25f, 0.25f, 1.0f, 0.0f};

std::vector<Mdl7Skin> external_skins(std::string_view model_file) {
    std::vector<Mdl7Skin> skins;
    const bool solid = solid_model(model_file);
    for (const std::string& texture : model_skin_names(model_file)) {
        Mdl7Skin skin;
        skin.type = solid ? 7 | 16 : 7;
        skin.name = "skin";
        skin.data.assign(texture.begin(), texture.end());
        skin.data.push_back(0);
        if (solid) skin.material.assign(solid_material.begin(), solid_material.end());
        skins.push_back(std::move(skin));
    }
    return skins;
}

// The start-light gantry's panel is a board, not a sheet: its two faces stand this far apart, so the one the
// sun lights never shares its depth with the other in the sun's view.
constexpr float gantry_thickness = 20.0f;

// One group with a uv per vertex (a planar map of x and y) and the given triangles.
Mdl7Group group(std::string_view file, const std::vector<Position>& positions,
                const std::vector<std::array<std::uint16_t, 3>>& triangles, float tile) {
    Mdl7Group g;
    g.skins = external_skins(file);
    g.vertices.clear();
    g.uvs.clear();
    for (const auto& p : positions) {
        g.vertices.push_back(Mdl7Vertex{p});
        g.uvs.push_back({p[0] / tile, p[1] / tile});
    }
    g.triangles.clear();
    for (const auto& t : triangles) g.triangles.push_back(Mdl7Triangle{t, t, 0});
    return g;
}

// Two frames per clip; a moving clip lifts vertex 0 a little in its second frame.
void add_clips(Mdl7Group& g, std::span<const std::string_view> clips, bool moving, float size) {
    for (std::string_view clip : clips) {
        for (int k = 1; k <= 2; ++k) {
            Mdl7Frame frame;
            frame.name = std::string(clip) + std::to_string(k);
            if (moving) {
                Mdl7Vertex v = g.vertices.front();
                v.position[2] += size * 0.1f * static_cast<float>(k - 1);
                v.index = 0;
                frame.vertices = {v};
            }
            g.frames.push_back(frame);
        }
    }
}

void add_controller_clips(Mdl7Group& g, bool moving, float size) {
    add_clips(g, runtime_names::part_clips, moving, size);
    add_clips(g, runtime_names::gantry_clips, moving, size);
}

// The rest pose is frame 0, so even a still model carries one frame.
Bytes single_group(Mdl7Group g) {
    if (g.frames.empty()) g.frames.push_back(Mdl7Frame{"frame1", {}});
    Mdl7File file;
    file.groups = {std::move(g)};
    return write_mdl7(file);
}

}  // namespace

std::vector<std::string> model_skin_names(std::string_view model_file) {
    std::vector<std::string> names{stem(model_file) + "_skin.tga"};
    for (std::size_t k = 2; k <= selected_skins(model_file); ++k)
        names.push_back(stem(model_file) + "_skin" + std::to_string(k) + ".tga");
    return names;
}

bool solid_model(std::string_view model_file) {
    if (same_file(model_file, water_model_file)) return false;
    const auto* c = component_of(model_file);
    if (c == nullptr) return true;
    return (c->set_bits & game::flag_translucent) == 0 && c->slot != &game::ComponentIds::p_arac_golge &&
           c->slot != &game::ComponentIds::p_robot_golge;
}

Bytes part_model(std::string_view file, float size, float height) {
    const float h = size / 2;
    Mdl7Group g =
        group(file, {{-h, -h, height}, {h, -h, height}, {h, h, height}, {-h, h, height}}, {{0, 1, 2}, {0, 2, 3}}, size);
    add_controller_clips(g, true, size);
    return single_group(std::move(g));
}

Bytes gantry_model(std::string_view file, float width, float top, float bottom) {
    const float h = width / 2;
    const float d = gantry_thickness / 2;
    // The front face looks along +x, the back face along -x; each has its own corners, so each has its normal.
    Mdl7Group g = group(file,
                        {{d, -h, bottom},
                         {d, h, bottom},
                         {d, h, top},
                         {d, -h, top},
                         {-d, -h, bottom},
                         {-d, h, bottom},
                         {-d, h, top},
                         {-d, -h, top}},
                        {{0, 1, 2}, {0, 2, 3}, {4, 6, 5}, {4, 7, 6}}, width);
    for (std::size_t i = 0; i < g.vertices.size(); ++i) g.vertices[i].normal = {i < 4 ? 1.0f : -1.0f, 0, 0};
    add_controller_clips(g, true, top - bottom);
    return single_group(std::move(g));
}

Bytes car_body_model(std::string_view file) {
    static_assert(game::car_body_min_source_vertices == 12 && game::race_target_min_source_vertices <= 12);
    const std::vector<Position> positions{
        {-60, -35, -26}, {-60, 35, -26}, {60, -35, -26}, {60, 35, -26},  // wheel contacts
        {-60, -35, 10},  {-60, 35, 10},  {60, -35, 10},  {60, 35, 10},   // roof corners
        {-60, 0, -20},   {0, -35, -20},  {60, 0, -20},   {0, 0, 0},      // fallback trace points
    };
    Mdl7Group g =
        group(file, positions, {{0, 2, 3}, {0, 3, 1}, {4, 7, 6}, {4, 5, 7}, {0, 4, 6}, {0, 6, 2}, {1, 3, 7}, {1, 7, 5}},
              120.0f);
    add_controller_clips(g, false, 0);
    return single_group(std::move(g));
}

Bytes robot_mechanics_model(std::string_view file) {
    std::uint32_t count = 0;
    for (auto v : runtime_names::robot_foot_vertices) count = std::max(count, v);
    std::vector<Position> positions(count, Position{0, 0, 20});
    positions[0] = {-20, -20, 0};
    positions[1] = {20, -20, 0};
    positions[2] = {20, 20, 0};
    positions[3] = {-20, 20, 40};
    for (std::size_t i = 0; i < runtime_names::robot_foot_vertices.size(); ++i)
        positions[runtime_names::robot_foot_vertices[i] - 1] = {i < 2 ? 15.0f : -15.0f, i % 2 ? 12.0f : -12.0f, -26};
    Mdl7Group g = group(file, positions, {{0, 1, 2}, {0, 2, 3}}, 40.0f);
    add_controller_clips(g, false, 0);
    return single_group(std::move(g));
}

Bytes path_model(std::string_view file, float length) {
    constexpr float ahead = 50.0f;
    Mdl7Group g = group(file, {{ahead, 0, 0}, {0, 20, 0}, {0, -20, 0}, {0, 0, 0}}, {{0, 1, 2}, {3, 2, 1}}, 100.0f);
    constexpr int frames = 5;
    for (int k = 0; k < frames; ++k) {
        const float x = length * static_cast<float>(k) / (frames - 1);
        Mdl7Frame frame;
        frame.name = std::string(runtime_names::path_clip) + std::to_string(k + 1);
        frame.vertices = {Mdl7Vertex{{x + ahead, 0, 0}, 0}, Mdl7Vertex{{x, 20, 0}, 1}, Mdl7Vertex{{x, -20, 0}, 2},
                          Mdl7Vertex{{x, 0, 0}, 3}};
        g.frames.push_back(frame);
    }
    return single_group(std::move(g));
}

Bytes tree_model(std::string_view file, std::uint32_t leaves) {
    std::vector<Position> positions;
    for (std::uint32_t i = 0; i < leaves; ++i) {
        const float a = 6.2831853f * static_cast<float>(i) / static_cast<float>(leaves);
        positions.push_back({120.0f * std::cos(a), 120.0f * std::sin(a), 300.0f + 10.0f * static_cast<float>(i % 3)});
    }
    const auto base = static_cast<std::uint16_t>(positions.size());
    positions.insert(positions.end(), {{-20, 0, 0}, {20, 0, 0}, {0, 0, 320}});
    Mdl7Group g =
        group(file, positions,
              {{base, static_cast<std::uint16_t>(base + 1), static_cast<std::uint16_t>(base + 2)}, {0, 1, 2}}, 100.0f);
    return single_group(std::move(g));
}

Bytes ground_model(std::string_view file, const std::vector<GroundTriangle>& triangles, float tile) {
    std::vector<Position> positions;
    std::vector<std::array<std::uint16_t, 3>> indices;
    for (const auto& t : triangles) {
        const auto first = static_cast<std::uint16_t>(positions.size());
        for (const auto& c : t.corners) positions.push_back(c);
        indices.push_back({first, static_cast<std::uint16_t>(first + 1), static_cast<std::uint16_t>(first + 2)});
    }
    return single_group(group(file, positions, indices, tile));
}

}  // namespace vrel::test::synthetic
