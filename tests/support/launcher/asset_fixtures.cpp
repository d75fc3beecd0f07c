#include "support/launcher/asset_fixtures.hpp"

#include "support/temp_dir.hpp"

#include <QByteArray>
#include <QCryptographicHash>

#include <cstdio>

namespace vrel::test::launcher {

namespace {

std::string entries_json(const std::vector<AssetFile>& files) {
    std::string out = "[";
    for (std::size_t i = 0; i < files.size(); ++i) out += (i == 0 ? "\n    " : ",\n    ") + file_entry_json(files[i]);
    return out + "\n  ]";
}

}  // namespace

std::string sha256_hex(std::string_view bytes) {
    const QByteArray digest = QCryptographicHash::hash(
        QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())), QCryptographicHash::Sha256);
    return digest.toHex().toStdString();
}

std::string file_entry_json(const AssetFile& file) {
    return "{\"path\": \"" + file.path + "\", \"size\": " + std::to_string(file.bytes.size()) + ", \"sha256\": \"" +
           sha256_hex(file.bytes) + "\"}";
}

std::string installer_manifest(const std::vector<AssetFile>& files) {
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

std::vector<AssetFile> synthetic_original_files() {
    static const char* const folders[] = {"app", "app/data", "app/data/sounds", "app/media"};
    std::vector<AssetFile> files;
    for (int index = 1; index <= 73; ++index) {
        char number[8];
        std::snprintf(number, sizeof number, "%02d", index);
        std::string bytes;
        if (index != 73)
            for (int i = 0; i < 3 * index; ++i) bytes += std::string("synthetic payload ") + number + "\n";
        files.push_back({std::string(folders[index % 4]) + "/synthetic-" + number + ".bin", bytes});
    }
    return files;
}

void write_synthetic_original_tree(const std::filesystem::path& root) {
    const std::vector<AssetFile> files = synthetic_original_files();
    write_payloads(root, files);
    write_file(root / "asset-manifest.json", directory_manifest(files));
}

}  // namespace vrel::test::launcher
