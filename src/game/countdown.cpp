/*
 * Runs the race start as a stage machine advanced once per update: stage 1 holds the car, 2 paints
 * it and readies the gantry, 3 and 4 fade in from black and start the music, 5 and 6 lower the
 * gantry, 7 and 8 light the reds, 9 and 10 run the green window, and 11 is the race. Timed stages
 * return early until stage_deadline, counted in timing.seconds. update calls countdown, then
 * start_boost at stage 11, then the gantry raise until retract_done, then the pickups. reset must
 * run before the first update, and initialize must have found all six sharks before any raise
 * rescales them.
 */
#include "game/countdown.hpp"

#include <stdexcept>
#include <string_view>

#include "game/game_context.hpp"

namespace vrel::game {

using physics::Var;

namespace {

// Raw fixed point with 1024 per unit: one is 1.0 and full_percent is 100 %.
constexpr Var one{1024};
constexpr Var full_percent{102400};
// Stage rates, multiplied by the update's step: 3.125 % and 1.5625 % an update at half a tick.
constexpr Var fade_rate{6400};
constexpr Var lower_rate{3200};
// The boost drains 6.25 % an update; the raise waits 17 updates at the same rate.
constexpr Var drain_rate{12800};
// The green window's five steps, 51/512 s apart.
constexpr double window_step_seconds = 51.0 / 512.0;
// Steps 1..4 are the early window; the fifth lights the green.
constexpr std::int32_t green_light_step = 5;
// Red skins run 2..5, so stage 8 stops after skin 5.
constexpr std::int32_t last_red_light = 5;
constexpr std::uint32_t lights_off_skin = 1;
constexpr std::uint32_t green_light_skin = 6;

constexpr std::string_view lower_clip = "indir";
constexpr std::string_view raise_clip = "kaldir";

// The car and robot body materials by the menu's colour choice (raw Var); the last row is the default.
struct Paint {
    std::int32_t colour_a;
    std::int32_t colour_b;
    std::string_view car;
    std::string_view robot;
};
// A colour matching neither value of any row falls back to the last row, as does colour 0.
constexpr std::array<Paint, 3> paints{{
    {4096, 8192, "Mtl_siyah_car", "Mtl_siyah_robot"},
    {2048, 2048, "Mtl_kul_car", "Mtl_kul_robot"},
    {0, 0, "Mtl_car3", "Mtl_robot_kaporta"},
}};

void set_gantry_skin(GameContext& context, std::uint32_t skin) {
    context.visuals.at(context.components.p_zamanlama).skin = skin;
}

void pose_gantry(GameContext& context, std::string_view clip, Var percent) {
    context.animate(context.components.p_zamanlama, clip, percent, false);
}

}  // namespace

// Clearing first means a repeated call does not duplicate pickups; each pickup is made passable
// and visible again.
void CountdownPickups::initialize(GameContext& context) {
    turbo_pickups.clear();
    for (const std::uint32_t entity : context.components.pickups) {
        context.physics.body(entity).passable = true;
        context.visuals.at(entity).invisible = false;
        turbo_pickups.push_back(TurboPickup{entity});
    }
    sharks.fill(unset_entity);
    const auto& entities = context.world.entities;
    // The entity number is the index into world.entities; with duplicate action names the later
    // entity wins the slot.
    for (std::size_t i = 0; i < entities.size(); ++i) {
        for (std::size_t slot = 0; slot < shark_actions.size(); ++slot) {
            if (entities[i].action == shark_actions[slot]) sharks[slot] = static_cast<std::uint32_t>(i);
        }
    }
    for (const std::uint32_t shark : sharks) {
        if (shark == unset_entity) throw std::runtime_error("Race lifecycle: original shark action is missing");
    }
}

// The screen starts fully black with the fade on, and ghost_reset_ok is set so stage 1 can clear
// it when the car is released.
void CountdownPickups::reset(GameContext& context, bool after_intro) {
    auto& shared = context.shared;
    shared.freeze_mode = Var{0};
    shared.ghost_reset_ok = one;
    shared.ghost_yaris_start = Var{0};
    shared.start_turbo = Var{0};
    shared.black_alpha = full_percent;
    shared.fade_active = true;
    shared.phase = static_cast<std::int32_t>(GamePhase::countdown);

    stage = 1;
    // Stage 1 decrements before testing, so 7 means the seventh update moves to stage 2.
    wait_updates = after_intro ? 7 : 5;
    retract_percent = boost = stage_percent = Var{0};
    red_lights = green_steps = 0;
    stage_deadline = 0.0;
    nitro_played = retract_started = false;
}

// countdown runs first, so the update that reaches stage 11 already runs start_boost; retract runs
// only after green_window clears retract_done.
void CountdownPickups::update(GameContext& context, const InputSnapshot& input, const FrameTiming& timing) {
    countdown(context, input, timing);
    if (stage == 11) start_boost(context, input, timing.step);
    if (!retract_done) retract(context, timing.step);
    pickups(context, timing);
}

void CountdownPickups::paint_car(GameContext& context) {
    const std::int32_t colour = context.shared.car_color.raw();
    const Paint* paint = &paints.back();
    for (const Paint& row : paints) {
        if (colour == row.colour_a || colour == row.colour_b) {
            paint = &row;
            break;
        }
    }
    context.set_material(context.components.p_arac_kaporta, paint->car);
    context.set_material(context.components.p_robot_kaporta, paint->robot);
}

void CountdownPickups::countdown(GameContext& context, const InputSnapshot& input, const FrameTiming& timing) {
    auto& shared = context.shared;
    const Var step = timing.step;
    const double seconds = timing.seconds;
    // The timed stages wait for their deadline; a new deadline counts from now, not from the old one.
    const bool timed = stage == 5 || (stage >= 7 && stage <= 10);
    // Example: stage 7 sets a deadline 1.0 s ahead, and stage 8 does nothing until seconds reaches
    // it.
    if (timed && seconds < stage_deadline) return;

    switch (stage) {
        case 1:
            if (--wait_updates == 0) {
                shared.ghost_reset_ok = shared.game_over_ok = shared.gameover_panel_acik = Var{0};
                stage = 2;
            }
            break;
        case 2:
            paint_car(context);
            // Bloom is switched on only once; a later countdown finds bloom_fx_ok already set.
            if (shared.bloom_fx_ok.raw() == 0) {
                shared.bloom_fx_ok = one;
                shared.gamma_corrected_active = true;
            }
            pose_gantry(context, lower_clip, Var{0});
            set_gantry_skin(context, lights_off_skin);
            stage = 3;
            break;
        case 3:
            shared.fade_active = true;
            shared.black_alpha = full_percent;
            stage_percent = Var{0};
            stage = 4;
            // The fallthrough makes stage 3 run the first fade step in the same update, writing
            // black_alpha as full.
            [[fallthrough]];
        case 4:
            // At 3200 an update the checks at 0, 3200, …, 102400 all pass, so 33 updates write
            // black_alpha, the last one 0, and the 34th ends the fade.
            if (stage_percent <= full_percent) {
                shared.black_alpha = full_percent - stage_percent;
                stage_percent += step * fade_rate;
            } else {
                shared.fade_active = false;
                // Volume 75 against the full_percent of the other sounds.
                shared.music_sound = context.sound("muzik_oyun_ses", Var{75 * 1024}, true);
                stage_deadline = seconds + 0.5;
                stage = 5;
            }
            break;
        case 5:
            // The gantry is posed at 0 and advanced one step here, so stage 6 continues from the
            // second position.
            context.sound("ses_zaman_mekanik1", full_percent, false);
            pose_gantry(context, lower_clip, Var{0});
            stage_percent = Var{0};
            stage = 6;
            pose_gantry(context, lower_clip, stage_percent);
            stage_percent += step * lower_rate;
            break;
        case 6:
            if (stage_percent <= full_percent) {
                pose_gantry(context, lower_clip, stage_percent);
                stage_percent += step * lower_rate;
            } else {
                pose_gantry(context, lower_clip, full_percent);
                // The gantry is held fully lowered for 0.75 s before the first red.
                stage_deadline = seconds + 0.75;
                stage = 7;
            }
            break;
        case 7:
            // Skin 2 is the first red; stage 8 adds skins 3, 4 and 5 one second apart.
            red_lights = 2;
            set_gantry_skin(context, 2);
            context.sound("ses_zaman_red", full_percent, false);
            stage_deadline = seconds + 1.0;
            stage = 8;
            break;
        case 8:
            red_lights += 1;
            set_gantry_skin(context, static_cast<std::uint32_t>(red_lights));
            context.sound("ses_zaman_red", full_percent, false);
            if (red_lights == last_red_light) {
                stage_deadline = seconds + 0.5;
                stage = 9;
            } else {
                stage_deadline = seconds + 1.0;
            }
            break;
        case 9:
            // The boost is cleared so only a press inside this window can set it.
            shared.start_turbo = boost = Var{0};
            green_steps = 0;
            stage_deadline = seconds + window_step_seconds;
            stage = 10;
            break;
        case 10:
            green_window(context, input, seconds);
            break;
        default:
            break;
    }
}

// Runs once per 51/512 s step; only the first early press counts because boost is then nonzero,
// e.g. a press on step 3 fixes 60 % (61440) and one on step 1 fixes 20 %.
void CountdownPickups::green_window(GameContext& context, const InputSnapshot& input, double seconds) {
    auto& shared = context.shared;
    green_steps += 1;
    if (green_steps < green_light_step) {
        // A throttle press before the green fixes a reduced boost: the earlier, the smaller.
        if (input.up && boost.raw() == 0) boost = Var{20 * 1024 * green_steps};
        stage_deadline = seconds + window_step_seconds;
        return;
    }
    // No early press gives the full boost.
    if (boost.raw() == 0) boost = full_percent;
    context.sound("ses_zaman_green", full_percent, false);
    set_gantry_skin(context, green_light_skin);
    shared.ghost_yaris_start = one;
    shared.smart_menu_islem = Var{0};
    shared.phase = static_cast<std::int32_t>(GamePhase::race);
    retract_percent = Var{0};
    // Clearing retract_done is what lets update start the gantry raise from the next call.
    retract_started = retract_done = false;
    stage = 11;
}

void CountdownPickups::retract(GameContext& context, Var step) {
    // ghost_reset_ok still nonzero skips the whole raise: the sharks are resized and the gantry is
    // left as it is.
    if (context.shared.ghost_reset_ok.raw() != 0) {
        rescale_sharks(context);
        retract_done = true;
        return;
    }
    if (retract_started) {
        raise(context, step);
        return;
    }
    // A wait before the raise; at 6400 an update, 17 checks from 0 to 102400 pass before the raise
    // begins.
    if (retract_percent <= full_percent) {
        retract_percent += step * drain_rate;
        return;
    }
    set_gantry_skin(context, lights_off_skin);
    context.sound("ses_zaman_mekanik2", full_percent, false);
    retract_started = true;
    retract_percent = Var{0};
    // The raise starts in the same update that turns the lights off.
    raise(context, step);
}

void CountdownPickups::raise(GameContext& context, Var step) {
    // Each raise step poses the clip, then advances at fade_rate; once past 100 % the final pose
    // is full and the sharks are resized once.
    if (retract_percent <= full_percent) {
        pose_gantry(context, raise_clip, retract_percent);
        retract_percent += step * fade_rate;
        return;
    }
    pose_gantry(context, raise_clip, full_percent);
    rescale_sharks(context);
    retract_done = true;
}

void CountdownPickups::rescale_sharks(GameContext& context) {
    for (const std::uint32_t shark : sharks) {
        const Var r = context.random(Var{160 * 1024});
        // 7.0 up to just under 18.2, the same on every axis.
        const Var size = ((r + Var{100 * 1024}) * Var{7 * 1024}) / Var{100 * 1024};
        const double s = size.to_double();
        // The same factor on all three axes keeps each shark's proportions.
        context.physics.body(shark).scale = {s, s, s};
    }
}

}  // namespace vrel::game
