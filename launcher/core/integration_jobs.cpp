/*
 * Runs the integration scenario's evidence checks as self-contained jobs that take plain values
 * and return a JSON result or {"error"}. sourceEvidenceJob records the source at the start. Later
 * jobs re-prove it unchanged through sourcePreservation before checking asset directories, saved
 * settings or release copies. The imported manifest digest and the settings bytes captured earlier
 * are passed back in, so later jobs can show they did not change. tamperJob and
 * downloadPreservationJob build altered or partial copies of signed release members in separate
 * directories.
 */
#include "core/integration_jobs.hpp"

#include "core/asset_validation.hpp"
#include "core/integration_evidence.hpp"
#include "core/native_program.hpp"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// Order matters: index 2 is the package archive. tamperJob alters it, and downloadPreservationJob
// requires it to be absent.
const char* const ReleaseMembers[] = {"manifest.json", "manifest.sig", "native-linux-x86_64.tar.gz"};

QJsonObject failed(const QString& message) {
    return QJsonObject{{QStringLiteral("error"), message}};
}

// Whether the settings file holds exactly `expected`; a missing file counts
// as changed.
bool settingsUnchanged(const QString& path, const QByteArray& expected) {
    // An open failure gives false, so a missing or unreadable file counts as changed.
    QFile file(path);
    return file.open(QIODevice::ReadOnly) && file.readAll() == expected;
}

}  // namespace

QString runtimeSettingsPath() {
    return QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME")) + QStringLiteral("/dorsac-kestavo/runtime.conf");
}

QJsonObject sourceEvidenceJob(const SourceInputs& inputs) {
    const IntegrationOptions& options = inputs.options;
    QJsonObject record;
    // When a directory is given, it is used and the installer option is not looked at.
    if (!options.directory.isEmpty()) {
        record = directorySnapshot(options.directory);
        if (record.contains(u"error")) return record;
    } else {
        const QFileInfo installer(options.installer);
        // Only a regular file that is not a symlink is accepted as an installer.
        if (!installer.isFile() || installer.isSymLink())
            return failed(QStringLiteral("Original installer is not a regular nonsymlink file"));
        QString error;
        const QString sum = digest(options.installer, error);
        if (!error.isEmpty()) return failed(error);
        record = QJsonObject{{QStringLiteral("kind"), QStringLiteral("installer")},
                             {QStringLiteral("path"), options.installer},
                             {QStringLiteral("installer_sha256"), sum},
                             {QStringLiteral("installer_size"), QFileInfo(options.installer).size()}};
    }
    // The game executable must be a native ELF whichever kind of source is used.
    if (!isNativeElf(inputs.gameField))
        return failed(QStringLiteral("Consumer-selected game executable is not a real native ELF"));
    QJsonObject result{{QStringLiteral("source"), record}};
    // Without a first release there are no update inputs, and the source record alone is the
    // result.
    if (options.firstRelease.isEmpty()) return result;
    if (!isNativeElf(inputs.updaterField) || !QFileInfo(options.trustedKey).isFile())
        return failed(QStringLiteral("Signed update inputs require a real updater ELF and supplied public key file"));
    QString error;
    const QJsonObject first = jsonFile(options.firstRelease + QStringLiteral("/manifest.json"), error);
    if (!error.isEmpty()) return failed(error);
    const QJsonObject second = jsonFile(options.secondRelease + QStringLiteral("/manifest.json"), error);
    if (!error.isEmpty()) return failed(error);
    const QString firstVersion = first.value(u"version").toString();
    const QString secondVersion = second.value(u"version").toString();
    // Both versions must be non-empty and different; "1.0" twice, for example, fails.
    if (firstVersion.isEmpty() || secondVersion.isEmpty() || firstVersion == secondVersion)
        return failed(QStringLiteral("Supply two real signed releases with distinct nonempty versions"));
    result.insert(QStringLiteral("first_version"), firstVersion);
    result.insert(QStringLiteral("second_version"), secondVersion);
    return result;
}

QJsonObject importEvidenceJob(const QString& importedAssets, const QJsonObject& source) {
    const QJsonObject preserved = sourcePreservation(source);
    if (preserved.contains(u"error")) return preserved;
    return assetEvidence(importedAssets, source);
}

QJsonObject repairEvidenceJob(const QString& activeAssets, const QString& importedAssets, const QJsonObject& source,
                              const QString& importedManifestDigest) {
    const QJsonObject preserved = sourcePreservation(source);
    if (preserved.contains(u"error")) return preserved;
    const QJsonObject active = assetEvidence(activeAssets, source);
    if (active.contains(u"error")) return active;
    const QJsonObject imported = assetEvidence(importedAssets, source);
    if (imported.contains(u"error")) return imported;
    if (imported.value(u"manifest_sha256").toString() != importedManifestDigest)
        return failed(QStringLiteral("Successful repair changed the previously activated manifest"));
    return active;
}

