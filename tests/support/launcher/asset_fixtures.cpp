/*
 * Builds the JSON text of launcher asset manifests and moves payload files between memory and disk
 * for tests. Each manifest lists its files through file_entry_json, which records the byte count
 * and a hex SHA-256 of the bytes. entries_json joins those entries into an indented array.
 * write_payloads puts files below a root, and read_payloads gathers them back, sorted by path and
 * without the manifest, so a test can change them and write a matching manifest.
 */
#include "support/launcher/asset_fixtures.hpp"

#include "support/temp_dir.hpp"

#include <QByteArray>
#include <QCryptographicHash>

#include <algorithm>

namespace vrel::test::launcher {

namespace {

std::string entries_json(const std::vector<AssetFile>& files) {
    std::string out = "[";
    // Each entry sits on its own line, indented four spaces, with commas only between entries; an
    // empty list gives "[\n  ]".
    for (std::size_t i = 0; i < files.size(); ++i) out += (i == 0 ? "\n    " : ",\n    ") + file_entry_json(files[i]);
    return out + "\n  ]";
}

}  // namespace

std::string sha256_hex(std::string_view bytes) {
    const QByteArray digest = QCryptographicHash::hash(
        QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())), QCryptographicHash::Sha256);
    // Qt's toHex gives lowercase hex, 64 characters for the 32-byte digest.
    return digest.toHex().toStdString();
}

std::string file_entry_json(const AssetFile& file) {
    // The size is the byte count of the payload, so an entry matches exactly the bytes
    // write_payloads puts on disk.
    return "{\"path\": \"" + file.path + "\", \"size\": " + std::to_string(file.bytes.size()) + ", \"sha256\": \"" +
           sha256_hex(file.bytes) + "\"}";
}

std::string installer_manifest(const std::vector<AssetFile>& files) {
    // The installer hash is the digest of the literal text "installer" and the size is fixed, so a
    // schema 1 manifest needs no real installer file.
    return "{\n  \"schema_version\": 1,\n  \"installer_sha256\": \"" + sha256_hex("installer") +
           "\",\n  \"installer_size\": 123456,\n  \"inno_data_version\": \"5.5.7\",\n  \"files\": " +
           entries_json(files) + "\n}\n";
}

std::string directory_manifest(const std::vector<AssetFile>& files, std::string_view source_path) {
    return "{\n  \"schema_version\": 2,\n  \"source\": {\"kind\": \"directory\", \"path\": \"" +
           std::string(source_path) + "\"},\n  \"files\": " + entries_json(files) + "\n}\n";
}

void write_payloads(const std::filesystem::path& root, const std::vector<AssetFile>& files) {
    for (const AssetFile& file : files) write_file(root / file.path, file.bytes);
}

std::vector<AssetFile> read_payloads(const std::filesystem::path& root) {
    std::vector<AssetFile> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file()) continue;
        // A relative path with '/' separators on every platform, so it compares equal to AssetFile
        // paths and manifest entries.
        const std::string path = entry.path().lexically_relative(root).generic_string();
        // Only a file at exactly the top-level path asset-manifest.json is skipped; a file of that
        // name in a subdirectory is kept.
        if (path != "asset-manifest.json") files.push_back({path, read_file(entry.path())});
    }
    // Directory iteration order is unspecified, so the result is sorted; std::string comparison
    // orders by char value.
    std::sort(files.begin(), files.end(), [](const AssetFile& a, const AssetFile& b) { return a.path < b.path; });
    return files;
}

}  // namespace vrel::test::launcher
