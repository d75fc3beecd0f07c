/*
 * Keeps one Vulkan pipeline-cache blob per device and shader set in a per-user directory. prepare
 * hashes the device identity and the six SPIR-V modules into a 64-bit key that also names the
 * file, and load and save return prepare's status unless it is ready. load opens the private
 * directory, then validates the 40-byte file header, the payload length, the Vulkan header against
 * the device and a payload hash. save checks the same Vulkan header, writes a temporary file,
 * syncs it and renames it over the final name.
 */
#include "rendering/vulkan/pipeline_cache.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

namespace vrel::rendering::pipeline_cache {

namespace {

// Marks this key scheme; a different prefix makes every older file incompatible.
constexpr std::string_view identity_prefix = "vrel-vulkan-pipeline-cache-key/1";
// prepare rejects any module whose first word differs.
constexpr std::uint32_t spirv_magic = 0x07230203;
constexpr char magic[8] = {'V', 'R', 'V', 'K', 'P', 'C', '0', '1'};

// Counter used in temporary file names; fetch_add is atomic, so concurrent saves in one process
// never draw the same value.
std::atomic<std::uint64_t> serial{0};

std::error_code no_error() {
    return {0, std::system_category()};
}
std::error_code errno_code(int value) {
    return {value, std::generic_category()};
}

Outcome outcome(Status status, std::error_code error = no_error(), std::string_view detail = {}) {
    return {status, error, detail};
}

// Little-endian, the byte order get64 reads back.
void put64(std::vector<std::uint8_t>& out, std::uint64_t value) {
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

std::uint64_t get64(const std::uint8_t* p) {
    std::uint64_t value = 0;
    for (int i = 7; i >= 0; --i) value = (value << 8) | p[i];
    return value;
}

std::uint32_t get32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// Only absolute values count. A relative XDG_CACHE_HOME falls through to HOME/.cache, and an empty
// result leaves prepare's status disabled.
std::filesystem::path cache_base() {
    const auto usable = [](const char* value) {
        return value != nullptr && *value != '\0' && std::filesystem::path(value).has_root_directory();
    };
    if (const char* xdg = std::getenv("XDG_CACHE_HOME"); usable(xdg)) return xdg;
    if (const char* home = std::getenv("HOME"); usable(home)) return std::filesystem::path(home) / ".cache";
    return {};
}

// The Vulkan version-one header at the start of the payload, against the device.
Outcome check_vulkan_header(const Prepared& prepared, std::span<const std::uint8_t> payload) {
    // Version-one layout: header size at 0, version at 4, vendor at 8, device at 12 and the
    // 16-byte UUID at 16, ending at byte 32.
    if (payload.size() < vulkan_header_bytes)
        return outcome(Status::malformed, no_error(),
                       "Vulkan pipeline cache data is shorter than the required 32-byte header");
    if (get32(payload.data()) != 32)
        return outcome(Status::malformed, no_error(), "Vulkan version-one pipeline cache headerSize is not 32");
    if (get32(payload.data() + 4) != VK_PIPELINE_CACHE_HEADER_VERSION_ONE)
        return outcome(Status::incompatible, no_error(), "Vulkan pipeline cache header version is not supported");
    if (get32(payload.data() + 8) != prepared.properties.vendorID ||
        get32(payload.data() + 12) != prepared.properties.deviceID ||
        std::memcmp(payload.data() + 16, prepared.properties.pipelineCacheUUID, VK_UUID_SIZE) != 0)
        return outcome(Status::incompatible, no_error(), "Vulkan pipeline cache device or UUID does not match");
    return outcome(Status::ready);
}

// Owns a POSIX descriptor and closes it on scope exit unless release hands it on; copying is
// deleted so it is closed at most once.
class Descriptor {
public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

// Opens the cache directory and trusts it only when it is ours and closed to others.
Outcome open_directory(const std::filesystem::path& directory, int& out, bool missing_is_status) {
    // O_NOFOLLOW refuses a symbolic link as the last path component, and O_DIRECTORY refuses
    // anything that is not a directory.
    const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        if (error == ENOENT && missing_is_status) return outcome(Status::missing);
        return outcome(Status::io_error, errno_code(error));
    }
    Descriptor owned(fd);
    struct stat info {};
    if (::fstat(fd, &info) != 0) return outcome(Status::io_error, errno_code(errno));
    // The owner must be the effective user and the group and other permission bits must all be
    // clear; any other directory is refused as EACCES.
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid() || (info.st_mode & 077) != 0)
        return outcome(Status::io_error, errno_code(EACCES));
    // The descriptor leaves owned only on success; every earlier return closes it.
    out = owned.release();
    return outcome(Status::ready);
}

}  // namespace

std::string_view status_name(Status status) {
    switch (status) {
        case Status::ready:
            return "ready";
        case Status::disabled:
            return "disabled";
        case Status::missing:
            return "missing";
        case Status::loaded:
            return "loaded";
        case Status::saved:
            return "saved";
        case Status::malformed:
            return "malformed";
        case Status::incompatible:
            return "incompatible";
        case Status::too_large:
            return "too_large";
        case Status::io_error:
            return "io_error";
    }
    return "unknown";
}

// Each byte is XORed in, then the hash is multiplied by the 64-bit FNV prime; passing an earlier
// result as hash continues that hash.
std::uint64_t fnv1a64(std::span<const std::uint8_t> bytes, std::uint64_t hash) {
    for (const std::uint8_t byte : bytes) {
        hash ^= byte;
        hash *= 0x100000001b3ull;
    }
    return hash;
}

Prepared prepare(const VkPhysicalDeviceProperties& properties,
                 const std::array<std::span<const std::uint32_t>, 6>& modules) {
    Prepared prepared;
    prepared.properties = properties;
    // The stream holds the prefix, then vendor, device and driver version as 8-byte words, then
    // the cache UUID, then each module's byte length and hash. A driver update or shader change
    // therefore gives another key and file name.
    std::vector<std::uint8_t> stream(identity_prefix.begin(), identity_prefix.end());
    put64(stream, properties.vendorID);
    put64(stream, properties.deviceID);
    put64(stream, properties.driverVersion);
    stream.insert(stream.end(), properties.pipelineCacheUUID, properties.pipelineCacheUUID + VK_UUID_SIZE);
    for (const std::span<const std::uint32_t> module : modules) {
        // Five words is a SPIR-V header; a short or magic-less module marks the preparation
        // malformed and gives it no path.
        if (module.size() < 5 || module[0] != spirv_magic) {
            prepared.status = Status::malformed;
            return prepared;
        }
        const std::uint64_t bytes = module.size() * 4ull;
        if (bytes > max_file_bytes) {
            prepared.status = Status::too_large;
            return prepared;
        }
        put64(stream, bytes);
        put64(stream, fnv1a64({reinterpret_cast<const std::uint8_t*>(module.data()), bytes}));
    }
    prepared.key = fnv1a64(stream);
    const std::filesystem::path base = cache_base();
    // Without a cache base the key is set but the status stays disabled, so load and save act on
    // nothing.
    if (base.empty()) return prepared;
    char name[32];
    std::snprintf(name, sizeof(name), "%016llx.vkcache", static_cast<unsigned long long>(prepared.key));
    prepared.path = base / "dorsac-kestavo" / name;
    prepared.status = Status::ready;
    return prepared;
}

Loaded load(const Prepared& prepared) {
    Loaded loaded;
    // Each failure copies the outcome into the result and drops any bytes already read.
    const auto fail = [&loaded](Outcome result) {
        loaded.status = result.status;
        loaded.error = result.error;
        loaded.detail = result.detail;
        loaded.bytes.clear();
        return std::move(loaded);
    };
    if (prepared.status != Status::ready) return fail(outcome(prepared.status, prepared.error));
    int directory_fd = -1;
    if (Outcome opened = open_directory(prepared.path.parent_path(), directory_fd, true);
        opened.status != Status::ready)
        return fail(opened);
    const Descriptor directory(directory_fd);
    const int fd =
        ::openat(directory.get(), prepared.path.filename().c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        return fail(error == ENOENT ? outcome(Status::missing) : outcome(Status::io_error, errno_code(error)));
    }
    Descriptor file(fd);
    struct stat info {};
    if (::fstat(fd, &info) != 0) return fail(outcome(Status::io_error, errno_code(errno)));
    if (!S_ISREG(info.st_mode)) return fail(outcome(Status::malformed));
    // The size from fstat bounds the reads below: a 39-byte file is malformed, and a file over
    // 33,554,432 bytes is too_large.
    const auto size = static_cast<std::uint64_t>(info.st_size);
    if (size < header_bytes) return fail(outcome(Status::malformed));
    if (size > max_file_bytes) return fail(outcome(Status::too_large));
    std::array<std::uint8_t, header_bytes> header{};
    if (Outcome read = detail::read_exact(fd, header); read.status != Status::ready) return fail(read);
    // Header as written by save: magic at 0..7, version at 8, header size 40 at 12, key at 16,
    // payload length at 24 and payload hash at 32.
    if (std::memcmp(header.data(), magic, 8) != 0) return fail(outcome(Status::malformed));
    if (get32(header.data() + 12) != header_bytes) return fail(outcome(Status::malformed));
    if (get32(header.data() + 8) != 1) return fail(outcome(Status::incompatible));
    // The stored key must equal the one that named the file.
    if (get64(header.data() + 16) != prepared.key) return fail(outcome(Status::incompatible));
    const std::uint64_t payload_size = get64(header.data() + 24);
    // The declared length must cover every byte after the header: a 1,000-byte file must declare
    // 960.
    if (payload_size != size - header_bytes) return fail(outcome(Status::malformed));
    if (payload_size < vulkan_header_bytes) return fail(outcome(Status::malformed));
    loaded.bytes.resize(static_cast<std::size_t>(payload_size));
    if (Outcome read = detail::read_exact(fd, loaded.bytes); read.status != Status::ready) return fail(read);
    // Reading one more byte catches a file that grew after fstat; only end of file is accepted,
    // and EINTR retries.
    std::uint8_t extra = 0;
    for (;;) {
        const ssize_t n = ::read(fd, &extra, 1);
        if (n > 0) return fail(outcome(Status::malformed));
        if (n == 0) break;
        if (errno != EINTR) return fail(outcome(Status::io_error, errno_code(errno)));
    }
    if (Outcome vulkan = check_vulkan_header(prepared, loaded.bytes); vulkan.status != Status::ready)
        return fail(vulkan);
    if (fnv1a64(loaded.bytes) != get64(header.data() + 32)) return fail(outcome(Status::malformed));
    loaded.status = Status::loaded;
    loaded.error = no_error();
    return loaded;
}

Outcome save(const Prepared& prepared, std::span<const std::uint8_t> payload) {
    if (prepared.status != Status::ready) return outcome(prepared.status, prepared.error, prepared.detail);
    // Keeps header plus payload within max_file_bytes, the bound that load enforces.
    if (payload.size() > max_payload_bytes)
        return outcome(Status::too_large, no_error(), "Vulkan pipeline cache exceeds the on-disk size limit");
    if (Outcome vulkan = check_vulkan_header(prepared, payload); vulkan.status != Status::ready) return vulkan;
    const std::filesystem::path directory_path = prepared.path.parent_path();
    std::error_code created;
    // Parent directories get default permissions, but the cache directory itself is made with mode
    // 0700 so that open_directory's test can pass; an existing one is reused and still tested.
    std::filesystem::create_directories(directory_path.parent_path(), created);
    if (created) return outcome(Status::io_error, created);
    if (::mkdir(directory_path.c_str(), 0700) != 0 && errno != EEXIST)
        return outcome(Status::io_error, errno_code(errno));
    int directory_fd = -1;
    if (Outcome opened = open_directory(directory_path, directory_fd, false); opened.status != Status::ready)
        return opened;
    const Descriptor directory(directory_fd);

    const std::string file_name = prepared.path.filename().string();
    std::string temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 64 && fd < 0; ++attempt) {
        // The hidden name is built from the file name, process ID and counter. O_EXCL retries only
        // on EEXIST, up to 64 times, and any other error stops at once.
        temporary = "." + file_name + "." + std::to_string(::getpid()) + "." + std::to_string(serial.fetch_add(1));
        fd = ::openat(directory.get(), temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST) return outcome(Status::io_error, errno_code(errno));
    }
    if (fd < 0) return outcome(Status::io_error, errno_code(EEXIST));

