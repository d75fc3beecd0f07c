/*
 * Tests isNativeElf, the launcher's check that a path names a runnable native x86-64 ELF program.
 * Hand-built headers, each differing from a valid one in one byte or in file mode, pin which ELF
 * fields and permission bits matter. Two real compiled children cover both ELF file types. Path
 * cases cover normalisation, symlinks, a bare name resolved against the working directory, and a
 * FIFO that must not block the check.
 */
#include "core/native_program.hpp"

#include "test_paths.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <QString>

#include <sys/stat.h>
#include <unistd.h>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <thread>

namespace fs = std::filesystem;
using vrel::test::TempDir;
using vrel::test::write_file;

namespace {

using vrel::test::launcher::q;

// A 64-bit little-endian x86-64 ELF header with its fields patched by the case.
std::string elfHeader(unsigned type = 3) {
    // Byte offsets follow the ELF64 header: magic at 0–3, class 2 (64-bit) at 4, data 1
    // (little-endian) at 5, identification version 1 at 6, e_type at 16, e_machine 62 (x86-64) at
    // 18, e_version 1 at 20, e_ehsize 64 at 52. All other bytes stay zero.
    std::string bytes(128, '\0');
    bytes[0] = 0x7f;
    bytes[1] = 'E';
    bytes[2] = 'L';
    bytes[3] = 'F';
    bytes[4] = 2;
    bytes[5] = 1;
    bytes[6] = 1;
    bytes[16] = static_cast<char>(type);
    bytes[18] = 62;
    bytes[20] = 1;
    bytes[52] = 64;
    return bytes;
}

// Starts from the type-3 header and overwrites one byte, so each refusal isolates a single field.
std::string patched(std::size_t offset, char value) {
    std::string bytes = elfHeader();
    bytes[offset] = value;
    return bytes;
}

void writeProgram(const fs::path& path, const std::string& bytes, fs::perms mode = fs::perms(0755)) {
    write_file(path, bytes);
    fs::permissions(path, mode);
}

struct HeaderCase {
    const char* name;
    std::string bytes;
    fs::perms mode;
    bool native;
};

// Any execute bit suffices: owner-only and others-only are both accepted, while 0644 is refused.
// Type 3 and type 2 pass and type 1 does not. 63 bytes is one short of the 64-byte header.
TEST(NativeElf, HeaderAndModeTable) {
    const TempDir dir("elf");
    const std::vector<HeaderCase> cases = {
        {"shared object (PIE)", elfHeader(3), fs::perms(0755), true},
        {"executable", elfHeader(2), fs::perms(0755), true},
        {"owner execute bit only", elfHeader(3), fs::perms(0100) | fs::perms(0400), true},
        {"others execute bit only", elfHeader(3), fs::perms(0001) | fs::perms(0444), true},
        {"relocatable object", elfHeader(1), fs::perms(0755), false},
        {"32-bit class", patched(4, 1), fs::perms(0755), false},
        {"big-endian", patched(5, 2), fs::perms(0755), false},
        {"identification version 0", patched(6, 0), fs::perms(0755), false},
        {"AArch64 machine", patched(18, static_cast<char>(183)), fs::perms(0755), false},
        {"file version 0", patched(20, 0), fs::perms(0755), false},
        {"header size 56", patched(52, 56), fs::perms(0755), false},
        {"bad magic", patched(1, 'e'), fs::perms(0755), false},
        {"PE file", "MZ" + std::string(200, '\x90'), fs::perms(0755), false},
        {"script", "#!/bin/sh\necho native\n" + std::string(80, '#'), fs::perms(0755), false},
        {"63 bytes", elfHeader().substr(0, 63), fs::perms(0755), false},
        {"empty", "", fs::perms(0755), false},
        {"valid header, mode 0644", elfHeader(3), fs::perms(0644), false},
    };
    for (const HeaderCase& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = dir / "program";
        // The previous case may have left the file at mode 0500, with no owner write bit, so it is
        // deleted before being rewritten.
        fs::remove(path);
        writeProgram(path, c.bytes, c.mode);
        EXPECT_EQ(isNativeElf(q(path)), c.native);
    }
}

TEST(NativeElf, RealProgramsOfBothTypes) {
    // The two real children cover both accepted types, a position-independent program (type 3) and
    // a fixed-address one (type 2).
    EXPECT_TRUE(isNativeElf(QStringLiteral(VREL_TEST_CHILD)));
    EXPECT_TRUE(isNativeElf(QStringLiteral(VREL_TEST_CHILD_NO_PIE)));
}

// Redundant slashes, "." and ".." over real directories are accepted, but a symlink anywhere in
// the path, a trailing slash, a directory, an empty string or an embedded NUL is refused.
TEST(NativeElf, PathsAndLinks) {
    const TempDir dir("elf-paths");
    const fs::path real = dir / "bin" / "dorsac-kestavo";
    writeProgram(real, elfHeader());
    fs::create_directory_symlink(dir / "bin", dir / "current");
    fs::create_symlink(real, dir / "bin" / "linked");
    fs::create_directories(dir / "directory.d");

    const QString base = q(dir.path());
    const std::vector<std::pair<QString, bool>> cases = {
        {base + QStringLiteral("/bin/dorsac-kestavo"), true},
        {base + QStringLiteral("//bin/./dorsac-kestavo"), true},
        {base + QStringLiteral("/bin/../bin/dorsac-kestavo"), true},
        {base + QStringLiteral("/bin/linked"), false},              // final component is a link
        {base + QStringLiteral("/current/dorsac-kestavo"), false},  // a middle component is a link
        {base + QStringLiteral("/bin/dorsac-kestavo/"), false},     // trailing slash
        {base + QStringLiteral("/bin/missing"), false},
        {base + QStringLiteral("/directory.d"), false},
        {QString(), false},
        {base + QStringLiteral("/bin/dorsac") + QChar(u'\0') + QStringLiteral("kestavo"), false},
    };
    for (const auto& [path, native] : cases) {
        SCOPED_TRACE(path.toStdString());
        EXPECT_EQ(isNativeElf(path), native);
    }
}

TEST(NativeElf, NameWithoutSlashIsLookedUpInTheWorkingDirectory) {
    const TempDir dir("elf-cwd");
    writeProgram(dir / "dorsac-kestavo", elfHeader());
    const fs::path previous = fs::current_path();
    // The working directory is process-wide, so it is restored before any expectation runs, and
    // later tests see the original directory.
    fs::current_path(dir.path());
    const bool found = isNativeElf(QStringLiteral("dorsac-kestavo"));
    const bool missing = isNativeElf(QStringLiteral("vrel-updater"));
    fs::current_path(previous);
    EXPECT_TRUE(found);
    EXPECT_FALSE(missing);
}

TEST(NativeElf, FifoNamedLikeAProgramIsRefusedWithoutBlocking) {
    const TempDir dir("elf-fifo");
    const fs::path fifo = dir / "dorsac-kestavo";
    // Mode 0755 gives the FIFO execute bits, so only its file type can refuse it. Opening it for
    // reading with no writer would block.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0755), 0);
    // The check runs on a detached thread so a hang becomes a ten-second timeout instead of a
    // stuck test.
    std::packaged_task<bool()> task([&] { return isNativeElf(q(fifo)); });
    std::future<bool> result = task.get_future();
    std::thread(std::move(task)).detach();
    if (result.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        ADD_FAILURE() << "isNativeElf blocked on a FIFO";
        std::_Exit(1);  // the blocked thread cannot be joined
    }
    EXPECT_FALSE(result.get());
}

}  // namespace
