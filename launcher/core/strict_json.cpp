/*
 * Rescans raw JSON bytes with a stack holding one set of seen keys per open object. A string
 * followed by a colon is a key, and the scan fails if that key is already in the innermost set.
 * Every number must parse as a base-10 64-bit integer. Unterminated strings and unbalanced closing
 * braces fail. Strings are skipped whole, so braces or digits inside them don't count.
 */
#include "core/strict_json.hpp"

#include <QJsonArray>
#include <QJsonDocument>
#include <QList>
#include <QSet>
#include <QString>

namespace {

bool isJsonSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool endsNumber(char c) {
    return isJsonSpace(c) || c == ',' || c == ']' || c == '}';
}

// Escapes decode exactly as the JSON reader decodes them, so "a" and "\u0061"
// count as one key.
QString decodeKey(const QByteArray& raw) {
    if (!raw.contains('\\')) return QString::fromUtf8(raw);
    // Wrapping the escaped key as a one-element array lets Qt's reader do the decoding.
    const QJsonDocument wrapped = QJsonDocument::fromJson("[\"" + raw + "\"]");
    return wrapped.array().at(0).toString();
}

}  // namespace

bool strictJsonTokens(const QByteArray& bytes) {
    QList<QSet<QString>> open;
    const qsizetype length = bytes.size();
    qsizetype at = 0;
    while (at < length) {
        const char c = bytes[at];
        if (c == '{') {
            open.append(QSet<QString>());
            ++at;
        } else if (c == '}') {
            if (open.isEmpty()) return false;
            open.removeLast();
            ++at;
        } else if (c == '"') {
            if (at + 1 >= length) return false;
            qsizetype close = at + 1;
            while (close < length && bytes[close] != '"') close += bytes[close] == '\\' ? 2 : 1;
            if (close >= length) return false;
            qsizetype next = close + 1;
            while (next < length && isJsonSpace(bytes[next])) ++next;
            if (next < length && bytes[next] == ':') {
                if (open.isEmpty()) return false;
                const QString key = decodeKey(bytes.mid(at + 1, close - at - 1));
                if (open.last().contains(key)) return false;
                open.last().insert(key);
            }
            at = close + 1;
        } else if (c == '-' || (c >= '0' && c <= '9')) {
            qsizetype end = at;
            while (end < length && !endsNumber(bytes[end])) ++end;
            bool ok = false;
            // toLongLong fails on 1.5, 1e3 or 9223372036854775808.
            bytes.mid(at, end - at).toLongLong(&ok, 10);
            if (!ok) return false;
            at = end;
        } else {
            ++at;
        }
    }
    return open.isEmpty();
}
