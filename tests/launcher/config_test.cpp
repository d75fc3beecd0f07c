/*
 * Tests the launcher's configuration helpers and program-path rules in the test process itself.
 * Before each configuration case, the fixture redirects the user configuration and data folders
 * into a private temporary directory, so that configPath, updaterConfigPath and defaultConfig all
 * resolve under it. Configuration is checked from defaults through writing and reading back, with
 * the size limit, invalid JSON and bundle path handling, then the history cap and the four-member
 * updater subset. The path tests build small folder trees to show how game, updater and tool
 * binaries are found beside a launcher or version folder, and what environment child programs get.
 */
#include "core/launcher_config.hpp"
#include "core/program_paths.hpp"

#include "qt_application.hpp"
#include "support/temp_dir.hpp"
#include "test_paths.hpp"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

#include <filesystem>

namespace fs = std::filesystem;
using vrel::test::read_file;
using vrel::test::TempDir;
using vrel::test::write_file;

namespace {

using vrel::test::launcher::q;

// Fixture for the configuration cases. Each case gets a fresh temporary home, so files written by
// one case never reach another.
class LauncherConfig : public testing::Test {
protected:
    void SetUp() override {
        vrel::test::launcher::application();
        // Each case gets its own configuration and data directories.
        vrel::test::launcher::use_private_user_dirs(home.path());
    }
    TempDir home{"config"};
    // Both defaults are real executables copied from the test child, so the native-default rules
    // apply: default paths are left out on write and vanished bundle paths are replaced on read.
    const ProgramDefaults natives{QStringLiteral(VREL_TEST_CHILD), QStringLiteral(VREL_TEST_CHILD_NO_PIE)};
};

TEST_F(LauncherConfig, FilesLiveUnderTheOrganisationAndApplicationDirectory) {
    EXPECT_EQ(configPath(), q(home / "config/DorsacKestavo/vrel-launcher/launcher.json"));
    EXPECT_EQ(updaterConfigPath(), q(home / "config/DorsacKestavo/vrel-launcher/updater.json"));
    const QJsonObject defaults = defaultConfig(natives);
    // The default object has 25 members, so adding or removing a default changes this count.
    // offline_release is not among them.
    EXPECT_EQ(defaults.size(), 25);
    EXPECT_EQ(defaults.value(u"managed_root").toString(), q(home / "data/dorsac-kestavo"));
    EXPECT_EQ(defaults.value(u"install_root").toString(), q(home / "data/dorsac-kestavo/native"));
    EXPECT_EQ(defaults.value(u"executable").toString(), natives.game);
    EXPECT_FALSE(defaults.contains(u"offline_release"));
}

TEST_F(LauncherConfig, WriteLeavesDefaultNativeProgramsOutAndRoundTrips) {
    QJsonObject config = defaultConfig(natives);
    // An unknown member must survive the write and the read unchanged.
    config.insert("unknown_member", QJsonArray{1, "two"});
    // writeConfig returns an empty string on success and an error message otherwise.
    ASSERT_EQ(writeConfig(config, natives), "");
    const QJsonObject written =
        QJsonDocument::fromJson(QByteArray::fromStdString(read_file(configPath().toStdString()))).object();
    // Executable and updater equal the native defaults, so they are omitted. Reading back into a
    // fresh default object restores them, which is why reread equals config below.
    EXPECT_FALSE(written.contains(u"executable"));
    EXPECT_FALSE(written.contains(u"updater"));
    EXPECT_EQ(written.value(u"unknown_member"), QJsonArray({1, "two"}));
    EXPECT_EQ(config.value(u"executable").toString(), natives.game);  // the caller's object is unchanged

    QJsonObject reread = defaultConfig(natives);
    ASSERT_EQ(readConfigFile(configPath(), reread, natives), "");
    EXPECT_EQ(reread, config);

    // A non-default executable path is written out.
    config.insert("executable", "/opt/other/dorsac-kestavo");
    ASSERT_EQ(writeConfig(config, natives), "");
    EXPECT_NE(read_file(configPath().toStdString()).find("/opt/other/dorsac-kestavo"), std::string::npos);
    // A default that is not a native program is written like any other path.
    const ProgramDefaults scripts{q(home / "missing-game"), q(home / "missing-updater")};
    ASSERT_EQ(writeConfig(defaultConfig(scripts), scripts), "");
    EXPECT_NE(read_file(configPath().toStdString()).find("missing-updater"), std::string::npos);
}

TEST_F(LauncherConfig, UnreadableFilesKeepTheDefaultsAndStayByteIdentical) {
    struct Case {
        const char* name;
        std::string bytes;
        const char* message;
    };
    // The JSON is padded with spaces to 1,048,576 bytes. That is exactly 1 MiB and still valid;
    // one more byte goes over the limit.
    std::string exact = R"({"width": 800})";
    exact.resize(1'048'576, ' ');
    const std::vector<Case> cases = {
        {"exactly 1 MiB", exact, ""},
        {"1 MiB and a byte", exact + " ", "Configuration unreadable or exceeds 1 MiB; not overwritten automatically."},
        {"an array", "[1, 2]", "Invalid configuration JSON; not overwritten automatically."},
        {"truncated", R"({"width": 800, )", "Invalid configuration JSON; not overwritten automatically."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(configPath().toStdString(), c.bytes);
        QJsonObject config = defaultConfig(natives);
        EXPECT_EQ(readConfigFile(configPath(), config, natives).toStdString(), c.message);
        // On any error the width keeps its default of 1280; a successful read yields 800. A
        // non-empty message is what marks the error cases.
        EXPECT_EQ(config.value(u"width").toInt(), *c.message ? 1280 : 800);
        // The file is never rewritten, whether the read succeeds or fails.
        EXPECT_EQ(read_file(configPath().toStdString()), c.bytes);
    }
    QJsonObject config = defaultConfig(natives);
    // A missing file is not an error and leaves the defaults untouched.
    EXPECT_EQ(readConfigFile(q(home / "absent.json"), config, natives), "");
    EXPECT_EQ(config, defaultConfig(natives));
}

// Both stored paths lie under a bundle mount folder that no longer exists, so with native defaults
// they are replaced by those defaults.
TEST_F(LauncherConfig, VanishedBundleProgramPathsAreDroppedWhenTheDefaultIsNative) {
    write_file(configPath().toStdString(), R"({"executable": "/tmp/.mount_AbC123/usr/bin/dorsac-kestavo",
        "updater": "/tmp/.mount_AbC123/usr/bin/vrel-updater"})");
    QJsonObject config = defaultConfig(natives);
    ASSERT_EQ(readConfigFile(configPath(), config, natives), "");
    EXPECT_EQ(config.value(u"executable").toString(), natives.game);
    EXPECT_EQ(config.value(u"updater").toString(), natives.updater);

    // When the defaults are not native programs, the stored bundle path is kept as written.
    const ProgramDefaults missing{q(home / "none"), q(home / "none")};
    config = defaultConfig(missing);
    ASSERT_EQ(readConfigFile(configPath(), config, missing), "");
    EXPECT_EQ(config.value(u"executable").toString(), "/tmp/.mount_AbC123/usr/bin/dorsac-kestavo");
}

TEST_F(LauncherConfig, SaveFileErrorsAreReported) {
    // A plain file standing where a parent folder should be makes directory creation fail with
    // this exact message.
    write_file(home / "plain-file", "x");
    EXPECT_EQ(saveJson(q(home / "plain-file/sub/launcher.json"), QJsonObject()),
              "Cannot create configuration directory");
    fs::create_directories(home / "target.json");
    // A folder at the target path yields some error, and the folder is left in place.
    EXPECT_NE(saveJson(q(home / "target.json"), QJsonObject()), "");
    EXPECT_TRUE(fs::is_directory(home / "target.json"));
}

TEST_F(LauncherConfig, HistoryKeepsTheNewest100AndUpdaterGetsFourMembers) {
    QJsonObject config = defaultConfig(natives);
    // After 101 appends only the newest 100 remain, so the entry for "1" is dropped. Each entry
    // stores its time in UTC, ending in 'Z'.
    for (int i = 1; i <= 101; ++i) appendHistory(config, QStringLiteral("install"), QString::number(i));
    const QJsonArray history = config.value(u"history").toArray();
    ASSERT_EQ(history.size(), 100);
    EXPECT_EQ(history.first().toObject().value(u"version").toString(), "2");
    EXPECT_EQ(history.last().toObject().value(u"version").toString(), "101");
    EXPECT_TRUE(history.last().toObject().value(u"time").toString().endsWith(u'Z'));

    config.insert("repository", "owner/repo");
    const QJsonObject updater = updaterConfig(config);
    // Keys come back sorted. The updater gets exactly these four members from the launcher
    // configuration.
    EXPECT_EQ(updater.keys(), QStringList({"channel", "install_root", "repository", "trusted_key"}));
    EXPECT_EQ(updater.value(u"repository").toString(), "owner/repo");
}

TEST(ProgramPaths, DefaultsResolveToTheBuildTreesPrograms) {
    // In the real build tree, a launcher in launcher/ finds the game at the tree's top and the
    // updater in updater/.
    const QString launcherDir = QStringLiteral(VREL_BUILD_DIR "/launcher");
    EXPECT_EQ(nativeBinaryBeside(launcherDir, "dorsac-kestavo"),
              QFileInfo(QStringLiteral(VREL_BUILD_DIR "/dorsac-kestavo")).canonicalFilePath());
    EXPECT_EQ(nativeBinaryBeside(launcherDir, "vrel-updater"),
              QFileInfo(QStringLiteral(VREL_BUILD_DIR "/updater/vrel-updater")).canonicalFilePath());
}

// Without a cache file, the plain sibling path comes back even though it does not exist. A
// symlinked CMakeCache.txt is not accepted either. Only a regular cache file makes the lookup
// return the binary at the tree's top.
TEST(ProgramPaths, BuildTreeRulesNeedARealCacheAndALauncherFolder) {
    const TempDir tree("build-tree");
    fs::create_directories(tree / "launcher");
    fs::create_directories(tree / "bin");
    fs::copy_file(VREL_TEST_CHILD, tree / "dorsac-kestavo");
    write_file(tree / "bin/dorsac-kestavo", "#!/bin/sh\nexit 0\n");
    fs::permissions(tree / "bin/dorsac-kestavo", fs::perms(0755));

    EXPECT_EQ(nativeBinaryBeside(q(tree / "launcher"), "dorsac-kestavo"), q(tree / "launcher/dorsac-kestavo"));
    write_file(tree / "real-cache", "");
    fs::create_symlink(tree / "real-cache", tree / "CMakeCache.txt");
    EXPECT_EQ(nativeBinaryBeside(q(tree / "launcher"), "dorsac-kestavo"), q(tree / "launcher/dorsac-kestavo"));
    fs::remove(tree / "CMakeCache.txt");
    write_file(tree / "CMakeCache.txt", "");
    EXPECT_EQ(nativeBinaryBeside(q(tree / "launcher"), "dorsac-kestavo"), q(tree / "dorsac-kestavo"));
    // A sibling script outside a build tree comes back as the plain path.
    EXPECT_EQ(nativeBinaryBeside(q(tree / "bin"), "dorsac-kestavo"), q(tree / "bin/dorsac-kestavo"));
}

// Only a path under /tmp/.mount_ with a non-empty suffix, ending in usr/bin and the requested
// name, counts as obsolete. A doubled slash, a relative path, another parent folder, an empty
// suffix or another program name all do not.
TEST(ProgramPaths, ObsoleteBundlePathsTable) {
    const TempDir dir("bundle");
    const std::vector<std::pair<QString, bool>> cases = {
        {"/tmp/.mount_AbC123/usr/bin/dorsac-kestavo", true},   {"/tmp/.mount_/usr/bin/dorsac-kestavo", false},
        {"/tmp/.mount_AbC123/usr/bin/vrel-updater", false},  // another name
        {"/tmp//.mount_AbC123/usr/bin/dorsac-kestavo", false}, {"tmp/.mount_AbC123/usr/bin/dorsac-kestavo", false},
        {"/var/.mount_AbC123/usr/bin/dorsac-kestavo", false},
    };
    for (const auto& [path, obsolete] : cases) {
        SCOPED_TRACE(path.toStdString());
        EXPECT_EQ(obsoleteAppImageBinary(path, "dorsac-kestavo"), obsolete);
    }
}

// The variables are set in this process and removed at the end, so later tests do not see them.
TEST(ProgramPaths, ChildEnvironmentPointsAtTheVersionsPlugins) {
    const TempDir version("version");
    fs::create_directories(version / "bin");
    qputenv("LD_LIBRARY_PATH", "/outside/lib");
    qputenv("APPIMAGE", "/outside/bundle");
    // With no plugins folder in the version, the child inherits LD_LIBRARY_PATH unchanged.
    const QProcessEnvironment plain = nativeEnvironment(q(version / "bin/dorsac-kestavo"));
    EXPECT_EQ(plain.value("LD_LIBRARY_PATH"), "/outside/lib");
    fs::create_directories(version / "plugins");
    // With version/plugins present, both outside variables are dropped, and QT_PLUGIN_PATH points
    // at the canonical plugins folder.
    const QProcessEnvironment bundled = nativeEnvironment(q(version / "bin/dorsac-kestavo"));
    EXPECT_FALSE(bundled.contains("LD_LIBRARY_PATH"));
    EXPECT_FALSE(bundled.contains("APPIMAGE"));
    EXPECT_EQ(bundled.value("QT_PLUGIN_PATH"), QFileInfo(q(version.path())).canonicalFilePath() + "/plugins");
    qunsetenv("LD_LIBRARY_PATH");
    qunsetenv("APPIMAGE");
}

// An installed version with its packaged runtime finds the importer's tools
// in its own tree; without them, the search path decides.
TEST(ProgramPaths, PackagedRuntimeToolsComeFromTheVersionTree) {
    // The version holds an executable interpreter under runtime/bin, a non-executable innoextract
    // under tools, and an executable innoextract in a search folder.
    const TempDir version("packaged");
    fs::create_directories(version / "bin");
    fs::create_directories(version / "runtime/bin");
    fs::create_directories(version / "tools");
    fs::copy_file(VREL_TEST_CHILD, version / "runtime/bin/python3");
    write_file(version / "tools/innoextract", "not executable");
    fs::create_directories(version / "search");
    fs::copy_file(VREL_TEST_CHILD, version / "search/innoextract");
    const QByteArray path = qgetenv("PATH");
    // PATH is narrowed to the search folder only, so any fallback can come only from there. The
    // original value is restored at the end.
    qputenv("PATH", QFile::encodeName(q(version / "search")));
    const QString base = QFileInfo(q(version.path())).canonicalFilePath();
    EXPECT_EQ(deployedToolBeside(q(version / "bin"), "runtime/bin/python3", "python3"), base + "/runtime/bin/python3");
    // Not executable: the one on the search path, or nothing.
    auto real = [](const QString& found) { return QFileInfo(found).canonicalFilePath(); };
    EXPECT_EQ(real(deployedToolBeside(q(version / "bin"), "tools/innoextract", "innoextract")),
              base + "/search/innoextract");
    // When the tool is neither in the version nor on the search path, the result is an empty
    // string.
    EXPECT_EQ(deployedToolBeside(q(version / "bin"), "tools/missing", "missing"), "");
    // A launcher whose version holds no runtime uses the interpreter found on the search path.
    fs::copy_file(VREL_TEST_CHILD, version / "search/python3");
    fs::remove(version / "runtime/bin/python3");
    EXPECT_EQ(real(deployedToolBeside(q(version / "bin"), "runtime/bin/python3", "python3")), base + "/search/python3");
    qputenv("PATH", path);
}

}  // namespace
