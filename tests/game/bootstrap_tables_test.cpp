/*
 * Checks the constant tables the game starts from: sound aliases and their catalog files, the
 * component rows that fill ComponentIds, bootstrap aliases resolvable under each MTQ selector, the
 * spawn point, and the profile values derived from seven source selectors. Each test reads the
 * tables directly or through one lookup call, with no shared state between tests.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <set>
#include <stdexcept>
#include <string>

#include "assets/resource_catalog.hpp"
#include "game/bootstrap_profile.hpp"
#include "game/bootstrap_tables.hpp"
#include "game/sound_aliases.hpp"

namespace vrel::game {
namespace {

using assets::SourceProfile;
using physics::Var;

TEST(GameTables, SoundAliasesAreUniqueAndNameCatalogFiles) {
    // A set keeps only distinct aliases, so its size counts them without repeats.
    std::set<std::string_view> seen(sound_aliases.begin(), sound_aliases.end());
    EXPECT_EQ(seen.size(), 53u);
    EXPECT_EQ(sound_aliases.front(), "nitro_start_wav");
    EXPECT_EQ(sound_aliases.back(), "turboal_ses_wav");
    for (const auto alias : sound_aliases) {
        const auto file = sound_alias_file(alias);
        // A name missing from the alias table comes back unchanged, so inequality means the
        // catalog knows it.
        EXPECT_NE(file, alias) << alias << " is not in the catalog's alias table";
        EXPECT_FALSE(file.empty()) << alias;
    }
    EXPECT_EQ(sound_alias_file("nitro_start_wav"), "nitro_start.ogg");
    // Every motor alias must be one of the general sound aliases.
    for (const auto alias : motor_sound_aliases) EXPECT_TRUE(seen.contains(alias)) << alias;
}

TEST(GameTables, ComponentRowsFillComponentIdsInOrder) {
    std::set<std::string_view> actions;
    std::set<std::string_view> bindings;
    ComponentIds ids;
    for (std::uint32_t i = 0; i < components.size(); ++i) {
        const auto& row = components[i];
        actions.insert(row.action);
        bindings.insert(row.binding);
        EXPECT_EQ(row.binding.substr(0, 2), "p_") << row.binding;
        // Alpha is either the keep_alpha marker or a percentage from 0 to 100.
        EXPECT_TRUE(row.alpha == keep_alpha || (row.alpha >= 0 && row.alpha <= 100)) << row.action;
        // Each row's slot is a pointer to a ComponentIds member, which receives the row's index.
        ids.*row.slot = i;
    }
    // The counts of distinct actions and bindings must both equal component_count.
    EXPECT_EQ(actions.size(), component_count);
    EXPECT_EQ(bindings.size(), component_count);

    // Row i writes the i-th entity slot of ComponentIds.
    std::array<std::uint32_t, component_count> slots{};
    // Reads ComponentIds as component_count consecutive uint32_t values, so the check below holds
    // only while its members are exactly those slots in row order.
    std::memcpy(slots.data(), &ids, sizeof slots);
    for (std::uint32_t i = 0; i < component_count; ++i) EXPECT_EQ(slots[i], i) << components[i].binding;

    EXPECT_EQ(components.front().action, "aracgovde");
    EXPECT_EQ(components.front().clear_bits, flag_triangle_collision);
    EXPECT_EQ(components.back().action, "GMA_zamanlama");
}

TEST(GameTables, BootstrapAliasesResolveToLeafSpritesMorphsAndTurboColours) {
    EXPECT_EQ(bootstrap_aliases.size(), 13u);
    EXPECT_EQ(bootstrap_alias(BootstrapAlias::timer_morph), "MTM_zamanlama");
    EXPECT_EQ(bootstrap_alias(BootstrapAlias::interior_glass), "C_iconcam_model");
    EXPECT_EQ(bootstrap_alias(turbo_colours[0].morph), "MTM_turbo_red");
    EXPECT_EQ(bootstrap_alias(turbo_colours[1].morph), "MTM_turbo_blue");
    EXPECT_EQ(bootstrap_alias(turbo_colours[2].morph), "MTM_turbo_green");
    // The source spells one leaf sprite "elmeave"; the names stay as the catalog has them.
    for (std::size_t i = 0; i < leaf_sprite_alias_count; ++i)
        EXPECT_NE(bootstrap_aliases[i].find("eaveSprite"), std::string_view::npos) << bootstrap_aliases[i];
    // For MTQ 0, 1 and 2, with every other selector left at its default, every alias must resolve
    // to a different name.
    for (std::uint8_t mtq = 0; mtq <= 2; ++mtq) {
        SourceProfile profile;
        profile[assets::SourceSelector::mtq] = mtq;
        for (const auto alias : bootstrap_aliases)
            EXPECT_NE(assets::detail::resolve_source_name(alias, profile), alias) << alias;
    }
}

TEST(GameTables, SpawnPointIsTheStatedPositionAndAngles) {
    // Each expected value is a raw integer over 1024, for example -53.76953125 = -55060 / 1024, so
    // the doubles compare exactly.
    EXPECT_DOUBLE_EQ(spawn_position.x.to_double(), 27685.279296875);
    EXPECT_DOUBLE_EQ(spawn_position.y.to_double(), -32348.587890625);
    EXPECT_DOUBLE_EQ(spawn_position.z.to_double(), -53.76953125);
    EXPECT_DOUBLE_EQ(spawn_angles.x.to_double(), 79.984375);
    EXPECT_DOUBLE_EQ(spawn_angles.y.to_double(), 1.2275390625);
    EXPECT_DOUBLE_EQ(spawn_angles.z.to_double(), -0.037109375);
}

// Selectors in the order ATQ, MTQ, STQ, CGM, SHQ, ANO, Bloom.
struct ProfileCase {
    std::array<std::uint8_t, 7> selectors;
    std::int32_t particle_count;
    std::int32_t anisotropy;
    std::int32_t bloom;
    std::int32_t clip_far;
};

TEST(GameTables, ProfileValuesFollowTheSelectors) {
    // Raw values with 1024 per unit: CGM 1 alone gives particle count 1024 and clip_far 115200000,
    // while SHQ 2, MTQ 2 or Bloom 1 alone each give particle count 2048.
    const ProfileCase cases[] = {
        {{0, 0, 0, 0, 0, 0, 0}, 0, 0, 0, 56320000},        {{0, 0, 0, 1, 0, 0, 0}, 1024, 0, 0, 115200000},
        {{0, 0, 0, 0, 1, 0, 0}, 1024, 0, 0, 56320000},     {{0, 0, 0, 0, 2, 0, 0}, 2048, 0, 0, 56320000},
        {{0, 2, 0, 0, 0, 0, 0}, 2048, 0, 0, 56320000},     {{0, 0, 0, 0, 0, 0, 1}, 2048, 0, 1024, 56320000},
        {{0, 0, 0, 2, 0, 1, 0}, 1024, 2048, 0, 286720000}, {{2, 1, 3, 3, 1, 1, 1}, 2048, 2048, 1024, 286720000},
    };
    for (const auto& c : cases) {
        SourceProfile profile;
        profile.selectors = c.selectors;
        const auto values = source_profile_values(profile);
        SCOPED_TRACE(::testing::PrintToString(c.selectors));
        EXPECT_EQ(values.particle_count.raw(), c.particle_count);
        EXPECT_EQ(values.d3d_anisotropy.raw(), c.anisotropy);
        EXPECT_EQ(values.bloom_aktif.raw(), c.bloom);
        EXPECT_EQ(values.camera_clip_far.raw(), c.clip_far);
    }

    // CGM 4 is one past the range the lookup accepts.
    SourceProfile bad;
    bad[assets::SourceSelector::cgm] = 4;
    try {
        source_profile_values(bad);
        FAIL() << "CGM 4 accepted";
    } catch (const std::out_of_range& error) {
        // The expected text is what libstdc++'s std::array::at reports, so this check depends on
        // that library.
        EXPECT_STREQ(error.what(), "array::at: __n (which is 4) >= _Nm (which is 4)");
    }
}

}  // namespace
}  // namespace vrel::game
