/*
 * Tests for reading, locating and writing the UI settings file. The fixture writes text to a
 * temporary file and reads it with read_settings into a starting value, so a rejected file shows
 * up as that start value coming back unchanged. Path tests drive settings_path through environment
 * variables set for a scope. Write tests point XDG_STATE_HOME into the temporary directory, then
 * check the written text, that no .tmp file is left behind, and the messages returned when writing
 * fails.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include "ui/menu_settings.hpp"

namespace vrel::ui {
namespace {

using test::ScopedEnv;

// The decimal text of settings_check_value, which every accepted file carries as its sixth field;
// a missing, fractional or off-by-one value rejects the file.
const std::string check = std::to_string(settings_check_value);

// Sets or unsets one environment variable for the life of the object.
class MenuSettingsTest : public ::testing::Test {
protected:
    // Reads into a copy of start and returns it, so a rejected or unreadable file returns exactly
    // what was passed in.
    UiSettings read(const std::string& text, UiSettings start = {}) {
        test::write_file(dir_ / "mat.rvrel", text);
        read_settings(dir_ / "mat.rvrel", start);
        return start;
    }

    test::TempDir dir_{"menu-settings"};
    // Points XDG_STATE_HOME into the temporary directory for every test, so write_settings lands
    // under dir_/state and never touches the real home.
    ScopedEnv state_{"XDG_STATE_HOME", (dir_ / "state").native()};
};

TEST_F(MenuSettingsTest, ReadKeepsOnlyCompleteValidFiles) {
    const UiSettings start{60, 5, 0, 2, 0};
    struct Case {
        std::string text;
        std::optional<UiSettings> read;  // nothing: the file is ignored
    };
    // The accepted rows show the parsing rules. Any whitespace separates fields, and anything
    // after the check is ignored. Exponent form reads (1e1 is 10). Fractions are truncated toward
    // zero (99.9 to 99, -4.5 to -4, 8.99 to 8), but ranges are checked before truncation, so 100.5
    // and 9.5 fail. The ranges are 0..100, -50..50, 0..1, 0..9 and 0..2, and a fifth field of 2 is
    // stored as 1.
    const Case cases[] = {
        {"80 -15 1 3 2 " + check + " ", UiSettings{80, -15, 1, 3, 1}},  // a web ghost comes back local
        {"100 0 1 0 1 " + check, UiSettings{100, 0, 1, 0, 1}},
        {"\n 0\t-50 0 9 0\n" + check + "\n trailing words", UiSettings{0, -50, 0, 9, 0}},
        {"1e1 50 1 0 2 " + check + " ", UiSettings{10, 50, 1, 0, 1}},
        {"99.9 -4.5 0.5 8.99 1.5 " + check + " ", UiSettings{99, -4, 0, 8, 1}},
        {"100 0 1 9.5 1 " + check, std::nullopt},
        {"100 0 1 0 1 " + check + ".5 ", std::nullopt},
        {"100 0 1 0 1 " + std::to_string(settings_check_value + 1) + " ", std::nullopt},
        {"100 0 1 0 1 ", std::nullopt},
        {"101 0 1 0 1 " + check, std::nullopt},
        {"100.5 0 1 0 1 " + check, std::nullopt},
        {"100 -55 1 0 1 " + check, std::nullopt},
        {"100 0 2 0 1 " + check, std::nullopt},
        {"100 0 1 10 1 " + check, std::nullopt},
        {"100 0 1 0 3 " + check, std::nullopt},
        {"100 0 1 0 -1 " + check, std::nullopt},
        {"nan 0 1 0 1 " + check, std::nullopt},
        {"100 0 1 zero 1 " + check, std::nullopt},
        {"", std::nullopt},
    };
    // value_or(start) makes every rejected row expect the start settings back, so one loop checks
    // both outcomes; the streamed text names the failing row.
    for (const Case& c : cases) EXPECT_EQ(read(c.text, start), c.read.value_or(start)) << c.text;

    UiSettings unchanged = start;
    // A file that does not exist is treated like a rejected one: the settings are left as they
    // were.
    read_settings(dir_ / "missing.rvrel", unchanged);
    EXPECT_EQ(unchanged, start);
}

TEST_F(MenuSettingsTest, PathFollowsStateHomeThenHome) {
    {
        // A relative XDG_STATE_HOME is used as given, with dorsac-kestavo/mat.rvrel appended.
        ScopedEnv state("XDG_STATE_HOME", "relative/state");
        EXPECT_EQ(settings_path(), std::filesystem::path("relative/state/dorsac-kestavo/mat.rvrel"));
    }
    ScopedEnv home("HOME", "/home/racer");
    {
        // An empty XDG_STATE_HOME counts as unset, so the path falls back to HOME plus
        // .local/state.
        ScopedEnv state("XDG_STATE_HOME", "");
        EXPECT_EQ(settings_path(), std::filesystem::path("/home/racer/.local/state/dorsac-kestavo/mat.rvrel"));
    }
    // Passing nullptr unsets the variable; with neither variable set the path is empty and
    // write_settings returns a message instead of writing.
    ScopedEnv no_state("XDG_STATE_HOME", nullptr);
    ScopedEnv no_home("HOME", nullptr);
    EXPECT_TRUE(settings_path().empty());
    EXPECT_EQ(write_settings({}), "Ayarlar kaydedilemedi: kullanıcı dizini yok.");
}

TEST_F(MenuSettingsTest, WriteReplacesTheFileInOneRenameAndReadsBack) {
    const auto path = dir_ / "state/dorsac-kestavo/mat.rvrel";
    // nullopt means success; default settings serialize as 100 0 1 0 1, then the check and a
    // trailing space.
    EXPECT_EQ(write_settings({}), std::nullopt);
    EXPECT_EQ(test::read_file(path), "100 0 1 0 1 " + check + " ");

    const UiSettings changed{30, -25, 1, 7, 0};
    EXPECT_EQ(write_settings(changed), std::nullopt);
    EXPECT_EQ(test::read_file(path), "30 -25 1 7 0 " + check + " ");
    // The write goes through a sibling .tmp file, and none may remain after a successful write.
    EXPECT_FALSE(std::filesystem::exists(dir_ / "state/dorsac-kestavo/mat.rvrel.tmp"));
    UiSettings back;
    read_settings(path, back);
    EXPECT_EQ(back, changed);
}

TEST_F(MenuSettingsTest, WriteFailuresAreReportedAndLeaveNoTemporaryFile) {
    // The state directory is a file: the directories cannot be made.
    test::write_file(dir_ / "state", "a file");
    const auto no_directory = write_settings({});
    ASSERT_TRUE(no_directory.has_value());
    EXPECT_TRUE(no_directory->starts_with("Ayarlar kaydedilemedi: ")) << *no_directory;
    std::filesystem::remove(dir_ / "state");

    // The settings path is a directory: the rename fails.
    const auto path = dir_ / "state/dorsac-kestavo/mat.rvrel";
    // A subdirectory makes the target a non-empty directory, so the final rename fails, and the
    // temporary file must still be removed.
    std::filesystem::create_directories(path / "inside");
    const auto not_renamed = write_settings({});
    ASSERT_TRUE(not_renamed.has_value());
    EXPECT_TRUE(not_renamed->starts_with("Ayarlar kaydedilemedi: ")) << *not_renamed;
    EXPECT_FALSE(std::filesystem::exists(dir_ / "state/dorsac-kestavo/mat.rvrel.tmp"));
    std::filesystem::remove_all(path);

    // The temporary file cannot be opened for writing.
    std::filesystem::create_directories(dir_ / "state/dorsac-kestavo/mat.rvrel.tmp");
    EXPECT_EQ(write_settings({}), "Ayarlar kaydedilemedi.");
    EXPECT_FALSE(std::filesystem::exists(path));
}

}  // namespace
}  // namespace vrel::ui
