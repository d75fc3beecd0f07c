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
const std::filesystem::path recorded_digest = VREL_CAR_REPLAY_DIGEST;

// Drives from the spawn point, steers, reverses, takes nitro and rolls to a stop; update numbers count
// from the green light.
constexpr std::string_view script =
    "4 Up 1\n"
    "60 Left 1\n"
    "84 Left 0\n"
    "100 Right 1\n"
    "110 Right 0\n"
    "120 Up 0\n"
    "121 Down 1\n"
    "220 Down 0\n"
    "221 Up 1\n"
    "300 S 1\n"
    "330 S 0\n"
    "360 Up 0\n"
    "361 Space 1\n"
    "370 Space 0\n";
constexpr int updates = 700;

std::string digest_line(test::game::HeadlessGame& game, std::uint64_t update) {
    const auto& s = game.shared();
    const auto& body = game.runtime().context().physics.body(game.runtime().context().components.p_aracgovde);
    const auto p = physics::body_source(body.position);
    const auto a = physics::body_source(body.angles);
    std::ostringstream line;
    line << update << " pos " << p.x.raw() << ' ' << p.y.raw() << ' ' << p.z.raw() << " ang " << a.x.raw() << ' '
         << a.y.raw() << ' ' << a.z.raw() << " speed " << s.arac_ivme.raw() << " gear " << s.arac_vites_no.raw()
         << " travel " << s.arac_gidis_pan.raw() << " steer " << s.vrel_leftright_yon.raw() << " air "
         << s.vrel_guncel_havazaman.raw() << " cap " << s.arac_max_hiz.raw() << '\n';
    return line.str();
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

// The scripted run's state every 20 updates from the green light, and the body's height over its last 100.
std::string run(const test::TempDir& dir, std::string& rest_heights) {
    test::game::HeadlessGame game(synthetic_game, assets::SourceProfile{});
    InputSnapshot play;
    play.command = UiCommand::Play;
    game.update(play);
    // The intro and the countdown run on their own; the drive starts at the green light, with a nitro pickup.
    while (game.shared().phase != 4) game.update();
    const std::uint64_t green = game.updates();
    test::write_file(dir / "drive.input", shifted(script, green));
    game.play_script(dir / "drive.input");
    game.shared().turbo_ekle_miktar = Var{1024};
    std::string digest;
    const auto& context = game.runtime().context();
    for (int i = 0; i < updates; ++i) {
        game.update();
        if (i % 20 == 0) digest += digest_line(game, game.updates() - green);
        if (i >= updates - 100) {
            const auto z = physics::body_source(context.physics.body(context.components.p_aracgovde).position).z;
            rest_heights += std::to_string(z.raw()) + ' ';
        }
    }
    return digest;
}

TEST(CarReplay, TheScriptedDriveMatchesItsRecordedDigest) {
    test::TempDir dir("car-replay");
    std::string heights;
    const std::string digest = run(dir, heights);
    expect_recorded_digest(digest, recorded_digest, "VREL_WRITE_CAR_DIGEST");

    // At rest on flat ground with no input, the height holds to the raw unit.
    expect_constant_heights(heights);
}

}  // namespace
}  // namespace vrel::game
