// The graphics probe client: what the runtime reports for each renderer is
// the only thing that unlocks a quality choice, so its output is read
// strictly and every failure is recorded per renderer.
#include "core/graphics_probe.hpp"

#include "core/launcher_window.hpp"
#include "core/launcher_window_impl.hpp"
#include "core/native_program.hpp"
#include "core/program_paths.hpp"

#include <QFileInfo>
#include <QJsonDocument>
#include <QPlainTextEdit>

namespace {

// File-scope limits that setGraphicsProbeLimits can change: the timeout is read when a run starts,
// and the grace when the timeout fires.
int probeTimeoutMs = GraphicsProbeTimeoutMs;
int probeKillGraceMs = GraphicsProbeKillGraceMs;

}  // namespace

// The values are stored as given, without range checks.
void setGraphicsProbeLimits(int timeoutMs, int killGraceMs) {
    probeTimeoutMs = timeoutMs;
    probeKillGraceMs = killGraceMs;
}

// The result starts from the first renderer's report, or an empty object when that renderer has no
// entry, and carries every run under "backends". Only the first renderer's failure sets "error";
// for example, if OpenGL was first and failed while Vulkan worked, the error is OpenGL's.
QJsonObject combinedCapabilities(const QJsonObject& results, const QString& firstRenderer) {
    const QJsonObject first = results.value(firstRenderer).toObject();
    QJsonObject combined = first.value(u"report").toObject();
    combined.insert(QStringLiteral("backends"), results);
    if (!first.value(u"available").toBool()) combined.insert(QStringLiteral("error"), first.value(u"error").toString());
    return combined;
}

// These connections are made once and serve every run; startGraphicsProbe resets the per-run
// state.
void Launcher::connectProbe() {
    d->probeTimeout.setSingleShot(true);
    connect(&d->probeProcess, &QProcess::readyReadStandardOutput, this, [this] {
        const QByteArray chunk = d->probeProcess.readAllStandardOutput();
        // A chunk that would push the total past 2 MiB is dropped, and the child is asked to stop.
        // Any chunk that still arrives afterwards is checked against the same cap.
        if (chunk.size() + d->probeOutput.size() > MaxGraphicsProbeOutput) {
            d->probeError = t("Native graphics capability output exceeded 2 MiB.",
                              "Yerel grafik yetenek çıktısı 2 MiB sınırını aştı.");
            d->probeProcess.terminate();
            return;
        }
        d->probeOutput.append(chunk);
    });
    connect(&d->probeProcess, &QProcess::readyReadStandardError, this,
            [this] { append(QString::fromUtf8(d->probeProcess.readAllStandardError())); });
    connect(&d->probeProcess, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        // Only a failed start is handled here; crashes and timeouts reach graphicsProbeFinished
        // through finished.
        if (error != QProcess::FailedToStart) return;
        d->probeError = d->probeProcess.errorString();
        // QProcess still cleans up the failed start after this signal, which
        // would tear down a next run started from inside it: finish the run
        // once the signal has returned.
        const unsigned generation = d->probeGeneration;
        // The generation check drops this deferred finish if another run has started in the
        // meantime.
        QTimer::singleShot(0, this, [this, generation] {
            if (generation == d->probeGeneration) graphicsProbeFinished(-1, QProcess::CrashExit);
        });
    });
    connect(&d->probeProcess, &QProcess::finished, this,
            [this](int exitCode, QProcess::ExitStatus status) { graphicsProbeFinished(exitCode, status); });
    // The timeout first asks the child to stop, then kills it after the grace period if the same
    // run is still alive.
    connect(&d->probeTimeout, &QTimer::timeout, this, [this] {
        d->probeError = t("Native graphics initialization timed out.", "Yerel grafik başlatması zaman aşımına uğradı.");
        d->probeProcess.terminate();
        const unsigned generation = d->probeGeneration;
        QTimer::singleShot(probeKillGraceMs, this, [this, generation] {
            if (generation == d->probeGeneration && d->probeProcess.state() != QProcess::NotRunning)
                d->probeProcess.kill();
        });
    });
}

// Earlier capabilities are cleared first, so a failed or refused probe never leaves quality
// controls unlocked from a previous result.
void Launcher::probeGraphics() {
    if (d->busy) return;
    d->quality->setCapabilities(QJsonObject());
    setProperty("graphicsCapabilities", QJsonObject());
    setProperty("graphicsProbeError", QString());
    d->probeProgram = nativeGame();
    if (!isNativeElf(d->probeProgram)) {
        const QString message = t("Select an executable native game ELF before probing its actual graphics pipelines.",
                                  "Gerçek grafik işleme hatlarını yoklamadan önce çalıştırılabilir yerel oyun ELF "
                                  "seçin.");
        d->quality->setCapabilities(QJsonObject{{QStringLiteral("error"), message}});
        setProperty("graphicsProbeError", message);
        append(message);
        return;
    }
    // The current quality selection decides which renderer is probed first; the other one follows
    // in graphicsProbeFinished.
    d->probeFirst = d->quality->renderer();
    d->probeCapabilities = QJsonObject();
    setBusy(true);
    setProperty("graphicsProbeRunning", true);
    append(
        t("Probing actual native OpenGL and Vulkan initialization; hardware extensions alone do not enable "
          "controls.",
          "Gerçek yerel OpenGL ve Vulkan başlatması yoklanıyor; yalnızca donanım uzantıları denetimleri "
          "etkinleştirmez."));
    startGraphicsProbe(d->probeFirst);
}

