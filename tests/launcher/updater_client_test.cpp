// The Updates page: the real vrel-updater on signed releases made by the
// updater tests' writer, and a scripted double of it for what a correct
// updater never prints (bad events, long lines, huge output, hostile paths).
#include "core/updater_client.hpp"

#include "launcher_harness.hpp"
#include "support/launcher/asset_fixtures.hpp"

#include <QJsonArray>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>

namespace {

using namespace vrel::test::launcher;
using vrel::test::write_file;

// Fixture for the Updates page. Each test builds settings that point at a scripted updater double
// and a game double, opens a window, and drives it by its buttons, reading the outcome from the
// error text, the log and the progress bar.
class Updates : public WindowTest {
protected:
    // The base set-up runs first; the key written here is the file that config names as
    // trusted_key.
    void SetUp() override {
        WindowTest::SetUp();
        write_file(home / "key.pem", "pinned key");
    }
    // Only the updater program varies between calls. That lets one test swap in a missing updater,
    // a script or an unexecutable program while the repository, key, install root and game stay
    // fixed.
    QJsonObject config(const QString& updater) const {
        return {{"updater", updater},
                {"repository", "owner/repo"},
                {"trusted_key", q(home / "key.pem")},
                {"install_root", q(installRoot)},
                {"executable", game.path()},
                {"prefer_managed", false}};
    }
    // The idle wait is only an EXPECT, so a window that never settles is still returned and the
    // caller's checks report against its state.
    std::unique_ptr<Launcher> run(const char* button, const QJsonObject& settings) {
        auto window = open(settings);
        named<QPushButton>(*window, button)->click();
        EXPECT_TRUE(waitUntil([&] { return idle(*window); }));
        return window;
    }
    // Takes the window's QProgressBar child; the tests rely on the window having just one.
    static QProgressBar* bar(const Launcher& window) { return window.findChild<QProgressBar*>(); }
    fs::path installRoot = home / "native";
    // No test here scripts the game double; UpdaterThatCannotStartEndsEveryOperation checks its
    // calls to prove that no graphics probe followed.
    ProgramDouble game{home / "game", "dorsac-kestavo"};
    ProgramDouble updater{home / "updater", "vrel-updater"};
};

// ----- the scripted double -----

TEST_F(Updates, ProgressEventsAreCheckedBeforeTheyMoveTheBar) {
    // Builds one stderr event line, with extra spliced in before the closing brace. For example,
    // progress("10", "100") gives {"event": "download_progress", "received_bytes": 10,
    // "total_bytes": 100} and a newline.
    auto progress = [](const std::string& received, const std::string& total, const std::string& extra = "") {
        return R"({"event": "download_progress", "received_bytes": )" + received + R"(, "total_bytes": )" + total +
               extra + "}\n";
    };
    struct Case {
        const char* name;
        std::string lines;
        int invalid;           // "Invalid updater progress ignored." lines
        const char* accepted;  // the bar's text after the events
    };
    // The table pins the acceptance rules. The total must be from 1 to 536870912 (512 × 1024 ×
    // 1024). Both values must be integers, received may not exceed the total, and the event has
    // exactly three members. The total may not change after the first event, and received may not
    // go back, though repeating a value is accepted.
    const Case cases[] = {
        {"total 0", progress("0", "0"), 1, ""},
        {"total above 512 MiB", progress("0", "536870913"), 1, ""},
        {"total of 512 MiB", progress("0", "536870912"), 0, "Downloading: 0 / 536870912 bytes"},
        {"fractional", progress("1.5", "100"), 1, ""},
        {"text", progress("\"1\"", "100"), 1, ""},
        {"fourth member", progress("1", "100", R"(, "speed": 3)"), 1, ""},
        {"received above total", progress("101", "100"), 1, ""},
        {"total changes", progress("10", "100") + progress("20", "200"), 1, "Downloading: 10 / 100 bytes"},
        {"received goes back", progress("10", "100") + progress("9", "100"), 1, "Downloading: 10 / 100 bytes"},
        {"received stays", progress("10", "100") + progress("10", "100") + progress("100", "100"), 0,
         "Downloading: 100 / 100 bytes"},
    };
    // Each case rescripts the double's stderr and opens a fresh window, so no bar state carries
    // over from the previous case.
    for (const Case& c : cases) {
        updater.script(".stderr", c.lines);
        const auto window = run("Download signed update", config(updater.path()));
        // Each rejected event adds one log line. In "total changes" only the second event is
        // rejected, while the first still sets the bar's text.
        EXPECT_EQ(log(*window).count("Invalid updater progress ignored."), c.invalid) << c.name;
        // The bar keeps the text of the last accepted event after the run.
        EXPECT_EQ(bar(*window)->format(), c.accepted[0] != '\0' ? QString(c.accepted) : QString("%p%")) << c.name;
    }
}

TEST_F(Updates, AcceptedProgressIsNamedForAssistiveTools) {
    updater.script(".stderr", R"({"event": "download_progress", "received_bytes": 5, "total_bytes": 8})"
                              "\n");
    // The hang keeps the double running after its one event, so the bar can be observed
    // mid-download before the test cancels it.
    updater.script(".hang", "");
    const auto window = open(config(updater.path()));
    named<QPushButton>(*window, "Download signed update")->click();
    // A maximum of 8 is the sign that the event was accepted, since the bar's range comes from
    // total_bytes.
    ASSERT_TRUE(waitUntil([&] { return bar(*window)->maximum() == 8; }));
    EXPECT_EQ(bar(*window)->value(), 5);
    EXPECT_EQ(bar(*window)->accessibleName(), "Signed package download progress");
    // The accessible description carries the same text as the visible format.
    EXPECT_EQ(bar(*window)->accessibleDescription(), "Downloading: 5 / 8 bytes");
    named<QPushButton>(*window, "Cancel operation")->click();
    ASSERT_TRUE(waitUntil([&] { return idle(*window); }));
    // Cancelling a running download ends the log with this line rather than with a result.
    EXPECT_TRUE(log(*window).endsWith("Updater cancelled; consult operation log for activation status."));
}

TEST_F(Updates, StageEventsAndLongLines) {
    // Pads the line with spaces to length bytes, not counting the newline. A length at or below
    // the line's natural size adds nothing.
    auto stage = [](const std::string& name, std::size_t length = 0) {
        std::string line = R"({"event": "update_stage", "stage": ")" + name + "\"}";
        if (length > line.size()) line.resize(length, ' ');
        return line + "\n";
    };
    // A line for each rule, in order. A known stage (verify) is translated. Unpack is logged raw,
    // as is a stage event with a fourth member. An extract event padded to exactly
    // MaxUpdaterErrorLine is still translated, while one byte more gets truncated and
    // untranslated. Plain text passes through.
    const std::string lines =
        stage("verify") + stage("unpack") + R"({"event": "update_stage", "stage": "extract", "x": 1})" + "\n" +
        stage("extract", MaxUpdaterErrorLine) + stage("preserve", MaxUpdaterErrorLine + 1) + "plain words\n";
    updater.script(".stderr", lines);
    // A JSON error on stdout with status 1 makes "stopped" the operation's error, so the log
    // checks below run on a failed install.
    updater.script(".stdout", R"({"error": "stopped"})"
                              "\n");
    updater.script(".exit", "1");
    const auto window = run("Install signed update", config(updater.path()));
    const QString text = log(*window);
    // The surrounding newlines show that each translated stage is its own log line.
    EXPECT_TRUE(text.contains("\nVerifying signed package and files…\n"));
    EXPECT_TRUE(text.contains(R"({"event": "update_stage", "stage": "unpack"})"));
    EXPECT_TRUE(text.contains(R"("stage": "extract", "x": 1})"));
    EXPECT_TRUE(text.contains("\nExtracting verified native package…\n"));  // exactly 4,096 bytes
    EXPECT_TRUE(text.contains(R"("stage": "preserve"})"));
    EXPECT_TRUE(text.contains(" [stderr line truncated]"));
    EXPECT_FALSE(text.contains("Preserving authenticated native version…"));  // 4,097 bytes: never read
    EXPECT_TRUE(text.contains("plain words"));
    EXPECT_EQ(error(*window), "stopped");

