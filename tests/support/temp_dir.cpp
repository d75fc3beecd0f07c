/*
 * Gives tests a unique scratch directory and helpers that read and write whole files. TempDir
 * creates its directory under VREL_TEST_ROOT, or under the system temp directory when that
 * variable is unset or empty. Its destructor removes the whole tree and ignores any error.
 */
#include "support/temp_dir.hpp"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <system_error>
#include <unistd.h>

namespace vrel::test {

namespace {
std::filesystem::path test_root() {
    if (const char* root = std::getenv("VREL_TEST_ROOT"); root != nullptr && *root != '\0') return root;
    return std::filesystem::temp_directory_path();
}
}  // namespace

TempDir::TempDir(std::string_view tag) {
    std::string pattern = (test_root() / (std::string(tag) + ".XXXXXX")).string();
    // mkdtemp replaces the six trailing X characters in place, so afterwards pattern holds the
    // created path; on failure the constructor throws with errno.
    if (mkdtemp(pattern.data()) == nullptr) throw std::system_error(errno, std::generic_category(), "mkdtemp");
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

void write_file(const std::filesystem::path& path, std::string_view bytes) {
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace vrel::test
