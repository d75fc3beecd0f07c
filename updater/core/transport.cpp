#include "core/transport.hpp"

#include "core/support.hpp"

#include <QBuffer>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QThread>
#include <QTimer>

#include <memory>
#include <optional>

namespace vrel_update {
namespace {

constexpr qint64 chunkSize = 65536;
constexpr int requestTimeoutMs = 120000;
constexpr int cancelPollMs = 100;
constexpr int maxRequests = 6;

// One request's state: the body is accepted only while the status is 200.
struct Transfer {
    QNetworkReply* reply = nullptr;
    QIODevice* device = nullptr;
    long long limit = 0;
    long long accepted = 0;
    PackageProgress* progress = nullptr;
    std::optional<QString> error;

    bool statusOk() const { return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 200; }

    void record(const QString& message) {
        if (!error) error = message;
        reply->abort();
    }

    void discard() {
        while (reply->bytesAvailable() > 0)
            if (reply->read(chunkSize).isEmpty()) break;
    }

    void handleChunks() {
        if (!statusOk()) {
            discard();
            return;
        }
        while (!error && reply->bytesAvailable() > 0) {
            const QByteArray chunk = reply->read(chunkSize);
            if (chunk.isEmpty()) return record("Download read failed");
            if (chunk.size() > limit - accepted) return record("Download exceeds declared/allowed size");
            if (device->write(chunk) != chunk.size()) return record("Download storage write failed");
            accepted += chunk.size();
            if (progress) {
                if (chunk.size() > progress->total - progress->received)
                    return record("Package transfer exceeds signed size");
                progress->received += chunk.size();
                progress->throttledReport();
            }
        }
    }
};

// Qt names the manager's thread "QNetworkAccessManager thread"; the kernel keeps its first 15 bytes. A
// thread is gone from /proc only once it has fully exited, OpenSSL's per-thread clean-up included.
bool networkThreadRunning() {
    const QDir tasks("/proc/self/task");
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile name(tasks.filePath(task + "/comm"));
        if (name.open(QIODevice::ReadOnly) && name.readAll().startsWith("QNetworkAccessM")) return true;
    }
    return false;
}

// Called once the manager has told its thread to quit. Events keep flowing meanwhile: the thread may be
// waiting on this one for a queued call before it can get to its end. A thread that never ends must not
// hang the run for good, so the wait gives up after half a minute.
void awaitNetworkThreadExit() {
    const QDeadlineTimer deadline(30000);
    while (networkThreadRunning() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(2);
    }
}

}  // namespace

Network::~Network() {
    end();
}

QNetworkAccessManager& Network::manager() {
    if (!manager_) {
        manager_.emplace();
        manager_->setProxy(QNetworkProxy::NoProxy);
    }
    return *manager_;
}

void Network::end() {
    manager_.reset();
    awaitNetworkThreadExit();
}

void PackageProgress::report() {
    stderrEvent(QJsonObject{{"event", "download_progress"}, {"received_bytes", received}, {"total_bytes", total}});
    lastReported = received;
    timer.restart();
}

void PackageProgress::throttledReport() {
    if (received < total && (received - lastReported >= 1048576 || timer.elapsed() >= 100)) report();
}

const QString& apiHost() {
    static const QString host = "api.github.com";
    return host;
}

const QString& webHost() {
    static const QString host = "github.com";
    return host;
}

const QSet<QString>& trustedHosts() {
    static const QSet<QString> hosts{apiHost(), webHost(), "objects.githubusercontent.com",
                                     "release-assets.githubusercontent.com"};
    return hosts;
}

bool trustedUrl(const QUrl& url) {
    return url.isValid() && url.scheme() == "https" && url.userInfo().isEmpty() &&
           (url.port() == -1 || url.port() == 443) && trustedHosts().contains(url.host(QUrl::FullyDecoded));
}

void download(QNetworkAccessManager& manager, QUrl url, QIODevice& device, long long limit, PackageProgress* progress) {
    long long accepted = 0;
    for (int requestIndex = 0; requestIndex < maxRequests; ++requestIndex) {
        checkCancel();
        require(trustedUrl(url), "Only HTTPS GitHub release endpoints are permitted");

        QNetworkRequest request(url);
        request.setRawHeader("User-Agent", "DorsacKestavo-Native-Updater");
        request.setRawHeader("Accept",
                             url.host() == apiHost() ? "application/vnd.github+json" : "application/octet-stream");
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setProtocol(QSsl::TlsV1_2OrLater);
        request.setSslConfiguration(tls);

        std::unique_ptr<QNetworkReply> reply(manager.get(request));
        reply->setReadBufferSize(chunkSize);
        Transfer transfer{reply.get(), &device, limit, accepted, progress, std::nullopt};

        QEventLoop loop;
        QTimer timeout;
        timeout.setSingleShot(true);
        // Qt rounds a default (coarse) timer this long to whole seconds, so it could end a
        // request up to half a second before the two minutes are up.
        timeout.setTimerType(Qt::PreciseTimer);
        QTimer cancelPoll;
        QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
        QObject::connect(reply.get(), &QIODevice::readyRead, &loop, [&transfer] { transfer.handleChunks(); });
        QObject::connect(&timeout, &QTimer::timeout, &loop, [&transfer] { transfer.record("Download timed out"); });
        QObject::connect(&cancelPoll, &QTimer::timeout, &loop, [&transfer] {
            if (cancelled) transfer.record("Download cancelled");
        });
        timeout.start(requestTimeoutMs);
        cancelPoll.start(cancelPollMs);
        if (!reply->isFinished()) loop.exec();
        timeout.stop();
        cancelPoll.stop();

        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (status == 200 && !transfer.error)
            transfer.handleChunks();
        else
            transfer.discard();
        accepted = transfer.accepted;

        if (transfer.error) {
            // The abort was only posted to the network thread, which may still hold the connection: that
            // thread ends before the reply and the manager go.
            manager.clearConnectionCache();
            awaitNetworkThreadExit();
            fail(*transfer.error);
        }
        require(reply->error() == QNetworkReply::NoError, "HTTPS download failed: " + reply->errorString());
        if (status >= 300 && status <= 399) {
            const QUrl target = reply->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl();
            url = url.resolved(target);
            continue;
        }
        require(status == 200, "HTTPS endpoint did not return 200");
        return;
    }
    fail("Too many HTTPS redirects");
}

QByteArray fetch(QNetworkAccessManager& manager, const QUrl& url, long long limit) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    require(buffer.open(QIODevice::WriteOnly), "Cannot open download buffer");
    download(manager, url, buffer, limit, nullptr);
    buffer.close();
    return bytes;
}

}  // namespace vrel_update
