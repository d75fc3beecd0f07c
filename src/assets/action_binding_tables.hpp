/*
 * Declares the constant tables behind entity action bindings. A base table holds one row per
 * action and is sorted for bisection. Profile rows replace a base row when every masked selector
 * value is accepted, and flag variants swap the model or texture. Appearance rows carry per-action
 * alpha, ambient and albedo, and a list names the actions whose entity keeps the bound material
 * before waiting.
 */
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "assets/source_material_tables.hpp"

namespace vrel::assets::detail {

struct BindingRow {
    std::string_view action;
    std::string_view model;
    std::string_view mesh;
    std::string_view texture;
    std::string_view material;
    std::uint32_t flags_set = 0;
    std::uint32_t flags_clear = 0;
    std::string_view note;
    RowData data = RowData::given;
};

// Selector masks in profile order ATQ, MTQ, STQ, CGM, SHQ, Bloom: bit v accepts selector value v.
struct ProfileBindingRow {
    // For example, mask 0b0110 in position 2 accepts STQ values 1 and 2 only.
    std::array<std::uint32_t, 6> masks{};
    std::string_view action;
    std::string_view model;
    std::string_view mesh;
    std::string_view texture;
    std::string_view material;
    std::uint32_t flags_set = 0;
    std::uint32_t flags_clear = 0;
    std::string_view note;
};

// A variant applies when the entity flags masked with mask equal value; its empty model or texture
// leaves the bound one unchanged.
struct VariantRow {
    std::string_view action;
    std::uint32_t mask = 0;
    std::uint32_t value = 0;
    std::string_view model;
    std::string_view texture;
};

// An unset alpha leaves the entity's alpha as it is, while an unset ambient or albedo clears that
// override.
struct AppearanceRow {
    std::string_view action;
    std::optional<float> alpha;
    std::optional<float> ambient;
    std::optional<float> albedo;
};

inline constexpr std::size_t binding_count = 319;

extern const std::array<std::string_view, 17> binding_notes;
// Sorted by action in byte order: the lookup bisects it.
extern const std::array<BindingRow, binding_count> bindings;
extern const std::array<ProfileBindingRow, 10> profile_bindings;
extern const std::array<VariantRow, 75> variants;
extern const std::array<AppearanceRow, 31> appearances;
extern const std::array<std::string_view, 19> material_before_wait_actions;

}  // namespace vrel::assets::detail
