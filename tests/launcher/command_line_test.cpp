// Starts the real vrel-launcher program with argument lists and checks its
// output, exit status and what it leaves on disk.
#include "support/temp_dir.hpp"
#include "test_paths.hpp"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <sys/stat.h>
#include <filesystem>
#include <utility>

namespace fs = std::filesystem;
using vrel::test::read_file;
using vrel::test::TempDir;
using vrel::test::write_file;

namespace {

using vrel::test::launcher::q;

// Result of one launcher run: exit code, standard output and standard error, each decoded as UTF-8
// once the process has ended.
struct Outcome {
    int status = -1;
    QString out;
    QString err;
};

// Fixture that starts the built launcher as a separate process; each test gets its own temporary
// directory, which also serves as the system temp directory for the integration root rules.
class LauncherProgram : public testing::Test {
protected:
    // TMPDIR points the integration root rules at a private temporary directory.
    Outcome run(const QStringList& arguments, const QProcessEnvironment& extra = {},
                const QString& program = QStringLiteral(VREL_LAUNCHER_PROGRAM)) {
        // Starting from the current environment keeps PATH and similar settings. Removing DISPLAY,
        // WAYLAND_DISPLAY and QT_QPA_PLATFORM makes every run see no display unless a test hands
        // them back through extra.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("TMPDIR", q(tmp.path()));
        environment.remove("DISPLAY");
        environment.remove("WAYLAND_DISPLAY");
        environment.remove("QT_QPA_PLATFORM");
        // Extra variables are applied after the removals, so they win; the offscreen refusal test
        // depends on this order to set DISPLAY again.
        for (const QString& key : extra.keys()) environment.insert(key, extra.value(key));
        QProcess process;
        process.setProcessEnvironment(environment);
        process.start(program, arguments);
        // On a timeout after 60 seconds the expectation fails, but the test goes on and still
        // builds an Outcome from the process.
        EXPECT_TRUE(process.waitForFinished(60'000));
        return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
                QString::fromUtf8(process.readAllStandardError())};
    }
    // Expected integration root for NAME, built on the canonical temp path so it compares equal to
    // the path the launcher writes into its marker. For example, root("") ends in
    // "vrel-launcher-integration-" and root("a/b") names a nested folder; both are rejected by the
    // root rule.
    QString root(const char* name) const {
        return QFileInfo(q(tmp.path())).canonicalFilePath() + "/vrel-launcher-integration-" + name;
    }
    // Created fresh for each test and passed to the child as TMPDIR.
    TempDir tmp{"launcher-tmp"};
};

// Compared with the whole of standard output, so any change to the help text must be mirrored here
// character for character.
const char* const Usage =
    "vrel-launcher [--diagnostics | --smoke [PNG_PATH]]\n"
    "vrel-launcher --integration /tmp/vrel-launcher-integration-NAME (--installer ORIGINAL_EXE | --directory "
    "ORIGINAL_APP_DIR)\n"
    "  [--first-release SIGNED_DIR --second-release NEWER_SIGNED_DIR --trusted-key PEM]\n"
    "Integration requires a fresh guarded temp root and a real display (private Xvfb is supported).\n"
    "Artifacts are retained in ROOT; signed update/restart checks require all three release options.\n"
    "--smoke: isolated offscreen widget/config check, not proof of a live desktop.\n";

// This and RootRule are matched only as the end of standard error, so the launcher may print text
// before them.
const char* const Conflict =
    "Choose one launcher mode; integration requires exactly one installer/directory source and either zero or all "
    "three signed-release options.\n";
const char* const RootRule =
    "Integration root must be a direct, non-symlink vrel-launcher-integration-NAME child of the system temp "
    "directory.\n";

// The cases show that arguments are decided left to right. "--help --bogus" prints usage and exits
// 0, while "--bogus --help" fails on the unknown argument with status 2. An option given as the
// last argument, or followed by another option, has no value. An empty integration value is a mode
// conflict, not a missing value.
TEST_F(LauncherProgram, ArgumentTable) {
    struct Case {
        QStringList arguments;
        int status;
        QString out;
        QString err;
    };
    const std::vector<Case> cases = {
        {{"--help"}, 0, Usage, ""},
        {{"--help", "--bogus"}, 0, Usage, ""},
        {{"--bogus", "--help"}, 2, "", "Unknown argument: --bogus\n"},
        {{""}, 2, "", "Unknown argument: \n"},
        {{"--diagnostics=1"}, 2, "", "Unknown argument: --diagnostics=1\n"},
        {{"--integration"}, 2, "", "Missing launcher option value; see --help.\n"},
        {{"--integration", "--smoke"}, 2, "", "Missing launcher option value; see --help.\n"},
        {{"--integration", "", "--installer", "setup.exe"}, 2, "", Conflict},
        {{"--installer", "setup.exe"}, 2, "", Conflict},
        {{"--integration", root("a"), "--installer", "x", "--directory", "y"}, 2, "", Conflict},
        {{"--integration", root("a"), "--installer", "x", "--first-release", "r1"}, 2, "", Conflict},
        {{"--integration", root("a"), "--directory", "y", "--diagnostics"}, 2, "", Conflict},
        {{"--integration-restart", root("a"), "--smoke"}, 2, "", Conflict},
        {{"--integration-restart", root("a"), "--trusted-key", "k.pem"}, 2, "", Conflict},
        {{"--integration", root(""), "--installer", "x"}, 2, "", RootRule},
        {{"--integration", root("a/b"), "--installer", "x"}, 2, "", RootRule},
        {{"--integration", "vrel-launcher-integration-a", "--installer", "x"}, 2, "", RootRule},
        {{"--integration", "/var/vrel-launcher-integration-a", "--installer", "x"}, 2, "", RootRule},
    };
    // Each case runs a new process. The trace labels any failure with the joined arguments.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        const Outcome r = run(c.arguments);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, c.out);
        // An empty expected message means standard error must be completely empty; otherwise only
        // its ending is checked.
        EXPECT_TRUE(c.err.isEmpty() ? r.err.isEmpty() : r.err.endsWith(c.err)) << r.err.toStdString();
    }
    // root("a") appears in several rejected cases, so its absence shows that the launcher creates
    // nothing until the argument checks pass.
    EXPECT_FALSE(QFileInfo::exists(root("a")));  // nothing is created before the checks pass
}

TEST_F(LauncherProgram, IntegrationRootIsCreatedGuardedThenNeedsADisplay) {
    // The trailing "/./" is accepted and normalised: the stat, the marker and the folder checks
    // below all use the clean root path. The run still fails with status 2 for lack of a display,
    // but only after the root has been set up.
    const Outcome r = run({"--integration", root("run") + "/./", "--directory", "/media/original"});
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(
        r.err.endsWith("Real shown-widget integration needs a display. Run under xvfb-run; offscreen smoke is "
                       "not this scenario.\n"))
        << r.err.toStdString();
    // The root must be private to its owner: mode 0700 with no group or other bits.
    struct stat status {};
    ASSERT_EQ(stat(root("run").toLocal8Bit().constData(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700u);
    // The marker must hold exactly two members, schema 1 and the canonical root path.
    const QJsonObject marker =
        QJsonDocument::fromJson(
            QByteArray::fromStdString(read_file((root("run") + "/scenario-owner.json").toStdString())))
            .object();
    EXPECT_EQ(marker, QJsonObject({{"schema", 1}, {"root", root("run")}}));
    for (const char* folder : {"home", "config", "data", "cache"})
        EXPECT_TRUE(QFileInfo(root("run") + "/" + folder).isDir()) << folder;

    // A second run on the same root is refused, because the root must not exist yet.
    const Outcome again = run({"--integration", root("run"), "--directory", "/media/original"});
    EXPECT_EQ(again.status, 2);
    EXPECT_TRUE(again.err.endsWith("Integration root must not already exist and must be writable.\n"));

    // The link has a valid root name but points at the temp directory itself, so it fails the
    // non-symlink rule rather than the existence check.
    fs::create_directory_symlink(tmp.path(), root("link").toStdString());
    const Outcome linked = run({"--integration", root("link"), "--directory", "/media/original"});
    EXPECT_TRUE(linked.err.endsWith(RootRule)) << linked.err.toStdString();

    // A DISPLAY value alone does not satisfy the display requirement: with the offscreen platform
    // requested, the launcher refuses with its own message.
    QProcessEnvironment offscreen;
    offscreen.insert("DISPLAY", ":97");
    offscreen.insert("QT_QPA_PLATFORM", "offscreen");
    const Outcome refused = run({"--integration", root("offscreen"), "--directory", "/media/original"}, offscreen);
    EXPECT_TRUE(
        refused.err.endsWith("Integration refuses offscreen: use a private Xvfb display and QT_QPA_PLATFORM=xcb.\n"));
}

// The root is made by hand with an empty marker object. Configuration and data point into the
// root, but HOME points outside it, and the restart is refused with status 2.
TEST_F(LauncherProgram, RestartProofNeedsTheOriginatingEnvironment) {
    const QString existing = root("restart");
    QDir().mkpath(existing);
    write_file((existing + "/scenario-owner.json").toStdString(), "{}");
    QProcessEnvironment environment;
    environment.insert("XDG_CONFIG_HOME", existing + "/config");
    environment.insert("XDG_DATA_HOME", existing + "/data");
    environment.insert("HOME", q(tmp.path()));  // not the root's home
    const Outcome r = run({"--integration-restart", existing}, environment);
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(r.err.endsWith("Integration restart requires the originating isolated environment and marker.\n"));
}

// The self-test runs in its own private configuration: the user's file stays
// byte for byte, with or without a screenshot.
TEST_F(LauncherProgram, SmokePassesOffscreenAndLeavesTheUserConfiguration) {
    // The user's configuration lives under XDG_CONFIG_HOME. After three smoke runs, the last line
    // checks that it still matches these bytes exactly.
    const std::string user = R"({"width": 999, "language": "tr"})";
    write_file(tmp / "user/DorsacKestavo/vrel-launcher/launcher.json", user);
    QProcessEnvironment environment;
    environment.insert("XDG_CONFIG_HOME", q(tmp / "user"));
    const QString passed = "launcher smoke passed: real offscreen widgets/config/localization; no live-desktop claim\n";
    const Outcome withPng = run({"--smoke", q(tmp / "s.png")}, environment);
    EXPECT_EQ(withPng.status, 0) << withPng.err.toStdString();
    EXPECT_EQ(withPng.out, passed);
    // Only the first eight bytes are compared, against the PNG file signature.
    EXPECT_EQ(read_file(tmp / "s.png").substr(0, 8), "\x89PNG\r\n\x1a\n");
    const Outcome withoutPng = run({"--smoke"}, environment);
    EXPECT_EQ(withoutPng.status, 0);
    EXPECT_EQ(withoutPng.out, passed);
    // The parent folder of the screenshot path does not exist, so the smoke run fails with exit
    // code 1 and reports the failure on standard output.
    const Outcome unwritable = run({"--smoke", q(tmp / "missing/s.png")}, environment);
    EXPECT_EQ(unwritable.status, 1);
    EXPECT_EQ(unwritable.out, "launcher smoke failed\n");
    EXPECT_EQ(read_file(tmp / "user/DorsacKestavo/vrel-launcher/launcher.json"), user);
}

// A launcher in a build tree finds the game and the updater where the build
// puts them; the self-test fails when either is missing there.
TEST_F(LauncherProgram, SmokeNeedsBothProgramsOfItsBuildTree) {
    // An empty CMakeCache.txt at the top marks the tree as a build tree. The launcher is placed in
    // launcher/, the game at the top and the updater in updater/, and owner_all makes the copies
    // executable.
    const fs::path tree = tmp / "build";
    write_file(tree / "CMakeCache.txt", "");
    const fs::path launcher = tree / "launcher/vrel-launcher";
    const fs::path programs[] = {tree / "dorsac-kestavo", tree / "updater/vrel-updater"};
    for (const auto& [from, to] : {std::pair<fs::path, fs::path>{VREL_LAUNCHER_PROGRAM, launcher},
                                   {VREL_TEST_CHILD, programs[0]},
                                   {VREL_TEST_CHILD, programs[1]}}) {
        fs::create_directories(to.parent_path());
        fs::copy_file(from, to);
        fs::permissions(to, fs::perms::owner_all);
    }
    const Outcome complete = run({"--smoke"}, {}, q(launcher));
    EXPECT_EQ(complete.status, 0) << complete.err.toStdString();
    // Each program is moved away in turn and restored afterwards, so every failing run lacks
    // exactly one of the two.
    for (const fs::path& program : programs) {
        fs::rename(program, program.string() + ".away");
        const Outcome lacking = run({"--smoke"}, {}, q(launcher));
        EXPECT_EQ(lacking.status, 1) << program;
        EXPECT_EQ(lacking.out.toStdString(), "launcher smoke failed\n") << program;
        fs::rename(program.string() + ".away", program);
    }
}

// Without a display, diagnostics falls back to the offscreen platform. With --smoke added, it
// still prints the diagnostics report and exits 0.
TEST_F(LauncherProgram, DiagnosticsWithoutADisplayPrintsTheReportOffscreen) {
    for (const QStringList& arguments : {QStringList{"--diagnostics"}, QStringList{"--diagnostics", "--smoke"}}) {
        const Outcome r = run(arguments);
        EXPECT_EQ(r.status, 0);
        const QJsonObject report = QJsonDocument::fromJson(r.out.toUtf8()).object();
        EXPECT_EQ(report.value(u"qtPlatform").toString(), "offscreen");
        // QJsonObject keys come back sorted, so this checks that the report has exactly these six
        // members.
        EXPECT_EQ(report.keys(),
                  QStringList({"displays", "errors", "opengl", "qtPlatform", "runtimeImplementation", "vulkan"}));
    }
}

}  // namespace
