// The verified restart: which version directories may relaunch their
// launcher, and the restarted launcher's proof run (`--integration-restart`)
// with a real window under the suite's display and a plain program as game.
#include "launcher_harness.hpp"
#include "support/launcher/asset_fixtures.hpp"

#include <QDir>
#include <QProcess>
#include <QUuid>

namespace {

using namespace vrel::test::launcher;
using vrel::test::read_file;
using vrel::test::write_file;

// Replaces WindowTest's SetUp rather than extending it, so it repeats the private user directories
// and only changes the application to Platform::Display, which the restart's real window needs.
class Restart : public WindowTest {
protected:
    void SetUp() override {
        application(Platform::Display);
        use_private_user_dirs(home.path());
    }
};

// Every refused case stores the same message and starts nothing. Only the native double directly
// inside root/versions is relaunched.
TEST_F(Restart, OnlyANativeLauncherInsideTheVersionsDirectoryIsStarted) {
    const fs::path root = home / "native";
    const ProgramDouble good(root / "versions/1.0.0/bin", "vrel-launcher");
    // Its directory name begins with "versions", so a plain prefix comparison would accept it. The
    // test expects it to be refused and never called.
    const ProgramDouble sibling(root / "versions-old/1.0.0/bin", "vrel-launcher");
    write_file(root / "versions/script/bin/vrel-launcher", "#!/bin/sh\nexit 0\n");
    fs::permissions(root / "versions/script/bin/vrel-launcher", fs::perms::owner_all);
    // The current link points at the good version, but the "current link itself" case expects
    // launching through the link to be refused.
    fs::create_directory_symlink(root / "versions/1.0.0", root / "current");
    // Canonical so that the expected working directory, versions + "/1.0.0", compares equal to the
    // directory the double records.
    const QString versions = q(fs::canonical(root / "versions"));
    struct Case {
        const char* name;
        QString installRoot;
        QString installPath;
    };
    const Case cases[] = {
        {"the current link itself", q(root), q(root / "current")},
        {"a sibling named like versions", q(root), q(fs::canonical(root / "versions-old/1.0.0"))},
        {"a script as launcher", q(root), versions + "/script"},
        {"an install root without versions", q(home / "empty"), versions + "/1.0.0"},
    };
    for (const Case& c : cases) {
        // A fresh window per case whose launcher.json names the case's install root. open() stores
        // failures instead of showing a box, so error() can read the message.
        const auto window = open({{"install_root", c.installRoot}});
        window->launchVerifiedLauncher(c.installPath);
        EXPECT_EQ(error(*window), "Install a verified managed native release before restarting its launcher.")
            << c.name;
        EXPECT_FALSE(window->property("restartRunning").toBool()) << c.name;
    }
    const auto window = open({{"install_root", q(root)}});
    // The restart counts as running as soon as this call returns; its end is only awaited
    // afterwards.
    window->launchVerifiedLauncher(versions + "/1.0.0");
    EXPECT_TRUE(window->property("restartRunning").toBool());
    ASSERT_TRUE(waitUntil([&] { return !window->property("restartRunning").toBool(); }));
    EXPECT_EQ(window->property("restartExitCode").toInt(), 0);
    EXPECT_TRUE(idle(*window));
    ASSERT_EQ(good.calls().size(), 1u);
    // The second argument is the integrationRoot property that open() set on the window,
    // home/integration, passed on to the relaunched launcher.
    EXPECT_EQ(good.calls()[0], QStringList({"--integration-restart", q(home / "integration")}));
    EXPECT_EQ(good.workingDirectory(), versions + "/1.0.0");
    EXPECT_TRUE(sibling.calls().empty());
}

// A verified launcher that the system cannot execute (its program interpreter
// is missing): the watched end-to-end child and the detached start both
// report the start error, and the current window is free again.
TEST_F(Restart, LauncherThatCannotStartIsReportedAndFreesTheWindow) {
    const fs::path root = home / "native";
    const fs::path program = root / "versions/1.0.0/bin/vrel-launcher";
    write_unexecutable_program(program);
    fs::create_directory_symlink(root / "versions/1.0.0", root / "current");
    // With endToEnd true, open() sets integrationRoot and the restart runs as the watched child.
    // With false, boxes is true, so the interactive path starts the launcher detached and reports
    // failures in a message box.
    for (const bool endToEnd : {true, false}) {
        const Boxes boxes;
        const auto window = open({{"install_root", q(root)}}, !endToEnd);
        window->launchVerifiedLauncher(q(fs::canonical(root / "versions/1.0.0")));
        // Waits for both the restart flag and the busy flag to clear, since either may clear last.
        ASSERT_TRUE(waitUntil([&] { return !window->property("restartRunning").toBool() && idle(*window); }))
            << endToEnd;
        settle(100);  // room for anything queued
        EXPECT_TRUE(isUnexecutableError(error(*window))) << error(*window).toStdString();
        // The watched child reports only through operationError. The interactive path shows
        // exactly one box, titled "Operation failed", carrying the same text.
        EXPECT_EQ(boxes.shown, endToEnd ? QStringList() : QStringList{"Operation failed: " + error(*window)})
            << endToEnd;
        // The process never started, so no exit code is recorded at all, not even a zero.
        EXPECT_FALSE(window->property("restartExitCode").isValid()) << endToEnd;
        // Also closes the window, which must succeed without a box now that nothing is running.
        expectReleased(*window);
    }
}

// A root as the end-to-end run leaves it for the restarted launcher.
class RestartProof : public testing::Test {
protected:
    // Canonical temp path plus a fresh UUID, so each test owns a separate root. The proof's
    // recorded paths are compared against this exact string.
    void SetUp() override {
        root = QFileInfo(QDir::tempPath()).canonicalFilePath() + "/vrel-launcher-integration-" +
               QUuid::createUuid().toString(QUuid::WithoutBraces);
        path = fs::path(root.toStdString());
        // home, config and data become HOME, XDG_CONFIG_HOME and XDG_DATA_HOME for the child in
        // prove().
        for (const char* folder : {"home", "config", "data"}) fs::create_directories(path / folder);
        write_file(path / "scenario-owner.json", "{\"schema\": 1}\n");
        // A single asset, app/a.bin with the bytes "payload", written as payload files and
        // described by the installer manifest beside them.
        const std::vector<AssetFile> files{{"app/a.bin", "payload"}};
        write_payloads(path / "assets", files);
        write_file(path / "assets/asset-manifest.json", installer_manifest(files));
    }
    // Removes the whole root, including restarted.json and the other outputs of the child.
    void TearDown() override { fs::remove_all(path); }
    // Runs the restarted launcher with `game` as its game program.
    int prove(const QString& game) {
        // The path lies under root/config, which prove() makes XDG_CONFIG_HOME, so the child reads
        // this file. With prefer_managed false, the tests expect the configured executable to be
        // the selected game.
        write_file(path / "config/DorsacKestavo/vrel-launcher/launcher.json",
                   QJsonDocument(QJsonObject{{"executable", game},
                                             {"prefer_managed", false},
                                             {"assets", root + "/assets"},
                                             {"managed_root", root + "/data/managed"},
                                             {"install_root", root + "/data/managed/native"}})
                       .toJson()
                       .toStdString());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("HOME", root + "/home");
        environment.insert("XDG_CONFIG_HOME", root + "/config");
        environment.insert("XDG_DATA_HOME", root + "/data");
        // Lets the child pick its default Qt platform, so it shows a real window under the suite's
        // display rather than inheriting a platform forced on this process.
        environment.remove("QT_QPA_PLATFORM");
        QProcess launcher;
        launcher.setProcessEnvironment(environment);
        launcher.start(VREL_LAUNCHER_PROGRAM, {"--integration-restart", root});
        // Allows up to two minutes. A timeout is recorded as a failure, but the exit code is still
        // returned.
        EXPECT_TRUE(launcher.waitForFinished(120'000));
        // Standard error is kept so that a failing assertion can print the child's own
        // explanation.
        output = launcher.readAllStandardError();
        return launcher.exitCode();
    }
    QJsonObject proof() const {
        return QJsonDocument::fromJson(QByteArray::fromStdString(read_file(path / "restarted.json"))).object();
    }
    QString root;
    fs::path path;
    QByteArray output;
};

TEST_F(RestartProof, GameThatSucceedsProvesTheRestart) {
    // /usr/bin/true exits 0, so the whole proof run should succeed and exit 0.
    ASSERT_EQ(prove("/usr/bin/true"), 0) << output.toStdString();
    const QJsonObject written = proof();
    const QJsonObject native = written.value("native").toObject();
    EXPECT_EQ(native.value("executable").toString(), "/usr/bin/true");
    EXPECT_EQ(native.value("exit_code").toInt(-1), 0);
    EXPECT_TRUE(native.value("normal_exit").toBool());
    EXPECT_EQ(native.value("frames").toInt(), 150);
    EXPECT_EQ(native.value("capture").toString(), root + "/restarted-native/native.ppm");
    EXPECT_EQ(native.value("diagnostics").toString(), root + "/restarted-native/native.json");
    EXPECT_EQ(written.value("game_field").toString(), "/usr/bin/true");
    EXPECT_EQ(written.value("selected_game").toString(), "/usr/bin/true");
    // The restarted launcher records its own resolved path, which must equal the canonical path of
    // the program that was started.
    EXPECT_EQ(written.value("executable").toString(), QFileInfo(VREL_LAUNCHER_PROGRAM).canonicalFilePath());
    // Both the loaded and the effective configuration keep the assets path written by prove().
    EXPECT_EQ(written.value("loaded_config").toObject().value("assets").toString(), root + "/assets");
    EXPECT_EQ(written.value("config").toObject().value("assets").toString(), root + "/assets");
    // The screenshot must begin with the eight-byte PNG signature.
    EXPECT_EQ(read_file(path / "restarted.png").substr(0, 8), "\x89PNG\r\n\x1a\n");
    EXPECT_TRUE(fs::is_directory(path / "restarted-native"));
}

TEST_F(RestartProof, FailingGameIsRecordedAndFailsTheProof) {
    // /usr/bin/false exits 1. The proof is still written, records that code, and the launcher
    // itself then exits 1.
    EXPECT_EQ(prove("/usr/bin/false"), 1);
    EXPECT_EQ(proof().value("native").toObject().value("exit_code").toInt(), 1);
}

// A script is refused before the launch; a native program that the system
// cannot execute fails at its start. Either ends the proof run at once.
TEST_F(RestartProof, GameThatCannotRunFailsWithoutAProof) {
    write_file(path / "game.sh", "#!/bin/sh\nexit 0\n");
    fs::permissions(path / "game.sh", fs::perms::owner_all);
    write_unexecutable_program(path / "bin/dorsac-kestavo");
    // Each game path is appended to root. In both cases the launcher exits 1 and writes no
    // restarted.json.
    for (const char* game : {"/game.sh", "/bin/dorsac-kestavo"}) {
        EXPECT_EQ(prove(root + game), 1) << game << output.toStdString();
        EXPECT_FALSE(fs::exists(path / "restarted.json")) << game;
    }
}

}  // namespace
