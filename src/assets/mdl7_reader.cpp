// MDL7 model files: header, triangle groups with skins, vertices and animation frames, and two metadata sections.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>

#include "assets/model.hpp"
#include "assets/model_record_helpers.hpp"
#include "assets/resource_reader.hpp"

namespace vrel::assets {
namespace {

using detail::f32le;

// Decodes an MDL7 model held in memory into a Model, and hands MDL4 data to the legacy decoder.
// decode_model checks the 48-byte header and the three section sizes, then calls parse_group once
// per group on a reader over the data section. Each group reads its skins through read_skin, then
// its UVs, triangles, base vertices and frames through read_frames, and build_mesh turns the
// triangles into an indexed mesh. Sizes and counts are checked against the bytes left before space
// is reserved, and every failure throws std::runtime_error with the "animation: " prefix. The two
// trailing metadata sections are copied as raw bytes.
constexpr std::string_view prefix = "animation: ";
constexpr std::string_view truncated = "truncated record or invalid section size";
const std::string overrun = "animation: truncated record or invalid section size";
constexpr std::string_view non_finite = "non-finite coordinate, normal, UV or material value";
constexpr std::uint64_t resource_size_limit = 268435456;
constexpr std::size_t header_size = 48;
constexpr std::size_t group_head_size = 44;
constexpr std::size_t skin_head_size = 28;
constexpr std::size_t uv_size = 8;
constexpr std::size_t triangle_size = 16;
constexpr std::size_t vertex_size = 26;
constexpr std::size_t frame_head_size = 24;
// Expected record sizes, stored as ten little-endian u16 values at the end of the header;
// decode_model rejects a file if any entry differs.
constexpr std::array<std::uint16_t, 10> record_sizes = {36, 28, 16, 68, 8, 16, 26, 26, 68, 24};

[[noreturn]] void fail(std::string_view message) {
    throw std::runtime_error(std::string(prefix) + std::string(message));
}

// Reads one little-endian float and throws on NaN or infinity, so every value read through this
// helper is finite.
float finite(ByteReader& in) {
    float value = f32le(in);
    if (!std::isfinite(value)) fail(non_finite);
    return value;
}

// Reads one skin: a flag byte, 3 padding bytes, width, height and a 16-byte name, then the payload
// the encoding selects. The low three flag bits pick the encoding, bit 8 marks mipmaps, 16 adds a
// material block, 32 adds ASCII material text, and values of 64 or more are rejected. Encodings 2,
// 4 and 5 hold raw pixels, 6 holds DDS data and 7 holds a NUL-terminated file name. Any other
// encoding, or 6 and 7 with mipmaps, throws.
Skin read_skin(ByteReader& in) {
    Skin skin;
    skin.flags = in.u8();
    skin.encoding = static_cast<std::uint8_t>(skin.flags & 7);
    in.skip(3);
    skin.width = in.i32le();
    skin.height = in.i32le();
    skin.name = detail::label(in.bytes(16));
    if (skin.flags >= 64) fail("unsupported skin flags");
    if (skin.width < 0 || skin.height < 0) fail("negative skin dimensions");
    const bool mips = (skin.flags & 8) != 0;
    const auto dimensions_ok = [&] {
        return skin.width >= 1 && skin.width <= 16384 && skin.height >= 1 && skin.height <= 16384;
    };
    std::uint64_t data = 0;
    if (skin.encoding == 2) {
        if (mips) fail("unsupported RGB565 mipmapped skin layout");
        if (!dimensions_ok()) fail("invalid or oversized embedded skin dimensions");
        // Two bytes per pixel, so 256 x 128 gives 65536 bytes.
        data = 2ull * static_cast<std::uint64_t>(skin.width) * static_cast<std::uint64_t>(skin.height);
    } else if (skin.encoding == 4 || skin.encoding == 5) {
        if (!dimensions_ok()) fail("invalid or oversized embedded skin dimensions");
        std::uint64_t n = static_cast<std::uint64_t>(skin.width) * static_cast<std::uint64_t>(skin.height);
        // Each mip level adds a quarter of the one before, four levels in all. Bytes per pixel is
        // the encoding minus one, so 4 uses 3 and 5 uses 4. A 64 x 64 encoding-5 skin with mips
        // needs (4096 + 1024 + 256 + 64) * 4 = 21760 bytes.
        if (mips) n = n + n / 4 + n / 16 + n / 64;
        data = n * (skin.encoding - 1u);
    }
    if (skin.encoding == 2 || skin.encoding == 4 || skin.encoding == 5) {
        // Checked first, so the cast of the 64-bit size to size_t below cannot truncate.
        if (data > in.remaining()) fail("truncated embedded skin");
        auto bytes = in.bytes(static_cast<std::size_t>(data));
        skin.pixels.assign(bytes.begin(), bytes.end());
    } else if (skin.encoding == 6 && !mips) {
        if (skin.width == 0) fail("empty embedded DDS skin");
        // The width field is used as the byte length of the embedded DDS data.
        auto bytes = in.bytes(static_cast<std::size_t>(skin.width));
        skin.pixels.assign(bytes.begin(), bytes.end());
    } else if (skin.encoding == 7 && !mips) {
        // Used only for its start pointer, so the remaining bytes can be scanned for the
        // terminator.
        auto rest = in.bytes(0);
        const std::uint8_t* begin = rest.data();
        std::size_t left = in.remaining();
        const void* nul = left == 0 ? nullptr : std::memchr(begin, 0, left);
        // The name must be non-empty and NUL-terminated within the remaining bytes.
        if (nul == nullptr || nul == begin) fail("missing external skin filename");
        std::size_t length = static_cast<const std::uint8_t*>(nul) - begin;
        // Consumes the terminator as well, but the stored name leaves it out.
        auto name = in.bytes(length + 1);
        skin.external_texture.assign(reinterpret_cast<const char*>(name.data()), length);
    } else {
        fail("unsupported skin encoding or material reference");
    }
    if (skin.flags & 16) {
        // The material block is 17 finite floats, 68 bytes in all, checked before any are read.
        detail::need(in, 68);
        skin.material.reserve(17);
        for (int i = 0; i < 17; ++i) skin.material.push_back(finite(in));
    }
    if (skin.flags & 32) {
        // The length is signed, so negative values are rejected before the cast to size_t.
        std::int32_t length = in.i32le();
        if (length < 0) fail("negative ASCII material length");
        auto text = in.bytes(static_cast<std::size_t>(length));
        skin.material_text.assign(reinterpret_cast<const char*>(text.data()), text.size());
    }
    return skin;
}

// Groups consecutive frames whose names share a stem into one scene; frame_index is the slot the
// new frame will take in group.frames. If walk1 and walk2 map to the same stem and run1 to
// another, frames 0-2 give one scene starting at 0 with 2 frames and one starting at 2 with 1
// frame.
void add_frame_to_scenes(ModelGroup& group, const std::string& name, std::uint32_t frame_index) {
    auto stem = detail::frame_stem(name, detail::BlankTrim::after_digits_only);
    // Only the last scene is compared, so a stem that comes back after a different one starts a
    // new scene.
    if (!group.scenes.empty() && group.scenes.back().name == stem) {
        ++group.scenes.back().frame_count;
    } else {
        group.scenes.push_back(AnimationScene{std::string(stem), frame_index, 1});
    }
}

// Each frame record is a 16-byte name, a replacement count and a transform count. The replacement
// count gives the number of 26-byte vertex records (position, u16 index, normal) that follow, and
// each one overrides a base vertex.
void read_frames(ByteReader& in, ModelGroup& group, std::uint32_t frame_count, std::uint32_t vertex_count) {
    // The extra slot is for the synthetic "_base" frame.
    group.frames.reserve(frame_count + 1u);
    for (std::uint32_t f = 0; f < frame_count; ++f) {
        detail::need(in, frame_head_size);
        auto name_field = in.bytes(16);
        std::uint32_t replaced = in.u32le();
        std::uint32_t transforms = in.u32le();
        if (replaced > vertex_count) fail("invalid frame replacement count");
        if (transforms != 0) fail("unsupported frame bone transforms");
        // When the first frame edits vertices, an empty "_base" frame and scene go first, so frame
        // 0 carries no edits and the file's frames start at index 1.
        if (f == 0 && replaced != 0) {
            group.frames.push_back(AnimationFrame{"_base", {}});
            group.scenes.push_back(AnimationScene{"_base", 0, 1});
        }
        // Bounds the count by the bytes left before reserving, so a huge count cannot force a
        // large allocation.
        if (replaced > in.remaining() / vertex_size) fail("record count exceeds section boundary");
        AnimationFrame frame;
        frame.name = detail::label(name_field);
        frame.edits.reserve(replaced);
        for (std::uint32_t i = 0; i < replaced; ++i) {
            Vertex v;
            for (auto& c : v.position) c = f32le(in);
            std::uint16_t index = in.u16le();
            for (auto& c : v.normal) c = f32le(in);
            if (index >= vertex_count) fail("frame replacement index is out of range");
            for (float c : v.position)
                if (!std::isfinite(c)) fail(non_finite);
            for (float c : v.normal)
                if (!std::isfinite(c)) fail(non_finite);
            frame.edits.push_back(VertexEdit{index, v});
        }
        // Edits are kept in vertex-index order; after sorting, duplicates sit next to each other,
        // so one pass finds them.
        std::stable_sort(frame.edits.begin(), frame.edits.end(),
                         [](const VertexEdit& a, const VertexEdit& b) { return a.index < b.index; });
        for (std::size_t i = 1; i < frame.edits.size(); ++i)
            if (frame.edits[i].index == frame.edits[i - 1].index) fail("duplicate frame replacement index");
        // Called before the push, so the index passed is this frame's own position.
        add_frame_to_scenes(group, frame.name, static_cast<std::uint32_t>(group.frames.size()));
        group.frames.push_back(std::move(frame));
    }
}

// One 16-byte triangle record: three vertex indices, three UV indices and a skin index.
struct Triangle {
    std::array<std::uint16_t, 3> vertex;
    std::array<std::uint16_t, 3> uv;
    std::uint32_t skin;
};

// Makes each distinct (vertex, UV) pair one output vertex, with position and normal from
// source_vertices and the UV from uvs; triangles that use the same pair share an index.
// mesh_sources records the source vertex of each output vertex, and triangle_skins holds one skin
// per triangle.
void build_mesh(ModelGroup& group, std::span<const Triangle> triangles, std::span<const std::array<float, 2>> uvs) {
    Mesh& mesh = group.mesh;
    const std::size_t corners = triangles.size() * 3;
    mesh.vertices.reserve(corners);
    mesh.secondary_uvs.reserve(corners);
    mesh.indices.reserve(corners);
    group.mesh_sources.reserve(corners);
    group.triangle_skins.reserve(triangles.size());
    std::unordered_map<std::uint32_t, std::uint32_t> seen;
    // One bucket per corner with a load factor of 1 keeps the map from rehashing while it fills.
    seen.max_load_factor(1.0f);
    seen.reserve(corners);
    const auto vertex_count = group.source_vertices.size();
    for (const Triangle& t : triangles) {
        // no_skin is allowed; any other value must name a skin that was read.
        if (t.skin != no_skin && t.skin >= group.skins.size()) fail("triangle material index is out of range");
        group.triangle_skins.push_back(t.skin);
        for (int c = 0; c < 3; ++c) {
            if (t.vertex[c] >= vertex_count || t.uv[c] >= uvs.size())
                fail("triangle vertex or UV index is out of range");
            // Both indices are u16, so this key is unique per pair; vertex 3 with UV 7 gives 3 *
            // 65536 + 7 = 196615.
            std::uint32_t key = static_cast<std::uint32_t>(t.vertex[c]) * 65536u + t.uv[c];
            // The candidate value is the next output index, and it is kept only when the pair is
            // new.
            auto [it, inserted] = seen.try_emplace(key, static_cast<std::uint32_t>(mesh.vertices.size()));
            if (inserted) {
                Vertex v = group.source_vertices[t.vertex[c]];
                v.uv = uvs[t.uv[c]];
                mesh.vertices.push_back(v);
                // secondary_uvs gets the same UV as the primary one.
                mesh.secondary_uvs.push_back(uvs[t.uv[c]]);
                group.mesh_sources.push_back(t.vertex[c]);
            }
            mesh.indices.push_back(it->second);
        }
    }
}

// Reads one group. Its 44-byte head has a size field that covers the head and all its records. The
// records follow in order: skins, UVs, triangles, base vertices and frames, all read from a reader
// limited to that size.
ModelGroup parse_group(ByteReader& data) {
    detail::need(data, group_head_size);
    std::uint8_t type = data.u8();
    std::uint8_t deformers = data.u8();
    std::uint8_t weights = data.u8();
    data.skip(1);
    std::int32_t size = data.i32le();
    auto name_field = data.bytes(16);
    std::uint32_t skin_count = data.u32le();
    std::uint32_t uv_count = data.u32le();
    std::uint32_t triangle_count = data.u32le();
    std::uint32_t vertex_count = data.u32le();
    std::uint32_t frame_count = data.u32le();
    if (type != 1) fail("unsupported non-triangle group");
    if (deformers != 0 || weights != 0) fail("unsupported deformers or weighted vertices");
    // The size is signed; a value below the head size would make the slice length wrap, so it is
    // rejected first.
    if (size < static_cast<std::int32_t>(group_head_size)) fail("invalid group size");
    ByteReader in(data.bytes(static_cast<std::size_t>(size) - group_head_size), overrun);

    // UV and vertex indices are u16, so 65536 is the largest count they can address.
    if (skin_count > 4096 || uv_count < 1 || uv_count > 65536 || triangle_count < 1 || triangle_count > 262144 ||
        vertex_count < 1 || vertex_count > 65536 || frame_count > 65536)
        fail("invalid or allocation-capped group counts");
    // Adds up the smallest possible size of every record in 64 bits, so the sum cannot overflow.
    // One UV, one triangle and one vertex need 8 + 16 + 26 = 50 bytes, and more if skins carry
    // pixel data.
    const std::uint64_t smallest = std::uint64_t{skin_count} * skin_head_size + std::uint64_t{uv_count} * uv_size +
                                   std::uint64_t{triangle_count} * triangle_size +
                                   std::uint64_t{vertex_count} * vertex_size +
                                   std::uint64_t{frame_count} * frame_head_size;
    if (in.remaining() < smallest) fail("group counts exceed section boundary");

    ModelGroup group;
    group.name = detail::label(name_field);
    group.skins.reserve(skin_count);
    for (std::uint32_t i = 0; i < skin_count; ++i) group.skins.push_back(read_skin(in));

    // UVs and triangles are sliced off now, in file order. The triangles are decoded only after
    // the vertices, so build_mesh can check indices against them.
    if (uv_count > in.remaining() / uv_size) fail("record count exceeds section boundary");
    ByteReader uv_in(in.bytes(uv_count * uv_size), overrun);
    if (triangle_count > in.remaining() / triangle_size) fail("record count exceeds section boundary");
    ByteReader triangle_in(in.bytes(triangle_count * triangle_size), overrun);
    if (vertex_count > in.remaining() / vertex_size) fail("record count exceeds section boundary");

    std::vector<std::array<float, 2>> uvs(uv_count);
    for (auto& uv : uvs) uv = {finite(uv_in), finite(uv_in)};

    group.source_vertices.reserve(vertex_count);
    for (std::uint32_t i = 0; i < vertex_count; ++i) {
        Vertex v;
        for (auto& c : v.position) c = f32le(in);
        std::uint16_t bone = in.u16le();
        for (auto& c : v.normal) c = f32le(in);
        // 0xFFFF is the only bone value accepted, since bone-driven models are rejected.
        if (bone != 0xFFFF) fail("base vertex references a bone without a bone table");
        for (float c : v.position)
            if (!std::isfinite(c)) fail(non_finite);
        for (float c : v.normal)
            if (!std::isfinite(c)) fail(non_finite);
        group.source_vertices.push_back(v);
    }

    read_frames(in, group, frame_count, vertex_count);
    // The group's size field must match its records exactly.
    if (in.remaining() != 0) fail("group size does not match its records");

    std::vector<Triangle> triangles(triangle_count);
    for (auto& t : triangles) {
        for (auto& v : t.vertex) v = triangle_in.u16le();
        for (auto& u : t.uv) u = triangle_in.u16le();
        t.skin = triangle_in.u32le();
    }
    build_mesh(group, triangles, uvs);
    return group;
}

}  // namespace

// The header holds the signature, 4 skipped bytes, the bone count, the group count, the data
// section size (header included), two metadata section sizes, then the record size table. The file
// is the data section followed by the two metadata sections with no gaps.
Model decode_model(std::span<const std::uint8_t> bytes) {
    if (bytes.size() > resource_size_limit) fail("model exceeds resource size limit");
    if (bytes.size() < 4) fail(truncated);
    // MDL4 is handed off before the 48-byte check, so shorter legacy files still reach their
    // decoder.
    if (std::memcmp(bytes.data(), "MDL4", 4) == 0) return decode_legacy_model(bytes);
    if (bytes.size() < header_size) fail(truncated);
    if (std::memcmp(bytes.data(), "MDL7", 4) != 0) fail("unsupported model signature");

    ByteReader head(bytes.first(header_size), overrun);
    // Skips the signature together with the next four bytes.
    head.skip(8);
    std::uint32_t bones = head.u32le();
    std::uint32_t group_count = head.u32le();
    std::uint32_t data_size = head.u32le();
    std::uint32_t first_size = head.u32le();
    std::uint32_t second_size = head.u32le();
    for (std::uint16_t expected : record_sizes)
        if (head.u16le() != expected) fail("unsupported MDL7 record size layout");
    if (bones != 0) fail("unsupported bone-driven model");
    // Metadata sizes are capped below 2^31 and summed in 64 bits, so the total cannot wrap; the
    // sum must equal the file size exactly.
    if (group_count < 1 || group_count > 1024 || data_size < header_size || data_size > bytes.size() ||
        first_size >= 0x80000000u || second_size >= 0x80000000u ||
        std::uint64_t{data_size} + first_size + second_size != bytes.size())
        fail("invalid data or metadata section sizes");
    // Each group head needs 44 bytes, so a data_size of 136 leaves 88 bytes and allows at most 2
    // groups; this bounds the reserve below.
    if (group_count > (data_size - header_size) / group_head_size) fail("group count exceeds data section");

    Model model;
    model.groups.reserve(group_count);
    ByteReader data(bytes.subspan(header_size, data_size - header_size), overrun);
    for (std::uint32_t g = 0; g < group_count; ++g) model.groups.push_back(parse_group(data));
    // The groups must fill the data section exactly.
    if (data.remaining() != 0) fail("unexpected bytes outside model groups");

    auto first = bytes.subspan(data_size, first_size);
    auto second = bytes.subspan(data_size + std::size_t{first_size}, second_size);
    model.first_metadata.assign(first.begin(), first.end());
    model.second_metadata.assign(second.begin(), second.end());
    model.decoded = true;
    return model;
}

// Reads the whole file and decodes it; MDL4 files load through here too.
Model load_model(const std::filesystem::path& path) {
    auto bytes = read_resource(path);
    return decode_model(bytes);
}

}  // namespace vrel::assets
