#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vrel::assets {

// One skin of a model group: a texture carried inside the model file, or the
// name of an external texture. `encoding` is the low three bits of `flags`
// (0 palette indices, 2 5-6-5, 3 4-4-4-4, 4 24-bit, 5 32-bit, 6 embedded DDS,
// 7 external); flag 8 adds three mip levels, 16 a material, 32 a material text.
struct Skin {
    std::uint8_t encoding = 0;
    std::uint8_t flags = 0;
    std::int32_t width = 0;  // for encoding 6 the byte count of the embedded DDS file
    std::int32_t height = 0;
    std::string name;
    std::string external_texture;
    std::vector<std::uint8_t> pixels;
    std::vector<float> material;  // empty, or 17 floats
    std::string material_text;
};

}  // namespace vrel::assets
