/*
 * Tests the runtime diagnostics report and the graphics capability document. timing_statistics
 * reduces a fixed-capacity RuntimeTimingSamples ring to min, median, p95 and max in milliseconds.
 * write_runtime_diagnostics writes the whole report from Settings and a RuntimeDiagnostics record,
 * which gather_scene_counts can fill from a FrameSnapshot. write_graphics_capabilities writes the
 * capability document to an open FILE. The Report fixture parses every report it writes with
 * python3's json module, then deletes the file so the next write can create it again.
 */
#include "app/diagnostics_json_writer.hpp"
#include "app/quality/graphics_json.hpp"
#include "app/runtime_diagnostics.hpp"
#include "app/window_run.hpp"
#include "rendering/frame_snapshot.hpp"
#include "support/temp_dir.hpp"
#include "ui/ui_frame.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace vrel;
using vrel::test::read_file;
using vrel::test::TempDir;

// Converts milliseconds to whole nanoseconds, rounding to the nearest: ms(2.5) is 2'500'000.
std::uint64_t ms(double value) {
    return static_cast<std::uint64_t>(std::llround(value * 1'000'000.0));
}

// Records the samples in the order given, so the tests can feed an unsorted sequence.
RuntimeTimingSamples ring_of(std::initializer_list<double> milliseconds) {
    RuntimeTimingSamples ring;
    for (double value : milliseconds) ring.record(ms(value));
    return ring;
}

TEST(TimingStatistics, MedianOfTheCentralPairAndNearestRankP95) {
    // An empty ring yields no statistics at all, rather than zeros.
    EXPECT_FALSE(timing_statistics(RuntimeTimingSamples{}));

    RuntimeTimingSamples one;
    one.record(16'666'667);
    const auto single = *timing_statistics(one);
    // A single sample of 16'666'667 ns gives 16.666667 ms for all four figures.
    for (double v : {single.min_ms, single.median_ms, single.p95_ms, single.max_ms}) EXPECT_EQ(v, 16.666667);

    const auto four = *timing_statistics(ring_of({4, 1, 3, 2}));
    EXPECT_EQ(four.min_ms, 1.0);
    // With the sorted samples 1, 2, 3, 4, the median is the mean of the central pair: (2 + 3) / 2
    // = 2.5.
    EXPECT_EQ(four.median_ms, 2.5);
    // Nearest rank: ceil(0.95 × 4) = 4, so p95 is the 4th smallest sample, 4.
    EXPECT_EQ(four.p95_ms, 4.0);
    EXPECT_EQ(four.max_ms, 4.0);
    EXPECT_EQ(timing_statistics(ring_of({3, 1, 2}))->median_ms, 2.0);

    RuntimeTimingSamples twenty, hundred;
    for (int i = 1; i <= 20; ++i) twenty.record(ms(i));
    for (int i = 100; i >= 1; --i) hundred.record(ms(i));
    // ceil(0.95 × 20) = 19, so p95 is 19.
    EXPECT_EQ(timing_statistics(twenty)->p95_ms, 19.0);
    // The hundred samples are recorded from largest to smallest, yet p95 is the 95th smallest, 95,
    // so recording order does not matter.
    EXPECT_EQ(timing_statistics(hundred)->p95_ms, 95.0);
}

TEST(TimingStatistics, OnlyTheRingIsUsed) {
    RuntimeTimingSamples ring;
    // The ring holds 512 samples: of 600 records, the first 88 (the 1000 ms ones) are replaced, so
    // max is 1 ms.
    for (int i = 0; i < 600; ++i) ring.record(i < 88 ? ms(1000) : ms(1));  // the first 88 are overwritten
    const auto stats = *timing_statistics(ring);
    // total_samples counts every record, while retained_samples counts only what the ring still
    // holds.
    EXPECT_EQ(stats.total_samples, 600u);
    EXPECT_EQ(stats.retained_samples, 512u);
    EXPECT_EQ(stats.max_ms, 1.0);
}

class Report : public ::testing::Test {
protected:
    TempDir root{"report"};
    fs::path path = root.path() / "report.json";

