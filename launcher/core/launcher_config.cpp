/*
 * Locates, builds, reads and writes the launcher's JSON configuration. defaultPrograms supplies
 * the native game and updater paths, and defaultConfig builds the full default object around them.
 * readConfigFile merges a stored file over those defaults, dropping AppImage-era program paths
 * when a native replacement exists. writeConfig strips program paths equal to the defaults and
 * writes through saveJson, which every launcher JSON file shares. updaterConfig derives the
 * updater's input from the same object, and appendHistory keeps its history bounded by
 * MaxHistoryEntries.
 */
#include "core/launcher_config.hpp"

#include "core/native_program.hpp"
#include "core/program_paths.hpp"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>
#include <QStandardPaths>

ProgramDefaults defaultPrograms() {
    return {nativeBinary(QStringLiteral("dorsac-kestavo")), nativeBinary(QStringLiteral("vrel-updater"))};
}

QString configPath() {
    // AppConfigLocation includes the organization and application names, so the path is only right
    // after runLauncher has set them on QCoreApplication.
    return QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) + QStringLiteral("/launcher.json");
}

QString updaterConfigPath() {
    return QFileInfo(configPath()).absolutePath() + QStringLiteral("/updater.json");
}

QJsonObject defaultConfig(const ProgramDefaults& programs) {
    // The generic data location is read at each call, so environment isolation done before this
    // call moves the managed root and its install_root, which is managed root plus /native.
    const QString managedRoot =
        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/dorsac-kestavo");
    return QJsonObject{
        {QStringLiteral("managed_root"), managedRoot},
        {QStringLiteral("assets"), QString()},
        {QStringLiteral("installer"), QString()},
        {QStringLiteral("source_kind"), QStringLiteral("installer")},
        {QStringLiteral("source_directory"), QString()},
        {QStringLiteral("executable"), programs.game},
        {QStringLiteral("updater"), programs.updater},
        {QStringLiteral("prefer_managed"), true},
        {QStringLiteral("width"), 1280},
        {QStringLiteral("height"), 720},
        {QStringLiteral("fullscreen"), false},
        {QStringLiteral("vsync"), true},
        {QStringLiteral("frame_limit"), 60},
        {QStringLiteral("language"), QStringLiteral("en")},
        {QStringLiteral("repository"), QString()},
        {QStringLiteral("trusted_key"), QString()},
        {QStringLiteral("install_root"), managedRoot + QStringLiteral("/native")},
        {QStringLiteral("channel"), QStringLiteral("stable")},
        {QStringLiteral("startup_check"), false},
        {QStringLiteral("background_check"), false},
        {QStringLiteral("notify_updates"), true},
        {QStringLiteral("background_downloads"), false},
        {QStringLiteral("auto_install"), false},
        {QStringLiteral("shortcut"), false},
        {QStringLiteral("history"), QJsonArray()},
    };
}

QString saveJson(const QString& path, const QJsonObject& object) {
    const QString directory = QFileInfo(path).absolutePath();
    // mkpath also succeeds when the directory already exists.
    if (!QDir().mkpath(directory)) return QStringLiteral("Cannot create configuration directory");
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return file.errorString();
    const QByteArray text = QJsonDocument(object).toJson(QJsonDocument::Indented);
    // A short write cancels the save file, so the target is never replaced by partial text. Only
    // commit replaces it.
    if (file.write(text) != text.size()) {
        const QString error = file.errorString();
        file.cancelWriting();
        return error;
    }
    if (!file.commit()) return file.errorString();
    return {};
}

QString writeConfig(const QJsonObject& config, const ProgramDefaults& programs) {
    QJsonObject copy = config;
    // A file holds a program path only when the user chose another one, so
    // the default follows the launcher's own location.
    if (copy.value(u"executable").toString() == programs.game && isNativeElf(programs.game))
        copy.remove(QStringLiteral("executable"));
    if (copy.value(u"updater").toString() == programs.updater && isNativeElf(programs.updater))
        copy.remove(QStringLiteral("updater"));
    return saveJson(configPath(), copy);
}

QString writeConfig(const QJsonObject& config) {
    return writeConfig(config, defaultPrograms());
}

QString readConfigFile(const QString& path, QJsonObject& config, const ProgramDefaults& programs) {
    QFile file(path);
    if (!file.exists()) return {};
    // The size limit is MaxConfigBytes, 1,048,576 bytes, which is the 1 MiB in the message. On any
    // refusal `config` keeps the defaults.
    if (!file.open(QIODevice::ReadOnly) || file.size() > MaxConfigBytes)
        return QStringLiteral("Configuration unreadable or exceeds 1 MiB; not overwritten automatically.");
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return QStringLiteral("Invalid configuration JSON; not overwritten automatically.");
    QJsonObject stored = document.object();
    // An obsolete stored path is dropped only when the default native program is a real ELF, so
    // the default already in `config` takes over. Otherwise the stored path is kept.
    if (obsoleteAppImageBinary(stored.value(u"executable").toString(), QStringLiteral("dorsac-kestavo")) &&
        isNativeElf(programs.game))
        stored.remove(QStringLiteral("executable"));
    if (obsoleteAppImageBinary(stored.value(u"updater").toString(), QStringLiteral("vrel-updater")) &&
        isNativeElf(programs.updater))
        stored.remove(QStringLiteral("updater"));
    // The merge works per top-level key. Stored values replace defaults whole, including history.
    // Keys absent from the file keep their defaults, and unknown keys are added.
    for (auto it = stored.constBegin(); it != stored.constEnd(); ++it) config.insert(it.key(), it.value());
    return {};
}

QJsonObject updaterConfig(const QJsonObject& config) {
    QJsonObject object;
    // A key missing from config yields Undefined, and inserting Undefined leaves that key out of
    // the result.
    for (const char* key : {"repository", "trusted_key", "install_root", "channel"})
        object.insert(QLatin1StringView(key), config.value(QLatin1StringView(key)));
    return object;
}

void appendHistory(QJsonObject& config, const QString& action, const QString& version) {
    // A missing or non-array history starts empty. Times are UTC ISO text. Example: with 100
    // entries, the append makes 101 and the oldest is dropped.
    QJsonArray history = config.value(u"history").toArray();
    history.append(QJsonObject{
        {QStringLiteral("time"), QDateTime::currentDateTimeUtc().toString(Qt::ISODate)},
        {QStringLiteral("action"), action},
        {QStringLiteral("version"), version},
    });
    while (history.size() > MaxHistoryEntries) history.removeFirst();
    config.insert(QStringLiteral("history"), history);
}
