#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "game/ghost_file.hpp"
#include "game/ghost_text.hpp"
#include "support/exception_message.hpp"
#include "support/temp_dir.hpp"

namespace vrel::game {
namespace {

namespace fs = std::filesystem;
using physics::Var;
using test::message_of;

// Sets an environment variable for one test and puts the old value back.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) {
            ::setenv(name, value, 1);
        } else {
            ::unsetenv(name);
        }
    }
    ~ScopedEnv() {
        if (old_) {
            ::setenv(name_, old_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* name_;
    std::optional<std::string> old_;
};

GhostTrack track_of(std::size_t samples, std::string name = "Kestavo") {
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

std::vector<std::string> names_in(const fs::path& directory) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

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
        const ScopedEnv relative("XDG_DATA_HOME", "relative/data");
        const ScopedEnv home("HOME", "/home/racer");
        EXPECT_EQ(local_ghost_path(), fs::path("/home/racer/.local/share/dorsac-kestavo/bhlt.rvrel"));
    }
    {
        const ScopedEnv empty("XDG_DATA_HOME", "");
        const ScopedEnv home("HOME", "/home/racer");
        EXPECT_EQ(local_ghost_archive_path(),
                  fs::path("/home/racer/.local/share/dorsac-kestavo/native-recording.rvrel"));
    }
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
    struct stat info {};
    ASSERT_EQ(::stat(record.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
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
    const GhostTrack full = track_of(4999);
    EXPECT_EQ(message_of([&] { save_local_ghost(full); }), "Ghost save capacity exceeded");
    EXPECT_THROW(save_local_ghost(full), GhostSaveError);
    EXPECT_FALSE(fs::exists(record));
    save_ghost_archive(full);
    // The archive is written only; read as a record it is one sample too long.
    EXPECT_EQ(message_of([&] { load_ghost(local_ghost_archive_path()); }), "Ghost loader capacity exceeded");

    EXPECT_EQ(message_of([] { save_local_ghost(track_of(2, "two words")); }),
              "Ghost name is not original-codec representable");
    EXPECT_THROW(save_ghost_archive(track_of(2, "")), GhostSaveError);
}

TEST_F(GhostFiles, LoadRefusesWhatIsNotABoundedRegularFile) {
    EXPECT_EQ(load_ghost(root / "missing.rvrel"), std::nullopt);

    save_local_ghost(track_of(2));
    const fs::path link = root / "link.rvrel";
    fs::create_symlink(record, link);
    const std::string opening = message_of([&] { load_ghost(link); });
    EXPECT_EQ(opening.rfind("Opening ghost record: ", 0), 0u) << opening;
    EXPECT_THROW(load_ghost(link), std::system_error);

    const char* unbounded = "Ghost record is not a bounded regular file";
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
    for (int n = 0; n < 4096; ++n) fs::remove(directory / (prefix + std::to_string(n)));

    // A directory in the target's place makes the rename fail; the temporary file goes.
    const fs::path archive = local_ghost_archive_path();
    fs::create_directories(archive / "occupied");
    const std::string committing = message_of([] { save_ghost_archive(track_of(3)); });
    EXPECT_EQ(committing.rfind("Committing local ghost record: ", 0), 0u) << committing;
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
    const rlimit small{64, limit.rlim_max};
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const std::string message = message_of([] { save_local_ghost(track_of(40)); });
    ::setrlimit(RLIMIT_FSIZE, &limit);
    ::sigaction(SIGXFSZ, &previous, nullptr);
    EXPECT_EQ(message, "Writing local ghost record: " + std::error_code(EFBIG, std::generic_category()).message());
    EXPECT_EQ(names_in(directory), std::vector<std::string>{"bhlt.rvrel"});
    EXPECT_EQ(load_ghost(record), old_track);
}

TEST_F(GhostFiles, DirectoriesThatCannotHoldTheFileAreSaveErrors) {
    // The data directory is a regular file: the directories cannot be made.
    test::write_file(root / "plain", "x");
    {
        const ScopedEnv data_file("XDG_DATA_HOME", (root / "plain").c_str());
        const std::string message = message_of([] { save_local_ghost(track_of(2)); });
        EXPECT_FALSE(message.empty());
        EXPECT_THROW(save_local_ghost(track_of(2)), GhostSaveError);
    }
    // A link in the ghost directory's place is not followed.
    fs::create_directories(root / "elsewhere");
    fs::create_directory_symlink(root / "elsewhere", directory);
    const std::string opening = message_of([] { save_local_ghost(track_of(2)); });
    EXPECT_EQ(opening.rfind("Opening local ghost directory: ", 0), 0u) << opening;
    EXPECT_TRUE(fs::is_empty(root / "elsewhere"));
}

}  // namespace
}  // namespace vrel::game
