#pragma once

// One QApplication for a whole test program, on Qt's offscreen platform
// unless the program runs under the suite's private display.

#include <QApplication>
#include <QCoreApplication>

namespace vrel::test::launcher {

enum class Platform { Offscreen, Display };

inline QApplication& application(Platform platform = Platform::Offscreen) {
    static int argc = 1;
    static char name[] = "launcher-test";
    static char* argv[] = {name, nullptr};
    if (platform == Platform::Offscreen) qputenv("QT_QPA_PLATFORM", "offscreen");
    // Never destroyed: tearing Qt down among the other statics at exit is unsafe.
    static QApplication* app = new QApplication(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("DorsacKestavo"));
    QCoreApplication::setApplicationName(QStringLiteral("vrel-launcher"));
    return *app;
}

}  // namespace vrel::test::launcher
