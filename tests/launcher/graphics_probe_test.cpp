// The graphics probe with canned capability reports from a double of the
// runtime: the order of the runs, the output bound, strict reading of each
// report, the time limit and cancellation.
#include "core/graphics_probe.hpp"

#include "launcher_harness.hpp"

#include <QJsonArray>
#include <QPushButton>

namespace {

using namespace vrel::test::launcher;

// Builds a minimal schema-1 capability report; renderer and device are spliced in unescaped, so
// they must not contain quotes or backslashes.
std::string report(const std::string& renderer, const std::string& device = "double") {
    return R"({"schema_version": 1, "renderer": ")" + renderer + R"(", "device": ")" + device +
           R"(", "capabilities": {"sample_counts": [1], "fxaa": false}, "resolved": {}, "ray_tracing": {}})";
}

class Probe : public WindowTest {
protected:
    // The time limits are process-wide, so the defaults are restored after every test in case a
    // test shortened them.
    void TearDown() override { setGraphicsProbeLimits(GraphicsProbeTimeoutMs, GraphicsProbeKillGraceMs); }
    // An EXPECT rather than an ASSERT is used, so the window is still returned for inspection even
    // when the probe never finishes.
    std::unique_ptr<Launcher> probe(const QString& renderer = "opengl") {
        auto window = open({{"executable", game.path()}, {"prefer_managed", false}, {"renderer", renderer}});
        window->probeGraphics();
        EXPECT_TRUE(waitUntil([&] { return !window->property("graphicsProbeRunning").toBool() && idle(*window); }));
        return window;
    }
    static QJsonObject combined(const Launcher& window) {
        return window.property("graphicsCapabilities").toJsonObject();
    }
    static QJsonObject backend(const Launcher& window, const char* renderer) {
        return combined(window).value("backends").toObject().value(QLatin1StringView(renderer)).toObject();
    }
    // Lists, in call order, the value that follows --renderer in each recorded run.
    QStringList renderersProbed() const {
        QStringList renderers;
        for (const QStringList& call : game.calls()) renderers << call.value(call.indexOf("--renderer") + 1);
        return renderers;
    }
    ProgramDouble game{home / "bin", "dorsac-kestavo"};
};

TEST_F(Probe, SelectedRendererRunsFirstAndGivesTheTopLevel) {
    // Stdout is scripted per renderer, so each run can be given its own report.
    game.script(".stdout.opengl", report("opengl", "gl device"));
    game.script(".stdout.vulkan", report("vulkan", "vk device"));
    for (const char* selected : {"opengl", "vulkan"}) {
        // Deleting the double's call record makes each pass count only its own runs.
        fs::remove(game.program.string() + ".calls");
        const auto window = probe(selected);
        const QString other = QString(selected) == "opengl" ? "vulkan" : "opengl";
        EXPECT_EQ(renderersProbed(), QStringList({selected, other}));
        // The top-level renderer and device are taken from the selected renderer's report, while
        // each backend keeps its full report.
        EXPECT_EQ(combined(*window).value("renderer").toString(), selected);
        EXPECT_EQ(combined(*window).value("device").toString(),
                  QString(selected) == "opengl" ? "gl device" : "vk device");
        EXPECT_FALSE(combined(*window).contains("error"));
        EXPECT_TRUE(backend(*window, "opengl").value("available").toBool());
        EXPECT_TRUE(backend(*window, "vulkan").value("available").toBool());
        EXPECT_EQ(backend(*window, "vulkan").value("report").toObject().value("device").toString(), "vk device");
        EXPECT_EQ(window->property("graphicsProbeError").toString(), "");
    }
    // The first call of the last pass is the Vulkan run, since Vulkan was selected, and it shows
    // the full probe command line with ray tracing off.
    EXPECT_EQ(game.calls()[0], QStringList({"--graphics-capabilities", "--renderer", "vulkan", "--quality", "original",
                                            "--rt-reflections", "off", "--rt-shadows", "off", "--rt-gi", "off"}));
    EXPECT_EQ(game.workingDirectory(), q(home / "bin"));
}

// A native x86-64 program whose program interpreter does not exist passes
// the program check but cannot be executed: each renderer records the start
// error, and the second renderer is still probed.
TEST_F(Probe, AProgramThatCannotBeExecutedIsRecordedForBothRenderers) {
    // The double is replaced by a program that passes the native check but cannot be executed.
    write_unexecutable_program(game.program);
    const auto window = probe();
    const QString error = backend(*window, "opengl").value("error").toString();
    EXPECT_FALSE(error.isEmpty());
    // The recorded error is the start failure itself, not the generic message used for bad output.
    EXPECT_NE(error, "Native backend initialization failed or returned invalid capability JSON.");
    EXPECT_FALSE(backend(*window, "opengl").value("available").toBool());
    EXPECT_FALSE(backend(*window, "vulkan").value("available").toBool());
    EXPECT_EQ(backend(*window, "vulkan").value("error").toString(), error);
    EXPECT_EQ(window->property("graphicsProbeError").toString(), error);
    EXPECT_EQ(combined(*window).value("error").toString(), error);
    EXPECT_TRUE(game.calls().empty());  // the double never ran
}

