#pragma once

#include <QString>
#include <QStringList>

// The end-to-end mode's inputs, handed on to its scenario.
struct IntegrationOptions {
    QString root;
    QString installer;
    QString directory;
    QString firstRelease;
    QString secondRelease;
    QString trustedKey;
};

enum class LauncherMode { Window, HardwareReport, SelfTest, Integration, IntegrationRestart };

// The result of reading the command line. When `finished` is set the program
// ends at once with `status` after printing `output` (standard output) or
// `error` (standard error), each a complete text.
struct CommandLine {
    bool finished = false;
    int status = 0;
    QString output;
    QString error;

    LauncherMode mode = LauncherMode::Window;
    bool diagnostics = false;
    bool smoke = false;
    QString smokePng;
    QString restartRoot;
    IntegrationOptions integration;
};

extern const char* const LauncherUsage;

// Parses the arguments (program name excluded) and chooses the mode; the root,
// directory and display rules are checked later by the entry point.
CommandLine parseCommandLine(const QStringList& arguments);
