/*
 * Formats, reads and validates the menu's settings text, and replaces the player's file with one
 * rename. format_settings and read_settings both use the classic locale, so the user's locale
 * never changes how numbers are written or parsed. read_settings takes a record only when all six
 * numbers parse, are finite, lie in range and end with the check value. write_settings writes the
 * text to a temporary file beside the path from settings_path, renames it over the target, and
 * removes the temporary on any failure.
 */
#include "ui/menu_settings.hpp"

#include <array>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <locale>
#include <sstream>
#include <system_error>

#include "ui/resource_names.hpp"

namespace vrel::ui {
namespace {

// The directory under the state root that holds the player's copy.
constexpr std::string_view state_directory = "dorsac-kestavo";

// Appends the system error's message to the menu's failure prefix.
std::string error_text(const std::error_code& error) {
    return "Ayarlar kaydedilemedi: " + error.message();
}

// Inclusive at both ends.
bool within(double value, double low, double high) {
    return value >= low && value <= high;
}

// An unset variable and an empty one both give an empty string, which settings_path treats as
// absent.
std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr ? std::string() : std::string(value);
}

}  // namespace

// Every value, the check value included, is followed by one space. The defaults give "100 0 1 0 1
// 417 ".
std::string format_settings(const UiSettings& s) {
    std::ostringstream out;
    out.imbue(std::locale::classic());
    out << s.volume << ' ' << s.brightness << ' ' << s.flag << ' ' << s.colour << ' ' << s.ghost_choice << ' '
        << settings_check_value << ' ';
    return out.str();
}

// A missing file, a short read, a non-number, an infinite or NaN value, a wrong check value or any
// out-of-range value returns before anything is assigned, so the record is taken whole or not at
// all.
void read_settings(const std::filesystem::path& file, UiSettings& settings) {
    std::ifstream in(file);
    if (!in) return;
    in.imbue(std::locale::classic());
    std::array<double, 6> v{};
    for (double& value : v)
        if (!(in >> value) || !std::isfinite(value)) return;
    if (v[5] != settings_check_value || !within(v[0], 0, 100) || !within(v[1], -50, 50) || !within(v[2], 0, 1) ||
        !within(v[3], 0, 9) || !within(v[4], 0, 2))
        return;
    // The casts truncate toward zero, so an in-range 42.9 is stored as 42 and -3.5 as -3.
    settings.volume = static_cast<std::int32_t>(v[0]);
    settings.brightness = static_cast<std::int32_t>(v[1]);
    settings.flag = static_cast<std::int32_t>(v[2]);
    settings.colour = static_cast<std::int32_t>(v[3]);
    // A web ghost must be chosen again in every run.
    const auto ghost = static_cast<std::int32_t>(v[4]);
    // A stored 2 is read back as 1, the local ghost.
    settings.ghost_choice = ghost == 2 ? 1 : ghost;
}

std::filesystem::path settings_path() {
    // XDG_STATE_HOME wins over HOME whenever it is non-empty.
    if (const std::string state = environment("XDG_STATE_HOME"); !state.empty())
        return std::filesystem::path(state) / state_directory / names::settings_file;
    if (const std::string home = environment("HOME"); !home.empty())
        return std::filesystem::path(home) / ".local/state" / state_directory / names::settings_file;
    return {};
}

std::optional<std::string> write_settings(const UiSettings& settings) {
    const std::filesystem::path path = settings_path();
    if (path.empty()) return "Ayarlar kaydedilemedi: kullanıcı dizini yok.";
    std::error_code error;
    // Creates any missing parent directories; a directory that already exists is not an error.
    std::filesystem::create_directories(path.parent_path(), error);
    if (error) return error_text(error);

    std::filesystem::path temporary = path;
    temporary += ".tmp";
    {
        std::ofstream out(temporary, std::ios::out | std::ios::trunc);
        bool written = static_cast<bool>(out);
        if (written) {
            out.imbue(std::locale::classic());
            out << format_settings(settings);
            // Closing before the check makes a failed flush count as a failed write.
            out.close();
            written = !out.fail();
        }
        if (!written) {
            // Removes any partial temporary; this failure text carries no system message.
            std::filesystem::remove(temporary, error);
            return "Ayarlar kaydedilemedi.";
        }
    }
    std::filesystem::rename(temporary, path, error);
    if (error) {
        const std::string text = error_text(error);
        // The removal's own error goes to a separate code and is dropped, so the rename's failure
        // is the one reported.
        std::error_code ignored;
        std::filesystem::remove(temporary, ignored);
        return text;
    }
    return std::nullopt;
}

}  // namespace vrel::ui
