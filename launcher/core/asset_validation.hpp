#pragma once

#include <QString>

// Proves that a managed asset directory is exactly what its
// asset-manifest.json says. Returns an empty text when it is, else one English
// message. Reads and never writes; safe to run on a pool thread.
QString validateAssets(const QString& root);
