#pragma once

// The scripted end-to-end run: a timer-driven state machine that drives the
// shown launcher window through its own widgets, proves every step from the
// window's properties and from files, and writes report.json into the run's
// root. The first failure ends the run.

#include "core/command_line.hpp"

#include <QByteArray>
#include <QElapsedTimer>
#include <QFutureWatcher>
#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QVariant>

#include <functional>

class QLineEdit;
class QMainWindow;
class QWidget;

// Starts the run on the shown window; the event loop's exit code is the run's.
void startIntegration(QMainWindow& window, const IntegrationOptions& options);

class Scenario : public QObject {
public:
    enum State : qint32 {
        Setup = 0,
        ImportOutput = 1,
        ImportCancelled = 2,
        Import = 3,
        RepairOutput = 4,
        RepairCancelled = 5,
        Repair = 6,
        Probe = 7,
        Reprobe = 8,
        NativeChild = 9,
        FirstCheck = 10,
        FirstInstall = 11,
        TamperedRejected = 12,
        SecondCheck = 13,
        SecondDownload = 14,
        SecondInstall = 15,
        Rollback = 16,
        Reinstall = 17,
        Restart = 18,
        Collecting = 19,
        Cleanup = 20,
    };

    // The run's time limits in milliseconds; fixed for real runs, shortened
    // by tests through setLimits.
    struct Limits {
        qint64 run = 900'000;
        qint64 child = 120'000;
        qint64 cleanup = 15'000;
    };
    static void setLimits(const Limits& limits);
    static Limits limits();

    Scenario(QMainWindow& window, const IntegrationOptions& options);
    ~Scenario() override;

    using Job = std::function<QJsonObject()>;
    using Continuation = std::function<void(const QJsonObject&)>;

    // Core: the state machine and its primitives.
    void tick();
    bool idle() const;
    bool operationOkay();
    void enter(State next, const QString& name);
    void activate(const QString& release, const QString& button, State next, const QString& name);
    bool check(bool passed, const QString& name, const QJsonObject& details);
    void collect(Job job, Continuation then);
    bool screenshot(const QString& name);
    QString log() const;
    void fail(const QString& message);
    void finish(bool passed, const QString& message);
    bool report(bool completed, const QString& error);

    // Widget automation.
    // The window's widget of this type and accessible name; null, and the run failed, when there is none.
    template <class Widget>
    Widget* named(const QString& accessibleName);
    QLineEdit* widget(const QString& accessibleName);
    bool show(QWidget* target);
    bool click(const QString& accessibleName);
    bool box(const QString& accessibleName, bool checked);
    bool number(const QString& accessibleName, int value);
    bool line(const QString& accessibleName, const QString& text);
    bool choice(const QString& objectName, const QVariant& value);
    QJsonObject config();
    bool savedGraphics(const QString& name);

    // Steps.
    void setup();
    void nativeEvidence();
    bool launchAvailableOverride();
    void continueAfterNative();
    bool qualityMatch(const QJsonObject& config) const;
    bool sourceMatch(const QJsonObject& config) const;
    bool checkedRelease(const QString& version, const QString& name);
    bool installed(const QString& version, QString& installPath, const QString& name);
    bool previousUnchanged(const QString& name);
    void rejectTamperedRelease();
    void restartEvidence();
    void finalIntegrity();
    bool desktopEntryEvidence();
    void importEvidenceOutcome(const QJsonObject& result);
    bool tamperedEvidence();
    void downloadEvidence();

    bool failed() const { return finished || !failure.isEmpty(); }

    QMainWindow* window;
    IntegrationOptions options;
    QTimer timer;
    QElapsedTimer elapsed;
    QElapsedTimer stepElapsed;
    QFutureWatcher<QJsonObject> watcher;
    Continuation continuation;
    State state = Setup;
    QString phase = QStringLiteral("setup");
    QString importedAssets;
    QString activeAssets;
    QString importedManifestDigest;
    QJsonObject source;
    QString firstVersion;
    QString secondVersion;
    QString firstInstall;
    QString secondInstall;
    QString failure;
    QString previousBeforeTamper;
    QString manifestDigestBeforeTamper;
    QJsonArray historyBeforeTamper;
    QByteArray nativeSettings;
    QJsonObject configBeforeDownload;
    QString previousBeforeDownload;
    QJsonObject expectedQuality{{QStringLiteral("preset"), QStringLiteral("original")}};
    bool overrideLaunched = false;
    bool nativeStartupComplete = false;
    bool nativeMenuReady = false;
    QJsonArray checks;
    QJsonArray screenshots;
    bool finished = false;
    bool updatesRequested = false;
    bool updatesExercised = false;

private:
    void step();
    void collected();
    void importOutput(State cancelled, const QString& cancelledPhase);
    void importOutcome(const QJsonObject& result, const QString& name, State next, const QString& nextPhase,
                       const QString& button);
    void repairEvidenceOutcome(const QJsonObject& result);
    void graphicsProbeEvidence();
    void installFrom(const QString& release, State next, const QString& name);
    QString canonical(const QString& path) const;
    QWidget* findByObjectName(const QString& objectName);
};
