/*
 * Parses the game runtime's whitespace-separated settings text under a fixed per-key value table,
 * and derives what the run expects from it. The expected resolved graphics and the expected
 * settings file are both built from the requested quality, on top of the original preset's base
 * values. overrideCandidate picks one enhancement from probe capabilities in a fixed priority.
 * sameJson and containsAll compare JSON with numbers judged by value, which the native evidence
 * checks rely on.
 */
#include "core/integration_rules.hpp"

#include <QImage>
#include <QHash>
#include <QJsonArray>
#include <QStringList>

#include <cmath>
#include <functional>

namespace {

// Matches the six ASCII white-space characters of C's isspace.
bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// A value reader: the token as read, and the JSON value or nothing when the
// token is out of the key's set or range.
using ValueRule = std::function<std::optional<QJsonValue>(const QString&)>;

ValueRule words(QStringList allowed) {
    // Matching is exact and case-sensitive, so "FXAA" is rejected.
    return [allowed = std::move(allowed)](const QString& token) -> std::optional<QJsonValue> {
        if (!allowed.contains(token)) return std::nullopt;
        return QJsonValue(token);
    };
}

ValueRule onOff() {
    return [](const QString& token) -> std::optional<QJsonValue> {
        if (token == u"on") return QJsonValue(true);
        if (token == u"off") return QJsonValue(false);
        return std::nullopt;
    };
}

// Bounds are inclusive: source_stq accepts 0 to 3 and rejects "4". A token outside the int range
// fails toInt itself, so the INT32 bounds admit any int.
ValueRule integers(qint64 low, qint64 high) {
    return [low, high](const QString& token) -> std::optional<QJsonValue> {
        bool ok = false;
        const int value = token.toInt(&ok, 10);
        if (!ok || value < low || value > high) return std::nullopt;
        return QJsonValue(value);
    };
}

// Only 1, 2, 4 or 8 samples are accepted; "3" and "16" are rejected.
ValueRule sampleCounts() {
    return [](const QString& token) -> std::optional<QJsonValue> {
        bool ok = false;
        const int value = token.toInt(&ok, 10);
        if (!ok || (value != 1 && value != 2 && value != 4 && value != 8)) return std::nullopt;
        return QJsonValue(value);
    };
}

// Accepts any finite number from −10 to 10, such as "-0.5"; infinities and NaN fail the range
// test.
ValueRule exposure() {
    return [](const QString& token) -> std::optional<QJsonValue> {
        bool ok = false;
        const double value = token.toDouble(&ok);
        if (!ok || !std::isfinite(value) || value < -10.0 || value > 10.0) return std::nullopt;
        return QJsonValue(value);
    };
}

const QHash<QString, ValueRule>& valueRules() {
    // Built once on first use. A key absent here, other than the two quoted keys, makes the whole
    // file invalid.
    static const QHash<QString, ValueRule> rules{
        {QStringLiteral("quality"), words({"original", "enhanced", "ultra", "custom"})},
        {QStringLiteral("post_aa"), words({"off", "fxaa"})},
        {QStringLiteral("shadows"), words({"off", "low", "high"})},
        {QStringLiteral("tone_map"), words({"reinhard", "aces"})},
        {QStringLiteral("texture_filter"), words({"original", "trilinear", "anisotropic"})},
        {QStringLiteral("denoising"), words({"off", "standard", "high"})},
        {QStringLiteral("exposure_ev"), exposure()},
        {QStringLiteral("fullscreen"), onOff()},
        {QStringLiteral("vsync"), onOff()},
        {QStringLiteral("ssao"), onOff()},
        {QStringLiteral("pbr"), onOff()},
        {QStringLiteral("internal_hdr"), onOff()},
        {QStringLiteral("bloom"), onOff()},
        {QStringLiteral("backend_override"), onOff()},
        {QStringLiteral("source_atq"), integers(0, 2)},
        {QStringLiteral("source_mtq"), integers(0, 2)},
        {QStringLiteral("source_shq"), integers(0, 2)},
        {QStringLiteral("source_stq"), integers(0, 3)},
        {QStringLiteral("source_cgm"), integers(0, 3)},
        {QStringLiteral("source_ano"), integers(0, 1)},
        {QStringLiteral("source_bloom"), integers(0, 1)},
        {QStringLiteral("rt_effects"), integers(0, 7)},
        {QStringLiteral("msaa"), sampleCounts()},
        {QStringLiteral("version"), integers(INT32_MIN, INT32_MAX)},
        {QStringLiteral("width"), integers(INT32_MIN, INT32_MAX)},
        {QStringLiteral("height"), integers(INT32_MIN, INT32_MAX)},
        {QStringLiteral("frame_limit"), integers(INT32_MIN, INT32_MAX)},
    };
    return rules;
}

// These keys take a double-quoted string and bypass the value table.
bool quotedKey(const QString& key) {
    return key == u"game_dir" || key == u"renderer";
}

// Reads a double-quoted string with backslash escapes starting at `at`;
// the string must be followed by white space or the end of the text.
std::optional<QString> quoted(const QByteArray& text, qsizetype& at) {
    // A backslash copies the next byte literally, so `"a\"b"` reads as a"b. An unterminated
    // string, a trailing backslash or text right after the closing quote fails, and `at` is left
    // just past the quote.
    if (at >= text.size() || text[at] != '"') return std::nullopt;
    QByteArray bytes;
    for (++at; at < text.size(); ++at) {
        const char c = text[at];
        if (c == '\\') {
            if (++at >= text.size()) return std::nullopt;
            bytes.append(text[at]);
        } else if (c == '"') {
            ++at;
            if (at < text.size() && !isSpace(text[at])) return std::nullopt;
            return QString::fromUtf8(bytes);
        } else {
            bytes.append(c);
        }
    }
    return std::nullopt;
}

// In parseRuntimeConf this is only called after skipSpace with text left, so the token is never
// empty.
QString token(const QByteArray& text, qsizetype& at) {
    const qsizetype start = at;
    while (at < text.size() && !isSpace(text[at])) ++at;
    return QString::fromUtf8(text.mid(start, at - start));
}

void skipSpace(const QByteArray& text, qsizetype& at) {
    while (at < text.size() && isSpace(text[at])) ++at;
}

// Configuration-file keys of the resolved members an override may set.
QString settingsKey(const QString& resolvedKey) {
    if (resolvedKey == u"samples") return QStringLiteral("msaa");
    if (resolvedKey == u"tone_mapping") return QStringLiteral("tone_map");
    if (resolvedKey == u"texture_filtering") return QStringLiteral("texture_filter");
    return resolvedKey;
}

}  // namespace