TEST_F(Probe, OutputOfExactly2MiBIsReadAndOneByteMoreIsRefused) {
    game.script(".stdout.vulkan", report("vulkan"));
    // The probe is run once with output exactly at the limit and once one byte over it.
    for (const qint64 size : {MaxGraphicsProbeOutput, MaxGraphicsProbeOutput + 1}) {
        std::string padded = report("opengl");
        padded.resize(static_cast<std::size_t>(size), ' ');  // trailing blanks keep the JSON valid
        game.script(".stdout.opengl", padded);
        const auto window = probe();
        if (size == MaxGraphicsProbeOutput) {
            EXPECT_TRUE(backend(*window, "opengl").value("available").toBool());
        } else {
            EXPECT_FALSE(backend(*window, "opengl").value("available").toBool());
            EXPECT_EQ(window->property("graphicsProbeError").toString(),
                      "Native graphics capability output exceeded 2 MiB.");
        }
    }
}

TEST_F(Probe, EachRunIsReadStrictly) {
    const QString generic = "Native backend initialization failed or returned invalid capability JSON.";
    struct Case {
        const char* name;
        std::string stdoutBytes;
        const char* exitCode;
        QString error;
    };
    // The cases are: a report for the wrong renderer, a non-zero status, an unknown schema,
    // non-object capabilities, and text that is not JSON, all of which give the generic error. An
    // error member is surfaced verbatim, even beside an otherwise valid report.
    const Case cases[] = {
        {"another renderer's report", report("vulkan"), "0", generic},
        {"a report with status 1", report("opengl"), "1", generic},
        {"schema 2", R"({"schema_version": 2, "renderer": "opengl", "capabilities": {}})", "0", generic},
        {"capabilities not an object", R"({"schema_version": 1, "renderer": "opengl", "capabilities": []})", "0",
         generic},
        {"an error member", R"({"error": "no OpenGL 2.1 context"})", "1", "no OpenGL 2.1 context"},
        {"an error beside a report",
         R"({"schema_version": 1, "renderer": "opengl", "capabilities": {}, "error": "partial"})", "0", "partial"},
        {"not JSON", "OpenGL ready\n", "0", generic},
    };
    // The Vulkan report stays valid throughout, to show that one failed run does not stop or taint
    // the other.
    game.script(".stdout.vulkan", report("vulkan"));
    for (const Case& c : cases) {
        game.script(".stdout.opengl", c.stdoutBytes);
        game.script(".exit.opengl", c.exitCode);
        const auto window = probe();
        EXPECT_FALSE(backend(*window, "opengl").value("available").toBool()) << c.name;
        EXPECT_EQ(backend(*window, "opengl").value("error").toString(), c.error) << c.name;
        EXPECT_EQ(combined(*window).value("error").toString(), c.error) << c.name;
        EXPECT_EQ(window->property("graphicsProbeError").toString(), c.error) << c.name;
        EXPECT_TRUE(backend(*window, "vulkan").value("available").toBool()) << c.name;
    }
}

TEST_F(Probe, TimeoutWinsOverPartialOutputAndAStubbornChildIsKilled) {
    // The limits are shortened so that the hang and the kill finish quickly.
    setGraphicsProbeLimits(300, 200);
    // The OpenGL output is a truncated object, so the run would fail as bad JSON if the timeout
    // did not take precedence.
    game.script(".stdout.opengl", R"({"schema_version": 1, "renderer": "opengl",)");
    game.script(".stdout.vulkan", report("vulkan"));
    game.script(".hang", "");
    // The child also ignores the termination request, so it ends only after the grace period runs
    // out and it is killed.
    game.script(".ignore-term", "");
    auto window = open({{"executable", game.path()}, {"prefer_managed", false}});
    window->probeGraphics();
    // The Vulkan run hangs as well: both end by the time limit and the kill.
    ASSERT_TRUE(waitUntil([&] { return !window->property("graphicsProbeRunning").toBool(); }, 10'000));
    EXPECT_EQ(backend(*window, "opengl").value("error").toString(), "Native graphics initialization timed out.");
    EXPECT_EQ(window->property("graphicsProbeError").toString(), "Native graphics initialization timed out.");
    EXPECT_FALSE(backend(*window, "vulkan").value("available").toBool());
    EXPECT_EQ(renderersProbed(), QStringList({"opengl", "vulkan"}));
}

TEST_F(Probe, CancelRecordsTheRunAndSkipsTheOtherRenderer) {
    game.script(".hang", "");
    auto window = open({{"executable", game.path()}, {"prefer_managed", false}});
    window->probeGraphics();
    // Cancelling waits until the first run is recorded, so the cancel hits a live child.
    ASSERT_TRUE(waitUntil([&] { return game.calls().size() == 1; }));
    named<QPushButton>(*window, "Cancel operation")->click();
    ASSERT_TRUE(waitUntil([&] { return !window->property("graphicsProbeRunning").toBool(); }));
    EXPECT_EQ(backend(*window, "opengl").value("error").toString(), "Graphics probe cancelled.");
    // The skipped renderer gets no entry at all, not even an error.
    EXPECT_FALSE(combined(*window).value("backends").toObject().contains("vulkan"));
    EXPECT_TRUE(idle(*window));
    EXPECT_EQ(game.calls().size(), 1u);
}

// A missing program is refused on the spot, so no wait is needed and the window never becomes
// busy.
TEST_F(Probe, NonNativeProgramIsRefusedWithoutBusyState) {
    auto window = open({{"executable", q(home / "missing")}, {"prefer_managed", false}});
    window->probeGraphics();
    const QString message = "Select an executable native game ELF before probing its actual graphics pipelines.";
    EXPECT_EQ(window->property("graphicsProbeError").toString(), message);
    EXPECT_TRUE(log(*window).endsWith(message));
    EXPECT_TRUE(idle(*window));
    EXPECT_TRUE(window->property("graphicsCapabilities").toJsonObject().isEmpty());
}

}  // namespace
