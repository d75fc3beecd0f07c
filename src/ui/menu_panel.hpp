/*
 * Declares the menu panel, the records it exchanges with the in-race HUD, and its numbering of
 * screens, actions and panels. Panel ids 0 to 47 belong to the menu, and 48 to 53 describe the
 * HUD's panels, so pointer picking can treat both alike. The methods are grouped into
 * synchronisation, source panels, input, drawing, and queries and feedback. The public state is
 * what the interface and tests read. Queued effects wait in latches and the sound ring until a
 * take_ call drains them.
 */
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "game/frame_input.hpp"
#include "physics/native_numeric.hpp"
#include "ui/canvas_scale.hpp"
#include "ui/menu_settings.hpp"
#include "ui/painter.hpp"
#include "ui/resources.hpp"
#include "ui/ui_frame.hpp"

namespace vrel::game {
// Only declared here: MenuPanel takes it by const reference, so the full type is not needed.
struct SharedState;
}

namespace vrel::ui {

// What the in-race HUD hands over for each of its panels, so that the menu's
// pointer picking sees them like its own.
struct SourcePanelPickState {
    physics::Var x;
    physics::Var y;
    physics::Var scale_x;
    physics::Var scale_y;
    std::uint32_t width = 0;  // image pixels
    std::uint32_t height = 0;
    std::int32_t layer = 0;
    std::uint32_t sequence = 0;
    bool visible = false;
};

// The source game's front end: the main menu and its sub-screens, the
// loading screen and the in-race overlays, with the curtain that swings one
// screen's panel out and the next one in. Its effects on the game wait in
// latches and a four-cue sound ring until the interface drains them.
class MenuPanel {
public:
    using Var = physics::Var;
    using UiCommand = game::UiCommand;

    // menu_visible and active_panel cast these to int32_t and treat 0 to 6 as the menu screens, so
    // reordering the values changes which screens count as menus.
    enum class Screen : std::int32_t {
        Main = 0,
        Colour = 1,
        Ghost = 2,
        Settings = 3,
        Credits = 4,
        Scores = 5,
        Exit = 6,
        Hidden = 7,
        Race = 8,
        Pause = 9,
        Results = 10,
        Help = 11,
        RestartQuestion = 12,
        MenuQuestion = 13,
    };

    // Each button carries one of these, and activate receives it together with the screen and
    // parent it came from.
    enum class Action : std::int32_t {
        None = 0,
        NewGame = 1,
        OpenSettings = 2,
        OpenScores = 3,
        OpenCredits = 4,
        OpenExit = 5,
        Back = 6,
        Forward = 7,
        PreviousColour = 8,
        NextColour = 9,
        VolumeDown = 10,
        VolumeUp = 11,
        BrightnessDown = 12,
        BrightnessUp = 13,
        ServerGhost = 14,
        LocalGhost = 15,
        NoGhost = 16,
        StartRace = 17,
        QuitGame = 18,
        ResumeGame = 19,
        AskRestart = 20,
        AskMenu = 21,
        Yes = 22,
        No = 23,
        OpenGraphics = 24,
    };

    // Passed to hover_callback. NoHover (0) is the SourceButton default.
    enum class HoverCallback : std::int32_t {
        NoHover = 0,
        MenuHover = 1,
        OverlayHover = 2,
        ServerHover = 3,
        LocalGhostHover = 4,
        NoGhostHover = 5,
    };

    // 0 to 47 the menu's own panels, 48 to 53 the HUD's, 54 none.
    using PanelId = std::uint32_t;
    // no_panel equals panel_count, one past the last valid index, so it must be checked before
    // indexing panels, button_state or panel_active.
    static constexpr std::size_t panel_count = 54;
    static constexpr PanelId first_hud_panel = 48;
    static constexpr PanelId no_panel = 54;
    // Caps SourcePanel::buttons and each row of button_state; max_focus_buttons caps
    // focus_buttons.
    static constexpr std::size_t max_panel_buttons = 10;
    static constexpr std::size_t max_focus_buttons = 6;
    static constexpr std::size_t menu_screen_count = 7;
    // cue throws std::logic_error once this many cues are waiting.
    static constexpr std::size_t sound_ring_size = 4;

    struct SourceButton {
        std::array<std::uint32_t, 3> images{};  // idle, over, pressed
        std::int32_t x = 0;                     // source pixels from the panel's origin
        std::int32_t y = 0;
        std::int32_t focus_order = -1;
        Action action = Action::None;
        HoverCallback hover_callback = HoverCallback::NoHover;
    };

    // screen and parent_screen default to Hidden and Pause; Pause also matches MenuPanel's own
    // parent_screen default.
    struct SourcePanel {
        std::array<SourceButton, max_panel_buttons> buttons{};
        // The number of slots in use; the array always has max_panel_buttons entries.
        std::uint64_t button_count = 0;
        Var width;  // source pixels
        Var height;
        std::int32_t layer = 0;
        std::uint32_t sequence = 0;
        Screen screen = Screen::Hidden;
        Screen parent_screen = Screen::Pause;
        bool interactive = false;
    };