    // Outside a download or an install, events are only raw lines.
    updater.script(".stderr", stage("verify"));
    // A plain check result with no update. This run only looks at how its stderr is logged.
    updater.script(".stdout", R"({"version": "1", "notes": "", "update_available": false})"
                              "\n");
    updater.script(".exit", "0");
    const auto checked = run("Check signed release", config(updater.path()));
    EXPECT_TRUE(log(*checked).contains(R"({"event": "update_stage", "stage": "verify"})"));
    // The check keeps the raw event but never translates it.
    EXPECT_FALSE(log(*checked).contains("Verifying signed package and files…"));
}

TEST_F(Updates, ResultsAndTheirFailures) {
    struct Case {
        const char* name;
        std::string stdoutBytes;
        const char* exitCode;
        QString error;
    };
    // The result is padded with trailing spaces, which JSON allows, to exactly MaxUpdaterOutput
    // bytes. It stays a valid, parseable result at the limit.
    std::string exactly8MiB = R"({"version": "1.0.0", "notes": "n", "update_available": false})";
    exactly8MiB.resize(static_cast<std::size_t>(MaxUpdaterOutput), ' ');
    const QString invalid = "Updater failed or returned invalid JSON.";
    // An error member wins whatever the exit status. A failing status without JSON, and a
    // non-object result, both give the generic message. A wrongly typed field such as
    // update_available "yes" gives the missing-fields message. At one byte over the limit the run
    // is stopped and logged as cancelled, with no error text.
    const Case cases[] = {
        {"error with status 1",
         R"({"error": "Another updater owns the install lock"})"
         "\n",
         "1", "Another updater owns the install lock"},
        {"error with status 0",
         R"({"error": "odd"})"
         "\n",
         "0", "odd"},
        {"status 1 without JSON", "", "1", invalid},
        {"an array", "[]\n", "0", invalid},
        {"missing fields", R"({"version": "1.0.0", "update_available": "yes", "notes": ""})", "0",
         "Updater check response is missing required fields."},
        {"exactly 8 MiB", exactly8MiB, "0", ""},
        {"one byte over 8 MiB", exactly8MiB + " ", "0", ""},
    };
    for (const Case& c : cases) {
        updater.script(".stdout", c.stdoutBytes);
        updater.script(".exit", c.exitCode);
        const auto window = run("Check signed release", config(updater.path()));
        EXPECT_EQ(error(*window), c.error) << c.name;
        // Only the last case exceeds the limit, so only it expects the safety-limit and
        // cancellation lines.
        const bool over = c.stdoutBytes.size() > static_cast<std::size_t>(MaxUpdaterOutput);
        EXPECT_EQ(log(*window).contains("Updater output exceeded safety limit."), over) << c.name;
        EXPECT_EQ(log(*window).contains("Updater cancelled; consult operation log for activation status."), over)
            << c.name;
        // At exactly the limit the result is still read and reported as no newer release.
        if (std::string(c.name) == "exactly 8 MiB") {
            EXPECT_TRUE(log(*window).endsWith("No newer signed release found.")) << c.name;
        }
    }
}

