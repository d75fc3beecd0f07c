/*
 * Turns one update's pointer and keyboard input into menu actions. press_edge reduces the pointer
 * button to an edge code (1 on press, 2 on release, 0 otherwise), remembered in pointer_held.
 * input then moves Tab focus, hit-tests the topmost panel and its buttons, dispatches the hit to
 * activate, handles the drawn graphics button, and finally applies Enter and the arrow keys.
 * Button states use 2 for held or pressed, -2 for released and -3 for hovered. On the second pass
 * only, finish_ui_pass copies them into the _before arrays the drawing reads and decays them one
 * step toward zero.
 */
#include <algorithm>

#include "ui/menu_panel.hpp"
#include "ui/menu_tables.hpp"

namespace vrel::ui {

using physics::Var;

namespace {

// The pointer in Var, truncated toward zero; out of range throws "Original
// Q10 property exceeds supported signed range".
physics::ScriptVec pointer_var(const MenuInput& in) {
    return physics::body_source({static_cast<double>(in.x), static_cast<double>(in.y), 0.0});
}

std::int32_t toward_zero(std::int32_t state) {
    // Decays a state by one toward zero. A hover of -3 becomes -2, then -1, then 0 over three
    // second passes; 2 goes to 1, then 0.
    return state > 0 ? state - 1 : state < 0 ? state + 1 : 0;
}

std::int32_t whole_units(Var v) {
    // A right shift by 10 gives whole units rounded down: raw 1536 is 1, and raw -1 is -1.
    return v.raw() >> 10;
}

bool is_menu_screen(MenuPanel::Screen s) {
    // Screens numbered up to 6 are the menu screens, matching the panel mapping in draw_screen.
    return static_cast<std::int32_t>(s) <= 6;
}

}  // namespace

bool MenuPanel::actionable() const {
    // Input acts only at rest on a visible menu or overlay, and on results only once they are
    // ready.
    if (curtain != menu::resting) return false;
    if (screen == Screen::Hidden || screen == Screen::Race || screen == Screen::Help) return false;
    return screen != Screen::Results || finish_ready;
}

int MenuPanel::press_edge(const MenuInput& in) {
    if (!in.pointer_enabled) return 0;
    // Both passes of an update carry the same press; only the first sees its edge.
    int edge = 0;
    // A release is reported once, when held goes false. A press is reported only from a non-held
    // start.
    if (pointer_held)
        edge = in.held ? 0 : 2;
    else
        edge = in.pressed ? 1 : 0;
    pointer_held = in.held;
    return edge;
}

int MenuPanel::observe_pointer(const MenuInput& in) {
    // Runs the same edge logic, so calling it consumes the edge that input would otherwise see.
    return press_edge(in);
}

game::UiCommand MenuPanel::input(const MenuInput& in) {
    const int edge = press_edge(in);
    const physics::ScriptVec pointer = pointer_var(in);
    pointer_x = pointer.x;
    pointer_y = pointer.y;
    // The edge is taken before anything else, so it is computed once per call from the previous
    // pointer_held.
    initialize_source_panels();

    const int graphics = hit_graphics(in);
    hovered = -1;

    bool keyboard_only = false;
    if (actionable()) {
        build_buttons(screen, canvas_x(menu::rest_x));
        if (in.tab && focus_count > 0) {
            const auto count = static_cast<std::int32_t>(focus_count);
            if (in.shift)
                focus = focus > 0 ? focus - 1 : count - 1;
            else
                focus = (focus + 1) % count;
            cue(is_menu_screen(screen) ? menu::cue_menu_hover : menu::cue_overlay_hover);
        }
        // With the pointer off on an actionable screen, only the keyboard section below runs. With
        // the pointer off elsewhere, the call ends with no command.
        keyboard_only = !in.pointer_enabled;
    }

    if (!keyboard_only) {
        if (!in.pointer_enabled) return UiCommand::None;
        previous_pointer_panel = pointer_panel;
        pointer_panel = select_source_panel(in);
        SourceDispatch r;
        if (pointer_panel >= 0) {
            r = dispatch_source_panel(static_cast<std::size_t>(pointer_panel), in, edge);
            // If the top panel has nothing under the pointer, the previous panel gets the input.
            // That call resets its buttons when none is hit there either.
            if (!r.handled && previous_pointer_panel >= 0 && previous_pointer_panel != pointer_panel)
                r = dispatch_source_panel(static_cast<std::size_t>(previous_pointer_panel), in, edge);
        } else if (previous_pointer_panel >= 0) {
            // The panel just left resets its buttons unless one still lies under the pointer.
            r = dispatch_source_panel(static_cast<std::size_t>(previous_pointer_panel), in, edge);
        }
        // A source button that activated ends the call, so the graphics button and the keys are
        // not also handled.
        if (r.activated) return r.command;

        if (graphics == -1) {
            graphics_state = 0;
        } else {
            hovered = graphics;
            // The graphics button mirrors dispatch_source_panel's states. A press opens graphics
            // through activate and returns no command.
            if (edge == 1) {
                focus = graphics;
                activate(Action::OpenGraphics, screen, parent_screen);
                graphics_state = 2;
                return UiCommand::None;
            }
            if (edge == 2) {
                graphics_state = -2;
            } else if (in.held) {
                graphics_state = 2;
            } else {
                // The hover cue plays only on the first hovered update, while the state is still
                // 0.
                if (graphics_state == 0) cue(is_menu_screen(screen) ? menu::cue_menu_hover : menu::cue_overlay_hover);
                graphics_state = -3;
            }
        }
    }

    if (!actionable()) return UiCommand::None;
    // Enter activates the focused button when focus lies within the built buttons.
    if (in.enter && focus >= 0 && static_cast<std::uint64_t>(focus) < focus_count)
        return activate(focus_buttons[static_cast<std::size_t>(focus)].action, screen, parent_screen);
    if (screen == Screen::Colour) {
        if (in.left) return activate(Action::PreviousColour, Screen::Colour, parent_screen);
        if (in.right) return activate(Action::NextColour, Screen::Colour, parent_screen);
    } else if (screen == Screen::Settings && focus >= 0 && focus <= 3) {
        // On settings, focus 0 and 1 steer volume, and 2 and 3 steer brightness.
        const bool brightness = focus >= 2;
        if (in.left)
            return activate(brightness ? Action::BrightnessDown : Action::VolumeDown, Screen::Settings, parent_screen);
        if (in.right)
            return activate(brightness ? Action::BrightnessUp : Action::VolumeUp, Screen::Settings, parent_screen);
    }
    return UiCommand::None;
}

int MenuPanel::select_source_panel(const MenuInput& in) const {
    if (!in.pointer_enabled || !panels_ready) return -1;
    const physics::ScriptVec pointer = pointer_var(in);
    // The pointer is clamped one unit inside the canvas, and panel edges count as inside.
    const Var px = std::clamp(pointer.x, Var(0), canvas_width() - Var(1024));
    const Var py = std::clamp(pointer.y, Var(0), canvas_height() - Var(1024));
    int best = -1;
    std::int32_t best_layer = 0;
    std::uint32_t best_sequence = 0;
    for (std::size_t id = 0; id < panel_count; ++id) {
        const SourcePanelPlacement p = source_panel(id);
        // A panel that was active on the previous pass still takes hits after it stops being
        // visible.
        if (!p.visible && !panel_active[id]) continue;
        if (px < p.x || px > p.x + p.width * p.scale_x || py < p.y || py > p.y + p.height * p.scale_y) continue;
        // The panel drawn on top: highest layer, then the smaller sequence.
        if (best < 0 || p.layer > best_layer || (p.layer == best_layer && p.sequence < best_sequence)) {
            best = static_cast<int>(id);
            best_layer = p.layer;
            best_sequence = p.sequence;
        }
    }
    return best;
}

int MenuPanel::hit_native_button(std::size_t panel, const MenuInput& in) const {
    if (!in.pointer_enabled || !in.inside) return -1;
    const SourcePanel& record = panels.at(panel);
    if (record.button_count == 0) return -1;
    const SourcePanelPlacement p = source_panel(panel);
    const physics::ScriptVec pointer = pointer_var(in);
    const Var px = std::clamp(pointer.x, Var(0), canvas_width() - Var(1024));
    const Var py = std::clamp(pointer.y, Var(0), canvas_height() - Var(1024));
    // Local coordinates are whole units from the panel origin. Button bounds come from the pressed
    // image's size scaled with the panel, and the first button containing the point wins.
    const std::int32_t lx = whole_units(px - p.x);
    const std::int32_t ly = whole_units(py - p.y);
    for (std::size_t b = 0; b < record.button_count; ++b) {
        const SourceButton& button = record.buttons[b];
        const assets::Image& picture = resources.images.at(source_button_image(panel, b, 2));
        const std::int32_t bx = whole_units(Var::from_float(static_cast<float>(button.x)) * p.scale_x);
        const std::int32_t by = whole_units(Var::from_float(static_cast<float>(button.y)) * p.scale_y);
        const std::int32_t bw = whole_units(Var::from_float(static_cast<float>(picture.width)) * p.scale_x);
        const std::int32_t bh = whole_units(Var::from_float(static_cast<float>(picture.height)) * p.scale_y);
        if (bx <= lx && lx <= bx + bw && by <= ly && ly <= by + bh) return static_cast<int>(b);
    }
    return -1;
}

std::pair<int, int> MenuPanel::source_pointer_target(const MenuInput& in) const {
    // Repeats input's choice without changing state: the topmost panel's button, or else a button
    // on the panel the pointer was last over.
    if (!in.pointer_enabled) return {-1, -1};
    const int p = select_source_panel(in);
    if (p >= 0) {
        const int b = hit_native_button(static_cast<std::size_t>(p), in);
        if (b >= 0) return {p, b};
    }
    if (pointer_panel >= 0 && pointer_panel != p) {
        const int b = hit_native_button(static_cast<std::size_t>(pointer_panel), in);
        if (b >= 0) return {pointer_panel, b};
    }
    return {-1, -1};
}

MenuPanel::SourceDispatch MenuPanel::dispatch_source_panel(std::size_t panel, const MenuInput& in, int edge) {
    const int hit = hit_native_button(panel, in);
    SourcePanel& record = panels.at(panel);
    if (record.button_count == 0) return {};
    auto& states = button_state.at(panel);
    // Buttons before the hit, or all of them when nothing is hit, are reset; buttons after the hit
    // keep their states.
    const std::size_t reset = hit < 0 ? record.button_count : static_cast<std::size_t>(hit);
    for (std::size_t b = 0; b < reset; ++b) states[b] = 0;
    if (hit < 0) return {};

    const SourceButton& button = record.buttons[static_cast<std::size_t>(hit)];
    std::int32_t& state = states[static_cast<std::size_t>(hit)];
    const bool active = panel == active_panel(screen);
    if (active && button.focus_order >= 0) hovered = button.focus_order;
    if (edge == 1) {
        // A press on a button with no action shows it pressed but reports it as not activated.
        if (button.action == Action::None) {
            state = 2;
            return {UiCommand::None, true, false};
        }
        // Focus follows a click only on the screen's active panel.
        if (active && button.focus_order >= 0) focus = button.focus_order;
        const UiCommand command = activate(button.action, record.screen, record.parent_screen);
        state = 2;
        return {command, true, true};
    }
    if (edge == 2) {
        state = -2;
    } else if (in.held) {
        state = 2;
    } else {
        // The hover callback fires only when the button was idle, so it does not repeat while the
        // pointer stays on it.
        if (state == 0) hover_callback(button.hover_callback);
        state = -3;
    }
    return {UiCommand::None, true, false};
}

void MenuPanel::hover_callback(HoverCallback kind) {
    switch (kind) {
        case HoverCallback::MenuHover:
            cue(menu::cue_menu_hover);
            break;
        case HoverCallback::OverlayHover:
            cue(menu::cue_overlay_hover);
            break;
        case HoverCallback::LocalGhostHover:
            // The ghost hint chosen here is cleared by animate_backdrop when the pointer leaves
            // its box.
            ghost_image = 2;
            cue(menu::cue_menu_hover);
            break;
        case HoverCallback::NoGhostHover:
            ghost_image = 3;
            cue(menu::cue_menu_hover);
            break;
        case HoverCallback::NoHover:
        case HoverCallback::ServerHover:
            break;
    }
}

int MenuPanel::hit_graphics(const MenuInput& in) const {
    if (!in.pointer_enabled || !in.inside || curtain != menu::resting) return -1;
    if (screen == Screen::Hidden || screen == Screen::Race) return -1;
    if (screen == Screen::Results && !finish_ready) return -1;
    // The focus buttons must have been built for the current screen, and the test uses the
    // unclamped pointer.
    if (buttons_screen != screen || focus_count == 0) return -1;
    for (std::size_t i = 0; i < focus_count; ++i) {
        const FocusButton& b = focus_buttons[i];
        if (b.action != Action::OpenGraphics) continue;
        if (b.x <= in.x && in.x <= b.x + b.width && b.y <= in.y && in.y <= b.y + b.height) return static_cast<int>(i);
    }
    return -1;
}

bool MenuPanel::would_open_graphics(const MenuInput& in) const {
    // Predicts, without changing any state, whether this input would open graphics on the settings
    // or pause screen.
    if (continuation != UiCommand::None || curtain != menu::resting) return false;
    if (screen != Screen::Settings && screen != Screen::Pause) return false;
    if (buttons_screen != screen) return false;
    if (in.pointer_enabled && !pointer_held && in.pressed) {
        const auto [panel, button] = source_pointer_target(in);
        // A press on a source button with an action wins, as it does in input.
        if (panel >= 0 && button >= 0 &&
            panels.at(static_cast<std::size_t>(panel)).buttons.at(static_cast<std::size_t>(button)).action !=
                Action::None)
            return false;
        if (hit_graphics(in) >= 0) return true;
    }
    std::int32_t f = focus;
    // Tab is applied before Enter, matching input's order.
    if (in.tab) {
        if (focus_count == 0) return false;
        const auto count = static_cast<std::int32_t>(focus_count);
        f = in.shift ? (f > 0 ? f - 1 : count - 1) : (f + 1) % count;
    }
    return in.enter && f >= 0 && static_cast<std::uint64_t>(f) < focus_count &&
           focus_buttons[static_cast<std::size_t>(f)].action == Action::OpenGraphics;
}

void MenuPanel::finish_ui_pass(UiPass pass) {
    // Only the second pass ages states, so states set in the first pass survive into the second.
    if (pass != UiPass::Second) return;
    if (curtain == menu::resting && (screen == Screen::Settings || screen == Screen::Pause)) {
        // The graphics button's state belongs to panel 25 on settings and 43 on pause. It resets
        // if that panel was not active on the last pass.
        const std::size_t panel = screen == Screen::Settings ? 25 : 43;
        if (!panel_active[panel]) {
            graphics_state = graphics_before = 0;
        } else {
            graphics_before = graphics_state;
            graphics_state = toward_zero(graphics_state);
        }
    }
    for (std::size_t id = 0; id < panel_count; ++id) {
        const SourcePanelPlacement p = source_panel(id);
        if (p.visible && panels[id].button_count > 0) {
            for (std::size_t b = 0; b < panels[id].button_count; ++b) {
                // States are decayed only for panels that were active on the last pass. A panel
                // that has just become visible starts with all its buttons at 0.
                if (panel_active[id]) {
                    button_state_before[id][b] = button_state[id][b];
                    button_state[id][b] = toward_zero(button_state[id][b]);
                } else {
                    button_state_before[id][b] = button_state[id][b] = 0;
                }
            }
        }
        // Visibility is recorded after the loop, so the next pass can tell a newly shown panel.
        panel_active[id] = p.visible;
    }
}

}  // namespace vrel::ui
