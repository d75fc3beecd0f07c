/*
 * Shared helpers for the updater: failure by exception through require, cancellation set by a
 * signal handler, one-line JSON events on stderr, checked JSON field access, fsync-based
 * durability and path checks. Every check throws std::runtime_error, so callers rely on unwinding
 * rather than return codes.
 */
#include "core/support.hpp"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonValue>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cmath>
#include <stdexcept>

namespace vrel_update {

// volatile sig_atomic_t makes the single store in onSignal valid inside a signal handler.
volatile std::sig_atomic_t cancelled = 0;

void onSignal(int) {
    cancelled = 1;
}

void fail(const QString& message) {
    throw std::runtime_error(message.toStdString());
}

void require(bool condition, const QString& message) {
    if (!condition) fail(message);
}

void checkCancel() {
    require(cancelled == 0, "Update cancelled; active version unchanged unless activation already completed");
}

void stderrEvent(const QJsonObject& event) {
    // One compact object per line, flushed at once so a reading process sees each event
    // immediately.
    const QByteArray line = QJsonDocument(event).toJson(QJsonDocument::Compact) + '\n';
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    std::fflush(stderr);
}

void updateStage(const QString& stage) {
    stderrEvent(QJsonObject{{"event", "update_stage"}, {"stage", stage}});
}

QJsonObject object(const QByteArray& bytes) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    require(error.error == QJsonParseError::NoError && document.isObject(), "Invalid JSON object");
    return document.object();
}

QString string(const QJsonObject& object, const QString& key) {
    const QJsonValue value = object.value(key);
    require(value.isString(), "Missing string: " + key);
    return value.toString();
}

qint64 number(const QJsonObject& object, const QString& key, qint64 maximum) {
    const QJsonValue value = object.value(key);
    const double number = value.toDouble(-1.0);
    require(value.isDouble() && std::isfinite(number) && std::floor(number) == number && number >= 0.0 &&
                number <= double(maximum),
            "Invalid size/integer: " + key);
    return qint64(number);
}

void syncDirectory(const QString& path) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_DIRECTORY | O_CLOEXEC);
    require(fd >= 0, "Cannot open directory for durability");
    // The descriptor is closed before the result is checked, so a failing fsync does not leak it.
    const int result = ::fsync(fd);
    ::close(fd);
    require(result == 0, "Cannot sync installation directory");
}

void durableFile(int fd) {
    require(fd >= 0 && ::fsync(fd) == 0, "Cannot flush update file");
}

QStringList pathPrefixes(const QString& absolutePath) {
    QStringList prefixes;
    QString prefix;
    for (const QString& component : absolutePath.split('/', Qt::SkipEmptyParts)) {
        prefix += '/' + component;
        prefixes.append(prefix);
    }
    return prefixes;
}

// lstat does not follow links, so any existing component that is not a real directory throws, a
// symlink or the last component included. A missing component is allowed so that the path can
// still be created.
void noSymlinks(const QString& path) {
    for (const QString& prefix : pathPrefixes(path)) {
        struct stat info {};
        if (::lstat(QFile::encodeName(prefix).constData(), &info) != 0) {
            require(errno == ENOENT, "Cannot inspect install path: " + prefix);
            continue;
        }
        require(S_ISDIR(info.st_mode), "Install path component is not a real directory: " + prefix);
    }
}

QByteArray localBytes(const QString& path, qint64 limit) {
    QFile file(path);
    require(file.open(QIODevice::ReadOnly), "Cannot read " + path);
    const qint64 size = file.size();
    require(size >= 0 && size <= limit, "File exceeds size limit: " + path);
    // Reads exactly the size seen at open; a file that shrinks meanwhile fails the size check.
    const QByteArray bytes = file.read(size);
    require(bytes.size() == size && file.error() == QFileDevice::NoError, "Read failed: " + path);
    return bytes;
}

bool insideTree(const QString& path, const QString& root) {
    // root is used as given, so it must already be clean. Appending '/' keeps "/a/bc" from
    // counting as inside "/a/b".
    const QString cleaned = QDir::cleanPath(path);
    return cleaned == root || cleaned.startsWith(root + '/');
}

}  // namespace vrel_update
