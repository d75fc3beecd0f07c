/*
 * Builds and runs the launcher's main window. The constructor loads the configuration, picks the
 * language, builds the widgets and wires the child processes. Unless the window is isolated, it
 * then schedules the hardware report, the update checks and the graphics probe on timers. All
 * state lives in the shared Impl, which other units also fill and read. setBusy is the one switch
 * between idle and busy: it gates the buttons, pages, cancel button and progress bar, and
 * closeEvent refuses to close while busy. Failures go through failure(), which logs, records
 * operationError and may show a message box. Small helpers make labels, pages, buttons, checkboxes
 * and path rows.
 */
#include "core/launcher_window.hpp"

#include "core/hardware_report.hpp"
#include "core/launcher_config.hpp"
#include "core/launcher_window_impl.hpp"

#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>

Launcher::Launcher(bool isolated) : QMainWindow(nullptr), d(std::make_unique<Impl>()) {
    d->isolated = isolated;
    d->config = defaultConfig(defaultPrograms());
    readConfig();
    // The language must be known before createUi, because every text the widgets get comes from
    // t() when they are created; any value other than "tr" means English.
    d->turkish = d->config.value(u"language").toString() == u"tr";
    createUi();
    // A read error found by readConfig can only be logged once createUi has made the log widget.
    if (!d->configError.isEmpty()) append(d->configError);

    connectImport();
    connectUpdater();
    watchChild(d->gameProcess, "nativeRunning", "nativeExitCode", "nativeNormalExit");
    watchChild(d->restartProcess, "restartRunning", "restartExitCode", "restartNormalExit");
    connectProbe();
    // A tick that arrives while an operation runs is skipped, not queued.
    connect(&d->hourlyCheck, &QTimer::timeout, this, [this] {
        if (!d->busy) runUpdate(QStringLiteral("--check"), true);
    });
    // Isolated windows stop here, so they start no timer, probe or update check of their own.
    if (isolated) return;
    // A zero delay defers the report until the event loop runs, so the window can appear before
    // the hardware is probed.
    QTimer::singleShot(0, this, [this] { showHardwareReport(); });
    // The background check repeats every HourlyCheckMs (3,600,000 ms, one hour), and only when the
    // configuration asks for it.
    if (d->config.value(u"background_check").toBool()) d->hourlyCheck.start(HourlyCheckMs);
    if (d->config.value(u"startup_check").toBool())
        QTimer::singleShot(100, this, [this] { runUpdate(QStringLiteral("--check"), true); });
    // Runs 200 ms after construction, after the 100 ms update check, and is skipped if that or any
    // other operation has made the window busy.
    QTimer::singleShot(200, this, [this] {
        if (!d->busy) probeGraphics();
    });
}

Launcher::~Launcher() {
    // Timers stop first so that no tick fires into the teardown.
    d->probeTimeout.stop();
    d->hourlyCheck.stop();
    // Nothing emitted during the teardown may reach a half-destroyed window.
    d->validation.disconnect(this);
    // Only this window's connections are cut, so the processes can still stop while Impl is
    // destroyed without calling back into the window.
    for (QProcess* process :
         {&d->importProcess, &d->updaterProcess, &d->gameProcess, &d->restartProcess, &d->probeProcess})
        process->disconnect(this);
    d->quality.reset();
}

const QJsonObject& Launcher::configuration() const {
    return d->config;
}

QualityControls& Launcher::qualityControls() const {
    return *d->quality;
}

QTimer& Launcher::hourlyCheckTimer() const {
    return d->hourlyCheck;
}

// Both texts are UTF-8 literals, and only the chosen one is converted.
QString Launcher::t(const char* english, const char* turkish) const {
    return QString::fromUtf8(d->turkish ? turkish : english);
}

void Launcher::append(const QString& text) {
    // Leading and trailing whitespace, including trailing newlines, is dropped before the text is
    // appended.
    d->log->appendPlainText(text.trimmed());
}

