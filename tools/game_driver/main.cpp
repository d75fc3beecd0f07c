// vrel-game-driver GAME_DIR UPDATES [INPUT_SCRIPT] [--profile A,M,S,C,H,N,B] [--rate HZ]
// Runs the game headless for UPDATES updates and prints the game's
// diagnostics object on one line. A test tool; not installed.

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "assets/source_profile.hpp"
#include "support/game/headless_game.hpp"

namespace {

// Fills profile.selectors in order from comma-separated numbers, stopping when the array is full.
// Missing entries keep their defaults and extra ones are ignored. Values are cast to 8 bits, so
// 300 becomes 44. An empty or non-numeric field makes stoul throw, and main reports that.
vrel::assets::SourceProfile parse_profile(const std::string& text) {
    vrel::assets::SourceProfile profile;
    std::size_t index = 0;
    for (std::size_t at = 0; at <= text.size() && index < profile.selectors.size(); ++index) {
        const std::size_t comma = text.find(',', at);
        // With no comma left, comma - at wraps to a huge count and substr takes the rest of the
        // text.
        profile.selectors[index] = static_cast<std::uint8_t>(std::stoul(text.substr(at, comma - at)));
        if (comma == std::string::npos) break;
        at = comma + 1;
    }
    return profile;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        std::vector<std::string> positional;
        vrel::assets::SourceProfile profile;
        // The sample rate passed to the game is 48000 Hz unless --rate gives another.
        int rate = 48000;
        for (int i = 1; i < argc; ++i) {
            const std::string_view arg = argv[i];
            // An option given last, with no value after it, falls through and is kept as a
            // positional argument.
            if (arg == "--profile" && i + 1 < argc)
                profile = parse_profile(argv[++i]);
            else if (arg == "--rate" && i + 1 < argc)
                rate = std::stoi(argv[++i]);
            else
                positional.emplace_back(arg);
        }
        if (positional.size() < 2 || positional.size() > 3) {
            std::fputs(
                "usage: vrel-game-driver GAME_DIR UPDATES [INPUT_SCRIPT] [--profile A,M,S,C,H,N,B] [--rate HZ]\n",
                stderr);
            return 2;
        }
        vrel::test::game::HeadlessGame game(positional[0], profile, rate);
        // The input script is loaded before any update runs.
        if (positional.size() == 3) game.play_script(positional[2]);
        // UPDATES is parsed only after the game has been built, so a bad count is reported after
        // loading.
        const unsigned long updates = std::stoul(positional[1]);
        for (unsigned long i = 0; i < updates; ++i) game.update();
        std::printf("%s\n", game.diagnostics().c_str());
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "vrel-game-driver: %s\n", error.what());
        return 1;
    }
}
