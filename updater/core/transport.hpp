#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QIODevice>
#include <QNetworkAccessManager>
#include <QSet>
#include <QString>
#include <QUrl>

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

// Streams the body of an HTTPS GET (following at most five redirects) into the device.
void download(QNetworkAccessManager& manager, QUrl url, QIODevice& device, long long limit, PackageProgress* progress);
QByteArray fetch(QNetworkAccessManager& manager, const QUrl& url, long long limit);

}  // namespace vrel_update
