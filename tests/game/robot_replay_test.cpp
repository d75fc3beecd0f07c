#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "replay_digest.hpp"
#include "support/game/headless_game.hpp"
#include "support/temp_dir.hpp"

namespace vrel::game {
namespace {

using physics::Var;

const std::filesystem::path synthetic_game = VREL_SYNTHETIC_GAME_DIR;
const std::filesystem::path recorded_digest = VREL_ROBOT_REPLAY_DIGEST;

// Drives off the spawn point, turns into the robot, runs and steers, jumps, brakes to a
// stand, turns back into the car and drives on to a stop; update numbers count from the green light.
constexpr std::string_view script =
    "4 Up 1\n"
    "40 Up 0\n"
    "60 D 1\n"
    "61 D 0\n"
    "100 Up 1\n"
    "160 Left 1\n"
    "175 Left 0\n"
    "200 S 1\n"
    "201 S 0\n"
    "260 Up 0\n"
    "300 Down 1\n"
    "340 Down 0\n"
    "380 D 1\n"
    "381 D 0\n"
    "440 Up 1\n"
    "470 Up 0\n";
constexpr int updates = 700;

// An integer member of the diagnostics report; `last` picks its last occurrence (the raw variables).
std::int64_t report_int(const std::string& json, const std::string& name, bool last) {
    const std::string key = "\"" + name + "\":";
    const auto at = last ? json.rfind(key) : json.find(key);
    if (at == std::string::npos) return -1;
    return std::strtoll(json.c_str() + at + key.size(), nullptr, 10);
}

// The script with its update numbers moved to start at `from`.
std::string shifted(std::string_view text, std::uint64_t from) {
    std::istringstream lines{std::string(text)};
    std::string out;
    std::uint64_t update = 0;
    std::string rest;
    while (lines >> update && std::getline(lines, rest)) out += std::to_string(update + from) + rest + '\n';
    return out;
}

std::string digest_line(test::game::HeadlessGame& game, std::uint64_t update) {
    const auto& s = game.shared();
    const auto& context = game.runtime().context();
    const auto& body = context.physics.body(context.components.p_aracgovde);
    const auto p = physics::body_source(body.position);
    const auto a = physics::body_source(body.angles);
    const std::string report = game.diagnostics();
    std::ostringstream line;
    line << update << " robot " << report_int(report, "robot_phase", false) << ' '
         << report_int(report, "robot_percent", true) << " pos " << p.x.raw() << ' ' << p.y.raw() << ' ' << p.z.raw()
         << " ang " << a.x.raw() << ' ' << a.y.raw() << ' ' << a.z.raw() << " speed " << s.arac_ivme.raw() << " form "
         << s.arac_durum_tip.raw() << ' ' << s.model_robot_ok.raw() << " slide " << s.r_kayma_fark.raw() << " air "
         << s.vrel_guncel_havazaman.raw() << " cap " << s.arac_max_hiz.raw() << '\n';
    return line.str();
}

TEST(RobotReplay, TheScriptedCarAndRobotRunMatchesItsRecordedDigest) {
    test::TempDir dir("robot-replay");
    test::game::HeadlessGame game(synthetic_game, assets::SourceProfile{});
    InputSnapshot play;
    play.command = UiCommand::Play;
    game.update(play);
    // The intro and the countdown run on their own; the script starts at the green light.
    while (game.shared().phase != 4) game.update();
    const std::uint64_t green = game.updates();
    test::write_file(dir / "robot.input", shifted(script, green));
    game.play_script(dir / "robot.input");
    std::string digest;
    std::string heights;
    const auto& context = game.runtime().context();
    for (int i = 0; i < updates; ++i) {
        game.update();
        if (i % 10 == 0) digest += digest_line(game, game.updates() - green);
        if (i >= updates - 100) {
            const auto z = physics::body_source(context.physics.body(context.components.p_aracgovde).position).z;
            heights += std::to_string(z.raw()) + ' ';
        }
    }
    expect_recorded_digest(digest, recorded_digest, "VREL_WRITE_ROBOT_DIGEST");

    // Back in the car and at rest with no input, the height holds to the raw unit.
    expect_constant_heights(heights);
}

}  // namespace
}  // namespace vrel::game
