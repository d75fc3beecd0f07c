#include "assets/container_tables.hpp"

#include <algorithm>
#include <ctime>

namespace vrel::assets::detail {

ContainerTable::ContainerTable(std::vector<Entry> entries) : entries_(std::move(entries)) {
    // The walk refused duplicate names, so every name has one slot; the views
    // stay valid because the entries never change after this.
    by_name_.reserve(entries_.size());
    for (std::size_t i = 0; i < entries_.size(); ++i) by_name_.emplace(entries_[i].name, i);
}

const Entry* ContainerTable::find(std::string_view name) const {
    const auto found = by_name_.find(name);
    return found == by_name_.end() ? nullptr : &entries_[found->second];
}

ContainerTables::ContainerTables(std::chrono::nanoseconds settle) : settle_(settle) {}

std::shared_ptr<const ContainerTable> ContainerTables::table(ResourceFile& file, const std::filesystem::path& path) {
    const FileIdentity& identity = file.identity();
    {
        std::lock_guard lock(mutex_);
        const auto found = kept_.find(path.native());
        if (found != kept_.end() && found->second.identity == identity) return found->second.table;
    }
    // The wall clock is read before the walk: a change during the walk then
    // stamps the file at or after this time and so is never kept.
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    const std::int64_t now_ns = static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
    auto table = std::make_shared<const ContainerTable>(scan_container_file(file, path));
    const bool settled = std::max(identity.modified_ns, identity.changed_ns) < now_ns - settle_.count();
    std::lock_guard lock(mutex_);
    ++walks_;
    if (settled)
        kept_.insert_or_assign(path.native(), Kept{identity, table});
    else
        kept_.erase(path.native());
    return table;
}

std::uint64_t ContainerTables::walks() const {
    std::lock_guard lock(mutex_);
    return walks_;
}

ContainerTables& container_tables() {
    static ContainerTables tables;
    return tables;
}

}  // namespace vrel::assets::detail
