/*
 * Tests the synthetic application directory and the layouts written from it. application_directory
 * completes a short list of runtime files to a fixed count of 73, adding installation files and
 * numbered help pictures. check_application_directory enforces the path and container rules and
 * names the broken rule in its message. The layout writers put the files on disk raw, under app/,
 * or under app/ beside a manifest, and a whole game folder adds a catalog. The tests compare each
 * written tree byte for byte and check the contents of the JSON manifest and catalog.
 */
#include "support/synthetic/application_directory.hpp"
#include "support/synthetic/layout_manifest.hpp"
#include "support/synthetic/layout_writer.hpp"

#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>

namespace fs = std::filesystem;
using namespace vrel::test::synthetic;
using vrel::test::Bytes;
using vrel::test::TempDir;
using vrel::test::to_bytes;

namespace {

// A few runtime files in the roles the generator's own ones play: a container,
// a text resource, a loose table and the menu video.
std::vector<AppFile> stand_in_runtime() {
    // Five runtime files, so the 73-file directory leaves room for 73 - 5 - 8 = 60 help pictures;
    // rca0.rvrel is 1024 bytes, each of value 7.
    return {{"kaynak_kap.rvrel", to_bytes("WRS3 stand-in container")},
            {"mat.rvrel", to_bytes("material text")},
            {"rca0.rvrel", Bytes(1024, 7)},
            {"video.wmv", to_bytes("stand-in video")},
            {"sh_boat.rvrel", to_bytes("mesh")}};
}

std::string text(const Bytes& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// Linear search by exact path; it throws instead of returning an end marker, so a missing file
// fails the test with its name.
const AppFile& find(const std::vector<AppFile>& files, std::string_view path) {
    for (const AppFile& file : files)
        if (file.path == path) return file;
    throw std::runtime_error("no file " + std::string(path));
}

// The caller's vector is mutable, so the reference that find returns may be written through.
AppFile& find_mut(std::vector<AppFile>& files, std::string_view path) {
    return const_cast<AppFile&>(find(files, path));
}

// Decodes as PNG only; any other buffer gives a null QImage, which the tests assert against.
QImage decode(const Bytes& bytes) {
    return QImage::fromData(reinterpret_cast<const uchar*>(bytes.data()), static_cast<int>(bytes.size()), "PNG");
}

TEST(ApplicationDirectory, CompletesTheRuntimeFilesToTheCatalogCount) {
    const std::vector<AppFile> runtime = stand_in_runtime();
    const std::vector<AppFile> files = application_directory(runtime);

    ASSERT_EQ(files.size(), 73u);
    EXPECT_TRUE(
        std::is_sorted(files.begin(), files.end(), [](const AppFile& a, const AppFile& b) { return a.path < b.path; }));
    // Runtime files pass through unchanged; the directory only adds files around them.
    for (const AppFile& file : runtime) EXPECT_EQ(find(files, file.path).bytes, file.bytes) << file.path;
    // The main program must start with the MZ signature of a DOS/Windows executable.
    EXPECT_TRUE(text(find(files, "Kestavo.exe").bytes).starts_with("MZ"));

    // The title artwork that the launcher shows after an import, and one help
    // picture for every place left: 73 - 5 runtime files - 8 installation files.
    const QImage title = decode(find(files, "Kestavo Yardım_files/kestavo_title.png").bytes);
    ASSERT_FALSE(title.isNull());
    EXPECT_EQ(title.size(), QSize(320, 60));
    // The set starts with the title's fill, so it should end with 61 colours: the title plus 60
    // distinct help pictures.
    std::set<QRgb> fills = {title.pixel(10, 10)};
    int pictures = 0;
    for (const AppFile& file : files) {
        if (!file.path.starts_with("Kestavo Yardım_files/image")) continue;
        ++pictures;
        const QImage picture = decode(file.bytes);
        ASSERT_FALSE(picture.isNull()) << file.path;
        EXPECT_EQ(picture.size(), QSize(48, 32));
        // Each picture is 48x32 with a border whose corner is (16,16,16); the centre pixel (24,16)
        // carries its fill.
        EXPECT_EQ(picture.pixel(0, 0), qRgb(16, 16, 16)) << "border of " << file.path;
        fills.insert(picture.pixel(24, 16));
    }
    EXPECT_EQ(pictures, 60);
    EXPECT_EQ(fills.size(), 61u) << "every picture has its own colour";
    // With 60 pictures numbered from image001, the last one is image060, and the help page must
    // link to it.
    EXPECT_EQ(find(files, "Kestavo Yardım_files/image060.png").path, "Kestavo Yardım_files/image060.png");
    EXPECT_NE(text(find(files, "Kestavo Yardım.htm").bytes).find("Kestavo Yardım_files/image060.png"),
              std::string::npos);
}

TEST(ApplicationDirectory, RefusesRuntimeFilesItCannotPlace) {
    std::vector<AppFile> crowded;
    // 66 runtime files exceed the 65 places left after the 8 installation files, so
    // application_directory throws.
    for (int i = 0; i < 66; ++i) crowded.push_back({"file" + std::to_string(i) + ".tga", to_bytes("x")});
    EXPECT_THROW(application_directory(crowded), std::runtime_error);
    crowded.pop_back();
    EXPECT_EQ(application_directory(crowded).size(), 73u) << "65 runtime files leave room for no help picture";

    // A runtime file may not take the path of an installation file or of a generated help picture;
    // both cases throw.
    std::vector<AppFile> clashing = stand_in_runtime();
    clashing.push_back({"Kestavo.exe", to_bytes("MZ")});
    EXPECT_THROW(application_directory(clashing), std::runtime_error);
    clashing.back().path = "Kestavo Yardım_files/image001.png";
    EXPECT_THROW(application_directory(clashing), std::runtime_error);
}

TEST(ApplicationDirectory, CheckNamesTheBrokenRule) {
    // Each case starts from a fresh valid directory and applies one change. It then expects either
    // no throw, or a runtime_error whose message contains the given text.
    struct Case {
        const char* name;
        std::function<void(std::vector<AppFile>&)> change;
        const char* message;  // empty: the directory passes
    };
    // Returns a change that renames the first file; the path-syntax cases use it.
    const auto rename = [](std::string path) { return [path](std::vector<AppFile>& files) { files[0].path = path; }; };
    const std::vector<Case> cases = {
        {"unchanged", [](std::vector<AppFile>&) {}, ""},
        {"one file fewer", [](std::vector<AppFile>& f) { f.pop_back(); },
         "the synthetic application directory has 72 files instead of 73"},
        {"main program renamed",
         [](std::vector<AppFile>& f) {
             // Changing only the case of the main program's name counts as a missing file, so the
             // check compares names case-sensitively.
             for (AppFile& file : f)
                 if (file.path == "Kestavo.exe") file.path = "kestavo.exe";
         },
         "synthetic application file 'Kestavo.exe' is missing"},
        {"a path twice", [](std::vector<AppFile>& f) { f[1].path = f[0].path; }, "is listed twice"},
        {"colon", rename("c:game.txt"), "synthetic application file 'c:game.txt' holds ':' or '\\'"},
        {"backslash", rename("a\\b.txt"), "holds ':' or '\\'"},
        {"tab", rename("a\tb.txt"), "holds a control character"},
        {"DEL", rename("a\x7f"), "holds a control character"},
        {"not UTF-8", rename("caf\xe9.txt"), "is not UTF-8"},
        {"UTF-16 surrogate in UTF-8", rename("\xed\xa0\x80.txt"), "is not UTF-8"},
        {"overlong slash", rename("\xc0\xaf"), "is not UTF-8"},
        {"leading slash", rename("/etc/passwd"), "has an empty, '.' or '..' component"},
        {"parent component", rename("../outside.txt"), "has an empty, '.' or '..' component"},
        {"trailing slash", rename("folder/"), "has an empty, '.' or '..' component"},
        {"empty path", rename(""), "is empty"},
        {"file and folder", [](std::vector<AppFile>& f) { f[0].path = "Kestavo Yardım_files"; },
         "is a file and a folder"},
        {"short container", [](std::vector<AppFile>& f) { find_mut(f, "mat.rvrel").bytes = to_bytes("abc"); },
         "synthetic application file 'mat.rvrel' is a container shorter than 4 bytes"},
        {"short container in upper case",
         [](std::vector<AppFile>& f) {
             // The container-size rule also covers an upper-case .WRS name, so the extension match
             // ignores case.
             f[0] = {"MAT2.WRS", to_bytes("ab")};
         },
         "is a container shorter than 4 bytes"},
        {"short container in a folder is not read by the runtime",
         [](std::vector<AppFile>& f) {
             // A short container inside a folder passes, because the rule covers only files at the
             // top level.
             f[0] = {"extras/x.rvrel", to_bytes("ab")};
         },
         ""},
        {"non-ASCII letters", rename("Kestavo Yardım_files/çığlık.png"), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<AppFile> files = application_directory(stand_in_runtime());
        c.change(files);
        if (std::string(c.message).empty()) {
            EXPECT_NO_THROW(check_application_directory(files));
            continue;
        }
        // try/catch instead of EXPECT_THROW, so the message text can be compared with the case's
        // expected fragment.
        try {
            check_application_directory(files);
            ADD_FAILURE() << "passed";
        } catch (const std::runtime_error& error) {
            EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
        }
    }
}

// Every entry below `root`, by relative path: its bytes, or "<...>" for what
// is not a regular file with one link.
std::map<std::string, std::string> tree(const fs::path& root) {
    std::map<std::string, std::string> out;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
        const std::string path = fs::relative(entry.path(), root).string();
        struct stat status {};
        // lstat does not follow links, so a symlink or a hard-linked file shows as '<not a plain
        // file>' instead of the target's bytes. Directories are left out, so empty folders are not
        // compared.
        if (lstat(entry.path().c_str(), &status) != 0) {
            out[path] = "<cannot inspect>";
            continue;
        }
        if (S_ISDIR(status.st_mode)) continue;
        out[path] = S_ISREG(status.st_mode) && status.st_nlink == 1 ? vrel::test::read_file(entry.path())
                                                                    : "<not a plain file>";
    }
    return out;
}

TEST(Layouts, EachLayoutHoldsExactlyItsFiles) {
    const std::vector<AppFile> files = application_directory(stand_in_runtime());
    std::map<std::string, std::string> raw;
    for (const AppFile& file : files) raw[file.path] = text(file.bytes);
    std::map<std::string, std::string> wrapped;
    for (const auto& [path, bytes] : raw) wrapped["app/" + path] = bytes;
    // The imported layout is the wrapped one plus asset-manifest.json, whose source is
    // /synthetic-game/app when the writer is given no source.
    std::map<std::string, std::string> imported = wrapped;
    imported["asset-manifest.json"] = directory_manifest_json(files, "/synthetic-game/app");

    const TempDir out("layouts");
    write_raw_layout(out / "raw", files);
    write_wrapped_layout(out / "wrapped", files);
    write_imported_layout(out / "imported", files);
    // Exact map equality means a layout may have no file added or missing.
    EXPECT_EQ(tree(out / "raw"), raw);
    EXPECT_EQ(tree(out / "wrapped"), wrapped);
    EXPECT_EQ(tree(out / "imported"), imported);

    // The generated game's folder: the imported layout and the catalog beside it.
    std::map<std::string, std::string> game;
    for (const auto& [path, bytes] : imported) game["imported/" + path] = bytes;
    game["original-assets.json"] = catalog_json(files);
    // write_application_layouts takes runtime files, not the completed directory. It completes
    // them itself and puts the imported layout under imported/ beside original-assets.json.
    write_application_layouts(out / "game", stand_in_runtime());
    EXPECT_EQ(tree(out / "game"), game);
}

TEST(Layouts, ManifestAndCatalogListEveryFileBelowApp) {
    const std::vector<AppFile> files = application_directory(stand_in_runtime());
    const std::string manifestText = directory_manifest_json(files, "/media/kestavo");
    const QJsonObject manifest = QJsonDocument::fromJson(QByteArray::fromStdString(manifestText)).object();
    // QJsonObject keys come back sorted, so this asserts exactly these three keys and no others.
    EXPECT_EQ(manifest.keys(), QStringList({"files", "schema_version", "source"}));
    EXPECT_EQ(manifest.value("schema_version").toInteger(), 2);
    EXPECT_EQ(manifest.value("source").toObject(), QJsonObject({{"kind", "directory"}, {"path", "/media/kestavo"}}));

    const QJsonObject catalog = QJsonDocument::fromJson(QByteArray::fromStdString(catalog_json(files))).object();
    EXPECT_EQ(catalog.value("schema_version").toInteger(), 1);
    EXPECT_EQ(catalog.value("reference").toObject().value("installer_sha256").toString(), QString(64, '0'));
    // Manifest and catalog share one files array, in the directory's order, with each path
    // prefixed by app/.
    EXPECT_EQ(manifest.value("files"), catalog.value("files"));

    const QJsonArray entries = catalog.value("files").toArray();
    ASSERT_EQ(entries.size(), 73);
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const QJsonObject entry = entries[i].toObject();
        EXPECT_EQ(entry.value("path").toString().toStdString(), "app/" + files[i].path);
        EXPECT_EQ(entry.value("size").toInteger(), static_cast<qint64>(files[i].bytes.size()));
        EXPECT_EQ(entry.value("sha256").toString().toStdString(), sha256_hex(files[i].bytes));
    }
    // Known digests, so that a wrong hash cannot agree with itself.
    EXPECT_EQ(sha256_hex({}), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(sha256_hex(to_bytes("abc")), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(Layouts, RefuseAnUnfitOutputOrSource) {
    const std::vector<AppFile> files = application_directory(stand_in_runtime());
    const TempDir out("layouts-fresh");
    fs::create_directories(out / "empty");
    // A layout writer accepts an existing empty directory but refuses one that already has
    // content, a plain file or a dangling symlink.
    EXPECT_NO_THROW(write_raw_layout(out / "empty", files));
    EXPECT_THROW(write_raw_layout(out / "empty", files), std::runtime_error) << "written once, no longer fresh";
    vrel::test::write_file(out / "file", "x");
    EXPECT_THROW(write_wrapped_layout(out / "file", files), std::runtime_error);
    fs::create_directory_symlink(out / "missing", out / "link");
    EXPECT_THROW(write_imported_layout(out / "link", files), std::runtime_error);

    // A source path must be absolute and normalised and must hold no tab; each of these throws
    // invalid_argument before anything is written.
    for (const char* source : {"relative/app", "/a/../app", "/app/", "/a//app", "/a/./app", "/a\tb", ""}) {
        SCOPED_TRACE(source);
        EXPECT_THROW(write_imported_layout(out / "imported", files, source), std::invalid_argument);
        EXPECT_FALSE(fs::exists(out / "imported")) << "nothing written";
    }

    std::vector<AppFile> escaping = files;
    escaping[0].path = "../escaped.txt";
    // The ../ path is refused, and nothing lands one level above the app directory.
    EXPECT_THROW(write_raw_layout(out / "escaping" / "app", escaping), std::runtime_error);
    EXPECT_FALSE(fs::exists(out / "escaping" / "escaped.txt"));
}

}  // namespace
