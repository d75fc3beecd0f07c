/*
 * Builds in-memory world scenes for collision tests. Each model helper turns points and triangle
 * indices into a decoded Model inside a WorldModel and appends it through add_model. The helper
 * then returns its position in scene_.models. entity places a model by that number. Coordinates
 * are doubles here and are narrowed to float as they enter the scene.
 */
#include "support/physics/world_builder.hpp"

#include <cmath>
#include <memory>
#include <utility>

namespace vrel::test::physics {

namespace {

// Only the position is set; every other field of the vertex keeps its default.
vrel::assets::Vertex vertex_at(Vec3 p) {
    vrel::assets::Vertex v;
    v.position = {static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(p.z)};
    return v;
}

// One group whose source vertices are the points, with one rest frame.
vrel::assets::ModelGroup group_of(const std::vector<Vec3>& points) {
    vrel::assets::ModelGroup group;
    group.name = "collision";
    for (const Vec3& p : points) group.source_vertices.push_back(vertex_at(p));
    group.frames.push_back({"rest", {}});
    return group;
}

}  // namespace

std::uint32_t WorldBuilder::add_model(vrel::assets::WorldModel model) {
    scene_.models.push_back(std::move(model));
    return static_cast<std::uint32_t>(scene_.models.size() - 1);
}

// at throws std::out_of_range for an index past the models built so far.
vrel::assets::Model& WorldBuilder::model(std::uint32_t index) {
    // The builder made every model itself, so changing it in place is safe.
    return const_cast<vrel::assets::Model&>(*scene_.models.at(index).model);
}

std::uint32_t WorldBuilder::mesh_model(const std::vector<Vec3>& points, const std::vector<std::uint32_t>& indices) {
    auto model = std::make_shared<vrel::assets::Model>();
    vrel::assets::ModelGroup group = group_of(points);
    // The mesh copies every point in order and maps mesh vertex i back to source vertex i, so the
    // two lists match one to one.
    for (std::uint32_t i = 0; i < points.size(); ++i) {
        group.mesh.vertices.push_back(vertex_at(points[i]));
        group.mesh_sources.push_back(i);
    }
    group.mesh.indices = indices;
    model->groups.push_back(std::move(group));
    model->decoded = true;
    vrel::assets::WorldModel world_model;
    world_model.model = std::move(model);
    return add_model(std::move(world_model));
}

std::uint32_t WorldBuilder::own_mesh_model(const std::vector<Vec3>& points, const std::vector<std::uint32_t>& indices) {
    auto model = std::make_shared<vrel::assets::Model>();
    model->groups.push_back(group_of(points));
    model->decoded = true;
    vrel::assets::WorldModel world_model;
    world_model.model = std::move(model);
    // Unlike mesh_model, the triangles live on the WorldModel's own mesh, and the group gets no
    // mesh or mesh_sources.
    for (const Vec3& p : points) world_model.mesh.vertices.push_back(vertex_at(p));
    world_model.mesh.indices = indices;
    return add_model(std::move(world_model));
}

std::uint32_t WorldBuilder::box_model(Vec3 lo, Vec3 hi) {
    // Corners 0 to 3 form the bottom face at lo.z and 4 to 7 the top face at hi.z, in the same
    // order, so corner k + 4 sits above corner k.
    const std::vector<Vec3> corners = {
        {lo.x, lo.y, lo.z}, {hi.x, lo.y, lo.z}, {hi.x, hi.y, lo.z}, {lo.x, hi.y, lo.z},
        {lo.x, lo.y, hi.z}, {hi.x, lo.y, hi.z}, {hi.x, hi.y, hi.z}, {lo.x, hi.y, hi.z},
    };
    // Outward winding on every face.
    const std::vector<std::uint32_t> indices = {
        0, 2, 1, 0, 3, 2,  // bottom
        4, 5, 6, 4, 6, 7,  // top
        0, 1, 5, 0, 5, 4,  // -y
        2, 3, 7, 2, 7, 6,  // +y
        1, 2, 6, 1, 6, 5,  // +x
        3, 0, 4, 3, 4, 7,  // -x
    };
    return mesh_model(corners, indices);
}

std::uint32_t WorldBuilder::terrain_model(std::uint32_t size, double cell, double amplitude) {
    std::vector<Vec3> points;
    points.reserve((size + 1) * (size + 1));
    // The grid is centred on the origin: size 2 with cell 10 gives half = 10, and x and y take the
    // values -10, 0 and 10.
    const double half = size * cell * 0.5;
    for (std::uint32_t y = 0; y <= size; ++y) {
        for (std::uint32_t x = 0; x <= size; ++x) {
            const double height = amplitude * (std::sin(x * 0.37) * std::cos(y * 0.23) + 0.3 * std::sin((x + y) * 1.7));
            // Rounding to a multiple of 1/64 keeps heights of moderate size exact in float, so
            // vertex_at's narrowing leaves them unchanged.
            points.push_back({x * cell - half, y * cell - half, std::round(height * 64.0) / 64.0});
        }
    }
    std::vector<std::uint32_t> indices;
    indices.reserve(size * size * 6);
    for (std::uint32_t y = 0; y < size; ++y) {
        for (std::uint32_t x = 0; x < size; ++x) {
            // Points are stored row by row with size + 1 per row. b is right of a, c is above a,
            // and d is above b. For size 2 the first cell is a = 0, b = 1, c = 3, d = 4.
            const std::uint32_t a = y * (size + 1) + x;
            const std::uint32_t b = a + 1;
            const std::uint32_t c = a + size + 1;
            const std::uint32_t d = c + 1;
            // Each cell becomes the triangles a-b-d and a-d-c, which gives size × size × 6
            // indices.
            indices.insert(indices.end(), {a, b, d, a, d, c});
        }
    }
    return mesh_model(points, indices);
}

std::uint32_t WorldBuilder::sprite_model() {
    const std::uint32_t index = box_model({-1, -1, -1}, {1, 1, 1});
    // The unit box gets a 4×4 image whose 64 bytes are all 255.
    scene_.models[index].image.width = 4;
    scene_.models[index].image.height = 4;
    scene_.models[index].image.pixels.assign(4 * 4 * 4, 255);
    return index;
}

std::uint32_t WorldBuilder::groupless_model() {
    vrel::assets::WorldModel world_model;
    world_model.model = std::make_shared<vrel::assets::Model>();
    return add_model(std::move(world_model));
}

std::uint32_t WorldBuilder::empty_model() {
    return add_model(vrel::assets::WorldModel{});
}

std::uint32_t WorldBuilder::entity(std::uint32_t model, Vec3 origin, const EntityOptions& options) {
    vrel::assets::WorldEntity e;
    // The entity's index equals its position in the list, which is also the number returned.
    e.index = static_cast<std::uint32_t>(scene_.entities.size());
    e.model = model;
    e.flags = options.flags;
    e.origin = {static_cast<float>(origin.x), static_cast<float>(origin.y), static_cast<float>(origin.z)};
    e.angles = {static_cast<float>(options.angles.x), static_cast<float>(options.angles.y),
                static_cast<float>(options.angles.z)};
    e.scale = {static_cast<float>(options.scale.x), static_cast<float>(options.scale.y),
               static_cast<float>(options.scale.z)};
    scene_.entities.push_back(std::move(e));
    return static_cast<std::uint32_t>(scene_.entities.size() - 1);
}

std::uint32_t WorldBuilder::bare_entity(Vec3 origin) {
    // Uses the default options: no rotation, unit scale and no flags.
    return entity(vrel::assets::no_world_model, origin);
}

}  // namespace vrel::test::physics
