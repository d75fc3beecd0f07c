#pragma once

// The three layouts in which the synthetic game's application directory is
// handed to the programs. Each writer takes a fresh output directory (absent
// or empty) and writes only regular files, so the tree holds nothing else.

#include <filesystem>
#include <string_view>
#include <vector>

#include "support/synthetic/synthetic_files.hpp"

namespace vrel::test::synthetic {

// The directory that the imported layout's manifest names as its source: a
// fixed path, so that the written bytes do not depend on where they are.
inline constexpr std::string_view synthetic_import_source = "/synthetic-game/app";

// Raw: `out` is the application directory (the runtime's --game-dir, the
// launcher's raw directory source).
void write_raw_layout(const std::filesystem::path& out, const std::vector<AppFile>& application);

// Wrapped: `out`/app is the application directory (the runtime's --game-dir,
// the launcher's wrapped directory source).
void write_wrapped_layout(const std::filesystem::path& out, const std::vector<AppFile>& application);

// Imported: what the importer leaves after a directory import, `out`/app and
// the schema 2 `out`/asset-manifest.json that lists it.
void write_imported_layout(const std::filesystem::path& out, const std::vector<AppFile>& application,
                           std::string_view source_path = synthetic_import_source);

// Where the generated game keeps its layouts, below its output folder.
inline constexpr std::string_view imported_layout_folder = "imported";
inline constexpr std::string_view catalog_file_name = "original-assets.json";

// The synthetic game's output folder `out`: the runtime's files completed to
// the application directory, written as `out`/imported (the imported layout;
// being `app/` plus a manifest it is also the wrapped one, and its `app/` the
// raw one) with the launcher's catalog of them beside it. Other metadata may
// sit in `out` as well, never below imported/.
void write_application_layouts(const std::filesystem::path& out, std::vector<AppFile> runtime_files);

}  // namespace vrel::test::synthetic
