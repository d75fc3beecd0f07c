// Script events of materials, the tangent lists, imported meshes, the water
// animation, the environment view and the display gamma.
#include <algorithm>
#include <stdexcept>

#include "rendering/material_state.hpp"
#include "rendering/text_compare.hpp"

namespace vrel::rendering {
namespace {

// clang-format off
constexpr std::array<std::string_view, 15> unconditional_view_event{
    "Mtl_arka_far", "Mtl_bayrak2", "Mtl_ghost", "Mtl_c_ball", "Mtl_kapsul_ust2", "Mtl_gise_reklam",
    "Mtl_kulube_cam", "Mtl_silindir", "Mtl_kule_tut", "Mtl_korkuluk", "Mtl_arac_farcam", "Mtl_ic_tavan",
    "Mtl_ic_panel", "Mtl_vrel_ayna_22", "Mtl_tentem"};
// Names whose view event is 2. source_material_view_event tests the unconditional list first, so a
// name in both lists would take event 1.
constexpr std::array<std::string_view, 15> nonzero_skill1_view_event{
    "Mtl_loop_reklam", "Mtl_robot_cs2", "Mtl_vinc_mod", "Mtl_afis_site", "Mtl_kul_car", "Mtl_kul_robot",
    "Mtl_siyah_car", "Mtl_siyah_robot", "Mtl_car3", "Mtl_robot_kaporta", "Mtl_arac_cam", "Mtl_hell",
    "Mtl_spooot", "Mtl_yeni_atmos_sag", "Mtl_yeni_atmos_sol"};
// Names whose view event is 3. This list is tested last of the three.
constexpr std::array<std::string_view, 2> sign_and_body_view_event{"Mtl_tabela", "Mtl_r_kaporta"};

// With shader variants, these names get tangents at SHQ 1 or 2. This list is tested before
// tangent_shq2 and tangent_off, so its rule wins for a name that also appears there.
constexpr std::array<std::string_view, 14> tangent_shq1{
    "Mtl_kul_car", "Mtl_kul_robot", "Mtl_siyah_car", "Mtl_siyah_robot", "Mtl_ic_simit", "Mtl_ic_panel",
    "Mtl_ic_tavan", "Mtl_arac_koltuk", "Mtl_car3", "Mtl_robot_cs2", "Mtl_araba_lastik", "Mtl_arac_fargovde",
    "Mtl_robot_fargovde", "Mtl_robot_kaporta"};
// Tangents decided off whatever the SHQ or shader variants.
constexpr std::array<std::string_view, 19> tangent_off{
    "Mtl_glow", "Mtl_arka_far", "Mtl_bayrak2", "Mtl_ghost", "Mtl_c_ball", "Mtl_kulube_cam", "Mtl_arac_cam",
    "Mtl_hell", "Mtl_spooot", "Mtl_tentem", "Mtl_vinc_mod", "mat_multi_anadolu", "mat_multi_avrupa",
    "mtl_denizwater", "mat_model", "mat_sprite", "mat_metal", "mat_terrain", "mat_unlit"};
// With shader variants, these names get tangents only at SHQ 2; at SHQ 0 or 1 they are decided
// off.
constexpr std::array<std::string_view, 140> tangent_shq2{
    "Mtl_set_dur", "Mtl_loop_reklam", "Mtl_afis_site", "Mtl_askagel", "Mtl_bal_kopek", "Mtl_yeni_atmos_sag",
    "Mtl_yeni_atmos_sol", "Mtl_bal_kil", "Mtl_yeni_siteler", "Mtl_yeni_pal", "Mtl_insaat_bez", "Mtl_engel_2",
    "Mtl_yol_kum", "Mtl_tup_kald", "Mtl_tup_yol", "Mtl_y_kum_yan", "Mtl_vadi_yan", "Mtl_vadi", "Mtl_cikis",
    "Mtl_ex_yol_kald", "Mtl_SH_denekop_ek", "Mtl_SH_ex_yol", "Mtl_depo", "Mtl_beko", "Mtl_temel", "Mtl_dev_4",
    "Mtl_dev_3", "Mtl_dev_2", "Mtl_d2", "Mtl_cit", "Mtl_sahil", "Mtl_milyo", "Mtl_kon", "Mtl_kafa", "Mtl_bina_x",
    "Mtl_g2", "Mtl_gemi", "Mtl_duvar_wan", "Mtl_NFS", "Mtl_NFS2", "Mtl_cadir", "Mtl_adres", "Mtl_SH_gecis",
    "Mtl_SH_zgisealt", "Mtl_SH_kule2", "Mtl_SH_kule", "Mtl_SH_beton", "Mtl_SH_anayol", "Mtl_luna", "Mtl_POP",
    "Mtl_uc_ok", "Mtl_tabela_8_9", "Mtl_k_eyaz", "Mtl_koru", "Mtl_st_layt", "Mtl_zeplin", "Mtl_ucgen_2",
    "Mtl_ucgen", "Mtl_bez_kenar", "Mtl_gise_koru", "Mtl_duvar_ek", "Mtl_cubuk_2", "Mtl_bin_14", "Mtl_bin_13",
    "Mtl_bin_12_b", "Mtl_bin_12", "Mtl_ara_yol", "Mtl_pervane", "Mtl_agac", "Mtl_topkapi", "Mtl_t6", "Mtl_k2",
    "Mtl_k5", "Mtl_topak_y", "Mtl_DVR", "Mtl_bin_10", "Mtl_bin_10_lam", "Mtl_bin7", "Mtl_bin_8", "Mtl_bin_alt",
    "Mtl_bin_9", "Mtl_duvar_3", "Mtl_binalar_a", "Mtl_ev_2", "Mtl_ev_4", "Mtl_duvset1", "Mtl_duvset2",
    "Mtl_yol_ok", "Mtl_set1", "Mtl_balon", "Mtl_lastikler", "Mtl_bar4", "Mtl_don_2", "Mtl_stop", "Mtl_yantel",
    "Mtl_don_ok", "Mtl_33", "Mtl_kap2", "Mtl_tup_tunel_son", "Mtl_kapsul_ust2", "Mtl_kapsul1", "Mtl_kuleler",
    "Mtl_tup_tunel", "Mtl_siteler", "Mtl_rampa_01", "Mtl_drek", "Mtl_yan_oklar", "Mtl_gise_reklam",
    "Mtl_gise_cati", "Mtl_z_kulube2", "Mtl_duvar_a", "Mtl_w_duvar", "Mtl_bez", "Mtl_tel_x", "Mtl_tunel",
    "Mtl_orta_bariyel", "Mtl_z_bariyerler", "Mtl_willa_kapi", "Mtl_uc_bariyer", "Mtl_orta_bariyel2", "Mtl_bas_1",
    "Mtl_ins_kork", "Mtl_silindir", "Mtl_kule_tut", "Mtl_kopru_kork", "Mtl_r_kaporta", "Mtl_korkuluk",
    "Mtl_traf_levha", "Mtl_semsiye", "Mtl_tabela", "Mtl_bariyer", "Mtl_yol", "Mtl_tup_yol_son", "Mtl_tup_yol_dis",
    "Mtl_tup_kald_son", "Mtl_tup_kald_dis", "Mtl_gg", "Mtl_gg2", "Mtl_exyol_tunel", "Mtl_exyol_tun_kal"};

// Maps an imported mesh name to the material whose tangents it forces off.
struct ImportedMesh {
    std::string_view mesh;
    std::string_view material;
};
constexpr std::array<ImportedMesh, 15> imported_mesh_mappings{{
    {"SHM_y_kum_yan", "Mtl_y_kum_yan"}, {"SHM_yol_kum", "Mtl_yol_kum"}, {"SHM_parca_2", "Mtl_parca_2"},
    {"SHM_vadi_yan", "Mtl_vadi_yan"}, {"SHM_vadi", "Mtl_vadi"}, {"SHM_cikis", "Mtl_cikis"},
    {"SHM_ex_yol_kald", "Mtl_ex_yol_kald"}, {"SHM_denekop_ek", "Mtl_SH_denekop_ek"}, {"SHM_ex_yol", "Mtl_SH_ex_yol"},
    {"SHM_anayol", "Mtl_SH_anayol"}, {"SHM_beton", "Mtl_SH_beton"}, {"SHM_kule", "Mtl_SH_kule"},
    {"SHM_kule2", "Mtl_SH_kule2"}, {"SHM_zgisealt", "Mtl_SH_zgisealt"}, {"SHM_gecis", "Mtl_SH_gecis"},
}};
// clang-format on

constexpr std::uint32_t flags_17_to_19 = 0x7u << 17;
// For an eligible material whose tangents get decided, the known mask widens from bits 17-19 to
// bits 16-19.
constexpr std::uint32_t flags_16_to_19 = 0xFu << 16;

}  // namespace

// Matching ignores ASCII case. Returns 1, 2 or 3 by the first list that holds the name, and 0 when
// none does.
int source_material_view_event(std::string_view name) {
    if (contains_ignoring_ascii_case(unconditional_view_event, name)) return 1;
    if (contains_ignoring_ascii_case(nonzero_skill1_view_event, name)) return 2;
    if (contains_ignoring_ascii_case(sign_and_body_view_event, name)) return 3;
    return 0;
}

void initialize_source_material_event_state(NativeMaterialState& state, std::string_view name) {
    state.events_initialized = true;
    state.event = material_event::none;
    // Only a non-empty name with a known source is eligible. An ineligible material starts with no
    // source flag known.
    state.event_eligible = !name.empty() && state.source_known;
    state.source_flags = 0;
    // An eligible material starts with bits 17-19 known and clear, which is what
    // source_material_default_event_eligible requires.
    state.source_flags_known = state.event_eligible ? flags_17_to_19 : 0;

    // Tangents are decided only for a profile in range. For example, Mtl_car3 with shader variants
    // is on at SHQ 1, and off but still decided at SHQ 0.
    if (assets::profile_in_range(state.source_profile)) {
        const std::uint8_t shq = state.source_profile[assets::SourceSelector::shq];
        std::optional<bool> tangents;
        if (contains_ignoring_ascii_case(tangent_shq1, name))
            tangents = shq >= 1 && state.shader_variants;
        else if (contains_ignoring_ascii_case(tangent_shq2, name))
            tangents = shq == 2 && state.shader_variants;
        else if (contains_ignoring_ascii_case(tangent_off, name))
            tangents = false;
        // A name in none of the three lists leaves tangents unknown, so
        // source_material_tangent_request can answer nullopt for it.
        if (tangents) {
            state.source_flags_known |= state.event_eligible ? flags_16_to_19 : source_flag_tangents;
            if (*tangents) state.source_flags |= source_flag_tangents;
        }
    }

    // An ineligible material keeps event none, though the tangent flags above may already be set.
    if (!state.event_eligible) return;
    // Water is tested before the view events and takes precedence over them.
    if (equals_ignoring_ascii_case(name, "mtl_denizwater")) {
        state.event = material_event::water;
        return;
    }
    switch (source_material_view_event(name)) {
        case 1:
            state.event = material_event::view_every_frame;
            break;
        case 2:
            state.event = material_event::view_while_skill1;
            break;
        case 3:
            state.event = material_event::view_sign_and_body;
            break;
        default:
            break;
    }
}

// True only for an eligible material that has an event, with bits 17-19 all known and all clear.
// Setting any of those bits later makes it false.
bool source_material_default_event_eligible(const NativeMaterialState& state) {
    if (!state.event_eligible) return false;
    return state.event != 0 && (state.source_flags_known & flags_17_to_19) == flags_17_to_19 &&
           (state.source_flags & flags_17_to_19) == 0;
}

// A primary decided on wins. An undecided primary yields true only if the secondary is decided on,
// else nullopt, even when the secondary is decided off. A primary decided off, or a null one,
// defers to the secondary: false without one, nullopt if it is undecided.
std::optional<bool> source_material_tangent_request(const NativeMaterialState* primary,
                                                    const NativeMaterialState* secondary) {
    const auto decided = [](const NativeMaterialState* state) {
        return state != nullptr && (state->source_flags_known & source_flag_tangents) != 0;
    };
    const auto on = [](const NativeMaterialState* state) { return (state->source_flags & source_flag_tangents) != 0; };
    if (decided(primary) && on(primary)) return true;
    if (primary != nullptr && !decided(primary)) {
        if (decided(secondary) && on(secondary)) return true;
        return std::nullopt;
    }
    // A primary that decided off, or none.
    if (secondary == nullptr) return false;
    if (!decided(secondary)) return std::nullopt;
    return on(secondary);
}

// Returns the material of the first row whose mesh matches ignoring ASCII case.
std::optional<std::string_view> source_imported_mesh_material(std::string_view mesh_name) {
    for (const ImportedMesh& row : imported_mesh_mappings)
        if (equals_ignoring_ascii_case(row.mesh, mesh_name)) return row.material;
    return std::nullopt;
}

// Only meshes in the mapping force tangents known and off; the return value says whether this
// happened. Other meshes leave the state untouched.
bool apply_source_imported_mesh_tangent_off(NativeMaterialState& state, std::string_view mesh_name) {
    if (!source_imported_mesh_material(mesh_name)) return false;
    state.source_flags &= ~source_flag_tangents;
    state.source_flags_known |= source_flag_tangents;
    return true;
}

// Clears both offsets, the event count and the whole texture transform.
void initialize_water_material_source_defaults(WaterMaterialEventState& water, NativeMaterialState& state) {
    water.offset_u = physics::Var{};
    water.offset_v = physics::Var{};
    water.events = 0;
    state.texture_transform = {};
}

// Counts the start, then applies the same offset step as a resume.
void start_water_material_event(WaterMaterialEventState& water, NativeMaterialState& state, physics::Var time) {
    ++water.events;
    resume_water_material_event(water, state, time);
}

void resume_water_material_event(WaterMaterialEventState& water, NativeMaterialState& state, physics::Var time) {
    // Half of the time in the engine's fixed point: raw x 512 / 1024 toward zero.
    const physics::Var half = time * physics::Var::from_raw(512);
    water.offset_u += half;
    water.offset_v += half;
    // The Q10 offsets become floats and are scaled down by 256 into entries 8 and 9. An offset of
    // raw 1024 gives 1/256, and the offsets keep growing with each event.
    state.texture_transform[8] = static_cast<float>(water.offset_u.raw()) / 1024.0f / 256.0f;
    state.texture_transform[9] = static_cast<float>(water.offset_v.raw()) / 1024.0f / 256.0f;
}

// Copies the view matrix and zeroes entries 12 to 14, so the rest of the matrix alone reaches the
// texture transform.
void update_environment_material_view(NativeMaterialState& state, const std::array<float, 16>& view) {
    state.texture_transform = view;
    state.texture_transform[12] = 0.0f;
    state.texture_transform[13] = 0.0f;
    state.texture_transform[14] = 0.0f;
}

// Throws when the resource is shorter than 1024 bytes. Bytes 0-255 form a shared table; bytes
// 256-511, 512-767 and 768-1023 index into it for red, green and blue. Brightness is added, the
// sum clamped to 0..255, then scaled by 256: a value of 250 with brightness 10 gives 65280.
OriginalGammaRamps decode_original_gamma(std::span<const std::uint8_t> bytes, int brightness) {
    if (bytes.size() < 1024)
        throw std::runtime_error("Original gamma resource is shorter than the source's 1024-byte LUT.");
    OriginalGammaRamps ramps;
    const auto level = [brightness](int value) {
        return static_cast<std::uint16_t>(std::clamp(value + brightness, 0, 255) * 256);
    };
    for (std::size_t c = 0; c < 3; ++c) {
        for (std::size_t i = 0; i < 256; ++i) {
            const std::uint8_t channel = bytes[(c + 1) * 256 + i];
            ramps.corrected[c][i] = level(bytes[channel]);
            ramps.identity[c][i] = level(static_cast<int>(i));
        }
    }
    // Starts uncorrected; the caller chooses the ramp afterwards, as refresh_gamma does on every
    // update.
    ramps.use_corrected = false;
    return ramps;
}

}  // namespace vrel::rendering