    std::string write(const Settings& settings, const RuntimeDiagnostics& d) {
        write_runtime_diagnostics(path, settings, d);
        const std::string text = read_file(path);
        // The path is wrapped in single quotes for the shell; python3 must be on PATH.
        const std::string check =
            "python3 -c \"import json,sys; json.load(open(sys.argv[1], encoding='utf-8'))\" '" + path.string() + "'";
        EXPECT_EQ(std::system(check.c_str()), 0) << "not valid JSON:\n" << text;
        // The file must be removed because write_runtime_diagnostics refuses to replace an
        // existing file, so a second write in the same test would throw.
        fs::remove(path);
        return text;
    }
};

// The exact bytes written for default Settings apart from game_dir. Timing figures with no samples
// are null, and the quote inside a fallback reason is escaped.
TEST_F(Report, InspectionRunWithDefaults) {
    Settings settings;
    settings.game_dir = "/games/dk";
    RuntimeDiagnostics d;
    d.source_textures.fallback_reasons = {"a \"reason\""};
    EXPECT_EQ(write(settings, d), R"({
"schema_version":1,
"runtime_kind":"native-inspection",
"backend":"opengl",
"requested_backend":"",
"backend_fallback_reason":"",
"history_epoch":0,
"source_frames":0,
"requested_source_frames":0,
"completed_source_frames":0,
"last_source_frame_index":null,
"target_reached":false,
"finite_stop_failure_reason":null,
"input_scenario_finished":false,
"source_texture_preparation":{
"original_cold_limit_policy":"not_prepared",
"original_cold_limit_proof":"not_prepared",
"original_caps_observed":false,
"current_backend_mip_witness":false,
"prepared_context_mip_witness":false,
"current_backend_limit":0,
"prepared_context_limit":0
},
"source_input":null,
"game":null,
"graphics":null,
"window":{
"logical_width":0,
"logical_height":0,
"drawable_width":0,
"drawable_height":0,
"fullscreen":false
},
"opengl":{
"vendor":null,
"renderer":null,
"version":null,
"source_ano_raw":0,
"source_sampler_anisotropy_level":0,
"source_sampler_anisotropy_maximum":0,
"source_sampler_anisotropy_supported":false,
"source_sampler_anisotropy_fallback_reason":"",
"active_shadows":{
"mode":"off",
"cascades":0,
"size":0
},
"source_textures":{
"images":0,
"precision_fallbacks":0,
"fallback_reasons":["a \"reason\""]},
"ui_textures":{
"images":0,
"precision_fallbacks":0,
"fallback_reasons":[]}
},
"vulkan":null,
"display":{
"requested_vsync":false,
"applied_swap_interval":null,
"frame_limit":0,
"frame_limit_scope":"requested_presentation_cap_not_attained_fps",
"observed_display_id":null,
"observed_refresh_hz":null,
"refresh_scope":"SDL_current_display_mode_at_final_window",
"vrr_status":"unknown",
"input_to_photon_status":"unmeasured"
},
"timings":{
"clock":"SDL_GetTicksNS",
"context_scope":"final_window_context_since_last_successful_graphics_apply",
"sample_scope":"elapsed_per_draw_attempt_return_intervals_per_successful_presentation",
"retention":"latest_samples_ring",
"capacity":512,
"percentiles":"median_average_central_pair_p95_nearest_rank",
"measurement_scope":"wall_clock_not_pure_cpu_time_not_input_latency_not_physical_scanout",
"cpu_work_ms":{
"scope":"frame_loop_entry_through_render_and_capture_before_SDL_GL_SwapWindow_excludes_limiter_wait_includes_driver_waits",
"total_samples":0,
"retained_samples":0,
"min_ms":null,
"median_ms":null,
"p95_ms":null,
"max_ms":null
},
"present_call_ms":{
"scope":"SDL_GL_SwapWindow_entry_to_return_not_physical_scanout",
"total_samples":0,
"retained_samples":0,
"min_ms":null,
"median_ms":null,
"p95_ms":null,
"max_ms":null
},
"frame_cpu_elapsed_until_draw_return_ms":{
"scope":"frame_loop_entry_through_render_and_capture_before_swap_includes_driver_waits_excludes_limiter_wait",
"total_samples":0,
"retained_samples":0,
"min_ms":null,
"median_ms":null,
"p95_ms":null,
"max_ms":null
},
"present_return_interval_ms":{
"scope":"successive_successful_SDL_GL_SwapWindow_returns_includes_intervening_work_and_waits_not_scanout",
"total_samples":0,
"retained_samples":0,
"min_ms":null,
"median_ms":null,
"p95_ms":null,
"max_ms":null
}
},
"sources":{
"game_dir":"/games/dk",
"mesh":"",
"texture":"",
"world":"",
"animation":"",
"percentage":0,
"requested_percentage":0,
"percentage_supplied":false,
"input_script":"",
"audio":""
},
"rendered_frames":0,
"scene":{
"camera":"new_orthographic",
"inspection_camera":"new_orthographic",
"gameplay":"not_executed",
"timing":"inspection_presentation_only",
"animation_percentage":0,
"animation_playback":false,
"animation_clock":"explicit_frozen_percentage_or_unselected",
"material_rendering":"source_material_translation; see backend completeness observations",
"mesh_vertices":0,
"mesh_triangles":0,
"mesh_groups":0,
"world_instances":0,
"world_models":0,
"world_vertices":0,
"world_triangles":0,
"world_lightmaps":0,
"world_materials":0,
"world_entities":0,
"world_sprite_entities":0,
"world_omitted_sprite_entities":0,
"sprite_private_flags_unknown":0,
"sprite_cached_euler_unknown":0,
"source_sprite_omissions":{
"total_omitted":0,
"list_truncated":false,
"entries":[]
},
"world_hidden_entities":0,
"world_unresolved_actions":0,
"draw_calls":0
},
"audio":{
"requested":false,
"mode":"not_requested",
"device_open":false,
"loop":false,
"playing":false,
"active_voices":0,
"master_volume":0,
"playing_observation":"selected_clip_voice",
"listener_proof":"not_observed",
"driver":null,
"device":null,
"error":null,
"frames":0,
"clip_frames":0,
"sample_rate":0,
"channels":0
},
"draw_calls":{
"mesh":0,
"world":0,
"image":0,
"material":0,
"incomplete_material":0,
"particle":0,
"shadow":0,
"pbr":0,
"source_bloom_passes":0,
"gamma_passes":0,
"ui":0
}
}
)");
}

