/*
 * Opens a game data file read-only with POSIX calls, records its size and a FileIdentity snapshot
 * from fstat, and serves positioned reads. seek only stores the position. read reads from it with
 * pread, so the descriptor's own offset is never used and reads repeat until every requested byte
 * arrives. The destructor closes the descriptor, and a failing constructor closes it through the
 * fail lambda.
 */
#include "assets/resource_file.hpp"

#include <cerrno>
#include <limits>
#include <string_view>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vrel::assets::detail {
namespace {

// Folds seconds and nanoseconds into one signed count, so times compare as single numbers.
std::int64_t nanoseconds(const timespec& time) {
    return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

}  // namespace

ResourceFile::ResourceFile(const std::filesystem::path& path) {
    const auto& text = path.native();
    // Refused before open because c_str would cut the text at the first NUL and open another path.
    if (text.empty() || text.find('\0') != std::string::npos) resource_failure(path, "empty path or embedded NUL");
    descriptor_ = ::open(text.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor_ < 0) resource_failure(path, "cannot open file");
    // The constructor does not finish on a failure below, so it closes the file itself.
    auto fail = [&](std::string_view message) {
        ::close(descriptor_);
        descriptor_ = -1;
        resource_failure(path, message);
    };
    struct stat status {};
    if (::fstat(descriptor_, &status) != 0) fail("cannot open file");
    // A directory opens on Linux; it is no file to read.
    if (S_ISDIR(status.st_mode)) fail("cannot open file");
    // The size used for reads comes from seeking to the end of the open descriptor; the identity
    // separately keeps st_size.
    const off_t end = ::lseek(descriptor_, 0, SEEK_END);
    if (end < 0) fail("cannot determine file size");
    size_ = static_cast<std::uint64_t>(end);
    if (::lseek(descriptor_, 0, SEEK_SET) != 0) fail("cannot seek to file start");
    identity_ = FileIdentity{static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino),
                             static_cast<std::uint64_t>(status.st_size), nanoseconds(status.st_mtim),
                             nanoseconds(status.st_ctim)};
}

ResourceFile::~ResourceFile() {
    if (descriptor_ >= 0) ::close(descriptor_);
}

bool ResourceFile::seek(std::uint64_t offset) {
    // Only offsets that fit off_t are accepted, since pread takes off_t; an offset past the end is
    // stored, and the next read then fails.
    if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) return false;
    position_ = offset;
    return true;
}

bool ResourceFile::read(std::uint8_t* out, std::size_t count) {
    while (count != 0) {
        if (position_ > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) return false;
        const ssize_t got = ::pread(descriptor_, out, count, static_cast<off_t>(position_));
        if (got < 0 && errno == EINTR) continue;
        // Zero means end of file, so asking for more bytes than remain returns false, with
        // position_ already advanced past the bytes that were read.
        if (got <= 0) return false;
        out += got;
        count -= static_cast<std::size_t>(got);
        position_ += static_cast<std::uint64_t>(got);
    }
    return true;
}

}  // namespace vrel::assets::detail
