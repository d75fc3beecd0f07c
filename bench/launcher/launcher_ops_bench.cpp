// Times the launcher window's import and game launch beside the plain tools
// doing the same work, and watches the GUI thread while the import runs: a
// 5 ms precise timer on it reports its largest lag, with what the thread did
// in that interval (its own CPU time and its wait for a CPU), so a lag from a
// busy machine shows apart from work on the thread.
//
//   launcher_ops_bench [--large] [--launch] [--rounds N] [--path-python] [--work DIR]
//
// Always: a directory import of the synthetic game's 73 files beside
// `tar -xf` plus `sha256sum` of the same files (median of N rounds, default
// 3). --large: an installer import (the stand-in innoextract) of 2,000 files,
// 512 MiB, beside the same tools (one round). --launch (needs a display):
// click "Launch native game" with a one-frame bound on the imported synthetic
// game, click to child exit, beside the same runtime command started directly.
//
// The window finds the importer's interpreter on PATH; the bench puts the
// system's python3 first there, as on a user's machine. --path-python keeps
// the PATH it was given (a version manager's shim may come first).
#include "core/launcher_config.hpp"
#include "core/launcher_window.hpp"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace {

constexpr int LagTimerMs = 5;
constexpr int LargeFiles = 2000;
constexpr qint64 LargeBytes = 512LL * 1024 * 1024;

// User plus system CPU time of this process (who: RUSAGE_SELF) or of its
// waited-for children and theirs (RUSAGE_CHILDREN), in microseconds: the
// figures the machine's load does not inflate.
qint64 cpuUs(int who) {
    rusage usage{};
    getrusage(who, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1'000'000LL + usage.ru_utime.tv_usec +
           usage.ru_stime.tv_usec;
}

qint64 threadCpuUs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<qint64>(now.tv_sec) * 1'000'000 + now.tv_nsec / 1000;
}

// Microseconds this thread has waited for a CPU while runnable (the second
// field of its schedstat); 0 where the kernel does not keep it.
qint64 runQueueWaitUs() {
    QFile file(QStringLiteral("/proc/thread-self/schedstat"));
    if (!file.open(QIODevice::ReadOnly)) return 0;
    const QList<QByteArray> fields = file.readAll().simplified().split(' ');
    return fields.size() >= 2 ? fields[1].toLongLong() / 1000 : 0;
}

// The largest delay of a 5 ms precise timer on the GUI thread while it runs,
// with the thread's CPU time and run-queue wait in that interval and the
// import phase it ended in: a lag made of run-queue wait is the machine's
// load, one made of CPU time is work on the thread, the rest is the thread
// blocked in a call.
class LagMonitor {
public:
    explicit LagMonitor(const QObject& window) {
        timer.setTimerType(Qt::PreciseTimer);
        timer.setInterval(LagTimerMs);
        QObject::connect(&timer, &QTimer::timeout, [this, &window] {
            const qint64 cpu = threadCpuUs();
            const qint64 wait = runQueueWaitUs();
            const qint64 lag = since.restart() - LagTimerMs;
            if (cpu - lastCpuUs > maxCpuUs) {
                maxCpuUs = cpu - lastCpuUs;
                maxCpuPhase = window.property("importPhase").toString();
            }
            if (lag > maxLagMs) {
                maxLagMs = lag;
                maxLagCpuUs = cpu - lastCpuUs;
                maxLagWaitUs = wait - lastWaitUs;
                maxLagPhase = window.property("importPhase").toString();
            }
            lastCpuUs = cpu;
            lastWaitUs = wait;
        });
        lastCpuUs = threadCpuUs();
        lastWaitUs = runQueueWaitUs();
        since.start();
        timer.start();
    }
    QTimer timer;
    QElapsedTimer since;
    qint64 lastCpuUs = 0;
    qint64 lastWaitUs = 0;
    qint64 maxLagMs = 0;
    qint64 maxLagCpuUs = 0;
    qint64 maxLagWaitUs = 0;
    QString maxLagPhase;
    qint64 maxCpuUs = 0;  // the most CPU time the thread spent between two ticks
    QString maxCpuPhase;
};

// When the window's import entered each phase, in ms from the click.
class PhaseClock : public QObject {
public:
    explicit PhaseClock(QObject& window) { window.installEventFilter(this); }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::DynamicPropertyChange &&
            static_cast<QDynamicPropertyChangeEvent*>(event)->propertyName() == "importPhase") {
            const QString phase = watched->property("importPhase").toString();
            if (phase == u"output" && firstOutputMs < 0) firstOutputMs = clock.elapsed();
            if (phase == u"validating") validatingMs = clock.elapsed();
        }
        return false;
    }
    QElapsedTimer clock;
    qint64 firstOutputMs = -1;
    qint64 validatingMs = -1;
};