TEST_F(Report, GameRunOnVulkan) {
    Settings settings;
    settings.game_dir = std::string("/games/\xff\"dk\"");
    settings.percentage = 12.5f;
    RuntimeDiagnostics d;
    d.runtime_kind = "native-game";
    d.backend = "vulkan";
    d.vulkan = R"({"backend":"vulkan"})";
    d.game = R"({"game_mode":"native-source-port"})";
    d.capabilities = R"({"fxaa":true})";
    d.resolved = R"({"samples":4})";
    // Ten completed frames give a last_source_frame_index of 9, counting from zero.
    d.completed_source_frames = 10;
    d.finite_stop_failure_reason = "missed";
    d.history_x = 0.1f;
    // The expected text still shows applied_swap_interval as null in this Vulkan report.
    d.applied_swap_interval = 1;
    d.observed_refresh_hz = 59.94;
    d.audio.requested = true;
    d.audio.driver = "dummy";
    d.audio.channels = 2;
    // Samples of 1–4 ms appear under frame_cpu_elapsed_until_draw_return_ms, with median 2.5 and
    // p95 4, while cpu_work_ms and present_call_ms are null on Vulkan.
    for (int i = 0; i < 4; ++i) d.frame_work.record(ms(i + 1));
    d.world_omitted_sprite_entities = 70;
    // The total of 70 exceeds the number of entries the record holds, so the report sets
    // list_truncated.
    d.omission_count = 70;
    for (auto& omission : d.omissions) omission = {7, "sprite", "unsupported"};
    // An entry without an entity is written with source_entity null.
    d.omissions[1].source_entity.reset();

    const std::string text = write(settings, d);
    for (const char* expected : {
             "\"source_input\":{\"mouse\":{\n\"publication\":\"physical_source_producer_before_optional_script_"
             "override\",\n\"force_raw\":0,\n\"history_x\":0.1,\n",
             "\"backend_parity\":\"not_proven\"\n}},\n\"game\":{\"game_mode\":\"native-source-port\"},\n",
             "\"graphics\":{\"capabilities\":{\"fxaa\":true},\"resolved\":{\"samples\":4}},\n",
             "\"opengl\":null,\n\"vulkan\":{\"backend\":\"vulkan\"},\n",
             "\"applied_swap_interval\":null,\n",
             "\"observed_refresh_hz\":59.94,\n",
             "\"cpu_work_ms\":null,\n\"present_call_ms\":null,\n\"frame_cpu_elapsed_until_draw_return_ms\":{\n"
             "\"scope\":\"frame_loop_entry_through_Vulkan_draw_return_includes_driver_acquire_present_waits_excludes_"
             "limiter_wait\",\n\"total_samples\":4,\n\"retained_samples\":4,\n\"min_ms\":1,\n\"median_ms\":2.5,\n"
             "\"p95_ms\":4,\n\"max_ms\":4\n},\n",
             "\"successive_successful_Vulkan_draw_returns_CPU_present_submission_return_not_scanout\"",
             "\"last_source_frame_index\":9,\n",
             "\"finite_stop_failure_reason\":\"missed\",\n",
             "\"game_dir\":\"/games/\\u00ff\\\"dk\\\"\",\n",
             "\"requested_percentage\":12.5,\n\"percentage_supplied\":true,\n",
             "\"total_omitted\":70,\n\"list_truncated\":true,\n\"entries\":[{\n\"source_entity\":7,\n\"source\":"
             "\"sprite\",\n\"reason\":\"unsupported\"\n},{\n\"source_entity\":null,\n",
             "\"reason\":\"unsupported\"\n}]\n},\n\"world_hidden_entities\"",
             "\"gameplay\":\"source_native_port\",\n\"timing\":\"source_32hz_ticks_0.5_scheduler_parity_not_proven\"",
             "\"inspection_camera\":\"not_active\"",
             "\"driver\":\"dummy\",\n\"device\":null,\n",
             "\"playing_observation\":\"active_logical_voices_not_listener_proof\"",
             "\"channels\":2\n},\n",
         })
        EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n---\n" << text;
    // Every written entry carries source_entity, so 64 occurrences mean 64 entries were listed out
    // of a total of 70.
    std::size_t entries = 0;
    for (auto at = text.find("\"source_entity\""); at != std::string::npos; at = text.find("\"source_entity\"", at + 1))
        ++entries;
    EXPECT_EQ(entries, 64u);
}

