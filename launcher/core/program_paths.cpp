/*
 * Finds the launcher's companion programs and tools and builds the environment a native program
 * runs in. Programs are looked for beside the launcher first and then, in a build tree, in the
 * parent and updater directories. Tools are looked for relative to the launcher's parent directory
 * before PATH. obsoleteAppImageBinary recognises a path into an AppImage mount that no longer
 * exists.
 */
#include "core/program_paths.hpp"

#include "core/native_program.hpp"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

QProcessEnvironment nativeEnvironment(const QString& program) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The prefix is the canonical parent of the program's directory, for example /opt/x for
    // /opt/x/bin/game; it is empty if that directory does not exist.
    const QString prefix = QFileInfo(QFileInfo(program).absolutePath() + QStringLiteral("/..")).canonicalFilePath();
    const QString plugins = prefix + QStringLiteral("/plugins");
    // Without a plugins directory under the prefix, the inherited environment is returned
    // unchanged.
    if (prefix.isEmpty() || !QFileInfo(plugins).isDir()) return environment;
    // Inherited AppImage, Qt, Python and library-path variables are dropped, so that
    // QT_PLUGIN_PATH points only at the prefix's plugins.
    for (const char* name : {"APPDIR", "APPIMAGE", "OWD", "QTDIR", "QML2_IMPORT_PATH", "PYTHONHOME", "PYTHONPATH",
                             "LD_LIBRARY_PATH", "QT_PLUGIN_PATH", "QT_QPA_PLATFORM_PLUGIN_PATH"})
        environment.remove(QString::fromLatin1(name));
    environment.insert(QStringLiteral("QT_PLUGIN_PATH"), plugins);
    return environment;
}

QString nativeBinaryBeside(const QString& launcherDirectory, const QString& name) {
    const QString candidate = launcherDirectory + u'/' + name;
    if (isNativeElf(candidate)) return QFileInfo(candidate).canonicalFilePath();
    // A build tree is recognised by a real CMakeCache.txt file one level up together with a
    // launcher directory named launcher.
    const QFileInfo cache(launcherDirectory + QStringLiteral("/../CMakeCache.txt"));
    const bool buildTree =
        cache.isFile() && !cache.isSymLink() && QFileInfo(launcherDirectory).fileName() == u"launcher";
    if (buildTree) {
        const QString built = launcherDirectory + QStringLiteral("/../") + name;
        if (isNativeElf(built)) return QFileInfo(built).canonicalFilePath();
        const QString updater = launcherDirectory + QStringLiteral("/../updater/") + name;
        if (name == u"vrel-updater" && isNativeElf(updater)) return QFileInfo(updater).canonicalFilePath();
    }
    // When nothing matches, the unresolved candidate is returned, so callers get a path even for a
    // missing program.
    return candidate;
}

QString nativeBinary(const QString& name) {
    return nativeBinaryBeside(QCoreApplication::applicationDirPath(), name);
}

bool obsoleteAppImageBinary(const QString& path, const QString& name) {
    const QStringList parts = path.split(u'/');
    // For example, /tmp/.mount_abc/usr/bin/game splits into six parts, the first of them empty;
    // the mount part must be longer than .mount_ alone.
    if (parts.size() != 6 || !parts[0].isEmpty() || parts[1] != u"tmp" || !parts[2].startsWith(u".mount_") ||
        parts[2].size() < 8 || parts[3] != u"usr" || parts[4] != u"bin" || parts[5] != name)
        return false;
    const QFileInfo info(path);
    // Only a path that neither exists nor is a dangling link counts as obsolete.
    return !info.exists() && !info.isSymLink();
}

QString deployedToolBeside(const QString& launcherDirectory, const QString& relative, const QString& fallback) {
    const QString base = QFileInfo(launcherDirectory + QStringLiteral("/..")).canonicalFilePath();
    const QString candidate = base + u'/' + relative;
    if (QFileInfo(candidate).isExecutable()) return candidate;
    // The result is an empty string when PATH has no fallback either.
    return QStandardPaths::findExecutable(fallback);
}

QString deployedTool(const QString& relative, const QString& fallback) {
    return deployedToolBeside(QCoreApplication::applicationDirPath(), relative, fallback);
}