struct ImportRun {
    qint64 totalMs = -1;
    qint64 clickMs = -1;        // importAssets() itself: settings saved, importer started
    qint64 launcherCpuUs = 0;   // the launcher's threads, validation included
    qint64 childrenCpuUs = 0;   // the importer and its extractor
    qint64 firstOutputMs = -1;  // the importer's first line: interpreter start and imports
    qint64 importerMs = -1;     // click to the importer's exit
    qint64 lagMs = 0;
    qint64 lagCpuUs = 0;
    qint64 lagWaitUs = 0;
    QString lagPhase;
    qint64 busiestUs = 0;
    QString busiestPhase;
    qint64 slowestClickMs = 0;  // of all rounds: the settings file's sync is in the click
};

// Runs the event loop as the launcher's own would, asleep between events,
// checking every 5 ms. (processEvents with a time limit returns at once when
// nothing is pending, so a loop of it would keep one CPU busy and take it
// from the import it times.)
void waitUntil(const std::function<bool()>& done) {
    if (done()) return;
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done()) loop.quit();
    });
    check.start(5);
    loop.exec();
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

struct PeerRun {
    qint64 ms = -1;
    qint64 cpuUs = 0;
};

// tar -xf of the archive into a new directory, then sha256sum of its files.
PeerRun peer(const QString& archive, const QString& scratch) {
    QDir().mkpath(scratch);
    PeerRun result;
    const qint64 childrenCpu = cpuUs(RUSAGE_CHILDREN);
    QElapsedTimer clock;
    clock.start();
    if (!run(QStringLiteral("tar"), {QStringLiteral("-xf"), archive, QStringLiteral("-C"), scratch})) return result;
    if (!run(QStringLiteral("sha256sum"), QStringList{QStringLiteral("--")} + filesBelow(scratch), scratch))
        return result;
    result.ms = clock.elapsed();
    result.cpuUs = cpuUs(RUSAGE_CHILDREN) - childrenCpu;
    return result;
}

// One import through the window from a fresh configuration; totalMs is -1
// when it failed.
ImportRun importOnce(const QJsonObject& config) {
    ImportRun run;
    if (!saveJson(configPath(), config).isEmpty()) return run;
    Launcher window(true);
    window.setProperty("integrationRoot", QDir::tempPath());  // failures logged, no box
    window.show();
    // The window's first layout and paint are not the import's work.
    QElapsedTimer settle;
    settle.start();
    waitUntil([&] { return settle.elapsed() > 500; });
    LagMonitor lag(window);
    PhaseClock phases(window);
    const qint64 selfCpu = cpuUs(RUSAGE_SELF);
    const qint64 childrenCpu = cpuUs(RUSAGE_CHILDREN);
    QElapsedTimer clock;
    clock.start();
    phases.clock.start();
    window.importAssets();
    run.clickMs = clock.elapsed();
    waitUntil([&] { return !window.property("busy").toBool(); });
    const qint64 elapsed = clock.elapsed();
    run.launcherCpuUs = cpuUs(RUSAGE_SELF) - selfCpu;
    run.childrenCpuUs = cpuUs(RUSAGE_CHILDREN) - childrenCpu;
    if (!window.property("operationError").toString().isEmpty()) {
        std::fprintf(stderr, "import failed: %s\n", qPrintable(window.property("operationError").toString()));
        return run;
    }
    run.totalMs = elapsed;
    run.firstOutputMs = phases.firstOutputMs;
    run.importerMs = phases.validatingMs;
    run.lagMs = lag.maxLagMs;
    run.lagCpuUs = lag.maxLagCpuUs;
    run.lagWaitUs = lag.maxLagWaitUs;
    run.lagPhase = lag.maxLagPhase;
    run.busiestUs = lag.maxCpuUs;
    run.busiestPhase = lag.maxCpuPhase;
    return run;
}

