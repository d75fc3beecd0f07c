#include "support/synthetic/layout_writer.hpp"

#include <fstream>
#include <stdexcept>

#include "support/synthetic/application_directory.hpp"
#include "support/synthetic/layout_manifest.hpp"

namespace vrel::test::synthetic {

namespace {

namespace fs = std::filesystem;

// Like the importer's output directory, a layout starts empty, so that no file
// of an earlier generation can stay behind among the listed ones.
void make_fresh_directory(const fs::path& out) {
    if (fs::exists(fs::symlink_status(out)) && !(fs::is_directory(fs::symlink_status(out)) && fs::is_empty(out)))
        throw std::runtime_error("synthetic layout directory is not a fresh, empty directory: " + out.string());
    fs::create_directories(out);
}

void write_bytes(const fs::path& path, const Bytes& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream stream(path, std::ios::binary | std::ios::trunc);
    stream.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    stream.close();
    if (!stream) throw std::runtime_error("cannot write " + path.string());
}

void write_tree(const fs::path& directory, const std::vector<AppFile>& application) {
    for (const AppFile& file : application) write_bytes(directory / file.path, file.bytes);
}

}  // namespace

// Each layout checks the files first: a path is only safe to join to the output
// once it has no '..' or empty component.
void write_raw_layout(const fs::path& out, const std::vector<AppFile>& application) {
    check_application_directory(application);
    make_fresh_directory(out);
    write_tree(out, application);
}

void write_wrapped_layout(const fs::path& out, const std::vector<AppFile>& application) {
    check_application_directory(application);
    make_fresh_directory(out);
    write_tree(out / "app", application);
}

void write_imported_layout(const fs::path& out, const std::vector<AppFile>& application, std::string_view source_path) {
    check_application_directory(application);
    const std::string manifest = directory_manifest_json(application, source_path);
    make_fresh_directory(out);
    write_tree(out / "app", application);
    write_bytes(out / "asset-manifest.json", Bytes(manifest.begin(), manifest.end()));
}

void write_application_layouts(const fs::path& out, std::vector<AppFile> runtime_files) {
    const std::vector<AppFile> application = application_directory(std::move(runtime_files));
    write_imported_layout(out / imported_layout_folder, application);
    const std::string catalog = catalog_json(application);
    write_bytes(out / catalog_file_name, Bytes(catalog.begin(), catalog.end()));
}

}  // namespace vrel::test::synthetic