TEST_F(Updates, DownloadPathsAreResolvedByTheLauncher) {
    // The three doubles give version 2.0.0 the programs a complete candidate is checked for.
    const fs::path version = installRoot / "versions/2.0.0";
    for (const char* program : {"dorsac-kestavo", "vrel-launcher", "vrel-updater"})
        ProgramDouble(version / "bin", program);
    // A link to the versions directory, for a case whose download path is correct only after
    // resolving it.
    fs::create_directory_symlink(installRoot / "versions", home / "alias");
    // Builds a download result with exactly four members; extra adds a fifth. For example,
    // result(canonical) gives version 2.0.0, download_path canonical, downloaded true and
    // already_downloaded false.
    auto result = [](const QString& path, const QString& name = "2.0.0", const char* extra = "") {
        return QStringLiteral(
                   R"({"version": "%1", "download_path": "%2", "downloaded": true, "already_downloaded": false%3})")
            .arg(name, path, QString::fromLatin1(extra))
            .toStdString();
    };
    const QString canonical = q(fs::canonical(version));
    const QString refused = "Updater download response did not identify a complete immutable native candidate.";
    struct Case {
        const char* name;
        std::string stdoutBytes;
        QString error;
    };
    // Only the exact canonical path with a matching version name and exactly four members is
    // accepted. A link, a trailing slash, a double slash, a parent step, an extra member or
    // another version's name are each refused with the same message.
    const Case cases[] = {
        {"canonical", result(canonical), ""},
        {"through a link", result(q(home / "alias/2.0.0")), refused},
        {"trailing slash", result(canonical + "/"), refused},
        {"double slash", result(q(fs::canonical(installRoot)) + "/versions//2.0.0"), refused},
        {"parent step in the version", result(canonical, "../versions/2.0.0"), refused},
        {"a fifth member", result(canonical, "2.0.0", R"(, "extra": 1)"), refused},
        {"another version's directory", result(canonical, "1.0.0"), refused},
    };
    for (const Case& c : cases) {
        updater.script(".stdout", c.stdoutBytes);
        const auto window = run("Download signed update", config(updater.path()));
        EXPECT_EQ(error(*window), c.error) << c.name;
        // The ready line is logged only when the download is accepted.
        EXPECT_EQ(log(*window).contains("Signed native release ready to install: 2.0.0."), c.error.isEmpty()) << c.name;
    }
}

