#pragma once

#include <array>
#include <cstddef>

#include "physics/native_numeric.hpp"
#include "ui/canvas_tier.hpp"

// The source game laid its menus and HUD out on a 1024 x 768 canvas; these
// turn its coordinates into canvas units of a tier as exact Var products.
namespace vrel::ui {

// The scale factors by tier as the source game stored them (single
// precision): 0.781 becomes raw 799 and 1.334 raw 1366 as Var, not 800 and 1365.
inline constexpr std::array<float, canvas_tier_count> source_scale_x{0.625f, 0.781f, 1.0f, 1.25f};
inline constexpr std::array<float, canvas_tier_count> source_scale_y{0.625f, 0.781f, 1.0f, 1.334f};

// A number as the source game stored it: narrowed to single precision, then
// converted to Var (0.781 gives raw 799, 1.334 raw 1366). Throws like
// Var::from_float.
physics::Var var_through_single(double value);

// The tier's scale factors as Var (sx and sy of the layout rules).
physics::Var scale_x(std::size_t tier);
physics::Var scale_y(std::size_t tier);

// A source coordinate (taken through single precision) times the tier's
// scale. Throws std::out_of_range "Original var conversion exceeds supported
// signed range" for a value that is not finite or does not fit.
physics::Var canvas_x(std::size_t tier, double coordinate);
physics::Var canvas_y(std::size_t tier, double coordinate);

}  // namespace vrel::ui
