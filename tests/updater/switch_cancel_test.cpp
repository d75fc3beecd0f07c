/*
 * Checks that switchVersion throws before touching anything when the shared cancelled flag is
 * already set. Afterwards there must be no .activation.json journal, current must still point at
 * versions/1.0.0, and previous must not exist. The layout lives in a temporary directory removed
 * when the test ends.
 */
#include "core/activation.hpp"
#include "core/config.hpp"
#include "core/support.hpp"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <filesystem>
#include <stdexcept>
#include <string>

namespace {

namespace fs = std::filesystem;

// A cancellation that arrives after the last check of an install's or a
// rollback's preparation is honoured before the switch writes its journal.
TEST(SwitchVersion, CancellationBeforeTheJournalChangesNothing) {
    QTemporaryDir directory;
    ASSERT_TRUE(directory.isValid());
    const fs::path root = directory.path().toStdString();
    fs::create_directories(root / "versions/1.0.0");
    fs::create_directories(root / "versions/1.1.0");
    fs::create_directory_symlink("versions/1.0.0", root / "current");
    const vrel_update::Config config{"owner/repo", "", directory.path(), "stable"};

    // The flag is process-wide, so it is cleared right after the call; otherwise later tests in
    // the same run would see a cancellation.
    vrel_update::cancelled = 1;
    std::string message;
    try {
        vrel_update::switchVersion(config, "1.0.0", "1.1.0");
    } catch (const std::runtime_error& error) {
        message = error.what();
    }
    vrel_update::cancelled = 0;
    EXPECT_EQ(message, "Update cancelled; active version unchanged unless activation already completed");
    // symlink_status is used so that a dangling link would also count as existing.
    EXPECT_FALSE(fs::exists(fs::symlink_status(root / ".activation.json")));
    EXPECT_EQ(fs::read_symlink(root / "current"), "versions/1.0.0");
    EXPECT_FALSE(fs::exists(fs::symlink_status(root / "previous")));
}

}  // namespace
