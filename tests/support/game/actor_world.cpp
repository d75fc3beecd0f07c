/*
 * Adds a fixed set of named actors to a world under construction, together with the path model
 * they move along. The path model is a mesh of four markers whose five-frame clip slides them
 * along +x. Each add first scans the scene for an entity with the same action, so a world that
 * already holds some of these actions gains only the rest. The path model itself is added on every
 * call.
 */
#include "support/game/actor_world.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>

namespace vrel::test::game {

using physics::Vec3;

std::uint32_t path_model(physics::WorldBuilder& builder, double length) {
    // Two triangles share the four markers, with vertex v standing for marker v + 1.
    const std::uint32_t model =
        builder.mesh_model({{50, 0, 0}, {0, 20, 0}, {0, -20, 0}, {0, 0, 0}}, {0, 1, 2, 3, 2, 1});
    auto& frames = builder.model(model).groups.at(0).frames;
    constexpr int steps = 5;
    for (int k = 0; k < steps; ++k) {
        // For a length of 4000, frames k = 0 to 4 put marker 4 at x = 0, 1000, 2000, 3000 and
        // 4000.
        const auto x = static_cast<float>(length * k / (steps - 1));
        assets::AnimationFrame frame{"Frame" + std::to_string(k + 1), {}};
        const std::array<std::array<float, 3>, 4> markers{{{x + 50, 0, 0}, {x, 20, 0}, {x, -20, 0}, {x, 0, 0}}};
        // Each frame edits all four vertex positions, leaving the other vertex fields at their
        // defaults.
        for (std::uint32_t v = 0; v < markers.size(); ++v) {
            assets::Vertex vertex;
            vertex.position = markers[v];
            frame.edits.push_back({v, vertex});
        }
        frames.push_back(std::move(frame));
    }
    return model;
}

void add_world_actors(physics::WorldBuilder& builder, std::uint32_t part_model, Vec3 at) {
    const auto add = [&](std::string_view action, std::uint32_t model, Vec3 where) {
        const auto& entities = builder.scene().entities;
        // The scan compares against every entity's action, including entities added earlier in
        // this same call.
        if (std::any_of(entities.begin(), entities.end(), [&](const auto& e) { return e.action == action; })) return;
        const std::uint32_t entity = builder.entity(model, where);
        builder.scene().entities[entity].action = std::string(action);
    };
    // One 4000-long path model serves the helicopter path and every fish path.
    const std::uint32_t path = path_model(builder, 4000.0);
    add("GMA_heli_govde", part_model, at);
    add("GMA_heli_pervane", part_model, at);
    add("GMA_heli_path", path, at);
    constexpr std::array<std::array<std::string_view, 4>, 4> trios{{
        {"fish_path_sword2", "fish_m_sword2a", "fish_m_sword2b", "fish_m_sword2c"},
        {"fish_path_sword1", "fish_m_sword1a", "fish_m_sword1b", "fish_m_sword1c"},
        {"fish_path_shark1", "fish_m_shark1a", "fish_m_shark1b", "fish_m_shark1c"},
        {"fish_path_shark2", "fish_m_shark2a", "fish_m_shark2b", "fish_m_shark2c"},
    }};
    // Rows start 1000 above `at` in y and step by 1000: the trios sit at 1000 to 4000 and the two
    // schools at 5000 and 6000. Within each row, the path and its fish share one point.
    double y = 1000.0;
    for (const auto& trio : trios) {
        add(trio[0], path, at + Vec3{0, y, 0});
        for (std::size_t m = 1; m < trio.size(); ++m) add(trio[m], part_model, at + Vec3{0, y, 0});
        y += 1000.0;
    }
    for (const char school : {'1', '2'}) {
        add(std::string("fish_path_hamsi") + school, path, at + Vec3{0, y, 0});
        // This adds hamsi_suru_1a to hamsi_suru_1f, then hamsi_suru_2a to hamsi_suru_2f.
        for (char fish = 'a'; fish <= 'f'; ++fish)
            add(std::string("hamsi_suru_") + school + fish, part_model, at + Vec3{0, y, 0});
        y += 1000.0;
    }
    constexpr std::array<std::string_view, 7> emitters{"SESM_orman1", "SESM_orman2", "SESM_orman3", "SESM_orman4",
                                                       "SESM_deniz1", "SESM_deniz2", "SESM_deniz3"};
    // The emitters run from x = -3000 to 3000 in steps of 1000, all at y = -2000.
    double x = -3000.0;
    for (const auto emitter : emitters) {
        add(emitter, part_model, at + Vec3{x, -2000, 0});
        x += 1000.0;
    }
}

}  // namespace vrel::test::game
