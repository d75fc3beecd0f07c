#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace vrel::test {

// A fresh directory under the test's private root, removed with the object.
class TempDir {
public:
    explicit TempDir(std::string_view tag = "tmp");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// Writes bytes to a file, creating parent directories.
void write_file(const std::filesystem::path& path, std::string_view bytes);
std::string read_file(const std::filesystem::path& path);

}  // namespace vrel::test
