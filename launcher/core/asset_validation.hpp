#pragma once

#include <QByteArray>
#include <QString>

// Proves that a managed asset directory is exactly what its
// asset-manifest.json says. Returns an empty text when it is, else one English
// message. Reads and never writes; safe to run on a pool thread.
QString validateAssets(const QString& root);

// The part of that proof the manifest's bytes decide alone (strict JSON, its
// fields, schema metadata and file entries), with the same messages; an empty
// text means only the directory's contents are left to compare.
QString checkAssetManifest(const QByteArray& bytes);
