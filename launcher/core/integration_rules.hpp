#pragma once

// Pure rules the end-to-end run judges game children and saved settings by:
// the runtime's settings file as the run reads it, the quality override it
// tries, the values a child must have resolved and saved, and the saved
// window settings.

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

class QImage;

// Reads runtime.conf's "key value" pairs into `settings`. False at the first
// repeated or unknown key, missing value or value out of its set or range;
// the pairs read before stay in `settings`.
bool parseRuntimeConf(const QByteArray& text, QJsonObject& settings);

// The first quality override the probed capabilities offer.
struct QualityOverride {
    QString key;
    QJsonValue value;
};
std::optional<QualityOverride> overrideCandidate(const QJsonObject& capabilities);

// What a child run with `expectedQuality` ({"preset": "original"} plus at
// most one override) must have resolved, and what it must have saved.
QJsonObject expectedResolved(const QJsonObject& expectedQuality);
QJsonObject expectedRuntimeSettings(const QJsonObject& expectedQuality, const QString& gameDirectory);

// Equality of JSON values where 2 and 2.0 are the same number.
bool sameJson(const QJsonValue& a, const QJsonValue& b);

// Every member of `expected` is in `actual` with the same value.
bool containsAll(const QJsonObject& actual, const QJsonObject& expected);

// The saved window settings of the run: 640 x 480, 75 frames, no vsync,
// windowed.
bool graphicsMatch(const QJsonObject& config);

// True when any pixel differs from the top-left one; a null image is uniform.
bool captureNonuniform(const QImage& image);

// The integer value of a JSON number; `fallback` for anything else.
qint64 jsonInteger(const QJsonValue& value, qint64 fallback);
