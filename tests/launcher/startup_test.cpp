// An interactive window (not isolated) under the suite's display: the work
// it schedules for itself at start-up, the hourly background check, and what
// follows when a check finds a newer signed release.
#include "launcher_harness.hpp"

#include <QCheckBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>

namespace {

using namespace vrel::test::launcher;
using vrel::test::write_file;

const std::string NoUpdate = R"({"version": "1.0.0", "notes": "", "installed_version": "1.0.0",)"
                             R"( "update_available": false})";
const std::string Update = R"({"version": "2.0.0", "notes": "new", "installed_version": "1.0.0",)"
                           R"( "update_available": true})";

class Startup : public WindowTest {
protected:
    void SetUp() override {
        application(Platform::Display);
        use_private_user_dirs(home.path());
        write_file(home / "key.pem", "pinned key");
        game.script(".stdout", "{}");
        boxes = std::make_unique<Boxes>();
    }
    QJsonObject config(bool startupCheck, bool backgroundCheck) const {
        return {
            {"updater", updater.path()},          {"repository", "owner/repo"}, {"trusted_key", q(home / "key.pem")},
            {"executable", game.path()},          {"prefer_managed", false},    {"startup_check", startupCheck},
            {"background_check", backgroundCheck}};
    }
    std::unique_ptr<Launcher> start(const QJsonObject& settings, bool isolated = false) {
        EXPECT_EQ(saveJson(configPath(), settings), "");
        auto window = std::make_unique<Launcher>(isolated);
        window->show();
        return window;
    }
    static QString hardware(const Launcher& window) {
        return named<QPlainTextEdit>(window, "Actual hardware capability report")->toPlainText();
    }
    // The operations the updater was started for, in order.
    QStringList operations() const {
        QStringList found;
        for (const QStringList& call : updater.calls()) found << call.value(2);
        return found;
    }
    bool probed() const {
        for (const QStringList& call : game.calls())
            if (call.contains("--graphics-capabilities")) return true;
        return false;
    }
    ProgramDouble updater{home / "updater", "vrel-updater"};
    ProgramDouble game{home / "game", "dorsac-kestavo"};
    std::unique_ptr<Boxes> boxes;
};

TEST_F(Startup, ReportCheckAndProbeFollowInTheirOrder) {
    // Without a repository the check fails at once, so it never makes the
    // window busy when the probe is due; it fails quietly.
    QJsonObject settings = config(true, false);
    settings.insert("repository", "");
    QElapsedTimer clock;
    clock.start();
    const auto window = start(settings);
    EXPECT_TRUE(hardware(*window).isEmpty());  // nothing runs before the event loop
    ASSERT_TRUE(waitUntil([&] { return !hardware(*window).isEmpty(); }));
    const qint64 reported = clock.elapsed();
    // The probe's start clears the error the check left; the log keeps it.
    ASSERT_TRUE(waitUntil([&] { return log(*window).contains("Updates are unconfigured"); }));
    const qint64 checked = clock.elapsed();
    ASSERT_TRUE(waitUntil([&] { return probed(); }));
    const qint64 probedAt = clock.elapsed();
    EXPECT_TRUE(QJsonDocument::fromJson(hardware(*window).toUtf8()).isObject());
    // Qt may run a coarse timer up to 5 % early.
    EXPECT_GE(checked, 95);
    EXPECT_GE(probedAt, 190);
    EXPECT_LE(reported, checked);
    EXPECT_LE(checked, probedAt);
    ASSERT_TRUE(waitUntil([&] { return idle(*window); }));
    EXPECT_TRUE(updater.calls().empty());
    EXPECT_FALSE(window->hourlyCheckTimer().isActive());
    EXPECT_TRUE(boxes->shown.isEmpty());
}

TEST_F(Startup, QuietWindowsAndABusyStartSkipTheirWork) {
    {  // the defaults: no check at all, the probe still runs
        const auto window = start(config(false, false));
        ASSERT_TRUE(waitUntil([&] { return probed(); }));
        ASSERT_TRUE(waitUntil([&] { return idle(*window); }));
        EXPECT_TRUE(updater.calls().empty());
    }
    fs::remove(game.program.string() + ".calls");
    {  // an isolated window does nothing on its own, even with both checks on
        const auto window = start(config(true, true), true);
        settle(600);
        EXPECT_TRUE(hardware(*window).isEmpty());
        EXPECT_TRUE(updater.calls().empty());
        EXPECT_FALSE(probed());
        EXPECT_FALSE(window->hourlyCheckTimer().isActive());
    }
    {  // a check still running at 200 ms keeps the probe from starting
        updater.script(".hang", "");
        const auto window = start(config(true, false));
        ASSERT_TRUE(waitUntil([&] { return !updater.calls().empty(); }));
        settle(400);
        EXPECT_FALSE(probed());
        named<QPushButton>(*window, "Cancel operation")->click();
        ASSERT_TRUE(waitUntil([&] { return idle(*window); }));
    }
    // Quiet failures of the start-up check show no box.
    updater.unscript(".hang");
    updater.script(".stdout", R"({"error": "Another updater owns the install lock"})");
    updater.script(".exit", "1");
    const auto window = start(config(true, false));
    ASSERT_TRUE(waitUntil([&] { return error(*window) == "Another updater owns the install lock"; }));
    settle(100);
    EXPECT_TRUE(boxes->shown.isEmpty());
}

TEST_F(Startup, HourlyCheckIsArmedBySettingsAndSkippedWhileBusy) {
    updater.script(".stdout", NoUpdate);
    const auto window = start(config(false, true));
    QTimer& hourly = window->hourlyCheckTimer();
    EXPECT_TRUE(hourly.isActive());
    EXPECT_EQ(hourly.interval(), 3'600'000);
    ASSERT_TRUE(waitUntil([&] { return probed() && idle(*window); }));

    hourly.setInterval(50);  // an hour, shortened
    ASSERT_TRUE(waitUntil([&] { return !updater.calls().empty(); }));
    hourly.setInterval(3'600'000);
    ASSERT_TRUE(waitUntil([&] { return idle(*window); }));
    EXPECT_EQ(operations().first(), "--check");
    EXPECT_TRUE(log(*window).contains("No newer signed release found."));

    const qsizetype before = operations().size();
    window->setBusy(true);
    hourly.setInterval(50);
    settle(300);
    hourly.setInterval(3'600'000);
    window->setBusy(false);
    EXPECT_EQ(operations().size(), before);

    QCheckBox* background = named<QCheckBox>(*window, "Check in background every hour while launcher runs");
    background->setChecked(false);
    ASSERT_TRUE(window->saveSettings(true));
    EXPECT_FALSE(hourly.isActive());
    background->setChecked(true);
    ASSERT_TRUE(window->saveSettings(true));
    EXPECT_TRUE(hourly.isActive());
    EXPECT_EQ(hourly.interval(), 3'600'000);
    EXPECT_TRUE(boxes->shown.isEmpty());
}

// What a check that finds an update leads to, by the three update boxes; the
// queued step reads the boxes again, so a change in between counts.
TEST_F(Startup, FollowUpsOfAFoundUpdate) {
    struct Case {
        const char* name;
        bool autoInstall;
        bool backgroundDownloads;
        bool notify;
        const char* changed;  // a box toggled after the check, before its follow-up runs
        QStringList operations;
        QStringList boxes;
    };
    const QString installBox = "Automatically install verified native updates";
    const QString downloadBox = "Download available signed updates in background without installing";
    const QString available =
        "Native update available: A signed native release is available. See Updates for notes and install when "
        "ready.";
    const Case cases[] = {
        {"install", true, true, true, nullptr, {"--check", "--install"}, {}},
        {"install switched off", true, false, true, "auto_install", {"--check"}, {}},
        {"download", false, true, true, nullptr, {"--check", "--download"}, {}},
        {"install switched on", false, true, true, "auto_install", {"--check"}, {}},
        {"download switched off", false, true, true, "background_downloads", {"--check"}, {}},
        {"notice", false, false, true, nullptr, {"--check"}, {available}},
        {"nothing", false, false, false, nullptr, {"--check"}, {}},
    };
    updater.script(".stdout", Update);
    for (const Case& c : cases) {
        fs::remove(updater.program.string() + ".calls");
        boxes->shown.clear();
        QJsonObject settings = config(true, false);
        settings.insert("executable", q(home / "no-game"));  // keeps the start-up probe from making the window busy
        settings.insert("auto_install", c.autoInstall);
        settings.insert("background_downloads", c.backgroundDownloads);
        settings.insert("notify_updates", c.notify);
        const auto window = start(settings);
        if (c.changed != nullptr) {
            QCheckBox* box = named<QCheckBox>(*window, QString(c.changed) == "auto_install" ? installBox : downloadBox);
            // The notes are shown just before the follow-up is queued, so a
            // change posted then arrives after the decision and before the step.
            const bool changedTo = !box->isChecked();
            QObject::connect(named<QPlainTextEdit>(*window, "Release notes"), &QPlainTextEdit::textChanged, box,
                             [box, changedTo] {
                                 QMetaObject::invokeMethod(
                                     box, [box, changedTo] { box->setChecked(changedTo); }, Qt::QueuedConnection);
                             });
        }
        ASSERT_TRUE(waitUntil([&] { return !updater.calls().empty(); })) << c.name;
        ASSERT_TRUE(waitUntil([&] { return idle(*window); })) << c.name;
        settle(200);
        ASSERT_TRUE(waitUntil([&] { return idle(*window); })) << c.name;
        EXPECT_EQ(operations(), c.operations) << c.name;
        EXPECT_EQ(boxes->shown, c.boxes) << c.name;
        // Follow-ups are quiet: the double answers them with the check's
        // result, which each refuses without a box.
        const QString refusal = c.operations.size() < 2 ? QString()
                                : c.operations[1] == "--install"
                                    ? "Updater activation response is missing required fields."
                                    : "Updater download response did not identify a complete immutable native "
                                      "candidate.";
        EXPECT_EQ(error(*window), refusal) << c.name;
    }
}

TEST_F(Startup, BackgroundDownloadKeepsHomeAndUpdatesUsable) {
    updater.script(".stdout", Update);
    // The follow-up download runs another double that hangs after one progress event.
    const ProgramDouble downloader(home / "downloader", "vrel-updater");
    downloader.script(".stderr", R"({"event": "download_progress", "received_bytes": 5, "total_bytes": 8})"
                                 "\n");
    downloader.script(".hang", "");
    QJsonObject settings = config(true, false);
    settings.insert("executable", q(home / "no-game"));
    settings.insert("background_downloads", true);
    const auto window = start(settings);
    QObject::connect(named<QPlainTextEdit>(*window, "Release notes"), &QPlainTextEdit::textChanged, window.get(),
                     [&] { named<QLineEdit>(*window, "Native updater ELF")->setText(downloader.path()); });
    auto* bar = window->findChild<QProgressBar*>();
    ASSERT_TRUE(waitUntil([&] { return bar->maximum() == 8; }));
    EXPECT_EQ(operations(), QStringList({"--check"}));
    ASSERT_EQ(downloader.calls().size(), 1u);
    EXPECT_EQ(downloader.calls()[0].value(2), "--download");
    EXPECT_TRUE(window->property("busy").toBool());
    EXPECT_TRUE(window->property("backgroundDownload").toBool());
    auto* tabs = named<QTabWidget>(*window, "Launcher sections");
    EXPECT_TRUE(tabs->isEnabled());
    const QStringList usable{"Home", "Updates"};
    for (int i = 0; i < tabs->count(); ++i)
        EXPECT_EQ(tabs->widget(i)->isEnabled(), usable.contains(tabs->tabText(i))) << tabs->tabText(i).toStdString();
    for (const char* name : {"Import and validate", "Repair via fresh import", "Check signed release",
                             "Download signed update", "Install signed update", "Rollback native version",
                             "Restart activated launcher", "Save settings", "Probe native graphics pipelines"})
        EXPECT_FALSE(named<QPushButton>(*window, name)->isEnabled()) << name;
    EXPECT_TRUE(named<QPushButton>(*window, "Launch native game")->isEnabled());
    EXPECT_TRUE(named<QPushButton>(*window, "Cancel operation")->isEnabled());
    EXPECT_EQ(bar->value(), 5);
    EXPECT_EQ(bar->format(), "Downloading: 5 / 8 bytes");
    EXPECT_EQ(bar->accessibleName(), "Signed package download progress");
    // A game started meanwhile takes the launch button away until it ends.
    window->setProperty("nativeRunning", true);
    window->setBusy(true);
    EXPECT_FALSE(named<QPushButton>(*window, "Launch native game")->isEnabled());
    window->setProperty("nativeRunning", false);
    named<QPushButton>(*window, "Cancel operation")->click();
    ASSERT_TRUE(waitUntil([&] { return idle(*window); }));
    EXPECT_FALSE(window->property("backgroundDownload").toBool());
    EXPECT_TRUE(named<QPushButton>(*window, "Save settings")->isEnabled());
    EXPECT_TRUE(boxes->shown.isEmpty());
}

}  // namespace

