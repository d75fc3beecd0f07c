/*
 * Drives the synthetic race from Play to the results and replays what it drove. drive_race loops
 * update by update: before the green light and after the finish it holds no key, and in between
 * steer aims the car at the current gate's midpoint. write_change records each key that changed as
 * a script line. MilestoneWatch reads the shared state after every update and keeps the first
 * update of race, finish and results. replay_race plays a script back under the same watch, so its
 * milestones can be compared with the driving run's.
 */
#include "support/game/race_autopilot.hpp"

#include <cmath>
#include <numbers>
#include <stdexcept>

#include "game/game_context.hpp"
#include "game/race_gates.hpp"

namespace vrel::test::game {

using vrel::game::GamePhase;
using vrel::game::InputSnapshot;
using vrel::game::UiCommand;

namespace {

// Within this many degrees of the target the wheel stays straight, so the car does not weave.
constexpr double steer_deadband = 2.0;
// Beyond this heading error at speed the throttle lifts, so a sharp corner is turned on the gate's pad.
constexpr double lift_error = 50.0;
// The arac_ivme value above which a heading error beyond lift_error lifts the throttle.
constexpr double lift_speed = 150.0;

struct Point {
    double x = 0;
    double y = 0;
};

Point gate_midpoint(std::int32_t gate) {
    const auto& line = vrel::game::race_gate_lines.at(static_cast<std::size_t>(gate % 5));
    // Each sum over 2048 is the end points' mean divided by 1024; ends (2048, 0) and (4096, 2048)
    // give (3, 1).
    return {(line[0] + line[2]) / 2048.0, (line[1] + line[3]) / 2048.0};
}

double wrap_degrees(double a) {
    // Maps into (-180, 180]: 350 gives -10, and -190 gives 170.
    a = std::fmod(a, 360.0);
    if (a > 180.0) a -= 360.0;
    if (a <= -180.0) a += 360.0;
    return a;
}

// Records the milestones the update just run reached.
class MilestoneWatch {
public:
    void observe(HeadlessGame& game) {
        const auto& shared = game.shared();
        const std::uint64_t done = game.updates();
        // Each milestone keeps only its first update; finish counts only after the race phase has
        // been seen.
        if (m_.race == 0 && shared.phase == static_cast<std::int32_t>(GamePhase::race)) m_.race = done;
        if (m_.race != 0 && m_.finish == 0 && shared.game_over_ok.raw() != 0) {
            m_.finish = done;
            m_.finish_ticks = shared.t_oyun_zaman.raw();
        }
        if (m_.results == 0 && shared.phase == static_cast<std::int32_t>(GamePhase::results)) m_.results = done;
    }
    const RaceMilestones& milestones() const { return m_; }

private:
    RaceMilestones m_;
};

void write_change(std::string& script, std::uint64_t update, const char* key, bool now, bool& held) {
    // Only changes are written, so Up held from update 120 to 400 gives the lines "120 Up 1" and
    // "400 Up 0".
    if (now == held) return;
    script += std::to_string(update) + ' ' + key + (now ? " 1\n" : " 0\n");
    held = now;
}

}  // namespace

AutopilotKeys steer(vrel::game::GameContext& context) {
    const auto& shared = context.shared;
    // The car's place comes from the camera target's body, and its heading from p_aracgovde's
    // angles.x, in degrees.
    const auto car = physics::body_source(context.physics.body(context.components.p_camera_target).position);
    // checkpoint_no is rounded to the whole gate number.
    const std::int32_t gate = static_cast<std::int32_t>(std::lround(shared.checkpoint_no.to_double()));
    const Point target = gate_midpoint(gate);
    const double bearing =
        std::atan2(target.y - car.y.to_double(), target.x - car.x.to_double()) * 180.0 / std::numbers::pi;
    const double heading = context.physics.body(context.components.p_aracgovde).angles.x;
    // Example: a bearing of 90 and a heading of 30 give an error of 60, so left is held, and with
    // arac_ivme above 150 up is released.
    const double error = wrap_degrees(bearing - heading);

    AutopilotKeys keys;
    // Turning left raises the heading.
    keys.left = error > steer_deadband;
    keys.right = error < -steer_deadband;
    keys.up = !(std::fabs(error) > lift_error && shared.arac_ivme.to_double() > lift_speed);
    return keys;
}

AutopilotRun drive_race(HeadlessGame& game, std::uint64_t limit) {
    if (game.updates() != 0) throw std::logic_error("the autopilot starts a fresh game");
    AutopilotRun run;
    // The script's first line matches the Play command given on update 0.
    run.script = "0 Play 1\n";
    MilestoneWatch watch;
    AutopilotKeys held;
    while (game.updates() < limit) {
        const std::uint64_t update = game.updates();
        InputSnapshot input;
        if (update == 0) input.command = UiCommand::Play;
        // Steering waits for the green light and stops at the finish, when the car no longer answers.
        const bool driving = watch.milestones().race != 0 && watch.milestones().finish == 0;
        // Key changes are stamped with the update they precede, so replaying the script gives this
        // update the same keys.
        const AutopilotKeys want = driving ? steer(game.runtime().context()) : AutopilotKeys{};
        write_change(run.script, update, "Up", want.up, held.up);
        write_change(run.script, update, "Left", want.left, held.left);
        write_change(run.script, update, "Right", want.right, held.right);
        input.up = held.up;
        input.left = held.left;
        input.right = held.right;
        game.update(input);
        watch.observe(game);
        // Returns at the first update that shows the results; any key still held gets no release
        // line.
        if (watch.milestones().results != 0) {
            run.milestones = watch.milestones();
            return run;
        }
    }
    // Reaching the limit throws, reporting the phase and checkpoint.
    const auto& shared = game.shared();
    throw std::runtime_error("the autopilot did not reach the results in " + std::to_string(limit) +
                             " updates (phase " + std::to_string(shared.phase) + ", checkpoint " +
                             std::to_string(shared.checkpoint_no.to_double()) + ")");
}

RaceMilestones replay_race(HeadlessGame& game, const std::filesystem::path& script, std::uint64_t limit,
                           const std::function<void(HeadlessGame&)>& after_update) {
    game.play_script(script);
    MilestoneWatch watch;
    while (game.updates() < limit && watch.milestones().results == 0) {
        game.update();
        // after_update runs before the watch records this update's milestones.
        if (after_update) after_update(game);
        watch.observe(game);
    }
    return watch.milestones();
}

}  // namespace vrel::test::game
