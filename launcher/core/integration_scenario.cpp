// The end-to-end run's core: its clock and deadlines, the step primitives,
// the state table and the end of a run with its report.
#include "core/integration_scenario.hpp"

#include "core/integration_evidence.hpp"
#include "core/integration_jobs.hpp"
#include "core/launcher_config.hpp"

#include <QCoreApplication>
#include <QFileInfo>
#include <QJsonDocument>
#include <QLineEdit>
#include <QMainWindow>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <cstdio>

namespace {

// Interval of the polling timer: every 10 ms tick reads the window's properties and advances the
// state machine by at most one step.
constexpr int TickMs = 10;

// A function-local static shared by every Scenario. setLimits replaces it and limits() returns a
// copy, so tick reads the current values on each call and a change takes effect at the next tick
// of a running scenario.
Scenario::Limits& currentLimits() {
    static Scenario::Limits limits;
    return limits;
}

// Fixed statement of what a run exercises, copied verbatim into the "coverage" field of every
// report, whether the run passed or failed.
const char* const Coverage =
    "Three-frame native-game startup plus separate finite 150-frame original-menu readiness and available quality "
    "override; not full interactive gameplay parity";

// States whose window error belongs to the step: cancelled operations and the
// refused tampered release.
bool expectsOperationError(Scenario::State state) {
    // These states skip tick's operationOkay check, so the error that a cancel or a refused
    // install leaves on the window does not end the run. The step that follows each of them clears
    // the property before moving on.
    return state == Scenario::ImportOutput || state == Scenario::ImportCancelled || state == Scenario::RepairOutput ||
           state == Scenario::RepairCancelled || state == Scenario::TamperedRejected;
}

// The states that wait on a native child process. Only these are held to the child limit, which is
// measured from the stepElapsed restart in enter.
bool watchesChild(Scenario::State state) {
    return state == Scenario::Probe || state == Scenario::Reprobe || state == Scenario::NativeChild ||
           state == Scenario::Restart;
}

}  // namespace

void Scenario::setLimits(const Limits& limits) {
    currentLimits() = limits;
}

Scenario::Limits Scenario::limits() {
    return currentLimits();
}

// The Scenario is parented to the window, so it is destroyed with it and no other owner keeps the
// pointer. Starting the timer is the only kick, and the first tick runs setup.
void startIntegration(QMainWindow& window, const IntegrationOptions& options) {
    auto* scenario = new Scenario(window, options);
    scenario->timer.start(TickMs);
}

// Both clocks start here, so the total run limit counts from construction rather than from the
// first tick. The watcher's finished signal goes to collected, which runs the continuation that
// collect registered.
Scenario::Scenario(QMainWindow& window, const IntegrationOptions& options)
    : QObject(&window), window(&window), options(options) {
    elapsed.start();
    stepElapsed.start();
    timer.setInterval(TickMs);
    connect(&timer, &QTimer::timeout, this, [this] { tick(); });
    connect(&watcher, &QFutureWatcher<QJsonObject>::finished, this, [this] { collected(); });
}

Scenario::~Scenario() {
    timer.stop();
    // Disconnecting first means that a job finishing during the wait cannot run collected, or its
    // continuation, on an object that is being destroyed.
    watcher.disconnect(this);
    // A job still hashing holds only its own copies; waiting keeps the pool
    // from outliving the window's teardown with a job mid-flight.
    watcher.waitForFinished();
}

