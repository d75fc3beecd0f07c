// The updater client: every release operation is one run of vrel-updater,
// whose progress events are checked before they touch the window and whose
// result paths are resolved here before any setting changes.
#include "core/updater_client.hpp"

#include "core/launcher_window.hpp"
#include "core/launcher_window_impl.hpp"
#include "core/native_program.hpp"
#include "core/program_paths.hpp"

#include <QCheckBox>
#include <QFileInfo>
#include <QJsonDocument>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QTimer>

#include <cmath>

namespace {

// JSON numbers arrive as doubles. Only finite whole values pass, so 1024 passes, while 1.5,
// infinity or the string "1024" fail.
bool integral(const QJsonValue& value) {
    if (!value.isDouble()) return false;
    const double number = value.toDouble();
    return std::isfinite(number) && std::floor(number) == number;
}

// Pairs a stage name the updater reports with its English and Turkish display text.
struct Stage {
    const char* name;
    const char* english;
    const char* turkish;
};

// Only these three stage names drive the progress display. Any other stage event is logged as its
// raw line.
constexpr Stage Stages[] = {
    {"verify", "Verifying signed package and files…", "İmzalı paket ve dosyalar doğrulanıyor…"},
    {"extract", "Extracting verified native package…", "Doğrulanmış yerel paket çıkarılıyor…"},
    {"preserve", "Preserving authenticated native version…", "Kimliği doğrulanmış yerel sürüm saklanıyor…"},
};

// canonicalFilePath resolves symbolic links and returns an empty string for a path that does not
// exist, so an empty result means missing.
QString canonical(const QString& path) {
    return QFileInfo(path).canonicalFilePath();
}

}  // namespace

// Stores the counts in received and total only when the event passes; a rejected event leaves both
// untouched. The event needs exactly three keys, total within 1..MaxUpdatePackageBytes and
// received within 0..total. A negative total means nothing was accepted yet. After that the total
// must stay fixed and received must not go back. After 100 of 500, 300 of 500 passes, but 50 of
// 500 or 300 of 600 fails.
bool acceptProgress(const QJsonObject& event, qint64& received, qint64& total) {
    if (event.size() != 3) return false;
    const QJsonValue receivedValue = event.value(u"received_bytes");
    const QJsonValue totalValue = event.value(u"total_bytes");
    if (!integral(receivedValue) || !integral(totalValue)) return false;
    const double newTotal = totalValue.toDouble();
    const double newReceived = receivedValue.toDouble();
    if (newTotal < 1 || newTotal > static_cast<double>(MaxUpdatePackageBytes)) return false;
    if (newReceived < 0 || newReceived > newTotal) return false;
    if (total >= 0 && (static_cast<qint64>(newTotal) != total || static_cast<qint64>(newReceived) < received))
        return false;
    received = static_cast<qint64>(newReceived);
    total = static_cast<qint64>(newTotal);
    return true;
}

// Stdout is collected whole for the final JSON result, stderr is split into lines for events, and
// finished goes to updateFinished. The failed-start callback flushes stderr and clears the
// background download flag. It keeps the window busy only while the native program runs, then
// reports the error.
void Launcher::connectUpdater() {
    connect(&d->updaterProcess, &QProcess::readyReadStandardOutput, this, [this] { takeUpdaterOutput(); });
    connect(&d->updaterProcess, &QProcess::readyReadStandardError, this, [this] { consumeUpdateError(false); });
    onFailedStart(d->updaterProcess, [this](const QString& error) {
        consumeUpdateError(true);
        d->backgroundDownload = false;
        setBusy(property("nativeRunning").toBool());
        failure(error, d->quietUpdate);
    });
    connect(&d->updaterProcess, &QProcess::finished, this,
            [this](int exitCode, QProcess::ExitStatus status) { updateFinished(exitCode, status); });
}

