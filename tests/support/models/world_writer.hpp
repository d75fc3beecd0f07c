#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vrel::test {

struct WmbLevelInfo {
    float sun_pan = 30.0f;
    float sun_tilt = 45.0f;
    std::uint32_t flags = 4;
    float scalar = 1.5f;
    std::uint8_t byte = 7;
    std::uint8_t lightmap_size_code = 1;
    std::array<std::uint32_t, 6> words{1, 2, 3, 4, 5, 6};
};

struct WmbEntity {
    bool legacy = false;
    std::array<float, 3> origin{};
    std::array<float, 3> angles{};
    std::array<float, 3> scale{1.0f, 1.0f, 1.0f};
    std::string name = "ent";
    std::string file = "model.mdl";
    std::string action;
    std::array<float, 20> skills{};
    std::uint32_t flags = 0;
    float ambient = 0.0f;
    float albedo = 0.0f;
    std::uint32_t path = 0;
    std::uint32_t attached = 0;
    std::string material;
    std::string text1;
    std::string text2;
};

// One object of the objects section: level information, an entity, or raw bytes as given.
struct WmbObject {
    std::optional<WmbLevelInfo> level_info;
    std::optional<WmbEntity> entity;
    std::vector<std::uint8_t> raw;
};

struct WmbSection {
    std::uint32_t offset = 0;
    std::uint32_t length = 0;
};

struct WmbFile {
    std::optional<std::array<std::uint8_t, 768>> palette;
    std::vector<WmbObject> objects;  // level information first unless arranged otherwise
    std::optional<std::uint32_t> object_count;
    std::optional<std::vector<std::uint32_t>> object_offsets;
    std::vector<std::pair<std::size_t, std::vector<std::uint8_t>>> extra_sections;  // placed after the objects
    std::vector<std::pair<std::size_t, WmbSection>> descriptor_overrides;
};

// A world file with its palette (when given) at offset 156, then the objects section and any extra sections.
std::vector<std::uint8_t> write_wmb7(const WmbFile& file);

// The objects section alone, as it is written into a file.
std::vector<std::uint8_t> write_wmb7_objects(const WmbFile& file);

// A minimal world: level information followed by the given entities.
WmbFile world_with(const std::vector<WmbEntity>& entities);

}  // namespace vrel::test
