// The run's steps between its evidence jobs, on the stand-in window with the
// real quality widgets where a step reads them: the import and repair states,
// the graphics probes, the quality override and the proof that the first
// import stays active while a repair runs.
#include "core/integration_evidence.hpp"
#include "core/integration_jobs.hpp"
#include "core/integration_scenario.hpp"
#include "core/launcher_window.hpp"
#include "core/quality_controls.hpp"

#include "scenario_window.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <QFormLayout>
#include <QJsonArray>
#include <QLayout>
#include <QLineEdit>

#include <functional>
#include <memory>

namespace {

namespace fs = std::filesystem;
using vrel::test::write_file;
using vrel::test::launcher::failedCheck;
using vrel::test::launcher::q;
using vrel::test::launcher::ScenarioRun;
using vrel::test::launcher::Window;
using vrel::test::launcher::write_config;

// The launcher's own quality widgets on the stand-in's settings tab, over a
// saved configuration with `graphics`.
struct QualityPage {
    std::unique_ptr<QualityControls> controls;

    explicit QualityPage(Window& window, const QJsonObject& graphics = {{"preset", "original"}}) {
        auto* page = new QWidget;
        auto* form = new QFormLayout(page);
        window.settings->layout()->addWidget(page);
        controls = std::make_unique<QualityControls>(
            *form, QJsonObject{{"renderer", "opengl"}, {"rt_effects", 0}, {"graphics", graphics}}, false, nullptr);
    }
};

// An OpenGL capability report as the probe leaves it in the window.
QJsonObject probeReport(const QJsonObject& capabilities) {
    return {{"schema_version", 1},
            {"renderer", "opengl"},
            {"device", "llvmpipe"},
            {"capabilities", capabilities},
            {"resolved", QJsonObject{{"requested_preset", "original"}}}};
}

// The probe's outcome in the window and on its quality widgets.
void probed(ScenarioRun& run, QualityPage& page, const QJsonObject& report, const QString& error = QString()) {
    run.window->main.setProperty("graphicsCapabilities", report);
    run.window->main.setProperty("graphicsProbeError", error);
    page.controls->setCapabilities(report);
}

// ---- the import and repair states -------------------------------------------

// States 2, 3 and 6 read the asset directory launcher.json names once the
// window is idle: a cancelled import activates nothing, a real import and a
// repair each activate a fresh directory under the managed root.
TEST(IntegrationSteps, ImportsAndRepairsActivateOnlyFreshManagedDirectories) {
    const QString neverActivated = QStringLiteral("cancelled_initial_import_never_activated");
    const QString fresh = QStringLiteral("real_import_activated_fresh_directory");
    const QString distinct = QStringLiteral("repair_activated_distinct_fresh_directory");
    struct Case {
        const char* what;
        Scenario::State state;
        const char* assets;  // below the root; "" saves no directory
        QString check;       // the check that fails; "" when the step goes on to its job
    };
    const Case cases[] = {
        {"cancelled, nothing active", Scenario::ImportCancelled, "", QString()},
        {"cancelled import activated", Scenario::ImportCancelled, "/managed/assets/2026-import", neverActivated},
        {"imported into the managed root", Scenario::Import, "/managed/assets/2026-import", QString()},
        {"import activated nothing", Scenario::Import, "", fresh},
        {"import activated the assets directory itself", Scenario::Import, "/managed/assets", fresh},
        {"import outside the managed root", Scenario::Import, "/elsewhere/assets/2026-import", fresh},
        {"import under another case", Scenario::Import, "/Managed/assets/2026-import", fresh},
        {"repaired into a new directory", Scenario::Repair, "/managed/assets/2026-repair", QString()},
        {"repair kept the imported directory", Scenario::Repair, "/managed/assets/2026-import", distinct},
        {"repair outside the managed root", Scenario::Repair, "/elsewhere/2026-repair", distinct},
    };
    for (const Case& c : cases) {
        ScenarioRun run;
        Scenario& s = *run.scenario;
        vrel::test::launcher::use_private_user_dirs(run.dir.path());
        s.importedAssets = s.options.root + QStringLiteral("/managed/assets/2026-import");
        const QString assets = *c.assets == '\0' ? QString() : s.options.root + QString::fromLatin1(c.assets);
        write_config({{"assets", assets}, {"source_kind", "directory"}, {"source_directory", "/source"}});
        s.state = c.state;
        s.tick();
        EXPECT_EQ(failedCheck(s.failure), c.check) << c.what;
        EXPECT_EQ(s.state == Scenario::Collecting, c.check.isEmpty()) << c.what;
        if (c.check.isEmpty() && c.state == Scenario::Import) {
            EXPECT_EQ(s.importedAssets, assets) << c.what;
        }
        if (c.check.isEmpty() && c.state == Scenario::Repair) {
            EXPECT_EQ(s.activeAssets, assets) << c.what;
        }
    }
}

// While a repair runs and after it was cancelled, the first import stays the
// active directory with the manifest it had and the source the run chose.
TEST(IntegrationSteps, ARepairInProgressLeavesTheFirstImportActive) {
    const QString name = QStringLiteral("repair_real_output_preserves_active_manifest");
    struct Case {
        const char* what;
        std::function<void(ScenarioRun&, QJsonObject&)> change;  // the layout and launcher.json
        bool passed;
    };
    const Case cases[] = {
        {"the first import active", [](ScenarioRun&, QJsonObject&) {}, true},
        {"the repair's directory active",
         [](ScenarioRun& r, QJsonObject& c) { c.insert("assets", r.scenario->options.root + "/managed/assets/new"); },
         false},
        {"the first manifest changed",
         [](ScenarioRun& r, QJsonObject&) {
             write_file(r.dir / "managed/assets/first/asset-manifest.json", "{\"schema\": 3}");
         },
         false},
        {"the first manifest gone",
         [](ScenarioRun& r, QJsonObject&) { fs::remove(r.dir / "managed/assets/first/asset-manifest.json"); }, false},
        {"the source kind changed", [](ScenarioRun&, QJsonObject& c) { c.insert("source_kind", "installer"); }, false},
    };
    for (const Case& c : cases) {
        ScenarioRun run;
        Scenario& s = *run.scenario;
        vrel::test::launcher::use_private_user_dirs(run.dir.path());
        write_file(run.dir / "managed/assets/first/asset-manifest.json", "{\"schema\": 2}");
        s.importedAssets = s.options.root + QStringLiteral("/managed/assets/first");
        QString error;
        s.importedManifestDigest = digest(s.importedAssets + QStringLiteral("/asset-manifest.json"), error);
        QJsonObject config{{"assets", s.importedAssets}, {"source_kind", "directory"}, {"source_directory", "/source"}};
        c.change(run, config);
        write_config(config);
        EXPECT_EQ(s.previousUnchanged(name), c.passed) << c.what;
        EXPECT_EQ(failedCheck(s.failure), c.passed ? QString() : name) << c.what;
    }
}

// ---- the graphics probes ------------------------------------------------------

// States 7 and 8 judge the probe the window ran: an OpenGL report without an
// error, shown by the quality widgets, and runtime.conf left as it was (none
// before the first game child, the child's own bytes after it).
TEST(IntegrationSteps, ProbesMustReportOpenGLAndLeaveTheRuntimeSettingsAlone) {
    const QString probe = QStringLiteral("actual_native_graphics_pipeline_probe");
    const QString shown = QStringLiteral("quality_widgets_display_actual_native_pipeline_capabilities");
    const QString created = QStringLiteral("actual_capability_probe_did_not_create_native_settings");
    const QString preserved = QStringLiteral("actual_capability_reprobe_preserved_native_settings_byte_identical");
    const QByteArray settings = "version 1\nquality original\n";
    struct Probe {
        ScenarioRun& run;
        QualityPage& page;
        QJsonObject report;
    };
    struct Case {
        const char* what;
        Scenario::State state;
        std::function<void(Probe&)> change;
        QString check;  // the check that fails; "" when the step goes on
    };
    auto conf = [](const Probe& p) { return p.run.dir / "config/dorsac-kestavo/runtime.conf"; };
    const Case cases[] = {
        {"first probe", Scenario::Probe, [](Probe&) {}, QString()},
        {"the probe failed", Scenario::Probe,
         [](Probe& p) { probed(p.run, p.page, p.report, QStringLiteral("Native graphics initialization timed out.")); },
         probe},
        {"a Vulkan report", Scenario::Probe,
         [](Probe& p) {
             p.report.insert("renderer", "vulkan");
             probed(p.run, p.page, p.report);
         },
         probe},
        {"another schema", Scenario::Probe,
         [](Probe& p) {
             p.report.insert("schema_version", 2);
             probed(p.run, p.page, p.report);
         },
         probe},
        {"nothing resolved", Scenario::Probe,
         [](Probe& p) {
             p.report.remove("resolved");
             probed(p.run, p.page, p.report);
         },
         probe},
        {"the widgets still await a probe", Scenario::Probe, [](Probe& p) { p.page.controls->setCapabilities({}); },
         shown},
        {"settings already there", Scenario::Probe, [&](Probe& p) { write_file(conf(p), settings.toStdString()); },
         created},
        {"settings a dangling link", Scenario::Probe,
         [&](Probe& p) {
             fs::create_directories(conf(p).parent_path());
             fs::create_symlink("missing.conf", conf(p));
         },
         created},
        {"reprobe, the child's bytes", Scenario::Reprobe,
         [&](Probe& p) { write_file(conf(p), settings.toStdString()); }, QString()},
        {"reprobe, one newline more", Scenario::Reprobe,
         [&](Probe& p) { write_file(conf(p), settings.toStdString() + "\n"); }, preserved},
        {"reprobe, settings gone", Scenario::Reprobe, [](Probe&) {}, preserved},
    };
    for (const Case& c : cases) {
        ScenarioRun run;
        Scenario& s = *run.scenario;
        vrel::test::launcher::use_private_user_dirs(run.dir.path());
        QualityPage page(*run.window);
        Probe p{run, page, probeReport({{"fxaa", false}, {"sample_counts", QJsonArray{1}}})};
        probed(run, page, p.report);
        s.nativeSettings = settings;
        c.change(p);
        s.state = c.state;
        s.tick();
        EXPECT_EQ(failedCheck(s.failure), c.check) << c.what;
        if (!c.check.isEmpty()) continue;
        if (c.state == Scenario::Probe) {
            EXPECT_EQ(s.state, Scenario::NativeChild) << c.what;
            EXPECT_EQ(s.phase, QStringLiteral("actual_native_game_child")) << c.what;
            EXPECT_EQ(run.window->launches, 1) << c.what;
        } else {
            // Nothing to enhance and no releases: the run goes to its final proof.
            EXPECT_EQ(s.checks.at(s.checks.size() - 2).toObject().value(u"name").toString(),
                      QStringLiteral("available_native_enhancement_custom_override"))
                << c.what;
            EXPECT_EQ(s.state, Scenario::Collecting) << c.what;
            EXPECT_EQ(run.window->launches, 0) << c.what;
        }
    }
}

// ---- the quality override -----------------------------------------------------

// The first enhancement the probe offers is chosen on the real Graphics page;
// the page must then request the original preset and run a custom one.
TEST(IntegrationSteps, TheOfferedEnhancementStartsTheCustomChild) {
    ScenarioRun run;
    Scenario& s = *run.scenario;
    vrel::test::launcher::use_private_user_dirs(run.dir.path());
    QualityPage page(*run.window);
    probed(run, page, probeReport({{"fxaa", true}, {"ssao", true}, {"sample_counts", QJsonArray{1, 2}}}));
    QJsonObject saved = vrel::test::launcher::savedSettings(s);
    saved.insert("graphics", QJsonObject{{"preset", "original"}, {"post_aa", "fxaa"}});
    write_config(saved);
    EXPECT_TRUE(s.launchAvailableOverride());
    EXPECT_EQ(s.failure, QString());
    EXPECT_EQ(s.expectedQuality, QJsonObject({{"preset", "original"}, {"post_aa", "fxaa"}}));
    EXPECT_EQ(s.checks.at(0).toObject().value(u"name").toString(),
              QStringLiteral("semantic_quality_override_effective_custom_with_original_requested_base"));
    EXPECT_EQ(s.phase, QStringLiteral("actual_native_game_custom_quality_child"));
    EXPECT_EQ(run.window->launches, 1);
    EXPECT_TRUE(fs::exists(run.dir / "08-quality-custom-override.png"));
}

// The candidates are looser than the page's gating: bloom needs internal HDR
// there and shadows a map of 256 texels. The page disables such a row while
// it holds no saved override, and disables only the item while it holds one;
// either way the run fails at the selection and starts no child.
TEST(IntegrationSteps, OverridesThePageCannotRunFailAndNoOfferIsRecorded) {
    const struct {
        const char* what;
        QJsonObject capabilities;
        QJsonObject graphics;  // the page's saved choices
        QString failure;       // the start of the failure text
    } cases[] = {
        {"bloom without internal HDR",
         {{"bloom", true}},
         {{"preset", "original"}},
         QStringLiteral("Widget is not shown and enabled: Bloom")},
        {"bloom without internal HDR over a saved bloom override",
         {{"bloom", true}},
         {{"preset", "original"}, {"bloom", false}},
         QStringLiteral("Disabled semantic choice in quality_bloom: true")},
        {"a shadow map of 255 texels",
         {{"max_shadow_cascades", 1}, {"max_shadow_size", 255}},
         {{"preset", "original"}},
         QStringLiteral("Widget is not shown and enabled: Raster shadows")},
        {"a shadow map of one texel over a saved shadow override",
         {{"max_shadow_cascades", 4}, {"max_shadow_size", 1}},
         {{"preset", "original"}, {"shadows", "off"}},
         QStringLiteral("Disabled semantic choice in quality_shadows: low")},
        {"the page requests another preset",
         {{"fxaa", true}},
         {{"preset", "custom"}},
         QStringLiteral("semantic_quality_override_effective_custom_with_original_requested_base: ")},
    };
    for (const auto& c : cases) {
        ScenarioRun run;
        QualityPage page(*run.window, c.graphics);
        probed(run, page, probeReport(c.capabilities));
        EXPECT_TRUE(run.scenario->launchAvailableOverride()) << c.what;
        EXPECT_TRUE(run.scenario->failure.startsWith(c.failure))
            << c.what << ": " << run.scenario->failure.toStdString();
        EXPECT_EQ(run.window->launches, 0) << c.what;
    }

    // Cascades without a shadow size offer nothing: recorded, not a failure.
    ScenarioRun run;
    QualityPage page(*run.window);
    const QJsonObject nothing{{"max_shadow_cascades", 4}, {"max_shadow_size", 0}};
    probed(run, page, probeReport(nothing));
    EXPECT_FALSE(run.scenario->launchAvailableOverride());
    EXPECT_TRUE(run.scenario->overrideLaunched);
    EXPECT_EQ(run.scenario->failure, QString());
    const QJsonObject recorded{{"name", "available_native_enhancement_custom_override"},
                               {"exercised", false},
                               {"reason", "Actual OpenGL pipeline probe exposes no available enhancement"},
                               {"details", nothing}};
    EXPECT_EQ(run.scenario->checks, QJsonArray{recorded});
    EXPECT_EQ(run.scenario->expectedQuality, QJsonObject({{"preset", "original"}}));
}

// ---- the setup's own proofs on the real window --------------------------------

// Setup types into the real launcher window and saves it; the directory field
// must carry its label, and the saved file must be fresh: no asset directory
// from before and no program paths beyond the defaults.
TEST(IntegrationSteps, SetupNeedsTheLabelledDirectoryFieldAndAFreshSavedConfiguration) {
    const QString binding = QStringLiteral("original_directory_semantic_widget_binding");
    const QString fresh = QStringLiteral("fresh_config_no_active_assets");
    const QString defaults = QStringLiteral("validated_self_bundled_defaults_omitted_from_saved_config");
    const QString program = QStringLiteral(VREL_TEST_CHILD);
    struct Case {
        const char* what;
        QJsonObject saved;  // launcher.json before the window opens
        std::function<void(Launcher&)> change;
        QString check;      // the check that fails
        QString gameField;  // the game field the defaults check saw; "" when it did not run
    };
    const Case cases[] = {
        {"the field under another label",
         {},
         [](Launcher& w) {
             w.findChild<QLineEdit*>(QStringLiteral("originalDirectory"))->setAccessibleName(QStringLiteral("Folder"));
         },
         binding,
         QString()},
        {"an asset directory from an earlier run",
         {{"assets", "/earlier/managed/assets/one"}},
         nullptr,
         fresh,
         QString()},
        {"explicit programs saved",
         {{"executable", program}, {"updater", program}, {"prefer_managed", false}},
         nullptr,
         defaults,
         program},
    };
    vrel::test::launcher::application();  // the configuration's path comes from the application
    for (const Case& c : cases) {
        const vrel::test::launcher::IntegrationRoot root;
        if (!c.saved.isEmpty()) write_config(c.saved);
        Launcher window(true);
        window.setProperty("integrationRoot", root.path);
        window.show();
        if (c.change) c.change(window);
        IntegrationOptions options;
        options.root = root.path;
        options.directory = root.path + QStringLiteral("/source");
        auto* scenario = new Scenario(window, options);
        scenario->setup();
        EXPECT_EQ(failedCheck(scenario->failure), c.check) << c.what;
        const QJsonObject last = scenario->checks.last().toObject();
        EXPECT_EQ(last.value(u"name").toString(), c.check) << c.what;
        if (!c.gameField.isEmpty()) {
            EXPECT_EQ(last.value(u"details").toObject().value(u"game_field").toString(), c.gameField) << c.what;
        }
    }
}

}  // namespace
