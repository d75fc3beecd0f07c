/*
 * Turns manifest bytes into a Manifest only after the Ed25519 signature over those exact bytes
 * verifies against the key file. It then rejects any manifest whose platform, version, package
 * record or file inventory breaks the release rules. The inventory pass tracks every listed path
 * and every directory prefix. As a result, duplicates, file-versus-directory clashes, oversized
 * totals, missing native targets and partial shader sets all fail before a Manifest is returned.
 */
#include "core/manifest.hpp"

#include "core/payload_paths.hpp"
#include "core/support.hpp"
#include "core/version.hpp"

#include <QJsonArray>
#include <QRegularExpression>
#include <QSet>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <memory>

namespace vrel_update {
namespace {

// Caps on the key file read, on each file's declared size, on the package's declared size, on the
// running sum of file sizes, and on the inventory entry count.
constexpr qint64 keyLimit = 16384;
constexpr qint64 packageLimit = 536870912;
constexpr qint64 fileLimit = 134217728;
constexpr qint64 totalLimit = 1073741824;
constexpr qsizetype inventoryLimit = 10000;

bool digest(const QString& text) {
    // Exactly 64 lowercase hexadecimal digits; uppercase hashes are rejected.
    static const QRegularExpression pattern("^[0-9a-f]{64}$");
    return pattern.match(text).hasMatch();
}

void verifySignature(const QByteArray& bytes, const QByteArray& signature, const QString& trustedKeyPath) {
    // Ed25519 signatures are 64 bytes long, so any other length fails before the key is even read.
    require(signature.size() == 64, "Invalid Ed25519 signature length");
    const QByteArray pem = localBytes(trustedKeyPath, keyLimit);
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.constData(), int(pem.size())), BIO_free);
    require(bio != nullptr, "Cannot load trusted key");
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr),
                                                            EVP_PKEY_free);
    // A PEM that parses but holds any other key type is refused.
    require(key != nullptr && EVP_PKEY_is_a(key.get(), "ED25519") == 1, "Trusted key must be an Ed25519 public PEM");
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    // Ed25519 is verified in one shot, so no digest is named and the whole message is passed to
    // EVP_DigestVerify.
    const bool verified =
        context != nullptr && EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) == 1 &&
        EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(signature.constData()),
                         size_t(signature.size()), reinterpret_cast<const unsigned char*>(bytes.constData()),
                         size_t(bytes.size())) == 1;
    require(verified, "Release manifest signature verification failed");
}

}  // namespace

Manifest manifest(const QByteArray& bytes, const QByteArray& signature, const QString& trustedKeyPath) {
    // Verification comes first, so the JSON parser only ever sees signed bytes.
    verifySignature(bytes, signature, trustedKeyPath);
    const QJsonObject json = object(bytes);
    const qint64 schema = number(json, "schema_version", 1);
    const QString os = string(json, "os");
    const QString arch = string(json, "arch");
    require(schema == 1 && os == "linux" && arch == "x86_64", "Incompatible manifest schema/platform");

    Manifest result;
    result.version = string(json, "version");
    require(validVersion(result.version), "Invalid release version");

    const QJsonValue package = json.value("package");
    require(package.isObject(), "Missing package");
    const QJsonObject packageObject = package.toObject();
    require(string(packageObject, "name") == "native-linux-x86_64.tar.gz", "Unexpected package name");
    result.packageSize = number(packageObject, "size", packageLimit);
    result.packageSha256 = string(packageObject, "sha256");
    require(result.packageSize >= 1 && digest(result.packageSha256), "Invalid package size/hash");

    const QJsonValue files = json.value("files");
    require(files.isArray(), "Missing file inventory");
    const QJsonArray entries = files.toArray();
    // An empty inventory is refused, and so is one with more than inventoryLimit entries.
    require(!entries.isEmpty() && entries.size() <= inventoryLimit, "Invalid file inventory count");

    QSet<QString> seen;
    QSet<QString> ancestors;
    qint64 total = 0;
    for (const QJsonValue& entry : entries) {
        require(entry.isObject(), "Invalid inventory entry");
        const QJsonObject record = entry.toObject();
        FileRecord file;
        file.path = string(record, "path");
        file.sha256 = string(record, "sha256");
        file.size = number(record, "size", fileLimit);
        // seen holds every earlier path, so a repeated path fails here.
        require(payloadPath(file.path) && digest(file.sha256) && !seen.contains(file.path),
                "Unsafe/duplicate inventory path or hash");
        // A listed path may neither lie below another listed path nor hold one below itself.
        bool conflict = ancestors.contains(file.path);
        // Example: once "bin/a" is listed, "bin/a/b" finds "bin/a" in seen. In the reverse order,
        // "bin/a/b" puts "bin" and "bin/a" into ancestors, and "bin/a" then fails on the ancestors
        // check.
        for (qsizetype slash = file.path.indexOf('/'); slash >= 0 && !conflict;
             slash = file.path.indexOf('/', slash + 1))
            conflict = seen.contains(file.path.left(slash));
        require(!conflict, "Conflicting file inventory paths");
        for (qsizetype slash = file.path.indexOf('/'); slash >= 0; slash = file.path.indexOf('/', slash + 1))
            ancestors.insert(file.path.left(slash));
        seen.insert(file.path);
        total += file.size;
        // The running total is checked after each entry, so the first entry that pushes it past
        // totalLimit fails.
        require(total <= totalLimit, "Decompressed size exceeds limit");
        result.files.append(file);
    }
    // Every native target must be listed.
    for (const QString& target : nativeTargets()) require(seen.contains(target), "Release missing native target");
    qsizetype shaders = 0;
    for (const QString& shader : authoredShaders()) shaders += seen.contains(shader) ? 1 : 0;
    // Either all six shaders or none: listing three of them fails.
    require(shaders == 0 || shaders == authoredShaders().size(),
            "Authored Vulkan shader payload must be complete or absent");

    // The exact signed bytes and signature travel with the result, alongside the parsed fields.
    result.bytes = bytes;
    result.signature = signature;
    return result;
}

}  // namespace vrel_update
