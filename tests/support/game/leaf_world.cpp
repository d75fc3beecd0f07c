/*
 * Builds tree worlds for leaf tests. write_leaf_sprites saves the eight sprites as TGA files, and
 * leaf_world places a box, then one mesh tree per spec whose vertices sit at leaf_attachment's
 * points, scaled along x.
 */
#include "support/game/leaf_world.hpp"

#include <array>
#include <string>

#include "support/assets/tga_writer.hpp"
#include "support/physics/world_builder.hpp"
#include "support/temp_dir.hpp"

namespace vrel::test::game {

using vrel::physics::Vec3;

std::vector<std::filesystem::path> write_leaf_sprites(const std::filesystem::path& dir) {
    static constexpr std::array<std::string_view, 8> names{"ash.tga",   "birch.tga",  "busch1.tga", "busch2.tga",
                                                           "beech.tga", "platan.tga", "clone.tga",  "elm.tga"};
    std::vector<std::filesystem::path> paths;
    for (std::uint32_t n = 0; n < names.size(); ++n) {
        // Sprite n is n + 2 pixels wide and 2 high: ash.tga is 2 by 2, elm.tga 9 by 2.
        const Bytes bytes = write_tga(test_pattern(n + 2, 2, n + 1));
        const auto path = dir / std::string(names[n]);
        write_file(path, std::string(bytes.begin(), bytes.end()));
        paths.push_back(path);
    }
    return paths;
}

Vec3 leaf_attachment(std::uint32_t k) {
    // For k = 3 this gives (30, -15, 103).
    return {10.0 * k, -5.0 * k, 100.0 + k};
}

assets::WorldScene leaf_world(const std::vector<TreeSpec>& trees) {
    physics::WorldBuilder builder;
    // The box takes entity 0, so the tree of spec i is entity i + 1.
    builder.entity(builder.box_model({-10, -10, -10}, {10, 10, 10}), {0, 0, 0});
    for (const auto& spec : trees) {
        std::vector<Vec3> points;
        for (std::uint32_t k = 0; k < spec.vertices; ++k) points.push_back(leaf_attachment(k));
        // Only the first three points form a triangle; the rest are bare vertices.
        const std::uint32_t model = builder.mesh_model(points, {0, 1, 2});
        physics::EntityOptions options;
        options.scale = {spec.x_scale, 1.0, 1.0};
        const std::uint32_t entity = builder.entity(model, spec.origin, options);
        auto& record = builder.scene().entities[entity];
        record.action = std::string(spec.action);
        // Skill 19 is stored at index 18.
        record.skills[18] = spec.skill19;
    }
    return std::move(builder.scene());
}

}  // namespace vrel::test::game
