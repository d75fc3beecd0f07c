#pragma once

// Writers of managed asset directories for the launcher's tests: payload
// files, asset-manifest.json in either schema, and the synthetic copy of the
// source game's 73 application files that the default build's catalog lists.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace vrel::test::launcher {

struct AssetFile {
    std::string path;  // relative, '/'-separated
    std::string bytes;
};

std::string sha256_hex(std::string_view bytes);

// {"path","size","sha256"} of one file, as a JSON object text.
std::string file_entry_json(const AssetFile& file);

// A schema 1 (installer import) manifest listing `files`.
std::string installer_manifest(const std::vector<AssetFile>& files);

// A schema 2 (directory import) manifest listing `files`, source `source_path`.
std::string directory_manifest(const std::vector<AssetFile>& files, std::string_view source_path = "/media/original");

// Writes the files below `root` (no manifest).
void write_payloads(const std::filesystem::path& root, const std::vector<AssetFile>& files);

// The synthetic 73 application files of the default catalog: file N lies in
// one of four folders below app/, is named synthetic-NN.bin and holds
// "synthetic payload NN\n" 3*N times; file 73 is empty.
std::vector<AssetFile> synthetic_original_files();

// Writes a complete, valid directory-import asset directory of those files.
void write_synthetic_original_tree(const std::filesystem::path& root);

}  // namespace vrel::test::launcher