TEST_F(Updates, ActivationNamingAnotherVersionChangesNothing) {
    for (const char* name : {"1.0.0", "2.0.0"})
        for (const char* program : {"dorsac-kestavo", "vrel-launcher", "vrel-updater"})
            ProgramDouble(installRoot / "versions" / name / "bin", program);
    // The active version stays 1.0.0 while the install result names 2.0.0.
    fs::create_directory_symlink(installRoot / "versions/1.0.0", installRoot / "current");
    updater.script(".stdout", R"({"version": "2.0.0", "install_path": ")" + (installRoot / "versions/2.0.0").string() +
                                  R"(", "updated": true})");
    const auto window = run("Install signed update", config(updater.path()));
    // Refusing the activation also leaves the updater setting and the saved history unchanged.
    EXPECT_EQ(error(*window), "Activated release is missing its native launcher/updater or differs from current.");
    EXPECT_EQ(named<QLineEdit>(*window, "Native updater ELF")->text(), updater.path());
    EXPECT_TRUE(window->configuration().value("history").toArray().isEmpty());
}

// Results that do not name the active version in the way each operation
// needs change neither the settings nor the history.
TEST_F(Updates, ActivationAndVerificationResultsMustNameTheActiveVersion) {
    for (const char* name : {"1.0.0", "2.0.0"})
        for (const char* program : {"dorsac-kestavo", "vrel-launcher", "vrel-updater"})
            ProgramDouble(installRoot / "versions" / name / "bin", program);
    fs::create_directory_symlink(installRoot / "versions/1.0.0", installRoot / "current");
    const std::string active = fs::canonical(installRoot / "versions/1.0.0").string();
    const std::string other = fs::canonical(installRoot / "versions/2.0.0").string();
    const QString unauthenticated = "Updater did not authenticate the active launcher version.";
    const QString missing = "Updater activation response is missing required fields.";
    struct Case {
        const char* button;
        std::string stdoutBytes;
        QString error;
    };
    // A restart needs verified true, a string version and the active version's canonical install
    // path. Each case breaks one of these. An install result without install_path, and a rollback
    // result without version, are missing required fields.
    const Case cases[] = {
        {"Restart activated launcher",
         R"({"version": "1.0.0", "install_path": ")" + active + R"(", "verified": false})", unauthenticated},
        {"Restart activated launcher", R"({"version": "1.0.0", "install_path": ")" + active + R"("})", unauthenticated},
        {"Restart activated launcher", R"({"version": 1, "install_path": ")" + active + R"(", "verified": true})",
         unauthenticated},
        {"Restart activated launcher", R"({"version": "2.0.0", "install_path": ")" + other + R"(", "verified": true})",
         unauthenticated},
        {"Install signed update", R"({"version": "1.0.0", "updated": true})", missing},
        {"Rollback native version", R"({"install_path": ")" + active + R"(", "rolled_back": true})", missing},
    };
    for (const Case& c : cases) {
        updater.script(".stdout", c.stdoutBytes);
        const auto window = run(c.button, config(updater.path()));
        EXPECT_EQ(error(*window), c.error) << c.stdoutBytes;
        EXPECT_EQ(named<QLineEdit>(*window, "Native updater ELF")->text(), updater.path());
        EXPECT_TRUE(window->configuration().value("history").toArray().isEmpty());
        // A restart child never started for any refused result.
        EXPECT_FALSE(window->property("restartRunning").toBool());
    }
}