// Reads key–value pairs separated by any white space, so several pairs may share a line. Empty
// text yields true with no settings. A duplicate key, an unknown key, a key without a value or a
// value the rule rejects returns false, leaving the pairs read so far in `settings`. Example:
// "width 640 vsync off" gives {width: 640, vsync: false}.
bool parseRuntimeConf(const QByteArray& text, QJsonObject& settings) {
    qsizetype at = 0;
    for (;;) {
        skipSpace(text, at);
        if (at >= text.size()) return true;
        const QString key = token(text, at);
        if (settings.contains(key)) return false;
        const bool isString = quotedKey(key);
        if (!isString && !valueRules().contains(key)) return false;
        skipSpace(text, at);
        if (at >= text.size()) return false;
        if (isString) {
            const std::optional<QString> value = quoted(text, at);
            if (!value) return false;
            settings.insert(key, *value);
            continue;
        }
        const std::optional<QJsonValue> value = valueRules().value(key)(token(text, at));
        if (!value) return false;
        settings.insert(key, *value);
    }
}

// The first available enhancement in this order wins, so a pipeline with both fxaa and ssao yields
// post_aa fxaa. Missing flags read as false and missing integers as 0.
std::optional<QualityOverride> overrideCandidate(const QJsonObject& capabilities) {
    auto flag = [&capabilities](const char* name) { return capabilities.value(QLatin1StringView(name)).toBool(false); };
    auto integer = [&capabilities](const char* name) {
        return jsonInteger(capabilities.value(QLatin1StringView(name)), 0);
    };
    if (flag("fxaa")) return QualityOverride{QStringLiteral("post_aa"), QStringLiteral("fxaa")};
    if (flag("ssao")) return QualityOverride{QStringLiteral("ssao"), true};
    if (flag("pbr")) return QualityOverride{QStringLiteral("pbr"), true};
    if (flag("internal_hdr")) return QualityOverride{QStringLiteral("internal_hdr"), true};
    if (flag("bloom")) return QualityOverride{QStringLiteral("bloom"), true};
    for (const QJsonValue& count : capabilities.value(u"sample_counts").toArray())
        if (count.isDouble() && count.toDouble() == 2.0) return QualityOverride{QStringLiteral("samples"), 2};
    // Low shadows need both at least one cascade and a shadow size of at least 1.
    if (integer("max_shadow_cascades") >= 1 && integer("max_shadow_size") >= 1)
        return QualityOverride{QStringLiteral("shadows"), QStringLiteral("low")};
    return std::nullopt;
}