void report(const char* name, const ImportRun& run, const PeerRun& peer) {
    std::printf("%-28s window %7lld ms  tar -xf + sha256sum %7lld ms  ratio %.2f\n", name,
                static_cast<long long>(run.totalMs), static_cast<long long>(peer.ms),
                peer.ms > 0 ? static_cast<double>(run.totalMs) / static_cast<double>(peer.ms) : 0.0);
    std::printf("%-28s   CPU time: window %.0f ms (launcher %.0f, importer %.0f)  peer %.0f ms  ratio %.2f\n", "",
                (run.launcherCpuUs + run.childrenCpuUs) / 1000.0, run.launcherCpuUs / 1000.0,
                run.childrenCpuUs / 1000.0, peer.cpuUs / 1000.0,
                peer.cpuUs > 0 ? static_cast<double>(run.launcherCpuUs + run.childrenCpuUs) / peer.cpuUs : 0.0);
    std::printf(
        "%-28s   click %lld ms, importer's first line %lld ms, importer exit %lld ms, "
        "validation and activation %lld ms\n",
        "", static_cast<long long>(run.clickMs), static_cast<long long>(run.firstOutputMs),
        static_cast<long long>(run.importerMs), static_cast<long long>(run.totalMs - run.importerMs));
    std::printf("%-28s   max GUI lag %lld ms (phase %s): thread CPU %.1f ms, waiting for a CPU %.1f ms\n", "",
                static_cast<long long>(run.lagMs), qPrintable(run.lagPhase), run.lagCpuUs / 1000.0,
                run.lagWaitUs / 1000.0);
    std::printf("%-28s   most GUI thread CPU between two ticks %.1f ms (phase %s), slowest click %lld ms\n", "",
                run.busiestUs / 1000.0, qPrintable(run.busiestPhase), static_cast<long long>(run.slowestClickMs));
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

// Window imports and the peer taken in turns; the median import and peer,
// and the worst GUI lag of every round. False when an import failed.
bool compareImports(const char* name, const QJsonObject& config, const QString& archive, const QString& scratch,
                    int rounds) {
    std::vector<ImportRun> imports;
    std::vector<PeerRun> peers;
    for (int round = 0; round < rounds; ++round) {
        imports.push_back(importOnce(config));
        if (imports.back().totalMs < 0) return false;
        const QString directory = scratch + QStringLiteral("-%1").arg(round);
        peers.push_back(peer(archive, directory));
        QDir(directory).removeRecursively();
        if (peers.back().ms < 0) return false;
    }
    std::sort(imports.begin(), imports.end(),
              [](const ImportRun& a, const ImportRun& b) { return a.totalMs < b.totalMs; });
    std::sort(peers.begin(), peers.end(), [](const PeerRun& a, const PeerRun& b) { return a.ms < b.ms; });
    ImportRun shown = imports[imports.size() / 2];
    const auto worst = std::max_element(imports.begin(), imports.end(),
                                        [](const ImportRun& a, const ImportRun& b) { return a.lagMs < b.lagMs; });
    shown.lagMs = worst->lagMs;
    shown.lagCpuUs = worst->lagCpuUs;
    shown.lagWaitUs = worst->lagWaitUs;
    shown.lagPhase = worst->lagPhase;
    const auto busiest = std::max_element(imports.begin(), imports.end(), [](const ImportRun& a, const ImportRun& b) {
        return a.busiestUs < b.busiestUs;
    });
    shown.busiestUs = busiest->busiestUs;
    shown.busiestPhase = busiest->busiestPhase;
    for (const ImportRun& run : imports) shown.slowestClickMs = std::max(shown.slowestClickMs, run.clickMs);
    double load[1] = {0};
    getloadavg(load, 1);
    std::printf("%s: median of %d rounds, max GUI lag of all rounds; load average %.1f on %ld CPUs\n", name, rounds,
                load[0], sysconf(_SC_NPROCESSORS_ONLN));
    report(name, shown, peers[peers.size() / 2]);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    QStringList arguments;
    for (int i = 1; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
    const bool large = arguments.contains(QStringLiteral("--large"));
    const bool launch = arguments.contains(QStringLiteral("--launch"));
    const bool pathPython = arguments.contains(QStringLiteral("--path-python"));
    const qsizetype roundsIndex = arguments.indexOf(QStringLiteral("--rounds"));
    const int rounds = roundsIndex >= 0 ? std::max(1, arguments.value(roundsIndex + 1).toInt()) : 3;
    const qsizetype workIndex = arguments.indexOf(QStringLiteral("--work"));
    const QString workBase = workIndex >= 0 ? arguments.value(workIndex + 1) : QDir::tempPath();
    if (!launch) qputenv("QT_QPA_PLATFORM", "offscreen");

    QTemporaryDir work(workBase + QStringLiteral("/launcher-ops-bench-XXXXXX"));
    if (!work.isValid()) return 1;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(work.path() + QStringLiteral("/config")));
    qputenv("XDG_DATA_HOME", QFile::encodeName(work.path() + QStringLiteral("/data")));
    qputenv("VREL_IMPORTER_PATH", VREL_BENCH_IMPORTER);
    const QByteArray systemPython = pathPython ? QByteArray() : QByteArray(VREL_BENCH_SYSTEM_PYTHON_DIR ":");
    qputenv("PATH", QByteArray(VREL_BENCH_STAND_INS ":") + systemPython + qgetenv("PATH"));
    QApplication application(argc, argv);
    std::printf("importer interpreter: %s\n", qPrintable(QStandardPaths::findExecutable(QStringLiteral("python3"))));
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
        if (!compareImports("directory import, 73 files", config, archive, root + QStringLiteral("/peer-synthetic"),
                            rounds))
            return 1;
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
        if (!compareImports("installer import, 2000 files", config, archive, root + QStringLiteral("/peer-large"), 1))
            return 1;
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
