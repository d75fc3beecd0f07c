/*
 * Triangle tests for the collision code cast a segment, or a unit sphere swept along a motion,
 * against one triangle. Each returns the fraction of the motion at first contact, the contact
 * point and a normal facing the mover. Lengths and normalization rescale by the largest component.
 * The sweep first handles a start that already overlaps, then keeps the earliest face, edge or
 * vertex contact through SweepBest.
 */
#include "physics/geometry.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <stdexcept>

namespace vrel::physics {

namespace {

void validate(Vec3 start, Vec3 delta, const Triangle& t) {
    if (!is_finite(start) || !is_finite(delta)) throw std::invalid_argument("nonfinite geometry query");
    if (!is_finite(t.a) || !is_finite(t.b) || !is_finite(t.c)) throw std::invalid_argument("nonfinite triangle vertex");
}

double largest_component(Vec3 v) {
    return std::fmax(std::fabs(v.x), std::fmax(std::fabs(v.y), std::fabs(v.z)));
}

// Points on an edge or a vertex count as inside.
bool inside_edges(Vec3 p, const Triangle& t, Vec3 n) {
    if (dot(cross(t.b - t.a, p - t.a), n) < 0.0) return false;
    if (dot(cross(t.c - t.b, p - t.b), n) < 0.0) return false;
    return dot(cross(t.a - t.c, p - t.c), n) >= 0.0;
}

// Roots of A t^2 + 2 B t + C in the numerically stable form, smaller first.
struct Roots {
    int count = 0;
    std::array<double, 2> values{};
};

// The discriminant is B² − A·C. Forming q = −B − sign(B)·√disc and then C/q and q/A avoids
// subtracting nearly equal values. A double root is reported once.
Roots stable_roots(double a, double b, double c) {
    // The discriminant is one fused multiply-add, as the collision code has always formed it.
    const double discriminant = std::fma(c, -a, b * b);
    if (discriminant < 0.0) return {};
    const double sigma = std::copysign(std::sqrt(discriminant), b);
    const double q = -b - sigma;
    if (q == 0.0) return {1, {-b / a, 0.0}};
    const double t1 = c / q;
    const double t2 = q / a;
    Roots roots{1, {std::min(t1, t2), 0.0}};
    if (t1 != t2) roots.values[roots.count++] = std::max(t1, t2);
    return roots;
}

// Tests the regions in turn (vertex a, vertex b, edge ab, vertex c, edge ac, edge bc) and falls
// back to barycentric weights for the interior. For example, a point with d1 and d2 both ≤ 0 lies
// beyond a and returns a itself.
Vec3 closest_point(Vec3 p, const Triangle& t) {
    const Vec3 ab = t.b - t.a;
    const Vec3 ac = t.c - t.a;
    const double d1 = dot(p - t.a, ab);
    const double d2 = dot(p - t.a, ac);
    if (d1 <= 0.0 && d2 <= 0.0) return t.a;
    const double d3 = dot(p - t.b, ab);
    const double d4 = dot(p - t.b, ac);
    if (d3 >= 0.0 && d4 <= d3) return t.b;
    const double vc = d1 * d4 - d3 * d2;
    if (vc <= 0.0 && d1 >= 0.0 && d3 <= 0.0) return t.a + ab * (d1 / (d1 - d3));
    const double d5 = dot(p - t.c, ab);
    const double d6 = dot(p - t.c, ac);
    if (d6 >= 0.0 && d5 <= d6) return t.c;
    const double vb = d5 * d2 - d1 * d6;
    if (vb <= 0.0 && d2 >= 0.0 && d6 <= 0.0) return t.a + ac * (d2 / (d2 - d6));
    const double va = d3 * d6 - d5 * d4;
    if (va <= 0.0 && d4 - d3 >= 0.0 && d5 - d6 >= 0.0) {
        return t.b + (t.c - t.b) * ((d4 - d3) / ((d4 - d3) + (d5 - d6)));
    }
    const double k = 1.0 / (va + vb + vc);
    return t.a + ab * (vb * k) + ac * (vc * k);
}

class SweepBest {
public:
    SweepBest(Vec3 start, Vec3 delta) : start_(start), delta_(delta) {}

