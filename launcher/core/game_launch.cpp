// The game launch: the active asset directory is checked again before the
// runtime gets it; play starts the runtime detached, the end-to-end and
// restart-proof modes start it attached with a frame bound and watch it.
#include "core/launcher_window.hpp"
#include "core/launcher_window_impl.hpp"
#include "core/native_program.hpp"
#include "core/program_paths.hpp"

#include <QCheckBox>
#include <QFileInfo>
#include <QPushButton>
#include <QSpinBox>

namespace {

// Used when integrationFrameCount is unset or not numeric.
constexpr int DefaultIntegrationFrames = 3;
// Upper bound on the runtime's --frames value; a requested count outside 1..600 is refused rather
// than clamped.
constexpr int MaxIntegrationFrames = 600;

}  // namespace

// Binds a child process to three dynamic properties named by the caller. Standard error goes to
// the log; a failed start clears the running flag and busy state. On finish, the exit code and
// normal exit are recorded, and a non-zero code or a crash is reported. The process is captured by
// reference, so it must outlive these connections.
void Launcher::watchChild(QProcess& process, const char* running, const char* exitCode, const char* normalExit) {
    connect(&process, &QProcess::readyReadStandardError, this,
            [this, &process] { append(QString::fromUtf8(process.readAllStandardError())); });
    onFailedStart(process, [this, running](const QString& error) {
        setProperty(running, false);
        setBusy(false);
        failure(error, false);
    });
    connect(&process, &QProcess::finished, this,
            [this, running, exitCode, normalExit](int code, QProcess::ExitStatus status) {
                setProperty(running, false);
                setProperty(exitCode, code);
                setProperty(normalExit, status == QProcess::NormalExit);
                setBusy(false);
                if (code != 0 || status != QProcess::NormalExit)
                    failure(t("Native child failed; inspect the real operation log.",
                              "Yerel alt süreç başarısız; gerçek işlem günlüğünü inceleyin."),
                            false);
            });
}

void Launcher::launchGame() {
    // A background download keeps the window busy but still lets the game be launched.
    if (d->busy && !d->backgroundDownload) return;
    if (property("nativeRunning").toBool()) return;
    // Settings are saved first, except during a background download; if saving fails, nothing is
    // launched.
    if (!d->backgroundDownload && !saveSettings(true)) return;
    const QString program = nativeGame();
    const QString assets = d->config.value(u"assets").toString();
    if (!isNativeElf(program)) {
        failure(t("Select an executable native ELF matching this Linux host; Windows files and scripts are refused.",
                  "Bu Linux sistemiyle uyumlu çalıştırılabilir yerel ELF seçin; Windows dosyaları ve betikler "
                  "reddedilir."),
                false);
        return;
    }
    if (assets.isEmpty()) {
        failure(t("Import and validate assets first.", "Önce varlıkları aktarın ve doğrulayın."), false);
        return;
    }
    // Set before the asynchronous validation so that repeated clicks return early above. During a
    // download only the launch button is disabled, not the whole window.
    setProperty("nativeRunning", true);
    if (d->backgroundDownload)
        d->launchButton->setEnabled(false);
    else
        setBusy(true);
    setProperty("nativeExecutable", QFileInfo(program).canonicalFilePath());
    append(
        t("Validating active asset hashes before launching…", "Başlatmadan önce etkin varlık özetleri doğrulanıyor…"));

    // Values come from the spin boxes and check boxes registered under these keys.
    auto number = [this](const char* key) { return QString::number(d->spins.value(QLatin1StringView(key))->value()); };
    auto checked = [this](const char* key) { return d->checks.value(QLatin1StringView(key))->isChecked(); };
    QStringList arguments{
        QStringLiteral("--game-dir"),    assets,
        QStringLiteral("--width"),       number("width"),
        QStringLiteral("--height"),      number("height"),
        QStringLiteral("--vsync"),       checked("vsync") ? QStringLiteral("on") : QStringLiteral("off"),
        QStringLiteral("--frame-limit"), number("frame_limit")};
    arguments << d->quality->arguments();
    arguments << (checked("fullscreen") ? QStringLiteral("--fullscreen") : QStringLiteral("--windowed"));

    const QString root = property("integrationRoot").toString();
    if (!root.isEmpty()) {
        const QVariant requested = property("integrationFrameCount");
        bool numeric = false;
        int frames = requested.toInt(&numeric);
        // A non-numeric or missing request falls back to 3 frames. A numeric 0 or 700 is refused
        // instead, and the running flag and busy state are undone first.
        if (!requested.isValid() || !numeric) frames = DefaultIntegrationFrames;
        if (frames < 1 || frames > MaxIntegrationFrames) {
            setProperty("nativeRunning", false);
            setBusy(false);
            failure(t("Integration frame cap must be between 1 and 600.",
                      "Bütünleştirme kare sınırı 1 ile 600 arasında olmalıdır."),
                    false);
            return;
        }
        setProperty("nativeFrames", frames);
        ++d->integrationLaunches;
        // The first integration launch writes native.ppm and native.json, and the second writes
        // native-2.ppm and native-2.json, so a later run never overwrites an earlier run's
        // artifacts.
        const QString suffix = d->integrationLaunches == 1 ? QString() : u'-' + QString::number(d->integrationLaunches);
        const QString capture = root + QStringLiteral("/native") + suffix + QStringLiteral(".ppm");
        const QString report = root + QStringLiteral("/native") + suffix + QStringLiteral(".json");
        setProperty("nativeCapturePath", capture);
        setProperty("nativeDiagnosticsPath", report);
        arguments << QStringLiteral("--frames") << QString::number(frames) << QStringLiteral("--capture") << capture
                  << QStringLiteral("--diagnostics-json") << report;
    }
    // The start is deferred to validateAsync's callback. Program and arguments are captured by
    // value because this method returns before the callback runs.
    validateAsync(assets, [this, program, arguments] { startGame(program, arguments); });
}

void Launcher::startGame(const QString& program, const QStringList& arguments) {
    showTitleArtwork(d->config.value(u"assets").toString());
    const QString directory = QFileInfo(program).absolutePath();
    // In normal play the process is started detached and not followed, so the running flag and
    // busy state are cleared at once, whether or not the start succeeded.
    if (property("integrationRoot").toString().isEmpty()) {
        QProcess detached;
        detached.setProgram(program);
        detached.setArguments(arguments);
        detached.setProcessEnvironment(nativeEnvironment(program));
        detached.setWorkingDirectory(directory);
        qint64 pid = 0;
        const bool started = detached.startDetached(&pid);
        setProperty("nativeRunning", false);
        setBusy(false);
        if (!started) {
            failure(detached.errorString(), false);
            return;
        }
        append(t("Native game process started, PID ", "Yerel oyun süreci başlatıldı, PID ") + QString::number(pid));
        return;
    }
    // In integration mode the child stays attached as gameProcess. Unlike the detached path, the
    // running flag and busy state are not cleared here.
    d->gameProcess.setProgram(program);
    d->gameProcess.setArguments(arguments);
    d->gameProcess.setProcessEnvironment(nativeEnvironment(program));
    d->gameProcess.setWorkingDirectory(directory);
    d->gameProcess.start(QIODevice::ReadWrite);
}
