/*
 * Writes a per-user application-menu entry that launches the given program, or the launcher
 * itself. Before writing, it refuses paths containing newlines, makes the applications folder, and
 * checks that the folder's real path lies under the real XDG data directory and that the entry is
 * not a symlink. The entry is then written atomically. Every outcome is reported through failure
 * or append.
 */
#include "core/launcher_window.hpp"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace {

// Freedesktop quoting of one Exec argument: backslash-escape the reserved
// characters inside double quotes, double every backslash at the string
// level, and write a literal percent sign as "%%".
QString quotedExecArgument(QString path) {
    // Backslashes must be handled first, or the backslashes added by the later replacements would
    // be doubled again. One backslash becomes four: two for the quoted argument, then doubled for
    // the string level. For example, a"b comes out as "a\\"b".
    path.replace(u'\\', QStringLiteral("\\\\\\\\"));
    path.replace(u'"', QStringLiteral("\\\\\""));
    path.replace(u'`', QStringLiteral("\\\\`"));
    path.replace(u'$', QStringLiteral("\\\\$"));
    // This runs after the backslash steps, so the percent doubling never touches the added
    // escapes.
    path.replace(u'%', QStringLiteral("%%"));
    return u'"' + path + u'"';
}

}  // namespace

void Launcher::makeShortcut() {
    makeShortcut(QCoreApplication::applicationFilePath());
}

void Launcher::makeShortcut(const QString& program) {
    const QString dataLocation = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    const QString applications = dataLocation + QStringLiteral("/applications");
    const QString cannotCreate =
        t("Cannot create user desktop shortcut.", "Kullanıcı masaüstü kısayolu oluşturulamıyor.");
    // A line break would end the Exec line and start new keys in the entry. An empty program is
    // not refused here.
    if (!program.isEmpty() && (program.contains(u'\n') || program.contains(u'\r'))) {
        failure(cannotCreate, false);
        return;
    }
    if (!QDir().mkpath(applications)) {
        failure(cannotCreate, false);
        return;
    }
    const QString target = applications + QStringLiteral("/dorsac-kestavo-native.desktop");
    // If the data directory does not exist this is empty and the write is refused. A symlinked
    // applications folder that resolves outside the directory fails the prefix test.
    const QString realData = QFileInfo(dataLocation).canonicalFilePath();
    if (realData.isEmpty() || !QFileInfo(applications).canonicalFilePath().startsWith(realData + u'/') ||
        QFileInfo(target).isSymLink()) {
        failure(t("Shortcut destination must stay inside your real XDG data directory and not be a symlink.",
                  "Kısayol hedefi gerçek XDG veri dizininizde olmalı ve sembolik bağlantı olmamalıdır."),
                false);
        return;
    }
    const QByteArray content = QStringLiteral(
                                   "[Desktop Entry]\nType=Application\nName=Dorsac Kestavo Native Launcher\n"
                                   "Comment=Native Linux reconstruction launcher\nExec=%1\nTerminal=false\n"
                                   "Categories=Game;\n")
                                   .arg(quotedExecArgument(program))
                                   .toUtf8();
    // QSaveFile replaces the target only on commit, so a failed write leaves any earlier entry
    // untouched.
    QSaveFile file(target);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size() || !file.commit()) {
        failure(file.errorString(), false);
        return;
    }
    append(t("User application-menu shortcut created.", "Kullanıcı uygulama menüsü kısayolu oluşturuldu."));
}
