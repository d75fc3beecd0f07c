/*
 * Finds the release to install. The source is either a local directory holding the manifest pair
 * and package, or the repository's release listing on the web service. The service path reads the
 * listing and keeps the highest valid version whose channel fits and whose three assets have
 * acceptable URLs. Only then does it download and verify that release's manifest. Both paths
 * return a Release whose manifest has already passed the signature and content checks.
 */
#include "core/release.hpp"

#include "core/support.hpp"
#include "core/transport.hpp"
#include "core/version.hpp"

#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <optional>

namespace vrel_update {
namespace {

constexpr qint64 listingLimit = 8388608;
const QString manifestName = "manifest.json";
const QString signatureName = "manifest.sig";
const QString packageName = "native-linux-x86_64.tar.gz";

Release localRelease(const Config& config, const QString& releaseDir) {
    const QFileInfo dir(releaseDir);
    // Relative paths are refused.
    require(QFileInfo(releaseDir).isAbsolute() && dir.isDir(), "--release-dir must be an absolute local directory");
    const QByteArray signature = localBytes(releaseDir + "/" + signatureName, signatureLimit);
    const QByteArray bytes = localBytes(releaseDir + "/" + manifestName, manifestLimit);
    Release release;
    release.manifest = manifest(bytes, signature, config.trusted_key);
    // On the stable channel, any version containing '-' counts as a prerelease and is refused.
    require(config.channel == "experimental" || !release.manifest.version.contains('-'),
            "Prerelease is incompatible with stable channel");
    release.notes = "Offline signed release";
    // The package itself is not read here; only its expected path is recorded.
    release.packagePath = releaseDir + "/" + packageName;
    return release;
}

struct Candidate {
    QJsonObject release;
    QString version;
    QHash<QString, QUrl> urls;
};

// Reads the listing entry's assets; a duplicate or untrusted asset of any considered release ends the lookup.
QHash<QString, QUrl> releaseAssets(const QJsonObject& release, const Config& config) {
    QHash<QString, QUrl> urls;
    for (const QJsonValue& value : release.value("assets").toArray()) {
        const QJsonObject asset = value.toObject();
        const QString name = asset.value("name").toString();
        // Assets with any other name are ignored.
        if (name != manifestName && name != signatureName && name != packageName) continue;
        // Because require throws, a duplicate ends the whole lookup rather than just skipping this
        // release.
        require(!urls.contains(name), "Duplicate release asset names");
        const QUrl url(asset.value("browser_download_url").toString(), QUrl::TolerantMode);
        // The URL must pass trustedUrl, use the web host, and sit under
        // /<owner>/<repo>/releases/download/ for the configured repository.
        require(trustedUrl(url) && url.host(QUrl::FullyDecoded) == webHost() &&
                    url.path(QUrl::FullyDecoded).startsWith("/" + config.repository + "/releases/download/"),
                "Invalid GitHub asset URL");
        urls.insert(name, url);
    }
    return urls;
}

Release serviceRelease(QNetworkAccessManager& manager, const Config& config) {
    QUrl listingUrl;
    listingUrl.setScheme("https");
    listingUrl.setHost(apiHost());
    listingUrl.setPath("/repos/" + config.repository + "/releases");
    // Only the first page of up to 100 entries is read.
    listingUrl.setQuery("per_page=100");
    const QByteArray listing = fetch(manager, listingUrl, listingLimit);
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(listing, &error);
    require(error.error == QJsonParseError::NoError && document.isArray(), "Invalid GitHub release response");

    std::optional<Candidate> candidate;
    for (const QJsonValue& value : document.array()) {
        const QJsonObject release = value.toObject();
        const QJsonValue draft = release.value("draft");
        const QJsonValue prerelease = release.value("prerelease");
        // Drafts are skipped, and so are entries whose draft or prerelease field is missing or not
        // a boolean.
        if (!draft.isBool() || draft.toBool() || !prerelease.isBool()) continue;
        QString version = release.value("tag_name").toString();
        // A tag such as "v1.4.0" becomes "1.4.0".
        if (version.startsWith('v')) version.remove(0, 1);
        if (!validVersion(version)) continue;
        if (config.channel == "stable" && (prerelease.toBool() || version.contains('-'))) continue;
        const QHash<QString, QUrl> urls = releaseAssets(release, config);
        // A release lacking any of the three assets is skipped.
        if (urls.size() != 3) continue;
        // The candidate is replaced only when compareVersion returns 1, so an equal version never
        // displaces the first one listed.
        if (!candidate || compareVersion(version, candidate->version) == 1)
            candidate = Candidate{release, version, urls};
    }
    require(candidate.has_value(), "No compatible signed native Linux x86_64 release found");

    // Only the chosen release's signature and manifest are downloaded, each under its own size
    // cap.
    const QByteArray signature = fetch(manager, candidate->urls.value(signatureName), signatureLimit);
    const QByteArray bytes = fetch(manager, candidate->urls.value(manifestName), manifestLimit);
    Release result;
    result.manifest = manifest(bytes, signature, config.trusted_key);
    // The tag alone is not relied on: the signed manifest must state the same version.
    require(result.manifest.version == candidate->version, "Signed version differs from GitHub tag");
    result.notes = candidate->release.value("body").toString();
    result.page = candidate->release.value("html_url").toString();
    result.packageUrl = candidate->urls.value(packageName);
    return result;
}

}  // namespace

Release findRelease(QNetworkAccessManager& manager, const Config& config, const QString& releaseDir) {
    // An empty releaseDir selects the online lookup.
    return releaseDir.isEmpty() ? serviceRelease(manager, config) : localRelease(config, releaseDir);
}

}  // namespace vrel_update
