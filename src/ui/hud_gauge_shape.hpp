#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "ui/canvas_tier.hpp"

// The authored shape of the speed gauge's two source resources; the gauge
// refuses anything else, since its posing and placement assume exactly this.
namespace vrel::ui::gauge_shape {

// The fill model: one group of 102 vertices and 100 triangles, 31 frames
// forming the one scene "Frame", one embedded 256 x 8 RGB888 skin that every
// triangle uses.
inline constexpr std::uint32_t fill_source_vertices = 102;
inline constexpr std::uint32_t fill_triangles = 100;
inline constexpr std::uint32_t fill_indices = 3 * fill_triangles;
inline constexpr std::uint32_t fill_frames = 31;
inline constexpr std::string_view fill_scene = "Frame";
inline constexpr std::uint8_t fill_skin_type = 4;
inline constexpr std::int32_t fill_skin_width = 256;
inline constexpr std::int32_t fill_skin_height = 8;

// The needle: a 32-bit TGA of 156 x 25 pixels.
inline constexpr std::uint32_t needle_width = 156;
inline constexpr std::uint32_t needle_height = 25;
inline constexpr std::uint32_t needle_depth = 32;
inline constexpr float needle_sprite_width = 156.0f;
inline constexpr float needle_sprite_height = 25.0f;

// Where the gauge sits in the HUD camera's view space. The fill lies turned
// by tilt 180 and roll 180 at a fixed x; its y and z are the authored
// offsets of each canvas tier (taken as Var) less fixed raw bases.
inline constexpr float fill_x = 141.2548828125f;
inline constexpr std::int32_t fill_y_base = 64751;
inline constexpr std::int32_t fill_z_base = 40704;
inline constexpr std::array<double, canvas_tier_count> fill_y_offset{0.0, -0.123, 0.0, 0.0};
inline constexpr std::array<double, canvas_tier_count> fill_z_offset{0.125, 0.001, 0.0, 0.0};
inline constexpr std::array<double, 3> fill_angles{0.0, 180.0, 180.0};  // pan, tilt, roll

// The needle turns by its roll about a fixed point, seen from behind (pan 180).
inline constexpr double needle_pan = 180.0;
inline constexpr std::array<float, 3> needle_position{876.0f, -401.0f, -251.0f};
inline constexpr std::int32_t needle_rest_roll = 51200;  // 50 degrees

// How both meshes draw among the quads.
inline constexpr std::int32_t fill_layer = 1;
inline constexpr std::uint32_t fill_sequence = 0x10050;
inline constexpr std::int32_t needle_layer = 5;
inline constexpr std::uint32_t needle_sequence = 0x10047;
inline constexpr std::uint32_t fill_source_flags = 0x08000000;
inline constexpr std::uint32_t needle_source_flags = 0x08001000;
inline constexpr std::uint8_t cull_none = 1;
inline constexpr std::uint8_t cull_counter_clockwise = 3;
inline constexpr float color_multiplier = 2.0f;
inline constexpr float material_alpha_percent = 50.0f;
inline constexpr std::uint32_t needle_runtime_bits = 0x40000;

}  // namespace vrel::ui::gauge_shape