// The omitted sprites of the report come from the frame's instances: each
// entry names its entity, source and the reason of its unknown-cache code;
// removed, drawn and invisible sprites and a frame that hides the world name
// none, and the entries stop at the cap while the total goes on.
TEST_F(Report, OmittedSpritesAreGatheredFromTheFrame) {
    rendering::RenderScene scene;
    scene.batches.resize(1);
    // sprite_unknown is read as bits: 1 means the private cache flags are unknown, 2 means the
    // Euler cache is unknown, and 3 means both, as the reasons below show.
    auto sprite = [](std::uint32_t code, const char* source, std::optional<std::uint32_t> entity) {
        rendering::Instance instance;
        instance.sprite = true;
        instance.sprite_unknown = code;
        instance.source = source;
        instance.entity = entity;
        return instance;
    };
    std::vector<rendering::Instance> instances{sprite(1, "flag.spr", 3), sprite(2, "lamp.spr", std::nullopt),
                                               sprite(3, "sign.spr", 9)};
    // Removed sprites, sprites whose raster is known and invisible sprites are not counted as
    // omitted.
    instances.push_back(sprite(1, "removed.spr", 4));
    instances.back().removed = true;
    instances.push_back(sprite(1, "drawn.spr", 5));
    instances.back().sprite_raster_known = true;
    instances.push_back(sprite(1, "hidden.spr", 6));
    instances.back().flags = rendering::entity_flag::invisible;
    // Omitted, but without an unknown cache that would say why.
    instances.push_back(sprite(0, "plain.spr", 7));
    rendering::FrameSnapshot frame;
    frame.scene = &scene;
    frame.instances = instances.data();
    frame.instance_count = instances.size();

    auto record = std::make_unique<RuntimeDiagnostics>();
    gather_scene_counts(*record, frame);
    // The total is 4: the three coded sprites plus plain.spr.
    EXPECT_EQ(record->world_omitted_sprite_entities, 4u);
    ASSERT_EQ(record->omission_count, 3u);
    const std::pair<std::optional<std::int32_t>, std::string_view> named[] = {
        {3, "source per-draw private sprite cache flags are unknown"},
        {std::nullopt, "source conditional sprite Euler cache is unknown"},
        {9, "source per-draw private sprite cache flags and conditional Euler cache are unknown"},
    };
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(record->omissions[i].source_entity, named[i].first) << i;
        EXPECT_EQ(record->omissions[i].source, instances[i].source) << i;
        EXPECT_EQ(record->omissions[i].reason, named[i].second) << i;
    }
    // list_truncated is true because the total of 4 exceeds the 3 listed entries.
    EXPECT_NE(write(Settings{}, *record).find("\"total_omitted\":4,\n\"list_truncated\":true,\n"), std::string::npos);

    // The interface hides the world: no sprite of it was omitted from this frame.
    ui::UiFrame menu;
    // With the world hidden by the interface, no sprite counts as omitted.
    menu.world_visible = false;
    frame.ui = &menu;
    record = std::make_unique<RuntimeDiagnostics>();
    gather_scene_counts(*record, frame);
    EXPECT_EQ(record->world_omitted_sprite_entities, 0u);
    EXPECT_EQ(record->omission_count, 0u);

    std::vector<rendering::Instance> many;
    for (std::uint32_t e = 0; e < 70; ++e) many.push_back(sprite(2, "tree.spr", e));
    // The snapshot is reset so the menu left from the last step does not hide this world.
    frame = rendering::FrameSnapshot{};
    frame.scene = &scene;
    frame.instances = many.data();
    frame.instance_count = many.size();
    record = std::make_unique<RuntimeDiagnostics>();
    gather_scene_counts(*record, frame);
    EXPECT_EQ(record->omission_count, 70u);
    // The record keeps entries up to index 63, so entity 63 is the last one stored.
    EXPECT_EQ(record->omissions[63].source_entity, std::optional<std::int32_t>(63));
    const std::string text = write(Settings{}, *record);
    EXPECT_NE(text.find("\"total_omitted\":70,\n\"list_truncated\":true,\n"), std::string::npos) << text;
    std::size_t entries = 0;
    for (auto at = text.find("\"source\":\"tree.spr\""); at != std::string::npos;
         at = text.find("\"source\":\"tree.spr\"", at + 1))
        ++entries;
    // Only 64 of the 70 entries are written, while total_omitted still reports 70.
    EXPECT_EQ(entries, 64u);
}

