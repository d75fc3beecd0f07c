// The offscreen self-test: the real window, its configuration handling,
// program resolution, refusal of bad game programs, the asset validator and
// the Turkish texts, all inside the private configuration the entry point
// prepared. It starts no child process.
#include "core/asset_validation.hpp"
#include "core/hardware_report.hpp"
#include "core/launcher_config.hpp"
#include "core/launcher_window.hpp"
#include "core/launcher_window_impl.hpp"
#include "core/native_program.hpp"
#include "core/program_paths.hpp"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLineEdit>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QUuid>

#include <memory>
#include <optional>

namespace {

// Reads the configuration straight from disk, so the test checks what was really written; an
// unreadable file or a non-object document gives nullopt.
std::optional<QJsonObject> configFile() {
    QFile file(configPath());
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
    if (!document.isObject()) return std::nullopt;
    return document.object();
}

bool writeBytes(const QString& path, const QByteArray& bytes, QIODevice::OpenMode mode) {
    QFile file(path);
    // A short write counts as a failure.
    return file.open(mode) && file.write(bytes) == bytes.size();
}

// The asset validator accepts an exact fixture and refuses it once one byte
// is added.
bool validatorCheck() {
    // The fixture lives in a fresh temporary directory that is removed when fixture goes out of
    // scope.
    QTemporaryDir fixture(QDir::tempPath() + QStringLiteral("/vrel-launcher-smoke-assets-XXXXXX"));
    if (!fixture.isValid()) return false;
    const QByteArray payload = QByteArrayLiteral("native launcher smoke fixture\n");
    const QString payloadPath = fixture.path() + QStringLiteral("/payload.bin");
    if (!writeBytes(payloadPath, payload, QIODevice::WriteOnly)) return false;
    // The manifest records the payload's real size and SHA-256, so the first validation must pass.
    const QString digest = QString::fromLatin1(QCryptographicHash::hash(payload, QCryptographicHash::Sha256).toHex());
    const QJsonObject manifest{
        {QStringLiteral("schema_version"), 1},
        {QStringLiteral("installer_sha256"), digest},
        {QStringLiteral("installer_size"), payload.size()},
        {QStringLiteral("inno_data_version"), QStringLiteral("synthetic-smoke-fixture")},
        {QStringLiteral("files"), QJsonArray{QJsonObject{{QStringLiteral("path"), QStringLiteral("payload.bin")},
                                                         {QStringLiteral("size"), payload.size()},
                                                         {QStringLiteral("sha256"), digest}}}},
    };
    // saveJson and validateAssets report success with an empty string and failure with a message.
    if (!saveJson(fixture.path() + QStringLiteral("/asset-manifest.json"), manifest).isEmpty()) return false;
    if (!validateAssets(fixture.path()).isEmpty()) return false;
    // Appending one byte changes both the size and the digest, so the second validation must
    // report an error.
    if (!writeBytes(payloadPath, QByteArrayLiteral("x"), QIODevice::Append)) return false;
    return !validateAssets(fixture.path()).isEmpty();
}

}  // namespace

