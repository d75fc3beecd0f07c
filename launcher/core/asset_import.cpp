// Import and repair: the external importer copies the user's original files
// into a fresh directory under the managed root, which becomes the active
// asset directory only after it passed validation and the configuration was
// written.
#include "core/asset_import.hpp"

#include "core/asset_validation.hpp"
#include "core/launcher_config.hpp"
#include "core/launcher_window.hpp"
#include "core/launcher_window_impl.hpp"
#include "core/program_paths.hpp"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPixmap>
#include <QThreadPool>
#include <QUuid>
#include <QtConcurrent/QtConcurrentRun>

namespace {

// QFileInfo::isFile follows links, so a link to a regular file would pass without the isSymLink
// check; a missing path fails isFile.
bool regularNonLink(const QString& path) {
    const QFileInfo info(path);
    return !info.isSymLink() && info.isFile();
}

}  // namespace

// A relative VREL_IMPORTER_PATH is ignored, and an absolute one is tried only after both packaged
// locations; importAssets treats the empty result as a missing importer.
QString importerScript() {
    const QString own = QCoreApplication::applicationDirPath();
    QStringList candidates{own + QStringLiteral("/../share/dorsac-kestavo/tools/import_assets.py"),
                           own + QStringLiteral("/tools/import_assets.py")};
    const QString configured = qEnvironmentVariable("VREL_IMPORTER_PATH");
    if (!configured.isEmpty() && QDir::isAbsolutePath(configured)) candidates.append(configured);
    for (const QString& candidate : std::as_const(candidates))
        if (regularNonLink(candidate)) return QFileInfo(candidate).canonicalFilePath();
    return {};
}

// Fixed-width time digits make the names sort in time order as plain strings, and the UUID keeps
// two imports started in the same millisecond apart.
QString importDirectoryName(const QDateTime& utc, const QUuid& id) {
    return utc.toString(QStringLiteral("yyyyMMddTHHmmsszzz")) + u'-' + id.toString(QUuid::WithoutBraces);
}

// Connected once: merged channels route the importer's error output into readAllStandardOutput as
// well. After a successful run the busy state is kept while validation runs; a failed start or a
// failure or cancellation clears it here, and otherwise validateAsync or activateImport clears it
// later.
void Launcher::connectImport() {
    d->importProcess.setProcessChannelMode(QProcess::MergedChannels);
    connect(&d->importProcess, &QProcess::readyReadStandardOutput, this, [this] {
        const QByteArray chunk = d->importProcess.readAllStandardOutput();
        if (chunk.isEmpty()) return;
        setProperty("importPhase", QStringLiteral("output"));
        append(QString::fromUtf8(chunk));
    });
    onFailedStart(d->importProcess, [this](const QString& error) {
        setProperty("importRunning", false);
        setProperty("importPhase", QStringLiteral("idle"));
        setBusy(false);
        failure(error, false);
    });
    connect(&d->importProcess, &QProcess::finished, this, [this](int exitCode, QProcess::ExitStatus status) {
        // Output still buffered when the process ends is drained before the result is reported.
        const QByteArray rest = d->importProcess.readAllStandardOutput();
        if (!rest.isEmpty()) append(QString::fromUtf8(rest));
        setProperty("importRunning", false);
        setProperty("importPhase", QStringLiteral("idle"));
        // Success needs no cancel request, exit code 0 and a normal exit; a crash, or a
        // cancellation that still exits with code 0, takes the failure path.
        if (!d->cancelRequested && exitCode == 0 && status == QProcess::NormalExit) {
            append(t("Source acquisition complete. Verifying every manifest size/hash and tree completeness…",
                     "Kaynak alma tamamlandı. Her bildirim boyutu/özeti ve dizin bütünlüğü doğrulanıyor…"));
            setProperty("importPhase", QStringLiteral("validating"));
            validateAsync(d->importOutput, [this] { activateImport(); });
            return;
        }
        setBusy(false);
        failure(t("Import failed or was cancelled. Previous assets are unchanged. Any incomplete staged directory is "
                  "not activated.",
                  "Aktarma başarısız veya iptal edildi. Önceki varlıklar değişmedi. Eksik hazırlık dizini "
                  "etkinleştirilmez."),
                false);
    });
}

