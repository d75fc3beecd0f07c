/*
 * Tests mesh loading. decode_mesh reads "bmesh" files itself and hands other bytes, such as MDL7
 * files or a cut-off signature, to the model decoder, whose groups are joined into one mesh with
 * shifted indices; load_mesh does the same for a file on disk. The file also tests
 * generate_source_tangents, which fills one tangent per vertex from indexed triangles and refuses
 * malformed or overflowing input. Refusals are compared by their full "mesh: " message, except
 * where the input falls through to the model decoder.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <limits>

#include "assets/mesh.hpp"
#include "assets/model.hpp"
#include "support/models/byte_writer.hpp"
#include "support/models/model_writers.hpp"
#include "support/temp_dir.hpp"

namespace vrel::test {
namespace {

// Returns decode_mesh's refusal text, or "no failure" if the bytes decode.
std::string failure(const std::vector<std::uint8_t>& bytes) {
    try {
        assets::decode_mesh(bytes);
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "no failure";
}

TEST(MeshFile, SmallestFileKeepsItsTangents) {
    BmeshFile f;
    // The fields are position, normal, UV, secondary UV and a four-float tangent, 14 floats or 56
    // bytes per vertex.
    f.vertices[0] = BmeshVertex{{1, 2, 3}, {0, 1, 0}, {0.25f, 0.5f}, {0.75f, 1.0f}, {0, 0, 1, -1}};
    auto bytes = write_bmesh(f);
    // 17 header bytes (a five-byte signature and three four-byte counts), 56 for the vertex and 10
    // for the one triangle with its attribute.
    ASSERT_EQ(bytes.size(), 17u + 56u + 10u);
    auto mesh = assets::decode_mesh(bytes);
    // A bmesh file supplies its own tangents, so imported_tangents is set, unlike for model input.
    EXPECT_TRUE(mesh.imported_tangents);
    ASSERT_EQ(mesh.vertices.size(), 1u);
    EXPECT_EQ(mesh.vertices[0].position, (std::array<float, 3>{1, 2, 3}));
    EXPECT_EQ(mesh.vertices[0].normal, (std::array<float, 3>{0, 1, 0}));
    EXPECT_EQ(mesh.vertices[0].uv, (std::array<float, 2>{0.25f, 0.5f}));
    EXPECT_EQ(mesh.secondary_uvs[0], (std::array<float, 2>{0.75f, 1.0f}));
    EXPECT_EQ(mesh.tangents[0], (std::array<float, 4>{0, 0, 1, -1}));
    EXPECT_THAT(mesh.indices, ::testing::ElementsAre(0u, 0u, 0u));
}

TEST(MeshFile, EveryRefusalHasItsMessage) {
    struct Case {
        std::string message;
        std::function<std::vector<std::uint8_t>()> bytes;
    };
    // Turns a change to the default BmeshFile into a generator that writes the changed file.
    auto with = [](std::function<void(BmeshFile&)> change) {
        return [change] {
            BmeshFile f;
            change(f);
            return write_bmesh(f);
        };
    };
    // Cut points below are offsets into this 83-byte file. 9+56+3 ends inside the count that
    // follows the vertex, 13+56+6+2 ends inside the count that follows the triangle, and dropping
    // the last byte shortens the final record.
    auto valid = write_bmesh(BmeshFile{});
    const std::vector<Case> cases = {
        {"truncated record or invalid section size",
         [] {
             // Five bytes hold only the signature; the next row adds just three of the four
             // vertex-count bytes.
             return std::vector<std::uint8_t>{'b', 'm', 'e', 's', 'h'};
         }},
        {"truncated record or invalid section size",
         [] { return std::vector<std::uint8_t>{'b', 'm', 'e', 's', 'h', 1, 0, 0}; }},
        {"invalid or capped bmesh vertex count", with([](BmeshFile& f) { f.vertex_count = 0; })},
        {"invalid or capped bmesh vertex count", with([](BmeshFile& f) { f.vertex_count = 65537; })},
        {"record count exceeds section boundary", with([](BmeshFile& f) { f.vertex_count = 3; })},
        {"truncated record or invalid section size",
         [valid] { return std::vector<std::uint8_t>(valid.begin(), valid.begin() + 9 + 56 + 3); }},
        {"invalid or capped bmesh triangle count", with([](BmeshFile& f) { f.triangle_count = 0; })},
        {"invalid or capped bmesh triangle count", with([](BmeshFile& f) { f.triangle_count = 262145; })},
        {"record count exceeds section boundary", with([](BmeshFile& f) { f.triangle_count = 3; })},
        {"truncated record or invalid section size",
         [valid] { return std::vector<std::uint8_t>(valid.begin(), valid.begin() + 13 + 56 + 6 + 2); }},
        {"bmesh attribute count differs from triangle count", with([](BmeshFile& f) { f.attribute_count = 2; })},
        {"record count exceeds section boundary",
         [valid] { return std::vector<std::uint8_t>(valid.begin(), valid.end() - 1); }},
        {"unexpected trailing bmesh data",
         [valid] {
             // One extra byte after the last record is refused, not ignored.
             auto b = valid;
             b.push_back(0);
             return b;
         }},
        {"unsupported bmesh material attribute; only material zero is evidenced",
         with([](BmeshFile& f) { f.attributes = {1}; })},
        {"non-finite coordinate, normal, or material value",
         with([](BmeshFile& f) { f.vertices[0].tangent[2] = std::numeric_limits<float>::quiet_NaN(); })},
        {"bmesh triangle index is out of range", with([](BmeshFile& f) { f.triangles[0][1] = 1; })},
    };
    // The rows show caps of 65536 vertices and 262144 triangles, zero counts refused, and an
    // attribute count that must equal the triangle count.
    for (const auto& c : cases) EXPECT_EQ(failure(c.bytes()), "mesh: " + c.message) << c.message;
}

TEST(MeshFile, ShortSignaturesGoToTheModelDecoder) {
    // Four bytes cannot hold the five-byte "bmesh" signature, so the input goes to the model
    // decoder, and its "animation: " message comes back.
    EXPECT_EQ(failure({'b', 'm', 'e', 's'}), "animation: truncated record or invalid section size");
}

TEST(MeshFile, ModelGroupsJoinWithShiftedIndices) {
    Mdl7File f;
    Mdl7Group second;
    second.name = "second";
    second.vertices = {Mdl7Vertex{{5, 5, 5}}, Mdl7Vertex{{6, 6, 6}}};
    // The second group's triangle uses v1, v0, v1, all with UV 0, giving local mesh vertices 0
    // (v1) and 1 (v0) and local indices 0,1,0. Shifting by the first group's one vertex gives
    // 1,2,1, and mesh vertex 1 is v1, at x = 6.
    second.triangles = {Mdl7Triangle{{1, 0, 1}, {0, 0, 0}}};
    f.groups.push_back(second);
    TempDir dir;
    write_file(dir / "two.mdl", as_string(write_mdl7(f)));
    auto mesh = assets::load_mesh(dir / "two.mdl");
    // Model input supplies no tangents.
    EXPECT_FALSE(mesh.imported_tangents);
    ASSERT_EQ(mesh.vertices.size(), 3u);
    EXPECT_EQ(mesh.secondary_uvs.size(), 3u);
    EXPECT_THAT(mesh.indices, ::testing::ElementsAre(0u, 0u, 0u, 1u, 2u, 1u));
    EXPECT_EQ(mesh.vertices[1].position[0], 6.0f);
}

TEST(MeshFile, SingleGroupModelKeepsItsMesh) {
    // With one group, the joined mesh keeps that group's own indices and vertex count.
    auto model = assets::decode_model(write_sample_mdl7({}));
    auto mesh = assets::decode_mesh(write_sample_mdl7({}));
    EXPECT_EQ(mesh.indices, model.groups[0].mesh.indices);
    EXPECT_EQ(mesh.vertices.size(), model.groups[0].mesh.vertices.size());
}

using Tangents = std::vector<std::array<float, 4>>;

// Builds a vertex from a position and UV, with {0,0,1} as its third member.
assets::Vertex vertex(std::array<float, 3> p, std::array<float, 2> uv) {
    return assets::Vertex{p, uv, {0, 0, 1}};
}

TEST(SourceTangents, RightTriangleCases) {
    const std::vector<std::uint32_t> indices = {0, 1, 2};
    // The UVs follow the x and y edges, so every corner gets tangent {1,0,0} with w +1.
    std::vector<assets::Vertex> v = {vertex({0, 0, 0}, {0, 0}), vertex({1, 0, 0}, {1, 0}), vertex({0, 1, 0}, {0, 1})};
    Tangents t;
    assets::generate_source_tangents(v, indices, t);
    for (const auto& x : t) EXPECT_EQ(x, (std::array<float, 4>{1, 0, 0, 1}));
    // Swapping the UVs of corners 1 and 2 mirrors the mapping, and every corner's w becomes -1.
    v[1].uv = {0, 1};
    v[2].uv = {1, 0};
    assets::generate_source_tangents(v, indices, t);
    for (const auto& x : t) EXPECT_EQ(x, (std::array<float, 4>{0, 0, 1, -1}));
}

TEST(SourceTangents, UnusedVertexKeepsItsWAndEqualUvsSetPlusOne) {
    std::vector<assets::Vertex> v = {vertex({0, 0, 0}, {0, 0}), vertex({1, 0, 0}, {0, 0}), vertex({0, 1, 0}, {0, 0}),
                                     vertex({5, 5, 5}, {0, 0})};
    // The fifth entry is dropped because the array is resized to the four vertices. Equal UVs give
    // the triangle's corners zero xyz with w +1, while unused vertex 3 is zeroed but keeps its
    // incoming w of -1.
    Tangents t = {{9, 9, 9, -1}, {9, 9, 9, -1}, {9, 9, 9, -1}, {9, 9, 9, -1}, {7, 7, 7, 7}};
    assets::generate_source_tangents(v, std::vector<std::uint32_t>{0, 1, 2}, t);
    ASSERT_EQ(t.size(), 4u);
    EXPECT_EQ(t[0], (std::array<float, 4>{0, 0, 0, 1}));
    EXPECT_EQ(t[3], (std::array<float, 4>{0, 0, 0, -1}));
    Tangents fresh;
    // With no triangles and an empty input array, new entries start as all zeros, w included.
    assets::generate_source_tangents(v, std::vector<std::uint32_t>{}, fresh);
    EXPECT_EQ(fresh[3], (std::array<float, 4>{0, 0, 0, 0}));
}

TEST(SourceTangents, Refusals) {
    const float inf = std::numeric_limits<float>::infinity();
    const float big = 3e38f;
    struct Case {
        std::string message;
        std::vector<assets::Vertex> vertices;
        std::vector<std::uint32_t> indices;
        Tangents tangents;
    };
    // A right triangle with distinct UVs, which the rows below break one way each.
    std::vector<assets::Vertex> ok = {vertex({0, 0, 0}, {0, 0}), vertex({1, 0, 0}, {1, 0}), vertex({0, 1, 0}, {0, 1})};
    // Two indices are not a whole triangle, and index 3 is past three vertices. x running from
    // -3e38 to 3e38 makes an edge of 6e38, over the float maximum of about 3.4e38, and the UV row
    // overflows the same way. An infinite retained w is refused even with no triangles.
    const std::vector<Case> cases = {
        {"tangent indices are not triangle triples", ok, {0, 1}, {}},
        {"non-finite tangent input", {vertex({inf, 0, 0}, {0, 0})}, {}, {}},
        {"tangent index is out of range", ok, {0, 1, 3}, {}},
        {"non-finite projected tangent edge",
         {vertex({-big, 0, 0}, {0, 0}), vertex({big, 0, 0}, {1, 0}), vertex({0, 1, 0}, {0, 1})},
         {0, 1, 2},
         {}},
        {"non-finite tangent UV arithmetic",
         {vertex({0, 0, 0}, {-big, -big}), vertex({1, 0, 0}, {big, big}), vertex({0, 1, 0}, {big, big})},
         {0, 1, 2},
         {}},
        {"non-finite retained tangent w", ok, {}, {{0, 0, 0, inf}, {0, 0, 0, 1}, {0, 0, 0, 1}}},
    };
    // Each case is copied because generate_source_tangents writes into c.tangents while the table
    // is const.
    for (auto c : cases) {
        try {
            assets::generate_source_tangents(c.vertices, c.indices, c.tangents);
            ADD_FAILURE() << "no failure for " << c.message;
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), "mesh: " + c.message);
        }
    }
}

}  // namespace
}  // namespace vrel::test
