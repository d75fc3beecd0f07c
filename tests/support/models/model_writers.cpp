/*
 * Serializes the MDL7, MDL4 and bmesh model descriptions into bytes with ByteWriter. Each writer
 * emits fields in the description's order. Counts and sizes come from the vectors unless an
 * optional override is set, which lets a test make a header disagree with the data that follows.
 * Each MDL7 group writes its body first, so the group's size is known before its header;
 * write_sample_mdl7 fills the default group with a fixed quad and passes it to write_mdl7.
 */
#include "support/models/model_writers.hpp"

#include "support/models/byte_writer.hpp"

namespace vrel::test {
namespace {

void vertex(ByteWriter& w, const Mdl7Vertex& v) {
    // Each vertex takes 26 bytes: three floats, a u16 index and three more floats.
    for (float c : v.position) w.f32(c);
    w.u16(v.index);
    for (float c : v.normal) w.f32(c);
}

std::vector<std::uint8_t> group_bytes(const Mdl7Group& g) {
    ByteWriter body;
    for (const auto& s : g.skins) {
        // The skin header is 28 bytes: the type, three zero bytes, width, height and a 16-byte
        // name; the image data follows as stored.
        body.u8(s.type).zeros(3).i32(s.width).i32(s.height).field(s.name, 16);
        body.raw(s.data);
        // Bit 16 of the type appends every material float, and bit 32 appends a length and then
        // the text. The length defaults to the text's size, so a type 48 skin carries both.
        if (s.type & 16)
            for (float f : s.material) body.f32(f);
        if (s.type & 32) {
            const std::string text = s.material_text.value_or("");
            body.i32(s.material_text_length.value_or(static_cast<std::int32_t>(text.size())));
            body.raw(text);
        }
    }
    for (const auto& uv : g.uvs) body.f32(uv[0]).f32(uv[1]);
    for (const auto& t : g.triangles) {
        for (auto v : t.vertices) body.u16(v);
        for (auto u : t.uvs) body.u16(u);
        body.u32(t.skin);
    }
    for (const auto& v : g.vertices) vertex(body, v);
    for (const auto& f : g.frames) {
        // The frame header holds a 16-byte name, the vertex count (override or vector size) and
        // the bone transforms word, followed by the frame's vertices.
        body.field(f.name, 16).u32(f.vertex_count.value_or(static_cast<std::uint32_t>(f.vertices.size())));
        body.u32(f.bone_transforms);
        for (const auto& v : f.vertices) vertex(body, v);
    }
    body.raw(g.trailing);

    ByteWriter head;
    head.u8(g.type).u8(g.deformers).u8(g.weights).u8(0);
    // The default group size adds the body to the 44-byte header: four type bytes, the size, a
    // 16-byte name and five counts. A 100-byte body gives 144.
    head.i32(g.size.value_or(static_cast<std::int32_t>(44 + body.size())));
    head.field(g.name, 16);
    // The five counts are overridden all together or not at all.
    const std::array<std::uint32_t, 5> counts = g.counts.value_or(std::array<std::uint32_t, 5>{
        static_cast<std::uint32_t>(g.skins.size()), static_cast<std::uint32_t>(g.uvs.size()),
        static_cast<std::uint32_t>(g.triangles.size()), static_cast<std::uint32_t>(g.vertices.size()),
        static_cast<std::uint32_t>(g.frames.size())});
    for (auto c : counts) head.u32(c);
    head.raw(body.bytes);
    return head.bytes;
}

}  // namespace

std::vector<std::uint8_t> write_mdl7(const Mdl7File& file) {
    ByteWriter groups;
    for (const auto& g : file.groups) groups.raw(group_bytes(g));
    groups.raw(file.data_trailing);
    ByteWriter w;
    // The header holds the 4-byte signature, version 7, bones, group count, data size, the two
    // metadata lengths and ten u16 record sizes, 48 bytes in all.
    w.field(file.signature, 4).u32(7).u32(file.bones);
    w.u32(file.group_count.value_or(static_cast<std::uint32_t>(file.groups.size())));
    // The default data size adds the 48-byte header to the group bytes and data_trailing; the
    // metadata written afterwards is not counted.
    w.u32(file.data_size.value_or(static_cast<std::uint32_t>(48 + groups.size())));
    w.u32(static_cast<std::uint32_t>(file.first_metadata.size()));
    w.u32(static_cast<std::uint32_t>(file.second_metadata.size()));
    for (auto s : file.record_sizes) w.u16(s);
    w.raw(groups.bytes).raw(file.first_metadata).raw(file.second_metadata);
    return w.bytes;
}

std::vector<std::uint8_t> write_sample_mdl7(const std::vector<std::string>& frame_names,
                                            const std::string& external_skin) {
    Mdl7File file;
    // Uses the single default group that a new Mdl7File already holds.
    Mdl7Group& g = file.groups.front();
    Mdl7Skin skin;
    // Type 7 stores the skin as the external file name followed by its NUL, as data holds it.
    skin.type = 7;
    skin.name = "skin";
    skin.data.assign(external_skin.begin(), external_skin.end());
    skin.data.push_back(0);
    g.skins = {skin};
    g.uvs = {{0.0f, 0.0f}, {1.0f, 0.0f}, {1.0f, 1.0f}, {0.0f, 1.0f}};
    g.vertices = {Mdl7Vertex{{0, 0, 0}}, Mdl7Vertex{{1, 0, 0}}, Mdl7Vertex{{1, 1, 0}}, Mdl7Vertex{{0, 1, 0}}};
    g.triangles = {Mdl7Triangle{{0, 1, 2}, {0, 1, 2}, 0}, Mdl7Triangle{{0, 2, 3}, {0, 2, 3}, 0}};
    for (std::size_t i = 0; i < frame_names.size(); ++i) {
        Mdl7Frame frame;
        frame.name = frame_names[i];
        // Each frame holds one vertex, with index 0 replacing vertex 0, placed at x equal to the
        // frame number counted from 1: walk1 puts it at x 1 and walk2 at x 2.
        frame.vertices = {Mdl7Vertex{{static_cast<float>(i + 1), 0, 0}, 0, {0, 0, 1}}};
        g.frames.push_back(frame);
    }
    return write_mdl7(file);
}

std::vector<std::uint8_t> write_mdl4(const Mdl4File& file) {
    ByteWriter w;
    // The signature and a zero word come first, then scale and translation as floats, then 16 zero
    // bytes.
    w.field(file.signature, 4).u32(0);
    for (float s : file.scale) w.f32(s);
    for (float t : file.translation) w.f32(t);
    w.zeros(16);
    // The override lists triangles, frames, uvs, vertices, but the header writes them in the order
    // vertices, triangles, frames, uvs.
    const auto counts = file.counts.value_or(std::array<std::uint32_t, 4>{
        static_cast<std::uint32_t>(file.triangles.size()), static_cast<std::uint32_t>(file.frames.size()),
        static_cast<std::uint32_t>(file.uvs.size()), file.vertex_count});
    w.u32(file.skin_count).u32(file.width).u32(file.height).u32(counts[3]).u32(counts[0]).u32(counts[1]);
    w.u32(counts[2]).u32(file.model_flags).u32(0).u32(file.skin_encoding);
    if (file.skin.empty())
        w.zeros(2ull * file.width * file.height);
    else
        w.raw(file.skin);
    // UVs are signed in the description and are written as their 16-bit two's-complement value.
    for (const auto& uv : file.uvs) w.u16(static_cast<std::uint16_t>(uv[0])).u16(static_cast<std::uint16_t>(uv[1]));
    for (const auto& t : file.triangles)
        for (auto i : t) w.u16(i);
    for (const auto& f : file.frames) {
        w.u32(f.encoding).zeros(16).field(f.name, 16);
        // Each frame vertex is 8 bytes: three packed u16 coordinates, a normal byte and a flags
        // byte.
        for (const auto& v : f.vertices) w.u16(v.packed[0]).u16(v.packed[1]).u16(v.packed[2]).u8(v.normal).u8(v.flags);
    }
    return w.bytes;
}

std::vector<std::uint8_t> write_bmesh(const BmeshFile& file) {
    ByteWriter w;
    // Starts with the five ASCII bytes "bmesh", with no terminator.
    w.raw("bmesh").u32(file.vertex_count.value_or(static_cast<std::uint32_t>(file.vertices.size())));
    // Each vertex is 14 floats, 56 bytes: position, normal, two UV pairs and a tangent.
    for (const auto& v : file.vertices) {
        for (float c : v.position) w.f32(c);
        for (float c : v.normal) w.f32(c);
        for (float c : v.uv) w.f32(c);
        for (float c : v.uv2) w.f32(c);
        for (float c : v.tangent) w.f32(c);
    }
    w.u32(file.triangle_count.value_or(static_cast<std::uint32_t>(file.triangles.size())));
    for (const auto& t : file.triangles) w.u16(t[0]).u16(t[1]).u16(t[2]);
    // The attribute count defaults to the triangle count. With no attributes given, one zero word
    // per triangle is written whatever the count override says.
    w.u32(file.attribute_count.value_or(static_cast<std::uint32_t>(file.triangles.size())));
    if (file.attributes.empty())
        w.zeros(4 * file.triangles.size());
    else
        for (auto a : file.attributes) w.u32(a);
    return w.bytes;
}

}  // namespace vrel::test