void Launcher::importAssets() {
    // Nothing starts while busy or when saving the settings fails; the source kind and source path
    // are read from d->config only after that save.
    if (d->busy) return;
    if (!saveSettings(true)) return;
    const bool directory = d->config.value(u"source_kind").toString() == u"directory";
    const QString source = d->config.value(directory ? u"source_directory" : u"installer").toString();
    const QString script = importerScript();
    const QString python = deployedTool(QStringLiteral("runtime/bin/python3"), QStringLiteral("python3"));
    const QString innoextract =
        directory ? QString() : deployedTool(QStringLiteral("tools/innoextract"), QStringLiteral("innoextract"));

    const QString installerMessage =
        t("Select a regular original installer file first.", "Önce normal bir özgün kurulum dosyası seçin.");
    const QString directoryMessage =
        t("Select your original installation application directory first. It is copied, never activated in place.",
          "Önce özgün kurulumun uygulama dizinini seçin. Dizin kopyalanır, yerinde etkinleştirilmez.");
    const QFileInfo sourceInfo(source);
    QString refusal;
    // A link is refused first for either kind, then a source of the wrong type, then missing
    // tools; the first failing check supplies the message.
    if (sourceInfo.isSymLink())
        refusal = directory ? directoryMessage : installerMessage;
    else if (!directory && !sourceInfo.isFile())
        refusal = installerMessage;
    else if (directory && !sourceInfo.isDir())
        refusal = directoryMessage;
    else if (script.isEmpty() || python.isEmpty() || (!directory && innoextract.isEmpty()))
        refusal =
            t("Import requires the packaged Python runtime and importer; installer input also requires native "
              "innoextract. Source builds may set VREL_IMPORTER_PATH to the absolute tools/import_assets.py "
              "path.",
              "Aktarma paketlenmiş Python ve aktarıcı gerektirir; kurulum dosyası ayrıca yerel innoextract "
              "gerektirir. Kaynak derlemesi VREL_IMPORTER_PATH için tools/import_assets.py mutlak yolunu "
              "kullanabilir.");
    if (!refusal.isEmpty()) {
        failure(refusal, false);
        return;
    }

    const QString assetRoot = QDir::cleanPath(
        QFileInfo(d->config.value(u"managed_root").toString()).absoluteFilePath() + QStringLiteral("/assets"));
    // Only installer input creates the asset root here.
    if (!directory && !QDir().mkpath(assetRoot)) {
        failure(t("Cannot create managed asset directory.", "Yönetilen varlık dizini oluşturulamıyor."), false);
        return;
    }
    // Kept in d so that the finished handler validates, and activateImport records, this exact
    // directory.
    d->importOutput = assetRoot + u'/' + importDirectoryName(QDateTime::currentDateTimeUtc(), QUuid::createUuid());

    setBusy(true);
    setProperty("importRunning", true);
    setProperty("importPhase", QStringLiteral("started"));
    append(t("Importing into a fresh directory; current assets and the original source remain untouched:\n",
             "Yeni dizine aktarılıyor; mevcut varlıklar ve özgün kaynak korunuyor:\n") +
           d->importOutput);
    // -I runs Python isolated from environment variables and the user site directory, and -u
    // unbuffers its output so progress reaches the readyRead handler as it is printed.
    QStringList arguments{QStringLiteral("-I"),
                          QStringLiteral("-u"),
                          script,
                          directory ? QStringLiteral("--directory") : QStringLiteral("--installer"),
                          source,
                          QStringLiteral("--output"),
                          d->importOutput};
    if (!directory) arguments << QStringLiteral("--innoextract") << innoextract;
    d->importProcess.start(python, arguments, QIODevice::ReadWrite);
}

void Launcher::validateAsync(const QString& directory, std::function<void()> onValid) {
    // Dropping earlier connections from the watcher to this object leaves one finished handler, so
    // a previous call's onValid cannot run again for this result.
    d->validation.disconnect(this);
    connect(&d->validation, &QFutureWatcher<QString>::finished, this, [this, onValid = std::move(onValid)] {
        const QString message = d->validation.result();
        // A cancel request wins over any result, valid or not.
        if (d->cancelRequested) {
            setProperty("nativeRunning", false);
            append(
                t("Operation cancelled; active assets unchanged.", "İşlem iptal edildi; etkin varlıklar değişmedi."));
            setBusy(false);
            return;
        }
        if (!message.isEmpty()) {
            setProperty("nativeRunning", false);
            setBusy(false);
            failure(message, false);
            return;
        }
        onValid();
    });
    // validateAssets runs on the global thread pool with its own copy of the path.
    d->validation.setFuture(QtConcurrent::run(QThreadPool::globalInstance(), validateAssets, QString(directory)));
}

void Launcher::activateImport() {
    // The configuration is written from a copy, and d->config takes that copy only after
    // writeConfig succeeds, so a failed write leaves both the file and memory on the previous
    // assets.
    QJsonObject copy = d->config;
    copy.insert(QStringLiteral("assets"), d->importOutput);
    const QString error = writeConfig(copy);
    setBusy(false);
    setProperty("importPhase", QStringLiteral("idle"));
    if (!error.isEmpty()) {
        failure(error, false);
        return;
    }
    d->config = copy;
    showTitleArtwork(d->importOutput);
    append(t("Assets validated and atomically activated. Previous directories preserved.",
             "Varlıklar doğrulandı ve atomik etkinleştirildi. Önceki dizinler korundu."));
    refreshStatus();
    if (d->checks.value(QStringLiteral("shortcut"))->isChecked()) makeShortcut();
}

void Launcher::showTitleArtwork(const QString& assets) {
    const QPixmap artwork(assets + QStringLiteral("/app/Kestavo Yardım_files/kestavo_title.png"));
    // An image that cannot be loaded clears and hides the label instead of keeping artwork from a
    // previous directory.
    if (artwork.isNull()) {
        d->titleArtwork->clear();
        d->titleArtwork->hide();
        return;
    }
    // Scaled to fit inside 640 x 120 keeping its aspect: a 1280 x 200 image scales by min(0.5,
    // 0.6) = 0.5 to 640 x 100.
    d->titleArtwork->setPixmap(artwork.scaled(640, 120, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    d->titleArtwork->setToolTip(t("Original artwork loaded locally from your validated import; never bundled.",
                                  "Özgün görsel doğrulanmış yerel aktarmanızdan yüklendi; paketlenmez."));
    d->titleArtwork->show();
}
