// Constant names of the game layers that have no code yet; each table moves to its owning layer when it lands.
#include "support/synthetic/runtime_names.hpp"

namespace vrel::test::synthetic::runtime_names {

// clang-format off
const std::array<std::string_view, 3> helicopter_actions{"GMA_heli_govde", "GMA_heli_pervane", "GMA_heli_path"};

// Each trio is a path action, three fish and a gated flag. Only the third trio listed is ungated.
const std::array<FishTrio, 4> fish_trios{{
    {"fish_path_sword2", {"fish_m_sword2a", "fish_m_sword2b", "fish_m_sword2c"}, true},
    {"fish_path_sword1", {"fish_m_sword1a", "fish_m_sword1b", "fish_m_sword1c"}, true},
    {"fish_path_shark1", {"fish_m_shark1a", "fish_m_shark1b", "fish_m_shark1c"}, false},
    {"fish_path_shark2", {"fish_m_shark2a", "fish_m_shark2b", "fish_m_shark2c"}, true},
}};

// Two schools, each a path action followed by six fish names lettered a to f.
const std::array<FishSchool, 2> fish_schools{{
    {"fish_path_hamsi1", {"hamsi_suru_1a", "hamsi_suru_1b", "hamsi_suru_1c", "hamsi_suru_1d", "hamsi_suru_1e",
                          "hamsi_suru_1f"}},
    {"fish_path_hamsi2", {"hamsi_suru_2a", "hamsi_suru_2b", "hamsi_suru_2c", "hamsi_suru_2d", "hamsi_suru_2e",
                          "hamsi_suru_2f"}},
}};

const std::array<std::string_view, 7> ambience_emitters{
    "SESM_orman1", "SESM_orman2", "SESM_orman3", "SESM_orman4", "SESM_deniz1", "SESM_deniz2", "SESM_deniz3",
};

// Leaf counts run from 5 to 12 per kind, 81 leaves in all.
const std::array<TreeKind, 9> tree_kinds{{
    {"can_agac1", 11}, {"can_agac2", 5}, {"can_agac3", 8}, {"can_agac4", 8}, {"can_agac5", 7},
    {"can_agac6", 7}, {"can_agac7", 12}, {"can_agac8", 11}, {"can_agac9", 12},
}};

// These textures are both asked for by reached_names and added to name_catalog, so each resolves
// to its own file name.
const std::array<std::string_view, 5> particle_textures{
    "toz3.tga", "duman3.tga", "kivilcim_par.tga", "laser_red.tga", "black_smoke.tga",
};

// name_catalog adds both sky files, though any one profile reaches only one of them.
const std::array<std::string_view, 2> sky_files{"sky_blue_a+6.tga", "sky_blue_c+6.tga"};

// Ten names with the C_ prefix, then ten with R_, using the same ten colour suffixes in the same
// order. reached_names asks for each as an opaque picture.
const std::array<std::string_view, 20> color_resources{
    "C_skin_gri_img", "C_skin_kirmizi_img", "C_skin_kul_img", "C_skin_altin_img", "C_skin_mavi_img",
    "C_skin_deve_img", "C_skin_yesil_img", "C_skin_beyaz_img", "C_skin_siyah_img", "C_skin_turuncu_img",
    "R_skin_gri_img", "R_skin_kirmizi_img", "R_skin_kul_img", "R_skin_altin_img", "R_skin_mavi_img",
    "R_skin_deve_img", "R_skin_yesil_img", "R_skin_beyaz_img", "R_skin_siyah_img", "R_skin_turuncu_img",
};

// Three car materials, then three robot ones. Each is resolved as a material definition, which
// reaches its textures and effect.
const std::array<std::string_view, 6> body_materials{
    "Mtl_car3", "Mtl_kul_car", "Mtl_siyah_car", "Mtl_robot_kaporta", "Mtl_kul_robot", "Mtl_siyah_robot",
};

// Resolved as material definitions in the same way as the body materials.
const std::array<std::string_view, 2> tree_materials{"Mtl_agac_don", "Mtl_agaclar"};

// The declaration requires that no name begins another, so a new clip name must keep that true
// against all 31.
const std::array<std::string_view, 31> part_clips{
    "inis", "vites_at", "sagasola_yat", "start_ilkgaz", "start_loopgaz", "dondur", "frame", "donus", "arac_ol",
    "bekle_basla", "bekle_loop", "fren_loop", "yavasla", "yavas_loop", "yavas_sag", "yavas_sol", "kosma",
    "hiz_kosma", "hiz_loop", "hiz_sag", "hiz_sol", "bosa_zipla", "hopsag_up", "hopsol_up", "hopsag_kay",
    "hopsol_kay", "hopsag_in", "hopsol_in", "tutma_up", "tutma_loop", "tutma_in",
};

const std::array<std::string_view, 2> gantry_clips{"indir", "kaldir"};

// clang-format on

}  // namespace vrel::test::synthetic::runtime_names
