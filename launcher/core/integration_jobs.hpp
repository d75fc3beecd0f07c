#pragma once

// The evidence jobs of the end-to-end run. Each takes copies of its inputs,
// reads only what they name on disk, and returns a success object or
// {"error"}; they run on the global thread pool and touch no widget.

#include "core/command_line.hpp"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

// The game runtime's settings file below the current XDG_CONFIG_HOME.
QString runtimeSettingsPath();

// What the source evidence job reads: the run's options and the program
// paths the window's fields held when setup ended.
struct SourceInputs {
    IntegrationOptions options;
    QString gameField;
    QString updaterField;
};

// The fingerprint of the source ({"source"}) and, with releases, their two
// versions ("first_version", "second_version").
QJsonObject sourceEvidenceJob(const SourceInputs& inputs);

// Source preservation, then the asset evidence of the imported directory.
QJsonObject importEvidenceJob(const QString& importedAssets, const QJsonObject& source);

// The repaired directory's evidence, once the source and the earlier import
// are proven unchanged.
QJsonObject repairEvidenceJob(const QString& activeAssets, const QString& importedAssets, const QJsonObject& source,
                              const QString& importedManifestDigest);

// Proves a download left assets, runtime settings and source alone, and makes
// the manifest-only release directory `fixture` from `secondRelease`.
QJsonObject downloadPreservationJob(const QString& activeAssets, const QString& settingsPath,
                                    const QByteArray& nativeSettings, const QJsonObject& source,
                                    const QString& secondRelease, const QString& fixture);

// The last proof of a run: source, both asset directories and the runtime
// settings unchanged.
QJsonObject finalIntegrityJob(const QJsonObject& source, const QString& importedAssets, const QString& activeAssets,
                              const QString& importedManifestDigest, const QString& settingsPath,
                              const QByteArray& nativeSettings);

// Copies a signed release to `target` and flips the lowest bit of its
// package's middle byte: signature and size still hold, the hash does not.
QJsonObject tamperJob(const QString& release, const QString& target);
