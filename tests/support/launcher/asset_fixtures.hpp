#pragma once

// Writers of managed asset directories for the launcher's tests: payload
// files and asset-manifest.json in either schema, and the reader that copies
// the payloads of a directory (the imported synthetic game) to change them.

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

// The payloads of an asset directory: every regular file below `root` except
// its top-level asset-manifest.json, by relative path in byte order.
std::vector<AssetFile> read_payloads(const std::filesystem::path& root);

}  // namespace vrel::test::launcher
