// vrel-synthetic-game OUTPUT_DIR: writes the synthetic source game (a test double) into an empty or new folder.
#include <filesystem>
#include <iostream>

#include "support/synthetic/layout_writer.hpp"
#include "support/synthetic/synthetic_game.hpp"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: vrel-synthetic-game OUTPUT_DIR\n";
        return 2;
    }
    try {
        const std::filesystem::path out = argv[1];
        if (std::filesystem::exists(out) && !std::filesystem::is_empty(out)) {
            std::cerr << "vrel-synthetic-game: " << out.string() << " is not empty\n";
            return 1;
        }
        vrel::test::synthetic::write_application_layouts(out, vrel::test::synthetic::application_files());
    } catch (const std::exception& e) {
        std::cerr << "vrel-synthetic-game: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
