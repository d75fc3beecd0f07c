// The report made without a GUI application: the display and OpenGL parts
// say so, the Vulkan part is still complete.
#include "core/hardware_report.hpp"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QJsonArray>

namespace {

TEST(HardwareReportWithoutGui, DisplayAndOpenGlPartsNeedAGuiApplication) {
    static int argc = 1;
    static char name[] = "core";
    static char* argv[] = {name, nullptr};
    const QCoreApplication application(argc, argv);
    const QJsonObject report = probeHardware();
    EXPECT_EQ(report.value(u"qtPlatform").toString(), "");
    EXPECT_TRUE(report.value(u"displays").toArray().isEmpty());
    EXPECT_EQ(report.value(u"errors").toArray(),
              QJsonArray({"Display probing requires a QGuiApplication on its GUI thread."}));
    EXPECT_EQ(report.value(u"opengl").toObject(),
              QJsonObject({{"available", false},
                           {"errors", QJsonArray({"OpenGL probing requires a QGuiApplication on its GUI thread."})}}));
    EXPECT_EQ(report.value(u"vulkan").toObject().value(u"available"), QJsonValue(true));
}

}  // namespace
