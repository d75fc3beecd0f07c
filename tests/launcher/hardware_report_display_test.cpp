// vrel-launcher --diagnostics under the suite's private X display: its OpenGL
// driver strings are the ones the system's glxinfo reports.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>

namespace {

// Failures are recorded without aborting, so the output is still returned and the test's own
// checks report what went wrong; stderr is shown when the exit status is non-zero.
QString run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    EXPECT_TRUE(process.waitForFinished(60'000));
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    return QString::fromUtf8(process.readAllStandardOutput());
}

TEST(HardwareReportOnDisplay, OpenGlRendererIsTheOneGlxinfoNames) {
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY"));
    // VREL_LAUNCHER_PROGRAM names the launcher under test; its report is read from stdout as JSON.
    const QJsonObject report =
        QJsonDocument::fromJson(run(QStringLiteral(VREL_LAUNCHER_PROGRAM), {"--diagnostics"}).toUtf8()).object();
    const QRegularExpressionMatch glx =
        QRegularExpression("OpenGL renderer string: (.+)").match(run("glxinfo", {"-B"}));
    ASSERT_TRUE(glx.hasMatch());
    EXPECT_EQ(report.value(u"qtPlatform").toString(), "xcb");
    const QJsonObject opengl = report.value(u"opengl").toObject();
    EXPECT_EQ(opengl.value(u"available"), QJsonValue(true));
    EXPECT_EQ(opengl.value(u"renderer").toString(), glx.captured(1).trimmed());
    EXPECT_EQ(opengl.value(u"errors").toArray(), QJsonArray());
    // On a real X display, no display carries a virtual flag, unlike under the offscreen platform.
    for (const QJsonValue& display : report.value(u"displays").toArray())
        EXPECT_TRUE(display.toObject().value(u"virtual").isNull());
}

}  // namespace