void Launcher::takeUpdaterOutput() {
    // Reading before the cut check keeps the pipe draining after a cut without keeping anything.
    const QByteArray chunk = d->updaterProcess.readAllStandardOutput();
    if (chunk.isEmpty() || d->updaterOutputCut) return;
    if (d->updaterOutput.size() + chunk.size() <= MaxUpdaterOutput) {
        d->updaterOutput.append(chunk);
        return;
    }
    // Whatever it printed, an updater past the bound is cut off and its run
    // counts as cancelled.
    d->updaterOutputCut = true;
    d->cancelRequested = true;
    d->updaterProcess.terminate();
    append(t("Updater output exceeded safety limit.", "Güncelleyici çıktısı güvenlik sınırını aştı."));
}

// The steps run in order: refuse while busy, save settings, require repository and trusted_key,
// require a native updater ELF, then write the config file. Any failing step returns before the
// per-run buffers and counters are reset.
void Launcher::runUpdate(const QString& operation, bool quiet) {
    if (d->busy) return;
    if (!saveSettings(!quiet)) return;
    d->quietUpdate = quiet;
    if (d->config.value(u"repository").toString().isEmpty() || d->config.value(u"trusted_key").toString().isEmpty()) {
        failure(t("Updates are unconfigured: set your real owner/repository and pinned Ed25519 PEM public key in "
                  "Settings. No release URL or trust key is assumed.",
                  "Güncellemeler yapılandırılmadı: Ayarlar'da gerçek sahip/depo ve sabitlenmiş Ed25519 PEM açık "
                  "anahtarını girin. Yayın adresi veya güven anahtarı varsayılmaz."),
                quiet);
        return;
    }
    const QString updater = d->config.value(u"updater").toString();
    if (!isNativeElf(updater)) {
        failure(t("Native vrel-updater ELF is missing or incompatible.", "Yerel vrel-updater ELF eksik veya uyumsuz."),
                quiet);
        return;
    }
    QString configFile;
    if (!writeUpdaterConfig(configFile)) return;

    d->updateOperation = operation;
    d->updaterOutput.clear();
    d->updaterOutputCut = false;
    d->updaterLine.clear();
    d->updaterLineCut = false;
    // -1 tells acceptProgress that no progress event has been accepted yet in this run.
    d->downloadReceived = -1;
    d->downloadTotal = -1;
    const bool download = operation == u"--download";
    d->backgroundDownload = download;
    // The resolved current and previous paths are recorded so updateDownloaded can require that
    // the download changed neither.
    if (download) {
        const QString root = d->config.value(u"install_root").toString();
        d->currentBefore = canonical(root + QStringLiteral("/current"));
        d->previousBefore = canonical(root + QStringLiteral("/previous"));
    }
    setBusy(true);
    if (download) {
        // A 0..0 range shows a busy bar until the first valid progress event sets a real range.
        d->progress->setRange(0, 0);
        d->progress->setValue(0);
        d->progress->setAccessibleDescription(
            t("Waiting for authenticated package download.", "Kimliği doğrulanmış paket indirmesi bekleniyor."));
    }
    append(t("Updater operation: ", "Güncelleyici işlemi: ") + operation);

    QStringList arguments{QStringLiteral("--config"), configFile, operation};
    const QString offline = d->fields.value(QStringLiteral("offline_release"))->text().trimmed();
    // A non-empty offline release directory goes to every operation except rollback and
    // verify-current.
    if (operation != u"--rollback" && operation != u"--verify-current" && !offline.isEmpty())
        arguments << QStringLiteral("--release-dir") << offline;
    d->updaterProcess.setProcessEnvironment(nativeEnvironment(updater));
    d->updaterProcess.start(updater, arguments, QIODevice::ReadWrite);
}

