#pragma once

// runtime.conf: the per-user file that keeps the persisted part of Settings
// from one start to the next.

#include "app/settings.hpp"

#include <sys/types.h>
#include <filesystem>
#include <string>

namespace vrel {

// $XDG_CONFIG_HOME/dorsac-kestavo/runtime.conf, else
// $HOME/.config/dorsac-kestavo/runtime.conf. Throws std::runtime_error for a
// relative XDG_CONFIG_HOME or a missing or relative HOME.
std::filesystem::path config_path();

// The default record when the file does not exist, else the default record
// with the file's keys applied. Throws on every other failure.
Settings load_settings(const std::filesystem::path& path);

// The settings a runtime.conf text gives: the default record with its keys
// applied. Throws std::runtime_error for a malformed text.
Settings parse_settings_text(std::string text);

// The system calls a save goes through after the temporary file exists; a
// test passes its own to make one of them fail.
struct ConfigFileCalls {
    int (*fchmod)(int fd, mode_t mode);
    ssize_t (*write)(int fd, const void* data, size_t size);
    int (*fsync)(int fd);
    int (*close)(int fd);
    int (*rename)(const char* from, const char* to);
};
const ConfigFileCalls& posix_config_file_calls();

// Validates the settings and replaces the file atomically with their
// persisted part; the previous file survives every failure.
void save_settings(const std::filesystem::path& path, const Settings& settings);
void save_settings(const std::filesystem::path& path, const Settings& settings, const ConfigFileCalls& calls);

// The text save_settings writes.
std::string settings_text(const Settings& settings);

}  // namespace vrel
