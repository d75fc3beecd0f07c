/*
 * Checks and orders semantic-versioning strings. validVersion limits each core number to nine
 * digits and rejects pre-release numbers with leading zeros or beyond 64-bit range, so
 * compareVersion can parse every numeric part with toULongLong on valid input.
 */
#include "core/version.hpp"

#include <QRegularExpression>
#include <QStringList>

namespace vrel_update {
namespace {

// True only for a non-empty run of ASCII digits.
bool numericIdentifier(const QString& text) {
    if (text.isEmpty()) return false;
    for (QChar c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

template <typename T>
int order(T a, T b) {
    return a < b ? -1 : (a > b ? 1 : 0);
}

}  // namespace

bool validVersion(const QString& version) {
    static const QRegularExpression pattern(
        "^(0|[1-9][0-9]{0,8})\\.(0|[1-9][0-9]{0,8})\\.(0|[1-9][0-9]{0,8})(?:-([0-9A-Za-z-]+(?:\\.[0-9A-Za-z-]+)*))?$");
    // Strings over 128 characters are refused before the regex runs.
    if (version.size() > 128) return false;
    const QRegularExpressionMatch match = pattern.match(version);
    if (!match.hasMatch()) return false;
    const QString prerelease = match.captured(4);
    if (prerelease.isEmpty()) return true;
    for (const QString& identifier : prerelease.split('.')) {
        if (!numericIdentifier(identifier)) continue;
        // "01" is refused, while "0" and "10" pass.
        if (identifier.size() > 1 && identifier.front() == '0') return false;
        bool ok = false;
        // A digit run too large for unsigned 64-bit, such as twenty nines, fails here.
        identifier.toULongLong(&ok);
        if (!ok) return false;
    }
    return true;
}

int compareVersion(const QString& a, const QString& b) {
    const qsizetype dashA = a.indexOf('-');
    const qsizetype dashB = b.indexOf('-');
    const QStringList coreA = a.left(dashA < 0 ? a.size() : dashA).split('.');
    const QStringList coreB = b.left(dashB < 0 ? b.size() : dashB).split('.');
    for (int i = 0; i < 3; ++i) {
        // A missing part reads as an empty string and so as 0.
        const int result = order(coreA.value(i).toULongLong(), coreB.value(i).toULongLong());
        if (result != 0) return result;
    }
    if (dashA < 0 && dashB < 0) return 0;
    // A release ranks above its pre-release: 1.0.0 beats 1.0.0-rc.1.
    if (dashA < 0) return 1;
    if (dashB < 0) return -1;
    const QStringList preA = a.mid(dashA + 1).split('.');
    const QStringList preB = b.mid(dashB + 1).split('.');
    for (qsizetype i = 0; i < std::min(preA.size(), preB.size()); ++i) {
        const QString& x = preA[i];
        const QString& y = preB[i];
        if (x == y) continue;
        const bool numX = numericIdentifier(x);
        const bool numY = numericIdentifier(y);
        // Numeric identifiers rank below alphanumeric ones, and alphanumeric ones compare by code
        // unit, so "alpha" comes before "beta".
        if (numX && numY) return order(x.toULongLong(), y.toULongLong());
        if (numX) return -1;
        if (numY) return 1;
        return order(QString::compare(x, y, Qt::CaseSensitive), 0);
    }
    // When one list is a prefix of the other, the longer wins: 1.0.0-alpha is below 1.0.0-alpha.1.
    return order(preA.size(), preB.size());
}

}  // namespace vrel_update
