#pragma once

// Shared pieces of the tests that drive the window's operations: a window in
// a private configuration, waiting on the event loop, widgets by accessible
// name, and the compiled program double the launcher starts.

#include "core/launcher_config.hpp"
#include "core/launcher_window.hpp"

#include "qt_application.hpp"
#include "support/temp_dir.hpp"
#include "test_paths.hpp"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonDocument>
#include <QPlainTextEdit>
#include <QThread>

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
    static QJsonObject savedConfig() {
        return QJsonDocument::fromJson(QByteArray::fromStdString(vrel::test::read_file(configPath().toStdString())))
            .object();
    }
    vrel::test::TempDir home{"launcher-ops"};
};

}  // namespace vrel::test::launcher
