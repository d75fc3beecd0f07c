// Per-vertex tangents the way the source engine builds them for normal-mapped materials.
#include <cmath>
#include <stdexcept>
#include <string>

#include "assets/mesh.hpp"

namespace vrel::assets {
namespace {

using Vec3 = std::array<float, 3>;

// Every tangent failure is a std::runtime_error whose message starts with "mesh: ".
[[noreturn]] void fail(std::string_view message) {
    throw std::runtime_error("mesh: " + std::string(message));
}

bool finite3(const Vec3& v) {
    return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
}

// Squared lengths below 2^-46 (lengths below 2^-23) give the zero vector instead of a division, so
// degenerate triangles and vertices no triangle touched end up as (0, 0, 0).
Vec3 normalize_source(const Vec3& v) {
    if (!finite3(v)) fail("non-finite tangent arithmetic");
    const float s = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
    if (s < 0x1p-46f) return {0.0f, 0.0f, 0.0f};
    const float r = 1.0f / std::sqrt(s);
    Vec3 out = {v[0] * r, v[1] * r, v[2] * r};
    if (!finite3(out)) fail("non-finite normalized tangent");
    return out;
}

Vec3 sub(const Vec3& a, const Vec3& b) {
    return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}
float dot(const Vec3& a, const Vec3& b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
Vec3 cross(const Vec3& a, const Vec3& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
// Subtracts e's component along n, which leaves the part lying in n's plane when n has unit
// length.
Vec3 project(const Vec3& e, const Vec3& n) {
    const float d = dot(e, n);
    return {e[0] - d * n[0], e[1] - d * n[1], e[2] - d * n[2]};
}

// Adds the unit tangent of one triangle, seen from corner i with other corners j and k, into
// tangent's xyz, and overwrites its w with the handedness sign.
void contribute(std::span<const Vertex> vertices, std::uint32_t i, std::uint32_t j, std::uint32_t k,
                std::array<float, 4>& tangent) {
    const Vertex& vi = vertices[i];
    const Vertex& vj = vertices[j];
    const Vertex& vk = vertices[k];
    const Vec3& n = vi.normal;
    const Vec3 e1 = project(sub(vj.position, vi.position), n);
    const Vec3 e2 = project(sub(vk.position, vi.position), n);
    if (!finite3(e1) || !finite3(e2)) fail("non-finite projected tangent edge");
    float du1 = vj.uv[0] - vi.uv[0];
    float dv1 = vj.uv[1] - vi.uv[1];
    float du2 = vk.uv[0] - vi.uv[0];
    float dv2 = vk.uv[1] - vi.uv[1];
    const float p21 = du2 * dv1;
    const float p12 = du1 * dv2;
    if (!std::isfinite(p21) || !std::isfinite(p12)) fail("non-finite tangent UV arithmetic");
    // The sign choice makes t and b the same whichever of j and k comes first, unless the two
    // products are equal. Example: du1=1, dv1=0, du2=0, dv2=1 gives p12=1 > p21=0, so du is
    // negated, t is e1 and b is e2.
    if (p12 < p21) {
        dv1 = -dv1;
        dv2 = -dv2;
    } else {
        du1 = -du1;
        du2 = -du2;
    }
    const Vec3 t = {dv2 * e1[0] - dv1 * e2[0], dv2 * e1[1] - dv1 * e2[1], dv2 * e1[2] - dv1 * e2[2]};
    const Vec3 tn = normalize_source(t);
    // The sum keeps the second and third components exchanged relative to tn; the handedness below
    // uses tn as computed.
    tangent[0] += tn[0];
    tangent[1] += tn[2];
    tangent[2] += tn[1];
    const Vec3 b = {du2 * e1[0] - du1 * e2[0], du2 * e1[1] - du1 * e2[1], du2 * e1[2] - du1 * e2[2]};
    const Vec3 nt = cross(n, tn);
    const float h = dot(b, nt);
    if (!finite3(b) || !finite3(nt) || !std::isfinite(h)) fail("non-finite tangent handedness");
    // w is assigned, not summed: the last triangle listing a vertex decides it, and an h of
    // exactly zero gives +1.
    tangent[3] = h < 0.0f ? -1.0f : 1.0f;
}

}  // namespace

void generate_source_tangents(std::span<const Vertex> vertices, std::span<const std::uint32_t> indices,
                              std::vector<std::array<float, 4>>& tangents) {
    if (indices.size() % 3 != 0) fail("tangent indices are not triangle triples");
    for (const Vertex& v : vertices)
        if (!finite3(v.position) || !finite3(v.normal) || !std::isfinite(v.uv[0]) || !std::isfinite(v.uv[1]))
            fail("non-finite tangent input");
    for (std::uint32_t index : indices)
        if (index >= vertices.size()) fail("tangent index is out of range");
    tangents.resize(vertices.size(), {0.0f, 0.0f, 0.0f, 0.0f});
    // resize keeps existing entries, so xyz are cleared here; w is not, and a vertex in no
    // triangle keeps its old w (0 for newly added entries).
    for (auto& t : tangents) t[0] = t[1] = t[2] = 0.0f;
    for (std::size_t n = 0; n < indices.size(); n += 3) {
        const std::uint32_t a = indices[n], b = indices[n + 1], c = indices[n + 2];
        contribute(vertices, a, b, c, tangents[a]);
        contribute(vertices, b, a, c, tangents[b]);
        contribute(vertices, c, a, b, tangents[c]);
    }
    for (auto& t : tangents) {
        const Vec3 d = normalize_source({t[0], t[1], t[2]});
        t[0] = d[0];
        t[1] = d[1];
        t[2] = d[2];
        // This catches a non-finite w left in the caller's vector for a vertex that no triangle
        // reached.
        if (!std::isfinite(t[3])) fail("non-finite retained tangent w");
    }
}

}  // namespace vrel::assets