void Scenario::tick() {
    // Order matters: Cleanup is tested before the total deadline, so a run that has already failed
    // gets only the cleanup limit. Setup runs before the idle and error checks. Collecting waits
    // for its background job, but the total deadline still applies to it.
    if (finished) return;
    if (state == Cleanup) {
        // "> limit - 1" means "at least the limit" for integer milliseconds. With the default
        // 15'000 the cleanup message is added at exactly 15000 ms; the total deadline at 900'000
        // ms works the same way.
        if (idle() && !watcher.isRunning())
            finish(false, failure);
        else if (stepElapsed.elapsed() > limits().cleanup - 1)
            finish(false, failure + QStringLiteral("; cancellation cleanup exceeded 15 seconds; an owned operation is "
                                                   "still active"));
        return;
    }
    if (elapsed.elapsed() > limits().run - 1) {
        fail(QStringLiteral(
            "15-minute total integration deadline exceeded; inspect widget_log and the last captured state"));
        return;
    }
    if (state == Setup) {
        setup();
        return;
    }
    if (state == Collecting) return;
    if (!expectsOperationError(state) && !operationOkay()) return;
    // The child limit uses a plain ">": with the default 120'000 a child at 120000 ms still passes
    // and fails at 120001 ms.
    if (watchesChild(state) && stepElapsed.elapsed() > limits().child) {
        fail(QStringLiteral("Native child did not finish within two minutes"));
        return;
    }
    step();
}

bool Scenario::idle() const {
    // All five flags must be false. A property the window never set reads as an invalid QVariant,
    // whose toBool() is false, so a missing flag counts as idle.
    for (const char* name : {"busy", "importRunning", "nativeRunning", "restartRunning", "graphicsProbeRunning"})
        if (window->property(name).toBool()) return false;
    return true;
}

bool Scenario::operationOkay() {
    // Any non-empty "operationError" ends the run. The property stays set until a step clears it,
    // which is why importOutcome and the TamperedRejected step reset it before their next click.
    const QString error = window->property("operationError").toString();
    if (error.isEmpty()) return true;
    fail(QStringLiteral("Real operation failed: ") + error);
    return false;
}

void Scenario::enter(State next, const QString& name) {
    // Does nothing after a failure, so the Cleanup state that fail sets is not overwritten. Steps
    // call enter before clicking, so the next tick already sees the operation that the click
    // starts under the new state, with a fresh step clock.
    if (failed()) return;
    state = next;
    phase = name;
    stepElapsed.restart();
}

// Fills the signed-release directory field, then enters the next state and clicks. If the field is
// missing, show ends the run and nothing is clicked.
void Scenario::activate(const QString& release, const QString& button, State next, const QString& name) {
    QLineEdit* field = widget(QStringLiteral("Offline signed release directory"));
    if (!show(field)) return;
    field->setText(release);
    enter(next, name);
    click(button);
}

bool Scenario::check(bool passed, const QString& name, const QJsonObject& details) {
    // After a failure, nothing more is recorded. Otherwise each call appends one entry marked as
    // exercised, and a failing entry ends the run with its details compacted into the message, as
    // in "name: {"assets":""}".
    if (failed()) return false;
    checks.append(QJsonObject{{QStringLiteral("name"), name},
                              {QStringLiteral("passed"), passed},
                              {QStringLiteral("exercised"), true},
                              {QStringLiteral("details"), details}});
    if (!passed)
        fail(name + QStringLiteral(": ") + QString::fromUtf8(QJsonDocument(details).toJson(QJsonDocument::Compact)));
    return passed;
}

void Scenario::collect(Job job, Continuation then) {
    // Collecting makes tick skip every step until the job ends. The continuation must leave
    // Collecting itself, through enter or fail; otherwise the run waits until the total deadline.
    // setFuture replaces any previously watched future, so only one job is followed at a time.
    if (failed()) return;
    state = Collecting;
    continuation = std::move(then);
    watcher.setFuture(QtConcurrent::run(QThreadPool::globalInstance(), std::move(job)));
}

void Scenario::collected() {
    // A job reports its own failure through an "error" member. The continuation is moved out and
    // cleared before it is called, so it can call collect and register a new continuation without
    // that one being erased afterwards.
    if (failed() || watcher.future().resultCount() < 1) return;
    const QJsonObject result = watcher.future().resultAt(0);
    if (result.contains(u"error")) {
        fail(result.value(u"error").toString());
        return;
    }
    Continuation then = std::move(continuation);
    continuation = nullptr;
    if (then) then(result);
}

