// The robot's phase machine and the handover with the car: turning the car
// into the robot, folding the robot back into the car, and the shadows'
// cross-fade between the two forms.

#include <algorithm>

#include "game/game_context.hpp"
#include "game/robot_body.hpp"
#include "game/robot_controller.hpp"
#include "game/robot_tables.hpp"

namespace vrel::game {

using physics::Var;

namespace {

using namespace motion;
using namespace robot_body;

// How fast a shadow cross-fade and the first part of the transform run: 8.938 per tick.
constexpr Var fade_rate{9153};
// The fold's percent at which the robot has become the car's shape.
constexpr Var fold_start{17100};
// The percent where the unfold hands over to the car parts.
constexpr Var unfold_end{6825};
// The settle percent past which the car takes over.
constexpr Var settle_end{27926};

bool ground_phase(RobotController::Phase phase) {
    return phase >= RobotController::Phase::Run && phase <= RobotController::Phase::Idle;
}

// The back-to-car animations run up to a tenth faster the faster the robot was.
Var reverse_speed_for(Var speed) {
    return one + (std::min(speed, num(220.0)) / num(220.0)) * Var{102};
}

}  // namespace

void RobotController::initialize(GameContext& context, FrameTiming timing) {
    // Starts in TransformIn with percent at zero, clears the gear and engine-sound values and the
    // ghost frame, and starts the shadow fade toward the robot.
    phase = Phase::TransformIn;
    percent = Var{};
    // The step is stored before begin_shadow runs, because begin_shadow uses it for its first fade
    // step.
    step = timing.step;
    motion.reset();
    auto& shared = context.shared;
    shared.temp_ghostframe = Var{};
    shared.arac_vites_no = Var{};
    shared.arac_vites_ivme = Var{};
    shared.motor_ses_ivme = Var{};
    play(context, "robot_donus_wav");
    begin_shadow(context, ShadowTarget::robot);
}

// Returns to the car form: stops any skid loop and puts the controller in Car, where update does
// nothing.
void RobotController::reset(GameContext& context) {
    stop_skid(context);
    phase = Phase::Car;
    motion.reset();
}

void RobotController::update(GameContext& context, const InputSnapshot& input, FrameTiming timing) {
    auto& shared = context.shared;
    // Nothing advances while ghost_reset_ok is nonzero, in freeze mode, or in Car. ghost_reset_ok
    // starts nonzero in SharedState, so the robot stays still until it is cleared.
    if (shared.ghost_reset_ok.raw() != 0 || shared.freeze_mode.raw() != 0 || phase == Phase::Car) return;
    step = timing.step;
    const Var s = step;
    if (phase == Phase::TransformIn) {
        // Once the transform passes hundred, the robot enters Run and runs locomotion in the same
        // tick, so no frame is lost. Negative speed is raised to zero before it runs.
        if (percent > hundred) {
            play(context, "robot_zipla_dus_wav");
            shared.robot_jump_cooldown = Var{};
            shared.arac_ivme = std::max(shared.arac_ivme, Var{});
            enter(context, Phase::Run, 0, Var{});
            locomotion(context, input, s);
            return;
        }
        move(context, s, Var{}, {}, Heading::travel, GroundAlign::align);
        shared.robot_action_no = Var{};
        shared.robot_frame_no = percent;
        pose(context, "donus", percent, Playback::once, Anchor::body);
        // The transform slows down for its last part.
        percent += s * (percent >= Var{88745} ? Var{6920} : fade_rate);
        motion.shadows(context);
        return;
    }
    // The dispatch relies on the phase enum's order: BrakeToCar through CarSettle are the way back
    // to the car, later phases are jumps, and earlier ones are ground movement.
    if (phase >= Phase::BrakeToCar && phase <= Phase::CarSettle) {
        reverse(context, s);
    } else if (phase > Phase::CarSettle) {
        jump(context, input, s);
    } else {
        locomotion(context, input, s);
    }
}

void RobotController::enter(GameContext& context, Phase next, std::int32_t mode, Var value) {
    auto& shared = context.shared;
    // Both back-to-car requests come through here. Modes 1 to 3 start in BrakeToCar, which first
    // blends from the current pose. Any other mode goes straight to FoldToCar and starts the car
    // shadow fade at once.
    if (next == Phase::BrakeToCar || next == Phase::FoldToCar) {
        entry_mode = mode;
        entry_value = value;
        percent = Var{};
        phase = (mode >= 1 && mode <= 3) ? Phase::BrakeToCar : Phase::FoldToCar;
        stop_skid(context);
        play(context, "robot_donus_wav");
        reverse_start = Var{};
        // The sideways offset and the speed factor are captured here, so the fold shrinks from
        // this offset at this speed.
        reverse_slide = shared.r_kayma_fark;
        reverse_speed = reverse_speed_for(shared.arac_ivme);
        if (phase == Phase::FoldToCar) begin_shadow(context, ShadowTarget::car);
        return;
    }
    phase = next;
    entry_mode = mode;
    entry_value = value;
    // Non-ground phases keep percent and the ground working state unchanged.
    if (!ground_phase(next)) return;

    // Run in mode 1 starts at hundred, and every other entry starts at zero. intro is set for
    // every phase but Run, and for Run only in modes 1 to 4.
    percent = (next == Phase::Run && mode == 1) ? hundred : Var{};
    turn_percent = sway = turn_ramp = straighten_ramp = neutral_time = Var{};
    sway_direction = 1;
    straighten = transform_request = entered = false;
    intro = next != Phase::Run || (mode >= 1 && mode <= 4);
    if (next == Phase::Run || next == Phase::Idle) stop_skid(context);
    // Entering Run in mode 5 or 6 blocks an immediate jump by setting the cooldown to hundred.
    if (next == Phase::Run && (mode == 5 || mode == 6)) shared.robot_jump_cooldown = hundred;
    if (next == Phase::Idle) shared.arac_ivme = Var{};
}

void RobotController::reverse(GameContext& context, Var s) {
    auto& shared = context.shared;
    const auto& ids = context.components;
    const Var v = shared.arac_ivme;

    if (phase == Phase::BrakeToCar) {
        if (percent > hundred) {
            // At the end of the blend the robot snaps to the fold clip at fold_start.
            // reverse_start is set to the same value, so the slide formula below starts from the
            // full offset.
            pose(context, "arac_ol", fold_start, Playback::once, Anchor::body);
            percent = reverse_start = fold_start;
            phase = Phase::FoldToCar;
            reverse_slide = shared.r_kayma_fark;
            reverse_speed = reverse_speed_for(v);
            begin_shadow(context, ShadowTarget::car);
        } else {
            motion.robot_ground_angles(context, s, Var{}, SourceMotion::Align::rated);
            // Top speed falls by 12.5 per unit of step but not below 280, and the speed is capped
            // to it.
            shared.arac_max_hiz = std::max(shared.arac_max_hiz - s * num(12.5), num(280.0));
            shared.arac_ivme = std::min(shared.arac_ivme, shared.arac_max_hiz);
            move(context, s, Var{}, {}, Heading::body, GroundAlign::skip);
            // Hold the pose the robot stood in while it blends toward the car's shape.
            if (entry_mode == 1)
                pose(context, "bekle_loop", Var{}, Playback::once, Anchor::body);
            else if (entry_mode == 2)
                pose(context, "fren_loop", Var{}, Playback::once, Anchor::body);
            else if (entry_value > Var{})
                pose(context, "yavas_sol", entry_value, Playback::once, Anchor::body);
            else
                pose(context, "yavas_sag", -entry_value, Playback::once, Anchor::body);
            // The factor is percent, so the pose reaches the fold frame as percent climbs from
            // zero to hundred.
            blend(context, "arac_ol", fold_start, percent);
            percent += s * rate_102;
            motion.shadows(context);
            // During the blend the ghost recorder logs a running action, and its cycle frame keeps
            // advancing.
            ghost_run(context, s, true);
            return;
        }
    }

    if (phase == Phase::FoldToCar) {
        // When the fold completes, the car state, slide offset and camera type are cleared. Any
        // overshoot carries into the unfold: a percent of 105 starts the unfold at 60 - 5/2.5 =
        // 58.
        if (percent >= hundred) {
            shared.arac_durum_tip = Var{};
            shared.r_kayma_fark = Var{};
            shared.camera_tip_no = Var{};
            phase = Phase::UnfoldReverse;
            percent = num(60.0) - (percent - hundred) / num(2.5);
        } else {
            move(context, s, Var{}, {}, Heading::body, GroundAlign::align);
            // The sideways offset of the run shrinks to nothing over the fold.
            shared.r_kayma_fark = ((hundred - percent) * reverse_slide) / (hundred - reverse_start);
            pose(context, "arac_ol", percent, Playback::once, Anchor::body);
            shared.robot_action_no = shared.robot_frame_no = Var{};
            // Past this raw point, just under fold_start, the rate uses the reverse_speed captured
            // at entry. Before it, the rate scales with the current speed, capped at 220.
            if (percent > Var{17064})
                percent += ((num(6.25) * s) * num(3.5)) * reverse_speed;
            else
                percent += ((num(6.25) * s) * Var{2764}) *
                           (((std::min(shared.arac_ivme, num(220.0)) / num(220.0)) * Var{204}) + one);
            motion.shadows(context);
            return;
        }
    }

    if (phase == Phase::UnfoldReverse) {
        // The unfold counts percent down. Reaching unfold_end swaps the visible parts from robot
        // to car, and the amount it went past unfold_end sets where the settle starts.
        if (percent <= unfold_end) {
            for (const auto part : robot_tables::unfolded_car_parts) context.visuals.at(ids.*part).invisible = false;
            for (const auto part : robot_tables::robot_parts) context.visuals.at(ids.*part).invisible = true;
            phase = Phase::CarSettle;
            const Var h = physics::raw_divided((unfold_end - percent) * num(5.0), 2);
            percent = h / Var{1876};
        } else {
            move(context, s, Var{}, {}, Heading::body, GroundAlign::align);
            pose(context, "donus", percent, Playback::once, Anchor::body);
            // The unfold plays the transform clip backward at 6.25 / 2.5 x 3.5 = 8.75 per unit of
            // step, times reverse_speed.
            percent -= (((num(6.25) / num(2.5)) * s) * num(3.5)) * reverse_speed;
            motion.shadows(context);
            return;
        }
    }

    if (phase == Phase::CarSettle) {
        // Handing back to the car: the travel pan is taken from the player's angles, top speed is
        // restored to 280, and the four wheels are shown in place of the combined wheel part. The
        // settle state is stored, and phase_request 2 asks for the robot-to-car handover.
        if (percent > settle_end) {
            shared.arac_gidis_pan = angles_of(player(context)).x;
            shared.arac_max_hiz = num(280.0);
            for (const auto wheel : robot_tables::wheels) context.visuals.at(ids.*wheel).invisible = false;
            context.visuals.at(ids.p_arac_tekerler).invisible = true;
            shared.model_robot_ok = num(2.0);
            shared.settle_percent = percent;
            shared.settle_step = reverse_speed;
            shared.phase_request = 2;
            phase = Phase::Car;
            return;
        }
        move(context, s, Var{}, {}, Heading::body, GroundAlign::align);
        for (const auto part : robot_tables::settling_car_parts) {
            context.animate(ids.*part, "inis", percent, false);
            context.copy_pose(ids.*part, ids.p_aracgovde);
        }
        context.copy_pose(ids.p_camera_target, ids.p_aracgovde);
        // The settle speeds up in bands: times 3.5 up to Var{9307}, times 5.5 up to Var{18616},
        // and times 7 after that.
        const Var k = percent <= Var{9307} ? num(3.5) : percent <= Var{18616} ? num(5.5) : num(7.0);
        percent += ((s * Var{3493}) * k) * reverse_speed;
        motion.shadows(context);
    }
}

void RobotController::begin_shadow(GameContext& context, ShadowTarget target) {
    const auto& ids = context.components;
    // Both shadows are made visible and translucent. The one being left starts at alpha hundred
    // and the other at zero.
    shadow_to_robot = target == ShadowTarget::robot;
    shadow_fading = true;
    shadow_fade = Var{};
    auto& car = context.visuals.at(ids.p_arac_golge);
    auto& robot = context.visuals.at(ids.p_robot_golge);
    car.translucent = robot.translucent = true;
    car.invisible = robot.invisible = false;
    car.alpha = shadow_to_robot ? hundred : Var{};
    robot.alpha = shadow_to_robot ? Var{} : hundred;
    // The first fade step is applied here, so the first auxiliary tick already starts past zero.
    shadow_fade += step * fade_rate;
}

void RobotController::update_auxiliary(GameContext& context, FrameTiming timing) {
    // Only freeze mode stops the fade, so it keeps running through every phase, including Car.
    if (context.shared.freeze_mode.raw() != 0 || !shadow_fading) return;
    const auto& ids = context.components;
    auto& car = context.visuals.at(ids.p_arac_golge);
    auto& robot = context.visuals.at(ids.p_robot_golge);
    const Var f = shadow_fade;
    // The two alphas always add up to hundred: toward the robot at f = 50, each shadow has alpha
    // 50.
    if (f <= hundred) {
        car.alpha = shadow_to_robot ? hundred - f : f;
        robot.alpha = shadow_to_robot ? f : hundred - f;
        shadow_fade += timing.step * fade_rate;
        return;
    }
    // When the fade ends, the car shadow becomes opaque. Toward the car, the robot shadow is
    // hidden and reset to alpha zero.
    shadow_fading = false;
    car.translucent = false;
    if (shadow_to_robot) {
        // The robot shadow keeps its last alpha and stays translucent.
        car.invisible = true;
        car.alpha = hundred;
    } else {
        robot.invisible = true;
        robot.translucent = false;
        robot.alpha = Var{};
        car.alpha = hundred;
    }
}

}  // namespace vrel::game
