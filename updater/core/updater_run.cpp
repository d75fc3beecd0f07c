/*
 * Runs exactly one updater action on one install root and writes its outcome as a single compact
 * JSON line on stdout. runUpdater sets up the Qt application, a message handler, signal handlers
 * and a 077 umask, then calls perform inside a try block. perform loads the config, takes the
 * install lock, recovers any interrupted activation and verifies the active version before
 * dispatching on the action. Only check, download and install reach the network. Any
 * std::exception becomes an {"error": ...} result with exit status 1, and the Network is ended
 * before either kind of result is written.
 */
#include "core/updater_run.hpp"

#include "core/activation.hpp"
#include "core/config.hpp"
#include "core/install_lock.hpp"
#include "core/installed_tree.hpp"
#include "core/release.hpp"
#include "core/staging.hpp"
#include "core/support.hpp"
#include "core/transport.hpp"
#include "core/version.hpp"

#include <QCoreApplication>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <signal.h>
#include <sys/stat.h>
#include <cstdio>
#include <exception>

namespace vrel_update {
namespace {

const QString usage =
    "Usage: vrel-updater --config PATH --check|--download|--install|--rollback|--verify-current "
    "[--release-dir ABSOLUTE_SIGNED_FIXTURE]";

struct CommandLine {
    QString configPath;
    QString action;
    QString releaseDir;
};

// Starts at index 1 to skip the program name, and each option consumes the following argument. For
// example, "--config a --check --install" fails because only one action may be chosen. A
// value-taking option given last fails as a missing value.
CommandLine parseArguments(const QStringList& arguments) {
    static const QStringList actions{"--check", "--download", "--install", "--rollback", "--verify-current"};
    CommandLine line;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        if (argument == "--config" || argument == "--release-dir") {
            require(i + 1 < arguments.size(), "Missing CLI option value");
            QString& value = argument == "--config" ? line.configPath : line.releaseDir;
            require(value.isEmpty(), "Duplicate CLI option");
            value = arguments[++i];
        } else if (actions.contains(argument)) {
            require(line.action.isEmpty(), "Choose exactly one updater action");
            line.action = argument;
        } else {
            fail("Unknown updater argument: " + argument);
        }
    }
    // Both a config path and an action are required; --release-dir stays optional.
    require(!line.configPath.isEmpty() && !line.action.isEmpty(), usage);
    return line;
}

void writeResult(const QJsonObject& result) {
    // Compact JSON plus a newline keeps the result on one line, and the flush sends it out before
    // the process exits.
    const QByteArray line = QJsonDocument(result).toJson(QJsonDocument::Compact) + '\n';
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fflush(stdout);
}

// Qt's own warnings (TLS, network) must not interleave with the JSON event lines.
// Qt's chatter stays off the JSON output; a fatal message comes just before an
// abort and is the only clue to its cause, so it still reaches stderr.
void quietMessageHandler(QtMsgType type, const QMessageLogContext&, const QString& message) {
    // Non-fatal messages are dropped entirely.
    if (type != QtFatalMsg) return;
    const QByteArray text = message.toLocal8Bit();
    std::fprintf(stderr, "vrel-updater: fatal: %s\n", text.constData());
    std::fflush(stderr);
}

void installSignalHandlers() {
    // SA_RESTART lets system calls interrupted by SIGINT or SIGTERM resume instead of failing with
    // EINTR.
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

QString versionPath(const Config& config, const QString& version) {
    return config.install_root + "/versions/" + version;
}

QJsonObject perform(const CommandLine& line, Network& network) {
    const Config settings = config(line.configPath);
    prepareInstallRoot(settings);

    // The lock lives until perform returns or throws, so recovery, verification and any switch all
    // run while it is held.
    const InstallLock lock(settings.install_root);

    recoverActivation(settings);
    const QString active = activeVersion(settings.install_root, "current");
    // Rollback skips checking the active version, so a damaged active version does not block it;
    // the previous version is checked fully at 164 instead.
    if (line.action != "--rollback" && !active.isEmpty()) installed(settings, active, Verification::Full);

    if (line.action == "--verify-current") {
        require(line.releaseDir.isEmpty() && !active.isEmpty(),
                "--verify-current requires an active installed version and does not accept --release-dir");
        return {{"version", active}, {"install_path", versionPath(settings, active)}, {"verified", true}};
    }
    if (line.action == "--rollback") {
        require(line.releaseDir.isEmpty(), "--release-dir is not valid for rollback");
        const QString previous = activeVersion(settings.install_root, "previous");
        // If current and previous both name "1.2.0", there is nothing distinct to return to, so
        // this fails.
        require(!active.isEmpty() && !previous.isEmpty() && active != previous,
                "No distinct preserved version is available for rollback");
        installed(settings, previous, Verification::Full);
        checkCancel();
        switchVersion(settings, active, previous);
        return {{"version", previous}, {"install_path", versionPath(settings, previous)}, {"rolled_back", true}};
    }

    QNetworkAccessManager& manager = network.manager();
    const Release release = findRelease(manager, settings, line.releaseDir);
    const QString& version = release.manifest.version;
    if (line.action == "--check") {
        return {{"version", version},
                {"release", release.page},
                {"notes", release.notes},
                {"installed_version", active},
                {"update_available", active.isEmpty() || compareVersion(version, active) > 0}};
    }
    // Both download and install pass through here; the flag is reported as already_downloaded.
    const bool already = prepareRelease(manager, settings, release, active);
    if (line.action == "--download") {
        // canonicalFilePath is empty when the path does not exist, which the next check turns into
        // an error.
        const QString path = QFileInfo(versionPath(settings, version)).canonicalFilePath();
        require(!path.isEmpty(), "Preserved candidate path is unavailable");
        return {{"version", version}, {"download_path", path}, {"downloaded", true}, {"already_downloaded", already}};
    }
    // Installing the version that is already active skips the switch and reports updated false.
    const bool updated = version != active;
    if (updated) switchVersion(settings, active, version);
    return {{"version", version}, {"install_path", versionPath(settings, version)}, {"updated", updated}};
}

}  // namespace

int runUpdater(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    qInstallMessageHandler(quietMessageHandler);
    installSignalHandlers();
    ::umask(077);
    // Ended before any result is written, success or not.
    Network network;
    QJsonObject result;
    try {
        // Argument parsing runs inside the try block, so bad arguments also produce a JSON error
        // result.
        result = perform(parseArguments(QCoreApplication::arguments()), network);
    } catch (const std::exception& error) {
        network.end();
        writeResult(QJsonObject{{"error", QString::fromUtf8(error.what())}});
        return 1;
    }
    network.end();
    writeResult(result);
    return 0;
}

}  // namespace vrel_update
