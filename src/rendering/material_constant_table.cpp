// The source game's constant material records. The one record published with
// its values is carried exactly; every other name gets the project's own
// neutral record (white ambient and diffuse, no specular or emissive), because
// the source game's values are not available to us. Without a record a
// material's colours would stay unknown and the renderers refuse to light it.
#include "rendering/material_constant_table.hpp"

#include <vector>

#include "rendering/text_compare.hpp"

namespace vrel::rendering {
namespace {

// clang-format off
constexpr std::array<std::string_view, 212> constant_names{
    "mat_multi_anadolu", "mat_multi_avrupa", "Mtl_33", "Mtl_adres", "Mtl_afis_site", "Mtl_agac", "Mtl_agac_don",
    "Mtl_agaclar", "Mtl_ara_yol", "Mtl_araba_lastik", "Mtl_arac_cam", "Mtl_arac_farcam", "Mtl_arac_fargovde",
    "Mtl_arac_koltuk", "Mtl_arazii", "Mtl_arka_far", "Mtl_arka_orman", "Mtl_arti", "Mtl_askagel", "Mtl_bal_kil",
    "Mtl_bal_kopek", "Mtl_balon", "Mtl_bank", "Mtl_bariyer", "Mtl_bas_1", "Mtl_bayrak", "Mtl_bayrak2", "Mtl_beko",
    "Mtl_bez", "Mtl_bez_kenar", "Mtl_bin7", "Mtl_bin_10", "Mtl_bin_10_lam", "Mtl_bin_12", "Mtl_bin_12_b",
    "Mtl_bin_13", "Mtl_bin_14", "Mtl_bin_8", "Mtl_bin_9", "Mtl_bin_alt", "Mtl_bina_x", "Mtl_binalar_a",
    "Mtl_vrel_ayna_22", "Mtl_c_ball", "Mtl_cadir", "Mtl_car3", "Mtl_celik_halat", "Mtl_cikis", "Mtl_cit",
    "Mtl_cubuk_2", "Mtl_d2", "mtl_denizwater", "Mtl_depo", "Mtl_dev_2", "Mtl_dev_3", "Mtl_dev_4", "Mtl_direkler",
    "Mtl_don_2", "Mtl_don_duv", "Mtl_don_ok", "Mtl_don_tel", "Mtl_drek", "Mtl_dur_levha", "Mtl_durak",
    "Mtl_duvar_3", "Mtl_duvar_a", "Mtl_duvar_ek", "Mtl_duvar_wan", "Mtl_duvset1", "Mtl_duvset2", "Mtl_DVR",
    "Mtl_engel_2", "Mtl_ENGEL_ORTA", "Mtl_ev_2", "Mtl_EV_X", "Mtl_ex_yol_kald", "Mtl_exyol_tun_kal",
    "Mtl_exyol_tunel", "Mtl_foto", "Mtl_g2", "Mtl_gemi", "Mtl_gg", "Mtl_gg2", "Mtl_ghost", "Mtl_gise_cati",
    "Mtl_gise_koru", "Mtl_gise_reklam", "Mtl_glow", "Mtl_hamsi_gumus", "Mtl_hamsi_red", "Mtl_hamsi_sari",
    "Mtl_hamsi_tur", "Mtl_hell", "Mtl_ic_cam", "Mtl_ic_panel", "Mtl_ic_simit", "Mtl_ic_tavan", "Mtl_ins_kork",
    "Mtl_insaat_bez", "Mtl_iskeke_mar", "Mtl_iskele_kald", "Mtl_iskele_kork", "Mtl_k5", "Mtl_k_eyaz", "Mtl_kafa",
    "Mtl_KAOS_DRK", "Mtl_kap2", "Mtl_kapsul1", "Mtl_kapsul_ust2", "Mtl_KGS", "Mtl_kon", "Mtl_kop_kap", "Mtl_koru",
    "Mtl_kule_tut", "Mtl_kuleler", "Mtl_kulube_cam", "Mtl_kun", "Mtl_lastikler", "Mtl_loop_reklam",
    "Mtl_loop_reklam_bez", "Mtl_luna", "Mtl_MAR_BAR_2", "Mtl_MAR_BAR_TEL", "Mtl_mar_ip", "Mtl_marayspot",
    "Mtl_metal", "Mtl_milyo", "Mtl_NFS", "Mtl_NFS2", "Mtl_orta_bariyel", "Mtl_orta_bariyel2", "Mtl_oto_lamb",
    "Mtl_parca_2", "Mtl_park", "Mtl_park_kum", "Mtl_pervane", "Mtl_POP", "Mtl_rampa_01", "Mtl_robot_cs2",
    "Mtl_robot_fargovde", "Mtl_robot_kaporta", "Mtl_saat", "Mtl_sahil", "Mtl_sarmasik", "Mtl_semsiye",
    "Mtl_serit", "Mtl_set1", "Mtl_set_dur", "Mtl_SH_anayol", "Mtl_SH_beton", "Mtl_SH_denekop_ek", "Mtl_SH_ex_yol",
    "Mtl_SH_gecis", "Mtl_SH_kule", "Mtl_SH_kule2", "Mtl_SH_zgisealt", "Mtl_ShaderEditor", "Mtl_silindir",
    "Mtl_sobe_yan", "Mtl_spooot", "Mtl_st_layt", "Mtl_stop", "Mtl_tabela_8_9", "Mtl_takim", "Mtl_tel_vs",
    "Mtl_temel", "Mtl_tentem", "Mtl_test_ag", "Mtl_topak_y", "Mtl_topkapi", "Mtl_tozcuk", "Mtl_traf_levha",
    "Mtl_tunel", "Mtl_tup_kald", "Mtl_tup_kald_dis", "Mtl_tup_kald_son", "Mtl_tup_tunel_son", "Mtl_tup_yol",
    "Mtl_tup_yol_dis", "Mtl_tup_yol_son", "Mtl_turbo", "Mtl_uc_bariyer", "Mtl_uc_ok", "Mtl_ucgen", "Mtl_ucgen_2",
    "Mtl_vadi", "Mtl_vadi_yan", "Mtl_villa_citler", "Mtl_vinc_mod", "Mtl_w_duvar", "Mtl_willa_kapi",
    "Mtl_y_kum_yan", "Mtl_yan_oklar", "Mtl_yantel", "Mtl_yeni_agac", "Mtl_yeni_atmos_sag", "Mtl_yeni_atmos_sol",
    "Mtl_yeni_bor", "Mtl_yeni_pal", "Mtl_yeni_siteler", "Mtl_yol_kum", "Mtl_YOL_LAMB", "Mtl_yol_ok",
    "Mtl_yukari_ok", "Mtl_z_bariyerler", "Mtl_z_kulube2", "Mtl_ZAMANLAMA", "Mtl_zeplin", "Mtl_kul_car",
    "Mtl_kul_robot", "Mtl_siyah_car", "Mtl_siyah_robot",
};

// The records given so far. Their skills await data (skill mask 0).
const std::array<MaterialConstantVariant, 2> given_variants{{
    // Mtl_arac_cam with its material alpha (alpha variants on).
    {"Mtl_arac_cam", {}, 0, {71, 68, 76, 76, 82, 83, 0, 1, 0, 0, 4, 1}, 0x0FFF, 0.0f, true, -28.0f, true, 0, false,
     66.439453125f, true, true},
    // Mtl_arac_cam without a material alpha (alpha variants off).
    {"Mtl_arac_cam", {}, 0, {71, 68, 76, 76, 82, 83, 0, 1, 0, 0, 4, 1}, 0x0FFF, 0.0f, true, -28.0f, true, 0, false,
     0.0f, false, true},
}};
// clang-format on

// Which given record each name takes with and without alpha variants.
struct GivenRow {
    std::string_view name;
    std::uint16_t with_alpha;
    std::uint16_t without_alpha;
};
constexpr std::array<GivenRow, 1> given_rows{{{"Mtl_arac_cam", 0, 1}}};

// The project's record for a name whose source values are not known: white
// ambient and diffuse, black specular and emissive; power and albedo keep the
// defaults a matched record starts from.
MaterialConstantVariant neutral_variant(std::string_view name) {
    MaterialConstantVariant variant;
    variant.name = name;
    variant.colors = {255, 255, 255, 255, 255, 255, 0, 0, 0, 0, 0, 0};
    variant.color_mask = 0x0FFF;
    variant.valid = true;
    return variant;
}

const GivenRow* given_row(std::string_view name) {
    for (const GivenRow& row : given_rows)
        if (row.name == name) return &row;
    return nullptr;
}

// The given records followed by one neutral record per remaining name, and
// the six distinct bucket lists: (shader part 0..2) x (alpha variants).
struct Records {
    std::vector<MaterialConstantVariant> variants;
    std::array<std::vector<std::uint16_t>, 6> lists;
    Records() : variants(given_variants.begin(), given_variants.end()) {
        std::vector<std::uint16_t> neutral_index;
        for (std::string_view name : constant_names) {
            neutral_index.push_back(static_cast<std::uint16_t>(variants.size()));
            if (!given_row(name)) variants.push_back(neutral_variant(name));
        }
        for (std::size_t list = 0; list < lists.size(); ++list) {
            const bool alpha = (list % 2) == 1;
            for (std::size_t n = 0; n < constant_names.size(); ++n) {
                const GivenRow* row = given_row(constant_names[n]);
                lists[list].push_back(row ? (alpha ? row->with_alpha : row->without_alpha) : neutral_index[n]);
            }
        }
    }
};

MaterialConstantTable make_source_table() {
    static const Records records;
    MaterialConstantTable table;
    table.variants = records.variants;
    for (std::uint8_t shq = 0; shq <= 2; ++shq)
        for (int shader = 0; shader <= 1; ++shader)
            for (int alpha = 0; alpha <= 1; ++alpha)
                for (int stq = 0; stq <= 1; ++stq) {
                    // Without shader variants, or at SHQ 0, the SHQ part does not matter.
                    const std::size_t shader_part = (shader == 0 || shq == 0) ? 0 : shq;
                    table.buckets[material_constant_bucket(shq, shader != 0, alpha != 0, stq)] =
                        records.lists[shader_part * 2 + static_cast<std::size_t>(alpha)];
                }
    return table;
}

}  // namespace

std::size_t material_constant_bucket(std::uint8_t shq, bool shader_variants, bool alpha_variants, std::uint8_t stq) {
    return ((static_cast<std::size_t>(shq) * 2 + (shader_variants ? 1 : 0)) * 2 + (alpha_variants ? 1 : 0)) * 2 +
           (stq != 0 ? 1 : 0);
}

const MaterialConstantVariant* find_material_constant_variant(const MaterialConstantTable& table, std::string_view name,
                                                              std::size_t bucket) {
    if (bucket >= table.buckets.size()) return nullptr;
    for (std::uint16_t index : table.buckets[bucket]) {
        if (index >= table.variants.size()) continue;
        const MaterialConstantVariant& variant = table.variants[index];
        if (variant.valid && equals_ignoring_ascii_case(variant.name, name)) return &variant;
    }
    return nullptr;
}

const MaterialConstantTable& source_material_constant_table() {
    static const MaterialConstantTable table = make_source_table();
    return table;
}

std::span<const std::string_view> source_material_constant_names() {
    return constant_names;
}

}  // namespace vrel::rendering
