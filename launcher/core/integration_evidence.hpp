#pragma once

// File evidence of the end-to-end run: JSON and digest readers, the
// link-free inventory of a source directory, the proof that a source is
// unchanged and the proof that an activated asset directory is truthful about
// its source. Every function reports failure in its result and keeps no
// state, so evidence jobs may call them on pool threads.

#include <QByteArray>
#include <QJsonObject>
#include <QString>

// One JSON object from a file (Qt resource paths accepted). On failure the
// result is empty and `error` names the path.
QJsonObject jsonFile(const QString& path, QString& error);

// Lower-case hexadecimal SHA-256 of a file; "" and `error` on failure.
QString digest(const QString& path, QString& error);

// Whether one raw path component may appear in a source inventory.
bool safeSourceName(const QByteArray& name);

// The directory record {"kind", "path", "files", "directories"} of a source
// application directory, or {"error"}.
QJsonObject directorySnapshot(const QString& path);

// The fresh record when an installer or directory record still matches its
// source, else {"error"}.
QJsonObject sourcePreservation(const QJsonObject& source);

// {"manifest_sha256", "files", "manifest"} of a validated asset directory
// whose manifest agrees with the source record and the compiled-in catalog,
// else {"error"}.
QJsonObject assetEvidence(const QString& directory, const QJsonObject& source);