bool Scenario::screenshot(const QString& name) {
    if (failed()) return false;
    // The image goes to root/name.png. A hidden window or a failed save ends the run, because each
    // screenshot is evidence of a state that was actually shown.
    const QString path = options.root + u'/' + name + QStringLiteral(".png");
    if (window->isVisible() && window->grab().save(path, "PNG")) {
        screenshots.append(path);
        return true;
    }
    fail(QStringLiteral("Cannot capture shown widget state: ") + path);
    return false;
}

QString Scenario::log() const {
    // The first plain-text view with this accessible name supplies the log that is written into
    // the report and printed to stderr on failure.
    for (const QPlainTextEdit* view : window->findChildren<QPlainTextEdit*>())
        if (view->accessibleName() == u"Real operation log") return view->toPlainText();
    return QStringLiteral("Real operation log widget missing");
}

void Scenario::fail(const QString& message) {
    // Only the first failure is kept. The report is written at once with a failed status; finish
    // writes it again. If the window or a job is still busy, the run moves to Cleanup and clicks
    // the first visible, enabled cancel button, and tick's Cleanup branch later finishes the run.
    if (failed()) return;
    failure = message;
    if (window->isVisible()) {
        const QString path = options.root + QStringLiteral("/failure.png");
        if (window->grab().save(path, "PNG")) screenshots.append(path);
    }
    report(false, message);
    if (idle() && !watcher.isRunning()) {
        finish(false, message);
        return;
    }
    state = Cleanup;
    stepElapsed.restart();
    for (QPushButton* button : window->findChildren<QPushButton*>())
        if (button->accessibleName() == u"Cancel operation" && button->isVisible() && button->isEnabled()) {
            button->click();
            break;
        }
}

void Scenario::finish(bool passed, const QString& message) {
    // A second call does nothing. The exit code is 0 only when the run passed and its report was
    // written; for example, a passing run whose report write fails still exits with 1.
    if (finished) return;
    finished = true;
    timer.stop();
    const bool written = report(passed, message);
    if (!passed) {
        std::fprintf(stderr, "Integration failed [%s]: %s\n%s\n", phase.toLocal8Bit().constData(),
                     message.toLocal8Bit().constData(), log().toLocal8Bit().constData());
        std::fflush(stderr);
    }
    QCoreApplication::exit(passed && written ? 0 : 1);
}

bool Scenario::report(bool completed, const QString& error) {
    const bool directory = !options.directory.isEmpty();
    QJsonObject document{
        {QStringLiteral("status"), completed ? (updatesRequested ? QStringLiteral("passed") : QStringLiteral("partial"))
                                             : QStringLiteral("failed")},
        {QStringLiteral("full_scenario_complete"), completed && updatesRequested},
        {QStringLiteral("import_native_complete"), completed},
        {QStringLiteral("updates_requested"), updatesRequested},
        {QStringLiteral("updates_exercised"), updatesExercised},
        {QStringLiteral("phase"), phase},
        {QStringLiteral("elapsed_ms"), elapsed.elapsed()},
        {QStringLiteral("coverage"), QString::fromLatin1(Coverage)},
        {QStringLiteral("native_startup_complete"), nativeStartupComplete},
        {QStringLiteral("native_menu_ready"), nativeMenuReady},
        {QStringLiteral("error"), error},
        {QStringLiteral("checks"), checks},
        {QStringLiteral("screenshots"), screenshots},
        {QStringLiteral("widget_log"), log()},
        {QStringLiteral("config_path"), configPath()},
        {QStringLiteral("active_assets"), activeAssets},
        {QStringLiteral("source_kind"), directory ? QStringLiteral("directory") : QStringLiteral("installer")},
        {QStringLiteral("scenario"),
         directory ? QStringLiteral("original-installation-directory") : QStringLiteral("original-installer")},
    };
    if (directory) {
        document.insert(QStringLiteral("source_directory"), options.directory);
        document.insert(QStringLiteral("original_source_inventory"), source);
    } else {
        document.insert(QStringLiteral("installer"), options.installer);
        if (source.contains(u"installer_sha256"))
            document.insert(QStringLiteral("installer_sha256"), source.value(u"installer_sha256"));
    }
    QSaveFile file(options.root + QStringLiteral("/report.json"));
    const QByteArray bytes = QJsonDocument(document).toJson(QJsonDocument::Indented);
    // QSaveFile replaces report.json only on commit, so a failed or short write leaves the earlier
    // report in place.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        std::fprintf(stderr, "Integration report write failed: %s\n", file.errorString().toLocal8Bit().constData());
        std::fflush(stderr);
        return false;
    }
    return true;
}