// Starts from the original preset's resolved values, and each requested member other than the
// preset replaces its base value. Example: {preset: original, post_aa: fxaa} gives
// effective_preset custom with post_aa fxaa.
QJsonObject expectedResolved(const QJsonObject& expectedQuality) {
    QJsonObject expected{
        {QStringLiteral("requested_preset"), QStringLiteral("original")},
        {QStringLiteral("effective_preset"),
         expectedQuality.size() > 1 ? QStringLiteral("custom") : QStringLiteral("original")},
        {QStringLiteral("samples"), 1},
        {QStringLiteral("post_aa"), QStringLiteral("off")},
        {QStringLiteral("ssao"), false},
        {QStringLiteral("shadows"), QStringLiteral("off")},
        {QStringLiteral("pbr"), false},
        {QStringLiteral("internal_hdr"), false},
        {QStringLiteral("bloom"), false},
        {QStringLiteral("exposure_ev"), 0},
        {QStringLiteral("tone_mapping"), QStringLiteral("reinhard")},
        {QStringLiteral("fallbacks"), 0},
    };
    for (auto it = expectedQuality.begin(); it != expectedQuality.end(); ++it)
        if (it.key() != u"preset") expected.insert(it.key(), it.value());
    return expected;
}

// Requested members go in under their settings-file names, so samples 2 becomes msaa 2; quality
// stays "original" even for a custom override.
QJsonObject expectedRuntimeSettings(const QJsonObject& expectedQuality, const QString& gameDirectory) {
    QJsonObject expected{
        {QStringLiteral("version"), 1},
        {QStringLiteral("game_dir"), gameDirectory},
        {QStringLiteral("renderer"), QStringLiteral("opengl")},
        {QStringLiteral("width"), 640},
        {QStringLiteral("height"), 480},
        {QStringLiteral("fullscreen"), false},
        {QStringLiteral("vsync"), false},
        {QStringLiteral("frame_limit"), 75},
        {QStringLiteral("rt_effects"), 0},
        {QStringLiteral("quality"), QStringLiteral("original")},
    };
    for (auto it = expectedQuality.begin(); it != expectedQuality.end(); ++it)
        if (it.key() != u"preset") expected.insert(settingsKey(it.key()), it.value());
    return expected;
}

bool sameJson(const QJsonValue& a, const QJsonValue& b) {
    // Numbers compare by value, so 1 and 1.0 are equal. Objects need the same size and recursively
    // matching members, and arrays are compared element by element.
    if (a.isDouble() && b.isDouble()) return a.toDouble() == b.toDouble();
    if (a.isObject() && b.isObject()) {
        const QJsonObject x = a.toObject();
        const QJsonObject y = b.toObject();
        return x.size() == y.size() && containsAll(x, y);
    }
    if (a.isArray() && b.isArray()) {
        const QJsonArray x = a.toArray();
        const QJsonArray y = b.toArray();
        if (x.size() != y.size()) return false;
        for (qsizetype i = 0; i < x.size(); ++i)
            if (!sameJson(x[i], y[i])) return false;
        return true;
    }
    return a == b;
}

bool containsAll(const QJsonObject& actual, const QJsonObject& expected) {
    // Extra members in `actual` are allowed, and an empty `expected` always matches.
    for (auto it = expected.begin(); it != expected.end(); ++it)
        if (!actual.contains(it.key()) || !sameJson(actual.value(it.key()), it.value())) return false;
    return true;
}

bool graphicsMatch(const QJsonObject& config) {
    const QJsonValue vsync = config.value(u"vsync");
    const QJsonValue fullscreen = config.value(u"fullscreen");
    // A missing or non-integral size or frame limit reads as 0 and fails. vsync and fullscreen
    // must be actual booleans set to false.
    return config.value(u"width").toInt(0) == 640 && config.value(u"height").toInt(0) == 480 &&
           config.value(u"frame_limit").toInt(0) == 75 && vsync.isBool() && !vsync.toBool() && fullscreen.isBool() &&
           !fullscreen.toBool();
}

bool captureNonuniform(const QImage& image) {
    // A null image, a single pixel or an image of one colour, alpha included, counts as uniform.
    if (image.isNull()) return false;
    const QRgb first = image.pixel(0, 0);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != first) return true;
    return false;
}

qint64 jsonInteger(const QJsonValue& value, qint64 fallback) {
    // Non-numbers give the fallback, and so does a number that QJsonValue::toInteger cannot
    // represent as a whole qint64, such as 2.5.
    return value.isDouble() ? value.toInteger(fallback) : fallback;
}
