#pragma once

#include <QJsonObject>
#include <QString>

// launcher.json and updater.json: where they live, the defaults, reading at
// start and the one writer every launcher JSON file goes through.

constexpr qint64 MaxConfigBytes = 1'048'576;
constexpr int MaxHistoryEntries = 100;

// The default game and updater programs, left out of the file when unchanged.
struct ProgramDefaults {
    QString game;
    QString updater;
};

ProgramDefaults defaultPrograms();  // nativeBinary of both programs

QString configPath();         // .../DorsacKestavo/vrel-launcher/launcher.json
QString updaterConfigPath();  // the same directory, updater.json

// The 25 defaults, from Qt's generic data location at this moment.
QJsonObject defaultConfig(const ProgramDefaults& programs);

// Writes the object as indented JSON through a save file committed by one
// rename. Returns "" or the error text; the target is untouched on failure.
QString saveJson(const QString& path, const QJsonObject& object);

// saveJson of launcher.json, leaving default native program paths out.
QString writeConfig(const QJsonObject& config, const ProgramDefaults& programs);
QString writeConfig(const QJsonObject& config);

// Merges the file at `path` over `config`. Returns the English error text of
// an unreadable, oversized or invalid file (the defaults then stand), or "".
QString readConfigFile(const QString& path, QJsonObject& config, const ProgramDefaults& programs);

// The four members handed to vrel-updater.
QJsonObject updaterConfig(const QJsonObject& config);

// Appends one history entry and keeps the newest 100.
void appendHistory(QJsonObject& config, const QString& action, const QString& version);
