#pragma once

// The walked tables of the containers a program reads, kept per container
// path so that every member read after the first skips the walk. A kept
// table is used only while the opened file is the one that was walked: same
// device, inode, size and modification and change times. A file changed in
// the last moments before its walk is not kept at all, because a rewrite
// within one tick of the file system's clock would leave those times as they
// were.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "assets/resource_file.hpp"
#include "assets/wrs3_container.hpp"

namespace vrel::assets::detail {

// One container's entries in file order, with a lookup by exact name.
class ContainerTable {
public:
    explicit ContainerTable(std::vector<Entry> entries);
    ContainerTable(const ContainerTable&) = delete;
    ContainerTable& operator=(const ContainerTable&) = delete;

    const std::vector<Entry>& entries() const { return entries_; }
    // The entry named exactly `name`, or null.
    const Entry* find(std::string_view name) const;

private:
    std::vector<Entry> entries_;
    std::unordered_map<std::string_view, std::size_t> by_name_;
};

class ContainerTables {
public:
    // How long a file must have stayed unchanged before its table is kept.
    static constexpr std::chrono::seconds default_settle{2};

    explicit ContainerTables(std::chrono::nanoseconds settle = default_settle);

    // The table of the opened container `file`, named `path` in failures:
    // the kept one when it was walked from this very file as it is now,
    // otherwise walked now (failures of the walk propagate and keep nothing).
    std::shared_ptr<const ContainerTable> table(ResourceFile& file, const std::filesystem::path& path);

    // How many tables were walked so far.
    std::uint64_t walks() const;

private:
    struct Kept {
        FileIdentity identity;
        std::shared_ptr<const ContainerTable> table;
    };

    std::chrono::nanoseconds settle_;
    mutable std::mutex mutex_;
    std::unordered_map<std::string, Kept> kept_;
    std::uint64_t walks_ = 0;
};

// The tables of this program run.
ContainerTables& container_tables();

}  // namespace vrel::assets::detail
