// MDL4 legacy models: one 5-6-5 skin, packed vertex frames with a model-wide scale and translation.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <unordered_map>

#include "assets/model.hpp"
#include "assets/model_record_helpers.hpp"

namespace vrel::assets {
namespace {

using detail::f32le;
using detail::i16le;

// Prefix of every error this reader throws.
constexpr std::string_view prefix = "animation MDL4: ";
// This equals 256 MiB.
constexpr std::uint64_t resource_size_limit = 268435456;
// The header as read is 88 bytes in all. It holds 8 bytes including the signature, scale and
// translation as six floats, 16 skipped bytes, eight counts and flags, 4 skipped bytes and the
// skin encoding.
constexpr std::size_t header_size = 88;
// Passed to each ByteReader; it has the same text as fail("truncated record").
const std::string overrun = "animation MDL4: truncated record";

// The format's fixed table of 162 unit vertex normals, indexed by a packed vertex's normal byte.
constexpr std::array<std::array<float, 3>, 162> normals = {{
    {-0.525731f, 0.000000f, 0.850651f},   {-0.442863f, 0.238856f, 0.864188f},   {-0.295242f, 0.000000f, 0.955423f},
    {-0.309017f, 0.500000f, 0.809017f},   {-0.162460f, 0.262866f, 0.951056f},   {0.000000f, 0.000000f, 1.000000f},
    {0.000000f, 0.850651f, 0.525731f},    {-0.147621f, 0.716567f, 0.681718f},   {0.147621f, 0.716567f, 0.681718f},
    {0.000000f, 0.525731f, 0.850651f},    {0.309017f, 0.500000f, 0.809017f},    {0.525731f, 0.000000f, 0.850651f},
    {0.295242f, 0.000000f, 0.955423f},    {0.442863f, 0.238856f, 0.864188f},    {0.162460f, 0.262866f, 0.951056f},
    {-0.681718f, 0.147621f, 0.716567f},   {-0.809017f, 0.309017f, 0.500000f},   {-0.587785f, 0.425325f, 0.688191f},
    {-0.850651f, 0.525731f, 0.000000f},   {-0.864188f, 0.442863f, 0.238856f},   {-0.716567f, 0.681718f, 0.147621f},
    {-0.688191f, 0.587785f, 0.425325f},   {-0.500000f, 0.809017f, 0.309017f},   {-0.238856f, 0.864188f, 0.442863f},
    {-0.425325f, 0.688191f, 0.587785f},   {-0.716567f, 0.681718f, -0.147621f},  {-0.500000f, 0.809017f, -0.309017f},
    {-0.525731f, 0.850651f, 0.000000f},   {0.000000f, 0.850651f, -0.525731f},   {-0.238856f, 0.864188f, -0.442863f},
    {0.000000f, 0.955423f, -0.295242f},   {-0.262866f, 0.951056f, -0.162460f},  {0.000000f, 1.000000f, 0.000000f},
    {0.000000f, 0.955423f, 0.295242f},    {-0.262866f, 0.951056f, 0.162460f},   {0.238856f, 0.864188f, 0.442863f},
    {0.262866f, 0.951056f, 0.162460f},    {0.500000f, 0.809017f, 0.309017f},    {0.238856f, 0.864188f, -0.442863f},
    {0.262866f, 0.951056f, -0.162460f},   {0.500000f, 0.809017f, -0.309017f},   {0.850651f, 0.525731f, 0.000000f},
    {0.716567f, 0.681718f, 0.147621f},    {0.716567f, 0.681718f, -0.147621f},   {0.525731f, 0.850651f, 0.000000f},
    {0.425325f, 0.688191f, 0.587785f},    {0.864188f, 0.442863f, 0.238856f},    {0.688191f, 0.587785f, 0.425325f},
    {0.809017f, 0.309017f, 0.500000f},    {0.681718f, 0.147621f, 0.716567f},    {0.587785f, 0.425325f, 0.688191f},
    {0.955423f, 0.295242f, 0.000000f},    {1.000000f, 0.000000f, 0.000000f},    {0.951056f, 0.162460f, 0.262866f},
    {0.850651f, -0.525731f, 0.000000f},   {0.955423f, -0.295242f, 0.000000f},   {0.864188f, -0.442863f, 0.238856f},
    {0.951056f, -0.162460f, 0.262866f},   {0.809017f, -0.309017f, 0.500000f},   {0.681718f, -0.147621f, 0.716567f},
    {0.850651f, 0.000000f, 0.525731f},    {0.864188f, 0.442863f, -0.238856f},   {0.809017f, 0.309017f, -0.500000f},
    {0.951056f, 0.162460f, -0.262866f},   {0.525731f, 0.000000f, -0.850651f},   {0.681718f, 0.147621f, -0.716567f},
    {0.681718f, -0.147621f, -0.716567f},  {0.850651f, 0.000000f, -0.525731f},   {0.809017f, -0.309017f, -0.500000f},
    {0.864188f, -0.442863f, -0.238856f},  {0.951056f, -0.162460f, -0.262866f},  {0.147621f, 0.716567f, -0.681718f},
    {0.309017f, 0.500000f, -0.809017f},   {0.425325f, 0.688191f, -0.587785f},   {0.442863f, 0.238856f, -0.864188f},
    {0.587785f, 0.425325f, -0.688191f},   {0.688191f, 0.587785f, -0.425325f},   {-0.147621f, 0.716567f, -0.681718f},
    {-0.309017f, 0.500000f, -0.809017f},  {0.000000f, 0.525731f, -0.850651f},   {-0.525731f, 0.000000f, -0.850651f},
    {-0.442863f, 0.238856f, -0.864188f},  {-0.295242f, 0.000000f, -0.955423f},  {-0.162460f, 0.262866f, -0.951056f},
    {0.000000f, 0.000000f, -1.000000f},   {0.295242f, 0.000000f, -0.955423f},   {0.162460f, 0.262866f, -0.951056f},
    {-0.442863f, -0.238856f, -0.864188f}, {-0.309017f, -0.500000f, -0.809017f}, {-0.162460f, -0.262866f, -0.951056f},
    {0.000000f, -0.850651f, -0.525731f},  {-0.147621f, -0.716567f, -0.681718f}, {0.147621f, -0.716567f, -0.681718f},
    {0.000000f, -0.525731f, -0.850651f},  {0.309017f, -0.500000f, -0.809017f},  {0.442863f, -0.238856f, -0.864188f},
    {0.162460f, -0.262866f, -0.951056f},  {0.238856f, -0.864188f, -0.442863f},  {0.500000f, -0.809017f, -0.309017f},
    {0.425325f, -0.688191f, -0.587785f},  {0.716567f, -0.681718f, -0.147621f},  {0.688191f, -0.587785f, -0.425325f},
    {0.587785f, -0.425325f, -0.688191f},  {0.000000f, -0.955423f, -0.295242f},  {0.000000f, -1.000000f, 0.000000f},
    {0.262866f, -0.951056f, -0.162460f},  {0.000000f, -0.850651f, 0.525731f},   {0.000000f, -0.955423f, 0.295242f},
    {0.238856f, -0.864188f, 0.442863f},   {0.262866f, -0.951056f, 0.162460f},   {0.500000f, -0.809017f, 0.309017f},
    {0.716567f, -0.681718f, 0.147621f},   {0.525731f, -0.850651f, 0.000000f},   {-0.238856f, -0.864188f, -0.442863f},
    {-0.500000f, -0.809017f, -0.309017f}, {-0.262866f, -0.951056f, -0.162460f}, {-0.850651f, -0.525731f, 0.000000f},
    {-0.716567f, -0.681718f, -0.147621f}, {-0.716567f, -0.681718f, 0.147621f},  {-0.525731f, -0.850651f, 0.000000f},
    {-0.500000f, -0.809017f, 0.309017f},  {-0.238856f, -0.864188f, 0.442863f},  {-0.262866f, -0.951056f, 0.162460f},
    {-0.864188f, -0.442863f, 0.238856f},  {-0.809017f, -0.309017f, 0.500000f},  {-0.688191f, -0.587785f, 0.425325f},
    {-0.681718f, -0.147621f, 0.716567f},  {-0.442863f, -0.238856f, 0.864188f},  {-0.587785f, -0.425325f, 0.688191f},
    {-0.309017f, -0.500000f, 0.809017f},  {-0.147621f, -0.716567f, 0.681718f},  {-0.425325f, -0.688191f, 0.587785f},
    {-0.162460f, -0.262866f, 0.951056f},  {0.442863f, -0.238856f, 0.864188f},   {0.162460f, -0.262866f, 0.951056f},
    {0.309017f, -0.500000f, 0.809017f},   {0.147621f, -0.716567f, 0.681718f},   {0.000000f, -0.525731f, 0.850651f},
    {0.425325f, -0.688191f, 0.587785f},   {0.587785f, -0.425325f, 0.688191f},   {0.688191f, -0.587785f, 0.425325f},
    {-0.955423f, 0.295242f, 0.000000f},   {-0.951056f, 0.162460f, 0.262866f},   {-1.000000f, 0.000000f, 0.000000f},
    {-0.850651f, 0.000000f, 0.525731f},   {-0.955423f, -0.295242f, 0.000000f},  {-0.951056f, -0.162460f, 0.262866f},
    {-0.864188f, 0.442863f, -0.238856f},  {-0.951056f, 0.162460f, -0.262866f},  {-0.809017f, 0.309017f, -0.500000f},
    {-0.864188f, -0.442863f, -0.238856f}, {-0.951056f, -0.162460f, -0.262866f}, {-0.809017f, -0.309017f, -0.500000f},
    {-0.681718f, 0.147621f, -0.716567f},  {-0.681718f, -0.147621f, -0.716567f}, {-0.850651f, 0.000000f, -0.525731f},
    {-0.688191f, 0.587785f, -0.425325f},  {-0.587785f, 0.425325f, -0.688191f},  {-0.425325f, 0.688191f, -0.587785f},
    {-0.425325f, -0.688191f, -0.587785f}, {-0.587785f, -0.425325f, -0.688191f}, {-0.688191f, -0.587785f, -0.425325f},
}};

// Every reader error is a std::runtime_error carrying the prefix.
[[noreturn]] void fail(std::string_view message) {
    throw std::runtime_error(std::string(prefix) + std::string(message));
}

}  // namespace

Model decode_legacy_model(std::span<const std::uint8_t> bytes) {
    if (bytes.size() > resource_size_limit) fail("model exceeds resource size limit");
    if (bytes.size() < 84) fail("truncated record");
    if (std::memcmp(bytes.data(), "MDL4", 4) != 0) fail("unsupported legacy signature");
    // The header's last field lies past byte 84: a shorter file is refused by the size check below.
    std::array<std::uint8_t, header_size> header{};
    // Copying at most 88 bytes into a zero-filled array lets the whole header be read even from an
    // 84 to 87 byte file. Its missing tail reads as zero until the size check refuses it.
    std::memcpy(header.data(), bytes.data(), std::min(bytes.size(), header_size));
    ByteReader head(header, overrun);
    // Skips the signature and the 4 bytes after it.
    head.skip(8);
    std::array<float, 3> scale{}, translation{};
    for (auto& s : scale) s = f32le(head);
    for (auto& t : translation) t = f32le(head);
    head.skip(16);
    const std::uint32_t skin_count = head.u32le();
    const std::uint32_t width = head.u32le();
    const std::uint32_t height = head.u32le();
    const std::uint32_t vertex_count = head.u32le();
    const std::uint32_t triangle_count = head.u32le();
    const std::uint32_t frame_count = head.u32le();
    const std::uint32_t uv_count = head.u32le();
    const std::uint32_t model_flags = head.u32le();
    head.skip(4);
    const std::uint32_t skin_encoding = head.u32le();

    // Only a model flags word of 0 is accepted.
    if (model_flags != 0) fail("unsupported legacy model flags");
    for (int axis = 0; axis < 3; ++axis)
        if (!std::isfinite(scale[axis]) || !std::isfinite(translation[axis])) fail("non-finite scale or translation");
    if (skin_count != 1) fail("unsupported legacy skin count");
    if (width < 1 || width > 16384 || height < 1 || height > 16384) fail("invalid skin dimensions");
    // Each count is capped, and vertices times frames may not exceed 1048576, which bounds the
    // decoded positions before any allocation. The caps also keep the size sum below far from
    // 64-bit overflow.
    if (vertex_count < 1 || vertex_count > 65536 || triangle_count < 1 || triangle_count > 262144 || uv_count < 1 ||
        uv_count > 65536 || frame_count < 1 || frame_count > 65536 ||
        std::uint64_t{vertex_count} * frame_count > 1048576)
        fail("invalid or allocation-capped legacy counts");
    // Two bytes per skin texel.
    const std::uint64_t skin_bytes = 2ull * width * height;
    // Each frame holds an encoding word, 16 skipped bytes and a 16-byte name. Then come 8 bytes
    // per vertex: three 16-bit coordinates, a normal index and a flags byte.
    const std::uint64_t frame_bytes = 36ull + 8ull * vertex_count;
    // For example, a 2 x 2 skin, one UV, one triangle, three vertices and one frame need 88 + 8 +
    // 4 + 12 + 60 = 172 bytes.
    const std::uint64_t expected =
        header_size + skin_bytes + 4ull * uv_count + 12ull * triangle_count + frame_bytes * frame_count;
    // The file must end exactly after the last frame. This check runs before the skin encoding
    // check, so a size mismatch is reported first.
    if (bytes.size() != expected) fail("legacy section sizes do not match file boundary");
    if (skin_encoding != 2) fail("unsupported legacy skin encoding");

    // The sections follow the header in this order: skin, UVs, triangles, frames.
    ByteReader in(bytes.subspan(header_size), overrun);
    Model model;
    model.groups.resize(1);
    ModelGroup& group = model.groups.front();
    Skin skin;
    skin.encoding = 2;
    skin.flags = 2;
    skin.width = static_cast<std::int32_t>(width);
    skin.height = static_cast<std::int32_t>(height);
    auto pixels = in.bytes(static_cast<std::size_t>(skin_bytes));
    skin.pixels.assign(pixels.begin(), pixels.end());
    group.skins.push_back(std::move(skin));

    // Each section's count is compared with the bytes left before its vector is sized.
    if (uv_count > in.remaining() / 4) fail("record count exceeds file boundary");
    std::vector<std::array<std::int16_t, 2>> uvs(uv_count);
    // Elements of a braced list are evaluated left to right, so the first UV component is read
    // before the second.
    for (auto& uv : uvs) uv = {i16le(in), i16le(in)};
    if (triangle_count > in.remaining() / 12) fail("record count exceeds file boundary");
    // Each triangle has six indices: three vertex indices, then the three matching UV indices.
    std::vector<std::array<std::uint16_t, 6>> triangles(triangle_count);
    for (auto& t : triangles)
        for (auto& i : t) i = in.u16le();
    if (frame_count > in.remaining() / frame_bytes) fail("record count exceeds file boundary");

    group.source_vertices.reserve(vertex_count);
    group.frames.reserve(frame_count);
    for (std::uint32_t f = 0; f < frame_count; ++f) {
        // Every frame starts with an encoding word that must be 2. The 16 bytes after it are
        // skipped, and a 16-byte name follows.
        if (in.u32le() != 2) fail("unsupported legacy frame encoding");
        in.skip(16);
        AnimationFrame frame;
        frame.name = detail::label(in.bytes(16));
        // Frame 0 fills source_vertices. Every later frame stores one edit per vertex and lists
        // all of them, even unchanged ones.
        if (f > 0) frame.edits.reserve(vertex_count);
        for (std::uint32_t v = 0; v < vertex_count; ++v) {
            // As with the UVs, the three coordinates are read in x, y, z order.
            std::array<std::uint16_t, 3> packed = {in.u16le(), in.u16le(), in.u16le()};
            std::uint8_t normal_index = in.u8();
            std::uint8_t vertex_flags = in.u8();
            // Indexes the 162-entry normal table, so 161 is the last valid value.
            if (normal_index > 161) fail("normal index is out of range");
            if (vertex_flags != 0) fail("unsupported packed vertex flags");
            Vertex vertex;
            for (int axis = 0; axis < 3; ++axis) {
                // Product and sum are computed in float. For example, packed 100, scale 0.5 and
                // translation -10 give 40.
                float product = static_cast<float>(packed[axis]) * scale[axis];
                vertex.position[axis] = product + translation[axis];
                // A finite scale and translation can still overflow float here, and that case is
                // refused.
                if (!std::isfinite(vertex.position[axis])) fail("decoded coordinate overflows");
            }
            vertex.normal = normals[normal_index];
            if (f == 0)
                group.source_vertices.push_back(vertex);
            else
                frame.edits.push_back(VertexEdit{v, vertex});
        }
        // A frame joins the latest scene while its stem equals that scene's name. A stem seen
        // earlier, but not directly before, starts a new scene whose first frame is f and whose
        // count is 1.
        auto stem = detail::frame_stem(frame.name, detail::BlankTrim::always);
        if (!group.scenes.empty() && group.scenes.back().name == stem)
            ++group.scenes.back().frame_count;
        else
            group.scenes.push_back(AnimationScene{std::string(stem), f, 1});
        group.frames.push_back(std::move(frame));
    }

    Mesh& mesh = group.mesh;
    const std::size_t corners = std::size_t{triangle_count} * 3;
    mesh.vertices.reserve(corners);
    mesh.secondary_uvs.reserve(corners);
    mesh.indices.reserve(corners);
    group.mesh_sources.reserve(corners);
    // Maps a (vertex, UV) index pair to its mesh vertex.
    std::unordered_map<std::uint32_t, std::uint32_t> seen;
    seen.reserve(corners);
    const float w = static_cast<float>(width);
    const float h = static_cast<float>(height);
    for (const auto& t : triangles) {
        for (int c = 0; c < 3; ++c) {
            const std::uint16_t vi = t[c];
            const std::uint16_t ti = t[3 + c];
            // Both indices must be below their counts. This is checked before the key is built or
            // any vertex is read.
            if (vi >= vertex_count || ti >= uv_count) fail("triangle vertex or UV index is out of range");
            // ti is below uv_count, which is at most 65536, so each pair gets a distinct key.
            const std::uint32_t key = std::uint32_t{vi} * 65536u + ti;
            // A new pair gets the next mesh vertex index, and a repeated pair reuses the stored
            // index. Corners that share both vertex and UV therefore share one mesh vertex.
            auto [it, inserted] = seen.try_emplace(key, static_cast<std::uint32_t>(mesh.vertices.size()));
            if (inserted) {
                // The mesh vertex copies the frame-0 position and normal of its source vertex.
                Vertex vertex = group.source_vertices[vi];
                // Texel UVs are divided by the skin size. For example, (32, 16) on a 64 x 64 skin
                // gives (0.5, 0.25).
                vertex.uv = {static_cast<float>(uvs[ti][0]) / w, static_cast<float>(uvs[ti][1]) / h};
                mesh.vertices.push_back(vertex);
                // The secondary UVs repeat the primary ones.
                mesh.secondary_uvs.push_back(vertex.uv);
                // Holds the source vertex index of each mesh vertex, one entry per mesh vertex.
                group.mesh_sources.push_back(vi);
            }
            // indices holds three entries per triangle, in file order.
            mesh.indices.push_back(it->second);
        }
    }
    // Every triangle uses skin 0, the only skin accepted.
    group.triangle_skins.assign(triangle_count, 0);
    model.decoded = true;
    return model;
}

}  // namespace vrel::assets
