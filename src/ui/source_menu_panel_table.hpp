/*
 * Describes the source game's menu as constant tables: the button rows of each screen, and 48
 * panel rows. Each panel row gives what the panel shows, its drawing layer and sequence, and, for
 * button panels, the screen and parent it belongs to. Button rows name their images indirectly: by
 * a row of names::button_art, by a file name, or by a colour or numbered family. seq packs the two
 * halves of each sequence into one number.
 */
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "ui/menu_panel.hpp"
#include "ui/resource_names.hpp"

// The source game's menu panels as it authored them: each panel's image or
// buttons, drawing layer and sequence, and the buttons of every screen.
namespace vrel::ui::source_panels {

using Screen = MenuPanel::Screen;

// Where a button's images come from.
enum class ButtonImages : std::uint8_t {
    // Takes the row's art field as an index into names::button_art.
    Art,              // the three images of a button art row
    ArtIdleOverOver,  // a button art row with its over image when pressed
    // Takes the row's file field; art is left at 0.
    File,             // one named image in all three states
    ColourIcon,       // entry 0 of the list; the drawing shows the selected one
    ColourCaption,
    GhostImage,
    ServerImages,  // server images 0, 1, 1
    VolumeImage,
    BrightnessImage,
};

// One button or fixed image of a screen, placed by its offsets.
struct ButtonRow {
    ButtonImages images = ButtonImages::Art;
    // An index into names::button_art (0 to 20), read for Art and ArtIdleOverOver rows.
    int art = 0;
    std::string_view file;
    // In the colour and settings tables, a value image sits at x 97 between art 7 at x 0 and art 8
    // at x 219.
    std::int32_t x = 0;
    std::int32_t y = 0;
    // -1 keeps a row out of the focus order. The other rows of each table are numbered 0 upward in
    // table order, for example 0 to 4 in main_buttons.
    std::int32_t focus_order = -1;
    // In these tables every row with art 5 has action 6, and so does art 13 in exit_buttons.
    std::int32_t action = 0;
    // Rows outside the focus order have hover 0, except the server images row of ghost_buttons,
    // which has hover 3.
    std::int32_t hover = 0;
};

using B = ButtonImages;

// Five buttons stacked 50 apart in y, using art rows 0 to 4 in order.
inline constexpr std::array<ButtonRow, 5> main_buttons{{
    {B::Art, 0, {}, 0, 0, 0, 1, 1},
    {B::Art, 1, {}, 0, 50, 1, 2, 1},
    {B::Art, 2, {}, 0, 100, 2, 3, 1},
    {B::Art, 3, {}, 0, 150, 3, 4, 1},
    {B::Art, 4, {}, 0, 200, 4, 5, 1},
}};

// The caption, icon and colour caption rows carry focus -1, so only the four art buttons take
// focus.
inline constexpr std::array<ButtonRow, 7> colour_buttons{{
    {B::File, 0, names::colour_caption, 0, 0, -1, 0, 0},
    {B::Art, 7, {}, 0, 100, 0, 8, 1},
    {B::ColourIcon, 0, {}, 97, 100, -1, 0, 0},
    {B::Art, 8, {}, 219, 100, 1, 9, 1},
    {B::ColourCaption, 0, {}, 0, 150, -1, 0, 0},
    {B::Art, 6, {}, 0, 200, 2, 7, 1},
    {B::Art, 5, {}, 0, 300, 3, 6, 1},
}};

// The first two art buttons use ArtIdleOverOver, so art rows 9 and 10 show their over image, not
// their third image, when pressed.
inline constexpr std::array<ButtonRow, 7> ghost_buttons{{
    {B::File, 0, names::ghost_caption, 0, 0, -1, 0, 0},
    {B::GhostImage, 0, {}, 20, 57, -1, 0, 0},
    {B::ServerImages, 0, {}, 0, 170, -1, 14, 3},
    {B::ArtIdleOverOver, 9, {}, 0, 220, 0, 15, 4},
    {B::ArtIdleOverOver, 10, {}, 0, 270, 1, 16, 5},
    {B::Art, 11, {}, 0, 320, 2, 17, 1},
    {B::Art, 5, {}, 0, 420, 3, 6, 1},
}};

// Volume and brightness each get a caption, then a row 50 lower with two art buttons and a value
// image between them. The two sections are 100 apart in y.
inline constexpr std::array<ButtonRow, 10> settings_buttons{{
    {B::File, 0, names::settings_caption, 0, 0, -1, 0, 0},
    {B::File, 0, names::volume_caption, 0, 100, -1, 0, 0},
    {B::Art, 7, {}, 0, 150, 0, 10, 1},
    {B::VolumeImage, 0, {}, 97, 150, -1, 0, 0},
    {B::Art, 8, {}, 219, 150, 1, 11, 1},
    {B::File, 0, names::brightness_caption, 0, 200, -1, 0, 0},
    {B::Art, 7, {}, 0, 250, 2, 12, 1},
    {B::BrightnessImage, 0, {}, 97, 250, -1, 0, 0},
    {B::Art, 8, {}, 219, 250, 3, 13, 1},
    {B::Art, 5, {}, 0, 300, 4, 6, 1},
}};

// Credits and scores share one layout: a caption and a single art 5 button at y 424.
inline constexpr std::array<ButtonRow, 2> credits_buttons{{
    {B::File, 0, names::credits_caption, 0, 0, -1, 0, 0},
    {B::Art, 5, {}, 0, 424, 0, 6, 1},
}};

inline constexpr std::array<ButtonRow, 2> scores_buttons{{
    {B::File, 0, names::scores_caption, 0, 0, -1, 0, 0},
    {B::Art, 5, {}, 0, 424, 0, 6, 1},
}};

// The yes_no_middle image sits at x 138, between art 12 at x 0 and art 13 at x 178.
inline constexpr std::array<ButtonRow, 6> exit_buttons{{
    {B::File, 0, names::exit_caption, 0, 0, -1, 0, 0},
    {B::File, 0, names::sure_caption, 0, 100, -1, 0, 0},
    {B::Art, 12, {}, 0, 150, 0, 18, 1},
    {B::File, 0, names::yes_no_middle, 138, 150, -1, 0, 0},
    {B::Art, 13, {}, 178, 150, 1, 6, 1},
    {B::Art, 5, {}, 0, 300, 2, 6, 1},
}};

// Two buttons 155 apart in x, laid out like question_buttons.
inline constexpr std::array<ButtonRow, 2> results_buttons{{
    {B::Art, 15, {}, 0, 0, 0, 20, 2},
    {B::Art, 16, {}, 155, 0, 1, 21, 2},
}};

// Used by four panel rows, two under the Results parent and two under Pause.
inline constexpr std::array<ButtonRow, 2> question_buttons{{
    {B::Art, 17, {}, 0, 0, 0, 22, 2},
    {B::Art, 18, {}, 155, 0, 1, 23, 2},
}};

// Three buttons 154 apart in x, starting with art row 14.
inline constexpr std::array<ButtonRow, 3> pause_buttons{{
    {B::Art, 14, {}, 0, 0, 0, 19, 2},
    {B::Art, 15, {}, 154, 0, 1, 20, 2},
    {B::Art, 16, {}, 308, 0, 2, 21, 2},
}};

// The buttons of menu screens 0 to 6, by screen.
inline constexpr std::array<std::span<const ButtonRow>, 7> menu_screen_buttons{
    main_buttons, colour_buttons, ghost_buttons, settings_buttons, credits_buttons, scores_buttons, exit_buttons,
};

// What a panel shows.
enum class PanelImage : std::uint8_t {
    // Takes the row's file field.
    File,  // one named image
    Fade,  // the menu's fade image
    Car,   // the car, robot or robot images of the colour selected at initialisation
    Robot1,
    Robot2,
    ResultsBackground,  // chosen by the source bloom at initialisation
    Progress,           // a solid rectangle: no image
    // Draws the row's buttons table for its screen and parent.
    Buttons,
};

// Each menu screen has one panel of each kind over the same buttons: Decoration at layer 13 and
// Interactive at layer 18.
enum class ButtonCopy : std::uint8_t { Interactive, Decoration };

// Rows that are not Buttons keep the defaults: screen Hidden, parent Pause, copy Interactive and
// no buttons.
struct PanelRow {
    PanelImage image = PanelImage::File;
    std::string_view file;
    std::int32_t layer = 0;
    // Compared as one number, the high half orders before the low half.
    std::uint32_t sequence = 0;
    Screen screen = Screen::Hidden;
    Screen parent = Screen::Pause;
    ButtonCopy copy = ButtonCopy::Interactive;
    std::span<const ButtonRow> buttons;
};

// High and low half of a drawing sequence, as the source game wrote them.
constexpr std::uint32_t seq(std::uint32_t high, std::uint32_t low) {
    // Example: seq(2, 346) is 2 * 65536 + 346 = 131418. A low half up to 65535 keeps the two
    // halves apart, and every low half in the table is below that.
    return high * 65536u + low;
}

using P = PanelImage;
using C = ButtonCopy;
constexpr Screen none = Screen::Hidden;

// The index of a row does not follow its sequence. Credits (648, 656) is listed before Scores
// (632, 640) and Exit (608, 620), and the last row has the smallest sequence of all, seq(0, 201).
// RestartQuestion and MenuQuestion appear twice, under parent Results and under parent Pause, each
// time with question_buttons at layer 15.
inline constexpr std::array<PanelRow, 48> menu_panels{{
    {P::Fade, {}, 10, seq(2, 346)},
    {P::File, names::menu_base_bottom, 11, seq(2, 352)},
    {P::File, names::menu_base_right, 14, seq(2, 359)},
    {P::File, names::menu_tv_screen, 16, seq(2, 366)},
    {P::File, names::video_surface, 17, seq(2, 373)},
    {P::File, names::menu_back_tile1, 12, seq(2, 380)},
    {P::File, names::menu_back_tile2, 12, seq(2, 387)},
    {P::File, names::menu_arrows, 15, seq(2, 394)},
    {P::File, names::menu_arrows, 15, seq(2, 402)},
    {P::File, names::menu_arrows, 15, seq(2, 410)},
    {P::File, names::menu_arrows, 15, seq(2, 418)},
    {P::File, names::menu_front_panel, 17, seq(2, 426)},
    {P::File, names::menu_shutter, 14, seq(2, 433)},
    {P::File, names::menu_top_strip, 16, seq(2, 440)},
    {P::Car, {}, 18, seq(2, 447)},
    {P::File, names::menu_car_laser, 19, seq(2, 453)},
    {P::Robot1, {}, 19, seq(2, 461)},
    {P::Robot2, {}, 19, seq(2, 467)},
    {P::Buttons, {}, 13, seq(2, 501), Screen::Main, Screen::Pause, C::Decoration, main_buttons},
    {P::Buttons, {}, 18, seq(2, 512), Screen::Main, Screen::Pause, C::Interactive, main_buttons},
    {P::Buttons, {}, 13, seq(2, 523), Screen::Colour, Screen::Pause, C::Decoration, colour_buttons},
    {P::Buttons, {}, 18, seq(2, 536), Screen::Colour, Screen::Pause, C::Interactive, colour_buttons},
    {P::Buttons, {}, 13, seq(2, 550), Screen::Ghost, Screen::Pause, C::Decoration, ghost_buttons},
    {P::Buttons, {}, 18, seq(2, 563), Screen::Ghost, Screen::Pause, C::Interactive, ghost_buttons},
    {P::Buttons, {}, 13, seq(2, 576), Screen::Settings, Screen::Pause, C::Decoration, settings_buttons},
    {P::Buttons, {}, 18, seq(2, 592), Screen::Settings, Screen::Pause, C::Interactive, settings_buttons},
    {P::Buttons, {}, 13, seq(2, 648), Screen::Credits, Screen::Pause, C::Decoration, credits_buttons},
    {P::Buttons, {}, 18, seq(2, 656), Screen::Credits, Screen::Pause, C::Interactive, credits_buttons},
    {P::Buttons, {}, 13, seq(2, 632), Screen::Scores, Screen::Pause, C::Decoration, scores_buttons},
    {P::Buttons, {}, 18, seq(2, 640), Screen::Scores, Screen::Pause, C::Interactive, scores_buttons},
    {P::Buttons, {}, 13, seq(2, 608), Screen::Exit, Screen::Pause, C::Decoration, exit_buttons},
    {P::Buttons, {}, 18, seq(2, 620), Screen::Exit, Screen::Pause, C::Interactive, exit_buttons},
    {P::File, names::loading_screen, 100, seq(2, 474)},
    {P::File, names::loading_smoke0, 200, seq(2, 480)},
    {P::File, names::loading_smoke1, 200, seq(2, 487)},
    {P::Progress, {}, 999, seq(2, 2903)},
    {P::ResultsBackground, {}, 2, seq(4, 941)},
    {P::File, names::results_base, 3, seq(4, 948)},
    {P::Buttons, {}, 5, seq(4, 964), Screen::Results, Screen::Results, C::Interactive, results_buttons},
    {P::Buttons, {}, 15, seq(4, 987), Screen::RestartQuestion, Screen::Results, C::Interactive, question_buttons},
    {P::Buttons, {}, 15, seq(4, 995), Screen::MenuQuestion, Screen::Results, C::Interactive, question_buttons},
    {P::ResultsBackground, {}, 12, seq(4, 1616)},
    {P::File, names::pause_base, 13, seq(4, 1624)},
    {P::Buttons, {}, 15, seq(4, 1631), Screen::Pause, Screen::Pause, C::Interactive, pause_buttons},
    {P::Buttons, {}, 15, seq(4, 1640), Screen::RestartQuestion, Screen::Pause, C::Interactive, question_buttons},
    {P::Buttons, {}, 15, seq(4, 1648), Screen::MenuQuestion, Screen::Pause, C::Interactive, question_buttons},
    {P::File, names::ingame_help, 13, seq(4, 1864)},
    {P::Fade, {}, 99, seq(0, 201)},
}};

// Per-tier adjustments added to the scales of the video surface and the
// backdrop tiles, as the source game stored them.
inline constexpr std::array<double, 4> video_adjustment{0.005, 0.008, 0.0, 0.005};
// Indexed by tier like video_adjustment; at tier 2 none of the three arrays adds anything.
inline constexpr std::array<double, 4> tile_x_adjustment{0.002, 0.002, 0.0, 0.002};
// At tier 0 the tiles' y scale is unchanged, while their x scale gains 0.002.
inline constexpr std::array<double, 4> tile_y_adjustment{0.0, 0.001, 0.0, 0.002};

}  // namespace vrel::ui::source_panels
