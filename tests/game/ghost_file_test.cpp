/*
 * Tests the saving and loading of ghost tracks: the per-user paths taken from XDG_DATA_HOME or
 * HOME, private files replaced atomically, the capacity and name limits, the refusal of anything
 * but a small regular file, and that a failed save always leaves the old record in place. The
 * GhostFiles fixture points XDG_DATA_HOME at a fresh temporary root, so each test writes only
 * under its own directory. FaultyFiles sits between the ghost code and the real system calls. It
 * makes one chosen call fail and tracks every descriptor, so each failure path is checked for its
 * exact message, for leaked descriptors and for double closes.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "game/ghost_file.hpp"
#include "game/ghost_file_system.hpp"
#include "game/ghost_text.hpp"
#include "support/exception_message.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace vrel::game {
namespace {

using test::ScopedEnv;

namespace fs = std::filesystem;
using physics::Var;
using test::message_of;

// Sets an environment variable for one test and puts the old value back.
GhostTrack track_of(std::size_t samples, std::string name = "Kestavo") {
    // Sample i gets time raw 512*i, x raw 1024*i and percent raw 51200, and total_time is the last
    // time plus 512; for 3 samples the times are 0, 512 and 1024 and the total is 1536. samples
    // must be at least one, because back() is read.
    GhostTrack track;
    track.name = std::move(name);
    for (std::size_t i = 0; i < samples; ++i) {
        GhostSample s;
        s.time = Var(static_cast<std::int32_t>(i) * 512);
        s.x = Var(static_cast<std::int32_t>(i) * 1024);
        s.percent = Var(51200);
        track.samples.push_back(s);
    }
    track.total_time = track.samples.back().time + Var(512);
    return track;
}

// The names are sorted so that comparisons do not depend on the order in which the directory is
// iterated.
std::vector<std::string> names_in(const fs::path& directory) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Members are initialised in declaration order, so root exists before data points XDG_DATA_HOME at
// it, and the variable is restored before the directory is removed. directory and record are the
// paths the ghost code is expected to derive from that root.
class GhostFiles : public ::testing::Test {
protected:
    test::TempDir root{"ghost-files"};
    ScopedEnv data{"XDG_DATA_HOME", root.path().c_str()};
    fs::path directory = root.path() / "dorsac-kestavo";
    fs::path record = directory / "bhlt.rvrel";
};

TEST_F(GhostFiles, PerUserPathsFollowXdgDataHomeThenHome) {
    EXPECT_EQ(local_ghost_path(), record);
    EXPECT_EQ(local_ghost_archive_path(), directory / "native-recording.rvrel");
    {
        // A relative XDG_DATA_HOME is passed over in favour of HOME/.local/share.
        const ScopedEnv relative("XDG_DATA_HOME", "relative/data");
        const ScopedEnv home("HOME", "/home/racer");
        EXPECT_EQ(local_ghost_path(), fs::path("/home/racer/.local/share/dorsac-kestavo/bhlt.rvrel"));
    }
    {
        // An empty XDG_DATA_HOME falls back to HOME in the same way as a relative one.
        const ScopedEnv empty("XDG_DATA_HOME", "");
        const ScopedEnv home("HOME", "/home/racer");
        EXPECT_EQ(local_ghost_archive_path(),
                  fs::path("/home/racer/.local/share/dorsac-kestavo/native-recording.rvrel"));
    }
    // The same message is expected whether both variables are unset or both are relative, and for
    // both kinds of save.
    const char* message = "No absolute XDG_DATA_HOME or HOME for local ghost persistence";
    {
        const ScopedEnv none("XDG_DATA_HOME", nullptr);
        const ScopedEnv home("HOME", nullptr);
        EXPECT_EQ(message_of([] { save_local_ghost(track_of(2)); }), message);
        EXPECT_THROW(local_ghost_archive_path(), GhostSaveError);
    }
    {
        const ScopedEnv relative("XDG_DATA_HOME", "data");
        const ScopedEnv home("HOME", "home");
        EXPECT_EQ(message_of([] { save_ghost_archive(track_of(2)); }), message);
    }
}

TEST_F(GhostFiles, SaveCreatesThePrivateFileAtomicallyAndLoadReadsItBack) {
    const GhostTrack track = track_of(3);
    save_local_ghost(track);
    // Masking with 07777 keeps only the permission and special bits, dropping the file type bits;
    // 0600 means read and write for the owner only.
    struct stat info {};
    ASSERT_EQ(::stat(record.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    // A single entry shows that the temporary file used for the atomic write is not left behind.
    EXPECT_EQ(names_in(directory), std::vector<std::string>{"bhlt.rvrel"});
    EXPECT_EQ(test::read_file(record), serialize_ghost(track));
    EXPECT_EQ(load_ghost(record), track);

    // A second save replaces the file and still leaves nothing else behind.
    const GhostTrack longer = track_of(5, "Yeni");
    save_local_ghost(longer);
    EXPECT_EQ(load_ghost(record), longer);
    save_ghost_archive(track);
    EXPECT_EQ(names_in(directory), (std::vector<std::string>{"bhlt.rvrel", "native-recording.rvrel"}));
}

TEST_F(GhostFiles, CapacitiesOfTheTwoFiles) {
    // 4999 samples is over the record's limit but within the archive's.
    const GhostTrack full = track_of(4999);
    EXPECT_EQ(message_of([&] { save_local_ghost(full); }), "Ghost save capacity exceeded");
    EXPECT_THROW(save_local_ghost(full), GhostSaveError);
    // A save refused for capacity creates no file at all.
    EXPECT_FALSE(fs::exists(record));
    save_ghost_archive(full);
    // The archive is written only; read as a record it is one sample too long.
    EXPECT_EQ(message_of([&] { load_ghost(local_ghost_archive_path()); }), "Ghost loader capacity exceeded");

    // A name containing a space and an empty name are both refused with GhostSaveError.
    EXPECT_EQ(message_of([] { save_local_ghost(track_of(2, "two words")); }),
              "Ghost name is not original-codec representable");
    EXPECT_THROW(save_ghost_archive(track_of(2, "")), GhostSaveError);
}

TEST_F(GhostFiles, LoadRefusesWhatIsNotABoundedRegularFile) {
    // A missing file is not an error: the load reports no ghost instead of throwing.
    EXPECT_EQ(load_ghost(root / "missing.rvrel"), std::nullopt);

    save_local_ghost(track_of(2));
    const fs::path link = root / "link.rvrel";
    // The load refuses to follow a symlink, even one that points at a valid record, and it fails
    // when opening, with a system_error.
    fs::create_symlink(record, link);
    const std::string opening = message_of([&] { load_ghost(link); });
    EXPECT_EQ(opening.rfind("Opening ghost record: ", 0), 0u) << opening;
    EXPECT_THROW(load_ghost(link), std::system_error);

    const char* unbounded = "Ghost record is not a bounded regular file";
    // An empty file, a directory, a file one byte over 2097152 (2 MiB) and a FIFO are all refused
    // before parsing, with invalid_argument.
    test::write_file(root / "empty.rvrel", "");
    EXPECT_EQ(message_of([&] { load_ghost(root / "empty.rvrel"); }), unbounded);
    EXPECT_EQ(message_of([&] { load_ghost(root.path()); }), unbounded);
    test::write_file(root / "big.rvrel", std::string(2097153, 'A'));
    EXPECT_EQ(message_of([&] { load_ghost(root / "big.rvrel"); }), unbounded);
    ASSERT_EQ(::mkfifo((root / "fifo.rvrel").c_str(), 0600), 0);
    EXPECT_EQ(message_of([&] { load_ghost(root / "fifo.rvrel"); }), unbounded);
    EXPECT_THROW(load_ghost(root / "fifo.rvrel"), std::invalid_argument);

    // Exactly 2 MiB reaches the parser, which refuses the text itself.
    test::write_file(root / "limit.rvrel", std::string(2097152, 'A'));
    EXPECT_EQ(message_of([&] { load_ghost(root / "limit.rvrel"); }), "Invalid or truncated ghost token");
    // The first 60 bytes of a valid serialization show that truncated text fails in the parser,
    // not in the size check.
    test::write_file(root / "short.rvrel", serialize_ghost(track_of(2)).substr(0, 60));
    EXPECT_EQ(message_of([&] { load_ghost(root / "short.rvrel"); }), "Invalid or truncated ghost token");
}

TEST_F(GhostFiles, AFailedSaveKeepsTheOldFileAndLeavesNoTemporaryFile) {
    const GhostTrack old_track = track_of(2, "Eski");
    save_local_ghost(old_track);
    const std::string old_text = test::read_file(record);

    // Every temporary name this process could try next already exists.
    const std::string prefix = ".bhlt.rvrel." + std::to_string(::getpid()) + ".";
    for (int n = 0; n < 4096; ++n) test::write_file(directory / (prefix + std::to_string(n)), "x");
    EXPECT_EQ(
        message_of([] { save_local_ghost(track_of(3)); }),
        "Creating unique local ghost temporary file: " + std::error_code(EEXIST, std::generic_category()).message());
    EXPECT_EQ(test::read_file(record), old_text);
    // The blockers are removed so that the next save in this test can make its temporary file.
    for (int n = 0; n < 4096; ++n) fs::remove(directory / (prefix + std::to_string(n)));

    // A directory in the target's place makes the rename fail; the temporary file goes.
    const fs::path archive = local_ghost_archive_path();
    // A non-empty directory at the archive path means rename cannot replace it.
    fs::create_directories(archive / "occupied");
    const std::string committing = message_of([] { save_ghost_archive(track_of(3)); });
    EXPECT_EQ(committing.rfind("Committing local ghost record: ", 0), 0u) << committing;
    // Apart from the record, the only entry is the occupying directory, so the temporary file was
    // removed after the failed rename.
    EXPECT_EQ(names_in(directory), (std::vector<std::string>{"bhlt.rvrel", "native-recording.rvrel"}));
    EXPECT_TRUE(fs::is_directory(archive));
    EXPECT_EQ(load_ghost(record), old_track);
}

TEST_F(GhostFiles, AWriteThatFailsHalfwayKeepsTheOldFile) {
    const GhostTrack old_track = track_of(2, "Eski");
    save_local_ghost(old_track);
    // A file size limit below the new text makes the write fail after part of it.
    struct sigaction ignore {};
    struct sigaction previous {};
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(::sigaction(SIGXFSZ, &ignore, &previous), 0);
    rlimit limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &limit), 0);
    // Only the soft limit drops to 64 bytes; the hard limit is kept, so the old limit can be
    // restored afterwards.
    const rlimit small{64, limit.rlim_max};
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const std::string message = message_of([] { save_local_ghost(track_of(40)); });
    ::setrlimit(RLIMIT_FSIZE, &limit);
    ::sigaction(SIGXFSZ, &previous, nullptr);
    // 64 bytes holds the 2-sample record but not the 40-sample text, so the new write stops
    // partway.
    EXPECT_EQ(message, "Writing local ghost record: " + std::error_code(EFBIG, std::generic_category()).message());
    // The partly written temporary file is removed as well.
    EXPECT_EQ(names_in(directory), std::vector<std::string>{"bhlt.rvrel"});
    EXPECT_EQ(load_ghost(record), old_track);
}

TEST_F(GhostFiles, DirectoriesThatCannotHoldTheFileAreSaveErrors) {
    // The data directory is a regular file: the directories cannot be made.
    test::write_file(root / "plain", "x");
    {
        // With XDG_DATA_HOME naming a regular file, the directories under it cannot be created,
        // and the save throws GhostSaveError.
        const ScopedEnv data_file("XDG_DATA_HOME", (root / "plain").c_str());
        const std::string message = message_of([] { save_local_ghost(track_of(2)); });
        EXPECT_FALSE(message.empty());
        EXPECT_THROW(save_local_ghost(track_of(2)), GhostSaveError);
    }
    // A link in the ghost directory's place is not followed.
    fs::create_directories(root / "elsewhere");
    // The ghost directory is replaced by a link; the save refuses it when opening, and nothing is
    // written to the link's target.
    fs::create_directory_symlink(root / "elsewhere", directory);
    const std::string opening = message_of([] { save_local_ghost(track_of(2)); });
    EXPECT_EQ(opening.rfind("Opening local ghost directory: ", 0), 0u) << opening;
    EXPECT_TRUE(fs::is_empty(root / "elsewhere"));
}

// The real calls, except one: the `nth` call of one kind returns `result`
// with `errno` = `error` instead. Every descriptor is followed from its open to
// its close, so a leaked or twice-closed descriptor shows.
enum class Call { fstat, read, openat, write, fsync, close };

// call picks the kind of call to fail; nth counts calls of that kind only, starting at 1; result
// is returned in place of the real call and error is stored in errno.
struct Fault {
    Call call;
    int nth;
    ssize_t result;
    int error;
};

// Every call goes to the real GhostFileSystem except the one chosen by the Fault. Descriptors are
// recorded when open or openat succeeds and cleared on close, so leaks and stray closes can be
// counted.
class FaultyFiles : public GhostFileSystem {
public:
    explicit FaultyFiles(Fault fault) : fault_(fault) {}

    // open is never failed but is still tracked, because loads open through it.
    int open(const char* path, int flags) override { return opened(GhostFileSystem::open(path, flags)); }
    int openat(int directory, const char* name, int flags, mode_t mode) override {
        if (const auto injected = inject(Call::openat)) return static_cast<int>(*injected);
        return opened(GhostFileSystem::openat(directory, name, flags, mode));
    }
    int fstat(int fd, struct stat* info) override {
        if (const auto injected = inject(Call::fstat)) return static_cast<int>(*injected);
        return GhostFileSystem::fstat(fd, info);
    }
    ssize_t read(int fd, void* buffer, std::size_t size) override {
        if (const auto injected = inject(Call::read)) {
            // Bytes a grown file would have given.
            if (*injected > 0) std::memset(buffer, 'A', static_cast<std::size_t>(*injected));
            return *injected;
        }
        return GhostFileSystem::read(fd, buffer, size);
    }
    ssize_t write(int fd, const void* buffer, std::size_t size) override {
        if (const auto injected = inject(Call::write)) {
            // A short write writes what it reports.
            if (*injected > 0) return GhostFileSystem::write(fd, buffer, static_cast<std::size_t>(*injected));
            return *injected;
        }
        return GhostFileSystem::write(fd, buffer, size);
    }
    int fsync(int fd) override {
        if (const auto injected = inject(Call::fsync)) return static_cast<int>(*injected);
        return GhostFileSystem::fsync(fd);
    }
    // A failing close still releases the descriptor, as it does on Linux.
    int close(int fd) override {
        // A close of a descriptor that is not tracked counts as stray. The real close runs before
        // any injected failure, so the descriptor is released even when the close is reported to
        // fail.
        if (open_.erase(fd) == 0) ++stray_closes;
        const int result = GhostFileSystem::close(fd);
        if (const auto injected = inject(Call::close)) return static_cast<int>(*injected);
        return result;
    }

    std::size_t still_open() const { return open_.size(); }
    int stray_closes = 0;

private:
    int opened(int fd) {
        if (fd >= 0) open_.insert(fd);
        return fd;
    }
    // seen_ is incremented only for the chosen kind, and before the comparison, so nth 1 hits the
    // first such call; for read with nth 2, the first read passes and the second is faked. After
    // that call no other call is ever faked.
    std::optional<ssize_t> inject(Call call) {
        if (call != fault_.call || ++seen_ != fault_.nth) return std::nullopt;
        errno = fault_.error;
        return fault_.result;
    }

    Fault fault_;
    int seen_ = 0;
    // Descriptors returned by open or openat that have not been closed yet.
    std::set<int> open_;
};

// Builds "message: text for errno" in the form the ghost code reports, using the generic category.
std::string described(const char* message, int error) {
    return std::string(message) + ": " + std::error_code(error, std::generic_category()).message();
}

TEST_F(GhostFiles, EachFailureInTheMiddleOfAReadHasItsMessage) {
    const GhostTrack saved = track_of(3);
    save_local_ghost(saved);
    const struct {
        Fault fault;
        std::string message;  // empty: the read succeeds
        bool system_error;
    } cases[] = {
        {{Call::fstat, 1, -1, EIO}, described("Inspecting ghost record", EIO), true},
        {{Call::read, 1, -1, EIO}, described("Reading ghost record", EIO), true},
        {{Call::read, 1, 0, 0}, "Ghost record changed or was truncated during read", false},
        {{Call::read, 2, -1, EIO}, described("Reading ghost record end", EIO), true},
        {{Call::read, 2, 1, 0}, "Ghost record changed during read", false},
        // An interrupted read is repeated, in the text and at the end check.
        {{Call::read, 1, -1, EINTR}, "", false},
        {{Call::read, 2, -1, EINTR}, "", false},
    };
    // Each case gets its own FaultyFiles, so the call counts start from zero. The descriptor
    // checks run on success as well as on failure.
    for (const auto& c : cases) {
        FaultyFiles files(c.fault);
        if (c.message.empty()) {
            EXPECT_EQ(load_ghost(record, files), saved);
        } else {
            try {
                load_ghost(record, files);
                ADD_FAILURE() << c.message << ": no exception";
            } catch (const std::system_error& error) {
                EXPECT_TRUE(c.system_error) << c.message;
                EXPECT_EQ(error.what(), c.message);
            } catch (const std::invalid_argument& error) {
                EXPECT_FALSE(c.system_error) << c.message;
                EXPECT_EQ(error.what(), c.message);
            }
        }
        EXPECT_EQ(files.still_open(), 0u) << c.message;
        EXPECT_EQ(files.stray_closes, 0) << c.message;
    }
}

TEST_F(GhostFiles, EachFailureInTheMiddleOfASaveHasItsMessageAndKeepsTheOldFile) {
    const GhostTrack old_track = track_of(2, "Eski");
    const GhostTrack new_track = track_of(4, "Yeni");
    const struct {
        Fault fault;
        std::string message;  // empty: the save succeeds
        bool replaced;        // the new file is in place afterwards
    } cases[] = {
        {{Call::openat, 1, -1, EACCES}, described("Creating local ghost temporary file", EACCES), false},
        {{Call::write, 1, -1, ENOSPC}, described("Writing local ghost record", ENOSPC), false},
        // A write that reports nothing written is an input/output error, whatever errno said.
        {{Call::write, 1, 0, 0}, described("Writing local ghost record", EIO), false},
        {{Call::fsync, 1, -1, EIO}, described("Syncing local ghost record", EIO), false},
        {{Call::close, 1, -1, EIO}, described("Closing local ghost record", EIO), false},
        // The directory flush comes after the rename: the new file stays and the error is still reported.
        {{Call::fsync, 2, -1, EIO}, described("Syncing local ghost directory", EIO), true},
        // A partial write continues, an interrupted one is repeated.
        {{Call::write, 1, 10, 0}, "", true},
        {{Call::write, 1, -1, EINTR}, "", true},
    };
    for (const auto& c : cases) {
        // The old record is saved again at the start of each case, because a case that replaced it
        // left the new track in place.
        save_local_ghost(old_track);
        FaultyFiles files(c.fault);
        if (c.message.empty()) {
            save_local_ghost(new_track, files);
        } else {
            EXPECT_THROW(save_local_ghost(new_track, files), GhostSaveError) << c.message;
            // Both saves of a case meet the same fault.
            FaultyFiles again(c.fault);
            EXPECT_EQ(message_of([&] { save_ghost_archive(new_track, again); }), c.message);
            EXPECT_EQ(again.still_open(), 0u) << c.message;
            fs::remove(local_ghost_archive_path());
        }
        // Whether or not the save failed, no temporary file remains in the directory.
        EXPECT_EQ(names_in(directory), std::vector<std::string>{"bhlt.rvrel"}) << c.message;
        EXPECT_EQ(load_ghost(record), c.replaced ? new_track : old_track) << c.message;
        EXPECT_EQ(files.still_open(), 0u) << c.message;
        EXPECT_EQ(files.stray_closes, 0) << c.message;
    }
}

}  // namespace
}  // namespace vrel::game
