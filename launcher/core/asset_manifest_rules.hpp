#pragma once

// Rules shared by the asset manifest and the compiled-in catalog of the
// source game's application files.

#include <QByteArray>
#include <QHash>
#include <QJsonValue>
#include <QString>

struct Payload {
    qint64 size = 0;
    QByteArray digest;  // 64 lower-case hexadecimal Latin-1 bytes
};

using PayloadTable = QHash<QString, Payload>;

constexpr qint64 MaxManifestBytes = 67'108'864;

bool isSha256(const QJsonValue& value);
bool isPayloadPath(const QString& path);

// Empty when the table equals the compiled-in catalog exactly.
QString validateOriginalRecords(const PayloadTable& table);