// A download must leave the active and previous versions where they were and
// preserve a candidate whose three programs are native.
TEST_F(Updates, DownloadThatMovedALinkOrIsNotNativeIsRefused) {
    // Three complete versions: current will link 1.0.0, previous 1.5.0, and 2.0.0 is the candidate
    // the result names.
    for (const char* name : {"1.0.0", "1.5.0", "2.0.0"})
        for (const char* program : {"dorsac-kestavo", "vrel-launcher", "vrel-updater"})
            ProgramDouble(installRoot / "versions" / name / "bin", program);
    const fs::path candidate = fs::canonical(installRoot / "versions/2.0.0");
    updater.script(".stdout", R"({"version": "2.0.0", "download_path": ")" + candidate.string() +
                                  R"(", "downloaded": true, "already_downloaded": false})");
    // The double sleeps for 1500 ms after it starts, so duringRun acts while it is still running
    // and before the launcher reads its result.
    updater.script(".sleep-ms", "1500");  // the links move while it runs
    // Replaces a link in the install root with one to the given version.
    auto relink = [this](const char* name, const char* version) {
        fs::remove(installRoot / name);
        fs::create_directory_symlink(installRoot / "versions" / version, installRoot / name);
    };
    const QString refused = "Updater download response did not identify a complete immutable native candidate.";
    struct Case {
        const char* name;
        std::function<void()> duringRun;
        QString error;
    };
    const Case cases[] = {
        {"nothing moved", [] {}, ""},
        {"current moved", [&] { relink("current", "2.0.0"); }, refused},
        {"previous moved", [&] { relink("previous", "2.0.0"); }, refused},
        {"previous appeared", [&] { fs::remove(installRoot / "previous"); }, refused},
        {"a script as the candidate's launcher",
         [&] { write_file(candidate / "bin/vrel-launcher", "#!/bin/sh\nexit 0\n"); }, refused},
    };
    // Every case resets both links and clears the call record, so the wait below sees only this
    // case's updater start.
    for (const Case& c : cases) {
        relink("current", "1.0.0");
        relink("previous", "1.5.0");
        fs::remove(updater.program.string() + ".calls");
        const auto window = open(config(updater.path()));
        named<QPushButton>(*window, "Download signed update")->click();
        ASSERT_TRUE(waitUntil([&] { return !updater.calls().empty(); })) << c.name;
        // Runs after the updater has started, inside its sleep.
        c.duringRun();
        ASSERT_TRUE(waitUntil([&] { return idle(*window); })) << c.name;
        EXPECT_EQ(error(*window), c.error) << c.name;
        // The acceptance is judged after the run, against the links and programs as they are then.
        EXPECT_EQ(log(*window).contains("Signed native release ready to install: 2.0.0."), c.error.isEmpty()) << c.name;
    }
}

TEST_F(Updates, QuietCheckWithoutRepositoryShowsNoBox) {
    const auto window = open({{"updater", updater.path()}}, true);
    window->runUpdate("--check", true);  // a box would block here
    EXPECT_EQ(error(*window),
              "Updates are unconfigured: set your real owner/repository and pinned Ed25519 PEM public key in Settings. "
              "No release URL or trust key is assumed.");
    // The unconfigured check is refused before the updater is started at all.
    EXPECT_TRUE(updater.calls().empty());
}

