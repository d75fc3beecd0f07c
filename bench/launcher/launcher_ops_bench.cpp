// Times the launcher window's import and game launch beside the plain tools
// doing the same work, and watches the GUI thread while the import runs: a
// 5 ms precise timer on it reports its largest lag.
//
//   launcher_ops_bench [--large] [--launch] [--work DIR]
//
// Always: a directory import of the synthetic game's 73 files beside
// `tar -xf` plus `sha256sum` of the same files. --large: an installer import
// (the stand-in innoextract) of 2,000 files, 512 MiB, beside the same tools.
// --launch (needs a display): click "Launch native game" with a one-frame
// bound on the imported synthetic game, click to child exit, beside the same
// runtime command started directly.
#include "core/launcher_config.hpp"
#include "core/launcher_window.hpp"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr int LagTimerMs = 5;
constexpr int LargeFiles = 2000;
constexpr qint64 LargeBytes = 512LL * 1024 * 1024;

// The largest delay of a 5 ms precise timer on the GUI thread while it runs.
class LagMonitor {
public:
    LagMonitor() {
        timer.setTimerType(Qt::PreciseTimer);
        timer.setInterval(LagTimerMs);
        QObject::connect(&timer, &QTimer::timeout,
                         [this] { maxLagMs = std::max(maxLagMs, since.restart() - LagTimerMs); });
        since.start();
        timer.start();
    }
    QTimer timer;
    QElapsedTimer since;
    qint64 maxLagMs = 0;
};

void waitUntil(const std::function<bool()>& done) {
    while (!done()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
}

bool run(const QString& program, const QStringList& arguments, const QString& directory = {}) {
    QProcess process;
    process.setWorkingDirectory(directory);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.start(program, arguments);
    return process.waitForFinished(-1) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

QStringList filesBelow(const QString& root) {
    QStringList files;
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) files << QDir(root).relativeFilePath(it.next());
    files.sort();
    return files;
}

// tar -xf of the archive into a new directory, then sha256sum of its files.
qint64 peerMs(const QString& archive, const QString& scratch) {
    QDir().mkpath(scratch);
    QElapsedTimer clock;
    clock.start();
    if (!run(QStringLiteral("tar"), {QStringLiteral("-xf"), archive, QStringLiteral("-C"), scratch})) return -1;
    if (!run(QStringLiteral("sha256sum"), QStringList{QStringLiteral("--")} + filesBelow(scratch), scratch)) return -1;
    return clock.elapsed();
}

// One import through the window from a fresh configuration; -1 when it failed.
qint64 importMs(const QJsonObject& config, qint64& maxLagMs) {
    if (!saveJson(configPath(), config).isEmpty()) return -1;
    Launcher window(true);
    window.setProperty("integrationRoot", QDir::tempPath());  // failures logged, no box
    window.show();
    // The window's first layout and paint are not the import's work.
    QElapsedTimer settle;
    settle.start();
    waitUntil([&] { return settle.elapsed() > 500; });
    LagMonitor lag;
    QElapsedTimer clock;
    clock.start();
    window.importAssets();
    waitUntil([&] { return !window.property("busy").toBool(); });
    const qint64 elapsed = clock.elapsed();
    maxLagMs = lag.maxLagMs;
    if (!window.property("operationError").toString().isEmpty()) {
        std::fprintf(stderr, "import failed: %s\n", qPrintable(window.property("operationError").toString()));
        return -1;
    }
    return elapsed;
}

void report(const char* name, qint64 windowMs, qint64 lagMs, qint64 peer) {
    std::printf("%-28s window %7lld ms  max GUI lag %4lld ms  tar -xf + sha256sum %7lld ms  ratio %.2f\n", name,
                static_cast<long long>(windowMs), static_cast<long long>(lagMs), static_cast<long long>(peer),
                peer > 0 ? static_cast<double>(windowMs) / static_cast<double>(peer) : 0.0);
}

bool writeLargeTree(const QString& root) {
    const qint64 each = LargeBytes / LargeFiles;
    QByteArray block(static_cast<qsizetype>(each), '\0');
    for (int i = 0; i < LargeFiles; ++i) {
        for (qsizetype k = 0; k < block.size(); k += 4096) block[k] = static_cast<char>(i + k);  // distinct files
        const QString path = root + QStringLiteral("/app/data/%1/file-%2.bin").arg(i / 100).arg(i);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(block) != block.size()) return false;
    }
    return true;
}