    // The 40 bytes that load checks: magic, then version 1 and header size 40 as 32-bit
    // little-endian words, then key, payload length and hash.
    std::vector<std::uint8_t> header(magic, magic + 8);
    for (const std::uint32_t word : {1u, static_cast<std::uint32_t>(header_bytes)})
        for (int i = 0; i < 4; ++i) header.push_back(static_cast<std::uint8_t>(word >> (8 * i)));
    put64(header, prepared.key);
    put64(header, payload.size());
    put64(header, fnv1a64(payload));
    Outcome written = detail::write_exact(fd, header);
    if (written.status == Status::ready) written = detail::write_exact(fd, payload);
    // fsync runs before the rename, so the final name holds either the old complete file or the
    // new complete one.
    if (written.status == Status::ready && ::fsync(fd) != 0) written = outcome(Status::io_error, errno_code(errno));
    // close runs regardless; its error counts only when nothing failed earlier, and any failure
    // unlinks the temporary file.
    if (::close(fd) != 0 && written.status == Status::ready) written = outcome(Status::io_error, errno_code(errno));
    if (written.status != Status::ready) {
        ::unlinkat(directory.get(), temporary.c_str(), 0);
        return written;
    }
    if (::renameat(directory.get(), temporary.c_str(), directory.get(), file_name.c_str()) != 0) {
        const int error = errno;
        ::unlinkat(directory.get(), temporary.c_str(), 0);
        return outcome(Status::io_error, errno_code(error));
    }
    // Makes the rename durable; a failure here is reported even though the new file is already in
    // place.
    if (::fsync(directory.get()) != 0) return outcome(Status::io_error, errno_code(errno));
    return outcome(Status::saved);
}

namespace detail {

Outcome read_exact(int fd, std::span<std::uint8_t> bytes) {
    std::size_t done = 0;
    // Retries short reads and EINTR. End of file before the span fills means the file is shorter
    // than declared, so it is reported as malformed.
    while (done < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else if (n == 0) {
            return outcome(Status::malformed);
        } else if (errno != EINTR) {
            return outcome(Status::io_error, errno_code(errno));
        }
    }
    return outcome(Status::ready);
}

Outcome write_exact(int fd, std::span<const std::uint8_t> bytes) {
    std::size_t done = 0;
    // A write of 0 bytes makes no progress and is reported as EIO instead of being retried.
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else if (n == 0) {
            return outcome(Status::io_error, errno_code(EIO));
        } else if (errno != EINTR) {
            return outcome(Status::io_error, errno_code(errno));
        }
    }
    return outcome(Status::ready);
}

}  // namespace detail

}  // namespace vrel::rendering::pipeline_cache