TEST_F(Report, ExistingFileIsNeverOverwritten) {
    vrel::test::write_file(path, "keep me");
    try {
        write_runtime_diagnostics(path, Settings{}, RuntimeDiagnostics{});
        // Reached only if no exception was thrown, which would mean the existing file was
        // replaced.
        ADD_FAILURE();
    } catch (const std::system_error& error) {
        // The message names the path and the system error text for an existing file.
        EXPECT_EQ(std::string(error.what()),
                  "cannot exclusively create runtime diagnostics: " + path.string() + ": File exists");
    }
    // The refused write leaves the earlier content in place.
    EXPECT_EQ(read_file(path), "keep me");
}

TEST_F(Report, NonFiniteNumbersAreRefused) {
    RuntimeDiagnostics d;
    // An infinite refresh rate is enough to make the whole write throw.
    d.observed_refresh_hz = std::numeric_limits<double>::infinity();
    try {
        write_runtime_diagnostics(path, Settings{}, d);
        ADD_FAILURE();
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "non-finite number in runtime diagnostics");
    }
}

class CapabilityDocument : public ::testing::Test {
protected:
    TempDir root{"capabilities"};

    // The device name contains quotes, so each document also checks that strings are escaped.
    std::string write(std::string_view renderer, const rendering::quality::ResolvedGraphics& resolved,
                      const RayTracingSupport* vulkan, std::uint32_t mask) {
        const fs::path path = root.path() / "out.json";
        // Opened in binary mode so the document's bytes are read back exactly as written.
        std::FILE* out = std::fopen(path.c_str(), "wb");
        write_graphics_capabilities(out, renderer, "llvmpipe \"x\"", rendering::quality::GraphicsCapabilities{},
                                    resolved, vulkan, mask);
        std::fclose(out);
        return read_file(path);
    }
};

