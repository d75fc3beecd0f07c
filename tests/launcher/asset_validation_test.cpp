/*
 * Tests the asset validator through two entry points: validateAssets on a directory holding
 * payload files and an asset-manifest.json, and checkAssetManifest on the manifest's bytes alone.
 * Each test writes payloads and a manifest into a temporary directory using the shared fixtures,
 * changes one thing, and compares the exact message returned, where an empty message means valid.
 * The manifest cases run through both entry points, separating messages that need the tree from
 * those the bytes decide. Two tests race a second thread against the hashing, timing it by
 * watching this process's open descriptors.
 */
#include "core/asset_validation.hpp"

#include "support/launcher/asset_fixtures.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>

#include <sys/stat.h>
#include <unistd.h>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

namespace fs = std::filesystem;
using namespace vrel::test::launcher;
using vrel::test::TempDir;
using vrel::test::write_file;

namespace {

// Passes a filesystem path to the QString API; the message returned is empty when the tree is
// valid.
QString validate(const fs::path& root) {
    return validateAssets(QString::fromStdString(root.string()));
}

// Payloads written to disk for every manifest case; BaseEntries lists these same two files.
const std::vector<AssetFile> BaseFiles = {{"data/alpha.bin", "alpha bytes"}, {"bravo.txt", "bravo"}};

std::string entry(const std::string& path, const std::string& bytes) {
    return file_entry_json({path, bytes});
}

// A well-formed lowercase SHA-256 hex digest, used wherever the metadata needs one.
const std::string Digest = sha256_hex("x");

// A schema 1 manifest around a raw "files" array text and extra members.
std::string schemaOne(const std::string& files, const std::string& extra = "") {
    // extra must end in a comma and space, because it is spliced in just before "files". An
    // installer size of 10 and data version 5.5.7 are valid values that other cases vary.
    return R"({"schema_version": 1, "installer_sha256": ")" + Digest +
           R"(", "installer_size": 10, "inno_data_version": "5.5.7", )" + extra + R"("files": )" + files + "}";
}

std::string schemaTwo(const std::string& source, const std::string& files, const std::string& extra = "") {
    // source is raw JSON text, and extra follows the same comma rule as in schemaOne.
    return R"({"schema_version": 2, "source": )" + source + ", " + extra + R"("files": )" + files + "}";
}

// JSON array text whose entries match BaseFiles, so a manifest built around it validates against
// the written tree.
const std::string BaseEntries = "[" + entry("data/alpha.bin", "alpha bytes") + ", " + entry("bravo.txt", "bravo") + "]";

// The faults only the directory's contents show; every other message comes
// from the manifest's bytes alone.
bool isDirectoryFault(const std::string& message) {
    // These messages depend on the files on disk, so checkAssetManifest on the bytes alone returns
    // empty for them.
    return message.starts_with("Missing asset file") || message.starts_with("Unexpected asset file") ||
           message.starts_with("Payload ");
}

// One named manifest text with the exact message expected, empty for a valid manifest.
struct ManifestCase {
    const char* name;
    std::string manifest;
    const char* message;
};

