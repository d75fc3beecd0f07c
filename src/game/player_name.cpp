/*
 * Returns the effective user's login name when it has 1 to 128 characters, each between '$' and
 * '}'; otherwise it returns "uid-" and the numeric user id.
 */
#include <pwd.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "game/game_runtime_impl.hpp"

namespace vrel::game {

std::string source_player_name() {
    const uid_t uid = geteuid();
    std::vector<char> buffer(4096);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        found->pw_name != nullptr) {
        const std::string name = found->pw_name;
        bool usable = !name.empty() && name.size() <= 128;
        // One character outside the range, such as a space, rejects the whole name.
        for (const char c : name) usable = usable && c >= '$' && c <= '}';
        if (usable) return name;
    }
    return "uid-" + std::to_string(uid);
}

}  // namespace vrel::game
