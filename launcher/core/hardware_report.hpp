#pragma once

#include <QJsonObject>

// The informational report of screens, the OpenGL driver and the Vulkan
// devices. Never throws: every failure becomes a text in an "errors" array.
// Nothing in the launcher is enabled from it.
QJsonObject probeHardware();

// The Vulkan part on its own (loader, instance, physical devices).
QJsonObject probeVulkan();

// A packed Vulkan version as "major.minor.patch".
QString vulkanVersionText(quint32 packed);
