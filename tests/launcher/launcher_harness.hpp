#pragma once

// Shared pieces of the tests that drive the window's operations: a window in
// a private configuration, waiting on the event loop, widgets by accessible
// name, the compiled program double the launcher starts, a program that
// cannot be executed and the acceptance of message boxes.

#include "core/launcher_config.hpp"
#include "core/launcher_window.hpp"

#include "qt_application.hpp"
#include "support/temp_dir.hpp"
#include "test_paths.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonDocument>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QThread>
#include <QTimer>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vrel::test::launcher {

namespace fs = std::filesystem;

// Runs the event loop until `done` holds; false after `timeoutMs`.
inline bool waitUntil(const std::function<bool()>& done, int timeoutMs = 30'000) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
    return true;
}

// Lets queued events and child signals arrive for a while.
inline void settle(int ms) {
    waitUntil([] { return false; }, ms);
}

// A copy of the compiled double under `name`; its script files lie beside it.
struct ProgramDouble {
    fs::path program;

    ProgramDouble(const fs::path& directory, const std::string& name) : program(directory / name) {
        fs::create_directories(directory);
        fs::copy_file(VREL_LAUNCHER_DOUBLE, program, fs::copy_options::overwrite_existing);
        fs::permissions(program, fs::perms::owner_all);
    }
    void script(const std::string& suffix, const std::string& bytes) const {
        vrel::test::write_file(program.string() + suffix, bytes);
    }
    void unscript(const std::string& suffix) const { fs::remove(program.string() + suffix); }
    QString path() const { return q(program); }
    // The arguments of every start so far, in order.
    std::vector<QStringList> calls() const {
        std::vector<QStringList> result;
        const fs::path file = program.string() + ".calls";
        if (!fs::exists(file)) return result;
        QStringList current;
        for (const QString& line : QString::fromStdString(vrel::test::read_file(file)).split(u'\n')) {
            if (line.startsWith(u"arg="))
                current << line.mid(4);
            else if (line == u"end") {
                result.push_back(current);
                current.clear();
            }
        }
        return result;
    }
    QString workingDirectory() const {
        for (const QString& line :
             QString::fromStdString(vrel::test::read_file(program.string() + ".calls")).split(u'\n'))
            if (line.startsWith(u"cwd=")) return line.mid(4);
        return {};
    }
};

// A native x86-64 program whose program interpreter does not exist: it passes
// the launcher's program check, but the kernel refuses to execute it.
inline void write_unexecutable_program(const fs::path& program) {
    std::string bytes = vrel::test::read_file(VREL_TEST_CHILD);
    const std::string interpreter = "/lib64/ld-linux-x86-64.so.2";
    const std::size_t at = bytes.find(interpreter);
    ASSERT_NE(at, std::string::npos);
    std::string missing = "/missing-interpreter/";
    missing.resize(interpreter.size(), 'x');
    bytes.replace(at, interpreter.size(), missing);
    fs::create_directories(program.parent_path());
    vrel::test::write_file(program, bytes);
    fs::permissions(program, fs::perms::owner_all);
}

// Whether `error` is the start error of such a program: the system's reason,
// after the name of the exec call that failed.
inline bool isUnexecutableError(const QString& error) {
    return error.startsWith(u"exec") && error.endsWith(QStringLiteral(": ") + qt_error_string(ENOENT));
}

// Every message box the window opens, accepted at once and remembered as
// "title: text".
class Boxes {
public:
    Boxes() {
        QObject::connect(&timer, &QTimer::timeout, [this] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                shown << box->windowTitle() + ": " + box->text();
                box->accept();
            }
        });
        timer.start(10);
    }
    QStringList shown;

private:
    QTimer timer;
};

class WindowTest : public testing::Test {
protected:
    void SetUp() override {
        application();
        use_private_user_dirs(home.path());
    }
    // A window over `config` (launcher.json) whose failures are stored, never
    // shown in a box, unless `boxes` asks for the interactive behaviour.
    std::unique_ptr<Launcher> open(const QJsonObject& config = {}, bool boxes = false) {
        if (!config.isEmpty()) {
            EXPECT_EQ(saveJson(configPath(), config), "");
        }
        auto window = std::make_unique<Launcher>(true);
        if (!boxes) window->setProperty("integrationRoot", q(home.path() / "integration"));
        return window;
    }
    template <typename T>
    static T* named(const Launcher& window, const QString& accessibleName) {
        for (T* widget : window.findChildren<T*>())
            if (widget->accessibleName() == accessibleName) return widget;
        ADD_FAILURE() << "no widget named " << accessibleName.toStdString();
        return nullptr;
    }
    static QString log(const Launcher& window) {
        return named<QPlainTextEdit>(window, QStringLiteral("Real operation log"))->toPlainText();
    }
    static QString error(const Launcher& window) { return window.property("operationError").toString(); }
    static bool idle(const Launcher& window) { return !window.property("busy").toBool(); }
    // Nothing is left running: the window takes clicks again and may close.
    static void expectReleased(Launcher& window) {
        EXPECT_TRUE(idle(window));
        for (const char* button : {"Launch native game", "Import and validate", "Check signed release",
                                   "Probe native graphics pipelines", "Save settings"})
            EXPECT_TRUE(named<QPushButton>(window, button)->isEnabled()) << button;
        EXPECT_FALSE(named<QPushButton>(window, "Cancel operation")->isEnabled());
        const Boxes boxes;  // a refused close explains itself in one
        EXPECT_TRUE(window.close());
        EXPECT_TRUE(boxes.shown.isEmpty()) << boxes.shown.join(u'\n').toStdString();
    }
    static QJsonObject savedConfig() {
        return QJsonDocument::fromJson(QByteArray::fromStdString(vrel::test::read_file(configPath().toStdString())))
            .object();
    }
    vrel::test::TempDir home{"launcher-ops"};
};

}  // namespace vrel::test::launcher