void Launcher::startGraphicsProbe(const QString& renderer) {
    // Each run gets a new generation, so timers left over from the previous run see a mismatch and
    // do nothing.
    ++d->probeGeneration;
    d->probeRenderer = renderer;
    d->probeError.clear();
    d->probeOutput.clear();
    d->probeProcess.setProgram(d->probeProgram);
    d->probeProcess.setProcessEnvironment(nativeEnvironment(d->probeProgram));
    // Quality is fixed at "original" with every ray-tracing option off, so each run tests only the
    // renderer's basic initialization.
    d->probeProcess.setArguments(
        {QStringLiteral("--graphics-capabilities"), QStringLiteral("--renderer"), renderer, QStringLiteral("--quality"),
         QStringLiteral("original"), QStringLiteral("--rt-reflections"), QStringLiteral("off"),
         QStringLiteral("--rt-shadows"), QStringLiteral("off"), QStringLiteral("--rt-gi"), QStringLiteral("off")});
    d->probeProcess.setWorkingDirectory(QFileInfo(d->probeProgram).absolutePath());
    // The timer starts before the process, so a start that hangs is also covered.
    d->probeTimeout.start(probeTimeoutMs);
    d->probeProcess.start(QIODevice::ReadWrite);
}

void Launcher::graphicsProbeFinished(int exitCode, QProcess::ExitStatus status) {
    d->probeTimeout.stop();
    // Remaining output is drained under the same 2 MiB cap. On overflow it is discarded, and an
    // error already set is kept.
    const QByteArray rest = d->probeProcess.readAllStandardOutput();
    if (rest.size() + d->probeOutput.size() > MaxGraphicsProbeOutput) {
        if (d->probeError.isEmpty())
            d->probeError = t("Native graphics capability output exceeded 2 MiB.",
                              "Yerel grafik yetenek çıktısı 2 MiB sınırını aştı.");
    } else {
        d->probeOutput.append(rest);
    }
    const QString errorText = QString::fromUtf8(d->probeProcess.readAllStandardError()).trimmed();
    if (!errorText.isEmpty()) append(errorText);

    QJsonParseError parse{};
    const QJsonDocument document = QJsonDocument::fromJson(d->probeOutput, &parse);
    const QJsonObject report = document.object();
    // Every condition must hold. schema_version must be the number 1: a string "1" gives toInt 0,
    // and 1.5 fails the double comparison. The report must also name the renderer that was
    // actually requested.
    const bool available = !d->cancelRequested && d->probeError.isEmpty() && exitCode == 0 &&
                           status == QProcess::NormalExit && parse.error == QJsonParseError::NoError &&
                           document.isObject() && report.value(u"schema_version").toInt() == 1 &&
                           report.value(u"schema_version").toDouble() == 1.0 &&
                           report.value(u"renderer").toString() == d->probeRenderer &&
                           report.value(u"capabilities").isObject() && !report.contains(u"error");
    QString error = d->probeError;
    // The first applicable reason wins: cancellation, then the report's own error string, then the
    // child's standard error, then a generic message.
    if (error.isEmpty() && !available) {
        if (d->cancelRequested)
            error = t("Graphics probe cancelled.", "Grafik yoklaması iptal edildi.");
        else if (report.value(u"error").isString())
            error = report.value(u"error").toString();
        else if (!errorText.isEmpty())
            error = errorText;
        else
            error = t("Native backend initialization failed or returned invalid capability JSON.",
                      "Yerel arka uç başlatması başarısız veya geçersiz yetenek JSON'u döndürdü.");
    }
    if (available) error.clear();
    d->probeCapabilities.insert(d->probeRenderer, QJsonObject{{QStringLiteral("available"), available},
                                                              {QStringLiteral("error"), error},
                                                              {QStringLiteral("report"), report}});
    // After the first renderer, the other one runs: OpenGL is followed by Vulkan, and any other
    // name by OpenGL. Cancelling skips the second run. This call happens inside the finished
    // handler, which is why failed starts are finished from a deferred timer.
    if (!d->cancelRequested && d->probeCapabilities.size() == 1) {
        startGraphicsProbe(d->probeRenderer == u"opengl" ? QStringLiteral("vulkan") : QStringLiteral("opengl"));
        return;
    }
    // Results are published only after both runs, or after a cancelled first run, and only then is
    // the window released from busy.
    const QJsonObject combined = combinedCapabilities(d->probeCapabilities, d->probeFirst);
    setProperty("graphicsProbeRunning", false);
    setProperty("graphicsCapabilities", combined);
    setProperty("graphicsProbeError", combined.value(u"error").toString());
    d->quality->setCapabilities(combined);
    d->hardwareView->appendPlainText(QString::fromUtf8(QJsonDocument(combined).toJson(QJsonDocument::Indented)));
    setBusy(false);
}
