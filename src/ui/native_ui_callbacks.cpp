// The menu's latched feedback turned into effects on the game: sounds, mouse
// mode, the menu settings as the game's variables, master volume, music and
// video stops and the return to the menu.
#include <string_view>

#include "game/game_context.hpp"
#include "game/shared_state.hpp"
#include "ui/native_ui_impl.hpp"

namespace vrel::ui {
namespace {

using physics::Var;

// A cue's volume in percent: the button clicks are quieter than the rest.
Var cue_volume(std::string_view cue) {
    if (cue == "ses_buton_1") return Var(61440);
    if (cue == "buton_0_wav" || cue == "buton_1_wav" || cue == "buton_2_wav") return Var(51200);
    return Var(102400);
}

// A whole menu setting as the game's variable; every int the range admits is
// exact in single precision, so this is the value times 1024, truncated.
Var setting_var(std::int32_t value) {
    return Var::from_float(static_cast<float>(value));
}

}  // namespace

void NativeUi::Impl::apply_callbacks(game::GameContext& context) {
    game::SharedState& shared = context.shared;
    for (std::string_view cue = menu.take_sound(); !cue.empty(); cue = menu.take_sound())
        context.sound(cue, cue_volume(cue), false);
    if (const auto mode = menu.take_mouse_mode_write()) shared.mouse_mode = Var(*mode);

    const UiSettings& s = menu.settings;
    shared.menu_volume = setting_var(s.volume);
    shared.menu_gamma = setting_var(s.brightness);
    if (brightness_changed) {
        // The session sees the cleared flag and decodes the gamma ramp again.
        shared.gamma_corrected_active = false;
        brightness_changed = false;
    }
    shared.menu_settings_flag = setting_var(s.flag);
    shared.car_color = setting_var(s.colour);
    shared.selected_ghost = setting_var(s.ghost_choice);
    context.audio.set_master_volume(static_cast<float>(s.volume));

    if (menu.take_video_stop_request()) video_stopped = true;
    if (menu.take_music_stop_request()) context.stop_music();
    if (menu.take_results_hud_restore()) hud.restore_source_panels(shared);
    if (menu.take_menu_return_view_flags() != 0) {
        context.audio.stop(shared.street_sound);
        shared.street_sound = 0;
        context.stop_music();
        shared.camera_no_particle = true;
        shared.camera_no_shader = true;
        shared.bloom_camera_no_shader = true;
        shared.bloom_camera_no_particle = true;
    }
}

}  // namespace vrel::ui