    // A later candidate at the same time wins (<=), as the source collision code does.
    void offer(double tau, Vec3 contact) {
        if (!(tau >= 0.0 && tau <= best_.fraction)) return;
        const Vec3 m = normalized(start_ + delta_ * tau - contact);
        // m points from the contact to the sphere centre, so a motion with a positive component
        // along it is leaving the contact and is not a hit.
        if (dot(delta_, m) > 0.0) return;
        best_ = {true, false, tau, m, contact};
    }
    const TriangleHit& best() const { return best_; }

private:
    Vec3 start_;
    Vec3 delta_;
    TriangleHit best_;
};

}  // namespace

// For example, (3e200, 4e200, 0) scales to (0.75, 1, 0), giving 4e200 × 1.25 = 5e200, where
// squaring directly would overflow.
double length(Vec3 v) {
    const double m = largest_component(v);
    if (v.x == 0.0 && v.y == 0.0 && v.z == 0.0) return 0.0;
    const double x = v.x / m;
    const double y = v.y / m;
    const double z = v.z / m;
    return m * std::sqrt(x * x + y * y + z * z);
}

Vec3 normalized(Vec3 v) {
    if (!is_finite(v)) throw std::invalid_argument("nonfinite geometry vector");
    if (v.x == 0.0 && v.y == 0.0 && v.z == 0.0) return {};
    const Vec3 s = v / largest_component(v);
    return s / length(s);
}

Vec3 triangle_normal(const Triangle& t) {
    const Vec3 e1 = normalized(t.b - t.a);
    const Vec3 e2 = normalized(t.c - t.a);
    return normalized(cross(e1, e2));
}

TriangleHit ray_triangle(Vec3 start, Vec3 delta, const Triangle& t) {
    validate(start, delta, t);
    const Vec3 n = triangle_normal(t);
    const double d = dot(delta, n);
    // Parallel motion never hits, and neither does a degenerate triangle whose normal is zero.
    if (d == 0.0) return {};
    const double u = dot(t.a - start, n) / d;
    if (u < 0.0 || u > 1.0) return {};
    const Vec3 p = start + delta * u;
    if (!inside_edges(p, t, n)) return {};
    return {true, false, u, d <= 0.0 ? n : -n, p};
}

TriangleHit sweep_unit_sphere(Vec3 start, Vec3 delta, const Triangle& t) {
    validate(start, delta, t);
    const Vec3 n = triangle_normal(t);
    if (dot(n, n) == 0.0) return {};

    const Vec3 q = closest_point(start, t);
    const Vec3 offset = start - q;
    const double distance = length(offset);
    // A start closer than 1 is an inside hit at time 0, with the normal pushing away from the
    // nearest point. A centre lying exactly on the triangle takes the face side the motion comes
    // from.
    if (distance < 1.0) {
        Vec3 normal = normalized(offset);
        if (distance == 0.0) normal = dot(delta, n) <= 0.0 ? n : -n;
        return {true, true, 0.0, normal, q};
    }
    // Exactly touching while moving away or sliding along is not a hit.
    if (distance == 1.0 && dot(offset, delta) >= 0.0) return {};

    SweepBest best(start, delta);
    const double e = dot(delta, n);
    if (e != 0.0) {
        const double s0 = dot(start - t.a, n);
        for (const double k : {-1.0, 1.0}) {
            // At tau the centre is at signed distance k from the plane; contact is the centre's
            // foot on the plane, accepted only inside the edges.
            const double tau = (k - s0) / e;
            if (!std::isfinite(tau)) continue;
            const Vec3 contact = start + delta * tau - n * k;
            if (!inside_edges(contact, t, n)) continue;
            best.offer(tau, contact);
        }
    }

    const std::array<Vec3, 3> vertices{t.a, t.b, t.c};
    for (int i = 0; i < 3; ++i) {
        const Vec3 v0 = vertices[i];
        const Vec3 edge = vertices[(i + 1) % 3] - v0;
        const double edge_squared = dot(edge, edge);
        // Splits the motion into its part along the edge and its part across it. The roots solve
        // |normal_offset + across·tau|² = 1, and s is the edge parameter of the closest point at
        // that time.
        const double r = dot(delta, edge) / edge_squared;
        const Vec3 across = delta - edge * r;
        const double a = dot(across, across);
        // a is 0 when the motion is parallel to the edge or is zero, and then only the vertex test
        // below can hit.
        if (a != 0.0) {
            const Vec3 w = start - v0;
            const double g = dot(w, edge) / edge_squared;
            const Vec3 normal_offset = w - edge * g;
            const Roots roots = stable_roots(a, dot(across, normal_offset), dot(normal_offset, normal_offset) - 1.0);
            for (int j = 0; j < roots.count; ++j) {
                const double tau = roots.values[j];
                const double s = r * tau + g;
                if (!(s >= 0.0 && s <= 1.0)) continue;
                best.offer(tau, v0 + edge * s);
            }
        }

        const double motion_squared = dot(delta, delta);
        if (motion_squared == 0.0) continue;
        const Vec3 w = start - v0;
        // Vertex test: |w + delta·tau|² = 1, the moment the centre reaches distance 1 from v0.
        const Roots roots = stable_roots(motion_squared, dot(delta, w), dot(w, w) - 1.0);
        for (int j = 0; j < roots.count; ++j) {
            if (!std::isfinite(roots.values[j])) continue;
            best.offer(roots.values[j], v0);
        }
    }
    return best.best();
}

}  // namespace vrel::physics