qint64 median(std::vector<qint64> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    QStringList arguments;
    for (int i = 1; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
    const bool large = arguments.contains(QStringLiteral("--large"));
    const bool launch = arguments.contains(QStringLiteral("--launch"));
    const qsizetype workIndex = arguments.indexOf(QStringLiteral("--work"));
    const QString workBase = workIndex >= 0 ? arguments.value(workIndex + 1) : QDir::tempPath();
    if (!launch) qputenv("QT_QPA_PLATFORM", "offscreen");

    QTemporaryDir work(workBase + QStringLiteral("/launcher-ops-bench-XXXXXX"));
    if (!work.isValid()) return 1;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(work.path() + QStringLiteral("/config")));
    qputenv("XDG_DATA_HOME", QFile::encodeName(work.path() + QStringLiteral("/data")));
    qputenv("VREL_IMPORTER_PATH", VREL_BENCH_IMPORTER);
    qputenv("PATH", QByteArray(VREL_BENCH_STAND_INS ":") + qgetenv("PATH"));
    QApplication application(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("DorsacKestavo"));
    QCoreApplication::setApplicationName(QStringLiteral("vrel-launcher"));
    const QString root = work.path();
    const QJsonObject base{{QStringLiteral("managed_root"), root + QStringLiteral("/managed")},
                           {QStringLiteral("install_root"), root + QStringLiteral("/managed/native")}};

    {
        const QString app = QStringLiteral(VREL_BENCH_SYNTHETIC_APP);
        const QString archive = root + QStringLiteral("/synthetic.tar");
        if (!run(QStringLiteral("tar"),
                 {QStringLiteral("-cf"), archive, QStringLiteral("-C"), app, QStringLiteral(".")}))
            return 1;
        QJsonObject config = base;
        config.insert(QStringLiteral("source_kind"), QStringLiteral("directory"));
        config.insert(QStringLiteral("source_directory"), app);
        qint64 lag = 0;
        const qint64 ms = importMs(config, lag);
        if (ms < 0) return 1;
        report("directory import, 73 files", ms, lag, peerMs(archive, root + QStringLiteral("/peer-synthetic")));
    }
    if (large) {
        const QString tree = root + QStringLiteral("/large");
        const QString archive = root + QStringLiteral("/large-installer.tar");
        if (!writeLargeTree(tree) || !run(QStringLiteral("tar"), {QStringLiteral("-cf"), archive, QStringLiteral("-C"),
                                                                  tree, QStringLiteral("app")}))
            return 1;
        QDir(tree).removeRecursively();
        QJsonObject config = base;
        config.insert(QStringLiteral("source_kind"), QStringLiteral("installer"));
        config.insert(QStringLiteral("installer"), archive);
        qint64 lag = 0;
        const qint64 ms = importMs(config, lag);
        if (ms < 0) return 1;
        report("installer import, 2000 files", ms, lag, peerMs(archive, root + QStringLiteral("/peer-large")));
    }
    if (launch) {
        const QString program = QStringLiteral(VREL_BENCH_RUNTIME);
        const QString assets = QStringLiteral(VREL_BENCH_SYNTHETIC_IMPORTED);
        std::vector<qint64> viaWindow;
        std::vector<qint64> direct;
        for (int round = 0; round < 3; ++round) {
            QJsonObject config = base;
            config.insert(QStringLiteral("executable"), program);
            config.insert(QStringLiteral("prefer_managed"), false);
            config.insert(QStringLiteral("assets"), assets);
            if (!saveJson(configPath(), config).isEmpty()) return 1;
            const QString frames = root + QStringLiteral("/launch-%1").arg(round);
            QDir().mkpath(frames);
            Launcher window(true);
            window.setProperty("integrationRoot", frames);
            window.setProperty("integrationFrameCount", 1);
            window.show();
            QPushButton* button = nullptr;
            for (QPushButton* candidate : window.findChildren<QPushButton*>())
                if (candidate->accessibleName() == u"Launch native game") button = candidate;
            QElapsedTimer clock;
            clock.start();
            button->click();
            waitUntil([&] { return !window.property("nativeRunning").toBool() && !window.property("busy").toBool(); });
            viaWindow.push_back(clock.elapsed());
            if (window.property("nativeExitCode").toInt() != 0) return 1;

            const QStringList command{QStringLiteral("--game-dir"),
                                      assets,
                                      QStringLiteral("--width"),
                                      QStringLiteral("1280"),
                                      QStringLiteral("--height"),
                                      QStringLiteral("720"),
                                      QStringLiteral("--vsync"),
                                      QStringLiteral("on"),
                                      QStringLiteral("--frame-limit"),
                                      QStringLiteral("60"),
                                      QStringLiteral("--quality"),
                                      QStringLiteral("original"),
                                      QStringLiteral("--windowed"),
                                      QStringLiteral("--frames"),
                                      QStringLiteral("1"),
                                      QStringLiteral("--capture"),
                                      frames + QStringLiteral("/direct.ppm"),
                                      QStringLiteral("--diagnostics-json"),
                                      frames + QStringLiteral("/direct.json")};
            clock.restart();
            if (!run(program, command, QFileInfo(program).absolutePath())) return 1;
            direct.push_back(clock.elapsed());
        }
        const qint64 windowMs = median(viaWindow);
        const qint64 directMs = median(direct);
        std::printf("%-28s window %7lld ms  direct %7lld ms  ratio %.2f (median of 3)\n", "launch, one frame",
                    static_cast<long long>(windowMs), static_cast<long long>(directMs),
                    static_cast<double>(windowMs) / static_cast<double>(directMs));
    }
    return 0;
}
