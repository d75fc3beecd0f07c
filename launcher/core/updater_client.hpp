#pragma once

#include <QJsonObject>

// Bounds on what the launcher reads from vrel-updater.
constexpr qint64 MaxUpdaterOutput = 8'388'608;
constexpr qsizetype MaxUpdaterErrorLine = 4'096;
constexpr qint64 MaxUpdatePackageBytes = 536'870'912;  // the updater's own package limit

// Checks one download_progress event against the last accepted counts (both
// -1 before the first) and, when it is accepted, stores its counts there.
bool acceptProgress(const QJsonObject& event, qint64& received, qint64& total);