QJsonObject downloadPreservationJob(const QString& activeAssets, const QString& settingsPath,
                                    const QByteArray& nativeSettings, const QJsonObject& source,
                                    const QString& secondRelease, const QString& fixture) {
    const QString invalid = validateAssets(activeAssets);
    if (!invalid.isEmpty()) return failed(invalid);
    // The native settings file must still match byte for byte the contents captured earlier.
    if (!settingsUnchanged(settingsPath, nativeSettings))
        return failed(QStringLiteral("Download changed saved native settings"));
    const QJsonObject preserved = sourcePreservation(source);
    if (preserved.contains(u"error")) return preserved;
    if (!QDir().mkpath(fixture)) return failed(QStringLiteral("Cannot create manifest-only cached-install fixture"));
    // Only the manifest and its signature are copied, which leaves the fixture without the package
    // archive.
    for (const char* member : {ReleaseMembers[0], ReleaseMembers[1]}) {
        const QString name = QString::fromLatin1(member);
        // QFile::copy does not overwrite an existing file, so a fixture already holding these
        // members fails here.
        if (!QFile::copy(secondRelease + u'/' + name, fixture + u'/' + name))
            return failed(QStringLiteral("Cannot copy real signed cached-install metadata: ") + name);
    }
    // Confirms the archive is absent from the fixture, including any left in the directory from an
    // earlier run.
    if (QFileInfo::exists(fixture + u'/' + QString::fromLatin1(ReleaseMembers[2])))
        return failed(QStringLiteral("Cached-install fixture must have no source archive"));
    return QJsonObject{{QStringLiteral("cached_release"), fixture},
                       {QStringLiteral("source_preserved"), true},
                       {QStringLiteral("active_asset_hashes_verified"), true},
                       {QStringLiteral("native_settings_byte_identical"), true},
                       {QStringLiteral("source_archive_absent"), true}};
}

QJsonObject finalIntegrityJob(const QJsonObject& source, const QString& importedAssets, const QString& activeAssets,
                              const QString& importedManifestDigest, const QString& settingsPath,
                              const QByteArray& nativeSettings) {
    // Re-proves the source first, then checks the imported manifest digest, the active assets and
    // the settings bytes, stopping at the first failure.
    const QJsonObject preserved = sourcePreservation(source);
    if (preserved.contains(u"error")) return preserved;
    const QJsonObject imported = assetEvidence(importedAssets, source);
    if (imported.contains(u"error")) return imported;
    if (imported.value(u"manifest_sha256").toString() != importedManifestDigest)
        return failed(QStringLiteral("Previously activated original asset manifest changed"));
    const QJsonObject active = assetEvidence(activeAssets, source);
    if (active.contains(u"error")) return active;
    if (!settingsUnchanged(settingsPath, nativeSettings))
        return failed(QStringLiteral("Actual native settings changed during update/restart sequence"));
    const QString kind = source.value(u"kind").toString();
    QJsonObject result{{QStringLiteral("source_kind"), kind},
                       {QStringLiteral("old_manifest_sha256"), importedManifestDigest},
                       {QStringLiteral("active_manifest_sha256"), active.value(u"manifest_sha256")},
                       {QStringLiteral("files"), active.value(u"files")}};
    // Installer sources report their digest; directory sources report their path and the fresh
    // inventory from sourcePreservation.
    if (kind == u"installer") {
        result.insert(QStringLiteral("installer_sha256"), source.value(u"installer_sha256"));
    } else {
        result.insert(QStringLiteral("source_directory"), source.value(u"path"));
        result.insert(QStringLiteral("original_source_inventory"), preserved);
    }
    return result;
}

QJsonObject tamperJob(const QString& release, const QString& target) {
    // All three members are copied into target, so only the copy is altered and the release itself
    // stays intact.
    if (!QDir().mkpath(target)) return failed(QStringLiteral("Cannot create isolated rejected-release directory"));
    for (const char* member : ReleaseMembers) {
        const QString name = QString::fromLatin1(member);
        if (!QFile::copy(release + u'/' + name, target + u'/' + name))
            return failed(QStringLiteral("Cannot copy real signed release member: ") + name);
    }
    QFile package(target + u'/' + QString::fromLatin1(ReleaseMembers[2]));
    // Empty packages are refused. The tamper point is the middle byte; for a 1000-byte package,
    // the offset is 500.
    if (!package.open(QIODevice::ReadWrite) || package.size() == 0 || !package.seek(package.size() / 2))
        return failed(QStringLiteral("Cannot open isolated copy of real package for negative hash test"));
    const qint64 offset = package.pos();
    char byte = 0;
    if (package.read(&byte, 1) != 1)
        return failed(QStringLiteral("Cannot read tamper byte from isolated package copy"));
    // Flipping the lowest bit makes the copy differ from the signed original by exactly one bit.
    byte = static_cast<char>(byte ^ 0x01);
    // Seeks back because the read advanced the position by one byte. Flushing makes the change
    // reach the file before the result is returned.
    if (!package.seek(offset) || package.write(&byte, 1) != 1 || !package.flush())
        return failed(QStringLiteral("Cannot change tamper byte in isolated package copy"));
    return QJsonObject{{QStringLiteral("tampered_copy"), target}, {QStringLiteral("offset"), offset}};
}
