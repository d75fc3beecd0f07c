#pragma once

// The value parsers and setters shared by the command line and runtime.conf,
// so both speak one vocabulary and fail with the same messages. Internal to
// the runtime's settings code.

#include "app/settings.hpp"

#include <array>
#include <cstdint>
#include <filesystem>
#include <string_view>

namespace vrel::settings_detail {

// Throws std::runtime_error "name: reason".
[[noreturn]] void invalid(std::string_view name, std::string_view reason);
// Throws std::system_error "action path: <system text>".
[[noreturn]] void file_error(std::string_view action, const std::filesystem::path& path, int error_number);

bool toggle(std::string_view value, std::string_view name);
void renderer(std::string_view value);
rendering::quality::Preset preset(std::string_view value, std::string_view name);

template <typename T>
T number(std::string_view value, T min, T max, std::string_view name);
template <typename T>
T checked_range(T value, T min, T max, std::string_view name);
double decimal(std::string_view value, double min, double max, std::string_view name);

// Sets one graphics override (or the preset, for "quality") by its key.
void graphic_option(rendering::quality::GraphicSettings& graphics, std::string_view key, std::string_view value);
// Sets one source selector by its key; STQ and CGM also become explicit.
void source_option(Settings& settings, std::string_view key, std::string_view value);

enum class MergeRule { replace_same_name, refuse_same_name };
// Parses NAME=metallic,roughness[,reflectivity] and merges it into the list.
void material_override(rendering::quality::GraphicSettings& graphics, std::string_view text, MergeRule rule);

// Text form of one material override, the scalars as %.9g.
std::string material_override_text(const rendering::quality::ModernMaterialOverride& entry);

// The seven source selectors: option, key, position in SourceProfile.
struct SourceOption {
    std::string_view option;
    std::string_view key;
    assets::SourceSelector selector;
};
inline constexpr std::array<SourceOption, 7> source_options{{
    {"--source-atq", "source_atq", assets::SourceSelector::atq},
    {"--source-mtq", "source_mtq", assets::SourceSelector::mtq},
    {"--source-stq", "source_stq", assets::SourceSelector::stq},
    {"--source-cgm", "source_cgm", assets::SourceSelector::cgm},
    {"--source-shq", "source_shq", assets::SourceSelector::shq},
    {"--source-ano", "source_ano", assets::SourceSelector::ano},
    {"--source-bloom", "source_bloom", assets::SourceSelector::bloom},
}};

}  // namespace vrel::settings_detail