    // Returned by source_panel(id). Unlike SourcePanel, it carries a position and scale as well as
    // a size.
    struct SourcePanelPlacement {
        Var x;
        Var y;
        Var scale_x;
        Var scale_y;
        Var width;
        Var height;
        std::int32_t layer = 0;
        std::uint32_t sequence = 0;
        bool visible = false;
    };

    // Positions are floats in canvas units, unlike SourceButton's integer source pixels.
    struct FocusButton {
        std::array<std::uint32_t, 3> images{};
        float x = 0.0f;  // canvas units
        float y = 0.0f;
        Action action = Action::None;
        float width = 0.0f;  // only the graphics rectangle has a size
        float height = 0.0f;
    };

    // Returned by dispatch_source_panel. command stays None unless set.
    struct SourceDispatch {
        UiCommand command = UiCommand::None;
        bool handled = false;    // the pointer is over one of the panel's buttons
        bool activated = false;  // a press raised an action
    };

    // Keeps a reference to resources, which must outlive the panel, and registers the menu's
    // images while constructing.
    explicit MenuPanel(Resources& resources);

    // ---- Synchronisation, curtain and actions
    void update(const game::SharedState& state, game::FrameTiming timing);
    void synchronize(const game::SharedState& state, game::FrameTiming timing);
    void advance(Var step, double seconds);
    void transition(Screen target, UiCommand command);
    UiCommand activate(Action action, Screen screen, Screen parent);
    void build_buttons(Screen screen, Var x0);
    void reset_main(bool opening_shutter);

    // ---- Source panels
    void initialize_source_panels();
    void set_hud_source_panels(std::span<const SourcePanelPickState> panels);
    SourcePanelPlacement source_panel(std::size_t id) const;
    std::uint32_t source_button_image(std::size_t panel, std::size_t button, std::size_t state) const;
    Var canvas_x(double coordinate) const;
    Var canvas_y(double coordinate) const;

    // ---- Input
    UiCommand input(const MenuInput& in);
    int observe_pointer(const MenuInput& in);
    void finish_ui_pass(UiPass pass);
    bool would_open_graphics(const MenuInput& in) const;
    int hit_graphics(const MenuInput& in) const;
    int select_source_panel(const MenuInput& in) const;
    int hit_native_button(std::size_t panel, const MenuInput& in) const;
    std::pair<int, int> source_pointer_target(const MenuInput& in) const;
    SourceDispatch dispatch_source_panel(std::size_t panel, const MenuInput& in, int edge);
    void hover_callback(HoverCallback kind);

    // ---- Drawing
    void draw(Painter& painter);
    void draw_menu_art(Painter& painter);
    void draw_screen(Painter& painter, Screen screen, Var x, bool interactive);
    void draw_panel_image(Painter& painter, PanelId id, std::uint32_t image, float alpha, bool linear) const;
    void draw_panel_image(Painter& painter, PanelId id, std::uint32_t image, bool linear) const;
    void text(Painter& painter, std::string_view text, float x, float y, bool centred) const;

    // ---- Queries and feedback
    PanelId active_panel(Screen screen) const;
    bool menu_visible() const;
    bool ready() const;
    bool cursor_visible() const;
    bool owns_source_curtain() const;
    std::string_view take_sound();
    bool take_graphics_open_request();
    bool take_video_stop_request();
    bool take_music_stop_request();
    bool take_results_hud_restore();
    std::uint8_t take_menu_return_view_flags();
    UiCommand take_continuation_command();
    std::optional<std::int32_t> take_mouse_mode_write();
    void set_selected_ghost(int ghost);
    void cue(std::string_view sound);

