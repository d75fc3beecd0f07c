/*
 * Maps menu screens to their focusable buttons and carries out what each button does. focus_rows
 * picks a screen's constant row table, and build_buttons turns those rows into focus_buttons at
 * canvas positions. activate applies a button's Action: it changes a setting, opens a question
 * overlay, or starts a curtain transition that carries a UiCommand. Only ResumeGame returns its
 * command directly; the other actions return None and leave any command in pending_command.
 */
#include <algorithm>
#include <array>
#include <span>

#include "ui/menu_panel.hpp"
#include "ui/menu_tables.hpp"

namespace vrel::ui {

using physics::Var;

namespace {

using Screen = MenuPanel::Screen;
using Action = MenuPanel::Action;

// How a focus row is placed: in the screen's button column, offset from it,
// or at an absolute source position; the graphics rectangle has a size.
enum class Place : std::uint8_t { Column, Offset, Absolute, ColumnRectangle, AbsoluteRectangle };

// One focusable button: its art row, how it is placed, its source-pixel position, its action and,
// for the graphics rectangle, a size. Column and Offset y values are added to the screen's base y;
// Absolute y values and a ColumnRectangle's y are not.
struct FocusRow {
    int art = 0;  // button art row; -1 for the graphics rectangle
    Place place = Place::Column;
    double x = 0.0;
    double y = 0.0;
    Action action = Action::None;
    double width = 0.0;
    double height = 0.0;
};

using A = Action;
using P = Place;

// The main menu buttons are stacked 50 source pixels apart down the column.
constexpr std::array<FocusRow, 5> main_rows{{
    {0, P::Column, 0, 0, A::NewGame},
    {1, P::Column, 0, 50, A::OpenSettings},
    {2, P::Column, 0, 100, A::OpenScores},
    {3, P::Column, 0, 150, A::OpenCredits},
    {4, P::Column, 0, 200, A::OpenExit},
}};
// Offset rows sit 219 source pixels right of the column, at the height of the row before them.
constexpr std::array<FocusRow, 4> colour_rows{{
    {7, P::Column, 0, 100, A::PreviousColour},
    {8, P::Offset, 219, 100, A::NextColour},
    {6, P::Column, 0, 200, A::Forward},
    {5, P::Column, 0, 300, A::Back},
}};
// The ghost rows' art follows the choice; see build_buttons.
constexpr std::array<FocusRow, 4> ghost_rows{{
    {9, P::Column, 0, 220, A::LocalGhost},
    {10, P::Column, 0, 270, A::NoGhost},
    {11, P::Column, 0, 320, A::StartRace},
    {5, P::Column, 0, 420, A::Back},
}};
// The graphics rectangle's y of 339.2 is absolute and is not added to the column base.
constexpr std::array<FocusRow, 6> settings_rows{{
    {7, P::Column, 0, 150, A::VolumeDown},
    {8, P::Offset, 219, 150, A::VolumeUp},
    {7, P::Column, 0, 250, A::BrightnessDown},
    {8, P::Offset, 219, 250, A::BrightnessUp},
    {5, P::Column, 0, 300, A::Back},
    {-1, P::ColumnRectangle, 0, 339.2, A::OpenGraphics, 330, 35.2},
}};
constexpr std::array<FocusRow, 1> back_rows{{
    {5, P::Column, 0, 424, A::Back},
}};
// The second Back sits 178 pixels right of QuitGame; both Back rows act the same.
constexpr std::array<FocusRow, 3> exit_rows{{
    {12, P::Column, 0, 150, A::QuitGame},
    {13, P::Offset, 178, 150, A::Back},
    {5, P::Column, 0, 300, A::Back},
}};
// Pause positions are absolute source pixels and do not depend on x0.
constexpr std::array<FocusRow, 4> pause_rows{{
    {14, P::Absolute, 288, 436, A::ResumeGame},
    {15, P::Absolute, 442, 436, A::AskRestart},
    {16, P::Absolute, 596, 436, A::AskMenu},
    {-1, P::AbsoluteRectangle, 376, 392, A::OpenGraphics, 272, 32},
}};
constexpr std::array<FocusRow, 2> results_rows{{
    {15, P::Absolute, 365, 436, A::AskRestart},
    {16, P::Absolute, 520, 436, A::AskMenu},
}};
// Both question screens share these Yes and No rows; activate tells them apart by the from screen.
constexpr std::array<FocusRow, 2> question_rows{{
    {17, P::Absolute, 365, 436, A::Yes},
    {18, P::Absolute, 520, 436, A::No},
}};

// Screens without a table, such as Race or Hidden, get an empty span and so no buttons.
std::span<const FocusRow> focus_rows(Screen screen) {
    switch (screen) {
        case Screen::Main:
            return main_rows;
        case Screen::Colour:
            return colour_rows;
        case Screen::Ghost:
            return ghost_rows;
        case Screen::Settings:
            return settings_rows;
        case Screen::Credits:
        case Screen::Scores:
            return back_rows;
        case Screen::Exit:
            return exit_rows;
        case Screen::Pause:
            return pause_rows;
        case Screen::Results:
            return results_rows;
        case Screen::RestartQuestion:
        case Screen::MenuQuestion:
            return question_rows;
        default:
            return {};
    }
}

float to_canvas(Var v) {
    return physics::var_to_single(v);
}

}  // namespace

void MenuPanel::transition(Screen target, UiCommand command) {
    // Records the target and command, sets the curtain to 5, drops focus and hover, and runs one
    // advance at once with the stored step and seconds.
    target_screen = target;
    pending_command = command;
    curtain = 5;
    wait = Var(0);
    focus = hovered = -1;
    show_target = false;
    cue(menu::cue_curtain);
    advance(step, seconds);
}

game::UiCommand MenuPanel::activate(Action action, Screen from, Screen parent) {
    // Every screen change first sets screen to from, so the transition starts from the screen that
    // owned the button.
    const auto move_to = [&](Screen target, UiCommand command) {
        screen = from;
        transition(target, command);
    };
    switch (action) {
        case Action::NewGame:
            move_to(Screen::Colour, UiCommand::None);
            break;
        case Action::OpenSettings:
            move_to(Screen::Settings, UiCommand::None);
            break;
        case Action::OpenScores:
            move_to(Screen::Scores, UiCommand::None);
            break;
        case Action::OpenCredits:
            move_to(Screen::Credits, UiCommand::None);
            break;
        case Action::OpenExit:
            move_to(Screen::Exit, UiCommand::None);
            break;
        case Action::Back:
            // Back returns to Colour from Ghost and to Main from every other screen.
            move_to(from == Screen::Ghost ? Screen::Colour : Screen::Main, UiCommand::None);
            break;
        case Action::Forward:
            move_to(Screen::Ghost, UiCommand::None);
            break;
        case Action::PreviousColour:
        case Action::NextColour:
            // Adding 9 modulo 10 steps back with wrap-around, so colour 0 becomes 9; NextColour
            // turns 9 into 0.
            settings.colour = (settings.colour + (action == Action::PreviousColour ? 9 : 1)) % 10;
            cue(menu::cue_setting);
            break;
        case Action::VolumeDown:
        case Action::VolumeUp:
            // Volume moves in steps of ten within 0 to 100; brightness below moves in steps of
            // five within -50 to 50.
            settings.volume = std::clamp(settings.volume + (action == Action::VolumeDown ? -10 : 10), 0, 100);
            cue(menu::cue_setting);
            break;
        case Action::BrightnessDown:
        case Action::BrightnessUp:
            settings.brightness =
                std::clamp(settings.brightness + (action == Action::BrightnessDown ? -5 : 5), -50, 50);
            cue(menu::cue_setting);
            break;
        case Action::LocalGhost:
        case Action::NoGhost: {
            const int choice = action == Action::LocalGhost ? 1 : 0;
            // The cue plays only when the choice actually changes.
            if (choice != settings.ghost_choice) cue(menu::cue_ghost);
            settings.ghost_choice = choice;
            break;
        }
        case Action::StartRace:
            move_to(Screen::Race, UiCommand::Play);
            break;
        case Action::QuitGame:
            move_to(Screen::Hidden, UiCommand::Quit);
            break;
        // Resume is the only action that returns its command directly, and it hides the menu
        // without a curtain.
        case Action::ResumeGame:
            cue(menu::cue_overlay_press);
            screen = Screen::Hidden;
            return UiCommand::Resume;
        case Action::AskRestart:
        case Action::AskMenu:
            cue(menu::cue_overlay_press);
            focus = hovered = -1;
            // The overlay remembers its owner screen so that No can return to it.
            parent_screen = from;
            screen = action == Action::AskRestart ? Screen::RestartQuestion : Screen::MenuQuestion;
            break;
        case Action::Yes:
            cue(menu::cue_overlay_press);
            // Yes stays on the question screen with curtain 14, picks Restart or Menu by which
            // question was open, zeroes the fade and advances at once.
            request_mouse_mode(0);
            screen = from;
            parent_screen = parent;
            curtain = 14;
            pending_command = from == Screen::RestartQuestion ? UiCommand::Restart : UiCommand::Menu;
            fade = fade_level = Var(0);
            focus = hovered = -1;
            advance(step, seconds);
            break;
        case Action::No:
            cue(menu::cue_overlay_press);
            focus = hovered = -1;
            // No returns straight to the owner screen without a curtain.
            parent_screen = screen = parent;
            break;
        case Action::OpenGraphics:
            cue(menu::cue_overlay_press);
            graphics_open_request = true;
            break;
        default:
            break;
    }
    // All other actions report None; the commands of screen changes wait in pending_command.
    return UiCommand::None;
}

void MenuPanel::build_buttons(Screen s, Var x0) {
    buttons_screen = s;
    focus_count = 0;
    // The results screen gets no buttons until the finish is ready, and focus_count stays 0.
    if (s == Screen::Results && !finish_ready) return;
    // Button columns start at 170 source pixels on Ghost, 166 on Credits and Scores, and 290 on
    // every other screen.
    const Var base_y = s == Screen::Ghost                              ? canvas_y(170)
                       : (s == Screen::Credits || s == Screen::Scores) ? canvas_y(166)
                                                                       : canvas_y(290);
    for (const FocusRow& row : focus_rows(s)) {
        FocusButton button;
        button.action = row.action;
        int art = row.art;
        // The row of the current ghost choice takes art 19 (local) or 20 (none) instead of its
        // table art.
        if (s == Screen::Ghost && row.action == Action::LocalGhost && settings.ghost_choice == 1) art = 19;
        if (s == Screen::Ghost && row.action == Action::NoGhost && settings.ghost_choice == 0) art = 20;
        Var x;
        Var y;
        switch (row.place) {
            case Place::Column:
                x = x0;
                y = base_y + canvas_y(row.y);
                break;
            case Place::Offset:
                x = x0 + canvas_x(row.x);
                y = base_y + canvas_y(row.y);
                break;
            case Place::ColumnRectangle:
                x = x0;
                // ColumnRectangle shares the column's x but takes its y from the row alone.
                y = canvas_y(row.y);
                break;
            case Place::Absolute:
            case Place::AbsoluteRectangle:
                x = canvas_x(row.x);
                y = canvas_y(row.y);
                break;
        }
        button.x = to_canvas(x);
        button.y = to_canvas(y);
        // The graphics rectangle uses white in every image slot and a scaled size; art rows copy
        // their images from button_art, whose at() throws on an out-of-range row.
        if (art < 0) {
            button.images.fill(white);
            button.width = to_canvas(canvas_x(row.width));
            button.height = to_canvas(canvas_y(row.height));
        } else {
            button.images = button_art.at(static_cast<std::size_t>(art));
        }
        // at() throws if a table has more rows than focus_buttons holds.
        focus_buttons.at(focus_count++) = button;
    }
}

}  // namespace vrel::ui
