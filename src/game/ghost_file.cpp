/*
 * Reads and writes ghost records as text files. Every file call goes through a GhostFileSystem,
 * whose methods pass straight to POSIX, and the overloads without one use a single static
 * instance. Loading refuses links and non-regular or oversized files, reads exactly the size that
 * fstat reported and checks for end of file before parsing. Saving checks the sample count,
 * serializes the track and replaces the target atomically through a temporary file; any I/O or
 * argument error becomes a GhostSaveError. Record paths come from XDG_DATA_HOME, or else HOME.
 */
#include "game/ghost_file.hpp"

#include "game/ghost_file_system.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <system_error>

#include "game/ghost_text.hpp"
#include "game/ghost_text_format.hpp"

namespace vrel::game {

GhostSaveError::~GhostSaveError() = default;

GhostFileSystem::~GhostFileSystem() = default;

// Each wrapper returns the call's result unchanged and leaves errno as the call set it; the
// helpers below read errno right after a failed call.
int GhostFileSystem::open(const char* path, int flags) {
    return ::open(path, flags);
}

int GhostFileSystem::openat(int directory, const char* name, int flags, mode_t mode) {
    return ::openat(directory, name, flags, mode);
}

int GhostFileSystem::fstat(int fd, struct stat* info) {
    return ::fstat(fd, info);
}

ssize_t GhostFileSystem::read(int fd, void* buffer, std::size_t size) {
    return ::read(fd, buffer, size);
}

ssize_t GhostFileSystem::write(int fd, const void* buffer, std::size_t size) {
    return ::write(fd, buffer, size);
}

int GhostFileSystem::fsync(int fd) {
    return ::fsync(fd);
}

int GhostFileSystem::close(int fd) {
    return ::close(fd);
}

int GhostFileSystem::renameat(int from_directory, const char* from, int to_directory, const char* to) {
    return ::renameat(from_directory, from, to_directory, to);
}

int GhostFileSystem::unlinkat(int directory, const char* name, int flags) {
    return ::unlinkat(directory, name, flags);
}

namespace {

// Shared by every ghost write of the process; with the process id in the
// name, no two writes try the same temporary name.
std::atomic<std::uint32_t> temporary_counter{0};

// Names 0 to 31 are tried; if all 32 exist, the write fails with EEXIST instead of looping.
constexpr int temporary_attempts = 32;

[[noreturn]] void invalid(const char* message) {
    throw std::invalid_argument(message);
}

// errno is read when this runs, so it must follow the failing call before anything else can change
// errno.
[[noreturn]] void io_error(const char* message) {
    throw std::system_error(errno, std::generic_category(), message);
}

// The real calls, for every caller that names none.
GhostFileSystem& system_files() {
    static GhostFileSystem files;
    return files;
}

// Closes on every path; close() is called at most once.
class Descriptor {
public:
    Descriptor(GhostFileSystem& files, int fd) : files_(files), fd_(fd) {}
    // A negative descriptor, from a failed open or after release(), is never closed.
    ~Descriptor() {
        if (fd_ >= 0) files_.close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    int get() const { return fd_; }
    // Hands the descriptor to the caller, who closes it.
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    GhostFileSystem& files_;
    int fd_;
};

// Returns nullopt for an unset, empty or relative value. For example, HOME set to "relative/dir"
// is ignored, so a ghost path is never resolved against the working directory.
std::optional<std::filesystem::path> absolute_from(const char* variable) {
    const char* value = std::getenv(variable);
    if (value == nullptr || *value == '\0') return std::nullopt;
    std::filesystem::path path(value);
    if (!path.has_root_directory()) return std::nullopt;
    return path;
}

std::optional<GhostTrack> load_ghost_impl(const std::filesystem::path& path, std::size_t capacity,
                                          GhostFileSystem& files) {
    // O_NOFOLLOW makes a symbolic link fail here. O_NONBLOCK keeps a FIFO from blocking the open,
    // and the S_ISREG check then rejects it.
    Descriptor file(files, files.open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW));
    if (file.get() < 0) {
        // A missing file means no ghost yet, not an error.
        if (errno == ENOENT) return std::nullopt;
        io_error("Opening ghost record");
    }
    struct stat info {};
    if (files.fstat(file.get(), &info) != 0) io_error("Inspecting ghost record");
    // The size must lie between 1 and max_text. This rejects empty files and also caps the
    // allocation below.
    if (!S_ISREG(info.st_mode) || info.st_size < 1 || info.st_size > static_cast<off_t>(ghost_format::max_text)) {
        invalid("Ghost record is not a bounded regular file");
    }
    std::string text(static_cast<std::size_t>(info.st_size), '\0');
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t got = files.read(file.get(), text.data() + done, text.size() - done);
        if (got < 0) {
            if (errno == EINTR) continue;
            io_error("Reading ghost record");
        }
        // End of file before the size fstat gave means the file shrank after the check.
        if (got == 0) invalid("Ghost record changed or was truncated during read");
        done += static_cast<std::size_t>(got);
    }
    // One more read must return 0; any extra byte means the file grew after fstat.
    for (;;) {
        char extra = 0;
        const ssize_t got = files.read(file.get(), &extra, 1);
        if (got < 0) {
            if (errno == EINTR) continue;
            io_error("Reading ghost record end");
        }
        if (got > 0) invalid("Ghost record changed during read");
        break;
    }
    return parse_ghost_impl(text, capacity);
}

void write_all(GhostFileSystem& files, int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t wrote = files.write(fd, text.data(), text.size());
        if (wrote < 0) {
            if (errno == EINTR) continue;
            io_error("Writing local ghost record");
        }
        // A zero-byte write sets no errno, so EIO is set for the exception to carry.
        if (wrote == 0) {
            errno = EIO;
            io_error("Writing local ghost record");
        }
        text.remove_prefix(static_cast<std::size_t>(wrote));
    }
}