TEST_F(Updates, CommandLineOfTheUpdater) {
    updater.script(".stdout", R"({"version": "1", "notes": "", "update_available": false})");
    QJsonObject settings = config(updater.path());
    // The offline release adds --release-dir to the check but not to the rollback.
    settings.insert("offline_release", q(home / "release"));
    run("Check signed release", settings);
    run("Rollback native version", settings);
    const auto calls = updater.calls();
    ASSERT_EQ(calls.size(), 2u);
    // The updater is always given an updater.json beside the launcher's own configuration file.
    const QString updaterJson = QFileInfo(configPath()).absolutePath() + "/updater.json";
    // The argument order is fixed: config first, then the operation, then its options.
    EXPECT_EQ(calls[0], QStringList({"--config", updaterJson, "--check", "--release-dir", q(home / "release")}));
    EXPECT_EQ(calls[1], QStringList({"--config", updaterJson, "--rollback"}));
}

// An updater that is missing or not a native program is refused before
// anything starts; a native one that the system cannot execute (its program
// interpreter is missing) is reported with the start error. Either way the
// operation ends there: the window is free again and nothing follows.
TEST_F(Updates, UpdaterThatCannotStartEndsEveryOperation) {
    const fs::path unexecutable = home / "broken/vrel-updater";
    write_unexecutable_program(unexecutable);
    // A script with execute permission is still refused, because it is not a native program.
    const fs::path script = home / "script/vrel-updater";
    write_file(script, "#!/bin/sh\nexit 0\n");
    fs::permissions(script, fs::perms::owner_all);
    // An active version a restart or an activation could turn to.
    for (const char* program : {"dorsac-kestavo", "vrel-launcher", "vrel-updater"})
        ProgramDouble(installRoot / "versions/1.0.0/bin", program);
    fs::create_directory_symlink(installRoot / "versions/1.0.0", installRoot / "current");

    const QString refused = "Native vrel-updater ELF is missing or incompatible.";
    struct Case {
        const char* name;
        fs::path updater;
        QString error;  // empty: the start error
    };
    const Case cases[] = {
        {"missing", home / "missing/vrel-updater", refused},
        {"a script", script, refused},
        {"not executable by the system", unexecutable, ""},
    };
    // Each button paired with the operation flag it starts; the restart runs --verify-current.
    const char* const operations[][2] = {{"Check signed release", "--check"},
                                         {"Download signed update", "--download"},
                                         {"Install signed update", "--install"},
                                         {"Rollback native version", "--rollback"},
                                         {"Restart activated launcher", "--verify-current"}};
    // Three updaters times five operations make fifteen windows, each checked on its own.
    for (const Case& c : cases) {
        for (const auto& [button, operation] : operations) {
            const std::string where = std::string(c.name) + " " + operation;
            QJsonObject settings = config(q(c.updater));
            // With auto_install on, a successful check would queue an install; here nothing may
            // follow.
            settings.insert("auto_install", true);  // a check's follow-up
            const auto window = open(settings);
            named<QPushButton>(*window, button)->click();
            ASSERT_TRUE(waitUntil([&] { return idle(*window); })) << where;
            // Gives any queued follow-up time to run before the checks.
            settle(100);  // room for anything queued
            if (c.error.isEmpty())
                EXPECT_TRUE(isUnexecutableError(error(*window))) << where << " " << error(*window).toStdString();
            else
                EXPECT_EQ(error(*window), c.error) << where;
            // The error is always the last log line, so nothing ran after the failure.
            EXPECT_TRUE(log(*window).endsWith(error(*window))) << where;
            // Only the updater that is attempted and fails at start logs the operation line. The
            // refused ones stop earlier.
            EXPECT_EQ(log(*window).contains(QStringLiteral("Updater operation: ") + operation), c.error.isEmpty())
                << where;
            EXPECT_FALSE(window->property("backgroundDownload").toBool()) << where;
            EXPECT_FALSE(window->property("restartRunning").toBool()) << where;
            EXPECT_TRUE(window->configuration().value("history").toArray().isEmpty()) << where;
            EXPECT_EQ(named<QLineEdit>(*window, "Native updater ELF")->text(), q(c.updater)) << where;
            expectReleased(*window);
        }
    }
    EXPECT_TRUE(game.calls().empty());  // no graphics probe followed
}