TEST_F(CapabilityDocument, OpenGl) {
    const auto resolved = rendering::quality::resolve_graphics(rendering::quality::GraphicSettings{},
                                                               rendering::quality::GraphicsCapabilities{});
    // On OpenGL every ray-tracing mask is 0 and the fallback reason is a fixed text. The
    // capabilities and resolved sections match the output of capabilities_json and
    // resolved_graphics_json.
    EXPECT_EQ(write("opengl", resolved, nullptr, 0),
              "{\n\"schema_version\":1,\n\"renderer\":\"opengl\",\n\"device\":\"llvmpipe \\\"x\\\"\",\n"
              "\"capabilities\":" +
                  rendering::quality::capabilities_json({}) +
                  ",\n\"resolved\":" + rendering::quality::resolved_graphics_json(resolved) +
                  ",\n\"ray_tracing\":{\n\"requested_mask\":0,\n\"supported_mask\":0,\n\"active_mask\":0,\n"
                  "\"pipelines_ready\":false,\n\"fallback_reason\":\"OpenGL backend has no ray tracing "
                  "implementation\"\n}\n}\n");
}

TEST_F(CapabilityDocument, VulkanReportsSupportAndTheEffectivePresetAgainstMaskZero) {
    rendering::quality::GraphicSettings request;
    request.preset = rendering::quality::Preset::ultra;
    const auto resolved = rendering::quality::resolve_graphics(request, rendering::quality::GraphicsCapabilities{});
    const RayTracingSupport support{7, ""};
    const std::string text = write("vulkan", resolved, &support, 7);
    // Ultra, resolved against default capabilities, reports an effective preset of custom.
    EXPECT_NE(text.find("\"effective_preset\":\"custom\""), std::string::npos) << text;
    // Support with mask 7 and an empty reason gives pipelines_ready true and a null
    // fallback_reason, while active_mask stays 0.
    EXPECT_NE(text.find("\"ray_tracing\":{\n\"requested_mask\":7,\n\"supported_mask\":7,\n\"active_mask\":0,\n"
                        "\"pipelines_ready\":true,\n\"fallback_reason\":null\n}\n}\n"),
              std::string::npos)
        << text;
    const RayTracingSupport none{0, "no ray query"};
    // Support with mask 0 reports its reason and pipelines_ready false.
    EXPECT_NE(
        write("vulkan", resolved, &none, 0).find("\"pipelines_ready\":false,\n\"fallback_reason\":\"no ray query\""),
        std::string::npos);
}

TEST_F(CapabilityDocument, NothingIsWrittenForANonFiniteRecord) {
    rendering::quality::ResolvedGraphics resolved;
    resolved.anisotropy = std::numeric_limits<float>::quiet_NaN();
    EXPECT_THROW(write("opengl", resolved, nullptr, 0), std::invalid_argument);
    // The file is opened, but a NaN anisotropy makes the write throw before any byte is written,
    // leaving it empty.
    EXPECT_EQ(read_file(root.path() / "out.json"), "");
}

}  // namespace
