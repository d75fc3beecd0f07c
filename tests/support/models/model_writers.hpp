#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vrel::test {

// MDL7 description, written field for field; counts are taken from the vectors unless overridden.
struct Mdl7Vertex {
    std::array<float, 3> position{};
    std::uint16_t index = 0xFFFF;  // bone index in a group, replaced vertex in a frame
    std::array<float, 3> normal{0.0f, 0.0f, 1.0f};
};

struct Mdl7Triangle {
    std::array<std::uint16_t, 3> vertices{};
    std::array<std::uint16_t, 3> uvs{};
    std::uint32_t skin = 0xFFFFFFFFu;
};

struct Mdl7Skin {
    std::uint8_t type = 2;
    std::int32_t width = 1;
    std::int32_t height = 1;
    std::string name;
    std::vector<std::uint8_t> data;            // image data as stored (for encoding 7 the name and its NUL)
    std::vector<float> material;               // written when type has bit 16
    std::optional<std::string> material_text;  // written when type has bit 32
    std::optional<std::int32_t> material_text_length;
};

struct Mdl7Frame {
    std::string name;
    std::vector<Mdl7Vertex> vertices;
    std::uint32_t bone_transforms = 0;
    std::optional<std::uint32_t> vertex_count;
};

struct Mdl7Group {
    std::uint8_t type = 1;
    std::uint8_t deformers = 0;
    std::uint8_t weights = 0;
    std::string name = "body";
    std::vector<Mdl7Skin> skins;
    std::vector<std::array<float, 2>> uvs{{0.0f, 0.0f}};
    std::vector<Mdl7Triangle> triangles{Mdl7Triangle{}};
    std::vector<Mdl7Vertex> vertices{Mdl7Vertex{}};
    std::vector<Mdl7Frame> frames;
    std::optional<std::int32_t> size;                    // group size override
    std::optional<std::array<std::uint32_t, 5>> counts;  // skins, uvs, triangles, vertices, frames
    std::vector<std::uint8_t> trailing;                  // extra body bytes
};

struct Mdl7File {
    std::string signature = "MDL7";
    std::uint32_t bones = 0;
    std::vector<Mdl7Group> groups{Mdl7Group{}};
    std::optional<std::uint32_t> group_count;
    std::vector<std::uint8_t> first_metadata;
    std::vector<std::uint8_t> second_metadata;
    std::array<std::uint16_t, 10> record_sizes{36, 28, 16, 68, 8, 16, 26, 26, 68, 24};
    std::optional<std::uint32_t> data_size;
    std::vector<std::uint8_t> data_trailing;  // bytes after the last group inside the data section
};

std::vector<std::uint8_t> write_mdl7(const Mdl7File& file);

// A small animated MDL7 model: one group of four vertices, two triangles, one external skin and frames
// named after the given clip names (each frame moves vertex 0 along x by its frame number).
std::vector<std::uint8_t> write_sample_mdl7(const std::vector<std::string>& frame_names,
                                            const std::string& external_skin = "skin.bmp");

// MDL4 description.
struct Mdl4Vertex {
    std::array<std::uint16_t, 3> packed{};
    std::uint8_t normal = 0;
    std::uint8_t flags = 0;
};

struct Mdl4Frame {
    std::uint32_t encoding = 2;
    std::string name;
    std::vector<Mdl4Vertex> vertices;  // one per model vertex
};

struct Mdl4File {
    std::string signature = "MDL4";
    std::array<float, 3> scale{1.0f, 1.0f, 1.0f};
    std::array<float, 3> translation{};
    std::uint32_t skin_count = 1;
    std::uint32_t width = 1;
    std::uint32_t height = 1;
    std::uint32_t vertex_count = 1;
    std::uint32_t model_flags = 0;
    std::uint32_t skin_encoding = 2;
    std::vector<std::uint8_t> skin;  // 2 W H bytes; zero-filled when empty
    std::vector<std::array<std::int16_t, 2>> uvs{{0, 0}};
    std::vector<std::array<std::uint16_t, 6>> triangles{{0, 0, 0, 0, 0, 0}};
    std::vector<Mdl4Frame> frames{Mdl4Frame{2, "frame", {Mdl4Vertex{}}}};
    std::optional<std::array<std::uint32_t, 4>> counts;  // triangles, frames, uvs, vertices
};

std::vector<std::uint8_t> write_mdl4(const Mdl4File& file);

// "bmesh" description.
struct BmeshVertex {
    std::array<float, 3> position{};
    std::array<float, 3> normal{0.0f, 0.0f, 1.0f};
    std::array<float, 2> uv{};
    std::array<float, 2> uv2{};
    std::array<float, 4> tangent{1.0f, 0.0f, 0.0f, 1.0f};
};

struct BmeshFile {
    std::vector<BmeshVertex> vertices{BmeshVertex{}};
    std::vector<std::array<std::uint16_t, 3>> triangles{{0, 0, 0}};
    std::optional<std::uint32_t> vertex_count;
    std::optional<std::uint32_t> triangle_count;
    std::optional<std::uint32_t> attribute_count;
    std::vector<std::uint32_t> attributes;  // defaults to zeros, one per triangle
};

std::vector<std::uint8_t> write_bmesh(const BmeshFile& file);

}  // namespace vrel::test
