// The game launch with a double as the runtime: its exact command line, the
// end-to-end frame bound and file names, repeated clicks, refusals and a
// launch while a download runs in the background.
#include "launcher_harness.hpp"
#include "support/launcher/asset_fixtures.hpp"

#include <QCheckBox>
#include <QPushButton>
#include <QSpinBox>

namespace {

using namespace vrel::test::launcher;
using vrel::test::write_file;

class Launch : public WindowTest {
protected:
    // Each test starts from a payload and a manifest that matches it, so asset validation passes
    // and only the setting a test changes decides the outcome.
    void SetUp() override {
        WindowTest::SetUp();
        const std::vector<AssetFile> files{{"app/a.bin", "payload"}};
        write_payloads(assets, files);
        write_file(assets / "asset-manifest.json", installer_manifest(files));
    }
    // These are the settings every test opens the window with; a test that needs a variant inserts
    // over single keys instead of building its own object.
    QJsonObject config() const {
        return {{"executable", game.path()}, {"prefer_managed", false}, {"assets", q(assets)}};
    }
    static void click(Launcher& window) { named<QPushButton>(window, "Launch native game")->click(); }
    // Waiting on idle alone is not enough, because the window may be idle while nativeRunning
    // still reports a child, so a launch has ended only when both hold.
    static bool ended(const Launcher& window) { return idle(window) && !window.property("nativeRunning").toBool(); }
    // The capture and diagnostics files of end-to-end launches are expected under
    // home/integration.
    QString root() const { return q(home / "integration"); }
    fs::path assets = home / "assets";
    ProgramDouble game{home / "bin", "dorsac-kestavo"};
};

// Three launches in a row check that later runs get numbered file names instead of overwriting the
// first run's output.
TEST_F(Launch, EndToEndLaunchesPassTheDefaultsAndNumberTheirFiles) {
    const auto window = open(config());
    // Each launch is awaited before the next click, since a click during a running launch starts
    // nothing.
    for (int launch = 1; launch <= 3; ++launch) {
        click(*window);
        ASSERT_TRUE(waitUntil([&] { return ended(*window); })) << launch;
        EXPECT_EQ(error(*window), "") << log(*window).toStdString();
    }
    // These are the defaults when no setting is touched: 1280x720, vsync on, a frame limit of 60,
    // original quality and a window rather than fullscreen.
    const QStringList common{"--game-dir", q(assets),       "--width", "1280",      "--height", "720",       "--vsync",
                             "on",         "--frame-limit", "60",      "--quality", "original", "--windowed"};
    const auto calls = game.calls();
    ASSERT_EQ(calls.size(), 3u);
    // The first launch writes native.ppm and native.json, and the second and third add -2 and -3
    // before the extension.
    const char* const suffixes[] = {"", "-2", "-3"};
    for (int i = 0; i < 3; ++i) {
        const QString base = root() + "/native" + suffixes[i];
        // Without integrationFrameCount set, an end-to-end launch is bounded to 3 frames, and the
        // capture and diagnostics paths come last.
        EXPECT_EQ(calls[i], common + QStringList({"--frames", "3", "--capture", base + ".ppm", "--diagnostics-json",
                                                  base + ".json"}));
    }
    // The double runs with its own directory as the working directory, not the test's.
    EXPECT_EQ(game.workingDirectory(), q(home / "bin"));
    EXPECT_EQ(window->property("nativeExecutable").toString(), game.path());
    EXPECT_EQ(window->property("nativeFrames").toInt(), 3);
    // The window's native properties describe only the most recent launch, here the third with its
    // -3 files.
    EXPECT_EQ(window->property("nativeCapturePath").toString(), root() + "/native-3.ppm");
    EXPECT_EQ(window->property("nativeDiagnosticsPath").toString(), root() + "/native-3.json");
    EXPECT_EQ(window->property("nativeExitCode").toInt(), 0);
    EXPECT_TRUE(window->property("nativeNormalExit").toBool());
}

TEST_F(Launch, DisplaySettingsAndFrameBoundReachTheCommandLine) {
    const auto window = open(config());
    named<QSpinBox>(*window, "Window width")->setValue(800);
    named<QSpinBox>(*window, "Window height")->setValue(600);
    // A limit of 0 is passed through literally as "0" rather than dropping the option.
    named<QSpinBox>(*window, "Frame limit (0 = unlimited)")->setValue(0);
    named<QCheckBox>(*window, "VSync (driver/context permitting)")->setChecked(false);
    named<QCheckBox>(*window, "Fullscreen (display desktop size)")->setChecked(true);
    // 600 is the largest frame bound the launch accepts; 601 is refused in the next test.
    window->setProperty("integrationFrameCount", 600);
    click(*window);
    ASSERT_TRUE(waitUntil([&] { return ended(*window); }));
    ASSERT_EQ(game.calls().size(), 1u);
    const QStringList arguments = game.calls()[0];
    // The first ten arguments keep a fixed order whatever the values, so they can be compared as
    // one slice.
    EXPECT_EQ(arguments.mid(0, 10), QStringList({"--game-dir", q(assets), "--width", "800", "--height", "600",
                                                 "--vsync", "off", "--frame-limit", "0"}));
    // With fullscreen checked, --fullscreen takes the place of --windowed and is followed directly
    // by the frame bound.
    EXPECT_EQ(arguments.mid(arguments.indexOf("--fullscreen"), 3), QStringList({"--fullscreen", "--frames", "600"}));
    EXPECT_FALSE(arguments.contains("--windowed"));
    EXPECT_EQ(savedConfig().value(u"width").toInt(), 800);  // settings are saved before a launch
}

// Each value below 1 or above 600 is refused with the same message before any check or child
// starts; every value gets a fresh window.
TEST_F(Launch, FrameCapOutsideOneTo600StartsNothing) {
    for (const QVariant& frames : {QVariant(0), QVariant(601), QVariant(-1)}) {
        const auto window = open(config());
        window->setProperty("integrationFrameCount", frames);
        click(*window);
        EXPECT_EQ(error(*window), "Integration frame cap must be between 1 and 600.");
        EXPECT_TRUE(ended(*window));
    }
    // The short settle gives any wrongly queued start time to reach the double before asserting it
    // never ran.
    settle(100);
    EXPECT_TRUE(game.calls().empty());
}

TEST_F(Launch, DoubleClickStartsOneCheckAndOneGame) {
    // The 200 ms sleep keeps the first child running while the second click arrives, so that click
    // must be ignored.
    game.script(".sleep-ms", "200");
    const auto window = open(config());
    click(*window);
    click(*window);
    ASSERT_TRUE(waitUntil([&] { return ended(*window); }));
    click(*window);  // a finished child allows the next launch
    ASSERT_TRUE(waitUntil([&] { return ended(*window); }));
    EXPECT_EQ(game.calls().size(), 2u);
}

TEST_F(Launch, PlayStartsDetachedAndAllowsAnotherLaunchAtOnce) {
    // The second argument opens the window for play, where the game is started detached instead of
    // watched.
    const auto window = open(config(), true);
    game.script(".sleep-ms", "500");
    click(*window);
    // The window is free again while the detached child still sleeps its 500 ms, so a second
    // launch is accepted at once.
    ASSERT_TRUE(waitUntil([&] { return ended(*window); }));
    EXPECT_TRUE(log(*window).contains("Native game process started, PID ")) << log(*window).toStdString();
    click(*window);
    ASSERT_TRUE(waitUntil([&] { return ended(*window); }));
    // A detached child records its call on its own schedule, so the count is awaited rather than
    // read right away.
    ASSERT_TRUE(waitUntil([&] { return game.calls().size() == 2; }));
    EXPECT_FALSE(game.calls()[0].contains("--frames"));
    // The play command line ends at --windowed: it carries no frame bound, capture or diagnostics
    // paths.
    EXPECT_EQ(game.calls()[0].last(), "--windowed");
    EXPECT_EQ(error(*window), "");
}

TEST_F(Launch, RefusalsAndFailedChecksNeverReachTheGame) {
    // An executable shell script passes the permission test but is not a native ELF, so it gets
    // the ELF refusal.
    const fs::path text = home / "not-a-program";
    write_file(text, "#!/bin/sh\n");
    fs::permissions(text, fs::perms::owner_all);
    // The manifest records "PAYLOAD" while the file holds "payload", so validation of this
    // directory fails with the validator's own message.
    std::vector<AssetFile> wrong{{"app/a.bin", "PAYLOAD"}};
    write_file(home / "mismatch/app/a.bin", "payload");
    write_file(home / "mismatch/asset-manifest.json", installer_manifest(wrong));
    struct Case {
        QJsonObject changes;
        QString message;  // empty: the validator's own message
    };
    const QString elfMessage =
        "Select an executable native ELF matching this Linux host; Windows files and scripts are refused.";
    const Case cases[] = {
        {{{"executable", q(text)}}, elfMessage},
        {{{"executable", q(home / "missing")}}, elfMessage},
        {{{"assets", ""}}, "Import and validate assets first."},
        {{{"assets", q(home / "mismatch")}}, ""},
    };
    for (const Case& c : cases) {
        QJsonObject settings = config();
        // Each case overrides only its own keys on top of the working config, so every other
        // precondition still holds.
        for (auto it = c.changes.begin(); it != c.changes.end(); ++it) settings.insert(it.key(), it.value());
        const auto window = open(settings);
        click(*window);
        ASSERT_TRUE(waitUntil([&] { return ended(*window); }));
        if (c.message.isEmpty())
            EXPECT_NE(error(*window), "");
        else
            EXPECT_EQ(error(*window), c.message);
        // An ELF refusal also leaves nativeExecutable empty, so no stale program path remains
        // visible.
        if (c.message == elfMessage) {
            EXPECT_EQ(window->property("nativeExecutable").toString(), "");
        }
    }
    settle(100);
    EXPECT_TRUE(game.calls().empty());
}

TEST_F(Launch, FailingChildIsReportedWithItsStatus) {
    // The double exits with status 3 and writes to stderr.
    game.script(".exit", "3");
    game.script(".stderr", "runtime says no\n");
    const auto window = open(config());
    click(*window);
    ASSERT_TRUE(waitUntil([&] { return ended(*window); }));
    // The child ends through a normal exit with a non-zero status, not a crash, and its stderr
    // text reaches the window's log.
    EXPECT_EQ(error(*window), "Native child failed; inspect the real operation log.");
    EXPECT_EQ(window->property("nativeExitCode").toInt(), 3);
    EXPECT_TRUE(window->property("nativeNormalExit").toBool());
    EXPECT_TRUE(log(*window).contains("runtime says no"));
}

// A runtime that passes the program check but that the system cannot
// execute: the watched end-to-end child and the detached start for play both
// report the start error, and the window is free again.
TEST_F(Launch, GameThatCannotStartIsReportedAndFreesTheWindow) {
    // The runtime is replaced by a program that passes the native check but cannot be executed, so
    // the failure comes from the process start itself.
    write_unexecutable_program(game.program);
    for (const bool play : {false, true}) {
        // Boxes collects the message boxes shown while it lives; only the play start is expected
        // to show one.
        const Boxes boxes;
        const auto window = open(config(), play);
        click(*window);
        ASSERT_TRUE(waitUntil([&] { return ended(*window); })) << play;
        settle(100);  // room for anything queued
        EXPECT_TRUE(isUnexecutableError(error(*window))) << error(*window).toStdString();
        EXPECT_EQ(boxes.shown, play ? QStringList{"Operation failed: " + error(*window)} : QStringList()) << play;
        EXPECT_FALSE(log(*window).contains("Native game process started")) << play;
        // No exit code is set, since the child never started.
        EXPECT_FALSE(window->property("nativeExitCode").isValid()) << play;
        expectReleased(*window);
    }
}

TEST_F(Launch, LaunchDuringABackgroundDownloadSavesNothing) {
    // The updater double hangs, so the download stays in the background for the whole launch.
    const ProgramDouble updater(home / "updater", "vrel-updater");
    updater.script(".hang", "");
    write_file(home / "key.pem", "key");
    QJsonObject settings = config();
    settings.insert("updater", updater.path());
    settings.insert("repository", "owner/repo");
    settings.insert("trusted_key", q(home / "key.pem"));
    const auto window = open(settings);
    named<QPushButton>(*window, "Download signed update")->click();
    ASSERT_TRUE(window->property("backgroundDownload").toBool());
    // The config file is snapshotted before the width change to prove that a launch during a
    // download does not save it.
    const std::string saved = vrel::test::read_file(configPath().toStdString());
    named<QSpinBox>(*window, "Window width")->setValue(1000);
    click(*window);
    // The button is disabled while this launch runs, even though the download keeps the window
    // busy independently.
    EXPECT_FALSE(named<QPushButton>(*window, "Launch native game")->isEnabled());
    ASSERT_TRUE(waitUntil([&] { return game.calls().size() == 1 && !window->property("nativeRunning").toBool(); }));
    EXPECT_TRUE(window->property("busy").toBool());  // the download still runs
    EXPECT_TRUE(named<QPushButton>(*window, "Launch native game")->isEnabled());
    // Unlike an ordinary launch, which saves settings first, the file is unchanged here, yet the
    // unsaved width 1000 still reaches the command line.
    EXPECT_EQ(vrel::test::read_file(configPath().toStdString()), saved);
    EXPECT_EQ(game.calls()[0].mid(2, 2), QStringList({"--width", "1000"}));
    // Cancelling stops the hanging download, which clears the background flag and leaves the
    // window idle.
    named<QPushButton>(*window, "Cancel operation")->click();
    ASSERT_TRUE(waitUntil([&] { return idle(*window); }));
    EXPECT_FALSE(window->property("backgroundDownload").toBool());
}

}  // namespace
