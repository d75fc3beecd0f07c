#pragma once

// The end-to-end run's tests drive a small stand-in window whose widgets carry
// the launcher's names, and write the files the run judges with these helpers.

#include "core/integration_scenario.hpp"
#include "core/launcher_config.hpp"

#include "qt_application.hpp"
#include "support/temp_dir.hpp"
#include "test_paths.hpp"

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QVBoxLayout>

#include <filesystem>
#include <memory>
#include <ostream>

namespace vrel::test::launcher {

// Two tabs of widgets named as the launcher names them.
struct Window {
    bool started = (application(), true);  // widgets need the application first
    QMainWindow main;
    QTabWidget* tabs = new QTabWidget;
    QWidget* home = new QWidget;
    QWidget* settings = new QWidget;
    QPlainTextEdit* log = new QPlainTextEdit;
    QPlainTextEdit* notes = new QPlainTextEdit;
    QLineEdit* game = new QLineEdit;
    QLineEdit* release = new QLineEdit;
    QPushButton* cancel = new QPushButton(QStringLiteral("Cancel operation"));
    QSpinBox* spin = new QSpinBox;
    QComboBox* combo = new QComboBox;
    int cancels = 0;
    int launches = 0;
    QStringList clicked;  // every button but Cancel, in click order

    Window() {
        tabs->setAccessibleName(QStringLiteral("Launcher sections"));
        auto* homeLayout = new QVBoxLayout(home);
        auto* settingsLayout = new QVBoxLayout(settings);
        log->setAccessibleName(QStringLiteral("Real operation log"));
        notes->setAccessibleName(QStringLiteral("Release notes"));
        game->setAccessibleName(QStringLiteral("Native game ELF"));
        release->setAccessibleName(QStringLiteral("Offline signed release directory"));
        cancel->setAccessibleName(QStringLiteral("Cancel operation"));
        spin->setAccessibleName(QStringLiteral("Window width"));
        spin->setRange(0, 10);
        combo->setObjectName(QStringLiteral("qualityPreset"));
        combo->addItem(QStringLiteral("Original"), 0);
        combo->addItem(QStringLiteral("Enhanced"), 1);
        qobject_cast<QStandardItemModel*>(combo->model())->item(1)->setEnabled(false);
        for (const char* name :
             {"Launch native game", "Probe native graphics pipelines", "Save settings", "Import and validate",
              "Repair via fresh import", "Install signed update", "Download signed update"}) {
            auto* button = new QPushButton(QString::fromLatin1(name));
            button->setAccessibleName(QString::fromLatin1(name));
            homeLayout->addWidget(button);
            QObject::connect(button, &QPushButton::clicked, [this, name] {
                clicked.append(QString::fromLatin1(name));
                if (QByteArray(name) == "Launch native game") ++launches;
            });
        }
        homeLayout->addWidget(cancel);
        homeLayout->addWidget(log);
        settingsLayout->addWidget(game);
        settingsLayout->addWidget(spin);
        settingsLayout->addWidget(combo);
        settingsLayout->addWidget(release);
        settingsLayout->addWidget(notes);
        tabs->addTab(home, QStringLiteral("Home"));
        tabs->addTab(settings, QStringLiteral("Settings"));
        main.setCentralWidget(tabs);
        QObject::connect(cancel, &QPushButton::clicked, [this] { ++cancels; });
        main.resize(400, 300);
        main.show();
    }
};

// A scenario on a fresh stand-in window, rooted in a directory of its own
// (canonical, as the run's root always is) with a directory source.
struct ScenarioRun {
    vrel::test::TempDir dir{"scenario"};
    std::unique_ptr<Window> window = std::make_unique<Window>();
    Scenario* scenario;

    explicit ScenarioRun(Scenario::Limits limits = {}) {
        Scenario::setLimits(limits);
        IntegrationOptions options;
        options.root = q(std::filesystem::canonical(dir.path()));
        options.directory = QStringLiteral("/source");
        scenario = new Scenario(window->main, options);
    }
    ~ScenarioRun() { Scenario::setLimits({}); }

    QJsonObject report() const {
        QFile file(q(dir / "report.json"));
        if (!file.open(QIODevice::ReadOnly)) return {};
        return QJsonDocument::fromJson(file.readAll()).object();
    }
};

// An integration root as the entry point leaves it (canonical, in the
// system's temporary directory, with its owner marker) and the run's HOME
// and XDG directories pointing into it until the object goes.
struct IntegrationRoot {
    QString path = QFileInfo(QDir::tempPath()).canonicalFilePath() +
                   QStringLiteral("/vrel-launcher-integration-unit-%1").arg(QCoreApplication::applicationPid());
    QByteArray saved[3] = {qgetenv("HOME"), qgetenv("XDG_CONFIG_HOME"), qgetenv("XDG_DATA_HOME")};

    IntegrationRoot() {
        QDir().mkpath(path + QStringLiteral("/data"));
        vrel::test::write_file((path + QStringLiteral("/scenario-owner.json")).toStdString(), "{}");
        qputenv("HOME", QFile::encodeName(path + QStringLiteral("/home")));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(path + QStringLiteral("/config")));
        qputenv("XDG_DATA_HOME", QFile::encodeName(path + QStringLiteral("/data")));
    }
    ~IntegrationRoot() {
        qputenv("HOME", saved[0]);
        qputenv("XDG_CONFIG_HOME", saved[1]);
        qputenv("XDG_DATA_HOME", saved[2]);
        std::filesystem::remove_all(path.toStdString());
    }
};

inline void write_json(const std::filesystem::path& path, const QJsonObject& object) {
    vrel::test::write_file(path, QJsonDocument(object).toJson().toStdString());
}

// The launcher.json the run reads through Scenario::config.
inline void write_config(const QJsonObject& config) {
    write_json(configPath().toStdString(), config);
}

// launcher.json as a sound run has saved it by now: the settings setup
// typed, the quality the run expects, its source and its active assets.
inline QJsonObject savedSettings(const Scenario& s) {
    QJsonObject saved{{"assets", s.activeAssets},
                      {"managed_root", s.options.root + QStringLiteral("/managed")},
                      {"width", 640},
                      {"height", 480},
                      {"frame_limit", 75},
                      {"vsync", false},
                      {"fullscreen", false},
                      {"renderer", "opengl"},
                      {"rt_effects", 0},
                      {"graphics", s.expectedQuality}};
    if (s.options.directory.isEmpty()) {
        saved.insert("source_kind", "installer");
        saved.insert("installer", s.options.installer);
    } else {
        saved.insert("source_kind", "directory");
        saved.insert("source_directory", s.options.directory);
    }
    return saved;
}

// The check a run failed on: the failure text up to its first ':'.
inline QString failedCheck(const QString& failure) {
    return failure.section(u':', 0, 0);
}

}  // namespace vrel::test::launcher
