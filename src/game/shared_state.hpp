#pragma once

// The source game's global state: its script variables under their script
// names, the game's own session state, the engine random generator and the
// particle effect requests of the current update. One per session.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "game/component_ids.hpp"
#include "game/effect_request.hpp"
#include "game/prepared_leaf.hpp"
#include "physics/native_numeric.hpp"

namespace vrel::game {

// Game phases (the `phase` member).
enum class GamePhase : std::int32_t {
    menu = 0,
    selection = 1,
    intro = 2,
    countdown = 3,
    race = 4,
    paused = 5,
    results = 6
};

struct SharedState {
    using Var = physics::Var;
    using ScriptVec = physics::ScriptVec;

    SharedState();
    ~SharedState();
    SharedState(const SharedState&) = delete;
    SharedState& operator=(const SharedState&) = delete;

    Var ghost_reset_ok{1024};
    Var ghost_yaris_start;
    Var game_over_ok;
    Var gameover_panel_acik;
    Var level_restart_no;
    Var smart_menu_islem{1024};
    Var freeze_mode;
    Var oyunici_panel_acik;
    Var oyun_oynanabilir;
    Var camera_tip_no;
    Var camera_tipno;
    Var camrec_regno;
    Var model_robot_ok;
    Var arac_durum_tip;
    Var arac_ivme;
    Var arac_max_hiz{358400};
    Var arac_gidis_pan;
    Var arac_gidis_tilt;
    ScriptVec arac_cekimkuvveti;
    Var arac_turbo{1024};
    Var start_turbo;
    Var turbo_ekle_miktar;
    Var vrel_leftright_yon;
    Var arac_vites_no;
    Var arac_vites_ivme;
    Var motor_ses_ivme;
    Var motor_ses_volume;
    Var vrel_vites1_time;
    Var vrel_vites7_time;
    Var arac_pati_aktif;
    Var yercekimi_gucu{11264};
    Var yc_alt_mesafe;
    Var vrel_guncel_havazaman;
    Var vrel_eski_havazaman;
    Var vrel_havadongu_no;
    Var vrel_dusme_dist;
    Var vrel_yere_carpma{102400};
    Var toprak_yol_ok;
    Var steer_ramp_rise{614400};
    Var steer_ramp_fall{614400};
    Var steer_turn_rate{4206};
    Var surface_turn_percent{85207};
    Var surface_slide_factor{1475};
    Var surface_slide_percent{73560};
    Var slide_speed_factor{468992};
    Var collision_ok;
    ScriptVec crash_angle;
    ScriptVec crash_target;
    Var crash_hedef{-681984};
    Var crash_miktar;
    Var crash_totaltime;
    Var shake_request;
    Var shake_time;
    Var shake_strength;
    Var shake_active;
    Var shake_amount;
    Var shake_phase;
    Var robot_jump_cooldown;
    Var temp_ghostframe;
    Var robot_action_no;
    Var robot_frame_no;
    Var r_kayma_fark;
    std::array<Var, 24> path_dist_diz{};
    std::array<Var, 4> path_top_no{};
    std::uint32_t selected_path_entity = unset_entity;
    Var body_skill2;
    Var cam_path_pan;
    Var cam_path_tilt;
    Var cam_path_up;
    Var cam_path_xy;
    Var cam_path_dist;
    Var cam_path_ivme{1024};
    Var checkpoint_no;
    Var checkpoint_oldframe;
    std::array<Var, 9> t_point_zaman{};
    Var t_oyun_zaman;
    Var t_oyun_bonus;
    // Car-robot handover request: 1 car to robot, 2 robot to car.
    std::int32_t phase_request = 0;
    // GamePhase as its number, 0..6.
    std::int32_t phase = 0;
    bool quit_requested = false;
    bool camera_no_particle = false;
    bool camera_no_shader = false;
    bool bloom_camera_no_shader = false;
    bool bloom_camera_no_particle = false;
    ScriptVec camera_position;
    ScriptVec camera_angles;
    Var camera_arc{61440};
    Var camera_clip_near;
    Var camera_clip_far{115200000};
    Var camera_ambient;
    Var bloom_camera_ambient;
    double camera_near_distance = 0.0;
    double camera_aspect = 0.0;
    std::uint64_t teleport_revision = 1;
    Var race_lap{1024};
    std::uint64_t rng_calls = 0;
    Var min_ghost_dist;
    Var black_alpha;
    bool fade_active = false;
    bool race_camera_flag = true;
    bool results_ready = false;
    bool race_finish_flag = false;
    Var local_ghost_ticks;
    std::string race_text;
    std::string record_error;
    // The last race start (Play or a restart) was refused; record_error then says why. The
    // messages of a race that started well (a failed save, a run waiting for the archive) leave it clear.
    bool start_refused = false;
    Var selected_ghost;
    Var bloom_aktif;
    Var bloom_fx_ok;
    ScriptVec bloom_camera_position;
    ScriptVec bloom_camera_angles;
    Var bloom_camera_arc{61440};
    std::uint32_t rng_state = 1;
    std::uint64_t scrape_sound = 0;
    std::uint64_t high_impact_sound = 0;
    std::uint64_t low_impact_sound = 0;
    Var sky_index;
    Var view_value_a{102400};
    Var view_value_b;
    Var view_value_c{1024};
    Var mouse_mode;
    Var d3d_anisotropy;
    bool gamma_corrected_active = false;
    std::string player_name;
    Var settle_percent{27927};
    Var settle_step{1024};
    std::uint64_t music_sound = 0;
    std::uint64_t street_sound = 0;
    std::uint64_t nitro_start_sound = 0;
    std::uint64_t nitro_loop_sound = 0;
    std::uint64_t helicopter_sound = 0;
    std::uint64_t load_music_sound = 0;
    bool help_visible = false;
    bool hud_visible = true;
    bool hud_flag = false;
    Var hud_vites_frame;
    Var hud_motor_frame;
    Var gauge_needle_roll;
    Var ghost_rekor;
    Var checkpoint_delta_ticks;
    std::array<Var, 9> ghost_point_time{};
    // Race camera working values: four, then one more.
    std::array<Var, 5> race_values{};
    std::string split_text = " ";
    std::string time_text = "ZAMAN 00:00.000";
    std::string record_text = "REKOR --:--.---";
    std::string lap_text = "TUR   1/2";
    std::string delta_text = " ";
    std::array<EffectRequest, effect_request_capacity> effect_requests{};
    std::uint64_t effect_request_count = 0;
    Var particle_count{1024};
    bool loading_visible = false;
    std::int32_t loading_stage = 0;
    Var loading_progress;
    Var load_music_started;
    std::vector<PreparedLeaf> prepared_leaves;
    std::uint64_t water_material_revision = 0;

    // What the race flow, the HUD and the menu share beyond the source
    // game's own variables.
    std::uint64_t checkpoint_serial = 0;
    std::uint64_t hud_generation = 0;
    std::int32_t split_checkpoint = 0;
    bool ghost_active = false;
    // The menu's car colour, 0..9.
    Var car_color;
    // The menu's brightness, -50..50; its integer part selects the gamma ramp.
    Var menu_gamma;
    // The menu's volume, 0..100.
    Var menu_volume;
    // The menu's settings flag, 0 or 1.
    Var menu_settings_flag;
};

}  // namespace vrel::game
