/*
 * Reads one resource whole, choosing the path by whether its text holds "::". A loose file is read
 * at its full size after a size limit check. A member is found in its container's table through
 * container_tables, read as packed bytes and expanded with LZSS. Every failure reports the
 * requested path through resource_failure.
 */
#include "assets/resource_reader.hpp"

#include <string>

#include "assets/container_tables.hpp"
#include "assets/resource_file.hpp"
#include "assets/wrs3_container.hpp"

namespace vrel::assets {
namespace {

std::vector<std::uint8_t> read_loose_file(const std::filesystem::path& path) {
    detail::ResourceFile file(path);
    // Checked before the buffer is allocated, so an oversized file never causes a huge allocation.
    if (file.size() > max_resource_bytes)
        detail::resource_failure(path, "loose file exceeds the 256 MiB resource limit");
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(file.size()));
    if (!file.read(bytes.data(), bytes.size()))
        detail::resource_failure(path, "truncated or unreadable loose file data");
    return bytes;
}

std::vector<std::uint8_t> read_member(const std::filesystem::path& path, std::size_t separator) {
    const auto& text = path.native();
    // Splits at the first "::". The member must be a safe flat name, and an empty container part
    // such as "::a.mdl" is refused.
    const std::string member = text.substr(separator + 2);
    if (separator == 0 || !detail::safe_name(member))
        detail::resource_failure(path, "expected archive::member with a safe flat member name");
    const std::filesystem::path container(text.substr(0, separator));
    detail::ResourceFile file(container);
    const auto table = detail::container_tables().table(file, container);
    const Entry* found = table->find(member);
    if (found == nullptr) detail::resource_failure(path, "member not found");
    if (!file.seek(found->data_offset)) detail::resource_failure(path, "cannot seek to packed member data");
    std::vector<std::uint8_t> packed(found->packed_size);
    if (!file.read(packed.data(), packed.size()))
        detail::resource_failure(path, "truncated or unreadable packed member data");
    // Expands the packed bytes to the size the table records for the member.
    return detail::unpack_lzss(packed, found->unpacked_size, found->name, path);
}

}  // namespace

std::vector<std::uint8_t> read_resource(const std::filesystem::path& path) {
    const auto separator = path.native().find("::");
    if (separator == std::string::npos) return read_loose_file(path);
    return read_member(path, separator);
}

}  // namespace vrel::assets
