/*
 * Keeps the links "current" and "previous" in the install root pointing at versions/<version>, and
 * switches them through a small JSON journal so that a switch cut short can be settled later.
 * activeVersion reads and checks a link, and activate replaces one with a new symlink followed by
 * a rename. switchVersion writes the journal durably before it moves "current", then calls
 * recoverActivation to finish. recoverActivation also settles a journal left by an earlier run: it
 * sets "previous" only when "current" already reached the new version, and removes the journal
 * either way.
 */
#include "core/activation.hpp"

#include "core/installed_tree.hpp"
#include "core/support.hpp"
#include "core/version.hpp"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>

namespace vrel_update {
namespace {

constexpr qint64 journalLimit = 4096;

QString journalPath(const Config& config) {
    return config.install_root + "/.activation.json";
}

}  // namespace

QString activeVersion(const QString& installRoot, const QString& linkName) {
    const QByteArray link = QFile::encodeName(installRoot + "/" + linkName);
    struct stat info {};
    // A missing link yields an empty version; any other lstat failure throws.
    if (::lstat(link.constData(), &info) != 0) {
        require(errno == ENOENT, "Cannot inspect version link");
        return {};
    }
    require(S_ISLNK(info.st_mode), "Version activation path is not a symlink");
    char buffer[512];
    const ssize_t length = ::readlink(link.constData(), buffer, sizeof buffer);
    // readlink does not terminate the buffer, and a 512-byte result may be cut short, so only
    // lengths 1 to 511 are accepted.
    require(length >= 1 && length <= 511, "Invalid version activation link");
    const QByteArray raw(buffer, length);
    const QString target = QString::fromUtf8(raw);
    // The bytes must survive a UTF-8 round trip and name a valid version under versions/; for
    // example, "versions/1.2.0" yields "1.2.0", because mid(9) drops the 9-character prefix.
    require(target.toUtf8() == raw && target.startsWith("versions/") && validVersion(target.mid(9)),
            "Unsafe version activation link");
    return target.mid(9);
}

void activate(const QString& installRoot, const QString& version, const QString& linkName) {
    const QByteArray temporary = QFile::encodeName(installRoot + "/.activate-" + linkName);
    const QByteArray link = QFile::encodeName(installRoot + "/" + linkName);
    // Called only for its checks: an existing link that is not a symlink or points outside
    // versions/ throws before anything changes.
    activeVersion(installRoot, linkName);
    struct stat info {};
    // A temporary left by a killed run is removed, but only if it is itself a symlink.
    if (::lstat(temporary.constData(), &info) == 0) {
        require(S_ISLNK(info.st_mode) && ::unlink(temporary.constData()) == 0, "Unsafe activation temporary path");
    }
    require(::symlink(QFile::encodeName("versions/" + version).constData(), temporary.constData()) == 0,
            "Cannot prepare activation link");
    // rename replaces the old link in one step, so readers see either the old target or the new
    // one.
    require(::rename(temporary.constData(), link.constData()) == 0, "Atomic activation failed");
    syncDirectory(installRoot);
}

void switchVersion(const Config& config, const QString& from, const QString& to) {
    checkCancel();
    // Checks the "previous" link up front, so a malformed one fails before the journal is written.
    activeVersion(config.install_root, "previous");
    const QByteArray journal = QJsonDocument(QJsonObject{{"from", from}, {"to", to}}).toJson(QJsonDocument::Compact);
    QSaveFile file(journalPath(config));
    const bool persisted = file.open(QIODevice::WriteOnly) && file.write(journal) == journal.size() && file.flush() &&
                           ::fsync(file.handle()) == 0 && file.commit();
    require(persisted, "Cannot persist activation journal");
    syncDirectory(config.install_root);
    activate(config.install_root, to, "current");
    // With "current" now at `to`, recovery takes the completion path: full verification,
    // "previous" set to `from`, and the journal removed.
    recoverActivation(config);
}

void recoverActivation(const Config& config) {
    const QString path = journalPath(config);
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0) return;
    require(!S_ISLNK(info.st_mode), "Unsafe activation journal");
    const QJsonObject journal = object(localBytes(path, journalLimit));
    const QString from = string(journal, "from");
    const QString to = string(journal, "to");
    require(validVersion(to) && (from.isEmpty() || validVersion(from)), "Invalid activation journal versions");
    const QString current = activeVersion(config.install_root, "current");
    require(current == from || current == to, "Activation journal/current conflict");
    // If "current" still equals `from`, the switch never happened and the journal is simply
    // discarded. This also covers a first install, where `from` is empty and no link exists.
    if (current == to) {
        installed(config, to, Verification::Full);
        if (!from.isEmpty()) activate(config.install_root, from, "previous");
    }
    require(::unlink(QFile::encodeName(path).constData()) == 0, "Cannot clear activation journal");
    syncDirectory(config.install_root);
}

}  // namespace vrel_update
