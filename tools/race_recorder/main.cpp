// vrel-race-recorder GAME_DIR SCRIPT MILESTONES: the autopilot drives a whole race of the game in GAME_DIR,
// headless and as fast as the processor allows, and writes its key changes as a scripted input file (SCRIPT)
// and the updates after which the race, the finish and the results came (MILESTONES, a JSON object).
// The same game gives the same bytes every time. A test tool; not installed.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>

#include "assets/source_profile.hpp"
#include "support/game/race_autopilot.hpp"

namespace {

void write_text(const std::filesystem::path& path, const std::string& text) {
    const std::filesystem::path part = path.string() + ".part";
    {
        std::ofstream out(part, std::ios::binary | std::ios::trunc);
        out << text;
        out.close();
        if (!out) throw std::runtime_error("cannot write " + part.string());
    }
    std::filesystem::rename(part, path);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fputs("usage: vrel-race-recorder GAME_DIR SCRIPT MILESTONES\n", stderr);
        return 2;
    }
    try {
        vrel::test::game::HeadlessGame game(argv[1], vrel::assets::SourceProfile{});
        const vrel::test::game::AutopilotRun run = vrel::test::game::drive_race(game);
        const auto& m = run.milestones;
        write_text(argv[2], run.script);
        write_text(argv[3], "{\"race\":" + std::to_string(m.race) + ",\"finish\":" + std::to_string(m.finish) +
                                ",\"results\":" + std::to_string(m.results) + "}\n");
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "vrel-race-recorder: %s\n", error.what());
        return 1;
    }
}
