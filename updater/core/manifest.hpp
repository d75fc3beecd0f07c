#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace vrel_update {

struct FileRecord {
    QString path;
    QString sha256;
    qint64 size = 0;
};

// A signed release manifest, accepted only after its exact bytes verified against the pinned key.
struct Manifest {
    QString version;
    QString packageSha256;
    qint64 packageSize = 0;
    QList<FileRecord> files;
    QByteArray bytes;
    QByteArray signature;
};

constexpr qint64 manifestLimit = 4194304;
constexpr qint64 signatureLimit = 64;

Manifest manifest(const QByteArray& bytes, const QByteArray& signature, const QString& trustedKeyPath);

}  // namespace vrel_update
