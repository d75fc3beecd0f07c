/*
 * Makes sound fixtures with command-line tools and fails loudly when a tool does.
 */
#include "sound_tools.hpp"

#include <cstdlib>
#include <stdexcept>

namespace vrel::test {

void run_sound_tool(const std::string& command) {
    const std::string quiet = command + " >/dev/null 2>&1";
    // Output is discarded; any nonzero status throws with the command as given.
    if (std::system(quiet.c_str()) != 0) throw std::runtime_error("sound tool failed: " + command);
}

std::filesystem::path make_tone_wav(const std::filesystem::path& directory, const std::string& name) {
    const std::filesystem::path path = directory / name;
    run_sound_tool("sox -n -r 22050 -c 1 -b 16 '" + path.string() + "' synth 0.5 sine 440");
    return path;
}

}  // namespace vrel::test
