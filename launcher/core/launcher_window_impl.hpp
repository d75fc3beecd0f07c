#pragma once

// The window's private state, shared by the units that build and run it.

#include "core/launcher_window.hpp"
#include "core/quality_controls.hpp"

#include <QFutureWatcher>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QTimer>

class QComboBox;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QSpinBox;
class QTabWidget;

// The background update check's interval.
inline constexpr int HourlyCheckMs = 3'600'000;

struct Launcher::Impl {
    QJsonObject config;
    QString configError;
    bool turkish = false;
    bool isolated = false;
    bool busy = false;
    bool cancelRequested = false;
    bool quietUpdate = false;
    bool backgroundDownload = false;
    bool updaterLineCut = false;
    qint64 downloadReceived = -1;
    qint64 downloadTotal = -1;
    QString currentBefore;   // install root's current link before a download
    QString previousBefore;  // and its previous link
    QString updateOperation;
    QByteArray updaterOutput;
    bool updaterOutputCut = false;
    QByteArray updaterLine;
    QString importOutput;  // the pending import directory
    QByteArray probeOutput;
    QString probeProgram;
    QString probeFirst;
    QString probeRenderer;
    QString probeError;
    QJsonObject probeCapabilities;  // results of the finished runs, by renderer
    unsigned probeGeneration = 0;
    int integrationLaunches = 0;

    QTabWidget* tabs = nullptr;
    QLabel* assetStatus = nullptr;
    QLabel* versionStatus = nullptr;
    QLabel* titleArtwork = nullptr;
    QPlainTextEdit* log = nullptr;
    QPlainTextEdit* hardwareView = nullptr;
    QPlainTextEdit* releaseNotes = nullptr;
    QPlainTextEdit* historyView = nullptr;
    QProgressBar* progress = nullptr;
    QWidget* installationPage = nullptr;
    QWidget* graphicsPage = nullptr;
    QWidget* settingsPage = nullptr;
    QComboBox* importSource = nullptr;
    QComboBox* channel = nullptr;
    QComboBox* language = nullptr;
    QLineEdit* repository = nullptr;
    QHash<QString, QLineEdit*> fields;  // by configuration key
    QHash<QString, QCheckBox*> checks;  // by configuration key
    QHash<QString, QSpinBox*> spins;    // by configuration key
    QList<QPushButton*> idleButtons;    // enabled exactly when idle
    QPushButton* launchButton = nullptr;
    QPushButton* cancelButton = nullptr;
    QPushButton* probeButton = nullptr;

    QProcess importProcess;
    QProcess updaterProcess;
    QProcess gameProcess;
    QProcess restartProcess;
    QProcess probeProcess;
    QFutureWatcher<QString> validation;
    QTimer hourlyCheck;
    QTimer probeTimeout;
    std::unique_ptr<QualityControls> quality;
};
