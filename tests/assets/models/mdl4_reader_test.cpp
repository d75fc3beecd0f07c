/*
 * Builds MDL4 files with the test writer, changes one field at a time and checks what the decoder
 * makes of them. The cases cover the smallest file, per-frame vertex edits, mesh corners built
 * from vertex and UV pairs, scene grouping by frame-name stem, and the exact refusal message for
 * each bad input. All but one check go through decode_model, which dispatches on the signature, so
 * the legacy reader is reached the way callers reach it. Only the bad-signature case calls
 * decode_legacy_model directly.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <limits>

#include "assets/model.hpp"
#include "support/models/model_writers.hpp"

namespace vrel::test {
namespace {

// Returns the decoder's refusal text, or "no failure" if the bytes decode, so a test can compare
// messages with one EXPECT_EQ.
std::string failure(const std::vector<std::uint8_t>& bytes) {
    try {
        assets::decode_model(bytes);
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "no failure";
}

// Builds a frame with the given name and that many default packed vertices, for tests that only
// care about names and counts.
Mdl4Frame frame(const std::string& name, std::uint32_t vertices = 1) {
    return Mdl4Frame{2, name, std::vector<Mdl4Vertex>(vertices)};
}

TEST(Mdl4Reader, SmallestFileDecodesLikeAnMdl7Group) {
    Mdl4File f;
    f.skin = {0x34, 0x12};
    f.scale = {2.0f, 0.5f, 1.0f};
    f.translation = {1.0f, 0.0f, -1.0f};
    // Packed {3,4,5} times scale {2,0.5,1} plus translation {1,0,-1} gives the position {7,2,4}
    // checked below. 161 is the last valid normal index; 162 is refused in the refusal table.
    f.frames[0].vertices[0] = Mdl4Vertex{{3, 4, 5}, 161, 0};
    auto bytes = write_mdl4(f);
    // 150 bytes is the whole file; ShortFilesStopAtTheRightCheck shows that its first 84 bytes are
    // enough to get past the truncation check.
    ASSERT_EQ(bytes.size(), 150u);
    auto m = assets::decode_model(bytes);
    ASSERT_TRUE(m.decoded);
    ASSERT_EQ(m.groups.size(), 1u);
    const auto& g = m.groups[0];
    // An MDL4 file carries no group name or metadata, so both stay empty, and the two skin bytes
    // become a one-pixel-wide skin with encoding and flags both 2.
    EXPECT_TRUE(g.name.empty());
    EXPECT_TRUE(m.first_metadata.empty());
    ASSERT_EQ(g.skins.size(), 1u);
    EXPECT_EQ(g.skins[0].encoding, 2);
    EXPECT_EQ(g.skins[0].flags, 2);
    EXPECT_EQ(g.skins[0].width, 1);
    EXPECT_THAT(g.skins[0].pixels, ::testing::ElementsAre(0x34, 0x12));
    ASSERT_EQ(g.source_vertices.size(), 1u);
    EXPECT_EQ(g.source_vertices[0].position, (std::array<float, 3>{7.0f, 2.0f, 4.0f}));
    EXPECT_EQ(g.source_vertices[0].normal, (std::array<float, 3>{-0.688191f, -0.587785f, -0.425325f}));
    ASSERT_EQ(g.frames.size(), 1u);
    // The only frame is the base pose and carries no edits; later frames do, as the next test
    // shows.
    EXPECT_TRUE(g.frames[0].edits.empty());
    EXPECT_THAT(g.triangle_skins, ::testing::ElementsAre(0u));
    // With one vertex and one UV, the triangle's three corners are the same pair and share one
    // mesh vertex.
    EXPECT_THAT(g.mesh.indices, ::testing::ElementsAre(0u, 0u, 0u));
    EXPECT_FALSE(g.mesh.imported_tangents);
}

TEST(Mdl4Reader, LaterFramesReplaceEveryVertexAndNormalZeroIsTheTableStart) {
    Mdl4File f;
    f.vertex_count = 2;
    f.triangles = {{0, 1, 1, 0, 0, 0}};
    f.frames = {frame("a", 2), frame("b", 2)};
    // With the writer's default scale and translation, the packed 9 decodes to 9.0, and normal
    // index 0 picks the first entry of the normal table.
    f.frames[1].vertices[1] = Mdl4Vertex{{9, 0, 0}, 0, 0};
    auto g = assets::decode_model(write_mdl4(f)).groups[0];
    // Frame 1 gets an edit for both vertices, including vertex 0, which is unchanged: MDL4 frames
    // store every vertex.
    ASSERT_EQ(g.frames[1].edits.size(), 2u);
    EXPECT_EQ(g.frames[1].edits[1].index, 1u);
    EXPECT_EQ(g.frames[1].edits[1].vertex.position[0], 9.0f);
    EXPECT_EQ(g.frames[1].edits[1].vertex.normal, (std::array<float, 3>{-0.525731f, 0.0f, 0.850651f}));
}

TEST(Mdl4Reader, MeshVerticesPerVertexAndUvPair) {
    Mdl4File f;
    f.width = 64;
    f.height = 64;
    f.vertex_count = 2;
    // UVs are divided by the skin size: -16/64 = -0.25, 32/64 = 0.5 and 64/64 = 1.
    f.uvs = {{-16, 32}, {0, 0}, {64, 64}};
    // Each triangle lists three vertex indices and then three UV indices. The first triangle makes
    // corners (v0,uv0), (v0,uv1) and (v0,uv2), which become mesh vertices 0..2. The second reuses
    // (v0,uv0) as 0, adds (v1,uv0) as 3 and reuses (v0,uv1) as 1.
    f.triangles = {{0, 0, 0, 0, 1, 2}, {0, 1, 0, 0, 0, 1}};
    f.frames = {frame("a", 2)};
    auto g = assets::decode_model(write_mdl4(f)).groups[0];
    ASSERT_EQ(g.mesh.vertices.size(), 4u);
    EXPECT_THAT(g.mesh.indices, ::testing::ElementsAre(0u, 1u, 2u, 0u, 3u, 1u));
    // mesh_sources maps each mesh vertex back to its source vertex; only mesh vertex 3 came from
    // v1.
    EXPECT_THAT(g.mesh_sources, ::testing::ElementsAre(0u, 0u, 0u, 1u));
    EXPECT_EQ(g.mesh.vertices[0].uv, (std::array<float, 2>{-0.25f, 0.5f}));
    // secondary_uvs holds the same scaled UVs, so mesh vertex 2, which uses uv2, reads {1,1}.
    EXPECT_EQ(g.mesh.secondary_uvs[2], (std::array<float, 2>{1.0f, 1.0f}));
}

TEST(Mdl4Reader, ScenesGroupConsecutiveStems) {
    using Scenes = std::vector<std::pair<std::string, std::uint32_t>>;
    // Stems drop trailing digits and then trailing spaces, and only consecutive equal stems share
    // a scene. "walk 1" becomes "walk", while "walk1 " keeps its digit because the space comes
    // after it. "123" and "" both become the empty stem.
    const std::vector<std::pair<std::vector<std::string>, Scenes>> cases = {
        {{"walk1", "walk2", "run1", "walk3"}, {{"walk", 2}, {"run", 1}, {"walk", 1}}},
        {{"stand", "stand"}, {{"stand", 2}}},
        {{"123", ""}, {{"", 2}}},
        {{"walk 1", "walk1 ", "walk "}, {{"walk", 1}, {"walk1", 1}, {"walk", 1}}},
    };
    for (const auto& [names, expected] : cases) {
        Mdl4File f;
        f.frames.clear();
        for (const auto& n : names) f.frames.push_back(frame(n));
        auto g = assets::decode_model(write_mdl4(f)).groups[0];
        Scenes got;
        // Scenes must tile the frames in order, each starting where the previous one ended.
        std::uint32_t next = 0;
        for (const auto& s : g.scenes) {
            EXPECT_EQ(s.first_frame, next);
            next += s.frame_count;
            got.emplace_back(s.name, s.frame_count);
        }
        EXPECT_EQ(got, expected);
    }
}

TEST(Mdl4Reader, EveryRefusalHasItsMessage) {
    struct Case {
        std::string message;
        std::function<void(Mdl4File&)> change;
    };
    const float inf = std::numeric_limits<float>::infinity();
    const std::vector<Case> cases = {
        {"unsupported legacy model flags", [](Mdl4File& f) { f.model_flags = 1; }},
        {"non-finite scale or translation", [&](Mdl4File& f) { f.translation[2] = inf; }},
        {"non-finite scale or translation", [&](Mdl4File& f) { f.scale[0] = std::nanf(""); }},
        {"unsupported legacy skin count", [](Mdl4File& f) { f.skin_count = 2; }},
        {"invalid skin dimensions", [](Mdl4File& f) { f.width = 0; }},
        {"invalid skin dimensions", [](Mdl4File& f) { f.height = 16385; }},
        {"invalid or allocation-capped legacy counts",
         [](Mdl4File& f) {
             // A zero in the fourth count is refused the same way as a count over its cap. The
             // next rows push the first count to 262145 and the third to 65537, one past 262144
             // and 65536.
             f.counts = {{1, 1, 1, 0}};
         }},
        {"invalid or allocation-capped legacy counts",
         [](Mdl4File& f) {
             f.counts = {{262145, 1, 1, 1}};
         }},
        {"invalid or allocation-capped legacy counts",
         [](Mdl4File& f) {
             f.counts = {{1, 0, 1, 1}};
         }},
        {"invalid or allocation-capped legacy counts",
         [](Mdl4File& f) {
             f.counts = {{1, 1, 65537, 1}};
         }},
        {"invalid or allocation-capped legacy counts",
         [](Mdl4File& f) {
             // Neither field here is zero, yet raising the second count while the fourth is 65536
             // is refused under the same message.
             f.counts = {{1, 17, 1, 65536}};
         }},
        {"legacy section sizes do not match file boundary",
         [](Mdl4File& f) {
             // These counts pass the checks above but disagree with the bytes the writer emitted,
             // so the boundary comparison refuses them instead.
             f.counts = {{1, 1, 2, 1}};
         }},
        {"unsupported legacy skin encoding", [](Mdl4File& f) { f.skin_encoding = 3; }},
        {"unsupported legacy frame encoding", [](Mdl4File& f) { f.frames[0].encoding = 1; }},
        {"normal index is out of range", [](Mdl4File& f) { f.frames[0].vertices[0].normal = 162; }},
        {"unsupported packed vertex flags", [](Mdl4File& f) { f.frames[0].vertices[0].flags = 1; }},
        {"decoded coordinate overflows",
         [](Mdl4File& f) {
             // 3.4e38 times 65535 is about 2.2e43, far above the float maximum of about 3.4e38, so
             // the decoded coordinate cannot be represented and is refused.
             f.scale[1] = 3.4e38f;
             f.frames[0].vertices[0].packed[1] = 65535;
         }},
        {"triangle vertex or UV index is out of range", [](Mdl4File& f) { f.triangles[0][2] = 1; }},
        {"triangle vertex or UV index is out of range", [](Mdl4File& f) { f.triangles[0][5] = 1; }},
        {"unsupported legacy signature", [](Mdl4File&) {}},
    };
    // Each row changes one field of a default file, so each refusal isolates one check.
    for (const auto& c : cases) {
        Mdl4File f;
        c.change(f);
        auto bytes = write_mdl4(f);
        // decode_model refuses unknown signatures at its own dispatch with the generic
        // "animation:" message, so the MDL4-specific text is checked on decode_legacy_model
        // directly. The 84 bytes match the length that passes the truncation check in the next
        // test.
        if (c.message == "unsupported legacy signature") {
            EXPECT_THROW(assets::decode_legacy_model(std::vector<std::uint8_t>(84, 'x')), std::runtime_error);
            try {
                assets::decode_legacy_model(std::vector<std::uint8_t>(84, 'x'));
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ(e.what(), "animation MDL4: unsupported legacy signature");
            }
            continue;
        }
        // Every other message carries the "animation MDL4: " prefix, and the row's message is
        // printed on failure to identify the row.
        EXPECT_EQ(failure(bytes), "animation MDL4: " + c.message) << c.message;
    }
}

TEST(Mdl4Reader, ShortFilesStopAtTheRightCheck) {
    auto bytes = write_mdl4(Mdl4File{});
    // 83 bytes fail the fixed record read; at 84 the header is read, and the failure moves on to
    // comparing section sizes with the file length.
    EXPECT_EQ(failure({bytes.begin(), bytes.begin() + 83}), "animation MDL4: truncated record");
    EXPECT_EQ(failure({bytes.begin(), bytes.begin() + 84}),
              "animation MDL4: legacy section sizes do not match file boundary");
}

}  // namespace
}  // namespace vrel::test