// Each newline-ended stderr line goes to updateErrorLine. A line reaching MaxUpdaterErrorLine
// bytes is logged once with a marker. Its remaining bytes up to the next newline are dropped and
// never parsed. With final set, a trailing unterminated line is handled too, and the line state is
// reset.
void Launcher::consumeUpdateError(bool final) {
    const QByteArray chunk = d->updaterProcess.readAllStandardError();
    for (const char byte : chunk) {
        if (byte == '\n') {
            if (!d->updaterLineCut) updateErrorLine(d->updaterLine);
            d->updaterLine.clear();
            d->updaterLineCut = false;
        } else if (!d->updaterLineCut) {
            if (d->updaterLine.size() < MaxUpdaterErrorLine) {
                d->updaterLine.append(byte);
            } else {
                append(QString::fromUtf8(d->updaterLine) +
                       t(" [stderr line truncated]", " [stderr satırı kısaltıldı]"));
                d->updaterLine.clear();
                d->updaterLineCut = true;
            }
        }
    }
    if (!final) return;
    if (!d->updaterLineCut && !d->updaterLine.isEmpty()) updateErrorLine(d->updaterLine);
    d->updaterLine.clear();
    d->updaterLineCut = false;
}

// During --download or --install, a valid download_progress event sets the bar's range and text.
// An update_stage event with exactly two keys and a known name puts the bar in busy mode with that
// stage's text. An invalid progress event logs a notice instead of itself. Any other non-empty
// line, including non-JSON text, is logged as it stands.
void Launcher::updateErrorLine(const QByteArray& line) {
    const QJsonObject event = QJsonDocument::fromJson(line).object();
    const QString name = event.value(u"event").toString();
    if (d->updateOperation == u"--download" || d->updateOperation == u"--install") {
        if (name == u"download_progress") {
            if (!acceptProgress(event, d->downloadReceived, d->downloadTotal)) {
                append(t("Invalid updater progress ignored.", "Geçersiz güncelleyici ilerlemesi yok sayıldı."));
                return;
            }
            const QString text = t("Downloading: ", "İndiriliyor: ") + QString::number(d->downloadReceived) +
                                 QStringLiteral(" / ") + QString::number(d->downloadTotal) + t(" bytes", " bayt");
            // A progress bar holds int values; the package limit fits.
            d->progress->setRange(0, static_cast<int>(d->downloadTotal));
            d->progress->setValue(static_cast<int>(d->downloadReceived));
            d->progress->setFormat(text);
            d->progress->setTextVisible(true);
            d->progress->setAccessibleName(t("Signed package download progress", "İmzalı paket indirme ilerlemesi"));
            d->progress->setAccessibleDescription(text);
            return;
        }
        if (name == u"update_stage" && event.size() == 2) {
            const QString stage = event.value(u"stage").toString();
            for (const Stage& known : Stages) {
                if (stage != QLatin1StringView(known.name)) continue;
                const QString text = t(known.english, known.turkish);
                d->progress->setRange(0, 0);
                d->progress->setFormat(text);
                d->progress->setTextVisible(true);
                d->progress->setAccessibleName(t("Updater verification stage", "Güncelleyici doğrulama aşaması"));
                d->progress->setAccessibleDescription(text);
                append(text);
                return;
            }
        }
    }
    if (!line.isEmpty()) append(QString::fromUtf8(line));
}

// Remaining stdout and stderr are drained first, so buffered output counts. A cancelled run only
// refreshes status. Otherwise a nonzero exit, an abnormal exit, unparsable or non-object output,
// or an "error" key fails the run, showing that error when it is a string. A successful result is
// logged compactly and passed to its operation's handler.
void Launcher::updateFinished(int exitCode, QProcess::ExitStatus status) {
    takeUpdaterOutput();
    consumeUpdateError(true);
    d->backgroundDownload = false;
    setBusy(property("nativeRunning").toBool());
    if (d->cancelRequested) {
        append(t("Updater cancelled; consult operation log for activation status.",
                 "Güncelleyici iptal edildi; etkinleştirme durumunu işlem günlüğünden inceleyin."));
        refreshStatus();
        return;
    }
    QJsonParseError parse{};
    const QJsonDocument document = QJsonDocument::fromJson(d->updaterOutput, &parse);
    const QJsonObject result = document.object();
    if (exitCode != 0 || status != QProcess::NormalExit || parse.error != QJsonParseError::NoError ||
        !document.isObject() || result.contains(u"error")) {
        failure(result.value(u"error").isString() ? result.value(u"error").toString()
                                                  : t("Updater failed or returned invalid JSON.",
                                                      "Güncelleyici başarısız veya geçersiz JSON döndürdü."),
                d->quietUpdate);
        return;
    }
    append(QString::fromUtf8(QJsonDocument(result).toJson(QJsonDocument::Compact)));
    if (d->updateOperation == u"--check")
        updateChecked(result);
    else if (d->updateOperation == u"--download")
        updateDownloaded(result);
    else if (d->updateOperation == u"--install" || d->updateOperation == u"--rollback")
        updateActivated(result);
    else if (d->updateOperation == u"--verify-current")
        updateVerified(result);
}

