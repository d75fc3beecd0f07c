#pragma once

// The collision world of a running game: one body per scene entity, one hull
// per world model and a lazily refreshed transform per entity. The game reads
// and writes bodies and the tuning members directly.

#include <cstdint>
#include <functional>
#include <vector>

#include "physics/collision_types.hpp"
#include "physics/geometry.hpp"
#include "physics/native_numeric.hpp"
#include "physics/triangle_tree.hpp"

namespace vrel::assets {
struct WorldScene;
struct AnimationSample;
}  // namespace vrel::assets

namespace vrel::physics {

struct Body {
    Vec3 position;
    Vec3 angles;
    Vec3 scale;
    Vec3 min;
    Vec3 max;
    bool passable = false;
    bool triangle_collision = false;
    bool entity_flag1 = false;
    bool entity_flag3 = false;
    bool sprite = false;
    bool use_large_box = false;
    bool use_small_box = false;
    double push = 0.0;
    std::uint32_t group = 0;
};

struct ModelHull {
    // Model space: unscaled and unrotated.
    std::vector<Triangle> triangles;
    Vec3 vertex_min = empty_box_min();
    Vec3 vertex_max = empty_box_max();
    Vec3 triangle_min = empty_box_min();
    Vec3 triangle_max = empty_box_max();
    bool built = false;
    // Culls triangles for the queries; built with the triangles.
    TriangleTree tree;

    static Vec3 empty_box_min();
    static Vec3 empty_box_max();
};

struct TransformCache {
    std::uint32_t model = no_entity;
    bool valid = false;
    Vec3 position;
    Vec3 angles;
    Vec3 scale;
    RotationAxes axes;
    Vec3 world_min;
    Vec3 world_max;
};

struct HullBox {
    Vec3 min;
    Vec3 max;
};

// How the triangle tests of a query pick the triangles they visit. Both give
// identical results; the scan is the plain reference the tree is checked against.
enum class NarrowPhase { accelerated, scan };

class PhysicsWorld {
public:
    // The scene must outlive the world.
    explicit PhysicsWorld(const assets::WorldScene& scene);
    ~PhysicsWorld();
    PhysicsWorld(const PhysicsWorld&) = delete;
    PhysicsWorld& operator=(const PhysicsWorld&) = delete;

    Body& body(unsigned entity);
    const Body& body(unsigned entity) const;
    // The body with the hull box its flags choose.
    Body collision_body(unsigned entity) const;
    void cache_transform(unsigned entity) const;
    void set_minmax(unsigned entity);
    Vec3 vec_for_vertex(unsigned entity, unsigned vertex, const assets::AnimationSample& sample, unsigned group) const;

    bool filtered(std::uint32_t entity, Mode mode, std::uint32_t me, std::uint32_t you) const;
    Hit query(Vec3 start, Vec3 motion, Mode mode, std::uint32_t me, std::uint32_t you, bool moving) const;
    Hit trace(Vec3 from, Vec3 to, Mode mode, std::uint32_t me, std::uint32_t you) const;
    void event(std::uint32_t me, const Hit& hit) const;
    bool occupied(std::uint32_t me, Mode mode, std::uint32_t you, Hit& out) const;

    MoveResult move(std::uint32_t me, Vec3 relative, Vec3 absolute, Mode mode, std::uint32_t you);
    bool rotate(std::uint32_t me, Vec3 increments, Mode mode, std::uint32_t you);

    std::function<void(const EntityEvent&)> event_hook;
    double friction = 0.25;
    double min_glide_normal_z = -1.0;
    bool flat_glide = false;
    HullBox small_box{{-16, -16, -16}, {16, 16, 16}};
    HullBox large_box{{-32, -32, -16}, {32, 32, 32}};
    const assets::WorldScene* scene = nullptr;
    std::vector<Body> bodies;
    std::vector<ModelHull> hulls;
    mutable std::vector<TransformCache> transforms;

    NarrowPhase narrow_phase = NarrowPhase::accelerated;
    // Triangle tests made by queries since construction (for measurements).
    mutable std::uint64_t triangle_tests = 0;

private:
    void build_hull(std::uint32_t model_index);
    Hit stop_short_move(std::uint32_t me, Vec3 motion, Mode mode, std::uint32_t you);
};

}  // namespace vrel::physics