    // ---- State; the interface and the tests read it as it stands.
    Resources& resources;
    // Starts from the constructor's reads of the two settings files. set_selected_ghost changes
    // the ghost choice, and persist_settings saves the record.
    UiSettings settings;
    Screen screen = Screen::Main;
    Screen target_screen = Screen::Main;
    Screen parent_screen = Screen::Pause;
    // The curtain phase. 0 hides the cursor on menu screens, ready requires 13 (menu::resting),
    // and 14, 15, 18 and 19 decide who owns the source curtain.
    std::int32_t curtain = 0;
    std::int32_t last_phase = 0;
    UiCommand continuation = UiCommand::None;
    UiCommand pending_command = UiCommand::None;
    std::array<FocusButton, max_focus_buttons> focus_buttons{};
    // Twenty-one rows of idle, over and pressed handles, filled from names::button_art in the
    // constructor.
    std::array<std::array<std::uint32_t, 3>, 21> button_art{};
    std::array<SourcePanel, panel_count> panels{};
    std::array<std::array<std::int32_t, max_panel_buttons>, panel_count> button_state{};
    std::array<std::array<std::int32_t, max_panel_buttons>, panel_count> button_state_before{};
    std::array<bool, panel_count> panel_active{};
    // A std::span does not own its elements, so the HUD records it views must outlive its use.
    std::span<const SourcePanelPickState> hud_panels;
    std::int32_t pointer_panel = -1;
    std::int32_t previous_pointer_panel = -1;
    std::int32_t graphics_state = 0;
    std::int32_t graphics_before = 0;
    bool panels_ready = false;
    // Set to ghost_choice == 2 by the constructor and set_selected_ghost.
    bool web_ghost = false;
    Screen buttons_screen = Screen::Hidden;
    std::uint64_t focus_count = 0;
    std::int32_t focus = -1;
    std::int32_t hovered = -1;
    std::int32_t ghost_image = 0;
    bool opening_shutter = true;
    bool show_target = false;
    // Gates ready and cursor_visible on the Results screen.
    bool finish_ready = false;
    bool bloom_active = false;
    bool menu_art = true;
    bool loading_visible = false;
    std::int32_t release_countdown = 0;
    bool black_cover = false;
    // These one-shot requests, and mouse_mode_write below, are cleared by their take_ methods when
    // read.
    bool graphics_open_request = false;
    bool video_stop_request = false;
    bool music_stop_request = false;
    std::uint8_t menu_return_view_flags = 0;
    bool results_hud_restore = false;
    bool pointer_held = false;
    std::optional<std::int32_t> mouse_mode_write;
    Var black_alpha;
    // One slide position per menu screen, all starting at the hidden x of 690 source units.
    std::array<Var, menu_screen_count> slide_x{};
    // fade and fade_level start at 100 %. owns_source_curtain gives a menu screen the curtain
    // while fade is above zero.
    Var fade;
    Var fade_level;
    Var step;
    Var shutter_y;
    Var tile2_y;
    Var strip_a_y;
    Var pulse_phase;
    Var pulse;
    Var tile1_y;
    Var strip_b_y;
    Var smoke1_x;
    Var pointer_x;
    Var pointer_y;
    // Starts at credits_start for the current tier.
    Var credits_y;
    Var smoke2_x;
    Var progress;
    Var wait;
    double seconds = 0.0;
    double due = 0.0;
    // sound_head is the oldest cue's slot, and sound_count is how many cues wait, never more than
    // sound_ring_size. A string_view does not own its text, so each cue's text must outlive its
    // stay in the ring.
    std::array<std::string_view, sound_ring_size> sounds{};
    std::uint64_t sound_head = 0;
    std::uint64_t sound_count = 0;
    std::string result_text;
    // Failure text from write_settings, kept until a later failure replaces it.
    std::string settings_error;
    std::string start_error;
    bool start_refused = false;
    std::array<std::uint32_t, 3> server_images{};
    std::uint32_t time_font = 0;
    std::uint32_t white = 0;
    std::uint32_t fade_image = 0;
    std::uint32_t empty_button = 0;
    // Ten slots per colour family, one for each colour 0 to 9.
    std::array<std::uint32_t, 10> car_images{};
    std::array<std::uint32_t, 10> robot1_images{};
    std::array<std::uint32_t, 10> robot2_images{};
    std::array<std::uint32_t, 10> colour_icons{};
    std::array<std::uint32_t, 10> colour_captions{};
    std::array<std::uint32_t, 11> volume_images{};
    std::array<std::uint32_t, 11> brightness_images{};
    // Slot 0 is never filled by the constructor, so it keeps handle 0.
    std::array<std::uint32_t, 11> negative_brightness_images{};
    std::array<std::uint32_t, 4> ghost_images{};

private:
    // tier() is the index for every per-tier table, and canvas_width and canvas_height give that
    // tier's canvas size as Var.
    std::size_t tier() const;
    Var canvas_width() const;
    Var canvas_height() const;
    Var credits_start() const;
    // request_mouse_mode queues a value for take_mouse_mode_write, and persist_settings saves
    // settings and records any failure text.
    void request_mouse_mode(std::int32_t whole);
    void persist_settings();
    bool slide(Var limit, float rate, bool rightwards, Var step);
    void animate_backdrop(const game::SharedState& state);
    void follow_loading(const game::SharedState& state);
    void enter_phase(const game::SharedState& state, std::int32_t phase);
    int press_edge(const MenuInput& in);
    bool actionable() const;
    void draw_in_game(Painter& painter);
    void draw_graphics_frames(Painter& painter, bool interactive);
    void draw_credits(Painter& painter);
    std::uint32_t results_background() const;
    float font_cell_width() const;
    float font_cell_height() const;
};

}  // namespace vrel::ui