TEST(AssetValidation, ManifestRulesOneFixturePerMessage) {
    // The alpha entry gives its size as 11.0. The value is whole but written as a fraction, which
    // must be refused.
    const std::string fractionEntries = "[" + entry("bravo.txt", "bravo") +
                                        R"(, {"path": "data/alpha.bin", "size": 11.0, "sha256": ")" +
                                        sha256_hex("alpha bytes") + "\"}]";
    // A schema 1 manifest with one entry holding the byte z, so only the path rule decides. In the
    // backslash case the C++ text a\\\\z is the JSON escape for one backslash, so the message
    // shows a\z.
    auto badEntry = [&](const std::string& path) { return schemaOne(std::string("[") + entry(path, "z") + "]"); };
    // Duplicate keys inside one object fail as invalid JSON. Schema 1 refuses source and schema 2
    // refuses installer_size. Schema 1 metadata rejects a size of 0, upper-case digests, an empty
    // data version and a short extractor digest, and a schema 3 manifest with schema 1 keys gets
    // the same message. A directory source needs exactly kind directory and an absolute path with
    // no trailing slash or dot component.
    const std::vector<ManifestCase> cases = {
        {"valid schema 1 without extractor", schemaOne(BaseEntries), ""},
        {"valid schema 1 with extractor", schemaOne(BaseEntries, R"("extractor_sha256": ")" + Digest + "\", "), ""},
        {"not JSON", "{\"schema_version\": 1,",
         "Asset manifest must be valid JSON with unique keys and exact integer numbers"},
        {"an array", "[" + BaseEntries + "]",
         "Asset manifest must be valid JSON with unique keys and exact integer numbers"},
        {"size with a fraction", schemaOne(fractionEntries),
         "Asset manifest must be valid JSON with unique keys and exact integer numbers"},
        {"installer size in exponent form", R"({"installer_size": 1e3, "schema_version": 1})",
         "Asset manifest must be valid JSON with unique keys and exact integer numbers"},
        {"path twice in one entry",
         schemaOne(R"([{"path": "bravo.txt", "path": "bravo.txt", "size": 5, "sha256": ")" + sha256_hex("bravo") +
                   "\"}]"),
         "Asset manifest must be valid JSON with unique keys and exact integer numbers"},
        {"schema 1 with source", schemaOne(BaseEntries, R"("source": {}, )"), "Unknown asset manifest field: source"},
        {"schema 2 with installer_size",
         schemaTwo(R"({"kind": "directory", "path": "/media/x"})", BaseEntries, R"("installer_size": 5, )"),
         "Unknown asset manifest field: installer_size"},
        {"schema 3 with schema 1 keys",
         R"({"schema_version": 3, "installer_sha256": ")" + Digest +
             R"(", "installer_size": 10, "inno_data_version": "5", "files": )" + BaseEntries + "}",
         "Asset manifest has invalid schema version 1 metadata"},
        {"installer size 0",
         R"({"schema_version": 1, "installer_sha256": ")" + Digest +
             R"(", "installer_size": 0, "inno_data_version": "5", "files": )" + BaseEntries + "}",
         "Asset manifest has invalid schema version 1 metadata"},
        {"upper-case installer digest",
         R"({"schema_version": 1, "installer_sha256": ")" + QString::fromStdString(Digest).toUpper().toStdString() +
             R"(", "installer_size": 10, "inno_data_version": "5", "files": )" + BaseEntries + "}",
         "Asset manifest has invalid schema version 1 metadata"},
        {"empty data version",
         R"({"schema_version": 1, "installer_sha256": ")" + Digest +
             R"(", "installer_size": 10, "inno_data_version": "", "files": )" + BaseEntries + "}",
         "Asset manifest has invalid schema version 1 metadata"},
        {"short extractor digest", schemaOne(BaseEntries, R"("extractor_sha256": "abc", )"),
         "Asset manifest has invalid schema version 1 metadata"},
        {"relative source path", schemaTwo(R"({"kind": "directory", "path": "media/x"})", BaseEntries),
         "Asset manifest has invalid schema version 2 directory metadata"},
        {"source path with trailing slash", schemaTwo(R"({"kind": "directory", "path": "/media/x/"})", BaseEntries),
         "Asset manifest has invalid schema version 2 directory metadata"},
        {"source path with a dot component", schemaTwo(R"({"kind": "directory", "path": "/media/./x"})", BaseEntries),
         "Asset manifest has invalid schema version 2 directory metadata"},
        {"third key in source", schemaTwo(R"({"kind": "directory", "path": "/media/x", "n": 1})", BaseEntries),
         "Asset manifest has invalid schema version 2 directory metadata"},
        {"kind installer", schemaTwo(R"({"kind": "installer", "path": "/media/x"})", BaseEntries),
         "Asset manifest has invalid schema version 2 directory metadata"},
        {"tab in source path", schemaTwo(R"({"kind": "directory", "path": "/media/a\tb"})", BaseEntries),
         "Directory source path must not contain control characters"},
        {"no files", schemaOne("[]"), "Asset manifest must list at least one payload file"},
        {"entry not an object", schemaOne("[\"bravo.txt\"]"), "Every asset manifest file entry must be an object"},
        {"fourth key", schemaOne(R"([{"path": "z", "size": 1, "sha256": ")" + sha256_hex("z") + R"(", "mode": 1}])"),
         "Invalid asset manifest file entry: z"},
        {"negative size", schemaOne(R"([{"path": "z", "size": -1, "sha256": ")" + sha256_hex("z") + "\"}]"),
         "Invalid asset manifest file entry: z"},
        {"size as text", schemaOne(R"([{"path": "z", "size": "1", "sha256": ")" + sha256_hex("z") + "\"}]"),
         "Invalid asset manifest file entry: z"},
        {"path not a string", schemaOne(R"([{"path": 7, "size": 1, "sha256": ")" + sha256_hex("z") + "\"}]"),
         "Invalid asset manifest file entry: "},
        {"leading slash", badEntry("/z"), "Invalid asset manifest file entry: /z"},
        {"dot-dot component", badEntry("a/../z"), "Invalid asset manifest file entry: a/../z"},
        {"empty component", badEntry("a//z"), "Invalid asset manifest file entry: a//z"},
        {"backslash", badEntry("a\\\\z"), "Invalid asset manifest file entry: a\\z"},
        {"colon", badEntry("c:z"), "Invalid asset manifest file entry: c:z"},
        {"DEL character", badEntry("a\u007fz"), "Invalid asset manifest file entry: a\x7fz"},
        {"the manifest's own name", badEntry("asset-manifest.json"),
         "Invalid asset manifest file entry: asset-manifest.json"},
        {"duplicate path", schemaOne("[" + entry("bravo.txt", "bravo") + ", " + entry("bravo.txt", "bravo") + "]"),
         "Duplicate asset manifest path: bravo.txt"},
        {"listed file absent",
         schemaOne("[" + entry("bravo.txt", "bravo") + ", " + entry("data/alpha.bin", "alpha bytes") + ", " +
                   entry("data/gone.bin", "") + "]"),
         "Missing asset file: data/gone.bin"},
        {"unlisted file", schemaOne("[" + entry("bravo.txt", "bravo") + "]"), "Unexpected asset file: data/alpha.bin"},
        {"listed size differs",
         schemaOne("[" + entry("bravo.txt", "bravo!") + ", " + entry("data/alpha.bin", "alpha bytes") + "]"),
         "Payload size mismatch: bravo.txt"},
        {"same size, other bytes",
         schemaOne("[" + entry("bravo.txt", "BRAVO") + ", " + entry("data/alpha.bin", "alpha bytes") + "]"),
         "Payload size or SHA-256 mismatch: bravo.txt"},
    };
    // Each case is checked against the written tree, then again with checkAssetManifest alone. For
    // valid manifests and directory faults, the bytes alone must pass.
    for (const ManifestCase& c : cases) {
        SCOPED_TRACE(c.name);
        const TempDir root("assets");
        write_payloads(root.path(), BaseFiles);
        write_file(root / "asset-manifest.json", c.manifest);
        EXPECT_EQ(validate(root.path()).toStdString(), c.message);
        const std::string alone = checkAssetManifest(QByteArray::fromStdString(c.manifest)).toStdString();
        if (c.message[0] == '\0' || isDirectoryFault(c.message))
            EXPECT_EQ(alone, "");
        else
            EXPECT_EQ(alone, c.message);
    }
}

