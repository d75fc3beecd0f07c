/*
 * Turns the launcher's argument list into a CommandLine in one pass: flags and valued options are
 * collected first, and only then is the combination checked and one mode chosen. Every refusal
 * goes through finish with status 2. The integration root wins over the restart root, which wins
 * over diagnostics, then smoke; with none of these the mode stays the default window.
 */
#include "core/command_line.hpp"

// Printed on standard output by --help; the parser returns it without looking at any later
// argument.
const char* const LauncherUsage =
    "vrel-launcher [--diagnostics | --smoke [PNG_PATH]]\n"
    "vrel-launcher --integration /tmp/vrel-launcher-integration-NAME (--installer ORIGINAL_EXE | --directory "
    "ORIGINAL_APP_DIR)\n"
    "  [--first-release SIGNED_DIR --second-release NEWER_SIGNED_DIR --trusted-key PEM]\n"
    "Integration requires a fresh guarded temp root and a real display (private Xvfb is supported).\n"
    "Artifacts are retained in ROOT; signed update/restart checks require all three release options.\n"
    "--smoke: isolated offscreen widget/config check, not proof of a live desktop.\n";

namespace {

// The newline is added here so every error leaves the parser as a complete line.
CommandLine finish(CommandLine line, int status, const QString& error) {
    line.finished = true;
    line.status = status;
    line.error = error + u'\n';
    return line;
}

}  // namespace

CommandLine parseCommandLine(const QStringList& arguments) {
    CommandLine line;
    bool missingValue = false;
    IntegrationOptions& options = line.integration;
    // Options whose value is the next argument, and where each value goes.
    const std::pair<const char*, QString*> valued[] = {
        {"--integration", &options.root},
        {"--installer", &options.installer},
        {"--directory", &options.directory},
        {"--first-release", &options.firstRelease},
        {"--second-release", &options.secondRelease},
        {"--trusted-key", &options.trustedKey},
        {"--integration-restart", &line.restartRoot},
    };
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        // A value is taken only when a next argument exists and does not start with '-'. So
        // "--installer --directory X" leaves the installer empty and counts as a missing value,
        // and no option value can begin with a dash.
        const bool nextIsValue = i + 1 < arguments.size() && !arguments[i + 1].startsWith(u'-');
        // An unknown argument before --help has already returned its error; anything after --help
        // is never read.
        if (argument == u"--help") {
            line.finished = true;
            line.output = QString::fromUtf8(LauncherUsage);
            return line;
        }
        if (argument == u"--diagnostics") {
            line.diagnostics = true;
            continue;
        }
        if (argument == u"--smoke") {
            line.smoke = true;
            // A repeated --smoke resets the PNG path, so only the last one's value counts.
            line.smokePng.clear();
            if (nextIsValue) line.smokePng = arguments[++i];
            continue;
        }
        QString* target = nullptr;
        for (const auto& [name, value] : valued)
            if (argument == QLatin1StringView(name)) target = value;
        // A stray value such as "foo" also ends up here, since values are consumed only right
        // after their option.
        if (target == nullptr) return finish(line, 2, QStringLiteral("Unknown argument: %1").arg(argument));
        if (nextIsValue) {
            *target = arguments[++i];
        } else {
            target->clear();
            // The missing value is reported only after the loop, so an unknown argument later on
            // is reported instead.
            missingValue = true;
        }
    }

    if (missingValue) return finish(line, 2, QStringLiteral("Missing launcher option value; see --help."));
    const QString conflict = QStringLiteral(
        "Choose one launcher mode; integration requires exactly one installer/directory source and either zero or all "
        "three signed-release options.");
    // For example, --first-release and --trusted-key without --second-release count 2 and are
    // refused below.
    const int releases = int(!options.firstRelease.isEmpty()) + int(!options.secondRelease.isEmpty()) +
                         int(!options.trustedKey.isEmpty());
    const bool anySource = !options.installer.isEmpty() || !options.directory.isEmpty();
    if (!options.root.isEmpty()) {
        // True only when exactly one of installer and directory is given.
        const bool oneSource = options.installer.isEmpty() != options.directory.isEmpty();
        if (line.diagnostics || line.smoke || !line.restartRoot.isEmpty() || !oneSource ||
            (releases != 0 && releases != 3))
            return finish(line, 2, conflict);
        line.mode = LauncherMode::Integration;
    } else if (!line.restartRoot.isEmpty()) {
        if (line.diagnostics || line.smoke || anySource || releases != 0) return finish(line, 2, conflict);
        line.mode = LauncherMode::IntegrationRestart;
    } else if (anySource || releases != 0) {
        return finish(line, 2, conflict);
    } else if (line.diagnostics) {
        // With --smoke as well, the private environment is prepared and the report printed.
        line.mode = LauncherMode::HardwareReport;
    } else if (line.smoke) {
        line.mode = LauncherMode::SelfTest;
    }
    return line;
}
