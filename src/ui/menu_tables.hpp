#pragma once

#include <array>
#include <string_view>

#include "physics/native_numeric.hpp"

// The menu's constants as the source game had them: timing, per-tier text
// metrics, sound cues and its fixed texts.
namespace vrel::ui::menu {

// 100 %; a rate per d seconds is this over d, times the step.
inline constexpr physics::Var full_percent{102400};
inline constexpr physics::Var percent_per_second{6400};  // 6.25, i.e. 100 % at 32 updates in a second

// Curtain states that matter by name.
inline constexpr int resting = 13;

// Slide positions of a menu screen's button panel, source units.
inline constexpr double rest_x = 354.0;
inline constexpr double hidden_x = 690.0;

// Credits scrolling by tier.
inline constexpr std::array<double, 4> font_y_ratio{1.0, 1.4, 1.9, 2.3};
inline constexpr std::array<int, 4> credits_min_y{5, 32, 32, 32};

// Horizontal position of the in-race questions by tier, source units.
inline constexpr std::array<double, 4> question_x{470.0, 476.0, 485.0, 490.0};

// Sound cues, by the source game's aliases.
inline constexpr std::string_view cue_curtain = "ses_menu_carp";
inline constexpr std::string_view cue_setting = "ses_buton_3";
inline constexpr std::string_view cue_ghost = "ses_buton_4";
inline constexpr std::string_view cue_overlay_press = "buton_1_wav";
inline constexpr std::string_view cue_menu_hover = "ses_buton_1";
inline constexpr std::string_view cue_overlay_hover = "buton_0_wav";

// Texts.
inline constexpr std::string_view result_prefix = "Yarışı tamamlama süreniz:  ";
inline constexpr std::string_view save_error_title = "NATIVE KAYIT HATASI:";
inline constexpr std::string_view restart_question = "OYUNU TEKRAR BAŞLATMAK İSTEDİĞİNİZE EMİN MİSİNİZ?";
inline constexpr std::string_view menu_question = "OYUNU KAPATIP ANA MENEÜYE DÖNMEK İSTEDİĞİNİZE\nEMİN MİSİNİZ?";
inline constexpr std::string_view graphics_caption = "GRAFİK / Graphics";
// The scores screen's notice: the source game posted to its score server,
// which this build never contacts; the request names a reserved host.
inline constexpr std::string_view offline_notice =
    "ÇEVRİMDIŞI MOD\n"
    "Orijinal HTTP bağımlılığı kullanılamıyor.\n"
    "POST http://scores.invalid/skor/liste.php";

}  // namespace vrel::ui::menu
