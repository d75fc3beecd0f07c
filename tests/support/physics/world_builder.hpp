#pragma once

// Builds small world scenes in memory for the collision world: boxes, slabs,
// walls and free meshes as world models, and entities placing them.

#include <cstdint>
#include <vector>

#include "assets/world.hpp"
#include "physics/native_numeric.hpp"

namespace vrel::test::physics {

using vrel::physics::Vec3;

struct EntityOptions {
    Vec3 angles{0, 0, 0};
    Vec3 scale{1, 1, 1};
    std::uint32_t flags = 0;
};

class WorldBuilder {
public:
    // A closed box of 12 triangles between min and max; returns the world model number.
    std::uint32_t box_model(Vec3 min, Vec3 max);
    // Free triangles: one group whose source vertices are the given points.
    std::uint32_t mesh_model(const std::vector<Vec3>& points, const std::vector<std::uint32_t>& indices);
    // The same triangles given as the world model's own mesh (the group keeps only its source vertices).
    std::uint32_t own_mesh_model(const std::vector<Vec3>& points, const std::vector<std::uint32_t>& indices);
    // A square grid of size x size cells (2 triangles each) with a deterministic rolling height.
    std::uint32_t terrain_model(std::uint32_t size, double cell, double amplitude);
    // A world model drawn as a sprite.
    std::uint32_t sprite_model();
    // A loaded model with no groups: its hull has no vertices.
    std::uint32_t groupless_model();
    // A world model without any loaded model.
    std::uint32_t empty_model();

    std::uint32_t entity(std::uint32_t model, Vec3 origin, const EntityOptions& options = {});
    // An entity without a world model.
    std::uint32_t bare_entity(Vec3 origin);

    vrel::assets::WorldScene& scene() { return scene_; }
    vrel::assets::Model& model(std::uint32_t index);

private:
    std::uint32_t add_model(vrel::assets::WorldModel model);

    vrel::assets::WorldScene scene_;
};

// Flag bits of the world file as the collision world reads them.
inline constexpr std::uint32_t flag1 = 0x2;
inline constexpr std::uint32_t flag_passable = 0x200;
inline constexpr std::uint32_t flag_triangle_collision = 0x4000000;
inline constexpr std::uint32_t flag_own_box = 0x20000000;

}  // namespace vrel::test::physics
