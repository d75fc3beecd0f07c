#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

// The menu's own settings and their file "mat.rvrel": five decimal numbers
// and a check value, each followed by one blank, on one line.
namespace vrel::ui {

// Written after the five settings and required by the reader, so that a file
// of any other format is ignored.
inline constexpr int settings_check_value = 417;

struct UiSettings {
    std::int32_t volume = 100;      // 0 .. 100 percent
    std::int32_t brightness = 0;    // -50 .. 50
    std::int32_t flag = 1;          // 0 or 1, passed on unchanged
    std::int32_t colour = 0;        // car colour 0 .. 9
    std::int32_t ghost_choice = 1;  // 0 none, 1 local, 2 web

    friend bool operator==(const UiSettings&, const UiSettings&) = default;
};

// The file's text for a record, in the classic locale.
std::string format_settings(const UiSettings& settings);

// Replaces `settings` with the file's values when the file is a valid
// settings file; otherwise changes nothing. Never fails.
void read_settings(const std::filesystem::path& file, UiSettings& settings);

// The player's own copy: $XDG_STATE_HOME/dorsac-kestavo/mat.rvrel (the value
// taken as it is, also when relative), else
// $HOME/.local/state/dorsac-kestavo/mat.rvrel, else empty.
std::filesystem::path settings_path();

// Writes the record to the player's copy through a temporary file beside it
// and one rename. Returns the failure text for the menu, or nothing.
std::optional<std::string> write_settings(const UiSettings& settings);

}  // namespace vrel::ui
