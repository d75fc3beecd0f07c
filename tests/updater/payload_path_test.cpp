/*
 * Tests the updater's payload path filter and the runtime policy behind it. payloadPath accepts
 * relative paths to known release files. It rejects traversal, absolute or drive-prefixed paths,
 * empty or trailing components, backslashes, control characters, upper-case directories, hidden
 * names and overlong input. The policy tests check the parsed embedded document's set sizes and
 * its helper rules.
 */
#include "core/payload_paths.hpp"
#include "core/runtime_policy.hpp"

#include <gtest/gtest.h>

namespace {

using vrel_update::payloadPath;

// A shared library passes only with a known base name and a short version suffix: libz.so passes,
// but libz.so. and libz.so.12345 do not, and neither does the unknown base libfoo. A cpython-313
// module inside the python3.12 directory is refused, and so is a license directory name in upper
// case.
TEST(PayloadPath, AdmitsOnlyKnownReleaseFiles) {
    const struct {
        const char* path;
        bool accepted;
    } cases[] = {
        {"bin/vrel-updater", true},
        {"bin/qt.conf", true},
        {"tools/innoextract", true},
        {"runtime/bin/python3", true},
        {"share/dorsac-kestavo/shaders/vulkan/rt.comp.spv", true},
        {"share/doc/dorsac-kestavo/docs/FUNCTION_MAP.md", true},
        {"lib/libQt6Core.so.6", true},
        {"lib/libpython3.12.so.1.0", true},
        {"lib/libz.so", true},
        {"plugins/platforms/libqxcb.so", true},
        {"runtime/lib/python313.zip", true},
        {"runtime/lib/python3.12/lib-dynload/_json.cpython-312-x86_64-linux-gnu.so", true},
        {"runtime/lib/python3.11/lib-dynload/zlib.so", true},
        {"share/licenses/dorsac-kestavo/qt6-base/LICENSE.txt", true},
        {"lib/libQt6Core.so.6.8.1.2.3", false},
        {"lib/libz.so.12345", false},
        {"lib/libz.so.", false},
        {"lib/libfoo.so", false},
        {"lib/lib.so", false},
        {"runtime/lib/python3.10/lib-dynload/_json.so", false},
        {"runtime/lib/python3.12/lib-dynload/_json.cpython-313-x86_64-linux-gnu.so", false},
        {"share/licenses/dorsac-kestavo/Qt/LICENSE.txt", false},
        {"share/licenses/dorsac-kestavo/a..b/LICENSE.txt", false},
        {"share/licenses/dorsac-kestavo/qt/sub/LICENSE.txt", false},
        {"bin/../bin/vrel-updater", false},
        {"./bin/vrel-updater", false},
        {"bin//vrel-updater", false},
        {"/bin/vrel-updater", false},
        {"BIN/vrel-updater", false},
        {"bin/.hidden", false},
        {"bin/vrel-updater/", false},
        {"bin\\vrel-updater", false},
        {"c:bin/vrel-updater", false},
        {"bin/vrel-\x01updater", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(payloadPath(QString::fromUtf8(c.path)), c.accepted) << c.path;
    // Overlong input is refused, whether a library path over 500 characters or 513 plain
    // characters. A NUL is appended as a QChar, because the C-string cases above cannot carry one.
    EXPECT_FALSE(payloadPath("lib/libz.so.1" + QString(500, '1')));
    EXPECT_FALSE(payloadPath(QString("bin/vrel-updater") + QChar(0)));
    EXPECT_FALSE(payloadPath(QString(513, 'a')));
}

TEST(RuntimePolicy, EmbeddedDocumentParsesToItsPathSets) {
    const auto policy = vrel_update::runtime_policy_detail::parsePolicy();
    // These counts are those of the embedded document, so adding or removing an entry there must
    // change them.
    EXPECT_EQ(policy.libraryBases.size(), 151);
    EXPECT_EQ(policy.licenseNames, QList<QString>{"LICENSE.txt"});
    EXPECT_EQ(policy.exactPaths.size(), 210);
    EXPECT_TRUE(std::is_sorted(policy.libraryBases.begin(), policy.libraryBases.end()));
}

TEST(RuntimePolicy, HelperRules) {
    using namespace vrel_update::runtime_policy_detail;
    // safeComponent takes a component and a maximum length. Letters, digits, '_', '.', '+' and '-'
    // pass; a leading '-' or a '/' fails, and "abc" is over a limit of 2.
    EXPECT_TRUE(safeComponent(u"qt6-base_1.0+x", 96));
    EXPECT_FALSE(safeComponent(u"-x", 96));
    EXPECT_FALSE(safeComponent(u"abc", 2));
    EXPECT_FALSE(safeComponent(u"a/b", 96));
    // The list is in ordinal order, upper case before lower, and lookup is case-sensitive, so
    // qt6core is not found.
    const QList<QString> sorted{"Qt6Core", "Z", "a", "z"};
    EXPECT_TRUE(contains(sorted, u"Z"));
    EXPECT_FALSE(contains(sorted, u"qt6core"));
    EXPECT_THROW(requirePolicy(false), std::runtime_error);
}

}  // namespace