// Runs the self-test on this window and returns false at the first mismatch; when pngPath is
// non-empty it also saves a screenshot.
bool Launcher::smoke(const QString& pngPath) {
    // Visiting each tab with events processed makes every page lay out and paint at least once.
    for (int i = 0; i < d->tabs->count(); ++i) {
        d->tabs->setCurrentIndex(i);
        QCoreApplication::processEvents();
    }
    // The settings are changed through the widgets, then saved without a report and read back from
    // the file to check that each value arrived.
    d->spins.value(QStringLiteral("width"))->setValue(1366);
    d->spins.value(QStringLiteral("height"))->setValue(768);
    d->spins.value(QStringLiteral("frame_limit"))->setValue(75);
    d->checks.value(QStringLiteral("vsync"))->setChecked(false);
    if (!saveSettings(false)) return false;
    std::optional<QJsonObject> file = configFile();
    // vsync is read with true as its default, so a missing key fails the check just as a true
    // value does.
    if (!file || file->value(u"width").toInt() != 1366 || file->value(u"height").toInt() != 768 ||
        file->value(u"frame_limit").toInt() != 75 || file->value(u"vsync").toBool(true))
        return false;

    const QString game = nativeBinary(QStringLiteral("dorsac-kestavo"));
    const QString updater = nativeBinary(QStringLiteral("vrel-updater"));
    // Both bundled programs must resolve to native ELF files, either beside the launcher or in the
    // build tree.
    if (!isNativeElf(game) || !isNativeElf(updater)) return false;
    // Saving the resolved defaults must not write executable or updater paths into the file.
    if (file->contains(u"executable") || file->contains(u"updater")) return false;

    auto openWindow = [] { return std::make_unique<Launcher>(true); };
    auto field = [](const Launcher& window, const char* key) {
        return window.d->fields.value(QLatin1StringView(key))->text();
    };
    QJsonObject copy = *file;
    const QString stale = QStringLiteral("/tmp/.mount_VrelObsolete-") +
                          QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral("/usr/bin/");
    copy.insert(QStringLiteral("executable"), stale + QStringLiteral("dorsac-kestavo"));
    copy.insert(QStringLiteral("updater"), stale + QStringLiteral("vrel-updater"));
    if (!saveJson(configPath(), copy).isEmpty()) return false;
    {
        // A fresh window must replace the stale paths with the resolved binaries, and on saving it
        // must drop them from the file again.
        const auto window = openWindow();
        if (field(*window, "executable") != game || field(*window, "updater") != updater ||
            window->nativeGame() != game || !window->saveSettings(false))
            return false;
        file = configFile();
        if (!file || file->contains(u"executable") || file->contains(u"updater")) return false;
    }

    // Pointing both paths at the test binary, an existing native ELF, with prefer_managed off must
    // keep them as custom choices, both in the window and in the saved file.
    const QString own = QCoreApplication::applicationFilePath();
    copy.insert(QStringLiteral("executable"), own);
    copy.insert(QStringLiteral("updater"), own);
    copy.insert(QStringLiteral("prefer_managed"), false);
    if (!saveJson(configPath(), copy).isEmpty()) return false;
    {
        const auto window = openWindow();
        if (window->nativeGame() != own || field(*window, "executable") != own || !window->saveSettings(false))
            return false;
        file = configFile();
        if (!file || file->value(u"executable").toString() != own || file->value(u"updater").toString() != own)
            return false;
    }

    // There are two bad game paths: a missing name in the stale mount, which is not the program's
    // own name and so is not treated as obsolete, and the configuration file, which exists but is
    // not an ELF.
    for (const QString& bad : {stale + QStringLiteral("custom-game"), configPath()}) {
        copy.insert(QStringLiteral("executable"), bad);
        if (!saveJson(configPath(), copy).isEmpty()) return false;
        const auto window = openWindow();
        // integrationRoot suppresses failure's message box, so the click cannot block the test.
        window->setProperty("integrationRoot", QFileInfo(configPath()).absolutePath());
        if (window->nativeGame() != bad) return false;
        // The click must record an operationError, start nothing and leave nativeExecutable empty.
        window->d->launchButton->click();
        if (window->property("operationError").toString().isEmpty() || window->property("nativeRunning").toBool() ||
            !window->property("nativeExecutable").toString().isEmpty())
            return false;
    }

    // Saving from this window writes its own settings back to the file, replacing the bad
    // executable the loop left there.
    if (!saveSettings(false)) return false;
    if (!isNativeElf(QCoreApplication::applicationFilePath())) return false;
    // The configuration directory must fail asset validation.
    if (validateAssets(QFileInfo(configPath()).absolutePath()).isEmpty()) return false;
    if (!validatorCheck()) return false;
    d->hardwareView->setPlainText(QString::fromUtf8(QJsonDocument(probeHardware()).toJson(QJsonDocument::Indented)));

    // Index 1 must select Turkish: after saving, a new window must title its first tab in Turkish
    // and still load the saved width.
    d->language->setCurrentIndex(1);
    if (!saveSettings(false)) return false;
    {
        const auto window = openWindow();
        if (window->d->tabs->tabText(0) != u"Ana Sayfa" ||
            window->d->spins.value(QStringLiteral("width"))->value() != 1366)
            return false;
    }

    d->tabs->setCurrentIndex(0);
    QCoreApplication::processEvents();
    // grab renders the window to a pixmap that is saved as PNG; an empty path skips the
    // screenshot.
    if (pngPath.isEmpty()) return true;
    return grab().save(pngPath, "PNG");
}
