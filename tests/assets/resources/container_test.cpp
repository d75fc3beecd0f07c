/*
 * Tests the WRS3 container reader: the table walk behind list_resources, reads of loose files and
 * of "archive::member" paths through read_resource, the LZSS decoder, the flat-name rule, and the
 * kept tables that spare repeated walks. A container is the "WRS3" signature followed by 40-byte
 * entry headers, each followed by its packed data; containers are built in a temporary directory
 * by the shared writer. Every error text starts with the resource path, which the prefix() helper
 * rebuilds. ContainerTables keys a kept table to the file rather than the path, counts its walks,
 * and walks again any file changed within its settling time.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>

#include "assets/container_tables.hpp"
#include "assets/resource_file.hpp"
#include "assets/resource_reader.hpp"
#include "assets/wrs3_container.hpp"
#include "expect_error.hpp"
#include "support/assets/wrs3_writer.hpp"
#include "support/temp_dir.hpp"

namespace vrel::assets {
namespace {

using test::Bytes;
using test::ContainerMember;
using test::LzssPacking;

std::string text(const Bytes& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

using test::expect_error;

class ContainerTest : public ::testing::Test {
protected:
    std::filesystem::path write(const std::string& name, const Bytes& bytes) {
        const auto path = dir_ / name;
        test::write_file(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
        return path;
    }
    // Every error about a resource begins with this text.
    std::string prefix(const std::filesystem::path& path) { return "resource '" + path.native() + "': "; }

    test::TempDir dir_{"container"};
};

// Repeats one phrase, shifting every character by 0, 1 or 2 per 997-byte stretch (byte 997 gets
// +1), so the text packs well without being one short period.
Bytes sample_text(std::size_t size) {
    Bytes out;
    const std::string words = "the robot turns into a car and back again; ";
    while (out.size() < size)
        out.push_back(static_cast<std::uint8_t>(words[out.size() % words.size()] + (out.size() / 997) % 3));
    return out;
}

TEST_F(ContainerTest, MembersRoundTripThroughBothPackings) {
    const Bytes data = sample_text(10000);
    const Bytes run(300, 'z');  // a run packs as overlapping references
    const auto path = write("kaynak_kap.rvrel", test::write_wrs3({
                                                    {"world.wmb", data, LzssPacking::matched},
                                                    {"Literal.BMP", data, LzssPacking::literals},
                                                    {"run.txt", run, LzssPacking::matched},
                                                    {"empty.txt", {}, LzssPacking::matched},
                                                }));
    const auto entries = list_resources(path);
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[0].name, "world.wmb");
    // The 4-byte signature plus the first 40-byte header.
    EXPECT_EQ(entries[0].data_offset, 44u);
    // Each later entry's data follows the previous entry's data and its own 40-byte header.
    EXPECT_EQ(entries[1].data_offset, 44u + entries[0].packed_size + 40);
    // Matched packing is smaller than literals-only packing of the same data.
    EXPECT_LT(entries[0].packed_size, entries[1].packed_size);
    // Three hundred identical bytes pack into fewer than 60 bytes.
    EXPECT_LT(entries[2].packed_size, 60u);
    // An empty member has no packed bytes at all.
    EXPECT_EQ(entries[3].packed_size, 0u);

    EXPECT_EQ(read_resource(path.native() + "::world.wmb"), data);
    EXPECT_EQ(read_resource(path.native() + "::Literal.BMP"), data);
    EXPECT_EQ(read_resource(path.native() + "::run.txt"), run);
    EXPECT_TRUE(read_resource(path.native() + "::empty.txt").empty());
}

TEST_F(ContainerTest, TableShapes) {
    // Exactly the signature: an empty container.
    EXPECT_TRUE(list_resources(write("empty.wrs", test::to_bytes("WRS3"))).empty());
    // A terminal header of 40 zero bytes ends the table.
    const auto with_terminal =
        write("t.wrs", test::write_wrs3({{"a", test::to_bytes("abc")}}, test::TerminalHeader::present));
    EXPECT_EQ(list_resources(with_terminal).size(), 1u);
    // A name of 32 bytes has no terminating zero; bytes after a shorter name's zero are ignored.
    const std::string long_name(32, 'n');
    Bytes container = test::to_bytes("WRS3");
    test::append(container, test::wrs3_entry_header(long_name, 0, 0));
    Bytes header = test::wrs3_entry_header("short", 0, 0);
    // Byte 6 lies past "short" and its terminating zero at byte 5, and byte 20 is still within the
    // 32-byte name field; neither may change the name.
    header[6] = 0xFF;
    header[20] = 'x';
    test::append(container, header);
    const auto entries = list_resources(write("names.wrs", container));
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].name, long_name);
    EXPECT_EQ(entries[1].name, "short");
}

TEST_F(ContainerTest, SizeLimitIsInclusive) {
    // 268,435,456 bytes is exactly 256 MiB.
    constexpr std::uint32_t limit = 268'435'456;
    Bytes at_limit = test::to_bytes("WRS3");
    // Header arguments are name, packed size and unpacked size: one packed byte that claims
    // exactly the limit once unpacked.
    test::append(at_limit, test::wrs3_entry_header("big", 1, limit));
    at_limit.push_back(0xFF);
    EXPECT_EQ(list_resources(write("limit.wrs", at_limit))[0].unpacked_size, limit);

    Bytes over = test::to_bytes("WRS3");
    test::append(over, test::wrs3_entry_header("big", 1, limit + 1));
    over.push_back(0xFF);
    const auto path = write("over.wrs", over);
    expect_error([&] { list_resources(path); }, prefix(path) + "entry 'big' exceeds the 256 MiB resource limit");
}

TEST_F(ContainerTest, TableErrors) {
    struct Case {
        const char* label;
        Bytes bytes;
        std::string message;
    };
    auto with = [](std::initializer_list<Bytes> parts) {
        Bytes out = test::to_bytes("WRS3");
        for (const auto& part : parts) test::append(out, part);
        return out;
    };
    // One packed byte claiming one unpacked byte; each use is followed by a {0xFF} data byte.
    const Bytes good = test::wrs3_entry_header("a", 1, 1);
    Bytes odd_terminal(40, 0);
    // First byte zero but not all zero, so it is no valid terminal header.
    odd_terminal[39] = 1;
    // Offsets count from the file start: after one header and its data byte the next header sits
    // at 4 + 40 + 1 = 45, after two at 86; the last case shows damage anywhere in the table
    // reported ahead of a duplicate name.
    const std::vector<Case> cases{
        {"short signature", test::to_bytes("WRS"), "truncated or unreadable WRS3 signature"},
        {"other signature", test::to_bytes("WRS2"), "unsupported archive signature (only WRS3 is supported)"},
        {"header cut", with({Bytes(39, 1)}), "truncated entry header at offset 4"},
        {"second header cut", with({good, {0xFF}, Bytes(10, 1)}), "truncated entry header at offset 45"},
        {"zero header then bytes", with({Bytes(40, 0), {1}}), "invalid terminal header at offset 4"},
        {"zero first byte, not all zero", with({odd_terminal}), "invalid terminal header at offset 4"},
        {"slash", with({test::wrs3_entry_header("a/b", 0, 0)}), "unsafe entry name at offset 4"},
        {"colon", with({test::wrs3_entry_header("a:b", 0, 0)}), "unsafe entry name at offset 4"},
        {"backslash", with({test::wrs3_entry_header("a\\b", 0, 0)}), "unsafe entry name at offset 4"},
        {"control", with({test::wrs3_entry_header("a\x01", 0, 0)}), "unsafe entry name at offset 4"},
        {"delete", with({test::wrs3_entry_header("a\x7F", 0, 0)}), "unsafe entry name at offset 4"},
        {"dot", with({test::wrs3_entry_header(".", 0, 0)}), "unsafe entry name at offset 4"},
        {"dot dot", with({test::wrs3_entry_header("x..y", 0, 0)}), "unsafe entry name at offset 4"},
        {"packed over limit", with({test::wrs3_entry_header("p", 268'435'457, 1)}),
         "entry 'p' exceeds the 256 MiB resource limit"},
        {"packed empty only", with({test::wrs3_entry_header("e", 0, 5)}), "entry 'e' has inconsistent empty sizes"},
        {"unpacked empty only", with({test::wrs3_entry_header("e", 5, 0), Bytes(5, 0)}),
         "entry 'e' has inconsistent empty sizes"},
        {"data past end", with({test::wrs3_entry_header("d", 10, 10), Bytes(9, 0xFF)}),
         "truncated packed data for entry 'd'"},
        {"duplicate", with({good, {0xFF}, good, {0xFF}}), "duplicate entry name 'a'"},
        // A damaged header after a duplicate is reported first.
        {"damage beats duplicate", with({good, {0xFF}, good, {0xFF}, test::wrs3_entry_header("b/", 0, 0)}),
         "unsafe entry name at offset 86"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Every case overwrites the same file.
        const auto path = write("bad.wrs", c.bytes);
        expect_error([&] { list_resources(path); }, prefix(path) + c.message);
    }
}

TEST_F(ContainerTest, HighBytesAreAllowedInNames) {
    // Bytes above 0x7F pass the name rule.
    const auto path = write("high.wrs", test::write_wrs3({{"\xC3\xA7"
                                                           "ay.txt",
                                                           test::to_bytes("tea")}}));
    EXPECT_EQ(text(read_resource(path.native() + "::\xC3\xA7"
                                                 "ay.txt")),
              "tea");
}

TEST_F(ContainerTest, MemberPathErrors) {
    const auto path = write("kap.rvrel", test::write_wrs3({{"zovozevi.wmb", test::to_bytes("world")}}));
    const std::string container = path.native();
    const std::string bad_form = "expected archive::member with a safe flat member name";
    // An empty archive part, an empty member, a second "::" and a member containing ".." are
    // malformed; member lookup is case-sensitive, unlike the catalog.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"::zovozevi.wmb", bad_form},
        {container + "::", bad_form},
        {container + "::a::b", bad_form},
        {container + "::../x", bad_form},
        {container + "::ZOVOZEVI.WMB", "member not found"},
    };
    for (const auto& [resource_text, message_text] : cases) {
        // Named references because C++17 lambdas cannot capture structured bindings.
        const std::string& resource = resource_text;
        const std::string& message = message_text;
        SCOPED_TRACE(resource);
        expect_error([&] { read_resource(resource); }, "resource '" + resource + "': " + message);
    }
    EXPECT_EQ(text(read_resource(container + "::zovozevi.wmb")), "world");
}

TEST_F(ContainerTest, ContainerErrorsNameTheContainer) {
    const auto missing = dir_ / "missing.rvrel";
    // A missing container is reported under the container path, not the member path.
    expect_error([&] { read_resource(missing.native() + "::a"); }, prefix(missing) + "cannot open file");
    // A bad header after the member still refuses the whole container.
    Bytes bytes = test::write_wrs3({{"a", test::to_bytes("x")}});
    // Ten trailing bytes form a cut header, so even an earlier member is refused, and the offset
    // points at those bytes.
    test::append(bytes, Bytes(10, 1));
    const auto path = write("tail.wrs", bytes);
    expect_error([&] { read_resource(path.native() + "::a"); },
                 prefix(path) + "truncated entry header at offset " + std::to_string(bytes.size() - 10));
}

TEST_F(ContainerTest, LooseFiles) {
    // A single colon is not "::", so the path is a loose file.
    EXPECT_EQ(text(read_resource(write("a:b.txt", test::to_bytes("single colons")))), "single colons");
    EXPECT_TRUE(read_resource(write("empty.txt", {})).empty());
    expect_error([&] { read_resource(dir_ / "nope.txt"); }, prefix(dir_ / "nope.txt") + "cannot open file");
    expect_error([&] { read_resource(""); }, "resource '': empty path or embedded NUL");
    const std::string with_nul("a\0b", 3);
    EXPECT_THROW(read_resource(with_nul), std::runtime_error);  // its text holds the NUL, so what() stops there
    // A sparse file one byte over the limit is refused before it is read.
    const auto big = dir_ / "big.bin";
    write("big.bin", {});
    // 256 MiB + 1 bytes without writing them; the size alone is refused.
    std::filesystem::resize_file(big, 268'435'457);
    expect_error([&] { read_resource(big); }, prefix(big) + "loose file exceeds the 256 MiB resource limit");
    // A directory cannot be opened as a resource file.
    expect_error([&] { read_resource(dir_.path()); }, prefix(dir_.path()) + "cannot open file");
}

// A kept table serves every read while the container stays the file that
// was walked, and is walked again once the path names another file or the
// file was changed.
TEST_F(ContainerTest, KeptTablesFollowTheFileNotThePath) {
    // A settling time of zero treats every file as settled, so only a change of file causes a new
    // walk.
    detail::ContainerTables tables(std::chrono::nanoseconds(0));
    const auto path =
        write("kap.rvrel", test::write_wrs3({{"a", test::to_bytes("first")}, {"b", test::to_bytes("two")}}));
    // Opens the file each time, as a real read would, then asks for its table.
    auto table = [&] {
        detail::ResourceFile file(path);
        return tables.table(file, path);
    };
    const auto first = table();
    // The same kept table is handed back and the walk count stays at one.
    EXPECT_EQ(table(), first);
    EXPECT_EQ(tables.walks(), 1u);
    ASSERT_NE(first->find("b"), nullptr);
    EXPECT_EQ(first->find("b")->data_offset, first->entries()[1].data_offset);
    EXPECT_EQ(first->find("B"), nullptr) << "names stay case-sensitive";

    // Rewritten in place with another size.
    write("kap.rvrel", test::write_wrs3({{"a", test::to_bytes("first")}, {"c", test::to_bytes("three")}}));
    EXPECT_NE(table()->find("c"), nullptr);
    EXPECT_EQ(tables.walks(), 2u);
    // Replaced by a rename with a file of the same size.
    const auto other =
        write("other.rvrel", test::write_wrs3({{"a", test::to_bytes("first")}, {"d", test::to_bytes("three")}}));
    // Equal sizes mean the size alone cannot reveal the replacement.
    ASSERT_EQ(std::filesystem::file_size(other), std::filesystem::file_size(path));
    std::filesystem::rename(other, path);
    EXPECT_NE(table()->find("d"), nullptr);
    EXPECT_EQ(tables.walks(), 3u);

    // A walk that fails keeps nothing: the damage is reported again.
    write("kap.rvrel", test::to_bytes("WRS2"));
    // Twice, to show the failed walk left no table behind.
    for (int i = 0; i < 2; ++i)
        expect_error([&] { table(); }, prefix(path) + "unsupported archive signature (only WRS3 is supported)");

    // A file changed within the settling time is walked on every read.
    detail::ContainerTables settling;
    const auto fresh = write("fresh.rvrel", test::write_wrs3({{"a", test::to_bytes("x")}}));
    for (int i = 0; i < 2; ++i) {
        detail::ResourceFile file(fresh);
        settling.table(file, fresh);
    }
    EXPECT_EQ(settling.walks(), 2u);
}

// The reader through the program's tables: a settled container is walked
// once for all its members, and a rewrite of the same size is still seen.
TEST_F(ContainerTest, ReadsOfASettledContainerWalkItOnce) {
    const auto path =
        write("settled.rvrel", test::write_wrs3({{"a", test::to_bytes("one")}, {"b", test::to_bytes("two")}}));
    // Waits past the default settling time so the container counts as settled.
    std::this_thread::sleep_for(detail::ContainerTables::default_settle + std::chrono::milliseconds(200));
    // The program-wide tables are shared with other tests, so only the increase in walks is
    // checked.
    const auto before = detail::container_tables().walks();
    EXPECT_EQ(text(read_resource(path.native() + "::a")), "one");
    EXPECT_EQ(text(read_resource(path.native() + "::b")), "two");
    EXPECT_EQ(list_resources(path).size(), 2u);
    // A missing member is also answered from the kept table.
    expect_error([&] { read_resource(path.native() + "::c"); }, prefix(path.native() + "::c") + "member not found");
    // Three reads, one listing and one failed lookup cost a single walk.
    EXPECT_EQ(detail::container_tables().walks(), before + 1);

    const auto size = std::filesystem::file_size(path);
    // Same size, with member order and contents swapped.
    write("settled.rvrel", test::write_wrs3({{"b", test::to_bytes("uno")}, {"a", test::to_bytes("dos")}}));
    ASSERT_EQ(std::filesystem::file_size(path), size);
    EXPECT_EQ(text(read_resource(path.native() + "::a")), "dos");
    EXPECT_EQ(detail::container_tables().walks(), before + 2);
}

// Hand-made LZSS streams for the decoder's edge cases.
class LzssTest : public ::testing::Test {
protected:
    std::vector<std::uint8_t> unpack(const Bytes& packed, std::uint32_t size) {
        // The member name "m" and resource text "c::m" only shape the error messages.
        return detail::unpack_lzss(packed, size, "m", "c::m");
    }
};

TEST_F(LzssTest, StreamsThatDecode) {
    // A reference into the untouched ring yields spaces.
    EXPECT_EQ(text(unpack({0x00, 0x00, 0x02}, 5)), "     ");
    // Output completing inside a flag byte ignores the remaining bits.
    EXPECT_EQ(text(unpack({0xFF, 'a', 'b', 'c'}, 3)), "abc");
    // Literal "ab" then an overlapping reference to ring position 4078 of length 6.
    EXPECT_EQ(text(unpack({0x03, 'a', 'b', 0xEE, 0xF3}, 8)), "abababab");
    // Nine literals cross into a second flag byte.
    EXPECT_EQ(text(unpack({0xFF, '1', '2', '3', '4', '5', '6', '7', '8', 0x01, '9'}, 9)), "123456789");
    EXPECT_TRUE(unpack({}, 0).empty());
}

TEST_F(LzssTest, StreamErrors) {
    // In the reference case bytes 00 0F ask for 15 + 3 = 18 bytes against a size of 17; in the
    // trailing cases output is complete after one byte, so any further byte, literal or flag, is
    // refused.
    const std::vector<std::tuple<Bytes, std::uint32_t, std::string>> cases{
        {{}, 1, "truncated LZSS flags"},
        {{0xFF, '1', '2', '3', '4', '5', '6', '7', '8'}, 9, "truncated LZSS flags"},
        {{0x01}, 1, "truncated LZSS literal"},
        {{0x00, 0x00}, 3, "truncated LZSS reference"},
        {{0x00, 0x00, 0x0F}, 17, "LZSS reference exceeds decoded size"},
        {{0xFF, 'a', 'b'}, 1, "trailing LZSS data"},
        {{0xFF, 'a', 0xFF}, 1, "trailing LZSS data"},
    };
    for (const auto& row : cases) {
        const Bytes& packed = std::get<0>(row);
        const std::uint32_t size = std::get<1>(row);
        const std::string& message = std::get<2>(row);
        SCOPED_TRACE(message);
        expect_error([&] { unpack(packed, size); }, "resource 'c::m': " + message + " for entry 'm'");
    }
}

TEST(SafeName, Rules) {
    // A leading dot, high bytes and spaces are allowed; empty names, dot and double dot,
    // separators, colons, control bytes, DEL and an embedded NUL are not.
    for (const char* good : {"a", "a.b", ".hidden", "x.y.z", "\x80\xFF", "a b"})
        EXPECT_TRUE(detail::safe_name(good)) << good;
    for (const char* bad : {"", ".", "..", "a..b", "a/b", "a:b", "a\\b", "\t", "a\x7F"})
        EXPECT_FALSE(detail::safe_name(bad)) << bad;
    EXPECT_FALSE(detail::safe_name(std::string_view("a\0b", 3)));
}

}  // namespace
}  // namespace vrel::assets
