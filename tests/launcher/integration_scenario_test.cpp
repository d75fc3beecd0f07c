// The end-to-end run's machinery on a small stand-in window: the first
// failure wins, the report and its clean-up, the widget operations' failure
// texts, and the judgement of a finished game child from its files.
#include "core/integration_scenario.hpp"
#include "core/integration_evidence.hpp"
#include "core/integration_jobs.hpp"

#include "scenario_window.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFormLayout>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLineEdit>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QThread>
#include <QVBoxLayout>

#include <atomic>
#include <functional>
#include <memory>

namespace {

namespace fs = std::filesystem;
using vrel::test::TempDir;
using vrel::test::write_file;
using vrel::test::launcher::failedCheck;
using vrel::test::launcher::q;
using vrel::test::launcher::ScenarioRun;
using vrel::test::launcher::Window;
using vrel::test::launcher::write_config;

// Once fail has run, every later step of the scenario does nothing: a second fail, check, enter,
// screenshot and collect. The report keeps the first error, its phase and the one failure
// screenshot.
TEST(IntegrationScenario, FirstFailureWinsAndEndsTheRun) {
    ScenarioRun run;
    Scenario& s = *run.scenario;
    s.phase = QStringLiteral("first_phase");
    // The window is not busy, so the failure ends the run at once instead of passing through
    // clean-up.
    s.fail(QStringLiteral("first"));
    EXPECT_TRUE(s.finished);
    s.phase = QStringLiteral("later_phase");
    s.fail(QStringLiteral("second"));
    // check returns false after the end and records nothing, which leaves the report's checks
    // array empty.
    EXPECT_FALSE(s.check(true, QStringLiteral("after"), {}));
    s.enter(Scenario::Probe, QStringLiteral("entered"));
    EXPECT_FALSE(s.screenshot(QStringLiteral("late")));
    bool started = false;
    // collect after the end must not hand the job to the thread pool.
    s.collect(
        [&started] {
            started = true;
            return QJsonObject();
        },
        nullptr);
    // Waiting for the pool means a wrongly started job would already have set started before it is
    // read.
    QThreadPool::globalInstance()->waitForDone();

    const QJsonObject report = run.report();
    EXPECT_EQ(s.failure, QStringLiteral("first"));
    EXPECT_EQ(report.value(u"status").toString(), QStringLiteral("failed"));
    EXPECT_EQ(report.value(u"error").toString(), QStringLiteral("first"));
    EXPECT_EQ(report.value(u"phase").toString(), QStringLiteral("first_phase"));
    EXPECT_EQ(report.value(u"checks").toArray(), QJsonArray());
    // failure.png is written when the failure happens; the refused screenshot leaves no late.png.
    EXPECT_EQ(report.value(u"screenshots").toArray(), QJsonArray{QJsonValue(q(run.dir / "failure.png"))});
    EXPECT_TRUE(fs::exists(run.dir / "failure.png"));
    EXPECT_FALSE(fs::exists(run.dir / "late.png"));
    // enter after the end did not move the state away from Setup.
    EXPECT_EQ(s.state, Scenario::Setup);
    EXPECT_FALSE(started);
}

// A passing check returns true and is recorded as well. A failing one sets the failure to its
// name, a colon and the details as compact JSON.
TEST(IntegrationScenario, AFailedCheckRecordsItsDetailsAndFails) {
    ScenarioRun run;
    Scenario& s = *run.scenario;
    EXPECT_TRUE(s.check(true, QStringLiteral("good"), {{"a", 1}}));
    EXPECT_FALSE(s.check(false, QStringLiteral("bad"), {{"b", 2}}));
    EXPECT_EQ(s.failure, QStringLiteral("bad: {\"b\":2}"));
    const QJsonArray checks = run.report().value(u"checks").toArray();
    // Both checks are in the report, in the order they were made.
    ASSERT_EQ(checks.size(), 2);
    EXPECT_EQ(
        checks[1].toObject(),
        QJsonObject({{"name", "bad"}, {"passed", false}, {"exercised", true}, {"details", QJsonObject{{"b", 2}}}}));
}

// With the window busy, fail clicks Cancel once and moves to Cleanup instead of finishing. Each
// tick then waits until the window stops being busy.
TEST(IntegrationScenario, AFailureWhileBusyCancelsAndWaitsInCleanup) {
    ScenarioRun run;
    Scenario& s = *run.scenario;
    run.window->main.setProperty("busy", true);
    s.state = Scenario::NativeChild;
    s.fail(QStringLiteral("boom"));
    EXPECT_EQ(s.state, Scenario::Cleanup);
    EXPECT_FALSE(s.finished);
    EXPECT_EQ(run.window->cancels, 1);
    // The report is written at once, and again when the run ends.
    EXPECT_EQ(run.report().value(u"status").toString(), QStringLiteral("failed"));
    // Removing the report means the one read below can only come from the write made when the run
    // ends.
    fs::remove(run.dir / "report.json");
    // Still busy, so clean-up keeps waiting.
    s.tick();
    EXPECT_FALSE(s.finished);
    run.window->main.setProperty("busy", false);
    s.tick();
    EXPECT_TRUE(s.finished);
    EXPECT_EQ(run.report().value(u"error").toString(), QStringLiteral("boom"));
}

// Limits are in milliseconds (120'000 for the child matches two minutes). run = 0 means the total
// deadline has already passed, and clean-up gets 30 ms.
TEST(IntegrationScenario, CleanupHasItsOwnLimitAndNoRunDeadline) {
    ScenarioRun run(Scenario::Limits{.run = 0, .child = 120'000, .cleanup = 30});
    Scenario& s = *run.scenario;
    // importRunning keeps an owned operation active, so clean-up cannot end on its own.
    run.window->main.setProperty("importRunning", true);
    s.fail(QStringLiteral("boom"));
    s.tick();  // the run deadline has passed, but clean-up only counts its own time
    EXPECT_EQ(s.failure, QStringLiteral("boom"));
    EXPECT_FALSE(s.finished);
    // 40 ms is past the 30 ms clean-up limit.
    QThread::msleep(40);
    s.tick();
    EXPECT_TRUE(s.finished);
    // The clean-up text is appended to the first error after "; ", and names 15 seconds whatever
    // the limit is set to.
    EXPECT_EQ(run.report().value(u"error").toString(),
              QStringLiteral("boom; cancellation cleanup exceeded 15 seconds; an owned operation is still active"));
}

// Each block builds its own run to show one rule of tick: the total deadline, an operation error
// against the child limit, the child limit alone, and an expected cancellation error.
TEST(IntegrationScenario, DeadlinesAndTheOperationGate) {
    {
        // The run deadline of 0 fails the next tick in any ordinary state, here Import.
        ScenarioRun run(Scenario::Limits{.run = 0});
        run.scenario->state = Scenario::Import;
        run.scenario->tick();
        EXPECT_EQ(run.scenario->failure,
                  QStringLiteral("15-minute total integration deadline exceeded; inspect widget_log and the last "
                                 "captured state"));
    }
    {
        // An operation error reported by the window takes precedence over the child time limit,
        // which has also passed.
        ScenarioRun run(Scenario::Limits{.child = 0});
        run.window->main.setProperty("nativeRunning", true);
        run.scenario->state = Scenario::NativeChild;
        // Sleeping 2 ms makes sure the 0 ms child limit has really passed before the tick.
        QThread::msleep(2);
        run.window->main.setProperty("operationError", QStringLiteral("child crashed"));
        run.scenario->tick();
        EXPECT_EQ(run.scenario->failure, QStringLiteral("Real operation failed: child crashed"));
    }
    {
        // Without an operation error, the expired child limit gives its own text.
        ScenarioRun run(Scenario::Limits{.child = 0});
        run.window->main.setProperty("nativeRunning", true);
        run.scenario->state = Scenario::NativeChild;
        QThread::msleep(2);
        run.scenario->tick();
        EXPECT_EQ(run.scenario->failure, QStringLiteral("Native child did not finish within two minutes"));
    }
    {
        // A cancelled operation's error belongs to its step.
        ScenarioRun run;
        run.window->main.setProperty("busy", true);
        run.window->main.setProperty("operationError", QStringLiteral("Import cancelled"));
        run.scenario->state = Scenario::ImportCancelled;
        run.scenario->tick();
        EXPECT_TRUE(run.scenario->failure.isEmpty());
    }
}

// A job still running when the run fails still delivers its result, but the continuation is never
// called. The run ends only after the job's watcher reports it finished.
TEST(IntegrationScenario, AJobsResultAfterAFailureIsDropped) {
    ScenarioRun run;
    Scenario& s = *run.scenario;
    bool continued = false;
    // The job runs until the failure was recorded, however slow the machine.
    std::atomic<bool> released = false;
    // The job spins until released, so it cannot finish before fail is called.
    s.collect(
        [&released] {
            while (!released) QThread::msleep(1);
            return QJsonObject{{"done", true}};
        },
        [&continued](const QJsonObject&) { continued = true; });
    // collect moves the scenario into Collecting while its job runs.
    EXPECT_EQ(s.state, Scenario::Collecting);
    s.fail(QStringLiteral("meanwhile"));
    // The state is read before the job is released, so it reflects the failure alone, with the job
    // still running.
    const Scenario::State afterFailure = s.state;
    released = true;
    // An active job counts as an owned operation, so the failure leads to Cleanup rather than
    // finishing.
    EXPECT_EQ(afterFailure, Scenario::Cleanup);
    QElapsedTimer clock;
    clock.start();
    // Connected after the scenario's own handler, so it sees the late result
    // already handed over.
    bool delivered = false;
    QObject::connect(&s.watcher, &QFutureWatcher<QJsonObject>::finished, [&delivered] { delivered = true; });
    // The 20 s bound keeps a lost signal from hanging the test; delivered false then fails it.
    while (!delivered && clock.elapsed() < 20'000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    EXPECT_TRUE(delivered);
    EXPECT_FALSE(continued);
    // Now that the job is done, ticks can end clean-up; the first failure text stays in place.
    while (!s.finished && clock.elapsed() < 20'000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        s.tick();
        QThread::msleep(2);
    }
    EXPECT_TRUE(s.finished);
    EXPECT_EQ(s.failure, QStringLiteral("meanwhile"));
}

// A job result that carries an "error" key fails the run with that text, and the continuation must
// never run.
TEST(IntegrationScenario, AJobErrorFailsTheRunWithItsText) {
    ScenarioRun run;
    Scenario& s = *run.scenario;
    s.collect([] { return QJsonObject{{"error", "job says no"}}; }, [](const QJsonObject&) { FAIL(); });
    QElapsedTimer clock;
    clock.start();
    // No tick is called here, so the loop only waits for the job to be handled, bounded by 20 s.
    while (!s.finished && clock.elapsed() < 20'000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(2);
    }
    EXPECT_EQ(s.failure, QStringLiteral("job says no"));
}

// finish(true) reports "passed" and full_scenario_complete only when updates were requested, and
// "partial" otherwise. The import and native part counts as complete in both cases. A report aimed
// at a missing root fails to be written.
TEST(IntegrationScenario, CompletedRunsArePartialWithoutReleasesAndPassedWithThem) {
    for (const bool releases : {false, true}) {
        ScenarioRun run;
        run.scenario->updatesRequested = releases;
        // The empty text means a finish with no error.
        run.scenario->finish(true, QString());
        const QJsonObject report = run.report();
        EXPECT_EQ(report.value(u"status").toString(), releases ? QStringLiteral("passed") : QStringLiteral("partial"));
        EXPECT_EQ(report.value(u"full_scenario_complete").toBool(), releases);
        EXPECT_TRUE(report.value(u"import_native_complete").toBool());
        EXPECT_EQ(report.value(u"source_kind").toString(), QStringLiteral("directory"));
        EXPECT_EQ(report.value(u"scenario").toString(), QStringLiteral("original-installation-directory"));
        EXPECT_FALSE(report.contains(u"installer"));
        // A tick after the end does nothing.
        run.scenario->tick();
        EXPECT_TRUE(run.scenario->failure.isEmpty());
    }
    ScenarioRun unwritable;
    unwritable.scenario->options.root = q(unwritable.dir / "missing");
    // The root directory does not exist, so writing the report fails and report returns false.
    EXPECT_FALSE(unwritable.scenario->report(true, QString()));
}

// Each widget operation names what it could not find or use in the failure text. Click and number
// look up widgets by accessibleName, and choice looks them up by objectName and item. None of
// these failures clicks Cancel, since no operation is running.
TEST(IntegrationScenario, WidgetOperationsNameWhatTheyCouldNotUse) {
    const struct {
        const char* what;
        std::function<void(ScenarioRun&)> act;
        QString expected;
    } cases[] = {
        {"missing button", [](ScenarioRun& r) { r.scenario->click(QStringLiteral("Nope")); },
         QStringLiteral("Missing real widget with accessibleName: Nope")},
        {"missing combo", [](ScenarioRun& r) { r.scenario->choice(QStringLiteral("nothing"), 1); },
         QStringLiteral("Missing real widget with objectName: nothing")},
        {"absent item", [](ScenarioRun& r) { r.scenario->choice(QStringLiteral("qualityPreset"), 7); },
         QStringLiteral("Missing semantic choice in qualityPreset: 7")},
        {"gated item", [](ScenarioRun& r) { r.scenario->choice(QStringLiteral("qualityPreset"), 1); },
         QStringLiteral("Disabled semantic choice in qualityPreset: 1")},
        {"tab switch while busy",
         [](ScenarioRun& r) {
             // Disabling the section tabs stops the switch to the tab that holds the width field.
             r.window->tabs->setEnabled(false);
             r.scenario->number(QStringLiteral("Window width"), 3);
         },
         QStringLiteral("Cannot show disabled section for Window width")},
        {"disabled button",
         [](ScenarioRun& r) {
             r.window->cancel->setEnabled(false);
             r.scenario->click(QStringLiteral("Cancel operation"));
         },
         QStringLiteral("Widget is not shown and enabled: Cancel operation")},
        {"no section tabs",
         [](ScenarioRun& r) {
             // Renaming the tab widget means click cannot find the sections, even for a button
             // that exists.
             r.window->tabs->setAccessibleName(QStringLiteral("Other"));
             r.scenario->click(QStringLiteral("Save settings"));
         },
         QStringLiteral("Missing real widget with accessibleName: Launcher sections")},
    };
    // A fresh run per case, so one case's failure cannot block the next case's operation.
    for (const auto& c : cases) {
        ScenarioRun run;
        c.act(run);
        EXPECT_EQ(run.scenario->failure, c.expected) << c.what;
        EXPECT_EQ(run.window->cancels, 0) << c.what;
    }
}

// The operations switch to each widget's tab before using it, as a user would. number returns true
// even when the spin box clamps the value, here 99 to the box's maximum of 10.
TEST(IntegrationScenario, WidgetOperationsSwitchTabsAndActAsAUser) {
    ScenarioRun run;
    Scenario& s = *run.scenario;
    EXPECT_TRUE(s.number(QStringLiteral("Window width"), 99));  // clamped by the spin box
    EXPECT_EQ(run.window->spin->value(), 10);
    EXPECT_EQ(run.window->tabs->currentWidget(), run.window->settings);
    EXPECT_TRUE(s.choice(QStringLiteral("qualityPreset"), 0));
    // The launch button sits on the home tab, so clicking it switches back from the settings tab.
    EXPECT_TRUE(s.click(QStringLiteral("Launch native game")));
    EXPECT_EQ(run.window->tabs->currentWidget(), run.window->home);
    EXPECT_EQ(run.window->launches, 1);
    EXPECT_TRUE(s.failure.isEmpty());
}

// qualityMatch compares renderer, rt_effects and graphics; sourceMatch compares the source kind
// and directory. Each change must fail the named predicate.
TEST(IntegrationScenario, SavedQualityAndSourcePredicates) {
    ScenarioRun run;
    const Scenario& s = *run.scenario;
    const QJsonObject saved{{"renderer", "opengl"},
                            {"rt_effects", 0},
                            {"graphics", QJsonObject{{"preset", "original"}}},
                            {"source_kind", "directory"},
                            {"source_directory", "/source"}};
    EXPECT_TRUE(s.qualityMatch(saved));
    EXPECT_TRUE(s.sourceMatch(saved));
    const struct {
        const char* key;
        QJsonValue value;
        bool quality;  // which predicate the change must fail
    } changes[] = {
        {"graphics", QJsonObject{{"preset", "original"}, {"exposure_ev", 0}}, true},
        {"rt_effects", "0", true},
        {"renderer", "vulkan", true},
        {"source_kind", "installer", false},
        {"source_directory", "/source/", false},
    };
    // A copy per change keeps every other key as in the accepted settings.
    for (const auto& c : changes) {
        QJsonObject changed = saved;
        changed.insert(QString::fromLatin1(c.key), c.value);
        EXPECT_FALSE(c.quality ? s.qualityMatch(changed) : s.sourceMatch(changed)) << c.key;
    }
}

// The run's one desktop entry: another file named like one anywhere under the
// root, a link, or an entry that does not start this launcher fails the check.
TEST(IntegrationImportOutcomes, DesktopEntryMustBeTheOneInTheRootsApplications) {
    // The application must exist before applicationFilePath can be read.
    vrel::test::launcher::application();  // the program path comes from the application
    const std::string good =
        "[Desktop Entry]\nType=Application\nExec=\"" + QCoreApplication::applicationFilePath().toStdString() + "\"\n";
    // The path is relative to each run's root directory.
    const fs::path entry = "data/applications/dorsac-kestavo-native.desktop";
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> prepare;
        bool passed;
    };
    // A second entry counts whatever its letter case or its directory, even a hidden one. A
    // symlink is refused even when it points at a valid entry.
    const Case cases[] = {
        {"the one entry", [&](const fs::path& root) { write_file(root / entry, good); }, true},
        {"another one in capitals in a hidden directory",
         [&](const fs::path& root) {
             write_file(root / entry, good);
             write_file(root / ".hidden/OTHER.DESKTOP", good);
         },
         false},
        {"a second one beside it",
         [&](const fs::path& root) {
             write_file(root / entry, good);
             write_file(root / "data/applications/copy.desktop", good);
         },
         false},
        {"a link to an entry",
         [&](const fs::path& root) {
             write_file(root / "elsewhere/entry", good);
             fs::create_directories(root / "data/applications");
             fs::create_symlink(root / "elsewhere/entry", root / entry);
         },
         false},
        {"an entry for another program",
         [&](const fs::path& root) { write_file(root / entry, "[Desktop Entry]\nExec=\"/usr/bin/other\"\n"); }, false},
        {"no entry", [](const fs::path&) {}, false},
    };
    // Each case gets a new run and root, so files from one case never reach another.
    for (const Case& c : cases) {
        ScenarioRun run;
        c.prepare(run.dir.path());
        // The boolean result and a failure carrying the check's name go together: both appear or
        // neither does.
        EXPECT_EQ(run.scenario->desktopEntryEvidence(), c.passed) << c.name;
        EXPECT_EQ(run.scenario->failure.startsWith("shortcut_created_only_in_isolated_xdg_applications: "), !c.passed)
            << c.name;
    }
}

// States 1 and 4 cancel the import or repair only once the importer's own
// output is there; one that ended before that fails the run, whatever error
// the window shows, and nothing is cancelled.
TEST(IntegrationScenario, ImportsEndedBeforeTheirOutputFailTheRun) {
    // The failure text for any import or repair that is no longer running when its output was due.
    const QString unobserved = QStringLiteral(
        "Import finished before cancellation could observe real importer output; operation must remain active at "
        "cancellation");
    struct Case {
        const char* what;
        Scenario::State state;
        QJsonObject window;  // the window's properties
        QString failure;
        Scenario::State next;
        const char* capture;  // written when the output was observed
    };
    // Importer running, window busy and phase "output": the only window state that lets the step
    // cancel.
    const QJsonObject output{{"importRunning", true}, {"busy", true}, {"importPhase", "output"}};
    // The cases are: ended, ended with an error, still starting, and busy without the importer,
    // which is winding down. Only the last two are waited on without failing. Observed output
    // cancels, writes the step's capture and moves to the matching cancelled state.
    const Case cases[] = {
        {"the import ended", Scenario::ImportOutput, {}, unobserved, Scenario::ImportOutput, nullptr},
        {"the repair ended", Scenario::RepairOutput, {}, unobserved, Scenario::RepairOutput, nullptr},
        {"the import failed",
         Scenario::ImportOutput,
         {{"operationError", "Importer exited with status 1"}},
         unobserved,
         Scenario::ImportOutput,
         nullptr},
        {"the import still starting",
         Scenario::ImportOutput,
         {{"importRunning", true}, {"busy", true}, {"importPhase", "starting"}},
         QString(),
         Scenario::ImportOutput,
         nullptr},
        {"the import winding down",
         Scenario::ImportOutput,
         {{"busy", true}},
         QString(),
         Scenario::ImportOutput,
         nullptr},
        {"the import's output", Scenario::ImportOutput, output, QString(), Scenario::ImportCancelled,
         "02-import-real-output.png"},
        {"the repair's output", Scenario::RepairOutput, output, QString(), Scenario::RepairCancelled,
         "05-repair-real-output.png"},
    };
    for (const Case& c : cases) {
        ScenarioRun run;
        Scenario& s = *run.scenario;
        // User directories are redirected into the run's directory, so the config written below
        // stays inside it.
        vrel::test::launcher::use_private_user_dirs(run.dir.path());
        QJsonObject config{{"source_kind", "directory"}, {"source_directory", "/source"}};
        // For a repair, the config and the scenario name the first import's assets and manifest
        // digest, which the repair step expects to find.
        if (c.state == Scenario::RepairOutput) {
            // The first import is active and must stay so.
            const fs::path imported = fs::path(s.options.root.toStdString()) / "managed/assets/first";
            write_file(imported / "asset-manifest.json", "{\"schema\": 2}");
            s.importedAssets = q(imported);
            QString error;
            // The error text is not checked; the digest only has to match what the step recomputes
            // from the file.
            s.importedManifestDigest = digest(q(imported / "asset-manifest.json"), error);
            config.insert("assets", s.importedAssets);
        }
        write_config(config);
        // The case's window state is applied as dynamic properties, the way the scenario reads
        // them.
        for (auto it = c.window.begin(); it != c.window.end(); ++it)
            run.window->main.setProperty(it.key().toUtf8().constData(), it.value().toVariant());
        s.state = c.state;
        s.tick();
        EXPECT_EQ(s.failure, c.failure) << c.what;
        EXPECT_EQ(s.state, c.next) << c.what;
        // Cancel is clicked once exactly when the output was observed, and never otherwise.
        EXPECT_EQ(run.window->cancels, c.capture != nullptr ? 1 : 0) << c.what;
        if (c.capture != nullptr) {
            EXPECT_TRUE(fs::exists(run.dir / c.capture)) << c.what;
        }
    }
}

// An installer import is judged by the installer's real size against the one
// its manifest records; a directory import's check passes once its job did.
TEST(IntegrationImportOutcomes, TheInstallerSizeMustMatchTheImportedManifest) {
    // Only installer_size varies between the cases. A passing check moves on to the repair and
    // clicks its button, and a failure leaves the state at Setup. The manifest digest is recorded
    // in both cases.
    const struct {
        const char* what;
        QJsonValue recorded;  // the manifest's installer_size; the installer holds 9 bytes
        bool passed;
    } cases[] = {
        {"the real size", 9, true},  {"the real size as a fraction", 9.0, true}, {"one byte more", 10, false},
        {"one byte less", 8, false}, {"the size as a text", "9", false},         {"no size", QJsonValue(), false},
    };
    for (const auto& c : cases) {
        ScenarioRun run;
        Scenario& s = *run.scenario;
        // Clearing the directory leaves the installer as the only source.
        s.options.directory.clear();
        s.options.installer = q(run.dir / "setup.exe");
        // Nine bytes, the size the cases compare against.
        write_file(run.dir / "setup.exe", "installer");
        QJsonObject manifest{{"installer_sha256", QString(64, u'a')}};
        // The "no size" case leaves the key out of the manifest altogether.
        if (!c.recorded.isUndefined() && !c.recorded.isNull()) manifest.insert("installer_size", c.recorded);
        s.importEvidenceOutcome({{"manifest_sha256", "digest"}, {"files", 73}, {"manifest", manifest}});
        // failedCheck yields the check's name from the failure text, or an empty text when there
        // was no failure.
        EXPECT_EQ(failedCheck(s.failure),
                  c.passed ? QString() : QStringLiteral("original_installer_digest_and_complete_73_file_tree"))
            << c.what;
        EXPECT_EQ(s.importedManifestDigest, QStringLiteral("digest")) << c.what;
        EXPECT_EQ(s.state, c.passed ? Scenario::RepairOutput : Scenario::Setup) << c.what;
        EXPECT_EQ(run.window->clicked, c.passed ? QStringList{"Repair via fresh import"} : QStringList()) << c.what;
        // The validation screenshot is written only when the check passed.
        EXPECT_EQ(fs::exists(run.dir / "04-import-validated.png"), c.passed) << c.what;
    }

    // A directory import's check reports how many files the source inventory lists, here two
    // entries.
    ScenarioRun directory;
    directory.scenario->source = QJsonObject{{"files", QJsonArray{QJsonObject(), QJsonObject()}}};
    directory.scenario->importEvidenceOutcome(
        {{"manifest_sha256", "digest"}, {"files", 73}, {"manifest", QJsonObject{{"source", "/source"}}}});
    EXPECT_EQ(directory.scenario->failure, QString());
    const QJsonObject check = directory.scenario->checks.last().toObject();
    EXPECT_EQ(check.value(u"name").toString(),
              QStringLiteral("actual_original_directory_catalog_bytes_strict_schema2_validated_and_source_preserved"));
    EXPECT_EQ(check.value(u"details").toObject().value(u"original_inventory_files").toInt(), 2);
}

// The setup's first checks run before any widget is touched.
TEST(IntegrationSetup, RefusesInconsistentRunsBeforeTouchingWidgets) {
    const vrel::test::launcher::IntegrationRoot isolated;
    const QString& root = isolated.path;

    // sound names one directory and no release inputs, and every case changes a single thing in it
    // or in the window.
    IntegrationOptions sound;
    sound.root = root;
    sound.directory = QStringLiteral("/source");
    const struct {
        const char* what;
        std::function<void(IntegrationOptions&, QMainWindow&)> change;
        QString check;
    } cases[] = {
        {"hidden window", [](IntegrationOptions&, QMainWindow& w) { w.hide(); },
         QStringLiteral("isolated_real_shown_launcher")},
        {"root not in canonical form", [](IntegrationOptions& o, QMainWindow&) { o.root += u'/'; },
         QStringLiteral("isolated_real_shown_launcher")},
        {"window names another root",
         [](IntegrationOptions&, QMainWindow& w) { w.setProperty("integrationRoot", QStringLiteral("/tmp")); },
         QStringLiteral("isolated_real_shown_launcher")},
        {"two of three release inputs",
         [](IntegrationOptions& o, QMainWindow&) {
             // Two of the three release inputs are set and the third is not, which is refused.
             o.firstRelease = QStringLiteral("/r1");
             o.trustedKey = QStringLiteral("/key.pem");
         },
         QStringLiteral("release_inputs_all_or_none")},
        {"installer and directory",
         [](IntegrationOptions& o, QMainWindow&) { o.installer = QStringLiteral("/setup.exe"); },
         QStringLiteral("exactly_one_real_original_source")},
        {"no source", [](IntegrationOptions& o, QMainWindow&) { o.directory.clear(); },
         QStringLiteral("exactly_one_real_original_source")},
    };
    for (const auto& c : cases) {
        Window window;
        window.main.setProperty("integrationRoot", root);
        IntegrationOptions options = sound;
        c.change(options, window.main);
        // The scenario is built on the window and options of this case.
        auto* scenario = new Scenario(window.main, options);
        scenario->setup();
        // The part of the failure before the first colon is the name of the refused check.
        EXPECT_EQ(scenario->failure.section(u':', 0, 0), c.check) << c.what;
        // The tab index is still 0, so the setup stopped before touching a widget.
        EXPECT_EQ(window.tabs->currentIndex(), 0) << c.what;
    }
    // The sound options pass all three and go on to the widgets.
    Window window;
    window.main.setProperty("integrationRoot", root);
    auto* scenario = new Scenario(window.main, sound);
    scenario->setup();
    // The three setup checks are recorded. The next step then fails because this window has no
    // widget named importSource.
    EXPECT_EQ(scenario->checks.size(), 3);
    EXPECT_EQ(scenario->failure, QStringLiteral("Missing real widget with objectName: importSource"));
}

// ---- a finished game child, judged from its files ------------------------

struct Child {
    // Written as rendered_frames in native.json.
    int frames = 3;
    // Written to the window's nativeFrames property, which the tests set apart from frames.
    int propertyFrames = 3;
    // true leaves the captured frame all black, so the frame is uniform.
    bool flat = false;
    // Becomes nativeStartupComplete, which decides whether the run is judged as the startup child
    // or as the readiness child.
    bool readiness = false;
    int worldDraws = 0;
    // false leaves out scene.world_instances entirely.
    bool worldInstances = true;
    // Used as the UI draw count and as the game's ui_images and ui_quads.
    int uiImages = 4;
    int sceneDraws = 0;
    // Source gamma passes, which the menu check allows to account for scene draws.
    int gammaPasses = 0;
    bool settings = true;  // the child left its runtime.conf
};

// native.json for an OpenGL child at 640x480, windowed, no vsync, frame limit 75, with the
// resolved graphics of the original preset. The capability object is reused by judge as the
// window's probed capabilities.
QJsonObject diagnostics(const Child& child, const QString& gameDir) {
    const QJsonObject capabilities{{"pbr", false},
                                   {"max_shadow_cascades", 0},
                                   {"max_shadow_size", 0},
                                   {"trilinear", true},
                                   {"max_anisotropy", 16.0},
                                   {"fxaa", false},
                                   {"sample_counts", QJsonArray{1}}};
    // The scene's draw calls and its world instance count are where judging separates the menu
    // from a world view.
    QJsonObject scene{{"draw_calls", child.sceneDraws}};
    if (child.worldInstances) scene.insert("world_instances", 0);
    return {
        {"schema_version", 1},
        {"runtime_kind", "native-game"},
        {"backend", "opengl"},
        {"rendered_frames", child.frames},
        {"sources", QJsonObject{{"game_dir", gameDir}}},
        {"window", QJsonObject{{"logical_width", 640},
                               {"logical_height", 480},
                               {"drawable_width", 4},
                               {"drawable_height", 3},
                               {"fullscreen", false}}},
        {"display", QJsonObject{{"requested_vsync", false}, {"frame_limit", 75}}},
        {"scene", scene},
        {"draw_calls", QJsonObject{{"world", child.worldDraws},
                                   {"ui", child.uiImages},
                                   {"gamma_passes", child.gammaPasses},
                                   {"source_bloom_passes", 0}}},
        {"opengl", QJsonObject{{"vendor", "Mesa"}, {"renderer", "llvmpipe"}, {"version", "2.1 Mesa"}}},
        {"graphics", QJsonObject{{"capabilities", capabilities},
                                 {"resolved", QJsonObject{{"requested_preset", "original"},
                                                          {"effective_preset", "original"},
                                                          {"samples", 1},
                                                          {"post_aa", "off"},
                                                          {"ssao", false},
                                                          {"shadows", "off"},
                                                          {"pbr", false},
                                                          {"internal_hdr", false},
                                                          {"bloom", false},
                                                          {"exposure_ev", 0.0},
                                                          {"tone_mapping", "reinhard"},
                                                          {"fallbacks", 0}}}}},
        {"game",
         QJsonObject{
             {"game_mode", "native-source-port"},
             {"phase", "menu"},
             {"source_compile_options",
              QJsonObject{{"ATQ", 0}, {"MTQ", 0}, {"STQ", 0}, {"CGM", 0}, {"SHQ", 0}, {"ANO", 0}, {"Bloom", 0}}},
             {"original_ui_root", gameDir + "/app"},
             {"ui_images", child.uiImages},
             {"ui_quads", child.uiImages}}},
    };
}

// Runs nativeEvidence over one prepared child; the failure text, or "".
QString judge(const Child& child, ScenarioRun& run) {
    // The assets directory is created under managed/assets in the run directory, and activeAssets
    // points to it.
    Scenario& s = *run.scenario;
    const fs::path assets = run.dir / "managed" / "assets" / "one";
    fs::create_directories(assets / "app");
    // The canonical path is the game_dir written to native.json and runtime.conf, so all three
    // agree.
    const QString gameDir = q(fs::canonical(assets));
    s.activeAssets = q(assets);
    s.nativeStartupComplete = child.readiness;
    s.state = Scenario::NativeChild;

    QJsonObject report = diagnostics(child, gameDir);
    write_file(run.dir / "native.json", QJsonDocument(report).toJson().toStdString());
    // 4x3 pixels, the drawable size written to native.json.
    QImage frame(4, 3, QImage::Format_RGB888);
    frame.fill(Qt::black);
    // One red pixel in the bottom-right corner is what makes the frame non-uniform.
    if (!child.flat) frame.setPixel(3, 2, qRgb(200, 10, 10));
    if (!frame.save(q(run.dir / "native.ppm"), "PPM")) return QStringLiteral("cannot write the capture");

    // The settings file is written, or removed, at the path the scenario reads, so a file from an
    // earlier case cannot remain.
    const QString settings = runtimeSettingsPath();
    QDir().mkpath(QFileInfo(settings).absolutePath());
    if (child.settings)
        write_file(settings.toStdString(),
                   "version 1\ngame_dir \"" + gameDir.toStdString() +
                       "\"\nrenderer \"opengl\"\nwidth 640\nheight 480\nfullscreen off\nvsync off\nframe_limit 75\n"
                       "rt_effects 0\nquality original\n");
    else
        QFile::remove(settings);

    QMainWindow& w = run.window->main;
    // The game field and the window property both name the test child program, the executable the
    // scenario expects to have run.
    run.window->game->setText(QStringLiteral(VREL_TEST_CHILD));
    w.setProperty("nativeExecutable", QStringLiteral(VREL_TEST_CHILD));
    // A normal exit with code 0, so only the files and counts below can decide the outcome.
    w.setProperty("nativeExitCode", 0);
    w.setProperty("nativeNormalExit", true);
    w.setProperty("nativeFrames", child.propertyFrames);
    w.setProperty("nativeDiagnosticsPath", q(run.dir / "native.json"));
    w.setProperty("nativeCapturePath", q(run.dir / "native.ppm"));
    // The window's capabilities equal the ones in native.json.
    w.setProperty("graphicsCapabilities",
                  QJsonObject{{"device", "llvmpipe"},
                              {"capabilities", report.value("graphics").toObject().value("capabilities").toObject()}});
    s.nativeEvidence();
    return s.failure;
}

// A startup child may capture a uniform frame; it is recorded as uniform. Passing it sets
// nativeStartupComplete and starts the readiness child, which asks for 150 frames and is launched
// once.
TEST(IntegrationNativeEvidence, StartupChildAcceptsAFlatFrameAndStartsTheReadinessChild) {
    ScenarioRun run;
    EXPECT_EQ(judge({.flat = true}, run), QString());
    Scenario& s = *run.scenario;
    EXPECT_TRUE(s.nativeStartupComplete);
    EXPECT_FALSE(s.nativeMenuReady);
    EXPECT_EQ(s.phase, QStringLiteral("actual_native_original_menu_readiness_child"));
    EXPECT_EQ(run.window->main.property("integrationFrameCount").toInt(), 150);
    EXPECT_EQ(run.window->launches, 1);
    // The eighth recorded check is the one about the startup capture.
    const QJsonObject capture = s.checks[7].toObject();
    EXPECT_EQ(capture.value(u"name").toString(),
              QStringLiteral("native_startup_actual_framebuffer_capture_uniformity_observed"));
    EXPECT_TRUE(capture.value(u"details").toObject().value(u"source_startup_uniform").toBool());
    EXPECT_TRUE(fs::exists(run.dir / "native-startup.png"));
    EXPECT_TRUE(fs::exists(run.dir / "08-native-startup-child-finished.png"));
}

// A readiness child passes with a non-uniform frame, 150 frames both rendered and requested, no
// world draws, a world instance count and UI images. It then moves on to Reprobe. Each refused
// case names the check that fails, and none launches another child.
TEST(IntegrationNativeEvidence, ReadinessChildNeedsAFullMenuFrame) {
    {
        ScenarioRun run;
        // 150 frames, as the startup child asked for.
        EXPECT_EQ(judge({.frames = 150, .propertyFrames = 150, .readiness = true}, run), QString());
        EXPECT_TRUE(run.scenario->nativeMenuReady);
        EXPECT_EQ(run.scenario->state, Scenario::Reprobe);
        EXPECT_TRUE(fs::exists(run.dir / "native-original-ready.png"));
    }
    const struct {
        const char* what;
        Child child;
        QString check;
    } refused[] = {
        {"flat frame",
         {.frames = 150, .propertyFrames = 150, .flat = true, .readiness = true},
         QStringLiteral("native_ready_actual_framebuffer_capture_nonuniform")},
        {"149 frames",
         {.frames = 149, .propertyFrames = 150, .readiness = true},
         QStringLiteral("native_readiness_child_observed_window_and_150_presented_frames")},
        {"launch asked for 149",
         {.frames = 150, .propertyFrames = 149, .readiness = true},
         QStringLiteral("native_readiness_child_observed_window_and_150_presented_frames")},
        {"a world draw",
         {.frames = 150, .propertyFrames = 150, .readiness = true, .worldDraws = 1},
         QStringLiteral("native_ready_original_menu_rendered_source_ui_without_inspection_world")},
        {"no world instance count",
         {.frames = 150, .propertyFrames = 150, .readiness = true, .worldInstances = false},
         QStringLiteral("native_ready_original_menu_rendered_source_ui_without_inspection_world")},
        {"no interface images",
         {.frames = 150, .propertyFrames = 150, .readiness = true, .uiImages = 0},
         QStringLiteral("native_ready_original_menu_rendered_source_ui_without_inspection_world")},
        {"a scene draw beyond the gamma passes",
         {.frames = 150, .propertyFrames = 150, .readiness = true, .sceneDraws = 151, .gammaPasses = 150},
         QStringLiteral("native_ready_original_menu_rendered_source_ui_without_inspection_world")},
        {"startup world draw",
         {.worldDraws = 1},
         QStringLiteral("native_startup_original_source_and_observed_menu_draw_counts")},
    };
    // A new run per case; a failure must not lead to a launch.
    for (const auto& c : refused) {
        ScenarioRun run;
        EXPECT_EQ(failedCheck(judge(c.child, run)), c.check) << c.what;
        EXPECT_EQ(run.window->launches, 0) << c.what;
    }
    // Without runtime.conf the failure names the missing file's path, and the graphics probe is
    // never clicked.
    ScenarioRun unsaved;
    EXPECT_EQ(judge({.frames = 150, .propertyFrames = 150, .readiness = true, .settings = false}, unsaved),
              QStringLiteral("Cannot read real native runtime settings: ") + runtimeSettingsPath());
    EXPECT_EQ(unsaved.window->launches, 0);
    EXPECT_FALSE(unsaved.window->clicked.contains(QStringLiteral("Probe native graphics pipelines")));
    ScenarioRun startup;
    // The startup child is not held to the readiness child's need for UI images.
    EXPECT_EQ(judge({.uiImages = 0}, startup), QString()) << "a startup frame may show no interface yet";
    ScenarioRun gamma;
    // 150 scene draws against 150 gamma passes are allowed, while 151 above is refused.
    EXPECT_EQ(
        judge({.frames = 150, .propertyFrames = 150, .readiness = true, .sceneDraws = 150, .gammaPasses = 150}, gamma),
        QString())
        << "the source gamma passes over the menu are no world";
}

}  // namespace