// Names that only look special still pass: a manifest name inside a subdirectory, a name
// containing .. that is not a component, an empty file, and non-ASCII names. Empty directories
// hold no files and raise nothing.
TEST(AssetValidation, OrdinaryPayloadPathsAndEmptyFilesValidate) {
    const TempDir root("assets");
    const std::vector<AssetFile> files = {
        {"sub/asset-manifest.json", "not the manifest"}, {"a..b", "dots"}, {"empty.bin", ""}, {"ses/çığlık.wav", "ü"}};
    write_payloads(root.path(), files);
    fs::create_directories(root / "empty" / "nested");
    write_file(root / "asset-manifest.json", installer_manifest(files));
    EXPECT_EQ(validate(root.path()).toStdString(), "");
}

// The root itself must not be reached through a symlink, and a missing root gets the same message.
TEST(AssetValidation, RootAndManifestMustBeReachedWithoutLinks) {
    const TempDir dir("assets-links");
    const fs::path real = dir / "real";
    write_payloads(real, BaseFiles);
    write_file(real / "asset-manifest.json", installer_manifest(BaseFiles));
    fs::create_directory_symlink(real, dir / "linked");
    EXPECT_EQ(validate(real).toStdString(), "");
    EXPECT_EQ(validate(dir / "linked").toStdString(),
              "Asset root must be a readable directory without symlink parents");
    EXPECT_EQ(validate(dir / "missing").toStdString(),
              "Asset root must be a readable directory without symlink parents");

    const fs::path linkedManifest = dir / "linked-manifest";
    write_payloads(linkedManifest, BaseFiles);
    // A symlinked manifest is refused even when it points to a valid one, just like a missing
    // manifest or a directory with that name.
    fs::create_symlink(real / "asset-manifest.json", linkedManifest / "asset-manifest.json");
    EXPECT_EQ(validate(linkedManifest).toStdString(), "A regular, non-symlink asset-manifest.json is required");

    const fs::path noManifest = dir / "no-manifest";
    write_payloads(noManifest, BaseFiles);
    EXPECT_EQ(validate(noManifest).toStdString(), "A regular, non-symlink asset-manifest.json is required");
    fs::create_directories(noManifest / "asset-manifest.json");
    EXPECT_EQ(validate(noManifest).toStdString(), "A regular, non-symlink asset-manifest.json is required");
}

