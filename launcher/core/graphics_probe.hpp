#pragma once

#include <QJsonObject>

// The graphics probe runs the game runtime's capability query once per
// renderer, each run limited in time and in output.

constexpr int GraphicsProbeTimeoutMs = 60'000;
constexpr int GraphicsProbeKillGraceMs = 3'000;
constexpr qint64 MaxGraphicsProbeOutput = 2'097'152;

// Shortens the time limit and the grace before a kill, for tests only; the
// window reads them when a run starts.
void setGraphicsProbeLimits(int timeoutMs, int killGraceMs);

// The combined report: the first renderer's report with every run under
// "backends", and its error when that run failed.
QJsonObject combinedCapabilities(const QJsonObject& results, const QString& firstRenderer);
