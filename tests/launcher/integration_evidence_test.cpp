// The end-to-end run's file evidence: the link-free source inventory, the
// proof that a source is unchanged, asset evidence against the compiled-in
// catalog, and the evidence jobs' own rules.
#include "core/integration_evidence.hpp"
#include "core/integration_jobs.hpp"
#include "core/integration_scenario.hpp"

#include "launcher_harness.hpp"
#include "scenario_window.hpp"
#include "support/launcher/asset_fixtures.hpp"
#include "support/temp_dir.hpp"
#include "test_paths.hpp"

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

#include <atomic>
#include <fstream>
#include <functional>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using vrel::test::read_file;
using vrel::test::TempDir;
using vrel::test::write_file;
using vrel::test::launcher::AssetFile;

// Converts a filesystem path into the QString form that every evidence function takes.
// QString::fromStdString reads the bytes as UTF-8, so a name with non-UTF-8 bytes cannot reach Qt
// as it is written.
QString q(const fs::path& path) {
    return QString::fromStdString(path.string());
}

// Returns the "error" member, or an empty string when there is none. Tests use this to compare
// refusal texts and also to check that a call succeeded.
QString error(const QJsonObject& result) {
    return result.value(u"error").toString();
}

// A signed release directory with a stand-in manifest, signature and package.
void write_release(const fs::path& at, const std::string& package) {
    // Writes the three members that tamperJob and downloadPreservationJob copy. Only the package's
    // bytes vary between callers, so a test can tell exactly which byte a job changed.
    write_file(at / "manifest.json", "{}");
    write_file(at / "manifest.sig", "sig");
    write_file(at / "native-linux-x86_64.tar.gz", package);
}

TEST(IntegrationEvidence, SafeSourceNames) {
    // Pairs each name with the verdict safeSourceName must give. Empty, ".", "..", names holding a
    // colon, a backslash, a tab, a newline or DEL, and bytes that are not valid UTF-8 are refused.
    // Non-ASCII UTF-8 and a name of three dots are accepted.
    const struct {
        QByteArray name;
        bool safe;
    } cases[] = {
        {"Kestavo.exe", true},     {"Kestavo Yardım.htm", true}, {"", false},          {".", false},
        {"..", false},             {"a:b", false},               {"a\\b", false},      {"tab\tname", false},
        {"new\nline", false},      {"del\x7f", false},           {"\xff\xfe", false},  {"...", true},
    };
    // Prints the name as hex on failure, because several names hold control or invalid bytes that
    // would garble the output.
    for (const auto& c : cases) EXPECT_EQ(safeSourceName(c.name), c.safe) << c.name.toHex().constData();
}

