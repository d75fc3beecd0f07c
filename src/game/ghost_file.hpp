#pragma once

// The ghost files: the per-user record ghost and the native archive, read
// bounded without following links and replaced atomically.

#include <filesystem>
#include <optional>
#include <stdexcept>

#include "game/ghost_track.hpp"

namespace vrel::game {

// A failed ghost save, whatever its cause; its message is the complete text.
class GhostSaveError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
    ~GhostSaveError() override;
};

// Sample capacities of the two files.
inline constexpr std::size_t record_ghost_capacity = 4998;
inline constexpr std::size_t archive_ghost_capacity = 4999;

// Empty when the file does not exist; the track read with the record's
// capacity otherwise. Throws system_error and invalid_argument.
std::optional<GhostTrack> load_ghost(const std::filesystem::path& path);

// bhlt.rvrel under XDG_DATA_HOME or HOME's .local/share, in dorsac-kestavo.
std::filesystem::path local_ghost_path();
// native-recording.rvrel beside the per-user record.
std::filesystem::path local_ghost_archive_path();

// Every failure of a save is a GhostSaveError.
void save_local_ghost(const GhostTrack& track);
void save_ghost_archive(const GhostTrack& track);

}  // namespace vrel::game
