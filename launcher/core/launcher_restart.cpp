// The verified restart: the launcher of the re-verified active version takes
// over; in the end-to-end mode it runs as a watched child that proves the
// restart by launching the game once and recording what it did.
#include "core/launcher_config.hpp"
#include "core/launcher_window.hpp"
#include "core/launcher_window_impl.hpp"
#include "core/native_program.hpp"
#include "core/program_paths.hpp"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>

namespace {

// Frame count passed to the proof game run through the integrationFrameCount property.
constexpr int RestartProofFrames = 150;
// The watch timer polls every 10 ms for a failed launch.
constexpr int RestartWatchMs = 10;

}  // namespace

void Launcher::launchVerifiedLauncher(const QString& installPath) {
    // Canonical versions directory. It is empty when install_root has no existing versions
    // directory, and an empty value fails the check below.
    const QString versions =
        QFileInfo(d->config.value(u"install_root").toString() + QStringLiteral("/versions")).canonicalFilePath();
    const QString program = installPath + QStringLiteral("/bin/vrel-launcher");
    // installPath must lie inside versions. With versions at /k/versions, /k/versions/2 passes,
    // but /k/versions2/x fails because of the required trailing slash.
    if (versions.isEmpty() || !installPath.startsWith(versions + u'/') || !isNativeElf(program)) {
        failure(t("Install a verified managed native release before restarting its launcher.",
                  "Başlatıcıyı yeniden başlatmadan önce doğrulanmış yönetilen yerel yayın yükleyin."),
                false);
        return;
    }
    // Without integrationRoot this is a normal restart: the new launcher starts detached and this
    // one quits. If the start fails, this launcher stays open and reports the error.
    const QString root = property("integrationRoot").toString();
    if (root.isEmpty()) {
        QProcess detached;
        detached.setProgram(program);
        detached.setWorkingDirectory(installPath);
        detached.setProcessEnvironment(nativeEnvironment(program));
        if (!detached.startDetached()) {
            failure(detached.errorString(), false);
            return;
        }
        QCoreApplication::quit();
        return;
    }
    // With integrationRoot set, the new launcher runs as a child that receives
    // --integration-restart and the root.
    setBusy(true);
    setProperty("restartRunning", true);
    d->restartProcess.setProgram(program);
    d->restartProcess.setArguments({QStringLiteral("--integration-restart"), root});
    d->restartProcess.setWorkingDirectory(installPath);
    d->restartProcess.setProcessEnvironment(nativeEnvironment(program));
    d->restartProcess.start(QIODevice::ReadWrite);
}

void Launcher::restartProof(const QString& root) {
    // Snapshots the loaded config and the selected game before launch. The lambda captures them by
    // value so the proof can set them beside d->config at exit.
    const QJsonObject loaded = d->config;
    const QString gameField = d->fields.value(QStringLiteral("executable"))->text();
    const QString selected = QFileInfo(nativeGame()).canonicalFilePath();
    const QString artefacts = root + QStringLiteral("/restarted-native");
    // Both the artefact directory and the PNG grab of the window must succeed, or the process
    // exits with 1.
    if (!QDir().mkpath(artefacts) || !grab().save(root + QStringLiteral("/restarted.png"), "PNG")) {
        QCoreApplication::exit(1);
        return;
    }
    setProperty("integrationRoot", artefacts);
    setProperty("integrationFrameCount", RestartProofFrames);
    connect(
        &d->gameProcess, &QProcess::finished, this,
        [this, root, loaded, gameField, selected](int exitCode, QProcess::ExitStatus status) {
            const QJsonObject native{
                {QStringLiteral("executable"), property("nativeExecutable").toString()},
                {QStringLiteral("normal_exit"), status == QProcess::NormalExit},
                {QStringLiteral("exit_code"), exitCode},
                {QStringLiteral("frames"), property("nativeFrames").toInt()},
                {QStringLiteral("diagnostics"), property("nativeDiagnosticsPath").toString()},
                {QStringLiteral("capture"), property("nativeCapturePath").toString()},
            };
            const QJsonObject proof{
                {QStringLiteral("executable"), QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath()},
                {QStringLiteral("loaded_config"), loaded},
                {QStringLiteral("config"), d->config},
                {QStringLiteral("game_field"), gameField},
                {QStringLiteral("selected_game"), selected},
                {QStringLiteral("native"), native},
            };
            const bool written = saveJson(root + QStringLiteral("/restarted.json"), proof).isEmpty();
            // Exits with 0 only when the game exited normally with code 0 and the proof JSON was
            // written.
            QCoreApplication::exit(exitCode == 0 && status == QProcess::NormalExit && written ? 0 : 1);
        });
    auto* watch = new QTimer(this);
    connect(watch, &QTimer::timeout, this, [this, watch] {
        // Ends the wait with exit 1 once no operation is busy and an operation error has been
        // recorded.
        if (!d->busy && !property("operationError").toString().isEmpty()) {
            watch->stop();
            QCoreApplication::exit(1);
        }
    });
    watch->start(RestartWatchMs);
    // The click runs the same path a user would. If no game is running right after it, the proof
    // fails at once.
    d->launchButton->click();
    if (!property("nativeRunning").toBool()) QCoreApplication::exit(1);
}