// A check result needs a boolean update_available and string version and notes. Release is
// optional and shows as an empty line when absent.
void Launcher::updateChecked(const QJsonObject& result) {
    if (!result.value(u"update_available").isBool() || !result.value(u"version").isString() ||
        !result.value(u"notes").isString()) {
        failure(t("Updater check response is missing required fields.", "Güncelleme yanıtında gerekli alanlar eksik."),
                d->quietUpdate);
        return;
    }
    d->releaseNotes->setPlainText(t("Release: ", "Yayın: ") + result.value(u"version").toString() + u'\n' +
                                  result.value(u"release").toVariant().toString() + QStringLiteral("\n\n") +
                                  result.value(u"notes").toString());
    if (!result.value(u"update_available").toBool()) {
        append(t("No newer signed release found.", "Daha yeni imzalı yayın bulunamadı."));
        return;
    }
    auto checked = [this](const char* key) { return d->checks.value(QLatin1StringView(key))->isChecked(); };
    // Auto-install comes first, then background download, then a notice. Each run starts from a
    // zero-delay timer, so the finished handler returns first. The options and busy flag are read
    // again when the timer fires.
    if (checked("auto_install")) {
        QTimer::singleShot(0, this, [this, checked] {
            if (!d->busy && checked("auto_install")) runUpdate(QStringLiteral("--install"), true);
        });
    } else if (checked("background_downloads")) {
        QTimer::singleShot(0, this, [this, checked] {
            if (!d->busy && !checked("auto_install") && checked("background_downloads"))
                runUpdate(QStringLiteral("--download"), true);
        });
    } else if (checked("notify_updates") && property("integrationRoot").toString().isEmpty()) {
        QMessageBox::information(this, t("Native update available", "Yerel güncelleme mevcut"),
                                 t("A signed native release is available. See Updates for notes and install when "
                                   "ready.",
                                   "İmzalı yerel yayın mevcut. Notlar için Güncellemeler'e bakın ve hazır "
                                   "olduğunuzda yükleyin."));
    }
}

