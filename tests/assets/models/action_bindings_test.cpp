/*
 * Tests for the entity action binding tables and for resolving and applying bindings. The first
 * test checks the tables' shape: bindings are sorted by action, the counts of distinct actions,
 * given rows and mesh rows are fixed, and every action named in a side table is present in
 * bindings. The other tests resolve actions under source profiles and flag words with
 * resolve_entity_binding, copy the results into Resolved to compare them, and apply them to a
 * WorldEntity with apply_entity_binding.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "assets/action_binding_tables.hpp"
#include "assets/action_bindings.hpp"

namespace vrel::test {
namespace {

using assets::SourceProfile;
using namespace assets::detail;

// Wraps seven profile bytes in a SourceProfile; profile({}) gives all zeros.
SourceProfile profile(std::array<std::uint8_t, 7> s) {
    return SourceProfile{s};
}

TEST(ActionBindingTables, ShapesHold) {
    // The comparison is strict less-than, so several rows may share an action; distinct actions
    // are counted separately below.
    EXPECT_TRUE(std::is_sorted(bindings.begin(), bindings.end(),
                               [](const BindingRow& a, const BindingRow& b) { return a.action < b.action; }));
    std::set<std::string_view> actions;
    for (const auto& row : bindings) actions.insert(row.action);
    EXPECT_EQ(actions.size(), 319u);
    const auto given =
        std::count_if(bindings.begin(), bindings.end(), [](const BindingRow& r) { return r.data == RowData::given; });
    EXPECT_EQ(given, 14);
    std::size_t meshes = 0;
    for (const auto& row : bindings)
        if (!row.mesh.empty()) {
            ++meshes;
            // Rows that carry a mesh file appear only under SHM_ actions.
            EXPECT_TRUE(row.action.starts_with("SHM_")) << row.action;
        }
    EXPECT_EQ(meshes, 15u);
    // Every action in the profile, variant, appearance and material-before-wait tables must also
    // appear in bindings.
    for (const auto& p : profile_bindings) EXPECT_TRUE(actions.count(p.action)) << p.action;
    for (const auto& v : variants) EXPECT_TRUE(actions.count(v.action)) << v.action;
    for (const auto& a : appearances) EXPECT_TRUE(actions.count(a.action)) << a.action;
    for (const auto& a : material_before_wait_actions) EXPECT_TRUE(actions.count(a)) << a;
}

// Resolved fields held as std::string, so they can be compared and printed.
struct Resolved {
    std::string model, mesh, texture, material;
    std::uint32_t set, clear;
    std::string note;
};

Resolved resolve(std::string_view action, std::uint32_t flags, const SourceProfile& p) {
    const auto b = resolve_entity_binding(action, flags, p);
    return {std::string(b.model), std::string(b.mesh), std::string(b.texture), std::string(b.material),
            b.flags_set,          b.flags_clear,       std::string(b.note)};
}

TEST(ActionBindings, ProfileRowsVariantsAndTellingRows) {
    const auto zero = profile({0, 0, 0, 0, 0, 0, 0});
    const std::string note16 = std::string(binding_notes[15]);
    struct Case {
        std::string what;
        std::string_view action;
        std::uint32_t flags;
        SourceProfile p;
        std::string texture, material, model;
        std::uint32_t set;
    };
    // The shark drops its texture only under profile {2, 1, 3, 0, 0, 1, 0}, and any single Bloom,
    // MTQ, CGM or SHQ byte keeps it. Water gains its material only when SHQ is 1. With flags 0x6,
    // can_agac3 takes the can_agac2 texture. Turbo flags 7 and 2 pick different models.
    const std::vector<Case> cases = {
        {"shark under the profile row", "fish_m_shark2a", 0, profile({2, 1, 3, 0, 0, 1, 0}), "", "Mtl_bal_kopek", "",
         0x200},
        {"shark with Bloom 1", "fish_m_shark2a", 0, profile({0, 0, 0, 0, 0, 0, 1}), "MTI_bal_kopek_tex",
         "Mtl_bal_kopek", "", 0x200},
        {"shark with MTQ 2", "fish_m_shark2a", 0, profile({0, 2, 0, 0, 0, 0, 0}), "MTI_bal_kopek_tex", "Mtl_bal_kopek",
         "", 0x200},
        {"shark with CGM 1", "fish_m_shark2a", 0, profile({0, 0, 0, 1, 0, 0, 0}), "MTI_bal_kopek_tex", "Mtl_bal_kopek",
         "", 0x200},
        {"shark with SHQ 1", "fish_m_shark2a", 0, profile({0, 0, 0, 0, 1, 0, 0}), "MTI_bal_kopek_tex", "Mtl_bal_kopek",
         "", 0x200},
        {"water under SHQ 0", "water_yeni", 0, profile({0, 1, 0, 0, 0, 0, 0}), "MTI_denz_tex", "", "", 0},
        {"water under SHQ 1", "water_yeni", 0, profile({0, 0, 0, 0, 1, 0, 0}), "MTI_denz_tex", "mtl_denizwater", "", 0},
        {"tree variant tried in order", "can_agac3", 0x6, zero, "MTI_can_agac2_tex", "Mtl_agaclar", "", 0},
        {"tree without variant", "can_agac1", 0x100, zero, "", "Mtl_agaclar", "", 0x200},
        {"turbo red", "GMA_turbo", 7, zero, "", "Mtl_turbo", "MTM_turbo_red", 0x200},
        {"turbo blue", "GMA_turbo", 2, zero, "", "Mtl_turbo", "MTM_turbo_blue", 0x200},
        {"mesh row", "SHM_anayol", 0, zero, "MTI_ana_yol_tex", "Mtl_SH_anayol", "", 0},
    };
    for (const auto& c : cases) {
        const auto r = resolve(c.action, c.flags, c.p);
        EXPECT_EQ(r.texture, c.texture) << c.what;
        EXPECT_EQ(r.model, c.model) << c.what;
        if (c.action != "can_agac3") {
            EXPECT_EQ(r.material, c.material) << c.what;
            EXPECT_EQ(r.set, c.set) << c.what;
        }
    }
    // Under an all-zero profile the shark still carries note index 15.
    EXPECT_EQ(resolve("fish_m_shark2a", 0, zero).note, note16);
    EXPECT_EQ(resolve("SHM_anayol", 0, zero).mesh, "sh_ay.rvrel");
    // aracgovde both sets and clears flags, and the two masks are reported separately.
    const auto car = resolve("aracgovde", 0, zero);
    EXPECT_EQ(car.set, 0x100u);
    EXPECT_EQ(car.clear, 0x4000000u);
    EXPECT_EQ(car.note, std::string(binding_notes[11]));
}

TEST(ActionBindings, UnknownActionsFailAndEmptyActionsBindNothing) {
    const auto zero = profile({});
    // Matching is exact: a different letter case or a trailing space does not match GMA_turbo, and
    // the error quotes the action as given.
    for (std::string_view action : {"gma_turbo", "GMA_TURBO", "nothing", "GMA_turbo "}) {
        try {
            resolve_entity_binding(action, 0, zero);
            ADD_FAILURE() << action;
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), "WMB7 world: unrecovered entity action '" + std::string(action) + "'");
        }
    }
    // An empty action is not an error; it binds nothing, even with 0xFFFF flags.
    const auto none = resolve("", 0xFFFF, zero);
    EXPECT_EQ(none.set, 0u);
    EXPECT_TRUE(none.material.empty());
    assets::WorldEntity e;
    e.alpha = 50;
    // Applying the empty binding leaves an alpha of 50 in place and adds no ambient override and
    // no material.
    apply_entity_binding(e, resolve_entity_binding("", 0, zero));
    EXPECT_EQ(e.alpha, 50.0f);
    EXPECT_FALSE(e.ambient_override);
    EXPECT_TRUE(e.material_before_wait.empty());
}

TEST(ActionBindings, AppearanceAndMaterialBeforeWait) {
    const auto zero = profile({});
    // Builds an entity with only its action set, resolves it with that entity's flags and applies
    // the result.
    auto applied = [&](std::string action) {
        assets::WorldEntity e;
        e.action = std::move(action);
        apply_entity_binding(e, resolve_entity_binding(e.action, e.flags, zero));
        return e;
    };
    auto ghost = applied("vrel_ghost_arac");
    EXPECT_EQ(ghost.alpha, 0.0f);
    EXPECT_FALSE(ghost.ambient_override);
    auto tree = applied("can_agac5");
    EXPECT_EQ(tree.alpha, 50.0f);
    EXPECT_EQ(tree.ambient_override, -42.0f);
    EXPECT_FALSE(tree.albedo_override);
    auto plane = applied("GMA_ag_plane1");
    EXPECT_EQ(plane.alpha, 100.0f);
    // The binding's set and clear masks are copied onto the entity, while material_before_wait
    // stays empty for the plane.
    EXPECT_EQ(plane.flags_set, 0x200u);
    EXPECT_EQ(plane.flags_clear, 0x40400u);
    EXPECT_TRUE(plane.material_before_wait.empty());
    // GMA_anadolu gets a material-before-wait value, and SHM_anayol's value matches the material
    // of its mesh row.
    EXPECT_EQ(applied("GMA_anadolu").material_before_wait, "mat_multi_anadolu");
    EXPECT_EQ(applied("SHM_anayol").material_before_wait, "Mtl_SH_anayol");
}

}  // namespace
}  // namespace vrel::test
