// Import and repair in the window: the real importer on the synthetic game,
// the refusals before anything starts, and what a failed, cancelled or
// mismatching import leaves behind.
#include "core/asset_import.hpp"

#include "launcher_harness.hpp"
#include "support/launcher/asset_fixtures.hpp"

#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>

namespace {

using namespace vrel::test::launcher;
using vrel::test::write_file;

// Fixture for the import tests. Each test starts with VREL_IMPORTER_PATH set to the real importer
// script and PATH set to VREL_IMPORTER_STAND_INS followed by /usr/bin and /bin, so installer tools
// are found in that directory first.
class Import : public WindowTest {
protected:
    // PATH is replaced whole, so only the listed directories are searched during the test.
    void SetUp() override {
        WindowTest::SetUp();
        qputenv("VREL_IMPORTER_PATH", VREL_IMPORTER_SCRIPT);
        qputenv("PATH", QByteArray(VREL_IMPORTER_STAND_INS) + ":/usr/bin:/bin");
    }
    // TearDown leaves PATH as /usr/bin:/bin, not the value from before SetUp; the next SetUp sets
    // it again.
    void TearDown() override {
        qunsetenv("VREL_IMPORTER_PATH");
        qputenv("PATH", "/usr/bin:/bin");
    }
    // Launcher settings for a directory import. The managed and native install roots sit under
    // home/managed, and import directories are created in managed/assets.
    QJsonObject directorySource(const QString& directory) const {
        return {{"source_kind", "directory"},
                {"source_directory", directory},
                {"managed_root", q(home / "managed")},
                {"install_root", q(home / "managed/native")}};
    }
    // The same settings for an installer file as the source.
    QJsonObject installerSource(const QString& installer) const {
        return {{"source_kind", "installer"},
                {"installer", installer},
                {"managed_root", q(home / "managed")},
                {"install_root", q(home / "managed/native")}};
    }
    static void clickImport(Launcher& window) { named<QPushButton>(window, "Import and validate")->click(); }
    // Both conditions must hold. Tests that cancel or fail wait on this rather than on idle alone.
    static bool importEnded(const Launcher& window) {
        return idle(window) && !window.property("importRunning").toBool();
    }
    QStringList assetDirectories() const {
        return QDir(q(home / "managed/assets")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    }
};

// The real importer runs on the synthetic game. The wait allows 120 seconds and prints the log if
// it times out.
TEST_F(Import, DirectoryImportActivatesAFreshDirectoryAndShowsTheArtwork) {
    const auto window = open(directorySource(VREL_SYNTHETIC_GAME_DIR));
    clickImport(*window);
    // importPhase reads started right after the click, before any wait, and idle once the import
    // has been activated.
    EXPECT_EQ(window->property("importPhase").toString(), "started");
    EXPECT_TRUE(window->property("importRunning").toBool());
    ASSERT_TRUE(waitUntil([&] { return idle(*window); }, 120'000)) << log(*window).toStdString();
    EXPECT_EQ(error(*window), "") << log(*window).toStdString();
    EXPECT_EQ(window->property("importPhase").toString(), "idle");

    const QString assets = window->configuration().value(u"assets").toString();
    // The new directory name is 8 digits, T, 9 digits, a dash and a lowercase UUID, the form
    // importDirectoryName gives in SameMillisecondStillDiffers.
    static const QRegularExpression name(
        QStringLiteral("^\\d{8}T\\d{9}-[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$"));
    EXPECT_TRUE(name.match(QFileInfo(assets).fileName()).hasMatch()) << assets.toStdString();
    EXPECT_EQ(QFileInfo(assets).absolutePath(), q(home / "managed/assets"));
    // The active assets path is both in the window's configuration and in the saved configuration.
    EXPECT_EQ(savedConfig().value(u"assets").toString(), assets);
    EXPECT_TRUE(fs::is_regular_file(fs::path(assets.toStdString()) / "asset-manifest.json"));
    auto* artwork = named<QLabel>(*window, "Locally imported original Kestavo title artwork");
    EXPECT_FALSE(artwork->isHidden());
    EXPECT_FALSE(artwork->pixmap().isNull());
    // The loaded artwork is bounded to 640 × 120 pixels.
    EXPECT_LE(artwork->pixmap().width(), 640);
    EXPECT_LE(artwork->pixmap().height(), 120);
    EXPECT_EQ(artwork->toolTip(), "Original artwork loaded locally from your validated import; never bundled.");
    EXPECT_TRUE(log(*window).endsWith("Assets validated and atomically activated. Previous directories preserved."));

    // A repair copies again into a new directory and keeps the first one.
    named<QPushButton>(*window, "Repair via fresh import")->click();
    ASSERT_TRUE(waitUntil([&] { return idle(*window); }, 120'000));
    EXPECT_EQ(error(*window), "");
    EXPECT_NE(window->configuration().value(u"assets").toString(), assets);
    EXPECT_EQ(assetDirectories().size(), 2);
}

// Every case must be refused on the click: an error is shown, no import is running, and no
// managed/assets directory is created.
TEST_F(Import, RefusalsStartNothing) {
    const fs::path installer = home / "setup.exe";
    // The installer only needs to be a regular file. The symlink to it, the directory and the
    // directory symlink made next to it are the shapes that get refused.
    write_file(installer, "MZ");
    fs::create_symlink(installer, home / "link.exe");
    fs::create_directories(home / "app");
    fs::create_directory_symlink(home / "app", home / "app-link");
    const QString installerMessage = "Select a regular original installer file first.";
    const QString directoryMessage =
        "Select your original installation application directory first. It is copied, never activated in place.";
    const QString toolsMessage =
        "Import requires the packaged Python runtime and importer; installer input also requires native innoextract. "
        "Source builds may set VREL_IMPORTER_PATH to the absolute tools/import_assets.py path.";
    QJsonObject blockedRoot = installerSource(q(installer));
    // Pointing the managed root at the installer file makes its assets subdirectory impossible to
    // create.
    blockedRoot.insert("managed_root", q(installer));
    struct Case {
        QJsonObject config;
        const char* importer;  // VREL_IMPORTER_PATH
        const char* path;      // PATH
        QString message;
    };
    // Three cases fail the installer check: a symlink to the installer, a directory, and an empty
    // path. Two fail the directory check: a directory symlink and a plain file. A relative or
    // empty importer path fails the tools check.
    const Case cases[] = {
        {installerSource(q(home / "link.exe")), VREL_IMPORTER_SCRIPT, nullptr, installerMessage},
        {installerSource(q(home / "app")), VREL_IMPORTER_SCRIPT, nullptr, installerMessage},
        {installerSource(""), VREL_IMPORTER_SCRIPT, nullptr, installerMessage},
        {directorySource(q(home / "app-link")), VREL_IMPORTER_SCRIPT, nullptr, directoryMessage},
        {directorySource(q(installer)), VREL_IMPORTER_SCRIPT, nullptr, directoryMessage},
        {directorySource(q(home / "app")), "tools/import_assets.py", nullptr, toolsMessage},
        {directorySource(q(home / "app")), "", nullptr, toolsMessage},
        // No innoextract on the search path: only installer input needs one.
        {installerSource(q(installer)), VREL_IMPORTER_SCRIPT, "/nonexistent", toolsMessage},
        // The managed root is a file, so its assets directory cannot be made.
        {blockedRoot, VREL_IMPORTER_SCRIPT, nullptr, "Cannot create managed asset directory."},
    };
    for (const Case& c : cases) {
        qputenv("VREL_IMPORTER_PATH", c.importer);
        // A null path keeps the PATH already set, from SetUp or from the reset at the end of the
        // previous case.
        if (c.path != nullptr) qputenv("PATH", c.path);
        const auto window = open(c.config);
        clickImport(*window);
        EXPECT_EQ(error(*window), c.message) << c.config.value("installer").toString().toStdString()
                                             << c.config.value("source_directory").toString().toStdString();
        EXPECT_FALSE(window->property("importRunning").toBool());
        EXPECT_TRUE(idle(*window));
        EXPECT_FALSE(fs::exists(home / "managed/assets")) << "an import directory was made";
        // PATH is restored after each case so that one case's /nonexistent does not carry into the
        // next.
        qputenv("PATH", QByteArray(VREL_IMPORTER_STAND_INS) + ":/usr/bin:/bin");
    }
}

// The interpreter the window starts is a double here, so its arguments show.
TEST_F(Import, ImporterCommandLinePerInputKind) {
    // The python3 double is placed in home/bin, which comes first on PATH, so the window runs it;
    // its calls() returns the argument lists it received.
    const ProgramDouble python(home / "bin", "python3");
    qputenv("PATH", QByteArray(q(home / "bin").toUtf8()) + ":" + VREL_IMPORTER_STAND_INS + ":/usr/bin:/bin");
    fs::create_directories(home / "app");
    write_file(home / "setup.exe", "MZ");
    {
        const auto window = open(directorySource(q(home / "app")));
        clickImport(*window);
        // This first import only needs to end, whatever its result.
        ASSERT_TRUE(waitUntil([&] { return idle(*window); }));
    }
    {
        const auto window = open(installerSource(q(home / "setup.exe")));
        clickImport(*window);
        ASSERT_TRUE(waitUntil([&] { return idle(*window); }));
        // The double wrote nothing, so the validator refuses the missing manifest.
        EXPECT_NE(error(*window), "");
        EXPECT_EQ(window->configuration().value(u"assets").toString(), "");
    }
    const auto calls = python.calls();
    ASSERT_EQ(calls.size(), 2u);
    const QString script = QFileInfo(VREL_IMPORTER_SCRIPT).canonicalFilePath();
    // The arguments are -I and -u, the canonical script path, the input kind and its path, then
    // --output with a new directory under managed/assets.
    ASSERT_EQ(calls[0].size(), 7);
    EXPECT_EQ(calls[0].mid(0, 6), QStringList({"-I", "-u", script, "--directory", q(home / "app"), "--output"}));
    EXPECT_TRUE(calls[0][6].startsWith(q(home / "managed/assets/")));
    // The installer call adds two more arguments: --innoextract and the innoextract found in
    // VREL_IMPORTER_STAND_INS.
    ASSERT_EQ(calls[1].size(), 9);
    EXPECT_EQ(calls[1].mid(0, 6), QStringList({"-I", "-u", script, "--installer", q(home / "setup.exe"), "--output"}));
    EXPECT_EQ(calls[1].mid(7), QStringList({"--innoextract", QStringLiteral(VREL_IMPORTER_STAND_INS "/innoextract")}));
    // Only installer input creates the managed asset root itself.
    EXPECT_TRUE(fs::is_directory(home / "managed/assets"));
}

TEST_F(Import, CancelledImporterIsAFailureEvenWhenItExitsZero) {
    const ProgramDouble python(home / "bin", "python3");
    // The double is given .ignore-term and a 400 ms .sleep-ms setting, so the cancel lands while
    // it is still running.
    python.script(".ignore-term", "");
    python.script(".sleep-ms", "400");
    qputenv("PATH", QByteArray(q(home / "bin").toUtf8()) + ":/usr/bin:/bin");
    fs::create_directories(home / "app");
    const auto window = open(directorySource(q(home / "app")));
    clickImport(*window);
    // Cancel is clicked right after the start; the test then waits until the whole import has
    // ended.
    named<QPushButton>(*window, "Cancel operation")->click();
    ASSERT_TRUE(waitUntil([&] { return importEnded(*window); }));
    EXPECT_EQ(error(*window),
              "Import failed or was cancelled. Previous assets are unchanged. Any incomplete staged directory is not "
              "activated.");
    EXPECT_EQ(window->property("importPhase").toString(), "idle");  // never validated
    // No assets were active before this import, and none are activated by it.
    EXPECT_EQ(window->configuration().value(u"assets").toString(), "");
}

// An interpreter that passes for a program but that the system cannot
// execute ends the import at its start, with the start error.
TEST_F(Import, InterpreterThatCannotStartEndsTheImport) {
    // A file named python3 that PATH lookup accepts but that the system fails to execute.
    write_unexecutable_program(home / "bin/python3");
    qputenv("PATH", QByteArray(q(home / "bin").toUtf8()) + ":/usr/bin:/bin");
    fs::create_directories(home / "app");
    QJsonObject settings = directorySource(q(home / "app"));
    // A previously active assets path that must survive the failed start, both in the window and
    // in the saved configuration.
    settings.insert("assets", q(home / "previous"));
    const auto window = open(settings);
    clickImport(*window);
    ASSERT_TRUE(waitUntil([&] { return importEnded(*window); }));
    settle(100);  // room for anything queued
    EXPECT_TRUE(isUnexecutableError(error(*window))) << error(*window).toStdString();
    EXPECT_EQ(window->property("importPhase").toString(), "idle");  // never validated
    EXPECT_EQ(window->configuration().value(u"assets").toString(), q(home / "previous"));
    EXPECT_EQ(savedConfig().value(u"assets").toString(), q(home / "previous"));
    expectReleased(*window);
}

TEST_F(Import, CancellingTheRealImporterMidwayKeepsTheActiveDirectory) {
    // The step delay slows the real importer, so the cancel arrives while it is still printing
    // output.
    qputenv("VREL_IMPORTER_STEP_DELAY_MS", "40");
    QJsonObject settings = directorySource(VREL_SYNTHETIC_GAME_DIR);
    settings.insert("assets", q(home / "previous"));
    const auto window = open(settings);
    clickImport(*window);
    const bool printing = waitUntil([&] { return window->property("importPhase").toString() == "output"; });
    named<QPushButton>(*window, "Cancel operation")->click();
    // The variable is removed right after the click and before the assertion. A failed wait
    // therefore cannot leave it set for later tests, since TearDown does not unset it.
    qunsetenv("VREL_IMPORTER_STEP_DELAY_MS");
    ASSERT_TRUE(printing);
    ASSERT_TRUE(waitUntil([&] { return importEnded(*window); }));
    EXPECT_EQ(error(*window),
              "Import failed or was cancelled. Previous assets are unchanged. Any incomplete staged directory is not "
              "activated.");
    EXPECT_EQ(window->configuration().value(u"assets").toString(), q(home / "previous"));
    EXPECT_EQ(savedConfig().value(u"assets").toString(), q(home / "previous"));
    // A partial copy may stay where it is, but never with a manifest.
    const QStringList left = assetDirectories();
    // At most one directory exists, the partial one from this import.
    EXPECT_LE(left.size(), 1);
    for (const QString& name : left)
        EXPECT_FALSE(fs::exists(home / "managed/assets" / name.toStdString() / "asset-manifest.json"));
}

// A stand-in importer that copies a prepared asset directory into --output.
class PreparedImport : public Import {
protected:
    // Writes the payloads and the given manifest text into home/prepared. It then points the
    // importer at the copying script, with VREL_PREPARED_ASSETS naming that tree, runs a directory
    // import and waits for idle. The wait uses EXPECT, so the window is still returned if it times
    // out.
    std::unique_ptr<Launcher> importPrepared(const std::vector<AssetFile>& files, const std::string& manifest) {
        const fs::path prepared = home / "prepared";
        write_payloads(prepared, files);
        write_file(prepared / "asset-manifest.json", manifest);
        qputenv("VREL_IMPORTER_PATH", VREL_COPYING_IMPORTER);
        qputenv("VREL_PREPARED_ASSETS", QFile::encodeName(q(prepared)));
        fs::create_directories(home / "app");
        auto window = open(directorySource(q(home / "app")));
        window->show();
        clickImport(*window);
        EXPECT_TRUE(waitUntil([&] { return idle(*window); }));
        return window;
    }
};

TEST_F(PreparedImport, MismatchingManifestLeavesTheActiveDirectory) {
    const std::vector<AssetFile> files{{"app/a.bin", "payload"}};
    // The claimed bytes are cut to the real payload's 7 bytes. The manifest thus lists the right
    // size but a different hash.
    std::vector<AssetFile> claimed{{"app/a.bin", "other bytes"}};
    claimed[0].bytes.resize(files[0].bytes.size());
    const auto window = importPrepared(files, installer_manifest(claimed));
    EXPECT_NE(error(*window), "");
    EXPECT_EQ(window->configuration().value(u"assets").toString(), "");
    // The phase stays validating: the copy failed validation, so nothing reached activation.
    EXPECT_EQ(window->property("importPhase").toString(), "validating");
    EXPECT_EQ(assetDirectories().size(), 1);  // left where it is, never activated
}

TEST_F(PreparedImport, TreeWithoutTitleArtworkIsActivatedWithTheLabelHidden) {
    const std::vector<AssetFile> files{{"app/a.bin", "payload"}};
    const auto window = importPrepared(files, installer_manifest(files));
    EXPECT_EQ(error(*window), "");
    // The single import directory becomes active even though it holds no title artwork.
    EXPECT_EQ(window->configuration().value(u"assets").toString(),
              q(home / "managed/assets") + u'/' + assetDirectories().value(0));
    EXPECT_TRUE(named<QLabel>(*window, "Locally imported original Kestavo title artwork")->isHidden());
}

// Cancel pressed while the imported copy is being validated: the check runs
// to its end, then nothing is activated.
TEST_F(PreparedImport, CancelDuringValidationActivatesNothing) {
    const std::vector<AssetFile> files{{"app/a.bin", "payload"}};
    const fs::path prepared = home / "prepared";
    write_payloads(prepared, files);
    write_file(prepared / "asset-manifest.json", installer_manifest(files));
    qputenv("VREL_IMPORTER_PATH", VREL_COPYING_IMPORTER);
    qputenv("VREL_PREPARED_ASSETS", QFile::encodeName(q(prepared)));
    fs::create_directories(home / "app");
    QJsonObject settings = directorySource(q(home / "app"));
    settings.insert("assets", q(home / "previous"));
    const auto window = open(settings);
    // nativeRunning is set by hand so the test can check that the cancel clears it.
    window->setProperty("nativeRunning", true);
    auto* cancel = named<QPushButton>(*window, "Cancel operation");
    // The line is logged just before the validation starts on the pool.
    QObject::connect(named<QPlainTextEdit>(*window, "Real operation log"), &QPlainTextEdit::textChanged, cancel, [&] {
        if (log(*window).endsWith("Verifying every manifest size/hash and tree completeness…")) cancel->click();
    });
    clickImport(*window);
    ASSERT_TRUE(waitUntil([&] { return idle(*window); }));
    // The check ran to its end but its result was not applied. The cancel shows in the log, not as
    // an error.
    EXPECT_EQ(window->property("importPhase").toString(), "validating");
    EXPECT_TRUE(log(*window).endsWith("Operation cancelled; active assets unchanged.")) << log(*window).toStdString();
    EXPECT_EQ(error(*window), "");
    EXPECT_FALSE(window->property("nativeRunning").toBool());
    EXPECT_EQ(window->configuration().value(u"assets").toString(), q(home / "previous"));
    EXPECT_EQ(savedConfig().value(u"assets").toString(), q(home / "previous"));
    EXPECT_EQ(assetDirectories().size(), 1);  // the valid copy stays, never activated
}

// The name is the given time in digits down to milliseconds, a dash, and the UUID without braces.
// Two fresh UUIDs keep names apart within the same millisecond.
TEST(ImportDirectoryName, SameMillisecondStillDiffers) {
    const QDateTime now = QDateTime::fromString("2026-02-03T04:05:06.007Z", Qt::ISODateWithMs);
    const QUuid id = QUuid::fromString(QStringLiteral("{12345678-9abc-def0-1234-56789abcdef0}"));
    EXPECT_EQ(importDirectoryName(now, id), "20260203T040506007-12345678-9abc-def0-1234-56789abcdef0");
    EXPECT_NE(importDirectoryName(now, QUuid::createUuid()), importDirectoryName(now, QUuid::createUuid()));
}

}  // namespace
