#pragma once

#include <array>
#include <string_view>

namespace vrel::game {

// The source game's sound aliases that the runtime binds at start-up, in
// binding order. Each is a resource name the catalog resolves to a sound file
// and the name under which the game plays that sound.
inline constexpr std::array<std::string_view, 53> sound_aliases{
    "nitro_start_wav",  "nitro_loop_wav",       "carp_high1_wav",      "carp_high2_wav",      "carp_high3_wav",
    "carp_high4_wav",   "carp_low1_wav",        "carp_low2_wav",       "carp_low3_wav",       "carp_surt_wav",
    "arac_dusme_wav",   "robot_donus_wav",      "robot_donus_dus_wav", "robot_raya_cik_wav",  "robot_raydan_in_wav",
    "robot_zipla_wav",  "robot_zipla_dus_wav",  "robot_adim_1_wav",    "robot_adim_2_wav",    "robot_adim_3_wav",
    "robot_adim_4_wav", "robot_kay_asfalt_wav", "robot_kay_demir_wav", "motor_ses_alev_ogg",  "motor_bas_cek_wav",
    "motor_bosta_wav",  "motor_pati_wav",       "motor_kayma_wav",     "motor_geri_wav",      "yol_kum_wav",
    "yol_asfalt_wav",   "ses_zaman_red",        "ses_zaman_green",     "ses_zaman_mekanik1",  "ses_zaman_mekanik2",
    "ses_checkpoint",   "ses_checkfinish",      "ses_menu_carp",       "ses_buton_1",         "ses_buton_2",
    "ses_buton_3",      "ses_buton_4",          "buton_0_wav",         "buton_1_wav",         "buton_2_wav",
    "muzik_oyun_ses",   "muzik_menu_ses",       "load_music_wav",      "helikopter_loop_ogg", "sokak_ses_ogg",
    "orman_ses_wav",    "deniz_ses_wav",        "turboal_ses_wav",
};

// The engine sounds' seven clips, in the order the runtime looks them up:
// backfire, throttle, idle, skid, reverse, sand road, asphalt road.
inline constexpr std::array<std::string_view, 7> motor_sound_aliases{
    "motor_ses_alev_ogg", "motor_bas_cek_wav", "motor_bosta_wav", "motor_pati_wav",
    "motor_geri_wav",     "yol_kum_wav",       "yol_asfalt_wav",
};

// The file name the resource catalog looks for when the runtime binds
// `alias` (the sound aliases are bound under the all-zero source profile).
std::string_view sound_alias_file(std::string_view alias);

}  // namespace vrel::game