// The box that reports a failed start stays open while the hourly check
// runs the updater again, repaired meanwhile: that run must still finish.
TEST_F(Updates, CheckStartedWhileAFailedStartIsShownFinishes) {
    // The first run fails at start, which opens a failure box.
    write_unexecutable_program(updater.program);
    updater.script(".stdout", R"({"version": "1.0.0", "notes": "", "update_available": false})");
    // Keeps the repaired run going after the box is accepted, so the window must still wait for
    // it.
    updater.script(".sleep-ms", "300");  // still running when the box closes
    const auto window = open(config(updater.path()), true);
    QStringList shown;
    QTimer boxes;
    // Polls every 10 ms for a modal message box and accepts each one it finds, recording its text.
    QObject::connect(&boxes, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr) return;
        shown << box->text();
        // While the first box is open, this repairs the updater, fires the hourly check once and
        // waits for its single start. The timer is stopped again so that no second check runs.
        if (shown.size() == 1) {
            fs::copy_file(VREL_LAUNCHER_DOUBLE, updater.program, fs::copy_options::overwrite_existing);
            window->hourlyCheckTimer().start(1);
            waitUntil([&] { return updater.calls().size() == 1; }, 5'000);
            window->hourlyCheckTimer().stop();
        }
        // Closing the box lets the failed operation finish while the repaired check is still
        // running.
        box->accept();
    });
    boxes.start(10);
    named<QPushButton>(*window, "Check signed release")->click();
    // Exactly one box is shown: the start failure. The later check finishes with its normal
    // result.
    ASSERT_TRUE(waitUntil([&] { return !shown.isEmpty() && idle(*window); }, 5'000));
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(isUnexecutableError(shown[0])) << shown[0].toStdString();
    EXPECT_EQ(updater.calls().size(), 1u);
    EXPECT_TRUE(log(*window).endsWith("No newer signed release found.")) << log(*window).toStdString();
}

// ----- the real updater -----

class RealUpdater : public Updates {
protected:
    // Points the doubles' call records at home/records, then runs the release writer in isolated
    // mode without bytecode. It builds signed releases from the game double, the relaunched double
    // and the real updater. The set-up fails unless the writer exits 0 within 120 s.
    void SetUp() override {
        Updates::SetUp();
        fs::create_directories(home / "records");
        qputenv("VREL_DOUBLE_RECORD", QFile::encodeName(q(home / "records")));
        QProcess writer;
        writer.start("python3", {"-I", "-B", VREL_RELEASE_WRITER, q(releases), game.path(), relaunched.path(),
                                 VREL_UPDATER_PROGRAM});
        ASSERT_TRUE(writer.waitForFinished(120'000));
        ASSERT_EQ(writer.exitCode(), 0) << writer.readAllStandardError().toStdString();
    }
    // Clears the record-directory variable set in SetUp.
    void TearDown() override { qunsetenv("VREL_DOUBLE_RECORD"); }
    // Settings for the real updater: the writer's public key, an offline release directory and
    // prefer_managed on.
    QJsonObject realConfig(const char* release) const {
        QJsonObject settings = config(VREL_UPDATER_PROGRAM);
        settings.insert("trusted_key", q(releases / "keys/release-public.pem"));
        settings.insert("offline_release", q(releases / release));
        settings.insert("prefer_managed", true);
        return settings;
    }
    // The real updater may take up to 120 s. A failed wait ends only this helper, so the test
    // continues with whatever state remains.
    void click(Launcher& window, const char* button) {
        named<QPushButton>(window, button)->click();
        ASSERT_TRUE(waitUntil([&] { return idle(window); }, 120'000));
    }
    // The canonical target of the current link, or an empty string when it does not exist.
    QString current() const { return QFileInfo(q(installRoot / "current")).canonicalFilePath(); }
    fs::path releases = home / "releases";
    ProgramDouble relaunched{home / "relaunched", "vrel-launcher"};
};

// Walks one install root through a full cycle. The check and install of 1.0.0 retarget the updater
// and game fields to that version's bin. The download of 2.0.0 leaves current alone. Installing
// 2.0.0 and rolling back returns current to 1.0.0, and the history then holds three entries, the
// last being the rollback.
TEST_F(RealUpdater, CheckInstallDownloadRollbackAndVerifiedRestart) {
    auto window = open(realConfig("release-1.0.0"));
    click(*window, "Check signed release");
    EXPECT_EQ(error(*window), "") << log(*window).toStdString();
    EXPECT_TRUE(named<QPlainTextEdit>(*window, "Release notes")->toPlainText().startsWith("Release: 1.0.0\n"));

    click(*window, "Install signed update");
    EXPECT_EQ(error(*window), "") << log(*window).toStdString();
    const QString first = q(fs::canonical(installRoot / "versions/1.0.0"));
    EXPECT_EQ(current(), first);
    EXPECT_EQ(named<QLineEdit>(*window, "Native updater ELF")->text(), first + "/bin/vrel-updater");
    EXPECT_EQ(named<QLineEdit>(*window, "Native game ELF")->text(), first + "/bin/dorsac-kestavo");
    EXPECT_EQ(savedConfig().value("updater").toString(), first + "/bin/vrel-updater");
    EXPECT_TRUE(log(*window).contains("Activation complete."));

    named<QLineEdit>(*window, "Offline signed release directory")->setText(q(releases / "release-2.0.0"));
    click(*window, "Download signed update");
    EXPECT_EQ(error(*window), "") << log(*window).toStdString();
    EXPECT_TRUE(log(*window).contains("Signed native release ready to install: 2.0.0."));
    EXPECT_EQ(current(), first);

    click(*window, "Install signed update");
    EXPECT_EQ(current(), q(fs::canonical(installRoot / "versions/2.0.0")));
    click(*window, "Rollback native version");
    EXPECT_EQ(error(*window), "") << log(*window).toStdString();
    EXPECT_EQ(current(), first);
    const QJsonArray history = savedConfig().value("history").toArray();
    ASSERT_EQ(history.size(), 3);
    EXPECT_EQ(history[2].toObject().value("action").toString(), "--rollback");
    EXPECT_EQ(history[2].toObject().value("version").toString(), "1.0.0");

    // The tampered release is refused before anything is preserved.
    named<QLineEdit>(*window, "Offline signed release directory")->setText(q(releases / "tampered-3.0.0"));
    // The mismatch is caught before a versions/3.0.0 directory is made, so neither current nor the
    // history changes.
    click(*window, "Install signed update");
    EXPECT_TRUE(error(*window).contains("Package SHA256 mismatch")) << error(*window).toStdString();
    EXPECT_FALSE(fs::exists(installRoot / "versions/3.0.0"));
    EXPECT_EQ(current(), first);
    EXPECT_EQ(savedConfig().value("history").toArray().size(), 3);

    // The verified active version's launcher is started as the restart child.
    named<QPushButton>(*window, "Restart activated launcher")->click();
    // The restart runs the child to its end, so the test waits for idle and for restartRunning to
    // drop before reading its exit status.
    ASSERT_TRUE(waitUntil([&] { return idle(*window) && !window->property("restartRunning").toBool(); }, 120'000));
    EXPECT_EQ(error(*window), "") << log(*window).toStdString();
    EXPECT_EQ(window->property("restartExitCode").toInt(), 0);
    EXPECT_TRUE(window->property("restartNormalExit").toBool());
    // The child's recorded arguments and working directory prove it was the active version's
    // launcher, started in its own directory.
    const std::string calls = vrel::test::read_file(home / "records/vrel-launcher.calls");
    EXPECT_NE(calls.find("arg=--integration-restart\narg=" + (home / "integration").string() + "\n"),
              std::string::npos);
    EXPECT_NE(calls.find("cwd=" + first.toStdString() + "\n"), std::string::npos);
}

}  // namespace