TEST(AssetValidation, ManifestSizeBounds) {
    const TempDir root("assets-size");
    write_payloads(root.path(), BaseFiles);
    const fs::path manifest = root / "asset-manifest.json";
    write_file(manifest, "");
    // An empty manifest gets the same message as one that is too large.
    EXPECT_EQ(validate(root.path()).toStdString(), "Asset manifest must be nonempty and at most 64 MiB");
    // Exactly 64 MiB passes the size test and is then read and parsed.
    std::string large = installer_manifest(BaseFiles);
    // 67'108'864 is 64 × 1024 × 1024. The padding is spaces, which JSON parsing skips, so the
    // manifest at the limit still parses and one more byte fails.
    large.resize(67'108'864, ' ');
    write_file(manifest, large);
    EXPECT_EQ(validate(root.path()).toStdString(), "");
    large.push_back(' ');
    write_file(manifest, large);
    EXPECT_EQ(validate(root.path()).toStdString(), "Asset manifest must be nonempty and at most 64 MiB");
}

TEST(AssetValidation, TreeEntriesMustBePlainFiles) {
    struct TreeCase {
        const char* name;
        std::function<void(const fs::path&)> change;
        const char* message;
    };
    // A link is refused whether it dangles or points at a listed file, a FIFO is refused as
    // nonregular, and files in unlisted deeper directories are found too.
    const std::vector<TreeCase> cases = {
        {"dangling link", [](const fs::path& r) { fs::create_symlink("nowhere", r / "data" / "link"); },
         "Symbolic links are forbidden in assets: data/link"},
        {"link to a listed file", [](const fs::path& r) { fs::create_symlink(r / "bravo.txt", r / "data" / "again"); },
         "Symbolic links are forbidden in assets: data/again"},
        {"FIFO", [](const fs::path& r) { ASSERT_EQ(mkfifo((r / "data" / "pipe").c_str(), 0644), 0); },
         "Nonregular asset entry is forbidden: data/pipe"},
        {"unlisted file in a subdirectory", [](const fs::path& r) { write_file(r / "data" / "deep" / "x.bin", "x"); },
         "Unexpected asset file: data/deep/x.bin"},
    };
    for (const TreeCase& c : cases) {
        SCOPED_TRACE(c.name);
        const TempDir root("assets-tree");
        write_payloads(root.path(), BaseFiles);
        write_file(root / "asset-manifest.json", installer_manifest(BaseFiles));
        c.change(root.path());
        EXPECT_EQ(validate(root.path()).toStdString(), c.message);
    }
}

// True once this process holds a descriptor open on `path` (the validator's).
bool openedByThisProcess(const fs::path& path) {
    // Each /proc/self/fd entry is a link to the opened file's resolved path, so callers pass
    // canonical paths. Errors go into error instead of throwing, and end the loop or yield an
    // empty path. This relies on Linux /proc.
    std::error_code error;
    for (const fs::directory_entry& fd : fs::directory_iterator("/proc/self/fd", error))
        if (fs::read_symlink(fd.path(), error) == path) return true;
    return false;
}

TEST(AssetValidation, PayloadGrowingWhileItIsHashedFails) {
    const TempDir root("assets-growing");
    // 16 MiB makes the hashing last long enough for the writer to append while the file is open.
    const std::vector<AssetFile> files = {{"big.bin", std::string(16 * 1024 * 1024, 'g')}};
    write_payloads(root.path(), files);
    write_file(root / "asset-manifest.json", installer_manifest(files));
    const fs::path big = fs::canonical(root / "big.bin");
    std::atomic<bool> done = false;
    std::thread writer([&] {
        while (!done && !openedByThisProcess(big)) std::this_thread::yield();
        std::ofstream out(big, std::ios::binary | std::ios::app);
        out.write("more", 4);
    });
    const std::string message = validate(root.path()).toStdString();
    done = true;
    writer.join();
    // Should the append land before the file is opened, the size check sees it first.
    EXPECT_TRUE(message == "Payload changed size while reading: big.bin" || message == "Payload size mismatch: big.bin")
        << message;
}

