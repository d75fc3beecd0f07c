#pragma once

// What the benches that play the game share: the game directory, no audio
// device, and the scripted race start they drive it with.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include <unistd.h>

namespace vrel::bench {

// VREL_BENCH_GAME_DIR when set, so a bench can run on another game directory.
inline std::filesystem::path game_dir(const std::filesystem::path& fallback) {
    const char* dir = std::getenv("VREL_BENCH_GAME_DIR");
    return dir != nullptr ? std::filesystem::path(dir) : fallback;
}

// The mixer opens no device, so no sound card's timing enters the figures.
inline void without_audio_device() {
    setenv("SDL_AUDIO_DRIVER", "vrel-bench-no-device", 1);
}

// The race start: Play from the menu, then throttle, a steering force, a jump and a turn.
inline constexpr const char* race_script =
    "0 Play 1\n"
    "10 Up 1\n"
    "12 mouse_force_x -3.5\n"
    "400 Space 1\n"
    "420 Space 0\n"
    "900 Left 1\n"
    "960 Left 0\n"
    "1500 Up 0\n";

// The race start as an input script in the temporary directory, removed again with this object.
class RaceScriptFile {
public:
    explicit RaceScriptFile(const std::string& name)
        : path_(std::filesystem::temp_directory_path() / (name + "-" + std::to_string(::getpid()) + ".input")) {
        std::ofstream(path_) << race_script;
    }
    ~RaceScriptFile() {
        std::error_code ignored;
        std::filesystem::remove(path_, ignored);
    }
    RaceScriptFile(const RaceScriptFile&) = delete;
    RaceScriptFile& operator=(const RaceScriptFile&) = delete;

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

}  // namespace vrel::bench
