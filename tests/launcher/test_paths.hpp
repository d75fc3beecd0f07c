#pragma once

// Paths for launcher tests: std::filesystem to QString, and private user directories.

#include <QByteArray>
#include <QFile>
#include <QString>

#include <filesystem>
#include <ostream>

// Texts read as text in test output, alone and in lists.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace vrel::test::launcher {

inline QString q(const std::filesystem::path& path) {
    return QString::fromStdString(path.string());
}

// Points Qt's configuration and data locations into a test's own directory.
inline void use_private_user_dirs(const std::filesystem::path& home) {
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(q(home / "config")));
    qputenv("XDG_DATA_HOME", QFile::encodeName(q(home / "data")));
}

}  // namespace vrel::test::launcher
