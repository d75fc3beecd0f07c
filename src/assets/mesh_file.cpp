// "bmesh" mesh files, and model files loaded as one mesh by joining their groups.
#include <cmath>
#include <cstring>
#include <limits>

#include "assets/mesh.hpp"
#include "assets/model.hpp"
#include "assets/model_record_helpers.hpp"
#include "assets/resource_reader.hpp"

namespace vrel::assets {
namespace {

using detail::f32le;

// Turns a file into a single Mesh. Data starting with "bmesh" is read by read_mesh_file; anything
// else goes through decode_model, and join_groups joins the groups' meshes. Both paths check
// counts and sizes before filling vectors, and errors throw std::runtime_error with the "mesh: "
// prefix.
constexpr std::string_view prefix = "mesh: ";
constexpr std::string_view truncated = "truncated record or invalid section size";
// Fourteen floats per vertex: position 3, normal 3, UV 2, secondary UV 2 and tangent 4.
constexpr std::size_t vertex_record_size = 56;
const std::string overrun = "mesh: truncated record or invalid section size";

[[noreturn]] void fail(std::string_view message) {
    throw std::runtime_error(std::string(prefix) + std::string(message));
}

// After the 5-byte signature come the vertex count, the vertex records, the triangle count and
// three u16 indices per triangle. Then comes an attribute count equal to the triangle count, and
// one u32 attribute per triangle, each of which must be zero and which must end the data.
Mesh read_mesh_file(std::span<const std::uint8_t> bytes) {
    ByteReader in(bytes, overrun);
    in.skip(5);
    const std::uint32_t vertex_count = in.u32le();
    if (vertex_count == 0 || vertex_count > 65536) fail("invalid or capped bmesh vertex count");
    // Dividing keeps the comparison from overflowing; with at most 65536 vertices the product
    // below fits in 32 bits.
    if (vertex_count > in.remaining() / vertex_record_size) fail("record count exceeds section boundary");
    ByteReader vertex_in(in.bytes(vertex_count * vertex_record_size), overrun);
    const std::uint32_t triangle_count = in.u32le();
    if (triangle_count == 0 || triangle_count > 262144) fail("invalid or capped bmesh triangle count");
    if (triangle_count > in.remaining() / 6) fail("record count exceeds section boundary");
    ByteReader index_in(in.bytes(std::size_t{triangle_count} * 6), overrun);
    if (in.u32le() != triangle_count) fail("bmesh attribute count differs from triangle count");
    // The attribute block must be exactly four bytes per triangle, no more and no less.
    if (in.remaining() < std::size_t{triangle_count} * 4) fail("record count exceeds section boundary");
    if (in.remaining() > std::size_t{triangle_count} * 4) fail("unexpected trailing bmesh data");
    for (std::uint32_t i = 0; i < triangle_count; ++i)
        if (in.u32le() != 0) fail("unsupported bmesh material attribute; only material zero is evidenced");

    Mesh mesh;
    mesh.vertices.reserve(vertex_count);
    mesh.secondary_uvs.reserve(vertex_count);
    mesh.tangents.reserve(vertex_count);
    mesh.indices.reserve(std::size_t{triangle_count} * 3);
    // Tangents come from the file, so the mesh marks them as imported.
    mesh.imported_tangents = true;
    for (std::uint32_t v = 0; v < vertex_count; ++v) {
        std::array<float, 14> f{};
        for (auto& x : f) {
            x = f32le(vertex_in);
        }
        for (float x : f)
            if (!std::isfinite(x)) fail("non-finite coordinate, normal, or material value");
        Vertex vertex;
        vertex.position = {f[0], f[1], f[2]};
        vertex.normal = {f[3], f[4], f[5]};
        vertex.uv = {f[6], f[7]};
        mesh.vertices.push_back(vertex);
        mesh.secondary_uvs.push_back({f[8], f[9]});
        mesh.tangents.push_back({f[10], f[11], f[12], f[13]});
    }
    for (std::size_t i = 0; i < std::size_t{triangle_count} * 3; ++i) {
        const std::uint16_t index = index_in.u16le();
        // Indices are u16, so even a 65536-vertex mesh can address every vertex.
        if (index >= vertex_count) fail("bmesh triangle index is out of range");
        mesh.indices.push_back(index);
    }
    return mesh;
}

// A single group is moved out as it is. Otherwise each group must agree with the first on which
// optional attributes exist and where its tangents came from, and the totals must fit in 32-bit
// indices. The meshes are then appended, with each group's indices shifted by its vertex offset:
// if the first group has 10 vertices, index 3 of the second becomes 13.
Mesh join_groups(Model model) {
    if (model.groups.size() == 1) return std::move(model.groups.front().mesh);
    // An empty model skips the checking loop and returns an empty mesh below.
    const Mesh* first = model.groups.empty() ? nullptr : &model.groups.front().mesh;
    std::uint64_t vertex_total = 0;
    std::uint64_t index_total = 0;
    for (const ModelGroup& group : model.groups) {
        const Mesh& m = group.mesh;
        if (m.secondary_uvs.empty() != first->secondary_uvs.empty() || m.tangents.empty() != first->tangents.empty() ||
            m.imported_tangents != first->imported_tangents)
            fail("combined MDL7 attribute layout or tangent provenance differs");
        if ((!m.secondary_uvs.empty() && m.secondary_uvs.size() != m.vertices.size()) ||
            (!m.tangents.empty() && m.tangents.size() != m.vertices.size()))
            fail("combined MDL7 attribute count differs from vertices");
        // Checked before adding, so every shifted index fits in a u32.
        if (vertex_total + m.vertices.size() > std::numeric_limits<std::uint32_t>::max())
            fail("combined MDL7 vertex count exceeds index range");
        index_total += m.indices.size();
        if (index_total > std::vector<std::uint32_t>().max_size())
            fail("combined MDL7 index count exceeds allocation range");
        vertex_total += m.vertices.size();
    }
    Mesh mesh;
    if (first == nullptr) return mesh;
    mesh.imported_tangents = first->imported_tangents;
    mesh.vertices.reserve(vertex_total);
    mesh.indices.reserve(index_total);
    if (!first->secondary_uvs.empty()) mesh.secondary_uvs.reserve(vertex_total);
    if (!first->tangents.empty()) mesh.tangents.reserve(vertex_total);
    for (const ModelGroup& group : model.groups) {
        const Mesh& m = group.mesh;
        const auto base = static_cast<std::uint32_t>(mesh.vertices.size());
        mesh.vertices.insert(mesh.vertices.end(), m.vertices.begin(), m.vertices.end());
        // Groups without these attributes append nothing; the checks above keep each attribute
        // vector either empty or as long as vertices.
        mesh.secondary_uvs.insert(mesh.secondary_uvs.end(), m.secondary_uvs.begin(), m.secondary_uvs.end());
        mesh.tangents.insert(mesh.tangents.end(), m.tangents.begin(), m.tangents.end());
        for (std::uint32_t index : m.indices) mesh.indices.push_back(index + base);
    }
    return mesh;
}

}  // namespace

Mesh decode_mesh(std::span<const std::uint8_t> bytes) {
    // Only the 5-byte "bmesh" signature selects the bmesh reader; all other data, including input
    // that is too short, is left to decode_model's own checks.
    if (bytes.size() >= 5 && std::memcmp(bytes.data(), "bmesh", 5) == 0) return read_mesh_file(bytes);
    return join_groups(decode_model(bytes));
}

Mesh load_mesh(const std::filesystem::path& path) {
    auto bytes = read_resource(path);
    return decode_mesh(bytes);
}

}  // namespace vrel::assets
