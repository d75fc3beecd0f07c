/*
 * Loads the updater configuration JSON and refuses it unless the repository, channel, key path and
 * install root are well formed. The key and the configuration file must also be protected from
 * replacement by other users. config checks the values first, then where the files sit relative to
 * the install root, then the owner and mode of every ancestor, and finally swaps the key path for
 * its canonical form. prepareInstallRoot applies a matching owner and mode rule to the root's
 * ancestors, creates the root at 0700 when it is missing, and ensures the versions directory
 * exists.
 */
#include "core/config.hpp"

#include "core/support.hpp"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <sys/stat.h>
#include <unistd.h>

namespace vrel_update {
namespace {

constexpr qint64 configLimit = 65536;

// Owned by root or this user; writable by group or others only when sticky and owned by root.
bool protectedEntry(const struct stat& info) {
    const uid_t user = ::geteuid();
    if (info.st_uid != 0 && info.st_uid != user) return false;
    // Example: a root-owned directory with mode 1777 passes, while a 0666 file fails. A 0775
    // directory owned by this user also fails, because the sticky exception applies only to
    // root-owned directories.
    if ((info.st_mode & 0022) != 0) return (info.st_mode & S_ISVTX) != 0 && info.st_uid == 0 && S_ISDIR(info.st_mode);
    return true;
}

// Applies the ancestor rule to a trust-deciding file and every directory that holds it, both along
// the path as given and along its canonical path, so that no other user can swap either.
void requireProtectedFile(const QString& path, const QString& canonical, const QString& message) {
    // Both the path as written and its canonical form are checked, since a symlink anywhere along
    // the written path leads through a different set of directories.
    for (const QString& base : {QDir::cleanPath(QFileInfo(path).absoluteFilePath()), canonical}) {
        for (const QString& prefix : pathPrefixes(base)) {
            struct stat info {};
            // Ancestors that do not exist are skipped rather than treated as failures.
            if (::lstat(QFile::encodeName(prefix).constData(), &info) != 0) continue;
            require(protectedEntry(info), message + prefix);
        }
    }
}

const QRegularExpression& repositoryPattern() {
    // Two names of 1 to 100 characters, each starting with a letter or digit, joined by one slash.
    // For example, "owner/repo" matches, but "owner/.repo" and "a/b/c" do not.
    static const QRegularExpression pattern("^[A-Za-z0-9][A-Za-z0-9_.-]{0,99}/[A-Za-z0-9][A-Za-z0-9_.-]{0,99}$");
    return pattern;
}

}  // namespace

Config config(const QString& configPath) {
    const QJsonObject json = object(localBytes(configPath, configLimit));
    Config result;
    result.repository = string(json, "repository");
    result.trusted_key = string(json, "trusted_key");
    result.install_root = string(json, "install_root");
    result.channel = string(json, "channel");

    require(repositoryPattern().match(result.repository).hasMatch(),
            "Configure repository as owner/repo; no repository is assumed");
    const QFileInfo key(result.trusted_key);
    require(QDir::isAbsolutePath(result.trusted_key) && key.exists() && key.isFile(),
            "Configure trusted_key as an existing absolute pinned Ed25519 public PEM path");
    require(result.channel == "stable" || result.channel == "experimental", "Channel must be stable or experimental");
    const QString& root = result.install_root;
    // Requiring cleanPath(root) == root rejects spellings such as "/srv/game/" or "/srv/./game",
    // so later containment checks compare one form.
    require(QDir::isAbsolutePath(root) && root != "/" && QDir::cleanPath(root) == root,
            "install_root must be an absolute clean private managed directory, not /");
    const QString canonicalKey = key.canonicalFilePath();
    // Both the written and the canonical key path must lie outside the root. canonicalFilePath is
    // empty when the file cannot be resolved, and that case fails here.
    require(!canonicalKey.isEmpty() && !insideTree(result.trusted_key, root) && !insideTree(canonicalKey, root),
            "The independently pinned trust key must reside outside the managed installation tree");
    const QFileInfo file(configPath);
    const QString canonicalConfig = file.canonicalFilePath();
    // When canonicalConfig is empty, the canonical check is skipped and only the absolute path is
    // tested.
    require(
        !insideTree(file.absoluteFilePath(), root) && !(canonicalConfig.size() && insideTree(canonicalConfig, root)),
        "Updater configuration must reside outside the managed installation tree");

    requireProtectedFile(result.trusted_key, canonicalKey,
                         "Pinned trust key is owned by another user or writable by other users: ");
    requireProtectedFile(configPath, canonicalConfig,
                         "Updater configuration is owned by another user or writable by other users: ");
    // Later key reads use the resolved path rather than one that could be redirected through a
    // link.
    result.trusted_key = canonicalKey;
    return result;
}

void prepareInstallRoot(const Config& config) {
    const QString& root = config.install_root;
    noSymlinks(root);
    for (const QString& prefix : pathPrefixes(root)) {
        struct stat info {};
        if (::lstat(QFile::encodeName(prefix).constData(), &info) != 0) continue;
        require(info.st_uid == 0 || info.st_uid == ::geteuid(), "Install ancestor is owned by another user");
        // Same rule as protectedEntry, except that here a sticky root-owned entry passes even when
        // it is not a directory.
        require((info.st_mode & 0022) == 0 || ((info.st_mode & S_ISVTX) != 0 && info.st_uid == 0),
                "Install ancestor is writable by other users without root-owned sticky protection");
    }
    struct stat info {};
    // Mode 0700 is set only on a root this call creates; an existing root must already meet the
    // check below.
    if (::lstat(QFile::encodeName(root).constData(), &info) != 0) {
        require(QDir().mkpath(root), "Cannot create install root");
        require(::chmod(QFile::encodeName(root).constData(), 0700) == 0, "Cannot secure install root");
    }
    require(::lstat(QFile::encodeName(root).constData(), &info) == 0 && S_ISDIR(info.st_mode) &&
                info.st_uid == ::geteuid() && (info.st_mode & 077) == 0,
            "install_root must be owned by this user with permissions 0700");
    const QString versions = root + "/versions";
    noSymlinks(versions);
    // mkpath also succeeds when the directory already exists.
    require(QDir().mkpath(versions), "Cannot create versions directory");
}

}  // namespace vrel_update
