#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "game/shared_state.hpp"
#include "physics/native_numeric.hpp"
#include "ui/canvas_tier.hpp"
#include "ui/hud_panel.hpp"

// The race HUD as the source game authored it: where its panels and texts
// sit on the 1024 x 768 reference canvas, their layers and sequences, the
// per-tier pixel corrections of its texts, and the constants of its needle,
// light and turbo bar.
namespace vrel::ui::hud {

using physics::Var;
using Flag = NativeHud::Flag;

constexpr std::uint32_t seq(std::uint32_t high, std::uint32_t low) {
    return high * 65536u + low;
}

// Where a panel's corner lies along one axis.
enum class Place : std::uint8_t {
    origin,    // 0
    far_edge,  // the canvas width or height minus one
    source,    // a reference-canvas coordinate times the tier's scale
    light,     // the checkpoint light's sliding offset
};

// Which of the HUD's images a panel shows.
enum class PanelImage : std::uint8_t { taban, bakla, turbo, time_right, time_left, checkpoint };

struct PanelRow {
    PanelImage image;
    Place x_place;
    std::int32_t x = 0;  // reference pixels, for Place::source
    Place y_place;
    std::int32_t y = 0;
    bool mirror_x = false;  // the scale is negated, so the image hangs left of (above) its corner
    bool mirror_y = false;
    std::int32_t layer = 0;
    std::uint32_t sequence = 0;
    Flag shown_by;
};

// Panels 48 to 53 in id order.
inline constexpr std::array<PanelRow, NativeHud::hud_panel_count> panels{{
    {PanelImage::taban, Place::far_edge, 0, Place::far_edge, 0, true, true, 3, seq(1, 37), Flag::speed_base},
    {PanelImage::bakla, Place::far_edge, 0, Place::far_edge, 0, true, true, 2, seq(1, 44), Flag::speed_ring},
    {PanelImage::turbo, Place::source, 820, Place::source, 734, false, false, 2, seq(1, 58), Flag::turbo_bar},
    {PanelImage::time_right, Place::far_edge, 0, Place::origin, 0, true, false, 2, seq(1, 127), Flag::right_time_panel},
    {PanelImage::time_left, Place::origin, 0, Place::origin, 0, false, false, 2, seq(1, 134), Flag::left_time_panel},
    {PanelImage::checkpoint, Place::source, 325, Place::light, 0, false, false, 2, seq(1, 226), Flag::checkpoint_light},
}};

inline constexpr std::size_t turbo_panel = 2;
inline constexpr std::size_t light_panel = 5;

// Panel indices in drawing order; the turbo bar only while the gauge shows.
inline constexpr std::array<std::size_t, NativeHud::hud_panel_count> panel_draw_order{1, 2, 3, 4, 5, 0};

// The per-tier correction, in source pixels, that a text row adds.
enum class Offset : std::uint8_t { none, name, time, lap };

inline constexpr std::array<std::int32_t, canvas_tier_count> name_offset{1, 1, 0, 1};
inline constexpr std::array<std::int32_t, canvas_tier_count> time_offset{1, 0, 0, 0};
inline constexpr std::array<std::int32_t, canvas_tier_count> lap_offset{1, 1, 0, 0};
inline constexpr std::array<std::int32_t, canvas_tier_count> speed_x_offset{0, 2, 1, 0};
inline constexpr std::array<std::int32_t, canvas_tier_count> speed_y_offset{0, 2, 0, 0};
inline constexpr std::array<std::int32_t, canvas_tier_count> gear_x_offset{1, 2, 1, 1};
inline constexpr std::array<std::int32_t, canvas_tier_count> gear_y_offset{0, 1, 0, 0};

// The time-font texts, drawn on layer 3 in this order.
struct TextRow {
    Flag shown_by;
    std::string game::SharedState::*text;
    std::int32_t x = 0;  // reference pixels
    std::int32_t y = 0;
    Offset offset;
    std::uint32_t sequence = 0;
};

inline constexpr std::int32_t text_layer = 3;
inline constexpr std::array<TextRow, 6> texts{{
    {Flag::player_name_text, &game::SharedState::player_name, 18, 5, Offset::name, seq(1, 195)},
    {Flag::record_time_text, &game::SharedState::record_text, 18, 31, Offset::time, seq(1, 211)},
    {Flag::record_name_text, &game::SharedState::race_text, 880, 5, Offset::name, seq(1, 145)},
    {Flag::race_time_text, &game::SharedState::time_text, 880, 31, Offset::time, seq(1, 162)},
    {Flag::lap_text, &game::SharedState::lap_text, 880, 56, Offset::lap, seq(1, 178)},
    {Flag::split_text, &game::SharedState::split_text, 377, 5, Offset::none, seq(1, 236)},
}};

// The digital readouts, centred and narrow on layer 4.
inline constexpr std::int32_t readout_layer = 4;
inline constexpr std::int32_t readout_x = 915;
inline constexpr std::int32_t speed_y = 697;
inline constexpr std::int32_t gear_y = 603;
inline constexpr std::uint32_t speed_sequence = seq(1, 94);
inline constexpr std::uint32_t gear_sequence = seq(1, 112);

// The needle: at rest at 50 degrees, turned down by 0.7998 degrees (raw 819
// of 1024) per unit of speed, closing half the gap a whole tick, never below
// a floor that trembles 3 degrees under -230.
inline constexpr Var needle_rest{51200};
inline constexpr Var needle_floor{-235520};
inline constexpr std::int64_t needle_per_speed = 819;
inline constexpr Var needle_rate{512};
inline constexpr Var wobble_depth{3072};
inline constexpr Var wobble_rate{107436};  // 104.918 degrees a tick
inline constexpr Var full_turn{368640};

// The checkpoint light slides 39 reference pixels in and out at 25 % a tick
// and holds for about three seconds (raw 2133 of 1024 percent a tick).
inline constexpr Var full_percent{102400};
inline constexpr Var light_travel{39936};
inline constexpr Var light_slide_rate{25600};
inline constexpr Var light_hold_rate{2133};
inline constexpr std::int32_t first_light_checkpoint = 1;
inline constexpr std::int32_t last_light_checkpoint = 9;

// The turbo bar: the turbo amount over 300 is its width as a share of the
// image (186 reference pixels), hidden below about one pixel.
inline constexpr Var turbo_full{307200};
inline constexpr Var turbo_width{190464};
inline constexpr std::int32_t turbo_min_raw = 1023;

}  // namespace vrel::ui::hud