namespace {

// The normal restart after an update: the verified version's launcher takes
// over, started detached, and this one quits only once that start worked.
class NormalRestart : public Startup {
protected:
    fs::path root = home / "native";
    fs::path version = root / "versions/1.0.0";
    std::unique_ptr<Launcher> window() {
        EXPECT_EQ(saveJson(configPath(), QJsonObject{{"install_root", q(root)}}), "");
        return std::make_unique<Launcher>(true);  // isolated: no start-up work, no end-to-end root either
    }
};

TEST_F(NormalRestart, VerifiedLauncherStartsDetachedAndThisOneQuits) {
    const ProgramDouble next(version / "bin", "vrel-launcher");
    fs::create_directory_symlink(version, root / "current");
    const auto launcher = window();
    const QString installed = q(fs::canonical(version));
    QTimer::singleShot(0, launcher.get(), [&] { launcher->launchVerifiedLauncher(installed); });
    QTimer::singleShot(30'000, [] { QCoreApplication::exit(7); });  // a launcher that never quits
    EXPECT_EQ(QCoreApplication::exec(), 0);
    ASSERT_TRUE(waitUntil([&] { return !next.calls().empty(); }));
    EXPECT_EQ(next.calls()[0], QStringList());
    EXPECT_EQ(next.workingDirectory(), installed);
    EXPECT_EQ(error(*launcher), "");
    EXPECT_TRUE(boxes->shown.isEmpty());
}

TEST_F(NormalRestart, FailedDetachedStartIsReportedAndThisOneStays) {
    // A native ELF header the kernel cannot run.
    fs::create_directories(version / "bin");
    const std::string header = vrel::test::read_file(VREL_LAUNCHER_DOUBLE).substr(0, 64);
    write_file(version / "bin/vrel-launcher", header);
    fs::permissions(version / "bin/vrel-launcher", fs::perms::owner_all);
    const auto launcher = window();
    QTimer::singleShot(0, launcher.get(), [&] { launcher->launchVerifiedLauncher(q(fs::canonical(version))); });
    QTimer::singleShot(1'000, [] { QCoreApplication::exit(7); });
    EXPECT_EQ(QCoreApplication::exec(), 7);  // still running: only the timer ended the loop
    EXPECT_NE(error(*launcher), "");
    ASSERT_EQ(boxes->shown.size(), 1);
    EXPECT_EQ(boxes->shown[0], "Operation failed: " + error(*launcher));
}

}  // namespace
