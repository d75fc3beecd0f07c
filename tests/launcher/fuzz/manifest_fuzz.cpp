// Fuzz entry point: outside bytes as an asset manifest beside one payload
// file, through the strict token scan and the whole validation.
#include "core/asset_validation.hpp"
#include "core/strict_json.hpp"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Removed at exit; under the test suite it lies in the test's private root.
    static const QString base =
        qEnvironmentVariableIsEmpty("VREL_TEST_ROOT") ? QDir::tempPath() : qEnvironmentVariable("VREL_TEST_ROOT");
    static QTemporaryDir directory(base + QStringLiteral("/vrel-manifest-fuzz-XXXXXX"));
    static QTemporaryDir* root = [] {
        QDir(directory.path()).mkpath(QStringLiteral("sub"));
        QFile payload(directory.path() + QStringLiteral("/sub/a.bin"));
        if (payload.open(QIODevice::WriteOnly)) payload.write("abc");
        return &directory;
    }();
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    strictJsonTokens(bytes);
    QFile manifest(root->path() + QStringLiteral("/asset-manifest.json"));
    if (!manifest.open(QIODevice::WriteOnly | QIODevice::Truncate)) return 0;
    manifest.write(bytes);
    manifest.close();
    validateAssets(root->path());
    return 0;
}