// A hidden temporary file beside the target, flushed and renamed over it,
// then the directory flushed: the target is always the old or the new file.
void write_ghost_atomic(const std::filesystem::path& path, std::string_view text, GhostFileSystem& files) {
    const std::string name = path.filename().string();
    const std::filesystem::path parent = path.parent_path();
    // On failure this throws filesystem_error, a system_error, which save_ghost converts.
    std::filesystem::create_directories(parent);
    // The open directory descriptor anchors openat, renameat and the final fsync to the same
    // directory.
    Descriptor directory(files, files.open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW));
    if (directory.get() < 0) io_error("Opening local ghost directory");

    std::string temporary;
    int fd = -1;
    for (int attempt = 0; fd < 0; ++attempt) {
        if (attempt == temporary_attempts) {
            errno = EEXIST;
            io_error("Creating unique local ghost temporary file");
        }
        // For example, target "bhlt.rvrel", process 4321 and counter 7 give ".bhlt.rvrel.4321.7";
        // the leading dot hides it.
        temporary = "." + name + "." + std::to_string(::getpid()) + "." + std::to_string(temporary_counter++);
        fd = files.openat(directory.get(), temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                          0600);
        // Only a name collision retries; any other error stops at once.
        if (fd < 0 && errno != EEXIST) io_error("Creating local ghost temporary file");
    }
    Descriptor file(files, fd);

    try {
        write_all(files, file.get(), text);
        if (files.fsync(file.get()) != 0) io_error("Syncing local ghost record");
        // release() comes first so the Descriptor cannot close it a second time; the close result
        // is checked because a write error can surface at close.
        if (files.close(file.release()) != 0) io_error("Closing local ghost record");
        if (files.renameat(directory.get(), temporary.c_str(), directory.get(), name.c_str()) != 0) {
            io_error("Committing local ghost record");
        }
        // Without this, the rename could be lost on a crash even though the data was synced.
        if (files.fsync(directory.get()) != 0) io_error("Syncing local ghost directory");
    } catch (...) {
        // Removes the temporary file on every failure. After a successful rename the name is gone,
        // so this call just fails and its result is ignored.
        files.unlinkat(directory.get(), temporary.c_str(), 0);
        throw;
    }
}

void save_ghost(const std::filesystem::path& path, const GhostTrack& track, std::size_t capacity,
                GhostFileSystem& files) {
    try {
        // This is checked before serializing, so a track that is too long writes nothing.
        if (track.samples.size() > capacity) invalid("Ghost save capacity exceeded");
        write_ghost_atomic(path, serialize_ghost(track), files);
    } catch (const std::system_error& error) {
        throw GhostSaveError(error.what());
    } catch (const std::invalid_argument& error) {
        throw GhostSaveError(error.what());
    }
}

}  // namespace

std::optional<GhostTrack> load_ghost(const std::filesystem::path& path) {
    return load_ghost(path, system_files());
}

std::optional<GhostTrack> load_ghost(const std::filesystem::path& path, GhostFileSystem& files) {
    return load_ghost_impl(path, record_ghost_capacity, files);
}

std::filesystem::path local_ghost_path() {
    // For example, XDG_DATA_HOME=/data/u gives /data/u/dorsac-kestavo/bhlt.rvrel; otherwise
    // HOME=/home/u gives /home/u/.local/share/dorsac-kestavo/bhlt.rvrel.
    if (const auto data = absolute_from("XDG_DATA_HOME")) return *data / "dorsac-kestavo" / "bhlt.rvrel";
    if (const auto home = absolute_from("HOME")) return *home / ".local" / "share" / "dorsac-kestavo" / "bhlt.rvrel";
    throw GhostSaveError("No absolute XDG_DATA_HOME or HOME for local ghost persistence");
}

std::filesystem::path local_ghost_archive_path() {
    // Shares the record's directory, so it throws the same GhostSaveError when neither variable is
    // usable.
    return local_ghost_path().parent_path() / "native-recording.rvrel";
}

void save_local_ghost(const GhostTrack& track) {
    save_local_ghost(track, system_files());
}

void save_ghost_archive(const GhostTrack& track) {
    save_ghost_archive(track, system_files());
}

void save_local_ghost(const GhostTrack& track, GhostFileSystem& files) {
    save_ghost(local_ghost_path(), track, record_ghost_capacity, files);
}

void save_ghost_archive(const GhostTrack& track, GhostFileSystem& files) {
    // Archives are saved with archive_ghost_capacity, while records use record_ghost_capacity.
    save_ghost(local_ghost_archive_path(), track, archive_ghost_capacity, files);
}

}  // namespace vrel::game
