#pragma once

#include <QProcessEnvironment>
#include <QString>

// Which program file a child is started from, and with which environment.
// None of these reports an error: callers check the result with isNativeElf.

// The environment for a child program: a version with its own Qt plug-ins
// gets them, and the bundle variables of the launcher are removed.
QProcessEnvironment nativeEnvironment(const QString& program);

// The sibling program `name` of the running launcher, or in a build tree the
// program the build made; otherwise the plain sibling path.
QString nativeBinary(const QString& name);
QString nativeBinaryBeside(const QString& launcherDirectory, const QString& name);

// A stored program path inside a vanished single-file bundle mount.
bool obsoleteAppImageBinary(const QString& path, const QString& name);

// A tool of the installed version (relative to its top directory), else the
// fallback program found on the search path; may be empty.
QString deployedTool(const QString& relative, const QString& fallback);
QString deployedToolBeside(const QString& launcherDirectory, const QString& relative, const QString& fallback);