// Closing is allowed only when idle; otherwise the user is told to cancel first and the event is
// ignored.
void Launcher::closeEvent(QCloseEvent* event) {
    if (!d->busy) {
        event->accept();
        return;
    }
    QMessageBox::information(this, t("Operation running", "İşlem sürüyor"),
                             t("Cancel the operation and wait for it to finish before closing.",
                               "Kapatmadan önce işlemi iptal edin ve bitmesini bekleyin."));
    event->ignore();
}

void Launcher::setBusy(bool busy) {
    // A running background download keeps the window busy even when the caller passes false, so
    // setBusy(false) during a download still leaves state true.
    const bool state = busy || d->backgroundDownload;
    // Only the idle-to-busy transition clears the cancel flag and the previous operationError. A
    // new operation therefore starts clean, while repeated setBusy(true) calls keep both.
    if (state && !d->busy) {
        d->cancelRequested = false;
        setProperty("operationError", QString());
    }
    d->busy = state;
    setProperty("busy", state);
    setProperty("backgroundDownload", d->backgroundDownload);
    for (QPushButton* button : std::as_const(d->idleButtons)) button->setEnabled(!state);
    // The launch button stays usable during a background download unless the game is already
    // running.
    d->launchButton->setEnabled(!state || (d->backgroundDownload && !property("nativeRunning").toBool()));
    // Tabs stay switchable during a download, but the installation, graphics and settings pages
    // are disabled whenever the window is busy.
    d->tabs->setEnabled(!state || d->backgroundDownload);
    for (QWidget* page : {d->installationPage, d->graphicsPage, d->settingsPage}) page->setEnabled(!state);
    d->cancelButton->setEnabled(state);
    if (d->backgroundDownload) return;  // the download shows its own progress
    if (state) {
        // A 0..0 range makes QProgressBar show an indeterminate busy animation; when idle, 0..1
        // with value 1 shows the bar full.
        d->progress->setRange(0, 0);
    } else {
        d->progress->setRange(0, 1);
        d->progress->setValue(1);
    }
    d->progress->setTextVisible(false);
    d->progress->setAccessibleName(t("Operation busy indicator", "İşlem meşgul göstergesi"));
    d->progress->setAccessibleDescription(QString());
}

void Launcher::failure(const QString& message, bool quiet) {
    append(message);
    setProperty("operationError", message);
    // Quiet calls and integration runs (integrationRoot set) still log and record operationError.
    // They open no modal box, which would otherwise block until dismissed.
    if (quiet || !property("integrationRoot").toString().isEmpty()) return;
    QMessageBox::warning(this, t("Operation failed", "İşlem başarısız"), message);
}

void Launcher::refreshStatus() {
    const QString assets = d->config.value(u"assets").toString();
    d->assetStatus->setText(assets.isEmpty() ? t("No validated assets activated.", "Doğrulanmış varlık etkin değil.")
                                             : t("Active asset directory: ", "Etkin varlık dizini: ") + assets);
    const QString installRoot = d->config.value(u"install_root").toString();
    // canonicalFilePath resolves the current link to its target and is empty if the link is
    // missing or dangling; for example, current pointing to versions/abc shows abc.
    const QString current = QFileInfo(installRoot + QStringLiteral("/current")).canonicalFilePath();
    d->versionStatus->setText(
        current.isEmpty() ? t("local build / no managed release", "yerel derleme / yönetilen sürüm yok")
                          : t("Active native version: ", "Etkin yerel sürüm: ") + QFileInfo(current).fileName());

    QStringList lines;
    // Each history entry becomes one line of time, action and version separated by two spaces.
    // Missing keys give empty strings, and a missing history adds no lines.
    for (const QJsonValue& value : d->config.value(u"history").toArray()) {
        const QJsonObject entry = value.toObject();
        lines.append(entry.value(u"time").toString() + QStringLiteral("  ") + entry.value(u"action").toString() +
                     QStringLiteral("  ") + entry.value(u"version").toString());
    }
    lines.append(
        t("Local version directories (not a signature audit):", "Yerel sürüm dizinleri (imza denetimi değildir):"));
    // The listing includes hidden directories and is sorted by name; a missing versions directory
    // adds no lines.
    lines.append(QDir(installRoot + QStringLiteral("/versions"))
                     .entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name));
    d->historyView->setPlainText(lines.join(u'\n'));
}

