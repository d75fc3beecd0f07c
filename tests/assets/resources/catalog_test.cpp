/*
 * Exercises resolve_resources, which maps each referenced name to a loose file or a container
 * member in the directory of the input path, and the source-alias table that rewrites names by the
 * source profile. The CatalogTest fixture writes WRS3 containers and loose files into a temporary
 * directory, and where() resolves one name and returns its path relative to that directory. The
 * tests pin which copy wins when a name occurs in several places, how selector digits in container
 * names are matched against the profile, how rca files follow bloom, which inputs are refused, and
 * how alias rows are shaped and chosen.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "assets/resource_catalog.hpp"
#include "assets/source_aliases.hpp"
#include "expect_error.hpp"
#include "support/assets/wrs3_writer.hpp"
#include "support/temp_dir.hpp"

namespace vrel::assets {
namespace {

using test::Bytes;

using test::expect_error;

// Sets only the three quality selectors and bloom; the other selectors keep the
// default-constructed profile's values.
SourceProfile profile(std::uint8_t atq, std::uint8_t mtq, std::uint8_t stq, std::uint8_t bloom = 0) {
    SourceProfile p;
    p[SourceSelector::atq] = atq;
    p[SourceSelector::mtq] = mtq;
    p[SourceSelector::stq] = stq;
    p[SourceSelector::bloom] = bloom;
    return p;
}

// A temporary game data directory with containers and loose files.
class CatalogTest : public ::testing::Test {
protected:
    void container(const std::string& name, std::vector<std::string> members) {
        std::vector<test::ContainerMember> list;
        // Each member's content is the text "container/member", so every member's bytes differ.
        for (auto& member : members) list.push_back({member, test::to_bytes(name + "/" + member)});
        write(name, test::write_wrs3(list));
    }
    void write(const std::string& name, const Bytes& bytes) {
        test::write_file(dir_ / name, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    }
    void loose(const std::string& name) { write(name, test::to_bytes("loose " + name)); }

    // Where `name` resolves, as text relative to the directory ("file" or "container::member").
    std::string where(std::string_view name, const SourceProfile& p = {},
                      const std::string& from = "kaynak_kap.rvrel") {
        const std::string_view names[] = {name};
        // The results come back in the order of the names; the fixture always passes one name and
        // reads element 0.
        const auto paths = resolve_resources(dir_ / from, names, p);
        // Strips the directory and the one separator after it, so a member comes back as
        // "kaynak_snd.wrs::shared.tga".
        return paths.at(0).native().substr(dir_.path().native().size() + 1);
    }
    // Full path of the main container, for tests that call resolve_resources directly.
    std::string kap() { return (dir_ / "kaynak_kap.rvrel").native(); }

    test::TempDir dir_{"catalog"};
};

TEST_F(CatalogTest, PrecedenceOfLooseFilesAndContainerKinds) {
    container("kaynak_kap.rvrel", {"zovozevi.wmb", "shared.tga", "only_kap.bmp", "Mixed.TGA"});
    container("kaynak_snd.wrs", {"shared.tga", "motor.ogg"});
    container("vrel.rvrel", {"motor.ogg"});
    // A loose copy of a name that kaynak_kap.rvrel also holds.
    loose("zovozevi.wmb");

    EXPECT_EQ(where("zovozevi.wmb"), "zovozevi.wmb");                    // loose beats containers
    EXPECT_EQ(where("shared.tga"), "kaynak_snd.wrs::shared.tga");        // kaynak_snd before kaynak_kap
    EXPECT_EQ(where("motor.ogg"), "vrel.rvrel::motor.ogg");              // vrel before everything
    EXPECT_EQ(where("ONLY_KAP.BMP"), "kaynak_kap.rvrel::only_kap.bmp");  // case-insensitive lookup
    EXPECT_EQ(where("mixed.tga"), "kaynak_kap.rvrel::Mixed.TGA");        // the member keeps its case
    // The input path may be a member of the main container.
    EXPECT_EQ(where("motor.ogg", {}, "kaynak_kap.rvrel::zovozevi.wmb"), "vrel.rvrel::motor.ogg");
    // The error quotes the name as it was referenced, case included.
    expect_error([&] { where("Missing.Name"); }, "WMB7 world: missing original resource 'Missing.Name'");
}

TEST_F(CatalogTest, SelectorContainers) {
    container("kaynak_kap.rvrel", {"base.dds"});
    container("kaynak_atq1.wrs", {"skin.dds", "both.dds"});
    // Same selector and digit as kaynak_atq1.wrs with another stem case and extension; both are
    // treated as ATQ 1 containers.
    container("KAYNAK_ATQ1.rvrel", {"skin.dds", "upper.dds"});
    container("kaynak_atq2.wrs", {"skin2.dds"});
    // A stem with no digit and one with two digits match no selector value, so their members stay
    // hidden below.
    container("kaynak_atq.wrs", {"nodigit.dds"});
    container("kaynak_atq11.wrs", {"twodigits.dds"});
    // An STQ 0 container stays hidden even with stq at 0, so a zero selector value reads no
    // container of that kind.
    container("kaynak_stq0.wrs", {"stq0.dds"});
    container("kaynak_stq2.wrs", {"stq2.dds", "both.dds"});
    container("kaynak_mtq1.wrs", {"mtq1.dds", "both.dds"});

    // Both ATQ 1 containers are read, in path order ("KAYNAK..." sorts first).
    EXPECT_EQ(where("skin.dds", profile(1, 0, 0)), "KAYNAK_ATQ1.rvrel::skin.dds");
    EXPECT_EQ(where("upper.dds", profile(1, 0, 0)), "KAYNAK_ATQ1.rvrel::upper.dds");
    // ATQ before STQ before MTQ.
    EXPECT_EQ(where("both.dds", profile(1, 1, 2)), "kaynak_atq1.wrs::both.dds");
    // With atq 0 the ATQ container is skipped, and STQ 2 outranks MTQ 1.
    EXPECT_EQ(where("both.dds", profile(0, 1, 2)), "kaynak_stq2.wrs::both.dds");
    EXPECT_EQ(where("both.dds", profile(0, 1, 0)), "kaynak_mtq1.wrs::both.dds");

    struct Hidden {
        const char* name;
        SourceProfile p;
    };
    // Each row names a member whose container does not match the profile: another digit, no digit,
    // two digits, a zero value, or a different value.
    for (const auto& hidden : std::vector<Hidden>{{"skin2.dds", profile(1, 0, 0)},
                                                  {"nodigit.dds", profile(0, 0, 0)},
                                                  {"twodigits.dds", profile(1, 0, 0)},
                                                  {"stq0.dds", profile(0, 0, 0)},
                                                  {"stq2.dds", profile(0, 0, 1)}}) {
        SCOPED_TRACE(hidden.name);
        expect_error([&] { where(hidden.name, hidden.p); },
                     std::string("WMB7 world: missing original resource '") + hidden.name + "'");
    }
    // Skipped candidates are not loose files either.
    expect_error([&] { where("kaynak_atq2.wrs", profile(1, 0, 0)); },
                 "WMB7 world: missing original resource 'kaynak_atq2.wrs'");
    // The same member becomes visible once the STQ value equals the container's digit.
    EXPECT_EQ(where("stq2.dds", profile(0, 0, 2)), "kaynak_stq2.wrs::stq2.dds");
}

TEST_F(CatalogTest, GammaFilesFollowBloom) {
    container("kaynak_kap.rvrel", {"a.txt"});
    // rca0 is visible only with bloom 0 and rca1 only with bloom 1.
    loose("rca0.rvrel");
    loose("rca1.rvrel");
    // rca2.wrs carries the signature but its digit makes it neither a container nor a loose file,
    // while rca3.wrs lacks the signature and stays a loose file.
    container("rca2.wrs", {"rca2member.txt"});
    loose("rca3.wrs");
    EXPECT_EQ(where("rca1.rvrel", profile(0, 0, 0, 1)), "rca1.rvrel");
    expect_error([&] { where("rca0.rvrel", profile(0, 0, 0, 1)); },
                 "WMB7 world: missing original resource 'rca0.rvrel'");
    EXPECT_EQ(where("rca0.rvrel", profile(0, 0, 0, 0)), "rca0.rvrel");
    // Another digit: ignored as a container, a loose file without the signature.
    expect_error([&] { where("rca2member.txt"); }, "WMB7 world: missing original resource 'rca2member.txt'");
    expect_error([&] { where("rca2.wrs"); }, "WMB7 world: missing original resource 'rca2.wrs'");
    EXPECT_EQ(where("rca3.wrs"), "rca3.wrs");
}

// With bloom 1, rca1.wrs is read as a container, yet a name it shares with kaynak_kap.rvrel still
// resolves to kaynak_kap.rvrel.
TEST_F(CatalogTest, GammaContainerIsKindSeven) {
    container("kaynak_kap.rvrel", {"x.txt"});
    container("rca1.wrs", {"x.txt", "gamma.bin"});
    EXPECT_EQ(where("gamma.bin", profile(0, 0, 0, 1)), "rca1.wrs::gamma.bin");
    EXPECT_EQ(where("x.txt", profile(0, 0, 0, 1)), "kaynak_kap.rvrel::x.txt");
}

TEST_F(CatalogTest, UnknownStemsAndFakeContainers) {
    container("kaynak_kap.rvrel", {"shared.txt"});
    container("extra.wrs", {"shared.txt", "extra_only.txt"});
    // Starts with "PK" rather than the WRS3 signature.
    write("notreally.wrs", test::to_bytes("PK not a container"));
    // An unknown stem is read only when the input path names it, and after all others.
    expect_error([&] { where("extra_only.txt"); }, "WMB7 world: missing original resource 'extra_only.txt'");
    EXPECT_EQ(where("extra_only.txt", {}, "extra.wrs"), "extra.wrs::extra_only.txt");
    // Even when named by the input path, the unknown stem ranks after kaynak_kap.rvrel for a
    // shared name.
    EXPECT_EQ(where("shared.txt", {}, "extra.wrs"), "kaynak_kap.rvrel::shared.txt");
    // A .wrs without the signature is a loose file under its own name.
    EXPECT_EQ(where("NotReally.WRS"), "notreally.wrs");
}

TEST_F(CatalogTest, LooseNamesDifferingInCaseFirstInPathOrderWins) {
    container("kaynak_kap.rvrel", {});
    loose("Sky.tga");
    loose("sky.tga");
    // Both loose files match case-insensitively; "Sky.tga" sorts before "sky.tga" byte-wise and
    // wins.
    EXPECT_EQ(where("SKY.TGA"), "Sky.tga");
}

TEST_F(CatalogTest, Failures) {
    container("kaynak_kap.rvrel", {"a.txt"});
    const std::string_view names[] = {"a.txt"};
    for (std::size_t selector = 0; selector < 7; ++selector) {
        SourceProfile p;
        // One past the limit of each selector in turn; every one is refused with the same message.
        p[selector] = static_cast<std::uint8_t>(source_selector_limits[selector] + 1);
        expect_error([&] { resolve_resources(kap(), names, p); }, "WMB7 world: invalid source profile");
    }
    // Empty, a lone dot, a double dot, a separator, a drive colon and a backslash are all refused.
    for (std::string_view bad : {"", ".", "a..b", "dir/a.txt", "c:a.txt", "a\\b"}) {
        expect_error([&] { where(bad); }, "WMB7 world: unsafe referenced resource name");
    }
    // A short neighbouring container candidate.
    write("kaynak_snd.wrs", test::to_bytes("WR"));
    expect_error([&] { where("a.txt"); }, "WMB7 world: cannot read neighboring resource header");
}

TEST_F(CatalogTest, DamagedContainerEndsTheCatalog) {
    container("kaynak_kap.rvrel", {"a.txt"});
    Bytes bad = test::to_bytes("WRS3");
    // Signature plus 16 bytes of 1 is shorter than a 40-byte entry header, so the walk fails at
    // offset 4 and the error names the container file, without the world prefix.
    bad.resize(20, 1);
    write("kaynak_snd.wrs", bad);
    expect_error([&] { where("a.txt"); },
                 "resource '" + (dir_ / "kaynak_snd.wrs").native() + "': truncated entry header at offset 4");
}

TEST_F(CatalogTest, AliasesResolveThroughTheCatalog) {
    container("kaynak_kap.rvrel", {"bos_32_32.bmp", "beton_txr1.dds", "bos.wmb"});
    container("kaynak_atq2.wrs", {"C_skin_altin_1024.dds"});
    container("kaynak_stq3.wrs", {"SH_beton_2.dds"});
    // With the zero profile the alias picks its first variant from kaynak_kap.rvrel; with stq 3 it
    // picks the STQ 3 variant from its own container.
    EXPECT_EQ(where("SHI_beton"), "kaynak_kap.rvrel::bos_32_32.bmp");
    EXPECT_EQ(where("SHI_beton", profile(0, 0, 3)), "kaynak_stq3.wrs::SH_beton_2.dds");
    EXPECT_EQ(where("MTI_beton_tex", profile(0, 1, 0)), "kaynak_kap.rvrel::beton_txr1.dds");
    EXPECT_EQ(where("C_skin_altin_img", profile(2, 0, 0)), "kaynak_atq2.wrs::C_skin_altin_1024.dds");
    EXPECT_EQ(where("levelname_menu"), "kaynak_kap.rvrel::bos.wmb");
    // Upper-case file name finds the lower-case key; an alias key in another case is no alias.
    EXPECT_EQ(where("BOS.WMB"), "kaynak_kap.rvrel::bos.wmb");
    // Alias keys match case-sensitively, so this upper-case key is looked up as a plain name and
    // is not found.
    expect_error([&] { where("LEVELNAME_MENU"); }, "WMB7 world: missing original resource 'LEVELNAME_MENU'");
}

TEST(SourceAliases, TableShape) {
    std::array<int, 4> per_axis{};
    for (std::size_t i = 0; i < detail::source_aliases.size(); ++i) {
        const auto& row = detail::source_aliases[i];
        ASSERT_GE(row.axis, 0);
        ASSERT_LE(row.axis, 3);
        ++per_axis[row.axis];
        // Keys must be strictly ascending, which also rules out duplicate keys.
        if (i > 0) EXPECT_LT(detail::source_aliases[i - 1].key, row.key);
        // Axis 0 rows use one variant, axis 3 rows four, the others three; every unused slot must
        // be empty and every used slot filled.
        const std::size_t used = row.axis == 0 ? 1 : row.axis == 3 ? 4 : 3;
        for (std::size_t v = 0; v < 4; ++v) EXPECT_EQ(row.variants[v].empty(), v >= used) << row.key;
    }
    // Row counts per axis 0 to 3; adding or removing a row changes these.
    EXPECT_EQ(per_axis, (std::array<int, 4>{266, 30, 360, 16}));
}

TEST(SourceAliases, Lookups) {
    const std::vector<std::tuple<const char*, SourceProfile, const char*>> cases{
        {"SHI_beton", profile(0, 0, 0), "bos_32_32.bmp"},
        {"SHI_beton", profile(0, 0, 3), "SH_beton_2.dds"},
        {"MTI_beton_tex", profile(0, 1, 0), "beton_txr1.dds"},
        {"C_skin_altin_img", profile(2, 0, 0), "C_skin_altin_1024.dds"},
        {"MTM_FOTO", profile(0, 0, 0), "FOTO_b.mdl"},
        {"MTM_SARMA", profile(0, 0, 0), "SARMA_a.mdl"},
        {"bcube07_bmap", profile(0, 0, 0), "skycube7_128+6.tga"},
        {"robot_adim_3_wav", profile(0, 0, 0), "robot_adim_3.ogg"},
        {"SMPI_devam1", profile(0, 0, 0), "GS_yukle_ok1.tga"},
        {"tl11_elmeaveSprite", profile(0, 2, 0), "elm_2.dds"},
        {"C_lastik_tex_img", profile(1, 0, 0), "C_lastik_tex_256.dds"},
        {"not_an_alias.tga", profile(2, 2, 3), "not_an_alias.tga"},
        {"shi_beton", profile(0, 0, 3), "shi_beton"},
    };
    for (const auto& [name, p, expected] : cases) EXPECT_EQ(detail::resolve_source_name(name, p), expected) << name;
    expect_error([] { detail::resolve_source_name("a/b", {}); }, "WMB7 world: unsafe referenced resource name");
}

TEST(SourceAliases, DamagedRows) {
    // Axis 4 is out of range, the empty middle variant is a gap, and "../a.tga" breaks the
    // flat-name rule.
    const std::array<detail::SourceAlias, 3> table{{
        {"bad_axis", 4, {"a.tga"}},
        {"empty_variant", 1, {"a.tga", "", "c.tga"}},
        {"unsafe_variant", 0, {"../a.tga"}},
    }};
    expect_error([&] { detail::resolve_source_name_in(table, "bad_axis", {}); },
                 "WMB7 world: invalid authored source alias axis");
    // Axis 1 follows the atq value: atq 1 selects the empty second variant and fails.
    expect_error([&] { detail::resolve_source_name_in(table, "empty_variant", profile(1, 0, 0)); },
                 "WMB7 world: missing source alias definition 'empty_variant'");
    // An unsafe variant is reported as a missing definition, the same as an empty one.
    expect_error([&] { detail::resolve_source_name_in(table, "unsafe_variant", {}); },
                 "WMB7 world: missing source alias definition 'unsafe_variant'");
    // With atq 2 the third variant is chosen, so the empty second slot is never read.
    EXPECT_EQ(detail::resolve_source_name_in(table, "empty_variant", profile(2, 0, 0)), "c.tga");
}

}  // namespace
}  // namespace vrel::assets
