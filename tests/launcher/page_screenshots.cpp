// Renders every page of the launcher window in English and in Turkish to PNG
// files so that a person can look at them. Needs a display (the suite runs it
// under its private Xvfb):
//
//   launcher_page_screenshots OUTPUT_DIRECTORY
//
// Writes <language>-<n>-<page>.png per tab and, for the scrolled Graphics
// page, <language>-graphics-full.png with its whole content.
#include "core/launcher_config.hpp"
#include "core/launcher_window.hpp"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPixmap>
#include <QScrollArea>
#include <QTabWidget>
#include <QTemporaryDir>

#include <cstdio>

namespace {

template <typename T>
T* named(const QWidget& window, const QString& accessibleName) {
    for (T* widget : window.findChildren<T*>())
        if (widget->accessibleName() == accessibleName) return widget;
    return nullptr;
}

// A null pixmap counts as a failure just as a failed PNG write does; the error goes to stderr.
// Each file written is printed on its own line to stdout.
bool save(const QPixmap& pixmap, const QString& path) {
    if (pixmap.isNull() || !pixmap.save(path, "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s\n", qPrintable(path));
    return true;
}

// The configuration is saved with only the language key before the Launcher is built, so the
// window starts in that language. The tab widget and refresh button are then found by their names
// in that same language. If either is missing, nothing is shot for this language.
bool shootLanguage(const QString& language, const QString& output) {
    const QString error = saveJson(configPath(), QJsonObject{{QStringLiteral("language"), language}});
    if (!error.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return false;
    }
    Launcher window(true);
    window.show();
    const bool turkish = language == u"tr";
    auto* tabs = named<QTabWidget>(
        window, turkish ? QStringLiteral("Başlatıcı bölümleri") : QStringLiteral("Launcher sections"));
    auto* refresh = named<QAbstractButton>(window, turkish ? QStringLiteral("Gerçek donanım raporunu yenile")
                                                           : QStringLiteral("Refresh actual hardware report"));
    if (tabs == nullptr || refresh == nullptr) return false;
    // Clicked once before the loop, so every page is grabbed after the hardware report refresh was
    // requested.
    refresh->click();
    bool ok = true;
    // File-name part per tab index: with English, tab 0 becomes en-1-home.png and tab 2 becomes
    // en-3-graphics.png.
    static const char* const pages[] = {"home", "installation", "graphics", "updates", "settings"};
    for (int index = 0; index < tabs->count(); ++index) {
        tabs->setCurrentIndex(index);
        // Lets the newly selected tab lay out and paint before the window is grabbed.
        QApplication::processEvents();
        // save is called before `&& ok`, so a failed shot never skips the later ones; it only
        // turns the result to false.
        ok = save(window.grab(),
                  QStringLiteral("%1/%2-%3-%4.png").arg(output, language).arg(index + 1).arg(pages[index])) &&
             ok;
        // Any tab holding a QScrollArea also gets its whole scrolled content grabbed, not just the
        // visible part; the file name is fixed as graphics-full.
        if (auto* scroll = tabs->widget(index)->findChild<QScrollArea*>())
            ok = save(scroll->widget()->grab(), QStringLiteral("%1/%2-graphics-full.png").arg(output, language)) && ok;
    }
    return ok;
}

}  // namespace

// Exits with 2 on wrong usage, and with 1 if the temporary directory, the output directory or any
// shot fails.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: launcher_page_screenshots OUTPUT_DIRECTORY\n");
        return 2;
    }
    // A private configuration, so the user's launcher.json is never touched.
    QTemporaryDir settings;
    if (!settings.isValid()) return 1;
    // Set before the QApplication exists, so Qt's standard locations, and with them the
    // configuration saved by shootLanguage, resolve inside the temporary directory.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(settings.path() + QStringLiteral("/config")));
    qputenv("XDG_DATA_HOME", QFile::encodeName(settings.path() + QStringLiteral("/data")));
    QApplication application(argc, argv);
    // Qt's standard configuration locations include these names, so they are set before anything
    // is saved.
    QCoreApplication::setOrganizationName(QStringLiteral("DorsacKestavo"));
    QCoreApplication::setApplicationName(QStringLiteral("vrel-launcher"));
    const QString output = QDir(QString::fromLocal8Bit(argv[1])).absolutePath();
    if (!QDir().mkpath(output)) return 1;
    // Separate statements, so Turkish is still shot when English fails.
    const bool english = shootLanguage(QStringLiteral("en"), output);
    const bool turkish = shootLanguage(QStringLiteral("tr"), output);
    return english && turkish ? 0 : 1;
}