// The manifest replaced by another file while a payload is hashed: the walk
// then meets a manifest it did not read. The walk takes the root's entries in
// the order the directory returns them, so the payload is given a name that
// comes before the manifest's (found with empty files first).
TEST(AssetValidation, ManifestReplacedDuringTheWalkFails) {
    const TempDir root("assets-replaced");
    write_file(root / "asset-manifest.json", "{}");
    std::string name;
    // name stays empty throughout, so all 64 empty files are written. The directory's first entry
    // is then taken; if that entry is the manifest, name stays empty and the test stops.
    for (int i = 0; name.empty() && i < 64; ++i) write_file(root / ("payload" + std::to_string(i) + ".bin"), "");
    for (const fs::directory_entry& found : fs::directory_iterator(root.path())) {
        if (found.path().filename() == "asset-manifest.json") break;
        name = found.path().filename().string();
        break;
    }
    ASSERT_FALSE(name.empty()) << "no name comes before the manifest";
    for (int i = 0; i < 64; ++i) fs::remove(root / ("payload" + std::to_string(i) + ".bin"));
    // A 64 MiB payload under the chosen name, so hashing it gives the replacer time to act.
    const std::vector<AssetFile> files = {{name, std::string(64 * 1024 * 1024, 'p')}};
    write_payloads(root.path(), files);
    write_file(root / "asset-manifest.json", installer_manifest(files));  // the same file, rewritten
    const fs::path payload = fs::canonical(root / name);

    const TempDir elsewhere("assets-replacement");
    // The replacement has the same bytes as the manifest already in place, so the failure cannot
    // come from different content.
    write_file(elsewhere / "asset-manifest.json", installer_manifest(files));
    std::atomic<bool> done = false;
    std::thread replacer([&] {
        while (!done && !openedByThisProcess(payload)) std::this_thread::yield();
        // rename swaps the other file into place while the payload is being read.
        fs::rename(elsewhere / "asset-manifest.json", root / "asset-manifest.json");
    });
    const std::string message = validate(root.path()).toStdString();
    done = true;
    replacer.join();
    EXPECT_EQ(message, "Asset manifest changed during validation");
}

#if VREL_SYNTHETIC_ASSET_CATALOG
// The default build compiles in the catalog of the synthetic game that the
// same build generates, so the imported synthetic game validates as it is.
TEST(AssetValidation, ImportedSyntheticGameMatchesTheCompiledInCatalog) {
    // The synthetic game imported by the same build validates unchanged against the compiled-in
    // catalog.
    const fs::path imported = VREL_SYNTHETIC_IMPORTED_DIR;
    EXPECT_EQ(validate(imported).toStdString(), "");

    // A changed copy of it, with the messages of a directory import that is not
    // the original application.
    const std::vector<AssetFile> original = read_payloads(imported);
    // The catalog holds 73 payloads, the count the messages below quote.
    ASSERT_EQ(original.size(), 73u);
    const TempDir root("assets-catalog");
    std::vector<AssetFile> files = original;
    // One extra file makes the directory manifest differ from the 73-file original.
    files.push_back({"app/extra.bin", "extra"});
    write_payloads(root.path(), files);
    write_file(root / "asset-manifest.json", directory_manifest(files));
    EXPECT_EQ(validate(root.path()).toStdString(),
              "Directory asset manifest must contain all 73 original payload files");

    files.pop_back();
    fs::remove(root / "app/extra.bin");
    const std::string changedPath = "app/Kestavo.exe";
    for (AssetFile& file : files)
        if (file.path == changedPath) file.bytes += "changed";
    write_payloads(root.path(), files);
    write_file(root / "asset-manifest.json", directory_manifest(files));
    EXPECT_EQ(validate(root.path()).toStdString(),
              "Directory asset manifest does not match original payload: " + changedPath);

    files = original;
    write_payloads(root.path(), files);
    // All 73 files are on disk but the manifest has one entry, and the count message is expected
    // rather than an unexpected-file message.
    files.resize(1);
    write_file(root / "asset-manifest.json", directory_manifest(files));
    EXPECT_EQ(validate(root.path()).toStdString(),
              "Directory asset manifest must contain all 73 original payload files");

    // The original bytes again, but one file left out of the tree.
    files = original;
    write_payloads(root.path(), files);
    write_file(root / "asset-manifest.json", directory_manifest(files));
    EXPECT_EQ(validate(root.path()).toStdString(), "");
    // With the manifest matching the catalog, removing one payload from disk is reported as a
    // missing file.
    fs::remove(root / files.back().path);
    EXPECT_EQ(validate(root.path()).toStdString(), "Missing asset file: " + files.back().path);
}
#endif

}  // namespace
