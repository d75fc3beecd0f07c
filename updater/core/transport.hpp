#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QIODevice>
#include <QNetworkAccessManager>
#include <QSet>
#include <QString>
#include <QUrl>

#include <optional>

namespace vrel_update {

// Progress of one package transfer, reported as "download_progress" events.
struct PackageProgress {
    qint64 total = 0;
    qint64 received = 0;
    qint64 lastReported = 0;
    QElapsedTimer timer;

    void report();
    // Reports when at least 1 MiB or 100 ms passed since the last report and the transfer is not complete.
    void throttledReport();
};

// The release service's hosts: the REST listing, the release pages, and where asset downloads land.
const QString& apiHost();
const QString& webHost();
const QSet<QString>& trustedHosts();

bool trustedUrl(const QUrl& url);

// The run's network manager, made on first use. Qt carries transfers out on a thread of the manager's own
// and, when the manager goes, waits at most five seconds for it; a thread still at work after that would
// close its TLS connections while the process exits. end() lets the manager go and returns only once that
// thread has exited, so nothing of a transfer outlives the run's result.
class Network {
public:
    Network() = default;
    ~Network();
    Network(const Network&) = delete;
    Network& operator=(const Network&) = delete;

    QNetworkAccessManager& manager();
    void end();

private:
    std::optional<QNetworkAccessManager> manager_;
};

// Streams the body of an HTTPS GET (following at most five redirects) into the device.
void download(QNetworkAccessManager& manager, QUrl url, QIODevice& device, long long limit, PackageProgress* progress);
QByteArray fetch(QNetworkAccessManager& manager, const QUrl& url, long long limit);

}  // namespace vrel_update