QString Scenario::canonical(const QString& path) const {
    // Empty for a path that does not exist. Symbolic links are resolved, so comparing a path with
    // its canonical form detects both cases.
    return QFileInfo(path).canonicalFilePath();
}

// One state's step; every step acts only once the window is idle.
void Scenario::step() {
    // The two output states must act while the importer is still running, so they are exempt from
    // waiting for idle.
    if (!idle() && state != ImportOutput && state != RepairOutput) return;
    switch (state) {
    case ImportOutput:
        importOutput(ImportCancelled, QStringLiteral("initial_import_cancelled"));
        return;
    case ImportCancelled:
        if (!check(config().value(u"assets").toString().isEmpty(), QStringLiteral("cancelled_initial_import_never_activated"),
                   {}) ||
            !screenshot(QStringLiteral("03-import-cancelled")))
            return;
        // Copying source into the lambda keeps the worker thread away from the Scenario's members;
        // the other collect calls use the same pattern.
        collect([source = source] { return sourcePreservation(source); },
                [this](const QJsonObject& result) {
                    importOutcome(result, QStringLiteral("original_source_untouched_after_initial_cancellation"),
                                  Import, QStringLiteral("successful_import_and_validation"),
                                  QStringLiteral("Import and validate"));
                });
        return;
    case Import: {
        importedAssets = config().value(u"assets").toString();
        if (!check(importedAssets.startsWith(options.root + QStringLiteral("/managed/assets/")),
                   QStringLiteral("real_import_activated_fresh_directory"),
                   {{QStringLiteral("assets"), importedAssets}}))
            return;
        collect([imported = importedAssets, source = source] { return importEvidenceJob(imported, source); },
                [this](const QJsonObject& result) { importEvidenceOutcome(result); });
        return;
    }
    case RepairOutput:
        importOutput(RepairCancelled, QStringLiteral("repair_cancelled"));
        return;
    case RepairCancelled:
        if (!previousUnchanged(QStringLiteral("cancelled_repair_no_activation_manifest_unchanged")) ||
            !screenshot(QStringLiteral("06-repair-cancelled")))
            return;
        collect([source = source] { return sourcePreservation(source); },
                [this](const QJsonObject& result) {
                    importOutcome(result, QStringLiteral("original_source_untouched_after_repair_cancellation"), Repair,
                                  QStringLiteral("successful_fresh_repair"), QStringLiteral("Repair via fresh import"));
                });
        return;
    case Repair: {
        activeAssets = config().value(u"assets").toString();
        // Repair must activate a managed directory that differs from the one the import activated,
        // yet still lies under root/managed/assets.
        const bool passed =
            activeAssets != importedAssets && activeAssets.startsWith(options.root + QStringLiteral("/managed/assets/"));
        if (!check(passed, QStringLiteral("repair_activated_distinct_fresh_directory"),
                   {{QStringLiteral("before"), importedAssets}, {QStringLiteral("after"), activeAssets}}))
            return;
        collect(
            [active = activeAssets, imported = importedAssets, source = source, digest = importedManifestDigest] {
                return repairEvidenceJob(active, imported, source, digest);
            },
            [this](const QJsonObject& result) { repairEvidenceOutcome(result); });
        return;
    }
    case Probe:
    case Reprobe:
        graphicsProbeEvidence();
        return;
    case NativeChild:
        nativeEvidence();
        return;
    case FirstCheck:
        if (!checkedRelease(firstVersion, QStringLiteral("first_signed_release_check")) ||
            !screenshot(QStringLiteral("09-first-release-checked")))
            return;
        activate(options.firstRelease, QStringLiteral("Install signed update"), FirstInstall,
                 QStringLiteral("first_signed_release_installed"));
        return;
    case FirstInstall:
        if (installed(firstVersion, firstInstall, QStringLiteral("first_signed_release_really_activated")))
            rejectTamperedRelease();
        return;
    case TamperedRejected:
        if (!tamperedEvidence() || !screenshot(QStringLiteral("10-tampered-release-rejected"))) return;
        // Clears the refusal error, because SecondCheck is not in expectsOperationError and tick
        // would otherwise fail the run on it.
        window->setProperty("operationError", QString());
        activate(options.secondRelease, QStringLiteral("Check signed release"), SecondCheck,
                 QStringLiteral("second_signed_release_checked"));
        return;
    case SecondCheck:
        if (!checkedRelease(secondVersion, QStringLiteral("second_signed_release_check")) ||
            !screenshot(QStringLiteral("11-second-release-checked")))
            return;
        // Snapshot taken before the download so that downloadEvidence can show the download
        // changed neither the config nor the previous link.
        configBeforeDownload = config();
        previousBeforeDownload = canonical(options.root + QStringLiteral("/native/previous"));
        enter(SecondDownload, QStringLiteral("second_signed_release_downloaded_without_activation"));
        click(QStringLiteral("Download signed update"));
        return;
    case SecondDownload:
        downloadEvidence();
        return;
    case SecondInstall:
        if (!installed(secondVersion, secondInstall, QStringLiteral("second_signed_release_really_activated"))) return;
        enter(Rollback, QStringLiteral("first_signed_release_rollback"));
        click(QStringLiteral("Rollback native version"));
        return;
    case Rollback: {
        QString path;
        // Rollback must not only reactivate the first version but also return to the exact
        // directory that the first install recorded.
        if (!installed(firstVersion, path, QStringLiteral("rollback_really_reactivated_first_release")) ||
            !check(path == firstInstall, QStringLiteral("rollback_exact_first_version_directory"), {}))
            return;
        activate(options.secondRelease, QStringLiteral("Install signed update"), Reinstall,
                 QStringLiteral("second_signed_release_reinstalled"));
        return;
    }
    case Reinstall: {
        QString path;
        if (!installed(secondVersion, path, QStringLiteral("second_release_reinstall_really_activated")) ||
            !check(path == secondInstall, QStringLiteral("reinstall_exact_second_version_directory"), {}))
            return;
        enter(Restart, QStringLiteral("restart_actual_activated_second_launcher"));
        click(QStringLiteral("Restart activated launcher"));
        return;
    }
    case Restart:
        restartEvidence();
        return;
    // These states never reach a step: tick handles Setup, Collecting and Cleanup before it calls
    // step.
    case Setup:
    case Collecting:
    case Cleanup:
        return;
    }
}

// States 1 and 4: wait for the importer's own output, then cancel it while
// it still runs.
void Scenario::importOutput(State cancelled, const QString& cancelledPhase) {
    // While the importer runs, this waits for its "output" phase, then checks, screenshots and
    // cancels it. If the window becomes idle before that phase was seen, the run fails. If the
    // window is busy with something else, it keeps waiting.
    const bool running = window->property("importRunning").toBool();
    if (running) {
        if (window->property("importPhase").toString() != u"output") return;
        const bool repair = state == RepairOutput;
        const bool passed =
            repair ? previousUnchanged(QStringLiteral("repair_real_output_preserves_active_manifest"))
                   : check(config().value(u"assets").toString().isEmpty(),
                           QStringLiteral("initial_import_output_before_activation"), {});
        if (!passed ||
            !screenshot(repair ? QStringLiteral("05-repair-real-output") : QStringLiteral("02-import-real-output")))
            return;
        enter(cancelled, cancelledPhase);
        click(QStringLiteral("Cancel operation"));
        return;
    }
    if (idle())
        fail(QStringLiteral("Import finished before cancellation could observe real importer output; operation must "
                            "remain active at cancellation"));
}
