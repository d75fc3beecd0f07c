/*
 * Builds each tier's scale factors and scaled source coordinates as Var values, passing every
 * number through single precision first. Each result therefore matches the source game's stored
 * floats.
 */
#include "ui/canvas_scale.hpp"

namespace vrel::ui {

physics::Var var_through_single(double value) {
    return physics::Var::from_float(static_cast<float>(value));
}

physics::Var scale_x(std::size_t tier) {
    // std::array::at throws std::out_of_range for a tier of canvas_tier_count or above.
    return physics::Var::from_float(source_scale_x.at(tier));
}

physics::Var scale_y(std::size_t tier) {
    return physics::Var::from_float(source_scale_y.at(tier));
}

physics::Var canvas_x(std::size_t tier, double coordinate) {
    const physics::Var scale = scale_x(tier);
    return scale * var_through_single(coordinate);
}

physics::Var canvas_y(std::size_t tier, double coordinate) {
    const physics::Var scale = scale_y(tier);
    return scale * var_through_single(coordinate);
}

}  // namespace vrel::ui
