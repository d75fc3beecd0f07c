// Fuzz entry point: outside bytes as an asset manifest. The token scan and the
// manifest's own checks run on the bytes in memory; only bytes that pass them
// are written beside one payload file for the whole directory validation, so
// most inputs cost no file system work.
#include "core/asset_validation.hpp"
#include "core/strict_json.hpp"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>

namespace {

// Removed at exit; under the test suite it lies in the test's private root.
const QString& assetRoot() {
    static const QString base =
        qEnvironmentVariableIsEmpty("VREL_TEST_ROOT") ? QDir::tempPath() : qEnvironmentVariable("VREL_TEST_ROOT");
    static QTemporaryDir directory(base + QStringLiteral("/vrel-manifest-fuzz-XXXXXX"));
    static const QString root = [] {
        QDir(directory.path()).mkpath(QStringLiteral("sub"));
        QFile payload(directory.path() + QStringLiteral("/sub/a.bin"));
        if (payload.open(QIODevice::WriteOnly)) payload.write("abc");
        return directory.path();
    }();
    return root;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    strictJsonTokens(bytes);
    if (!checkAssetManifest(bytes).isEmpty()) return 0;

    QFile manifest(assetRoot() + QStringLiteral("/asset-manifest.json"));
    if (!manifest.open(QIODevice::WriteOnly | QIODevice::Truncate)) return 0;
    manifest.write(bytes);
    manifest.close();
    validateAssets(assetRoot());
    return 0;
}
