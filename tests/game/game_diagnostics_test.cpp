/*
 * Checks the runtime's diagnostics JSON: one line, members in a fixed order, Vars written both as
 * units and as raw, strings escaped so a strict parser accepts them, and identical text for two
 * identical scripted runs. python_json runs the object through python3's json module and returns
 * one printed line per expression, which lets the tests check structure as well as substrings.
 * Each run uses a RuntimeRig, optionally driven by commands and inputs before diagnostics() is
 * read.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "runtime_rig.hpp"
#include "support/temp_dir.hpp"

namespace vrel::game {
namespace {

using physics::Var;

// Loads the object with Python's strict JSON reader and prints one line per expression (the object is `d`);
// one interpreter a test, since starting one is slow on a busy machine.
std::vector<std::string> python_json(const std::string& json, const std::vector<std::string>& expressions) {
    // The temporary directory holds both the script and the JSON and is removed when this function
    // returns.
    test::TempDir dir("game-json");
    const auto path = dir / "game.json";
    std::string script = "import json,sys\nd=json.load(open(sys.argv[1], encoding='utf-8'))\n";
    for (const auto& expression : expressions) script += "print(repr(" + expression + "))\n";
    test::write_file(dir / "check.py", script);
    test::write_file(path, json);
    // Paths are single-quoted for the shell; 2>&1 brings Python errors into the output, so a
    // traceback shows up as a line.
    const std::string command = "python3 '" + (dir / "check.py").string() + "' '" + path.string() + "' 2>&1";
    std::string out;
    // If popen fails the output stays empty and no lines come back.
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        while (const std::size_t n = fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
        pclose(pipe);
    }
    std::vector<std::string> lines;
    std::size_t at = 0;
    // The split drops no final line that lacks a newline, and a trailing newline adds no empty
    // line: "a\nb\n" gives just "a" and "b".
    while (at < out.size()) {
        const std::size_t end_of_line = out.find('\n', at);
        lines.push_back(out.substr(at, end_of_line - at));
        if (end_of_line == std::string::npos) break;
        at = end_of_line + 1;
    }
    return lines;
}

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

TEST(GameDiagnostics, IsOneValidObjectWithItsMembersInOrder) {
    RuntimeRig rig;
    rig.command(UiCommand::Play);
    const std::string json = rig.runtime->diagnostics();
    EXPECT_EQ(json.find('\n'), std::string::npos);

    const std::string head =
        "game_mode,numeric_parity,scheduler_parity,phase,source_frames,paused_frames,prepared_world_entities,"
        "bound_paths,bound_pickups,vehicle_controller_launched,source_ticks,prepared_original_world_entities,"
        "prepared_helper_entities,prepared_leaf_entities,source_loaded_world_entities,source_born_leaf_entities,"
        "source_initialized_leaf_entities,source_profile,particle_source_count,camera_far_source,runtime_phase_order,"
        "keyboard_callback_scope,audio_mode,audio_output_rate,audio_rendered_frames,world_source_actions,"
        "world_action_queue,world_action_start_scope,world_action_order_scope,world_action_source_owners,"
        "component_bindings,pickup_entities,inspection_unresolved_actions,record_error,effects_diagnostics,"
        "body_position,body_angles,camera_target_position,camera_position,camera_angles,bloom_camera_position,"
        "bloom_camera_angles,arac_ivme,arac_vites_no,turbo_ekle_miktar,model_robot_ok,arac_durum_tip,robot_percent";
    const std::string tail =
        "mouse_mode,d3d_anisotropy,hud_speed,robot_phase,gamma_corrected_active,help_visible,loading_visible,"
        "loading_stage,body_entity,camera_target_entity,selected_path_entity,path_entities,source_raw,"
        "source_vector_raw,source_array_raw,effect_requests,effect_particles,effects_emitted,effects_expired,"
        "effects_allocation_failures,effects_recycled,rng_scope,rng_order_scope,rng_state,rng_calls";
    // Expressions are printed in order, so facts[i] answers expression i.
    const auto facts =
        python_json(json, {"','.join(d.keys())", "len(d)", "(len(d['source_raw']), list(d['source_raw'])[0])",
                           "(len(d['world_action_source_owners']), d['world_action_source_owners'][35])",
                           "(len(d['component_bindings']), list(d['component_bindings'])[35])",
                           "(d['phase'], d['bound_paths'], d['bound_pickups'], d['prepared_world_entities'])",
                           "(d['audio_mode'], d['audio_output_rate'], d['audio_rendered_frames'])",
                           "(d['camera_far_source'], d['source_profile']['cgm'])",
                           "(d['world_action_queue'], len(d['path_entities']), d['path_entities'][0])",
                           "(len(d['source_array_raw']['path_dist_diz']), d['source_array_raw']['t_point_zaman'])"});
    // A count other than 10 usually means Python failed; its first line is shown.
    ASSERT_EQ(facts.size(), 10u) << (facts.empty() ? "" : facts[0]);
    const std::string& keys = facts[0];
    EXPECT_TRUE(keys.starts_with("'" + head)) << keys;
    EXPECT_TRUE(keys.ends_with(tail + "'")) << keys;
    // The object has 142 members in total.
    EXPECT_EQ(facts[1], "142");
    EXPECT_EQ(facts[2], "(78, 'source_ticks')");
    EXPECT_EQ(facts[3],
              "(36, {'action': 'water_yeni', 'native_owner': 'WorldActors/MaterialEvents', 'source_file': "
              "'effect_define.wdl', 'source_begin': 243, 'source_end': 252})");
    EXPECT_EQ(facts[4], "(36, 'p_zamanlama')");
    // Right after Play the phase is still intro, with 23 paths, 3 pickups and 103 prepared
    // entities.
    EXPECT_EQ(facts[5], "('intro', 23, 3, 103)");
    EXPECT_EQ(facts[6], "('offline-real-mixer', 48000, 1500)");
    // 56320000 is 55000 * 1024.
    EXPECT_EQ(facts[7], "({'cgm': 0, 'clip_far': 55000, 'clip_far_raw': 56320000}, 0)");
    // Play starts the world actors: the 33 path actors are queued, in entity order.
    EXPECT_EQ(facts[8],
              "([63, 64, 65, 66, 67, 68, 69, 70, 71, 72, 73, 74, 75, 76, 77, 78, 79, 80, 81, 82, 83, 84, 85, 86, 87, "
              "88, 89, 90, 91, 92, 93, 94, 95], 24, 4294967295)");
    EXPECT_EQ(facts[9], "(24, [0, 0, 0, 0, 0, 0, 0, 0, 0])");
}

TEST(GameDiagnostics, WritesVarsAsUnitsAndRaw) {
    RuntimeRig rig;
    rig.shared.phase = 5;
    rig.shared.freeze_mode = Var{1536};
    // arac_ivme -10.0.
    rig.shared.arac_ivme = Var{-10240};
    rig.shared.camera_arc = Var{1};
    const std::string json = rig.runtime->diagnostics();
    EXPECT_TRUE(contains(json, "\"phase\":\"paused\""));
    EXPECT_TRUE(contains(json, ",\"freeze_mode\":1.5,"));
    EXPECT_TRUE(contains(json, ",\"freeze_mode\":1536,"));
    // Raw 1 is written as 1/1024, 0.0009765625, exactly.
    EXPECT_TRUE(contains(json, ",\"camera_arc\":0.0009765625,"));
    EXPECT_TRUE(contains(json, ",\"hud_speed\":7,"));
    EXPECT_TRUE(contains(json, "\"particle_source_count\":{\"value\":0,\"raw\":0}"));
    EXPECT_TRUE(contains(json, ",\"particle_count\":0,"));
    // Either camera position is accepted.
    EXPECT_TRUE(contains(json, "\"camera_position\":[28309512,-33352696,-12647]") ||
                contains(json, "\"camera_position\":[0,0,0]"));

    // Phase 7 has no name, so diagnostics() throws logic_error.
    rig.shared.phase = 7;
    try {
        rig.runtime->diagnostics();
        FAIL();
    } catch (const std::logic_error& error) {
        EXPECT_STREQ(error.what(), "Invalid game phase");
    }
}

TEST(GameDiagnostics, ComponentBindingsWriteWhatTheirEntityHas) {
    RuntimeRig rig;
    // An unset component writes only its entity_id.
    rig.ids.p_ghost_robo = unset_entity;
    // The model index 999 is written as stored, with no model behind it.
    rig.world.entities[rig.ids.p_ghost_arac].model = 999;
    // The file name mixes a control byte, a byte that is not UTF-8, a quote and a valid two-byte
    // UTF-8 character.
    rig.world.entities[rig.ids.p_arac_ayna].file = std::string("ay\x1f") + "na\xff\"\xc3\xa7.mdl";
    rig.world.models[rig.world.entities[rig.ids.p_zamanlama].model].path = "kap.rvrel::saat.mdl";
    const std::string json = rig.runtime->diagnostics();
    EXPECT_TRUE(contains(json, "\"p_ghost_robo\":{\"entity_id\":4294967295}"));
    EXPECT_TRUE(contains(json,
                         "\"p_ghost_arac\":{\"entity_id\":33,\"object_index\":33,\"model_index\":999,"
                         "\"source_resource\":\"\",\"source_action\":\"vrel_ghost_arac\"}"));
    // Control bytes and bytes that are not UTF-8 become escapes; valid UTF-8 stays.
    EXPECT_TRUE(contains(json, "\"source_resource\":\"ay\\u001fna\\u00ff\\\"\xc3\xa7.mdl\""));
    EXPECT_TRUE(contains(json, "\"model_resource\":\"kap.rvrel::saat.mdl\""));
    const auto facts = python_json(json, {"d['component_bindings']['p_arac_ayna']['source_resource'] == "
                                          "'ay\\x1fna\\xff\"\\xe7.mdl'"});
    ASSERT_EQ(facts.size(), 1u);
    EXPECT_EQ(facts[0], "True");
}

TEST(GameDiagnostics, TwoIdenticalScriptedRunsPrintTheSameObject) {
    // Both runs share one data directory, created once, so they start from the same files.
    test::TempDir data("game-data");
    const auto run = [&] {
        RuntimeRig rig(48000, data.path());
        std::vector<std::string> objects;
        for (int i = 0; i < 120; ++i) {
            InputSnapshot input;
            if (i == 1) input.command = UiCommand::Play;
            if (i == 30) rig.shared.smart_menu_islem = Var{0};
            if (i == 60) input.escape = input.escape_pressed = true;
            if (i == 70) input.command = UiCommand::Resume;
            // Each step draws one random number before stepping, for 120 draws per run.
            rig.runtime->context().random(Var{102400});
            rig.step(input);
            // Objects are taken at steps 0, 40 and 80, then once more after the loop, four in all.
            if (i % 40 == 0) objects.push_back(rig.runtime->diagnostics());
        }
        objects.push_back(rig.runtime->diagnostics());
        return objects;
    };
    const auto first = run();
    const auto second = run();
    ASSERT_EQ(first.size(), second.size());
    for (std::size_t i = 0; i < first.size(); ++i) EXPECT_EQ(first[i], second[i]) << i;
    const std::string& last = first.back();
    // The test's own 120 draws, and the shark trio's three sizes and three offsets (its other fish are
    // gated off under this profile's particle setting).
    EXPECT_EQ(last.substr(last.rfind("\"rng_calls\"")), "\"rng_calls\":126}");
}

}  // namespace
}  // namespace vrel::game
