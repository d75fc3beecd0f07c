/*
 * Checks a directory's payload table against the catalog of original payload files embedded as a
 * Qt resource. The resource is registered on first use, then read with a size cap, parsed and
 * strictly token-checked. The catalog must have schema 1 and exactly OriginalFileCount entries,
 * each well formed and unique. Every entry must then match the table in size and digest. An empty
 * string means success; any other value is the first error found.
 */
#include "core/asset_manifest_rules.hpp"
#include "core/strict_json.hpp"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <mutex>

// The catalog is compiled into this static library; its resource has to be
// registered by hand because nothing else references the generated object.
static void registerOriginalCatalog() {
    Q_INIT_RESOURCE(original_assets);
}

namespace {

constexpr qsizetype OriginalFileCount = 73;

}  // namespace

QString validateOriginalRecords(const PayloadTable& table) {
    // call_once registers the resource exactly once, even when the function is called from several
    // threads.
    static std::once_flag registered;
    std::call_once(registered, registerOriginalCatalog);

    QFile file(QStringLiteral(":/assets/original-assets.json"));
    if (!file.open(QIODevice::ReadOnly)) return QStringLiteral("Cannot read embedded original asset catalog");
    const QString invalid = QStringLiteral("Invalid embedded original asset catalog");
    // Reading one byte past the cap tells an oversized catalog apart from one exactly
    // MaxManifestBytes long.
    const QByteArray bytes = file.read(MaxManifestBytes + 1);
    if (file.error() != QFileDevice::NoError || bytes.size() > MaxManifestBytes) return invalid;
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject() || !strictJsonTokens(bytes))
        return invalid;
    const QJsonObject catalog = document.object();
    if (catalog.value(u"schema_version").toInteger(-1) != 1 || !catalog.value(u"files").isArray()) return invalid;

    const QJsonArray files = catalog.value(u"files").toArray();
    // The table must have exactly as many entries as the catalog before any entry is compared.
    if (files.size() != OriginalFileCount || table.size() != files.size())
        return QStringLiteral("Directory asset manifest must contain all 73 original payload files");

    QSet<QString> seen;
    for (const QJsonValue& element : files) {
        const QJsonObject entry = element.toObject();
        const QString path = entry.value(u"path").toString();
        const QJsonValue size = entry.value(u"size");
        // entry.size() == 3 rejects any key beyond path, size and sha256, and seen rejects a
        // repeated path.
        const bool valid = entry.size() == 3 && path.startsWith(u"app/") && isPayloadPath(path) && size.isDouble() &&
                           size.toInteger(-1) >= 0 && isSha256(entry.value(u"sha256")) && !seen.contains(path);
        if (!valid) return QStringLiteral("Invalid embedded original asset catalog entry");
        seen.insert(path);
        const auto found = table.constFind(path);
        // Sizes are compared as integers and digests as the Latin-1 bytes of the catalog's hex
        // string; the first mismatch names its path.
        if (found == table.constEnd() || found->size != size.toInteger(0) ||
            found->digest != entry.value(u"sha256").toString().toLatin1())
            return QStringLiteral("Directory asset manifest does not match original payload: %1").arg(path);
    }
    return {};
}
