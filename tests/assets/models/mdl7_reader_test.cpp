/*
 * Covers the MDL7 reader through decode_model and load_model. The tests check the smallest file,
 * how triangle corners become mesh vertices, every skin encoding with its material data, how
 * frames gain an inserted "_base" frame and group into scenes, that group copies are independent,
 * and the resource size limit with signature dispatch. The refusal table pins the exact message
 * for each rejected input. Every input comes from write_mdl7 or write_sample_mdl7 with one thing
 * changed, so a failing row points at the one check it targets.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/mman.h>

#include <functional>

#include "assets/model.hpp"
#include "support/models/byte_writer.hpp"
#include "support/models/model_writers.hpp"
#include "support/temp_dir.hpp"

namespace vrel::test {
namespace {

using assets::Model;

Model decode(const std::vector<std::uint8_t>& bytes) {
    return assets::decode_model(bytes);
}

std::string failure(const std::vector<std::uint8_t>& bytes) {
    try {
        decode(bytes);
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "no failure";
}

// Makes a skin record of the given type and size with data_bytes filler bytes of 0x5A; callers
// pick the byte count that the type's layout needs.
Mdl7Skin skin(std::uint8_t type, std::int32_t w, std::int32_t h, std::size_t data_bytes) {
    Mdl7Skin s;
    s.type = type;
    s.width = w;
    s.height = h;
    s.data.assign(data_bytes, 0x5A);
    return s;
}

TEST(Mdl7Reader, SmallestFileGivesOneVertexMesh) {
    auto bytes = write_mdl7(Mdl7File{});
    // 142 bytes is the whole default file, the size the refusal table undercuts when it sets
    // data_size to 141.
    ASSERT_EQ(bytes.size(), 142u);
    Model m = decode(bytes);
    ASSERT_TRUE(m.decoded);
    ASSERT_EQ(m.groups.size(), 1u);
    const auto& g = m.groups[0];
    EXPECT_EQ(g.name, "body");
    EXPECT_EQ(g.mesh.vertices.size(), 1u);
    EXPECT_THAT(g.mesh.indices, ::testing::ElementsAre(0u, 0u, 0u));
    // The default triangle's skin value is not an index (setting it to 0 is refused below), so
    // with no skins it comes out as assets::no_skin.
    EXPECT_THAT(g.triangle_skins, ::testing::ElementsAre(assets::no_skin));
    // A file without frames gets no frames at all, not even an inserted "_base" frame.
    EXPECT_TRUE(g.frames.empty());
    EXPECT_TRUE(g.scenes.empty());
    EXPECT_FALSE(g.mesh.imported_tangents);
    EXPECT_TRUE(g.mesh.tangents.empty());
}

TEST(Mdl7Reader, CornersShareMeshVerticesOnlyForEqualVertexAndUv) {
    Mdl7File f;
    auto& g = f.groups[0];
    g.uvs = {{0.0f, 0.0f}, {0.5f, 0.25f}};
    // 0xFFFF is an index the reader accepts on a base vertex; index 0 is refused below as a bone
    // reference.
    g.vertices = {Mdl7Vertex{{1, 2, 3}, 0xFFFF, {0, 1, 0}}, Mdl7Vertex{{4, 5, 6}}};
    // The corner (vertex, UV) pairs (0,0), (0,1) and (1,0) of the first triangle make mesh
    // vertices 0, 1 and 2. The second triangle's (1,0), (0,0) and (0,1) reuse them as 2, 0 and 1.
    g.triangles = {Mdl7Triangle{{0, 0, 1}, {0, 1, 0}}, Mdl7Triangle{{1, 0, 0}, {0, 0, 1}}};
    Model m = decode(write_mdl7(f));
    const auto& group = m.groups[0];
    ASSERT_EQ(group.mesh.vertices.size(), 3u);
    EXPECT_THAT(group.mesh_sources, ::testing::ElementsAre(0u, 0u, 1u));
    EXPECT_THAT(group.mesh.indices, ::testing::ElementsAre(0u, 1u, 2u, 2u, 0u, 1u));
    // Mesh vertex 1 takes its position and normal from source vertex 0 and its UV from uv 1.
    EXPECT_EQ(group.mesh.vertices[1].position, (std::array<float, 3>{1, 2, 3}));
    EXPECT_EQ(group.mesh.vertices[1].normal, (std::array<float, 3>{0, 1, 0}));
    EXPECT_EQ(group.mesh.vertices[1].uv, (std::array<float, 2>{0.5f, 0.25f}));
    ASSERT_EQ(group.mesh.secondary_uvs.size(), 3u);
    EXPECT_EQ(group.mesh.secondary_uvs[1], (std::array<float, 2>{0.5f, 0.25f}));
    EXPECT_EQ(group.source_vertices[0].uv, (std::array<float, 2>{0, 0}));
}

TEST(Mdl7Reader, SkinsOfEveryEncodingAndMetadata) {
    Mdl7File f;
    f.first_metadata = {1, 2, 3};
    f.second_metadata = {9};
    auto& g = f.groups[0];
    // Type 2|16|32 is encoding 2 plus the bits that make the reader take 17 material floats and a
    // material text after the 2x1 pixels. encoding reports 2, while flags keeps the whole type.
    auto material = skin(2 | 16 | 32, 2, 1, 4);
    material.material.assign(17, 0.5f);
    // The material text is kept byte for byte, including 0x01 and 0xFF.
    material.material_text = std::string("mat\x01\xff", 5);
    auto external = skin(7, 0, 0, 0);
    external.data = {'t', 'e', 'x', '.', 'b', 'm', 'p', 0};
    // These are the sizes the reader accepts. For 4|8 at 8x8 it takes 3*(64+16+4+1) = 255 bytes,
    // three per texel over the 85 texels from 8x8 down to 1x1. For 5 at 2x2 it takes 16 bytes. For
    // 6, width 10 goes with 10 bytes, while width 5000 with 8 bytes is refused below as truncated.
    g.skins = {material, skin(4 | 8, 8, 8, 3 * (64 + 16 + 4 + 1)), skin(5, 2, 2, 16), skin(6, 10, 0, 10), external};
    // Triangle skin 4 points at the fifth skin, the external one.
    g.triangles[0].skin = 4;
    Model m = decode(write_mdl7(f));
    const auto& skins = m.groups[0].skins;
    ASSERT_EQ(skins.size(), 5u);
    EXPECT_EQ(skins[0].encoding, 2);
    EXPECT_EQ(skins[0].flags, 2 | 16 | 32);
    EXPECT_EQ(skins[0].pixels.size(), 4u);
    EXPECT_EQ(skins[0].material.size(), 17u);
    EXPECT_EQ(skins[0].material_text, std::string("mat\x01\xff", 5));
    EXPECT_EQ(skins[1].pixels.size(), 3u * 85u);
    EXPECT_TRUE(skins[1].material.empty());
    EXPECT_EQ(skins[2].pixels.size(), 16u);
    EXPECT_EQ(skins[3].pixels.size(), 10u);  // height 0 is the skin decoder's business
    // An external skin (type 7) has no pixels, only the NUL-terminated file name taken from its
    // data.
    EXPECT_EQ(skins[4].encoding, 7);
    EXPECT_EQ(skins[4].external_texture, "tex.bmp");
    EXPECT_TRUE(skins[4].pixels.empty());
    EXPECT_THAT(m.groups[0].triangle_skins, ::testing::ElementsAre(4u));
    // Both metadata blocks are passed through byte for byte.
    EXPECT_THAT(m.first_metadata, ::testing::ElementsAre(1, 2, 3));
    EXPECT_THAT(m.second_metadata, ::testing::ElementsAre(9));
}

// Builds a frame that replaces each listed vertex index i with position {i,7,7} and normal
// {1,0,0}, so a test can tell which source index an edit came from.
Mdl7Frame frame(const std::string& name, std::vector<std::uint16_t> replaced) {
    Mdl7Frame f;
    f.name = name;
    for (auto i : replaced) f.vertices.push_back(Mdl7Vertex{{float(i), 7, 7}, i, {1, 0, 0}});
    return f;
}

// Returns a (name, frame count) pair per scene and checks that the scenes tile all decoded frames
// in order, without gaps.
std::vector<std::pair<std::string, std::uint32_t>> scenes(const assets::ModelGroup& g) {
    std::vector<std::pair<std::string, std::uint32_t>> out;
    std::uint32_t next = 0;
    for (const auto& s : g.scenes) {
        EXPECT_EQ(s.first_frame, next);
        next += s.frame_count;
        out.emplace_back(s.name, s.frame_count);
    }
    EXPECT_EQ(next, g.frames.size());
    return out;
}

TEST(Mdl7Reader, FramesFormScenesByStem) {
    using Scenes = std::vector<std::pair<std::string, std::uint32_t>>;
    struct Case {
        std::vector<Mdl7Frame> frames;
        std::vector<std::string> frame_names;
        Scenes expected;
    };
    // In these rows, a "_base" frame is inserted first only when the first file frame replaces
    // vertices (rows 2 and 3), and it merges with a following file frame named "_base". Stems drop
    // trailing digits and then spaces, so "run 1" becomes "run", but "walk " with no digits stays
    // "walk ". Stems are case-sensitive, and a stem that returns after another starts a new scene.
    const std::vector<Case> cases = {
        {{frame("stand", {}), frame("walk1", {0})}, {"stand", "walk1"}, {{"stand", 1}, {"walk", 1}}},
        {{frame("_base", {1}), frame("walk1", {0})}, {"_base", "_base", "walk1"}, {{"_base", 2}, {"walk", 1}}},
        {{frame("walk1", {0}), frame("walk2", {}), frame("walk10", {}), frame("run 1", {}), frame("run 2", {}),
          frame("walk ", {})},
         {"_base", "walk1", "walk2", "walk10", "run 1", "run 2", "walk "},
         {{"_base", 1}, {"walk", 3}, {"run", 2}, {"walk ", 1}}},
        {{frame("walk", {}), frame("walk", {}), frame("stand", {}), frame("walk", {})},
         {"walk", "walk", "stand", "walk"},
         {{"walk", 2}, {"stand", 1}, {"walk", 1}}},
        {{frame("Walk1", {}), frame("walk2", {})}, {"Walk1", "walk2"}, {{"Walk", 1}, {"walk", 1}}},
    };
    for (const auto& c : cases) {
        Mdl7File f;
        // Two source vertices let frames replace index 0 or 1.
        f.groups[0].vertices = {Mdl7Vertex{}, Mdl7Vertex{}};
        f.groups[0].frames = c.frames;
        Model m = decode(write_mdl7(f));
        const auto& g = m.groups[0];
        std::vector<std::string> names;
        for (const auto& fr : g.frames) names.push_back(fr.name);
        EXPECT_EQ(names, c.frame_names);
        EXPECT_EQ(scenes(g), c.expected);
        // An inserted base frame carries no edits; a file frame named "_base" is skipped here
        // because it may carry them.
        if (c.frame_names.front() == "_base" && c.frames.front().name != "_base")
            EXPECT_TRUE(g.frames[0].edits.empty());
    }
}

TEST(Mdl7Reader, FrameEditsAreSortedWithBaseUvZero) {
    Mdl7File f;
    f.groups[0].vertices = {Mdl7Vertex{}, Mdl7Vertex{}, Mdl7Vertex{}};
    // Replacements written as 2 then 0 come out sorted by index; they sit in frames[1] because the
    // inserted "_base" takes frames[0].
    f.groups[0].frames = {frame("a", {2, 0})};
    Model m = decode(write_mdl7(f));
    const auto& edits = m.groups[0].frames[1].edits;
    ASSERT_EQ(edits.size(), 2u);
    EXPECT_EQ(edits[0].index, 0u);
    EXPECT_EQ(edits[1].index, 2u);
    EXPECT_EQ(edits[1].vertex.position, (std::array<float, 3>{2, 7, 7}));
    // Frame vertex records hold a position, an index and a normal but no UV, and the edit's uv
    // reads {0,0}.
    EXPECT_EQ(edits[1].vertex.uv, (std::array<float, 2>{0, 0}));
}

TEST(Mdl7Reader, GroupCopiesShareNothing) {
    Model m = decode(write_sample_mdl7({"walk1", "walk2"}));
    // Changing the copy's skin, frame edits and mesh must leave the decoded group as it was, so no
    // storage is shared.
    auto copy = std::make_unique<assets::ModelGroup>(m.groups[0]);
    copy->skins[0].external_texture = "other";
    copy->frames[1].edits.clear();
    copy->mesh.vertices[0].position[0] = 99;
    EXPECT_EQ(m.groups[0].skins[0].external_texture, "skin.bmp");
    EXPECT_FALSE(m.groups[0].frames[1].edits.empty());
    EXPECT_EQ(m.groups[0].mesh.vertices[0].position[0], 0.0f);
    // Copying from the copy and then destroying it must leave the second copy holding its own
    // data.
    assets::ModelGroup second = *copy;
    copy.reset();
    EXPECT_EQ(second.skins[0].external_texture, "other");
}

TEST(Mdl7Reader, SizeLimitAndSignatureDispatch) {
    // Untouched anonymous pages cost no memory; the reader looks at the first bytes only.
    constexpr std::size_t limit = 268435456;
    // The mapping reads as zeros, so a buffer at the limit fails on its first bytes with the
    // signature message.
    void* map = mmap(nullptr, limit + 1, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    ASSERT_NE(map, MAP_FAILED);
    const auto* zeros = static_cast<const std::uint8_t*>(map);
    auto failure_of = [](std::span<const std::uint8_t> bytes) {
        try {
            assets::decode_model(bytes);
        } catch (const std::runtime_error& e) {
            return std::string(e.what());
        }
        return std::string("no failure");
    };
    EXPECT_EQ(failure_of({zeros, limit}), "animation: unsupported model signature");
    EXPECT_EQ(failure_of({zeros, limit + 1}), "animation: model exceeds resource size limit");
    munmap(map, limit + 1);
    // 47 bytes behind an MDL7 signature are too short for the reader's header. The same length
    // behind MDL4 goes to the legacy reader and gets that reader's own prefix.
    std::vector<std::uint8_t> short7 = {'M', 'D', 'L', '7'};
    short7.resize(47);
    EXPECT_EQ(failure(short7), "animation: truncated record or invalid section size");
    std::vector<std::uint8_t> short4 = {'M', 'D', 'L', '4'};
    short4.resize(47);
    EXPECT_EQ(failure(short4), "animation MDL4: truncated record");
    // Three bytes cannot hold a four-byte signature, so the generic truncation message comes
    // first.
    EXPECT_EQ(failure({'M', 'D', 'L'}), "animation: truncated record or invalid section size");
}

// One fixture per refusal: each row changes the smallest valid file in one way.
TEST(Mdl7Reader, EveryRefusalHasItsMessage) {
    struct Case {
        std::string message;
        std::function<void(Mdl7File&)> change;
    };
    auto g = [](Mdl7File& f) -> Mdl7Group& { return f.groups[0]; };
    const std::vector<Case> cases = {
        {"unsupported model signature", [](Mdl7File& f) { f.signature = "MDL8"; }},
        {"unsupported MDL7 record size layout", [](Mdl7File& f) { f.record_sizes[9] = 25; }},
        {"unsupported bone-driven model", [](Mdl7File& f) { f.bones = 1; }},
        {"invalid data or metadata section sizes", [](Mdl7File& f) { f.group_count = 0; }},
        {"invalid data or metadata section sizes", [](Mdl7File& f) { f.group_count = 1025; }},
        {"invalid data or metadata section sizes", [](Mdl7File& f) { f.data_size = 47; }},
        {"invalid data or metadata section sizes", [](Mdl7File& f) { f.data_size = 141; }},
        {"group count exceeds data section", [](Mdl7File& f) { f.group_count = 3; }},
        {"unexpected bytes outside model groups", [](Mdl7File& f) { f.data_trailing = {0}; }},
        {"unsupported non-triangle group", [&](Mdl7File& f) { g(f).type = 0; }},
        {"unsupported deformers or weighted vertices", [&](Mdl7File& f) { g(f).deformers = 1; }},
        {"unsupported deformers or weighted vertices", [&](Mdl7File& f) { g(f).weights = 1; }},
        {"invalid group size", [&](Mdl7File& f) { g(f).size = -5; }},
        {"truncated record or invalid section size", [&](Mdl7File& f) { g(f).size = 95; }},
        {"invalid or allocation-capped group counts",
         [&](Mdl7File& f) {
             // By position, the first count is capped at 4096, the second may not be zero, the
             // third is capped at 262144, and the fourth and fifth at 65536. Each row goes one
             // past its limit.
             g(f).counts = {{4097, 1, 1, 1, 0}};
         }},
        {"invalid or allocation-capped group counts",
         [&](Mdl7File& f) {
             g(f).counts = {{0, 0, 1, 1, 0}};
         }},
        {"invalid or allocation-capped group counts",
         [&](Mdl7File& f) {
             g(f).counts = {{0, 1, 262145, 1, 0}};
         }},
        {"invalid or allocation-capped group counts",
         [&](Mdl7File& f) {
             g(f).counts = {{0, 1, 1, 65537, 0}};
         }},
        {"invalid or allocation-capped group counts",
         [&](Mdl7File& f) {
             g(f).counts = {{0, 1, 1, 1, 65537}};
         }},
        {"group counts exceed section boundary",
         [&](Mdl7File& f) {
             // A fifth count of 1 with nothing written for it fails the group-level boundary
             // check.
             g(f).counts = {{0, 1, 1, 1, 1}};
         }},
        {"record count exceeds section boundary",
         [&](Mdl7File& f) {
             // The 40-character name plus its NUL gives the group 41 extra bytes. The fourth count
             // of 2 therefore gets past the group-level check, and the refusal comes from reading
             // the records themselves.
             g(f).skins = {skin(7, 0, 0, 0)};
             g(f).skins[0].data = std::vector<std::uint8_t>(40, 'a');
             g(f).skins[0].data.push_back(0);
             g(f).counts = {{1, 1, 1, 2, 0}};
         }},
        {"non-finite coordinate, normal, UV or material value",
         [&](Mdl7File& f) { g(f).uvs[0][1] = std::numeric_limits<float>::infinity(); }},
        {"non-finite coordinate, normal, UV or material value",
         [&](Mdl7File& f) { g(f).vertices[0].normal[2] = std::numeric_limits<float>::quiet_NaN(); }},
        {"base vertex references a bone without a bone table", [&](Mdl7File& f) { g(f).vertices[0].index = 0; }},
        {"invalid frame replacement count",
         [&](Mdl7File& f) {
             // The group has one vertex, so a frame claiming two replacements is refused before
             // its records are read. With a count of 1 and nothing written (two rows down), the
             // read runs past the section.
             g(f).frames = {frame("a", {})};
             g(f).frames[0].vertex_count = 2;
         }},
        {"unsupported frame bone transforms",
         [&](Mdl7File& f) {
             g(f).frames = {frame("a", {})};
             g(f).frames[0].bone_transforms = 1;
         }},
        {"record count exceeds section boundary",
         [&](Mdl7File& f) {
             g(f).frames = {frame("a", {})};
             g(f).frames[0].vertex_count = 1;
         }},
        {"frame replacement index is out of range", [&](Mdl7File& f) { g(f).frames = {frame("a", {1})}; }},
        {"non-finite coordinate, normal, UV or material value",
         [&](Mdl7File& f) {
             g(f).frames = {frame("a", {0})};
             g(f).frames[0].vertices[0].position[0] = std::numeric_limits<float>::infinity();
         }},
        {"duplicate frame replacement index",
         [&](Mdl7File& f) {
             // Two vertices let a count of two pass, so it is the repeated index 0 that is
             // refused.
             g(f).vertices.resize(2);
             g(f).frames = {frame("a", {0, 0})};
         }},
        {"group size does not match its records", [&](Mdl7File& f) { g(f).trailing = {1}; }},
        {"triangle material index is out of range", [&](Mdl7File& f) { g(f).triangles[0].skin = 0; }},
        {"triangle vertex or UV index is out of range", [&](Mdl7File& f) { g(f).triangles[0].vertices[2] = 1; }},
        {"triangle vertex or UV index is out of range", [&](Mdl7File& f) { g(f).triangles[0].uvs[1] = 1; }},
        {"unsupported skin flags", [&](Mdl7File& f) { g(f).skins = {skin(64 | 2, 1, 1, 2)}; }},
        {"negative skin dimensions", [&](Mdl7File& f) { g(f).skins = {skin(2, -1, 1, 2)}; }},
        {"unsupported RGB565 mipmapped skin layout", [&](Mdl7File& f) { g(f).skins = {skin(2 | 8, 1, 1, 2)}; }},
        {"invalid or oversized embedded skin dimensions", [&](Mdl7File& f) { g(f).skins = {skin(2, 0, 1, 0)}; }},
        {"invalid or oversized embedded skin dimensions", [&](Mdl7File& f) { g(f).skins = {skin(4, 16385, 1, 0)}; }},
        {"truncated embedded skin", [&](Mdl7File& f) { g(f).skins = {skin(5, 16384, 16384, 8)}; }},
        {"empty embedded DDS skin", [&](Mdl7File& f) { g(f).skins = {skin(6, 0, 0, 0)}; }},
        {"truncated record or invalid section size", [&](Mdl7File& f) { g(f).skins = {skin(6, 5000, 0, 8)}; }},
        {"missing external skin filename",
         [&](Mdl7File& f) {
             // The external skin's data is a bare NUL, which is an empty name.
             g(f).skins = {skin(7, 0, 0, 1)};
             g(f).skins[0].data = {0};
         }},
        {"missing external skin filename",
         [&](Mdl7File& f) {
             // With the group's records cleared, the bytes after the skin are the 50 'x' bytes
             // with no NUL among them, and this is refused as a missing name too.
             g(f).skins = {skin(7, 0, 0, 0)};
             g(f).uvs.clear();
             g(f).triangles.clear();
             g(f).vertices.clear();
             g(f).counts = {{1, 1, 1, 1, 0}};
             g(f).trailing = std::vector<std::uint8_t>(50, 'x');
         }},
        {"unsupported skin encoding or material reference", [&](Mdl7File& f) { g(f).skins = {skin(3, 1, 1, 2)}; }},
        {"unsupported skin encoding or material reference", [&](Mdl7File& f) { g(f).skins = {skin(0, 1, 1, 1)}; }},
        {"unsupported skin encoding or material reference", [&](Mdl7File& f) { g(f).skins = {skin(1, 1, 1, 1)}; }},
        {"unsupported skin encoding or material reference", [&](Mdl7File& f) { g(f).skins = {skin(6 | 8, 4, 0, 4)}; }},
        {"non-finite coordinate, normal, UV or material value",
         [&](Mdl7File& f) {
             // Material floats are checked like coordinates, so a NaN in the last of the 17 is
             // refused.
             auto s = skin(2 | 16, 1, 1, 2);
             s.material.assign(17, 0.0f);
             s.material[16] = std::numeric_limits<float>::quiet_NaN();
             g(f).skins = {s};
         }},
        {"negative ASCII material length",
         [&](Mdl7File& f) {
             auto s = skin(2 | 32, 1, 1, 2);
             s.material_text_length = -1;
             g(f).skins = {s};
         }},
        {"truncated record or invalid section size",
         [&](Mdl7File& f) {
             // 100000 is not negative but runs past the group, so it fails as a truncated record
             // rather than a bad length.
             auto s = skin(2 | 32, 1, 1, 2);
             s.material_text_length = 100000;
             g(f).skins = {s};
         }},
    };
    // Every MDL7 message shares the "animation: " prefix, and the row's message is printed to
    // identify a failing row.
    for (const auto& c : cases) {
        Mdl7File f;
        c.change(f);
        EXPECT_EQ(failure(write_mdl7(f)), "animation: " + c.message) << c.message;
    }
}

TEST(Mdl7Reader, LoadModelReadsAFile) {
    TempDir dir;
    write_file(dir / "m.mdl", as_string(write_sample_mdl7({"a"})));
    // The sample's single written frame "a" decodes as two frames, matching the inserted base seen
    // in FramesFormScenesByStem.
    EXPECT_EQ(assets::load_model(dir / "m.mdl").groups[0].frames.size(), 2u);
}

}  // namespace
}  // namespace vrel::test
