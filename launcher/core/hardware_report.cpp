/*
 * Builds a JSON hardware report from what Qt exposes: each screen's geometry, one OpenGL context's
 * driver strings, the part probeVulkan returns, and a fixed statement that the runtime itself was
 * not probed here. Failures are collected as text in "errors" arrays rather than ending the
 * report. Display and OpenGL probing need a QGuiApplication on its own thread, and each records an
 * error otherwise.
 */
#include "core/hardware_report.hpp"

#include <QGuiApplication>
#include <QJsonArray>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QScreen>
#include <QThread>

#include <GL/gl.h>

namespace {

// Returns null both when there is no GUI application and when it is called from another thread.
QGuiApplication* guiOnThisThread() {
    auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (gui == nullptr || QThread::currentThread() != gui->thread()) return nullptr;
    return gui;
}

// physicalDisplayEvidence is always false; screen geometry alone never counts as proof of a
// physical display.
QJsonObject displayObject(const QScreen& screen, bool virtualPlatform) {
    const QRect geometry = screen.geometry();
    return QJsonObject{
        {QStringLiteral("name"), screen.name()},
        {QStringLiteral("x"), geometry.x()},
        {QStringLiteral("y"), geometry.y()},
        {QStringLiteral("width"), geometry.width()},
        {QStringLiteral("height"), geometry.height()},
        {QStringLiteral("refreshRateHz"), screen.refreshRate()},
        {QStringLiteral("devicePixelRatio"), screen.devicePixelRatio()},
        // Qt cannot tell a real screen on a physical platform, so only "virtual" is ever asserted.
        {QStringLiteral("virtual"), virtualPlatform ? QJsonValue(true) : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("physicalDisplayEvidence"), false},
    };
}

// Needs the context to be current. Each string that is missing adds an error, and "available"
// becomes true only when the version string was read.
void readDriverStrings(QOpenGLContext& context, QJsonObject& part, QJsonArray& errors) {
    QOpenGLFunctions* functions = context.functions();
    if (functions == nullptr) {
        errors.append(QStringLiteral("OpenGL function access is unavailable."));
        return;
    }
    const std::pair<GLenum, const char*> names[] = {
        {GL_VENDOR, "vendor"}, {GL_RENDERER, "renderer"}, {GL_VERSION, "version"}};
    for (const auto& [name, key] : names) {
        const auto* text = reinterpret_cast<const char*>(functions->glGetString(name));
        if (text != nullptr)
            part.insert(QLatin1StringView(key), QString::fromLatin1(text));
        else
            errors.append(QStringLiteral("OpenGL did not provide %1.").arg(QLatin1StringView(key)));
    }
    part.insert(QStringLiteral("available"), part.contains(QStringLiteral("version")));
    part.insert(QStringLiteral("openGLES"), context.isOpenGLES());
}

QJsonObject probeOpenGl() {
    QJsonObject part{{QStringLiteral("available"), false}};
    QJsonArray errors;
    // Every return path goes through this, so "errors" is always present, even when empty.
    auto finish = [&] {
        part.insert(QStringLiteral("errors"), errors);
        return part;
    };
    if (guiOnThisThread() == nullptr) {
        errors.append(QStringLiteral("OpenGL probing requires a QGuiApplication on its GUI thread."));
        return finish();
    }
    QOpenGLContext context;
    if (!context.create()) {
        errors.append(QStringLiteral("Could not create an OpenGL context."));
        return finish();
    }
    QOffscreenSurface surface;
    // The surface takes the context's actual format so that makeCurrent can pair them.
    surface.setFormat(context.format());
    surface.create();
    if (!surface.isValid()) {
        errors.append(QStringLiteral("Could not create an OpenGL offscreen surface."));
        return finish();
    }
    // The probe must leave whatever context the thread had current as it was.
    QOpenGLContext* previous = QOpenGLContext::currentContext();
    QSurface* previousSurface = previous != nullptr ? previous->surface() : nullptr;
    // Succeeds at once when nothing was current before; otherwise it makes the earlier context
    // current again on its own surface. It also runs on the failure path.
    auto restore = [&] {
        return previous == nullptr || previousSurface == nullptr || previous->makeCurrent(previousSurface);
    };
    if (!context.makeCurrent(&surface)) {
        errors.append(QStringLiteral("Could not make the offscreen OpenGL context current."));
        restore();
        return finish();
    }
    readDriverStrings(context, part, errors);
    // Releasing the probe context before restoring keeps it from staying current once it is
    // destroyed at return.
    context.doneCurrent();
    if (!restore()) errors.append(QStringLiteral("Could not restore the previous OpenGL context."));
    return finish();
}

}  // namespace

QJsonObject probeHardware() {
    QJsonObject report;
    QJsonArray errors;
    QJsonArray displays;
    QGuiApplication* gui = guiOnThisThread();
    // The platform name is reported even from a non-GUI thread, as long as any QGuiApplication
    // exists; otherwise it is empty.
    const bool anyGui = qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
    const QString platform = anyGui ? QGuiApplication::platformName() : QString();
    if (gui == nullptr) {
        errors.append(QStringLiteral("Display probing requires a QGuiApplication on its GUI thread."));
    } else {
        // The offscreen platform and platforms starting with "minimal" are treated as virtual.
        // They add a warning error even when screens are listed.
        const bool virtualPlatform = platform == u"offscreen" || platform.startsWith(u"minimal");
        const QList<QScreen*> screens = QGuiApplication::screens();
        for (const QScreen* screen : screens) displays.append(displayObject(*screen, virtualPlatform));
        if (screens.isEmpty()) errors.append(QStringLiteral("Qt exposes no connected screens."));
        if (virtualPlatform)
            errors.append(QStringLiteral(
                "Qt uses a virtual platform; exposed screen geometry is not physical display or mode evidence."));
    }
    report.insert(QStringLiteral("qtPlatform"), platform);
    report.insert(QStringLiteral("displays"), displays);
    report.insert(QStringLiteral("opengl"), probeOpenGl());
    report.insert(QStringLiteral("vulkan"), probeVulkan());
    // Always records the runtime as not probed; only the native program's --graphics-capabilities
    // run is treated as authoritative.
    report.insert(QStringLiteral("runtimeImplementation"),
                  QJsonObject{{QStringLiteral("probed"), false},
                              {QStringLiteral("authority"),
                               QStringLiteral("Selected native ELF --graphics-capabilities; hardware extensions are "
                                              "not implementation evidence")}});
    report.insert(QStringLiteral("errors"), errors);
    return report;
}
