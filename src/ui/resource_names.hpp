#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "ui/canvas_tier.hpp"

// The source game's file names of everything the user interface loads: the
// menu, HUD and gauge images and models, the fonts and cursors of each canvas
// tier, and the files it opens directly. The interface's parts and the
// synthetic game generator both take them from here.
namespace vrel::ui::names {

// Files of the game directory the interface opens itself.
inline constexpr std::string_view resource_container = "Vrel.wrs";
inline constexpr std::string_view menu_video = "video.wmv";
inline constexpr std::string_view settings_file = "mat.rvrel";

// The full-canvas black cover of the menu and the fade.
inline constexpr std::string_view fade_image = "LY_Fade.bmp";

// Button art: idle, pointer over, pressed; the menu loads the rows in this order.
using ButtonArt = std::array<std::string_view, 3>;
inline constexpr std::array<ButtonArt, 21> button_art{{
    {"mmbtn_yeni_oyun0.tga", "mmbtn_yeni_oyun1.tga", "mmbtn_yeni_oyun1.tga"},
    {"mmbtn_ayarlar0.tga", "mmbtn_ayarlar1.tga", "mmbtn_ayarlar1.tga"},
    {"mmbtn_skor_liste0.tga", "mmbtn_skor_liste1.tga", "mmbtn_skor_liste1.tga"},
    {"mmbtn_ekip0.tga", "mmbtn_ekip1.tga", "mmbtn_ekip1.tga"},
    {"mmbtn_cikis0.tga", "mmbtn_cikis1.tga", "mmbtn_cikis1.tga"},
    {"mmbtn_geri0.tga", "mmbtn_geri1.tga", "mmbtn_geri1.tga"},
    {"mmbtn_ileri0.tga", "mmbtn_ileri1.tga", "mmbtn_ileri1.tga"},
    {"mmbtn_sol_ok0.tga", "mmbtn_sol_ok1.tga", "mmbtn_sol_ok2.tga"},
    {"mmbtn_sag_ok0.tga", "mmbtn_sag_ok1.tga", "mmbtn_sag_ok2.tga"},
    {"mmbtn_local0.tga", "mmbtn_local1.tga", "mmbtn_local2.tga"},
    {"mmbtn_istemiyor0.tga", "mmbtn_istemiyor1.tga", "mmbtn_istemiyor2.tga"},
    {"mmbtn_basla0.tga", "mmbtn_basla1.tga", "mmbtn_basla1.tga"},
    {"mmbtn_evet0.tga", "mmbtn_evet1.tga", "mmbtn_evet1.tga"},
    {"mmbtn_hayir0.tga", "mmbtn_hayir1.tga", "mmbtn_hayir1.tga"},
    {"GS_yukle_ok0.tga", "GS_yukle_ok1.tga", "GS_yukle_ok1.tga"},
    {"GO_sonuc_restart0.tga", "GO_sonuc_restart1.tga", "GO_sonuc_restart1.tga"},
    {"GO_sonuc_mmenu0.tga", "GO_sonuc_mmenu1.tga", "GO_sonuc_mmenu1.tga"},
    {"GO_sonuc_evet0.tga", "GO_sonuc_evet1.tga", "GO_sonuc_evet1.tga"},
    {"GO_sonuc_hayir0.tga", "GO_sonuc_hayir1.tga", "GO_sonuc_hayir1.tga"},
    {"mmbtn_local2.tga", "mmbtn_local2.tga", "mmbtn_local2.tga"},
    {"mmbtn_istemiyor2.tga", "mmbtn_istemiyor2.tga", "mmbtn_istemiyor2.tga"},
}};

// Images the menu drawing looks up by name.
inline constexpr std::string_view menu_base_bottom = "menu_tabanalt.tga";
inline constexpr std::string_view menu_base_right = "menu_tabansag.tga";
inline constexpr std::string_view menu_tv_screen = "menu_tvekran.tga";
inline constexpr std::string_view video_surface = "menu_videoekran.tga";
inline constexpr std::string_view menu_back_tile1 = "menu_arka_tile1.tga";
inline constexpr std::string_view menu_back_tile2 = "menu_arka_tile2.tga";
inline constexpr std::string_view menu_front_panel = "menu_on_panel.tga";
inline constexpr std::string_view menu_shutter = "menu_kepeng.tga";
inline constexpr std::string_view menu_top_strip = "menu_ust_cita.tga";
inline constexpr std::string_view menu_arrows = "menu_vrel_oklar.tga";
inline constexpr std::string_view menu_car_laser = "menu_arac_LAZER.tga";
inline constexpr std::string_view exit_caption = "mmbtn_exit_yazi.tga";
inline constexpr std::string_view sure_caption = "mmbtn_emin_yazi.tga";
inline constexpr std::string_view yes_no_middle = "mmbtn_yesno_orta.tga";
inline constexpr std::string_view settings_caption = "mmbtn_ayar_yazi.tga";
inline constexpr std::string_view volume_caption = "mmbtn_ses_yazi.tga";
inline constexpr std::string_view brightness_caption = "mmbtn_par_yazi.tga";
inline constexpr std::string_view scores_caption = "mmbtn_skor_yazi.tga";
inline constexpr std::string_view credits_caption = "mmbtn_ekip_yazi.tga";
inline constexpr std::string_view ghost_caption = "mmbtn_ghost_yazi.tga";
inline constexpr std::string_view empty_button = "mmbtn_bos_buton.tga";
inline constexpr std::string_view colour_caption = "mmbtn_renk.tga";
inline constexpr std::string_view loading_screen = "loading_ekran1.tga";
inline constexpr std::string_view loading_smoke0 = "load_duman_0.tga";
inline constexpr std::string_view loading_smoke1 = "load_duman_1.tga";
inline constexpr std::string_view results_background0 = "GO_sonuc_fon0.tga";
inline constexpr std::string_view results_background1 = "GO_sonuc_fon1.tga";
inline constexpr std::string_view results_base = "GO_sonuc_taban.tga";
inline constexpr std::string_view pause_base = "SM_taban.tga";
inline constexpr std::string_view ingame_help = "ingame_help.tga";

// The order in which the menu registers them.
inline constexpr std::array<std::string_view, 30> menu_drawing_images{
    menu_base_bottom, menu_base_right,     menu_tv_screen,      video_surface,  menu_back_tile1,    menu_back_tile2,
    menu_front_panel, menu_shutter,        menu_top_strip,      menu_arrows,    menu_car_laser,     exit_caption,
    sure_caption,     yes_no_middle,       settings_caption,    volume_caption, brightness_caption, scores_caption,
    credits_caption,  ghost_caption,       empty_button,        colour_caption, loading_screen,     loading_smoke0,
    loading_smoke1,   results_background0, results_background1, results_base,   pause_base,         ingame_help,
};

// Car colours by colour index; they form the colour image names.
inline constexpr std::array<std::string_view, 10> colour_names{
    "gri", "kirmizi", "kul", "sari", "mavi", "deve", "yesil", "beyaz", "siyah", "turuncu",
};

// A family of images named prefix + colour name or number + suffix.
struct NameFamily {
    std::string_view prefix;
    std::string_view suffix;
    int first = 0;  // first number of a numbered family
    int count = 0;  // numbers first .. count - 1 of a numbered family
};

inline constexpr NameFamily car_images{"menu_arac_", ".tga"};
inline constexpr NameFamily robot1_images{"menu_robot_", "1.tga"};
inline constexpr NameFamily robot2_images{"menu_robot_", "2.tga"};
inline constexpr NameFamily colour_icons{"mmbtn_ikon_", ".tga"};
inline constexpr NameFamily colour_captions{"mmbtn_yazi_", ".tga"};
inline constexpr std::array<NameFamily, 5> colour_families{car_images, robot1_images, robot2_images, colour_icons,
                                                           colour_captions};

inline constexpr NameFamily volume_images{"mmbtn_ses_no", ".tga", 0, 11};
inline constexpr NameFamily brightness_images{"mmbtn_par_no", ".tga", 0, 11};
// Entry 0 of the negative brightness list exists but is never loaded.
inline constexpr NameFamily negative_brightness_images{"mmbtn_par_nod", ".tga", 1, 11};
inline constexpr NameFamily ghost_images{"mmbtn_hayalet", ".tga", 0, 4};
inline constexpr NameFamily server_images{"mmbtn_sunucu", ".tga", 0, 3};

// The image of a colour (0 to 9) in a colour family.
std::string colour_image(const NameFamily& family, std::size_t colour);
// The image of a number in a numbered family, in decimal without leading zeros.
std::string numbered_image(const NameFamily& family, int number);

// The in-race HUD's panels, in the order the HUD registers them.
inline constexpr std::string_view hud_speed_base = "hizpanel_taban.tga";
inline constexpr std::string_view hud_speed_ring = "hizpanel_bakla.tga";
inline constexpr std::string_view hud_turbo_bar = "hizpanel_turbo.tga";
inline constexpr std::string_view hud_time_right = "time_panel_sag.tga";
inline constexpr std::string_view hud_time_left = "time_panel_sol.tga";
inline constexpr std::string_view hud_checkpoint_red = "checkpoint_red.tga";
inline constexpr std::string_view hud_checkpoint_green = "checkpoint_green.tga";
inline constexpr std::array<std::string_view, 7> hud_panel_images{
    hud_speed_base, hud_speed_ring,     hud_turbo_bar,        hud_time_right,
    hud_time_left,  hud_checkpoint_red, hud_checkpoint_green,
};

// The speed gauge's fill model and needle image.
inline constexpr std::string_view gauge_fill_model = "hizpanel_dolum.mdl";
inline constexpr std::string_view gauge_needle = "hizpanel_ibre2.tga";

// Tier-bound images, indexed by canvas tier 0 to 3.
using TierNames = std::array<std::string_view, canvas_tier_count>;
inline constexpr TierNames cursor_images{"arrow_640.tga", "arrow_800.tga", "arrow_1024.tga", "arrow_1280.tga"};
inline constexpr TierNames time_fonts{"time_beyazfont_0.tga", "time_beyazfont_1.tga", "time_beyazfont_2.tga",
                                      "time_beyazfont_3.tga"};
inline constexpr TierNames digital_fonts{"font_digital8_0.bmp", "font_digital8_1.bmp", "font_digital8_2.bmp",
                                         "font_digital8_3.bmp"};

// Glyph cells of the bitmap fonts by canvas tier; a font image is a whole
// grid of such cells, numbered row by row from the top left.
struct FontCell {
    int width = 0;
    int height = 0;
};
inline constexpr std::array<FontCell, canvas_tier_count> time_font_cells{{{5, 10}, {7, 14}, {9, 19}, {11, 23}}};
inline constexpr std::array<FontCell, canvas_tier_count> digital_font_cells{{{8, 11}, {10, 13}, {13, 17}, {16, 21}}};

// Every image file name the interface registers at a canvas tier, once
// each, in the order of registration (menu, HUD, gauges, graphics panel,
// cursor): the names its one catalog call resolves before the models.
std::vector<std::string> image_names(std::size_t tier);

// The models it resolves in the same call, after the images.
inline constexpr std::array<std::string_view, 1> model_names{gauge_fill_model};

}  // namespace vrel::ui::names
