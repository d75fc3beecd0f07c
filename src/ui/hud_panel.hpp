#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "game/frame_input.hpp"
#include "physics/native_numeric.hpp"
#include "ui/menu_panel.hpp"
#include "ui/painter.hpp"
#include "ui/resources.hpp"

namespace vrel::game {
struct SharedState;
}

namespace vrel::ui {

// The source game's race HUD: the speed panel with its digits and gear, the
// turbo bar, the two time panels with names, times and lap, and the
// checkpoint light that slides in while a ghost record plays. It follows the
// shared state once per update, turns the speed into the needle angle the
// gauge meshes read, and hands its six panels to the menu for picking.
class NativeHud {
public:
    using Var = physics::Var;

    static constexpr std::size_t flag_count = 16;
    static constexpr std::size_t hud_panel_count = 6;
    static constexpr std::size_t max_speed_text = 32;

    // The elements the 16 visibility flags show; the gauge meshes read the
    // two mesh flags.
    enum Flag : std::size_t {
        lap_text = 0,
        race_time_text = 1,
        record_name_text = 2,
        record_time_text = 3,
        player_name_text = 4,
        right_time_panel = 5,
        left_time_panel = 6,
        gear_letter = 7,
        speed_digits = 8,
        turbo_bar = 9,
        speed_ring = 10,
        speed_base = 11,
        fill_mesh_hidden = 12,
        needle_mesh_hidden = 13,
        split_text = 14,
        checkpoint_light = 15,
    };

    // The checkpoint light's motion.
    enum LightState : std::int32_t { idle = 0, sliding_in = 1, holding = 2, sliding_out = 3 };

    explicit NativeHud(Resources& resources);

    void update(const game::SharedState& state, game::FrameTiming timing);
    void draw(Painter& painter) const;
    // The six panels (ids 48 to 53) brought up to date; the menu keeps a span of them.
    const SourcePanelPickState* source_panels() const;
    void refresh_source_panels() const;
    void sync_source_visibility(const game::SharedState& state);
    // Puts back the visibility saved at the last context change and tells the
    // shared state which HUD parts show again.
    void restore_source_panels(game::SharedState& state);

    std::string_view speed() const { return {speed_text.data(), static_cast<std::size_t>(speed_length)}; }

    // ---- State; the interface, the gauges and the tests read it as it stands.
    const game::SharedState* state = nullptr;
    Resources& resources;
    std::uint32_t taban_image = 0;
    std::uint32_t bakla_image = 0;
    std::uint32_t turbo_image = 0;
    std::uint32_t time_right_image = 0;
    std::uint32_t time_left_image = 0;
    std::uint32_t checkpoint_red_image = 0;
    std::uint32_t checkpoint_green_image = 0;
    std::uint32_t digital_font = 0;
    std::uint32_t time_font = 0;
    std::array<char, max_speed_text> speed_text{'0'};
    std::uint64_t speed_length = 1;
    char gear_char = 'N';
    Var last_gear;
    bool started = false;
    bool hold = false;
    bool visibility_ready = false;
    bool last_gauge_byte = true;
    bool turbo_enabled = true;
    Var turbo_scale{1024};
    Var needle_angle{51200};
    Var needle_floor{-235520};
    Var wobble_phase;
    std::uint64_t last_marker = 0;
    std::int32_t light_state = idle;
    Var light_timer;
    Var light_offset;
    bool light_green = false;
    std::array<bool, flag_count> visible{};
    std::array<bool, flag_count> saved_visible{};
    std::uint64_t last_context = 0;
    mutable std::array<SourcePanelPickState, hud_panel_count> panels{};
    mutable std::array<std::uint32_t, hud_panel_count> panel_images{};

private:
    std::size_t tier() const;
    void reset_readouts();
    void clear_light();
    void advance_light(Var step);
    void compute_readouts(const game::SharedState& state, Var step);
    void set_speed_text(std::int64_t whole);
};

}  // namespace vrel::ui
