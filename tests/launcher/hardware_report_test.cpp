/*
 * Checks probeHardware against the running system under the offscreen Qt platform, and checks
 * vulkanVersionText on packed version numbers. The offscreen report must have exactly six
 * top-level members, and every display in it must be marked virtual with no physical evidence. The
 * Vulkan devices it lists are compared, in order, against the names that vulkaninfo prints.
 */
#include "core/hardware_report.hpp"

#include "qt_application.hpp"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QProcess>
#include <QRegularExpression>

namespace {

// The device names the system's own tool lists.
QStringList vulkaninfoDevices() {
    QProcess tool;
    tool.start("vulkaninfo", {"--summary"});
    EXPECT_TRUE(tool.waitForFinished(60'000));
    QStringList names;
    // The pattern captures everything after "deviceName =" on a line, and it is trimmed below.
    const QRegularExpression line(R"(deviceName\s*=\s*(.+))");
    for (const QString& text : QString::fromUtf8(tool.readAllStandardOutput()).split(u'\n')) {
        const QRegularExpressionMatch match = line.match(text);
        if (match.hasMatch()) names << match.captured(1).trimmed();
    }
    return names;
}

TEST(HardwareReport, OffscreenReportIsCompleteAndMarkedVirtual) {
    vrel::test::launcher::application();
    const QJsonObject report = probeHardware();
    // QJsonObject::keys returns the keys sorted, so this checks that exactly these six members
    // exist.
    EXPECT_EQ(report.keys(),
              QStringList({"displays", "errors", "opengl", "qtPlatform", "runtimeImplementation", "vulkan"}));
    EXPECT_EQ(report.value(u"qtPlatform").toString(), "offscreen");
    const QJsonArray displays = report.value(u"displays").toArray();
    ASSERT_FALSE(displays.isEmpty());
    for (const QJsonValue& display : displays) {
        // Each display object has exactly nine members.
        EXPECT_EQ(display.toObject().size(), 9);
        EXPECT_EQ(display.toObject().value(u"virtual"), QJsonValue(true));
        EXPECT_EQ(display.toObject().value(u"physicalDisplayEvidence"), QJsonValue(false));
    }
    EXPECT_TRUE(report.value(u"errors").toArray().contains(
        "Qt uses a virtual platform; exposed screen geometry is not physical display or mode evidence."));
    EXPECT_EQ(report.value(u"runtimeImplementation").toObject().value(u"probed"), QJsonValue(false));
    EXPECT_TRUE(report.value(u"opengl").toObject().contains(u"errors"));
}

TEST(HardwareReport, VulkanDeviceIsTheOneTheSystemToolLists) {
    vrel::test::launcher::application();
    const QJsonObject vulkan = probeHardware().value(u"vulkan").toObject();
    EXPECT_EQ(vulkan.value(u"available"), QJsonValue(true));
    EXPECT_EQ(vulkan.value(u"instanceApiVersion").toString(), "1.1.0");  // the loader reports 1.3 or later
    QStringList names;
    for (const QJsonValue& device : vulkan.value(u"devices").toArray()) {
        const QJsonObject object = device.toObject();
        names << object.value(u"name").toString();
        // Each device has exactly eleven members.
        EXPECT_EQ(object.size(), 11);
        EXPECT_EQ(object.value(u"deviceType").toInt(), 4);  // a CPU device: lavapipe
        const QJsonObject features = object.value(u"features").toObject();
        // The acceleration-structure feature flag must match whether the device's extension list
        // contains that extension.
        EXPECT_EQ(features.value(u"accelerationStructureExtension"),
                  QJsonValue(object.value(u"extensions").toArray().contains("VK_KHR_acceleration_structure")));
        EXPECT_EQ(features.value(u"queryAvailable"), QJsonValue(true));
    }
    // The device names must match the tool's in the same order, not just as a set.
    EXPECT_EQ(names, vulkaninfoDevices());
    EXPECT_TRUE(names.first().startsWith("llvmpipe"));
}

TEST(HardwareReport, PackedVersionTexts) {
    EXPECT_EQ(vulkanVersionText(4206592), "1.3.0");
    // The packing is the one the third case spells out: major from bit 22, minor from bit 12,
    // patch in the low bits. So 4206592 is (1 << 22) | (3 << 12), which gives "1.3.0", and 4194304
    // is 1 << 22 alone, which gives "1.0.0".
    EXPECT_EQ(vulkanVersionText(4194304), "1.0.0");
    EXPECT_EQ(vulkanVersionText((1u << 22) | (4u << 12) | 305u), "1.4.305");
}

}  // namespace
