// The facade's per-update operations in the session's order: the menu's
// continuations, the update with the menu music and video, and the two input passes.
#include <string_view>

#include "game/game_context.hpp"
#include "game/shared_state.hpp"
#include "ui/native_ui_impl.hpp"

namespace vrel::ui {
namespace {

using physics::Var;

constexpr std::string_view menu_music = "muzik_menu_ses";
constexpr Var menu_music_volume{71680};  // 70 %
constexpr Var pulse_limit{819200};       // 800.0

}  // namespace

bool NativeUi::Impl::graphics_open() const {
    return graphics.visible;
}

game::UiCommand NativeUi::Impl::advance_continuations(game::GameContext& context, game::FrameTiming timing) {
    hud.sync_source_visibility(context.shared);
    // The video starts over when the menu's opening wait ends, so it always opens on its first frame.
    if (menu.curtain == 0 && menu.due != 0.0 && timing.seconds >= menu.due) {
        video.restart();
        menu.pulse_phase = context.random(pulse_limit);
        video_playing = true;
        video_stopped = false;
        video_started = timing.seconds;
    }
    menu.update(context.shared, timing);
    apply_callbacks(context);
    return menu.take_continuation_command();
}

void NativeUi::Impl::update(game::GameContext& context, game::FrameTiming timing) {
    apply_callbacks(context);
    menu.synchronize(context.shared, timing);
    apply_callbacks(context);

    // The gauge meshes read the needle through the shared state.
    hud.update(context.shared, timing);
    context.shared.gauge_needle_roll = hud.needle_angle;
    gauges.update(context.shared, hud.visible);

    const bool visible = menu.menu_visible();
    if (visible && !menu_was_visible) {
        video_playing = false;
        context.shared.music_sound = context.sound(menu_music, menu_music_volume, true);
    }
    menu_was_visible = visible;

    if (menu.menu_art && video_playing && !video_stopped &&
        video.update(timing.seconds - video_started, resources.images.at(video_image)))
        ++resources.revisions.at(video_image);
    compose(context.shared);
}

game::UiCommand NativeUi::Impl::input(const MenuInput& in, UiPass pass) {
    last_input = in;
    const bool open = graphics_open();
    if (pass == UiPass::First) {
        graphics_held = open;
        if (open) {
            menu.observe_pointer(in);
            graphics.input(in);
            menu.finish_ui_pass(UiPass::First);
            return game::UiCommand::None;
        }
    } else if (open || graphics_held) {
        menu.observe_pointer(in);
        menu.finish_ui_pass(UiPass::Second);
        return game::UiCommand::None;
    }

    // A key press acts in the first pass only; the pointer and shift stay for both.
    MenuInput keys = in;
    if (pass == UiPass::Second) {
        keys.tab = false;
        keys.enter = false;
        keys.left = false;
        keys.right = false;
        keys.escape = false;
        keys.escape_released = false;
    }
    const std::int32_t brightness = menu.settings.brightness;
    const game::UiCommand command = menu.input(keys);
    if (menu.settings.brightness != brightness) brightness_changed = true;
    if (menu.take_graphics_open_request()) graphics.open();
    menu.finish_ui_pass(pass);
    return command;
}

}  // namespace vrel::ui
