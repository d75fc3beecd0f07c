#pragma once

// The source game's constant material records, chosen per selector bucket,
// behind a table object so that tests and a later data pass can supply rows.

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace vrel::rendering {

struct MaterialConstantVariant {
    std::string_view name;
    std::array<float, 20> skills{};
    std::uint32_t skill_mask = 0;
    // Ambient, diffuse, specular and emissive red, green, blue, 0..255.
    std::array<float, 12> colors{};
    std::uint16_t color_mask = 0;
    float power = 0.0f;
    bool has_power = false;
    float albedo = 0.0f;
    bool has_albedo = false;
    std::uint32_t texture_factor = 0;
    bool has_texture_factor = false;
    float alpha = 0.0f;
    bool has_alpha = false;
    bool valid = false;
};

inline constexpr std::size_t material_constant_bucket_count = 24;

struct MaterialConstantTable {
    std::span<const MaterialConstantVariant> variants;
    // One list of variant indices per bucket; an index beyond `variants` names no record.
    std::array<std::span<const std::uint16_t>, material_constant_bucket_count> buckets{};
};

// The bucket of a selector combination: ((SHQ x 2 + shader) x 2 + alpha) x 2 + (STQ != 0).
std::size_t material_constant_bucket(std::uint8_t shq, bool shader_variants, bool alpha_variants, std::uint8_t stq);

// The first valid variant of the bucket whose name equals `name` ignoring ASCII case, or null.
const MaterialConstantVariant* find_material_constant_variant(const MaterialConstantTable& table, std::string_view name,
                                                              std::size_t bucket);

// The shipped table: the source game's material names, each with a record (the
// published one where known, else the project's neutral record).
const MaterialConstantTable& source_material_constant_table();

// The 212 source material names of the variant table, in the table's order.
std::span<const std::string_view> source_material_constant_names();

}  // namespace vrel::rendering
