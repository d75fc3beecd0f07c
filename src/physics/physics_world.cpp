/*
 * Builds the collision state of a scene: a body per entity filled from its record, a hull per
 * world model holding rest-pose triangles and a culling tree, and a per-entity transform cache
 * holding a world-space bounding box. The constructor walks every entity once. It copies position,
 * angles, scale and flag booleans, builds each referenced model's hull the first time a source
 * model is found, and chooses between the small and large hull boxes from the body's own box.
 * cache_transform refreshes a world box only when the body's position, angles or scale differ from
 * the cached ones. collision_body puts the chosen hull box into a copy of the body.
 */
#include "physics/physics_world.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "physics/scene_access.hpp"

namespace vrel::physics {

namespace {

constexpr std::uint32_t kPassableFlag = 0x200;
constexpr std::uint32_t kTriangleCollisionFlag = 0x4000000;
constexpr std::uint32_t kFlag1 = 0x2;
constexpr std::uint32_t kFlag3 = 0x8;
constexpr std::uint32_t kOwnBoxFlag = 0x20000000;

// Throws std::invalid_argument when is_finite rejects the vector, so a bad value stops
// construction or a query before it feeds rotation or scaling.
void require_finite(Vec3 v) {
    if (!is_finite(v)) throw std::invalid_argument("Nonfinite original-world vector");
}

Vec3 component_min(Vec3 a, Vec3 b) {
    return {std::min(a.x, b.x), std::min(a.y, b.y), std::min(a.z, b.z)};
}
Vec3 component_max(Vec3 a, Vec3 b) {
    return {std::max(a.x, b.x), std::max(a.y, b.y), std::max(a.z, b.z)};
}

// Grows the box lo..hi to hold p; starting from the inverted empty box, the first point sets both
// corners to p.
void widen(Vec3& lo, Vec3& hi, Vec3 p) {
    lo = component_min(lo, p);
    hi = component_max(hi, p);
}

// The body's own box: the model's rest vertex box under its scale, on the Var grid.
void own_box_from_vertices(const ModelHull& hull, Body& body) {
    // Taking the component min and max of both scaled corners keeps min below max under a negative
    // scale: vertex_min.x -2 and vertex_max.x 5 with scale.x -1 give a.x 2 and b.x -5, so min.x -5
    // and max.x 2.
    const Vec3 a = fixed_vector(scaled(hull.vertex_min, body.scale));
    const Vec3 b = fixed_vector(scaled(hull.vertex_max, body.scale));
    body.min = component_min(a, b);
    body.max = component_max(a, b);
}

// The lookup throws std::out_of_range for an index past the entities, and this throws
// std::invalid_argument for a record marked removed.
const assets::WorldEntity& created_entity(const assets::WorldScene& scene, unsigned entity) {
    const assets::WorldEntity& record = scene_access::entity(scene, entity);
    if (scene_access::removed(record)) throw std::invalid_argument("Original entity has not been created");
    return record;
}

}  // namespace

// Plus infinity for min and minus infinity for max, so any widen replaces them, and a box never
// widened keeps min above max.
Vec3 ModelHull::empty_box_min() {
    const double inf = std::numeric_limits<double>::infinity();
    return {inf, inf, inf};
}

Vec3 ModelHull::empty_box_max() {
    const double inf = std::numeric_limits<double>::infinity();
    return {-inf, -inf, -inf};
}

PhysicsWorld::PhysicsWorld(const assets::WorldScene& world_scene) : scene(&world_scene) {
    const std::size_t entity_count = scene_access::entity_count(world_scene);
    // Entity indices index both bodies and transforms; hulls are indexed by world model instead.
    bodies.assign(entity_count, Body{});
    transforms.assign(entity_count, TransformCache{});
    hulls.resize(scene_access::world_model_count(world_scene));

    for (std::size_t i = 0; i < entity_count; ++i) {
        const assets::WorldEntity& entity = scene_access::entity(world_scene, i);
        Body& body = bodies[i];
        // The exact position from source_origin wins over the float origin when the record has
        // one.
        const std::optional<Vec3> exact = scene_access::var_position(entity);
        body.position = exact ? *exact : fixed_vector(scene_access::origin(entity));
        body.angles = fixed_vector(scene_access::angles(entity));
        body.scale = fixed_vector(scene_access::scale(entity));
        require_finite(body.position);
        require_finite(body.angles);
        require_finite(body.scale);

        // Body booleans use the flags after the set and clear overrides, while the box choice
        // below reads the raw flags.
        const std::uint32_t flags = scene_access::effective_flags(entity);
        body.passable = (flags & kPassableFlag) != 0;
        body.triangle_collision = (flags & kTriangleCollisionFlag) != 0;
        body.entity_flag1 = (flags & kFlag1) != 0;
        body.entity_flag3 = (flags & kFlag3) != 0;

        const std::uint32_t model_index = scene_access::model_index(entity);
        // Such entities keep the default body box, and their transform keeps model no_entity.
        if (model_index == no_entity) continue;
        const assets::WorldModel& world_model = scene_access::world_model(world_scene, model_index);
        body.sprite = scene_access::is_sprite(world_model);
        transforms[i].model = model_index;
        (void)hulls.at(model_index);

        const assets::Model* model = scene_access::source_model(world_model);
        if (model == nullptr) continue;
        // A hull is built once per model and shared by every entity that uses that model.
        if (!hulls[model_index].built) build_hull(model_index);
        // A model with no groups gives no own box, and both box flags stay false.
        if (model->groups.empty()) continue;
        own_box_from_vertices(hulls[model_index], body);

        const std::uint32_t raw = scene_access::raw_flags(entity);
        // Either raw flag sets both box flags, which collision_body reads as "keep the own box".
        if ((raw & (kTriangleCollisionFlag | kOwnBoxFlag)) != 0) {
            body.use_large_box = body.use_small_box = true;
        } else {
            // The extent adds the x and y widths of the own box, and s is small_box.max.y, 16 by
            // default, so 6 * s is 96: extent 100 picks the large box, 50 the small box, and 10
            // neither, leaving the own box.
            const double extent = (body.max.x - body.min.x) + (body.max.y - body.min.y);
            const double s = small_box.max.y;
            body.use_large_box = extent > 6 * s;
            body.use_small_box = s < extent && extent <= 6 * s;
        }
    }
}

PhysicsWorld::~PhysicsWorld() = default;

// Needs a non-null source model, which it dereferences, and must run once per model, since it
// appends to hull.triangles; the constructor checks built first. Triangles of all groups are
// appended in group order, so their indices match the tree.
void PhysicsWorld::build_hull(std::uint32_t model_index) {
    const assets::WorldModel& world_model = scene_access::world_model(*scene, model_index);
    const assets::Model& model = *scene_access::source_model(world_model);
    ModelHull& hull = hulls.at(model_index);
    for (std::size_t g = 0; g < model.groups.size(); ++g) {
        const assets::ModelGroup& group = model.groups[g];
        for (std::uint32_t v = 0; v < group.source_vertices.size(); ++v) {
            widen(hull.vertex_min, hull.vertex_max, scene_access::rest_source_vertex(group, v));
        }
        const assets::Mesh& own = scene_access::own_mesh(world_model);
        // Only group 0 may use the world model's own mesh, and only when that mesh has indices.
        const bool use_own_mesh = g == 0 && !own.indices.empty();
        const assets::Mesh& mesh = use_own_mesh ? own : group.mesh;
        // Throws unless the index count is a multiple of three.
        if (mesh.indices.size() % 3 != 0) throw std::invalid_argument("Invalid original triangle topology");
        // Own-mesh vertices are taken as stored. Group-mesh vertices map through mesh_sources to
        // the rest-pose source vertex, so the triangles sit in the same space as the vertex box.
        // Every at() throws on a bad index.
        const auto corner = [&](std::uint32_t index) -> Vec3 {
            const assets::Vertex& vertex = mesh.vertices.at(index);
            if (use_own_mesh) return {vertex.position[0], vertex.position[1], vertex.position[2]};
            const std::uint32_t source = group.mesh_sources.at(index);
            (void)group.source_vertices.at(source);
            return scene_access::rest_source_vertex(group, source);
        };
        for (std::size_t i = 0; i < mesh.indices.size(); i += 3) {
            const Triangle t{corner(mesh.indices[i]), corner(mesh.indices[i + 1]), corner(mesh.indices[i + 2])};
            widen(hull.triangle_min, hull.triangle_max, t.a);
            widen(hull.triangle_min, hull.triangle_max, t.b);
            widen(hull.triangle_min, hull.triangle_max, t.c);
            hull.triangles.push_back(t);
        }
    }
    // Built after every group's triangles are in, so the tree's indices refer to the final
    // hull.triangles.
    hull.tree.build(hull.triangles);
    hull.built = true;
}

Body& PhysicsWorld::body(unsigned entity) {
    return bodies.at(entity);
}

const Body& PhysicsWorld::body(unsigned entity) const {
    return bodies.at(entity);
}

// When exactly one box flag is set, that shared hull box replaces min and max. When both or
// neither are set, the own box stays. The copy keeps the stored body unchanged.
Body PhysicsWorld::collision_body(unsigned entity) const {
    Body copy = bodies.at(entity);
    if (copy.use_small_box && !copy.use_large_box) {
        copy.min = small_box.min;
        copy.max = small_box.max;
    } else if (copy.use_large_box && !copy.use_small_box) {
        copy.min = large_box.min;
        copy.max = large_box.max;
    }
    return copy;
}

// Const but writes the mutable transforms; returns early when the cached position, angles and
// scale all equal the body's.
void PhysicsWorld::cache_transform(unsigned entity) const {
    const Body& body = bodies.at(entity);
    TransformCache& cache = transforms.at(entity);
    if (cache.valid && cache.position == body.position && cache.angles == body.angles && cache.scale == body.scale) {
        return;
    }
    require_finite(body.position);
    require_finite(body.angles);
    require_finite(body.scale);
    const RotationAxes axes = rotation_axes(body.angles);
    const ModelHull& hull = hulls.at(cache.model);
    const bool has_triangles = !hull.triangles.empty();
    // The triangle box is preferred; the vertex box is the fallback for models without triangles.
    const Vec3 lo = has_triangles ? hull.triangle_min : hull.vertex_min;
    const Vec3 hi = has_triangles ? hull.triangle_max : hull.vertex_max;
    // The model box centre is scaled and then rotated by the axes below, and the half extents are
    // folded onto world axes. For example, forward (0,1,0), left (-1,0,0), up (0,0,1) and h
    // (10,2,3) give half (2,10,3).
    const Vec3 c = scaled((lo + hi) / 2, body.scale);
    const Vec3 h = scaled((hi - lo) / 2, body.scale);
    const Vec3 centre = body.position + axes.forward * c.x + axes.left * c.y + axes.up * c.z;
    const Vec3 half{std::fabs(axes.forward.x * h.x) + std::fabs(axes.left.x * h.y) + std::fabs(axes.up.x * h.z),
                    std::fabs(axes.forward.y * h.x) + std::fabs(axes.left.y * h.y) + std::fabs(axes.up.y * h.z),
                    std::fabs(axes.forward.z * h.x) + std::fabs(axes.left.z * h.y) + std::fabs(axes.up.z * h.z)};
    cache.position = body.position;
    cache.angles = body.angles;
    cache.scale = body.scale;
    cache.axes = axes;
    cache.world_min = centre - half;
    cache.world_max = centre + half;
    cache.valid = true;
}

// Recomputes the own box from the model's vertex box and sets both flags, so collision_body keeps
// that box. Throws for a removed entity or one without a model.
void PhysicsWorld::set_minmax(unsigned entity) {
    (void)created_entity(*scene, entity);
    Body& target = bodies.at(entity);
    const TransformCache& cache = transforms.at(entity);
    if (cache.model == no_entity) throw std::invalid_argument("Nonfinite original-world vector");
    const ModelHull& hull = hulls.at(cache.model);
    require_finite(hull.vertex_min);
    require_finite(hull.vertex_max);
    own_box_from_vertices(hull, target);
    target.use_small_box = target.use_large_box = true;
}

Vec3 PhysicsWorld::vec_for_vertex(unsigned entity, unsigned vertex, const assets::AnimationSample& sample,
                                  unsigned group_index) const {
    const assets::WorldEntity& record = created_entity(*scene, entity);
    const assets::WorldModel& world_model = scene_access::world_model(*scene, scene_access::model_index(record));
    const assets::Model* model = scene_access::source_model(world_model);
    if (model == nullptr) throw std::invalid_argument("Entity has no original source model");
    const assets::ModelGroup& group = model->groups.at(group_index);
    if (group.source_vertices.empty()) throw std::invalid_argument("Original model group has no source vertices");
    const std::size_t last = group.source_vertices.size() - 1;
    // Vertex numbers count from one. Both 0 and 1 map to source vertex 0, and numbers past the end
    // clamp to the last: with 3 source vertices, vertex 5 gives k = min(4, 2) = 2.
    const std::size_t k = std::min<std::size_t>(vertex == 0 ? 0 : vertex - 1, last);
    // The vertex comes from the given animation sample, not the rest pose, and is then placed with
    // the body's current position, angles and scale.
    const Vec3 p = scene_access::posed_source_vertex(group, sample, static_cast<std::uint32_t>(k));
    const Body& b = bodies.at(entity);
    return fixed_vector(model_vertex_position(p, b.position, b.angles, b.scale));
}

}  // namespace vrel::physics