// The result needs exactly four keys, and version must be one path component: not empty, ".",
// "..", or containing a slash or backslash. Downloaded must be true. download_path must already be
// canonical, not a link, and equal to the resolved versions directory plus "/" plus version. For
// example, 2.1 must be reported at exactly <resolved versions>/2.1.
void Launcher::updateDownloaded(const QJsonObject& result) {
    const QString root = d->config.value(u"install_root").toString();
    const QString version = result.value(u"version").toString();
    const QString path = result.value(u"download_path").toString();
    const QString versions = canonical(root + QStringLiteral("/versions"));
    bool accepted = result.size() == 4 && result.value(u"version").isString() && !version.isEmpty() &&
                    version != u"." && version != u".." && !version.contains(u'/') && !version.contains(u'\\') &&
                    result.value(u"download_path").isString() && result.value(u"downloaded").isBool() &&
                    result.value(u"downloaded").toBool() && result.value(u"already_downloaded").isBool();
    accepted = accepted && !versions.isEmpty() && canonical(path) == versions + u'/' + version &&
               path == canonical(path) && !QFileInfo(path).isSymLink();
    // Current and previous must still resolve to the paths recorded in runUpdate.
    accepted = accepted && canonical(root + QStringLiteral("/current")) == d->currentBefore &&
               canonical(root + QStringLiteral("/previous")) == d->previousBefore;
    // All three programs must be native ELF files inside the candidate.
    for (const char* program : {"/bin/dorsac-kestavo", "/bin/vrel-launcher", "/bin/vrel-updater"})
        accepted = accepted && isNativeElf(path + QLatin1StringView(program));
    if (!accepted) {
        failure(t("Updater download response did not identify a complete immutable native candidate.",
                  "Güncelleyici indirme yanıtı eksiksiz değişmez yerel adayı tanımlamadı."),
                d->quietUpdate);
        return;
    }
    const QString message = t("Signed native release ready to install: ", "İmzalı yerel yayın yüklemeye hazır: ") +
                            version +
                            t(". Download did not activate it; current version and history are unchanged.",
                              ". İndirme etkinleştirmedi; geçerli sürüm ve geçmiş değişmedi.");
    append(message);
    refreshStatus();
    if (d->checks.value(QStringLiteral("notify_updates"))->isChecked() &&
        property("integrationRoot").toString().isEmpty())
        QMessageBox::information(this, t("Native download ready", "Yerel indirme hazır"), message);
}

// An install or rollback is accepted only when install_path resolves to the same directory as
// current and holds native launcher and updater ELFs. This failure shows even for quiet runs. The
// updater and executable fields are then pointed into that directory and saved. A failed save
// stops before the probe and the completion message.
void Launcher::updateActivated(const QJsonObject& result) {
    if (!result.value(u"version").isString() || !result.value(u"install_path").isString()) {
        failure(t("Updater activation response is missing required fields.",
                  "Güncelleyici etkinleştirme yanıtında alanlar eksik."),
                d->quietUpdate);
        return;
    }
    const QString installed = canonical(result.value(u"install_path").toString());
    const QString current = canonical(d->config.value(u"install_root").toString() + QStringLiteral("/current"));
    if (installed.isEmpty() || installed != current || !isNativeElf(installed + QStringLiteral("/bin/vrel-launcher")) ||
        !isNativeElf(installed + QStringLiteral("/bin/vrel-updater"))) {
        failure(t("Activated release is missing its native launcher/updater or differs from current.",
                  "Etkin yayın yerel başlatıcı/güncelleyici içermiyor veya geçerli sürümden farklı."),
                false);
        return;
    }
    record(d->updateOperation, result.value(u"version").toString());
    d->fields.value(QStringLiteral("updater"))->setText(installed + QStringLiteral("/bin/vrel-updater"));
    d->fields.value(QStringLiteral("executable"))->setText(installed + QStringLiteral("/bin/dorsac-kestavo"));
    if (!saveSettings(true)) return;
    if (property("integrationRoot").toString().isEmpty())
        QTimer::singleShot(0, this, [this] {
            if (!d->busy) probeGraphics();
        });
    append(
        t("Activation complete. New launches use the managed version; running processes, settings and original "
          "assets are preserved.",
          "Etkinleştirme tamamlandı. Yeni başlatmalar yönetilen sürümü kullanır; çalışan süreçler, ayarlar ve "
          "özgün varlıklar korunur."));
}

// verified must be true, version a string, and install_path must resolve to the same directory as
// current. A missing install_path resolves to empty and fails. Failures show even for quiet runs.
void Launcher::updateVerified(const QJsonObject& result) {
    const QString installed = canonical(result.value(u"install_path").toString());
    const QString current = canonical(d->config.value(u"install_root").toString() + QStringLiteral("/current"));
    if (result.value(u"verified").isBool() && result.value(u"verified").toBool() &&
        result.value(u"version").isString() && !installed.isEmpty() && installed == current) {
        launchVerifiedLauncher(installed);
        return;
    }
    failure(t("Updater did not authenticate the active launcher version.",
              "Güncelleyici etkin başlatıcı sürümünü doğrulamadı."),
            false);
}