void Launcher::onFailedStart(QProcess& process, std::function<void(const QString& error)> report) {
    // The report callback is moved into the handler and copied into each deferred call, and the
    // error text is taken when the signal arrives.
    connect(&process, &QProcess::errorOccurred, this,
            [this, &process, report = std::move(report)](QProcess::ProcessError error) {
                // Only a failure to start is reported; this handler ignores other process errors.
                if (error != QProcess::FailedToStart) return;
                // QProcess tears the failed run down only after this signal
                // returns, and with it any run started meanwhile (from a
                // timer while the report's message box is open): report once
                // it is done.
                QTimer::singleShot(0, this, [report, message = process.errorString()] { report(message); });
            });
}

void Launcher::cancelOperation() {
    // The flag is set before any process is terminated, so it is already true when their finish
    // signals arrive; setBusy clears it on the next operation.
    d->cancelRequested = true;
    for (QProcess* process :
         {&d->importProcess, &d->updaterProcess, &d->gameProcess, &d->restartProcess, &d->probeProcess})
        if (process->state() != QProcess::NotRunning) process->terminate();
    append(t("Cancellation requested. Validation may finish reading, but activation is suppressed.",
             "İptal istendi. Doğrulama okumayı tamamlayabilir, ancak etkinleştirme engellenir."));
}

void Launcher::clearCapabilities() {
    // quality may be null before createUi makes it or after the destructor resets it.
    if (d->quality) d->quality->setCapabilities(QJsonObject());
    setProperty("graphicsCapabilities", QJsonObject());
}

void Launcher::showHardwareReport() {
    d->hardwareView->setPlainText(QString::fromUtf8(QJsonDocument(probeHardware()).toJson(QJsonDocument::Indented)));
}

QLabel* Launcher::label(const QString& text) {
    auto* made = new QLabel(text);
    made->setWordWrap(true);
    // Plain text keeps configuration values and messages from being read as rich text.
    made->setTextFormat(Qt::PlainText);
    made->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return made;
}

QWidget* Launcher::page(const QString& title, QVBoxLayout*& layout) {
    auto* made = new QWidget;
    layout = new QVBoxLayout(made);
    layout->setContentsMargins(24, 22, 24, 22);
    layout->setSpacing(14);
    // Tabs appear in the order their pages are created.
    d->tabs->addTab(made, title);
    return made;
}

QPushButton* Launcher::button(const QString& text, QLayout& layout, std::function<void()> callback) {
    auto* made = new QPushButton(text);
    made->setAccessibleName(text);
    layout.addWidget(made);
    // The window is the connection's context object, so the connection ends with the window.
    connect(made, &QPushButton::clicked, this, [callback = std::move(callback)] { callback(); });
    return made;
}

QCheckBox* Launcher::checkbox(QFormLayout& form, const QString& label, const QString& key) {
    auto* made = new QCheckBox(label);
    made->setAccessibleName(label);
    // A missing or non-boolean key leaves the box unchecked, and the box is registered in checks
    // under its configuration key.
    made->setChecked(d->config.value(key).toBool());
    form.addRow(made);
    d->checks.insert(key, made);
    return made;
}

QLineEdit* Launcher::pathField(QFormLayout& form, const QString& label, const QString& value, bool directory,
                               const QString& filter) {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* edit = new QLineEdit(value);
    edit->setAccessibleName(label);
    layout->addWidget(edit, 1);
    // The dialog opens at whatever the field currently holds; the filter applies only when
    // choosing a file.
    button(t("Browse…", "Gözat…"), *layout, [this, edit, label, directory, filter] {
        const QString chosen =
            directory ? QFileDialog::getExistingDirectory(this, label, edit->text(), QFileDialog::ShowDirsOnly)
                      : QFileDialog::getOpenFileName(this, label, edit->text(), filter);
        // Cancelling returns an empty string, so the field keeps its text.
        if (!chosen.isEmpty()) edit->setText(chosen);
    });
    form.addRow(label, row);
    return edit;
}
