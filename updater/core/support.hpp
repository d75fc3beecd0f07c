#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <csignal>
#include <cstdio>

namespace vrel_update {

// Set to 1 by the SIGINT/SIGTERM handler; read by every cancellation point.
extern volatile std::sig_atomic_t cancelled;

void onSignal(int signal);

// Throws std::runtime_error carrying the message (UTF-8) when the condition is false.
void require(bool condition, const QString& message);
[[noreturn]] void fail(const QString& message);

void checkCancel();

void stderrEvent(const QJsonObject& event);
void updateStage(const QString& stage);

QJsonObject object(const QByteArray& bytes);
QString string(const QJsonObject& object, const QString& key);
qint64 number(const QJsonObject& object, const QString& key, qint64 maximum);

void syncDirectory(const QString& path);
// Flushes a stdio-less file descriptor to disk.
void durableFile(int fd);
void noSymlinks(const QString& path);

QByteArray localBytes(const QString& path, qint64 limit);

// True when the cleaned path equals root or lies below it.
bool insideTree(const QString& path, const QString& root);

// The path's prefixes "/a", "/a/b", ... (empty components skipped).
QStringList pathPrefixes(const QString& absolutePath);

}  // namespace vrel_update
