/*
 * Runs the launcher process. It parses the arguments and answers commands the parser already
 * finished. Integration modes are checked and isolated in a private temp root, and smoke runs get
 * a throwaway offscreen environment. Only then does it create QApplication, which either prints
 * the hardware report or shows the Launcher window. A timer starts the self-test, integration
 * scenario or restart proof once the event loop runs. Refusals print one line on standard error
 * and return status 2.
 */
#include "core/launcher_entry.hpp"

#include "core/command_line.hpp"
#include "core/hardware_report.hpp"
#include "core/integration_scenario.hpp"
#include "core/launcher_config.hpp"
#include "core/launcher_window.hpp"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <memory>
#include <optional>

namespace {

constexpr int UsageStatus = 2;

// A refusal: one line on standard error and the status.
struct Refusal {
    int status;
    QString message;
};

bool unsetOrEmpty(const char* name) {
    return qEnvironmentVariable(name).isEmpty();
}

std::optional<Refusal> checkRoot(const QString& root) {
    // Example: with temp at /tmp, "/tmp/vrel-launcher-integration-a" passes. The bare prefix fails
    // the length test, and ".../integration-a/b" fails because the rest contains a slash. The root
    // must also be absolute and not a symlink.
    const QString prefix =
        QFileInfo(QDir::tempPath()).canonicalFilePath() + QStringLiteral("/vrel-launcher-integration-");
    const QString rest = root.mid(prefix.size());
    if (!QDir::isAbsolutePath(root) || !root.startsWith(prefix) || root.size() <= prefix.size() ||
        rest.contains(u'/') || QFileInfo(root).isSymLink())
        return Refusal{UsageStatus,
                       QStringLiteral("Integration root must be a direct, non-symlink "
                                      "vrel-launcher-integration-NAME child of the system temp directory.")};
    return std::nullopt;
}

std::optional<Refusal> createIntegrationRoot(const QString& root) {
    const Refusal refused{UsageStatus, QStringLiteral("Integration root must not already exist and must be writable.")};
    // A fresh run needs a root that does not exist yet. mkdir creates one level only, and any
    // failure here, in the owner-only permissions or in the marker write gives the same refusal.
    if (QFileInfo::exists(root) || QFileInfo(root).isSymLink() || !QDir().mkdir(root)) return refused;
    if (!QFile::setPermissions(root, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner))
        return refused;
    const QJsonObject marker{{QStringLiteral("schema"), 1}, {QStringLiteral("root"), root}};
    if (!saveJson(root + QStringLiteral("/scenario-owner.json"), marker).isEmpty()) return refused;
    return std::nullopt;
}

std::optional<Refusal> checkRestartEnvironment(const QString& root) {
    const QFileInfo marker(root + QStringLiteral("/scenario-owner.json"));
    // A restart must find the marker left by the first run, not a symlink, and the same HOME and
    // XDG config and data values that isolateEnvironment gave that run.
    if (!marker.isFile() || marker.isSymLink() ||
        qEnvironmentVariable("XDG_CONFIG_HOME") != root + QStringLiteral("/config") ||
        qEnvironmentVariable("XDG_DATA_HOME") != root + QStringLiteral("/data") ||
        qEnvironmentVariable("HOME") != root + QStringLiteral("/home"))
        return Refusal{UsageStatus,
                       QStringLiteral("Integration restart requires the originating isolated environment and marker.")};
    return std::nullopt;
}

// The private HOME and XDG roots every child of an end-to-end run inherits.
std::optional<Refusal> isolateEnvironment(const QString& root) {
    // names and folders pair by index, so each variable points to its own folder under the root.
    const char* const names[] = {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"};
    const char* const folders[] = {"home", "config", "data", "cache"};
    for (const char* folder : folders)
        if (!QDir().mkpath(root + u'/' + QLatin1StringView(folder)))
            return Refusal{UsageStatus, QStringLiteral("Cannot create isolated XDG roots.")};
    // These variables are set before QApplication is constructed, so Qt's standard paths and every
    // child process see the private roots.
    for (int i = 0; i < 4; ++i) qputenv(names[i], QFile::encodeName(root + u'/' + QLatin1StringView(folders[i])));
    // Display checks run after the isolation, and a missing display or the offscreen platform
    // refuses the run.
    if (unsetOrEmpty("DISPLAY") && unsetOrEmpty("WAYLAND_DISPLAY"))
        return Refusal{UsageStatus, QStringLiteral("Real shown-widget integration needs a display. Run under xvfb-run; "
                                                   "offscreen smoke is not this scenario.")};
    if (qEnvironmentVariable("QT_QPA_PLATFORM") == u"offscreen")
        return Refusal{
            UsageStatus,
            QStringLiteral("Integration refuses offscreen: use a private Xvfb display and QT_QPA_PLATFORM=xcb.")};
    return std::nullopt;
}

std::optional<Refusal> prepareIntegration(const CommandLine& line, QString& root) {
    // cleanPath normalizes separators and dot segments before the prefix and slash tests.
    root = QDir::cleanPath(line.mode == LauncherMode::Integration ? line.integration.root : line.restartRoot);
    if (auto refused = checkRoot(root)) return refused;
    auto refused = line.mode == LauncherMode::Integration ? createIntegrationRoot(root) : checkRestartEnvironment(root);
    if (refused) return refused;
    return isolateEnvironment(root);
}

int printLine(FILE* stream, const QString& text, int status) {
    // Text is written as given, so callers supply the trailing newline. Returning status lets a
    // caller return this call directly.
    std::fputs(text.toLocal8Bit().constData(), stream);
    std::fflush(stream);
    return status;
}

}  // namespace

int runLauncher(int argc, char** argv) {
    QStringList arguments;
    for (int i = 1; i < argc; ++i) arguments.append(QString::fromLocal8Bit(argv[i]));
    const CommandLine line = parseCommandLine(arguments);
    // The parser already decided the outcome, for example help or a usage error. Its output goes
    // to stdout and its error to stderr, each with the parser's status.
    if (line.finished)
        return line.error.isEmpty() ? printLine(stdout, line.output, line.status)
                                    : printLine(stderr, line.error, line.status);

    QString root;
    if (line.mode == LauncherMode::Integration || line.mode == LauncherMode::IntegrationRestart) {
        if (auto refused = prepareIntegration(line, root))
            return printLine(stderr, refused->message + u'\n', refused->status);
    }
    std::unique_ptr<QTemporaryDir> smokeDirectory;
    if (line.smoke) {
        // smokeDirectory lives until runLauncher returns, so its config and data roots outlast the
        // event loop.
        smokeDirectory =
            std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/vrel-launcher-smoke-XXXXXX"));
        if (!smokeDirectory->isValid())
            return printLine(stderr, QStringLiteral("Cannot create isolated smoke directory\n"), 1);
        qputenv("QT_QPA_PLATFORM", "offscreen");
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(smokeDirectory->path() + QStringLiteral("/config")));
        qputenv("XDG_DATA_HOME", QFile::encodeName(smokeDirectory->path() + QStringLiteral("/data")));
    }
    // The hardware report falls back to offscreen only when no platform and no display are set.
    if (line.mode == LauncherMode::HardwareReport && unsetOrEmpty("QT_QPA_PLATFORM") && unsetOrEmpty("DISPLAY") &&
        unsetOrEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");

    // Constructed after every environment change, because the platform is chosen here.
    QApplication application(argc, argv);
    // These names fix the directory that configPath and updaterConfigPath use.
    QCoreApplication::setOrganizationName(QStringLiteral("DorsacKestavo"));
    QCoreApplication::setApplicationName(QStringLiteral("vrel-launcher"));

    if (line.mode == LauncherMode::HardwareReport) {
        const QByteArray report = QJsonDocument(probeHardware()).toJson(QJsonDocument::Indented);
        std::fwrite(report.constData(), 1, static_cast<std::size_t>(report.size()), stdout);
        std::fflush(stdout);
        return 0;
    }
    int status = 0;
    {
        // Every mode except Window runs the Launcher isolated.
        const bool isolated = line.mode != LauncherMode::Window;
        Launcher window(isolated);
        if (line.mode == LauncherMode::Integration) window.setProperty("integrationRoot", root);
        window.show();
        if (line.mode == LauncherMode::SelfTest) {
            // The self-test runs 50 ms after show. The printed line ignores its status, and the
            // process exit code comes from the smoke result.
            QTimer::singleShot(50, &window, [&window, png = line.smokePng] {
                const bool passed = window.smoke(png);
                printLine(stdout,
                          passed
                              ? QStringLiteral("launcher smoke passed: real offscreen widgets/config/localization; no "
                                               "live-desktop claim\n")
                              : QStringLiteral("launcher smoke failed\n"),
                          0);
                QCoreApplication::exit(passed ? 0 : 1);
            });
        } else if (line.mode == LauncherMode::Integration) {
            QTimer::singleShot(100, &window, [&window, options = line.integration] { startIntegration(window, options); });
        } else if (line.mode == LauncherMode::IntegrationRestart) {
            QTimer::singleShot(100, &window, [&window, root] { window.restartProof(root); });
        }
        status = QApplication::exec();
    }
    return status;
}
