#pragma once

#include <cstdint>
#include <string_view>

// The authored shape of the speed gauge's two source resources; the gauge
// refuses anything else, since its posing and placement assume exactly this.
namespace vrel::ui::gauge_shape {

// The fill model: one group of 102 vertices and 100 triangles, 31 frames
// forming the one scene "Frame", one embedded 256 x 8 RGB888 skin that every
// triangle uses.
inline constexpr std::uint32_t fill_source_vertices = 102;
inline constexpr std::uint32_t fill_triangles = 100;
inline constexpr std::uint32_t fill_frames = 31;
inline constexpr std::string_view fill_scene = "Frame";
inline constexpr std::uint8_t fill_skin_type = 4;
inline constexpr std::int32_t fill_skin_width = 256;
inline constexpr std::int32_t fill_skin_height = 8;

// The needle: a 32-bit TGA of 156 x 25 pixels.
inline constexpr std::uint32_t needle_width = 156;
inline constexpr std::uint32_t needle_height = 25;
inline constexpr std::uint32_t needle_depth = 32;

}  // namespace vrel::ui::gauge_shape
