// The real game runtime as the launcher's child under the suite's display:
// its OpenGL capability report unlocks the probe, and a one-frame end-to-end
// launch plays the imported synthetic game.
#include "launcher_harness.hpp"

#include <QPushButton>

namespace {

using namespace vrel::test::launcher;

class RuntimeChild : public WindowTest {
protected:
    // Uses the suite's display instead of the offscreen platform, so the runtime child can open a
    // real window. User directories are moved into the fixture's home.
    void SetUp() override {
        application(Platform::Display);
        use_private_user_dirs(home.path());
    }
};

TEST_F(RuntimeChild, OpenGLProbeOfTheRealRuntimeIsAvailable) {
    // Runs the runtime program directly instead of a managed install.
    const auto window = open({{"executable", VREL_RUNTIME_PROGRAM}, {"prefer_managed", false}});
    window->probeGraphics();
    // Waits up to 120000 ms (two minutes) for the probe to finish before the combined report is
    // read.
    ASSERT_TRUE(waitUntil([&] { return !window->property("graphicsProbeRunning").toBool(); }, 120'000));
    // The combined report carries the selected renderer's fields at the top level and a
    // per-backend entry under "backends".
    const QJsonObject combined = window->property("graphicsCapabilities").toJsonObject();
    const QJsonObject opengl = combined.value("backends").toObject().value("opengl").toObject();
    EXPECT_TRUE(opengl.value("available").toBool()) << opengl.value("error").toString().toStdString();
    EXPECT_EQ(combined.value("renderer").toString(), "opengl");
    EXPECT_EQ(combined.value("schema_version").toInt(), 1);
    EXPECT_TRUE(combined.value("capabilities").isObject());
    EXPECT_EQ(window->property("graphicsProbeError").toString(), "");
    // A Vulkan entry must be present even when only OpenGL is expected to be available.
    EXPECT_TRUE(combined.value("backends").toObject().contains("vulkan"));
}

TEST_F(RuntimeChild, OneFrameEndToEndLaunchOfTheImportedSyntheticGame) {
    const auto window = open({{"executable", VREL_RUNTIME_PROGRAM},
                              {"prefer_managed", false},
                              {"assets", VREL_SYNTHETIC_IMPORTED_DIR},
                              {"width", 320},
                              {"height", 240}});
    // The runtime's report and frame image are read back from this directory, so it is created
    // before launch.
    fs::create_directories(home / "integration");
    // Asks the runtime to render exactly one frame, which the report's rendered_frames then
    // confirms.
    window->setProperty("integrationFrameCount", 1);
    named<QPushButton>(*window, "Launch native game")->click();
    // Both conditions are needed: the launcher must be idle and the native child must have exited.
    ASSERT_TRUE(waitUntil([&] { return idle(*window) && !window->property("nativeRunning").toBool(); }, 120'000));
    EXPECT_EQ(error(*window), "") << log(*window).toStdString();
    EXPECT_EQ(window->property("nativeExitCode").toInt(), 0);
    // A missing or invalid native.json gives an empty object, so the checks below fail instead of
    // throwing.
    const QJsonObject report =
        QJsonDocument::fromJson(QByteArray::fromStdString(vrel::test::read_file(home / "integration/native.json")))
            .object();
    EXPECT_EQ(report.value("rendered_frames").toInt(), 1);
    EXPECT_EQ(report.value("runtime_kind").toString(), "native-game");
    EXPECT_TRUE(fs::exists(home / "integration/native.ppm"));
}

}  // namespace
