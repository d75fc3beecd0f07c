/*
 * Runs the triangle narrow phase for one body. Each hull triangle is placed in the world with the
 * body's position, cached axes and scale, then tested against the probe. A ray probe uses a ray
 * test; a hull probe maps the triangle into the probe's unit space, where its box becomes a unit
 * sphere at the origin, and sweeps that sphere. Search keeps the best hit. triangle_candidate
 * either scans every triangle or lets the tree visit only those whose padded boxes the probe can
 * reach, cutting off at the best fraction so far or the caller's bound.
 */
#include <algorithm>
#include <cmath>
#include <limits>

#include "physics/query_probe.hpp"

namespace vrel::physics::detail {

namespace {

// Beyond this anisotropy of the body's scale times the probe's half extents
// the tree's padding is no longer proven sufficient, so the body is scanned.
constexpr double kMaxAnisotropy = 16.0;

double max_abs(Vec3 v) {
    return std::max({std::fabs(v.x), std::fabs(v.y), std::fabs(v.z)});
}

double min_abs(Vec3 v) {
    return std::min({std::fabs(v.x), std::fabs(v.y), std::fabs(v.z)});
}

// Model space to world: per-axis scale, then the cached rotation axes, then the body position, so
// the cache must be current for this body.
Vec3 place(Vec3 v, const Body& body, const TransformCache& cache) {
    return body.position + cache.axes.forward * (v.x * body.scale.x) + cache.axes.left * (v.y * body.scale.y) +
           cache.axes.up * (v.z * body.scale.z);
}

// Coordinates along each probe axis are divided by the matching half extent, which turns the
// probe's box into a unit sphere centred on the origin.
Vec3 to_unit_space(Vec3 p, const Probe& probe) {
    const Vec3 d = p - probe.origin;
    return {dot(d, probe.axis[0]) / probe.half.x, dot(d, probe.axis[1]) / probe.half.y,
            dot(d, probe.axis[2]) / probe.half.z};
}

// Tests one triangle exactly as the scan does and keeps the candidate with the
// smallest fraction, the lower triangle index winning a tie.
class Search {
public:
    Search(const Probe& probe, const Body& body, const TransformCache& cache, const ModelHull& hull,
           std::uint64_t& tests)
        : probe_(probe), body_(body), cache_(cache), hull_(hull), tests_(tests) {}

    void test(std::uint32_t index) {
        const Triangle& model = hull_.triangles[index];
        const Triangle placed{place(model.a, body_, cache_), place(model.b, body_, cache_),
                              place(model.c, body_, cache_)};
        // Every placed triangle counts as a test, hit or not.
        ++tests_;
        TriangleHit hit;
        if (probe_.hull) {
            const Triangle unit{to_unit_space(placed.a, probe_), to_unit_space(placed.b, probe_),
                                to_unit_space(placed.c, probe_)};
            hit = sweep_unit_sphere({0, 0, 0}, probe_.unit_motion, unit);
        } else {
            hit = ray_triangle(probe_.origin, probe_.motion, placed);
        }
        if (!hit.hit) return;
        // A tie on fraction goes to the lower index, so the order in which the tree visits
        // triangles cannot change the result, and the tree matches the scan.
        if (found_ && !(hit.fraction < best_.fraction || (hit.fraction == best_.fraction && index < best_index_))) {
            return;
        }
        found_ = true;
        best_ = hit;
        best_index_ = index;
    }

    // Infinity when nothing is found yet, so the visit cutoff falls back to bound.
    double fraction() const { return found_ ? best_.fraction : std::numeric_limits<double>::infinity(); }

    Candidate candidate() const {
        if (!found_) return {};
        if (!probe_.hull) return {true, false, best_.fraction, best_.point, best_.normal};
        const Vec3& h = probe_.half;
        const Vec3* a = probe_.axis;
        const Vec3 p = best_.point;
        const Vec3 n = best_.normal;
        // The point goes back to world space by scaling with h along each axis. The normal is
        // divided by h, the inverse of that scaling, and renormalized.
        const Vec3 point = probe_.origin + a[0] * (h.x * p.x) + a[1] * (h.y * p.y) + a[2] * (h.z * p.z);
        const Vec3 normal = normalized(a[0] * (n.x / h.x) + a[1] * (n.y / h.y) + a[2] * (n.z / h.z));
        return {true, best_.inside, best_.fraction, point, normal};
    }

private:
    const Probe& probe_;
    const Body& body_;
    const TransformCache& cache_;
    const ModelHull& hull_;
    std::uint64_t& tests_;
    bool found_ = false;
    TriangleHit best_;
    std::uint32_t best_index_ = 0;
};

}  // namespace

Candidate triangle_candidate(const Probe& probe, const Body& body, const TransformCache& cache, const ModelHull& hull,
                             NarrowPhase narrow_phase, double bound, std::uint64_t& tests) {
    Search search(probe, body, cache, hull, tests);
    const double scale_low = min_abs(body.scale);
    // A zero scale component makes the anisotropy infinite and forces the scan, and the negated
    // test also sends NaN there. With scale (1,1,4) and half (8,8,32), the product is 4 * 4 = 16,
    // which still uses the tree; 17 would scan.
    double anisotropy = scale_low > 0.0 ? max_abs(body.scale) / scale_low : std::numeric_limits<double>::infinity();
    if (probe.hull) anisotropy *= max_abs(probe.half) / min_abs(probe.half);
    if (narrow_phase == NarrowPhase::scan || hull.tree.empty() || !(anisotropy <= kMaxAnisotropy)) {
        for (std::uint32_t i = 0; i < hull.triangles.size(); ++i) search.test(i);
        return search.candidate();
    }

    TreeProbe tree_probe;
    tree_probe.position = body.position;
    tree_probe.columns[0] = cache.axes.forward * body.scale.x;
    tree_probe.columns[1] = cache.axes.left * body.scale.y;
    tree_probe.columns[2] = cache.axes.up * body.scale.z;
    tree_probe.origin = probe.origin;
    tree_probe.motion = probe.motion;
    // Magnitude of every coordinate the tests handle, for the rounding margin.
    const double magnitude = max_abs(body.position) + 3.0 * max_abs(body.scale) * hull.tree.model_radius() +
                             max_abs(probe.origin) + max_abs(probe.motion) + max_abs(probe.extent);
    // A relative pad: magnitude 1000 gives about 1.0e-6.
    tree_probe.pad = 1e-9 * (1.0 + magnitude);
    if (probe.hull) {
        // The quadratic roots of the sweep lose accuracy with the squared distance in unit space.
        const double unit_magnitude = magnitude / min_abs(probe.half);
        // Node boxes grow by the probe's extent so a swept box can be culled like a ray. Unit
        // magnitude 1000 adds 1e-7, for growth near 1 + 1.1e-6.
        const double growth = 1.0 + 1e-6 + 1e-13 * unit_magnitude * unit_magnitude;
        tree_probe.grow = probe.extent * growth;
    }
    // The first callback tests a triangle; the second supplies the current cutoff fraction for
    // skipping nodes.
    hull.tree.visit(
        tree_probe, [&](std::uint32_t index) { search.test(index); },
        [&] { return std::min(search.fraction(), bound); });
    return search.candidate();
}

}  // namespace vrel::physics::detail