TEST(IntegrationEvidence, JsonFileAndDigestNameThePathOnFailure) {
    TempDir dir("json");
    // One file holds a real JSON object. The next three hold valid JSON that is not an object, or
    // truncated text. All three must be refused with the same "expected JSON object" prefix after
    // the path.
    write_file(dir / "object.json", R"({"a": 1})");
    write_file(dir / "array.json", "[1]");
    write_file(dir / "text.json", "\"x\"");
    write_file(dir / "broken.json", "{");
    // This is an out-parameter that receives the reason for a refusal. It is cleared before each
    // call so that each prefix check sees only that call's text.
    QString failure;
    EXPECT_EQ(jsonFile(q(dir / "object.json"), failure).value(u"a").toInt(), 1);
    EXPECT_TRUE(failure.isEmpty());
    for (const char* name : {"array.json", "text.json", "broken.json"}) {
        failure.clear();
        // On refusal jsonFile returns an empty object, never a partly read one.
        EXPECT_TRUE(jsonFile(q(dir / name), failure).isEmpty());
        EXPECT_TRUE(failure.startsWith(q(dir / name) + QStringLiteral(": expected JSON object: "))) << failure.toStdString();
    }
    failure.clear();
    // For a missing file only the path and ": " are fixed. The rest is whatever reason the reader
    // gives.
    jsonFile(q(dir / "missing.json"), failure);
    EXPECT_TRUE(failure.startsWith(q(dir / "missing.json") + QStringLiteral(": ")));

    write_file(dir / "abc", "abc");
    failure.clear();
    // digest gives the file's SHA-256 as 64 lowercase hex digits. The installer cases below rely
    // on it agreeing with sha256_hex for the same bytes.
    EXPECT_EQ(digest(q(dir / "abc"), failure), QStringLiteral("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
    // A file that cannot be read yields an empty digest, and the failure text starts with "Cannot
    // hash" and the path.
    EXPECT_TRUE(digest(q(dir / "missing"), failure).isEmpty());
    EXPECT_TRUE(failure.startsWith(QStringLiteral("Cannot hash ") + q(dir / "missing") + QStringLiteral(": ")));
}

TEST(IntegrationEvidence, SnapshotRecordsFilesAndDirectoriesInOrder) {
    TempDir dir("snapshot");
    const fs::path source = dir / "source";
    // Creates "empty", a directory with no files, and "b", which holds only a subdirectory.
    // Neither would leave a trace in the file list, so the snapshot must list directories
    // separately.
    fs::create_directories(source / "empty");
    fs::create_directories(source / "b" / "c");
    write_file(source / "b" / "c" / "deep.txt", "deep");
    // "Z.txt" is created before "a.txt", yet the expected order puts Z first. Entries are
    // therefore sorted by byte value, where uppercase comes before lowercase, not by creation
    // order or case-folded order.
    write_file(source / "Z.txt", "z");
    // A zero-length file still gets an entry, with a size of 0.
    write_file(source / "a.txt", "");
    const QJsonObject record = directorySnapshot(q(source));
    ASSERT_FALSE(record.contains(u"error")) << error(record).toStdString();
    EXPECT_EQ(record.value(u"kind").toString(), QStringLiteral("directory"));
    EXPECT_EQ(record.value(u"path").toString(), q(source));
    const QJsonArray files = record.value(u"files").toArray();
    ASSERT_EQ(files.size(), 3);
    // Each file's path is relative to the source and prefixed with "app/". The "directories" list
    // below has no such prefix.
    EXPECT_EQ(files[0].toObject().value(u"path").toString(), QStringLiteral("app/Z.txt"));
    EXPECT_EQ(files[1].toObject().value(u"path").toString(), QStringLiteral("app/a.txt"));
    EXPECT_EQ(files[1].toObject().value(u"size").toInt(), 0);
    EXPECT_EQ(files[2].toObject().value(u"path").toString(), QStringLiteral("app/b/c/deep.txt"));
    EXPECT_EQ(files[2].toObject().value(u"sha256").toString().toStdString(),
              vrel::test::launcher::sha256_hex("deep"));
    // Lists every directory, including "b", which holds nothing but "c", in sorted order relative
    // to the source.
    EXPECT_EQ(record.value(u"directories").toArray(), QJsonArray({"b", "b/c", "empty"}));

    fs::create_directories(dir / "nothing");
    // An empty source still gets both arrays, present and empty, rather than missing members.
    const QJsonObject empty = directorySnapshot(q(dir / "nothing"));
    EXPECT_EQ(empty.value(u"files").toArray(), QJsonArray());
    EXPECT_EQ(empty.value(u"directories").toArray(), QJsonArray());
}

TEST(IntegrationEvidence, SnapshotRefusesUnsafeTrees) {
    TempDir dir("unsafe");
    const fs::path real = dir / "real";
    fs::create_directories(real / "sub");
    write_file(real / "sub" / "file", "x");
    // Makes a link to the whole tree. It is used at the end to check that a link in the source
    // path itself is refused.
    fs::create_directory_symlink(real, dir / "link");

    struct Case {
        const char* what;
        std::function<void(const fs::path&)> make;  // changes a fresh copy of a tree
        QString expected;                           // the error's start
    };
    // Each case adds one unsafe entry to a fresh copy of sub/file, and only the start of the error
    // text is checked. The hard-link case expects just "s" because either "second" or "sub/file"
    // can be the name reported. The invalid UTF-8 case stops at "bad", before the byte that cannot
    // be shown.
    const Case cases[] = {
        {"symbolic link inside", [](const fs::path& p) { fs::create_symlink("sub/file", p / "alias"); },
         QStringLiteral("Original source contains a symlink, special file or hardlink: alias")},
        {"hard link", [](const fs::path& p) { fs::create_hard_link(p / "sub" / "file", p / "second"); },
         QStringLiteral("Original source contains a symlink, special file or hardlink: s")},
        {"named pipe", [](const fs::path& p) { ASSERT_EQ(::mkfifo((p / "pipe").c_str(), 0600), 0); },
         QStringLiteral("Original source contains a symlink, special file or hardlink: pipe")},
        {"colon", [](const fs::path& p) { write_file(p / "sub" / "a:b", ""); },
         QStringLiteral("Unsafe original source entry: sub/a:b")},
        {"backslash", [](const fs::path& p) { write_file(p / "a\\b", ""); },
         QStringLiteral("Unsafe original source entry: a\\b")},
        {"newline", [](const fs::path& p) { write_file(p / "a\nb", ""); },
         QStringLiteral("Unsafe original source entry: a\nb")},
        {"invalid UTF-8", [](const fs::path& p) { write_file(p / "bad\xff", ""); },
         QStringLiteral("Unsafe original source entry: bad")},
    };
    // Gives each case its own tree, so the unsafe entry one case adds cannot affect the next.
    int index = 0;
    for (const Case& c : cases) {
        const fs::path tree = dir / ("case" + std::to_string(index++));
        fs::create_directories(tree / "sub");
        write_file(tree / "sub" / "file", "x");
        // A fatal ASSERT inside make returns only from the lambda. The snapshot is still taken,
        // and the loop goes on to the next case.
        c.make(tree);
        const QString message = error(directorySnapshot(q(tree)));
        EXPECT_TRUE(message.startsWith(c.expected)) << c.what << ": " << message.toStdString();
    }

    // A link as any component of the path itself, the last one included.
    for (const fs::path& path : {dir / "link", dir / "link" / "sub"}) {
        // Both the link itself and a path running through it are refused when the source is
        // opened. The message holds the path and, after ": ", the system's reason.
        const QString message = error(directorySnapshot(q(path)));
        EXPECT_TRUE(message.startsWith(QStringLiteral("Cannot open nonsymlink source directory: ") + q(path) + ": "))
            << message.toStdString();
    }
    // A relative path is refused outright, with a fixed message that does not repeat the path.
    EXPECT_EQ(error(directorySnapshot(QStringLiteral("relative/path"))),
              QStringLiteral("Original application directory must be an absolute path"));
}

TEST(IntegrationEvidence, SnapshotNoticesAFileGrowingWhileHashed) {
    TempDir dir("growth");
    const fs::path source = dir / "source";
    fs::create_directories(source);
    // Writes 32 << 20 = 33,554,432 bytes, so hashing the file takes long enough for the writer
    // thread to append while it runs.
    write_file(source / "big.bin", std::string(32 << 20, 'x'));
    std::atomic<bool> stop{false};
    // Appends four bytes at a time until stop is set. Flushing after each write makes the growth
    // visible on disk while the snapshot reads the file.
    std::thread writer([&] {
        std::ofstream out(source / "big.bin", std::ios::binary | std::ios::app);
        while (!stop) {
            out.write("more", 4);
            out.flush();
        }
    });
    const QString message = error(directorySnapshot(q(source)));
    // stop is set only after the snapshot returns. The join comes before the checks, so the thread
    // has finished writing before the temporary directory is removed.
    stop = true;
    writer.join();
    // Three texts are accepted. Which one appears depends on when the growth is noticed: beyond
    // the size first seen, as a change found after hashing, or while the file is being opened.
    EXPECT_TRUE(message == QStringLiteral("Original source file grew during inventory: big.bin") ||
                message == QStringLiteral("Original source file changed during inventory: big.bin") ||
                message == QStringLiteral("Original source file changed while opening: big.bin"))
        << message.toStdString();
}

TEST(IntegrationEvidence, PreservationComparesBytesAndNamesNotTimes) {
    TempDir dir("preserve");
    const fs::path source = dir / "source";
    fs::create_directories(source);
    write_file(source / "a.txt", "a");
    // Takes the reference inventory before anything is changed.
    const QJsonObject record = directorySnapshot(q(source));

    // Moves the modification time back five hours. Preservation must still return the record
    // unchanged, which shows that times are not compared.
    fs::last_write_time(source / "a.txt", fs::last_write_time(source / "a.txt") - std::chrono::hours(5));
    // On success sourcePreservation returns its argument unchanged. Equality with the record is
    // therefore the sign that the check passed.
    EXPECT_EQ(sourcePreservation(record), record);

    // The bytes stay the same and only the name changes. The rename alone must fail the
    // comparison.
    fs::rename(source / "a.txt", source / "b.txt");
    EXPECT_EQ(error(sourcePreservation(record)),
              QStringLiteral("Original application directory inventory or bytes changed during integration scenario"));

    write_file(dir / "setup.exe", "installer");
    QString failure;
    // Builds an installer record of the form sourceEvidenceJob produces: kind, path, digest, and a
    // size of 9, the length of "installer".
    const QJsonObject installer{{"kind", "installer"},
                                {"path", q(dir / "setup.exe")},
                                {"installer_sha256", digest(q(dir / "setup.exe"), failure)},
                                {"installer_size", 9}};
    EXPECT_EQ(sourcePreservation(installer), installer);
    // Rewrites the file at the same length with one letter changed. The size still matches, so
    // only the digest can catch the change.
    write_file(dir / "setup.exe", "installeR");
    EXPECT_EQ(error(sourcePreservation(installer)), QStringLiteral("Original installer changed during integration scenario"));
}

// The synthetic game's application files, as the imported directory holds them.
std::vector<AssetFile> applicationFiles() {
    // Reads each payload of the synthetic game, as a path and its bytes, from the imported
    // directory fixed at build time.
    return vrel::test::launcher::read_payloads(VREL_SYNTHETIC_IMPORTED_DIR);
}

// A source directory of those files (raw: the application directory itself;
// wrapped: its parent) and an asset directory whose manifest names it.
struct DirectoryImport {
    // The directory the snapshot reads. When wrapped, it holds the files with their leading "app/"
    // kept, so it is the application directory's parent.
    fs::path source;
    // Copies of the payloads plus an asset-manifest.json whose recorded source is the directory in
    // source.
    fs::path assets;
};

DirectoryImport directoryImport(const TempDir& dir, bool wrapped, const std::vector<AssetFile>& files) {
    DirectoryImport made{dir / "source", dir / "assets"};
    // In the raw layout, substr(4) drops the catalog's four-character leading directory, "app/" as
    // the paths here show, so the files sit directly in source. For example, "app/x" becomes "x".
    // The wrapped layout keeps the prefix.
    for (const AssetFile& file : files)
        write_file(made.source / (wrapped ? file.path : file.path.substr(4)), file.bytes);
    vrel::test::launcher::write_payloads(made.assets, files);
    // The manifest names made.source as its source. assetEvidence refuses a directory manifest
    // that names any other source, as the "/elsewhere" case shows.
    write_file(made.assets / "asset-manifest.json",
               vrel::test::launcher::directory_manifest(files, made.source.string()));
    return made;
}

TEST(IntegrationEvidence, AssetEvidenceForDirectorySources) {
    const std::vector<AssetFile> files = applicationFiles();
    // The synthetic fixture holds 73 files. The evidence's "files" count below is compared with
    // this number.
    ASSERT_EQ(files.size(), 73u);
    for (const bool wrapped : {false, true}) {
        TempDir dir(wrapped ? "wrapped" : "raw");
        const DirectoryImport made = directoryImport(dir, wrapped, files);
        // Adds a file that is in the source but not in the catalog. Evidence still succeeds, so
        // files the catalog does not name are not compared.
        write_file(made.source / (wrapped ? "app/app/extra.txt" : "extra.txt"), "not in the catalog");
        const QJsonObject record = directorySnapshot(q(made.source));
        const QJsonObject evidence = assetEvidence(q(made.assets), record);
        ASSERT_FALSE(evidence.contains(u"error")) << error(evidence).toStdString();
        EXPECT_EQ(evidence.value(u"files").toInt(), 73);
        // "manifest_sha256" is the digest of the manifest file's bytes exactly as they were
        // written.
        EXPECT_EQ(evidence.value(u"manifest_sha256").toString().toStdString(),
                  vrel::test::launcher::sha256_hex(read_file(made.assets / "asset-manifest.json")));
        EXPECT_EQ(evidence.value(u"manifest").toObject().value(u"schema_version").toInt(), 2);
    }
}

TEST(IntegrationEvidence, AssetEvidenceRefusesUntruthfulDirectoryImports) {
    const std::vector<AssetFile> files = applicationFiles();
    {
        // A catalog file changed in the source (the asset directory itself still validates).
        TempDir dir("changed");
        const DirectoryImport made = directoryImport(dir, false, files);
        // Only the source changes, and the asset directory still validates. The refusal therefore
        // comes from comparing the catalog's record with the snapshot, and it names the file by
        // its "app/" path.
        write_file(made.source / "Kestavo.exe", "other bytes");
        EXPECT_EQ(error(assetEvidence(q(made.assets), directorySnapshot(q(made.source)))),
                  QStringLiteral("Trusted catalog record differs from the actual original source: app/Kestavo.exe"));
    }
    {
        TempDir dir("anchor");
        const DirectoryImport made = directoryImport(dir, false, files);
        // With the anchor executable removed, the refusal names the missing anchor rather than a
        // catalog mismatch.
        fs::remove(made.source / "Kestavo.exe");
        EXPECT_EQ(error(assetEvidence(q(made.assets), directorySnapshot(q(made.source)))),
                  QStringLiteral("Actual original source has no raw or wrapped Kestavo.exe anchor"));
    }
    {
        // A manifest naming another source, and a schema 1 manifest, for a directory source.
        TempDir dir("schema");
        const DirectoryImport made = directoryImport(dir, false, files);
        // Takes the snapshot before the manifest is replaced, so only the manifest differs between
        // the two refusals.
        const QJsonObject record = directorySnapshot(q(made.source));
        // A manifest naming another source and an installer manifest are refused with the same
        // text whenever the record is a directory source.
        write_file(made.assets / "asset-manifest.json", vrel::test::launcher::directory_manifest(files, "/elsewhere"));
        EXPECT_EQ(error(assetEvidence(q(made.assets), record)),
                  QStringLiteral("Validated directory manifest metadata is not truthful strict schema 2"));
        write_file(made.assets / "asset-manifest.json", vrel::test::launcher::installer_manifest(files));
        EXPECT_EQ(error(assetEvidence(q(made.assets), record)),
                  QStringLiteral("Validated directory manifest metadata is not truthful strict schema 2"));
    }
}

TEST(IntegrationEvidence, AssetEvidenceForInstallerSources) {
    TempDir dir("installer");
    const std::vector<AssetFile> files = applicationFiles();
    vrel::test::launcher::write_payloads(dir / "assets", files);
    write_file(dir / "assets" / "asset-manifest.json", vrel::test::launcher::installer_manifest(files));
    // The fixture's manifest records the digest of the bytes "installer".
    const QJsonObject record{{"kind", "installer"},
                             {"installer_sha256", QString::fromStdString(vrel::test::launcher::sha256_hex("installer"))}};
    const QJsonObject evidence = assetEvidence(q(dir / "assets"), record);
    ASSERT_FALSE(evidence.contains(u"error")) << error(evidence).toStdString();
    EXPECT_EQ(evidence.value(u"files").toInt(), 73);

    QJsonObject other = record;
    // Supplies a well-formed digest that differs from the manifest's. The refusal names the
    // installer digest.
    other.insert("installer_sha256", QString(64, u'0'));
    EXPECT_EQ(error(assetEvidence(q(dir / "assets"), other)),
              QStringLiteral("Validated manifest installer digest differs from the supplied original installer"));
}

// The source evidence job's inputs: an installer, the game and updater fields
// (a real x86-64 program each) and two releases with their versions and a key.
struct SourceLayout {
    // Each layout owns its own temporary directory, which is removed when the layout is.
    TempDir dir{"source-job"};
    SourceInputs inputs;

    // Builds a sound installer-only layout. releases() adds the signed-update inputs that some
    // cases need.
    SourceLayout() {
        write_file(dir / "setup.exe", "installer");
        inputs.options.installer = q(dir / "setup.exe");
        // The game and updater fields name the same real program, which is enough for both ELF
        // checks.
        inputs.gameField = QStringLiteral(VREL_TEST_CHILD);
        inputs.updaterField = QStringLiteral(VREL_TEST_CHILD);
        // An executable shell script: runnable, but not an ELF. Cases substitute it for the game
        // or the updater.
        write_file(dir / "script", "#!/bin/sh\n");
        fs::permissions(dir / "script", fs::perms::owner_all);
    }
    void releases(const std::string& first = R"({"version": "1.0.0"})",
                  const std::string& second = R"({"version": "2.0.0"})") {
        // Each release directory gets only a manifest.json, whose "version" member is all the
        // source job reads here. The key file is a plain regular file.
        write_file(dir / "first/manifest.json", first);
        write_file(dir / "second/manifest.json", second);
        write_file(dir / "key.pem", "key");
        inputs.options.firstRelease = q(dir / "first");
        inputs.options.secondRelease = q(dir / "second");
        inputs.options.trustedKey = q(dir / "key.pem");
    }
};

TEST(IntegrationEvidence, SourceJobRecordsTheInstallerAndTheReleaseVersions) {
    SourceLayout layout;
    // Without releases, the result holds only "source", with no version members.
    const QJsonObject alone = sourceEvidenceJob(layout.inputs);
    EXPECT_EQ(
        alone,
        QJsonObject({{"source", QJsonObject{{"kind", "installer"},
                                            {"path", q(layout.dir / "setup.exe")},
                                            {"installer_sha256",
                                             QString::fromStdString(vrel::test::launcher::sha256_hex("installer"))},
                                            {"installer_size", 9}}}}));
    layout.releases();
    const QJsonObject withReleases = sourceEvidenceJob(layout.inputs);
    // Adding releases leaves the source record as it was and adds the two versions read from the
    // release manifests.
    EXPECT_EQ(withReleases.value(u"source"), alone.value(u"source"));
    EXPECT_EQ(withReleases.value(u"first_version").toString(), QStringLiteral("1.0.0"));
    EXPECT_EQ(withReleases.value(u"second_version").toString(), QStringLiteral("2.0.0"));
}

TEST(IntegrationEvidence, SourceJobRefusals) {
    const QString installer = QStringLiteral("Original installer is not a regular nonsymlink file");
    const QString game = QStringLiteral("Consumer-selected game executable is not a real native ELF");
    const QString updates =
        QStringLiteral("Signed update inputs require a real updater ELF and supplied public key file");
    const QString versions = QStringLiteral("Supply two real signed releases with distinct nonempty versions");
    // Each case starts from a fresh, sound layout and changes one input. The updater and key cases
    // all supply releases, since their message concerns signed update inputs. The two game cases
    // show that the game check fails whether or not releases are given.
    const struct {
        const char* what;
        std::function<void(SourceLayout&)> change;
        QString error;
    } cases[] = {
        {"the installer through a link",
         [](SourceLayout& l) {
             fs::create_symlink(l.dir / "setup.exe", l.dir / "link.exe");
             l.inputs.options.installer = q(l.dir / "link.exe");
         },
         installer},
        {"the installer a directory", [](SourceLayout& l) { l.inputs.options.installer = q(l.dir.path()); }, installer},
        {"no installer", [](SourceLayout& l) { l.inputs.options.installer = q(l.dir / "missing.exe"); }, installer},
        {"the game a script", [](SourceLayout& l) { l.inputs.gameField = q(l.dir / "script"); }, game},
        {"no game", [](SourceLayout& l) { l.inputs.gameField.clear(); }, game},
        {"the game a script, releases given",
         [](SourceLayout& l) {
             l.releases();
             l.inputs.gameField = q(l.dir / "script");
         },
         game},
        {"the updater a script",
         [](SourceLayout& l) {
             l.releases();
             l.inputs.updaterField = q(l.dir / "script");
         },
         updates},
        {"no key",
         [](SourceLayout& l) {
             l.releases();
             fs::remove(l.dir / "key.pem");
         },
         updates},
        {"the key a directory",
         [](SourceLayout& l) {
             l.releases();
             l.inputs.options.trustedKey = q(l.dir / "first");
         },
         updates},
        {"equal versions", [](SourceLayout& l) { l.releases(R"({"version": "2.0.0"})"); }, versions},
        {"an empty version", [](SourceLayout& l) { l.releases(R"({"version": "1.0.0"})", R"({"version": ""})"); },
         versions},
        {"a version as a number", [](SourceLayout& l) { l.releases(R"({"version": 1})"); }, versions},
        {"no version", [](SourceLayout& l) { l.releases("{}"); }, versions},
    };
    for (const auto& c : cases) {
        SourceLayout layout;
        c.change(layout);
        const QJsonObject result = sourceEvidenceJob(layout.inputs);
        // Compares as std::string so that a mismatch prints both texts readably.
        EXPECT_EQ(error(result).toStdString(), c.error.toStdString()) << c.what;
        // A refusal carries nothing but "error": no partial source record and no versions.
        EXPECT_EQ(result.size(), 1) << c.what;
    }

    // The readers' own texts pass through unchanged.
    SourceLayout manifest;
    manifest.releases();
    // Removes the second release's manifest after releases() wrote it, so reading it fails.
    fs::remove(manifest.dir / "second/manifest.json");
    QString expected;
    // Produces the reader's own failure text for that path. The job must pass it on word for word.
    jsonFile(q(manifest.dir / "second/manifest.json"), expected);
    EXPECT_EQ(error(sourceEvidenceJob(manifest.inputs)).toStdString(), expected.toStdString());

    SourceLayout directory;
    // With the installer cleared and a directory set, the job takes the directory route and calls
    // the snapshot.
    directory.inputs.options.installer.clear();
    directory.inputs.options.directory = q(directory.dir / "missing");
    EXPECT_EQ(error(sourceEvidenceJob(directory.inputs)), error(directorySnapshot(q(directory.dir / "missing"))));
    // Guards against the previous equality holding only because both errors were empty.
    EXPECT_FALSE(error(sourceEvidenceJob(directory.inputs)).isEmpty());
}

TEST(IntegrationEvidence, TamperJobChangesOneByteOfACopy) {
    TempDir dir("tamper");
    write_release(dir / "one", "A");
    // tamperJob copies the release into a new directory and changes one byte of the package copy.
    // It reports that byte's offset.
    const QJsonObject one = tamperJob(q(dir / "one"), q(dir / "out-one"));
    // toInt(-1) makes a missing "offset" read as -1, so it cannot pass for offset 0.
    EXPECT_EQ(one.value(u"offset").toInt(-1), 0);
    EXPECT_EQ(read_file(dir / "out-one" / "native-linux-x86_64.tar.gz"), "@");
    EXPECT_EQ(read_file(dir / "out-one" / "manifest.sig"), "sig");
    // The source release is untouched. Only the copy was changed.
    EXPECT_EQ(read_file(dir / "one" / "native-linux-x86_64.tar.gz"), "A");

    write_release(dir / "four", "abcd");
    // The offset is half the package size: 1 / 2 = 0 for "A" and 4 / 2 = 2 for "abcd". The byte
    // there is lowered by one, so "A" becomes "@" and "c" becomes "b".
    EXPECT_EQ(tamperJob(q(dir / "four"), q(dir / "out-four")).value(u"offset").toInt(-1), 2);
    EXPECT_EQ(read_file(dir / "out-four" / "native-linux-x86_64.tar.gz"), "abbd");

    write_release(dir / "empty", "");
    // An empty package has no byte to change, so the job is refused.
    EXPECT_EQ(error(tamperJob(q(dir / "empty"), q(dir / "out-empty"))),
              QStringLiteral("Cannot open isolated copy of real package for negative hash test"));

    write_file(dir / "taken" / "manifest.json", "{}");
    // A destination that already holds manifest.json is not overwritten. The refusal names the
    // member it could not copy.
    EXPECT_EQ(error(tamperJob(q(dir / "four"), q(dir / "taken"))),
              QStringLiteral("Cannot copy real signed release member: manifest.json"));
}

TEST(IntegrationEvidence, DownloadJobComparesSettingsAndMakesAManifestOnlyRelease) {
    TempDir dir("download");
    const std::vector<AssetFile> files = applicationFiles();
    // Uses the wrapped layout. The download job is checked against its snapshot record.
    const DirectoryImport made = directoryImport(dir, true, files);
    const QJsonObject record = directorySnapshot(q(made.source));
    write_release(dir / "release", "package");
    write_file(dir / "runtime.conf", "version 1\n");

    // The expected settings text differs from the file by one extra newline. Settings are compared
    // byte for byte, so the job is refused.
    const QJsonObject changed = downloadPreservationJob(q(made.assets), q(dir / "runtime.conf"), "version 1\n\n",
                                                        record, q(dir / "release"), q(dir / "cached"));
    EXPECT_EQ(error(changed), QStringLiteral("Download changed saved native settings"));

    // With matching settings, the job copies the signed metadata into "cached" but leaves out the
    // package, and it reports source_archive_absent.
    const QJsonObject made1 = downloadPreservationJob(q(made.assets), q(dir / "runtime.conf"), "version 1\n", record,
                                                      q(dir / "release"), q(dir / "cached"));
    ASSERT_FALSE(made1.contains(u"error")) << error(made1).toStdString();
    EXPECT_TRUE(made1.value(u"source_archive_absent").toBool());
    EXPECT_TRUE(fs::exists(dir / "cached" / "manifest.sig"));
    EXPECT_FALSE(fs::exists(dir / "cached" / "native-linux-x86_64.tar.gz"));

    // A fixture left from before is never overwritten.
    EXPECT_EQ(error(downloadPreservationJob(q(made.assets), q(dir / "runtime.conf"), "version 1\n", record,
                                            q(dir / "release"), q(dir / "cached"))),
              QStringLiteral("Cannot copy real signed cached-install metadata: manifest.json"));

    // A package already in the fixture directory would let the install use it
    // instead of the preserved download.
    write_file(dir / "packaged" / "native-linux-x86_64.tar.gz", "package");
    // The "packaged" directory holds only the package, with no metadata. It is refused for that
    // archive, not for a copy clash.
    EXPECT_EQ(error(downloadPreservationJob(q(made.assets), q(dir / "runtime.conf"), "version 1\n", record,
                                            q(dir / "release"), q(dir / "packaged"))),
              QStringLiteral("Cached-install fixture must have no source archive"));
    // The fixture cannot be made below a file.
    EXPECT_EQ(error(downloadPreservationJob(q(made.assets), q(dir / "runtime.conf"), "version 1\n", record,
                                            q(dir / "release"), q(dir / "runtime.conf" / "cached"))),
              QStringLiteral("Cannot create manifest-only cached-install fixture"));
}

TEST(IntegrationEvidence, FinalIntegrityJobProvesBothImportsAndSettings) {
    TempDir dir("final");
    const std::vector<AssetFile> files = applicationFiles();
    const DirectoryImport made = directoryImport(dir, false, files);
    const QJsonObject record = directorySnapshot(q(made.source));
    write_file(dir / "runtime.conf", "version 1\n");
    QString failure;
    // Records the manifest digest as it stands at import. The final job compares the manifest with
    // this value.
    const QString sum = digest(q(made.assets / "asset-manifest.json"), failure);

    // Here the previous and active asset directories are the same. The settings text must match
    // the file exactly.
    const QJsonObject result =
        finalIntegrityJob(record, q(made.assets), q(made.assets), sum, q(dir / "runtime.conf"), "version 1\n");
    ASSERT_FALSE(result.contains(u"error")) << error(result).toStdString();
    EXPECT_EQ(result.value(u"source_directory").toString(), q(made.source));
    EXPECT_EQ(result.value(u"original_source_inventory").toObject(), record);
    // A directory source yields its directory and inventory, and never an installer digest.
    EXPECT_FALSE(result.contains(u"installer_sha256"));

    // An expected manifest digest that differs from the current one fails the job.
    EXPECT_EQ(error(finalIntegrityJob(record, q(made.assets), q(made.assets), QString(64, u'0'),
                                      q(dir / "runtime.conf"), "version 1\n")),
              QStringLiteral("Previously activated original asset manifest changed"));
    // A missing settings file fails even though the expected text is empty. An absent file is not
    // treated as empty.
    EXPECT_EQ(error(finalIntegrityJob(record, q(made.assets), q(made.assets), sum, q(dir / "missing.conf"), "")),
              QStringLiteral("Actual native settings changed during update/restart sequence"));
    // repairEvidenceJob applies the same manifest-digest rule, with its own message.
    EXPECT_EQ(error(repairEvidenceJob(q(made.assets), q(made.assets), record, QString(64, u'0'))),
              QStringLiteral("Successful repair changed the previously activated manifest"));
}

// The final proof of a run over real asset directories and settings: the
// integrity job, then the saved graphics and the active directory from
// launcher.json; only then does the run end with success.
struct FinalRun {
    vrel::test::launcher::ScenarioRun run;
    // Declared after run, so run, and with it the scenario, exists before this reference is bound.
    Scenario& s = *run.scenario;
    // Cases change this object before finish() writes it.
    QJsonObject saved;  // launcher.json at the end

    explicit FinalRun(bool installer) {
        // Points the user directories into the run's directory. write_config and the settings file
        // under run.dir/config then stay private to this run.
        vrel::test::launcher::use_private_user_dirs(run.dir.path());
        const std::vector<AssetFile> files = applicationFiles();
        if (installer) {
            write_file(run.dir / "setup.exe", "installer");
            vrel::test::launcher::write_payloads(run.dir / "assets", files);
            write_file(run.dir / "assets" / "asset-manifest.json", vrel::test::launcher::installer_manifest(files));
            // Clearing the directory option makes the scenario take the installer route. The
            // record below has the form sourceEvidenceJob gives an installer.
            s.options.directory.clear();
            s.options.installer = q(run.dir / "setup.exe");
            QString failure;
            s.source = {{"kind", "installer"},
                        {"path", s.options.installer},
                        {"installer_sha256", digest(s.options.installer, failure)},
                        {"installer_size", 9}};
        } else {
            const DirectoryImport made = directoryImport(run.dir, false, files);
            s.options.directory = q(made.source);
            s.source = directorySnapshot(s.options.directory);
        }
        // Imported and active assets are the same directory, so the final step compares the one
        // tree against itself.
        s.importedAssets = s.activeAssets = q(run.dir / "assets");
        QString failure;
        // The manifest digest is taken now. Any change to the manifest before finish() would be
        // reported.
        s.importedManifestDigest = digest(s.activeAssets + QStringLiteral("/asset-manifest.json"), failure);
        s.nativeSettings = "version 1\nquality original\n";
        // Writes the settings file with exactly the text the scenario expects, so the settings
        // check passes unless a case changes something.
        write_file(run.dir / "config/dorsac-kestavo/runtime.conf", s.nativeSettings.toStdString());
        // Builds launcher.json from the scenario's own state. This is the sound baseline that
        // cases alter.
        saved = vrel::test::launcher::savedSettings(s);
    }

    // Runs the final step to its end; the failure text, or "".
    QString finish() {
        // launcher.json must be on disk before finalIntegrity starts, because the graphics and
        // active directory are read from it after the integrity job.
        vrel::test::launcher::write_config(saved);
        s.finalIntegrity();
        // Waits for the asynchronous step to finish. If the wait times out, the expectation fails
        // and the current failure text is still returned.
        EXPECT_TRUE(vrel::test::launcher::waitUntil([this] { return s.finished; }));
        return s.failure;
    }
};

TEST(IntegrationFinalIntegrity, AFinishedRunReportsItsSourceAsItsKindHasIt) {
    {
        FinalRun directory(false);
        EXPECT_EQ(directory.finish(), QString());
        const QJsonObject report = directory.run.report();
        // Even a run that ends without failure here reports "partial". The status alone does not
        // show that every check passed.
        EXPECT_EQ(report.value(u"status").toString(), QStringLiteral("partial"));
        EXPECT_EQ(report.value(u"original_source_inventory").toObject(), directory.s.source);
        EXPECT_FALSE(report.contains(u"installer_sha256"));
        // The first check is the integrity job's. Its details carry the same inventory as the
        // report.
        const QJsonObject integrity = directory.s.checks.at(0).toObject().value(u"details").toObject();
        EXPECT_EQ(integrity.value(u"original_source_inventory").toObject(), directory.s.source);
        EXPECT_FALSE(integrity.contains(u"installer_sha256"));
    }
    FinalRun installer(true);
    EXPECT_EQ(installer.finish(), QString());
    const QString sum = QString::fromStdString(vrel::test::launcher::sha256_hex("installer"));
    const QJsonObject report = installer.run.report();
    EXPECT_EQ(report.value(u"status").toString(), QStringLiteral("partial"));
    // An installer run reports the installer's digest and path, and never an inventory or source
    // directory.
    EXPECT_EQ(report.value(u"installer_sha256").toString(), sum);
    EXPECT_EQ(report.value(u"installer").toString(), installer.s.options.installer);
    EXPECT_FALSE(report.contains(u"original_source_inventory"));
    EXPECT_FALSE(report.contains(u"source_directory"));
    const QJsonObject integrity = installer.s.checks.at(0).toObject();
    EXPECT_EQ(integrity.value(u"name").toString(),
              QStringLiteral("original_installer_previous_and_active_complete_asset_trees_native_settings_preserved"));
    EXPECT_EQ(integrity.value(u"details").toObject().value(u"installer_sha256").toString(), sum);
    EXPECT_FALSE(integrity.value(u"details").toObject().contains(u"original_source_inventory"));
    EXPECT_FALSE(integrity.value(u"details").toObject().contains(u"source_directory"));
}

TEST(IntegrationFinalIntegrity, LauncherSettingsChangedAtTheEndFailTheRun) {
    const struct {
        const char* what;
        const char* key;
        QJsonValue value;
        QString check;
    } cases[] = {
        {"another asset directory active", "assets", "/elsewhere/assets", "final_launcher_active_assets_preserved"},
        {"the window size changed", "width", 800, "final_launcher_graphics_preserved"},
        {"an override saved", "graphics", QJsonObject{{"preset", "original"}, {"bloom", true}},
         "final_launcher_graphics_preserved"},
    };
    for (const auto& c : cases) {
        FinalRun run(false);
        // Overrides one member of the otherwise sound launcher.json before the run finishes.
        run.saved.insert(QLatin1StringView(c.key), c.value);
        // failedCheck reduces the failure text to the name of the check that failed.
        EXPECT_EQ(vrel::test::launcher::failedCheck(run.finish()), c.check) << c.what;
        // The integrity job itself passed before the settings were read.
        EXPECT_TRUE(run.s.checks.at(0).toObject().value(u"passed").toBool()) << c.what;
        // Once a settings check fails, the report's status is "failed", not "partial".
        EXPECT_EQ(run.run.report().value(u"status").toString(), QStringLiteral("failed")) << c.what;
    }
}

}  // namespace
