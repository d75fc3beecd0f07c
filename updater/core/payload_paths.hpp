#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

namespace vrel_update {

// The three programs every release holds, in the order their presence is tested.
const QStringList& nativeTargets();
const QSet<QString>& authoredShaders();
const QSet<QString>& projectFiles();

// True when the relative path may appear in a release at all.
bool payloadPath(const QString& path);

// Exact mode of an installed file: 0755 for programs and packaged tools, 0644 otherwise.
unsigned installedMode(const QString& path);

}  // namespace vrel_update
