// Times the end-to-end run's source inventory beside sha256sum of the same
// files, and watches a 10 ms GUI-thread timer (the run's tick) while an
// inventory runs on the global thread pool.
//
//   integration_evidence_bench [--work DIR] [--rounds N]
//
// The tree is 2,000 files, 512 MiB in all, in 20 directories. Rounds
// alternate the two sides so both see the same page cache; the medians and
// their ratio are printed.
#include "core/integration_evidence.hpp"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFutureWatcher>
#include <QJsonArray>
#include <QProcess>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <random>
#include <vector>

namespace {

constexpr int Files = 2000;
// 512 MiB / 2000 truncates to 268,435 bytes per file, so the tree totals 536,870,000 bytes.
constexpr qint64 TotalBytes = 512LL * 1024 * 1024;
constexpr int Directories = 20;
constexpr int TickMs = 10;

bool writeTree(const QString& root, QStringList& files) {
    std::mt19937 random(7);
    // One block is reused for every file and refilled before each write.
    QByteArray block(TotalBytes / Files, Qt::Uninitialized);
    for (int i = 0; i < Files; ++i) {
        // Files are spread round-robin over d00 to d19; file 45 becomes d05/f0045.bin.
        const QString directory = root + QStringLiteral("/d%1").arg(i % Directories, 2, 10, QChar(u'0'));
        if (!QDir().mkpath(directory)) return false;
        // Fresh generator output (seeded 7) for every file, keeping the low byte, so no two files
        // match.
        for (char& byte : block) byte = static_cast<char>(random());
        const QString path = directory + QStringLiteral("/f%1.bin").arg(i, 4, 10, QChar(u'0'));
        QFile file(path);
        // A failed open or a short write aborts the whole tree.
        if (!file.open(QIODevice::WriteOnly) || file.write(block) != block.size()) return false;
        files << path;
    }
    return true;
}

qint64 sha256sumMs(const QStringList& files) {
    QProcess process;
    // The digests are discarded; only the time is wanted.
    process.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer clock;
    clock.start();
    // All 2,000 paths go into one command, after "--" so that no path is read as an option.
    process.start(QStringLiteral("sha256sum"), QStringList{QStringLiteral("--")} + files);
    // No timeout; -1 reports a failed run or a non-zero exit.
    if (!process.waitForFinished(-1) || process.exitCode() != 0) return -1;
    return clock.elapsed();
}

qint64 snapshotMs(const QString& root) {
    QElapsedTimer clock;
    clock.start();
    const QJsonObject record = directorySnapshot(root);
    // A reported error or a file count other than 2000 counts as failure.
    if (record.contains(u"error") || record.value(u"files").toArray().size() != Files) return -1;
    return clock.elapsed();
}

qint64 median(std::vector<qint64> values) {
    std::sort(values.begin(), values.end());
    // For an even count this takes the upper middle value; rounds is at least 1, so the vector is
    // never empty.
    return values[values.size() / 2];
}

// The largest lateness of a 10 ms timer while one inventory runs on the pool.
qint64 tickLagMs(const QString& root) {
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(TickMs);
    QElapsedTimer since;
    qint64 lag = 0;
    // Each tick records how much later than 10 ms it came, and restart measures the next interval
    // from now.
    QObject::connect(&tick, &QTimer::timeout, [&] { lag = std::max(lag, since.restart() - TickMs); });
    QFutureWatcher<QJsonObject> watcher;
    bool done = false;
    // finished arrives through this thread's event loop, which the wait below keeps running.
    QObject::connect(&watcher, &QFutureWatcher<QJsonObject>::finished, [&] { done = true; });
    since.start();
    tick.start();
    // root is captured by value because the lambda runs on a pool thread.
    watcher.setFuture(QtConcurrent::run(QThreadPool::globalInstance(), [root] { return directorySnapshot(root); }));
    while (!done) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    return lag;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    QString work = QDir::tempPath();
    int rounds = 5;
    const QStringList arguments = QCoreApplication::arguments();
    // i + 1 < size lets only a flag with a following value be read; a trailing flag is ignored.
    for (qsizetype i = 1; i + 1 < arguments.size(); ++i) {
        if (arguments[i] == u"--work") work = arguments[++i];
        else if (arguments[i] == u"--rounds") rounds = std::max(1, arguments[++i].toInt());
    }
    QTemporaryDir scratch(work + QStringLiteral("/integration-evidence-bench-XXXXXX"));
    // canonicalPath resolves symlinks in the temporary path, so the root names the real location.
    const QString root = QDir(scratch.path()).canonicalPath() + QStringLiteral("/tree");
    QStringList files;
    if (!scratch.isValid() || !writeTree(root, files)) {
        std::fprintf(stderr, "cannot write the tree under %s\n", qPrintable(work));
        return 1;
    }
    sha256sumMs(files);  // warms the page cache for both sides
    std::vector<qint64> peer;
    std::vector<qint64> ours;
    for (int round = 0; round < rounds; ++round) {
        // The two sides alternate within each round, so both see the same cache state.
        peer.push_back(sha256sumMs(files));
        ours.push_back(snapshotMs(root));
        if (peer.back() < 0 || ours.back() < 0) {
            std::fprintf(stderr, "a side failed\n");
            return 1;
        }
    }
    const qint64 peerMedian = median(peer);
    const qint64 ourMedian = median(ours);
    std::printf("tree: %d files, %lld MiB\n", Files, static_cast<long long>(TotalBytes >> 20));
    std::printf("sha256sum median: %lld ms\n", static_cast<long long>(peerMedian));
    std::printf("directorySnapshot median: %lld ms\n", static_cast<long long>(ourMedian));
    // max with 1 avoids dividing by zero when sha256sum takes under 1 ms.
    std::printf("ratio: %.3f (goal at most 1.25)\n", double(ourMedian) / double(std::max<qint64>(peerMedian, 1)));
    std::printf("largest 10 ms tick lag while an inventory runs: %lld ms (goal at most 50)\n",
                static_cast<long long>(tickLagMs(root)));
    return 0;
}
