// The game leg of the end-to-end run: graphics probes, the three bounded game
// children judged by their report, capture and runtime.conf, the optional
// quality override, and the saved-settings predicates later steps share.
#include "core/integration_evidence.hpp"
#include "core/integration_jobs.hpp"
#include "core/integration_rules.hpp"
#include "core/integration_scenario.hpp"
#include "core/native_program.hpp"

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QLineEdit>
#include <QMainWindow>

namespace {

// The first, startup child must report exactly this many rendered frames, and the window's own
// frame count must agree.
constexpr qint64 StartupFrames = 3;
// The readiness child must report this many frames; nativeEvidence stores it in the window's
// integrationFrameCount property before that child is launched.
constexpr qint64 ReadinessFrames = 150;

// Each of these keys must be present in the probe's capabilities and equal, by sameJson, to the
// value the game child reports for it.
const char* const ComparedCapabilities[] = {"pbr", "max_shadow_cascades", "max_shadow_size", "trilinear",
                                            "max_anisotropy"};

// A member that is missing or not an object comes back as an empty object, so later lookups in it
// fail their checks rather than crash.
QJsonObject member(const QJsonObject& object, const char* name) {
    return object.value(QLatin1StringView(name)).toObject();
}

// True only for an actual JSON false; a missing, null or non-boolean value does not count as
// false.
bool falseBool(const QJsonValue& value) {
    return value.isBool() && !value.toBool();
}

bool nonEmptyString(const QJsonValue& value) {
    return value.isString() && !value.toString().isEmpty();
}

// The seven compile options the child must report, each zero; the report is compared with ==, so
// any extra or missing option fails.
QJsonObject zeroSourceOptions() {
    QJsonObject options;
    for (const char* name : {"ATQ", "MTQ", "STQ", "CGM", "SHQ", "ANO", "Bloom"})
        options.insert(QLatin1StringView(name), 0);
    return options;
}

// The combo item data of an override value: numbers are int items, toggles
// bool items, words text items.
QVariant itemData(const QJsonValue& value) {
    // QJsonValue::toInt yields 0 for a double that is not a whole number; the override candidates
    // only carry whole numbers.
    if (value.isBool()) return QVariant(value.toBool());
    if (value.isDouble()) return QVariant(value.toInt());
    return QVariant(value.toString());
}

}  // namespace

// Serves both the first probe and the reprobe; `state` picks the branch. The first probe must
// leave no settings file and then launches the startup child. The reprobe must leave the settings
// read after the readiness child byte-identical, then hands over to the override or to the release
// steps.
void Scenario::graphicsProbeEvidence() {
    const QJsonObject capabilities = window->property("graphicsCapabilities").toJsonObject();
    const QString error = window->property("graphicsProbeError").toString();
    // A probe counts only with no error, schema version 1, the opengl renderer and both
    // `capabilities` and `resolved` present as objects.
    const bool probed = error.isEmpty() && capabilities.value(u"schema_version").toInt() == 1 &&
                        capabilities.value(u"renderer").toString() == u"opengl" &&
                        capabilities.value(u"capabilities").isObject() && capabilities.value(u"resolved").isObject();
    if (!check(probed, QStringLiteral("actual_native_graphics_pipeline_probe"),
               {{QStringLiteral("capabilities"), capabilities}, {QStringLiteral("error"), error}}))
        return;
    QWidget* view = findByObjectName(QStringLiteral("qualityCapabilities"));
    // The quality widgets must show exactly the capabilities the window probed, not a copy taken
    // earlier.
    if (!show(view) ||
        !check(view->property("nativeCapabilities").toJsonObject() == capabilities,
               QStringLiteral("quality_widgets_display_actual_native_pipeline_capabilities"), {}))
        return;
    const QString settings = runtimeSettingsPath();
    const QJsonObject details{{QStringLiteral("path"), settings}};
    if (state == Probe) {
        // Both tests are needed: QFileInfo::exists is false for a dangling symbolic link, which
        // isSymLink still catches.
        if (!check(!QFileInfo::exists(settings) && !QFileInfo(settings).isSymLink(),
                   QStringLiteral("actual_capability_probe_did_not_create_native_settings"), details))
            return;
        enter(NativeChild, QStringLiteral("actual_native_game_child"));
        click(QStringLiteral("Launch native game"));
        return;
    }
    QFile file(settings);
    // A file that cannot be opened also counts as changed.
    const bool identical = file.open(QIODevice::ReadOnly) && file.readAll() == nativeSettings;
    if (!check(identical, QStringLiteral("actual_capability_reprobe_preserved_native_settings_byte_identical"), details))
        return;
    // launchAvailableOverride returns false only when no enhancement is available; true means it
    // has taken over the flow, whether it launched a child or a check failed.
    if (!launchAvailableOverride()) continueAfterNative();
}

// Judges each finished game child. The first run, with nativeStartupComplete false, is the
// three-frame startup child; the second is the 150-frame readiness child; an override adds one
// more readiness run. `custom` is true when expectedQuality holds more than its preset.
void Scenario::nativeEvidence() {
    const bool readiness = nativeStartupComplete;
    const qint64 frames = readiness ? ReadinessFrames : StartupFrames;
    const bool custom = expectedQuality.size() > 1;

    const QString program = window->property("nativeExecutable").toString();
    QLineEdit* field = widget(QStringLiteral("Native game ELF"));
    if (field == nullptr) return;
    const int exitCode = window->property("nativeExitCode").toInt();
    // The child must exit normally with code 0, and its program must be a native ELF whose
    // canonical path is non-empty and equals that of the path typed in the field.
    const bool exited = window->property("nativeNormalExit").toBool() && exitCode == 0 && isNativeElf(program) &&
                        canonical(program) == canonical(field->text().trimmed()) && !canonical(program).isEmpty();
    if (!check(exited, QStringLiteral("actual_native_elf_child_exited_normally"),
               {{QStringLiteral("executable"), program}, {QStringLiteral("exit_code"), exitCode}}))
        return;

    const QString diagnostics = window->property("nativeDiagnosticsPath").toString();
    const QString capture = window->property("nativeCapturePath").toString();
    // Both artifacts must sit directly in the scenario root, not in a subdirectory, and neither
    // may be a symbolic link.
    const bool owned = QFileInfo(diagnostics).absolutePath() == options.root &&
                       QFileInfo(capture).absolutePath() == options.root && !QFileInfo(diagnostics).isSymLink() &&
                       !QFileInfo(capture).isSymLink();
    if (!check(owned, QStringLiteral("native_child_artifacts_owned_by_isolated_scenario"),
               {{QStringLiteral("diagnostics"), diagnostics}, {QStringLiteral("capture"), capture}}))
        return;

    QString error;
    const QJsonObject report = jsonFile(diagnostics, error);
    // jsonFile reports a read or parse problem through `error`, which ends the run.
    if (!error.isEmpty()) {
        fail(error);
        return;
    }
    const QJsonObject windowReport = member(report, "window");
    const QJsonObject display = member(report, "display");
    const QJsonObject sources = member(report, "sources");
    const QJsonObject scene = member(report, "scene");
    const QJsonObject opengl = member(report, "opengl");
    const QJsonObject game = member(report, "game");
    const QJsonObject drawCalls = member(report, "draw_calls");
    const QJsonObject graphics = member(report, "graphics");

    // Every window and display value must match the run's fixed graphics: a 640×480 logical
    // window, a drawable of at least 1×1, windowed mode, vsync off and a 75 frame limit. The frame
    // count must also match in both the report and the window property.
    const bool windowed =
        jsonInteger(report.value(u"schema_version"), 0) == 1 && report.value(u"runtime_kind").toString() == u"native-game" &&
        report.value(u"backend").toString() == u"opengl" && jsonInteger(windowReport.value(u"logical_width"), 0) == 640 &&
        jsonInteger(windowReport.value(u"logical_height"), 0) == 480 &&
        jsonInteger(windowReport.value(u"drawable_width"), 0) >= 1 &&
        jsonInteger(windowReport.value(u"drawable_height"), 0) >= 1 && falseBool(windowReport.value(u"fullscreen")) &&
        falseBool(display.value(u"requested_vsync")) && jsonInteger(display.value(u"frame_limit"), 0) == 75 &&
        jsonInteger(report.value(u"rendered_frames"), 0) == frames &&
        window->property("nativeFrames").toLongLong() == frames;
    if (!check(windowed,
               readiness ? QStringLiteral("native_readiness_child_observed_window_and_150_presented_frames")
                         : QStringLiteral("native_startup_child_observed_window_and_three_presented_frames"),
               {{QStringLiteral("window"), windowReport},
                {QStringLiteral("display"), display},
                {QStringLiteral("rendered_frames"), report.value(u"rendered_frames")},
                {QStringLiteral("expected_frames"), frames}}))
        return;

    const QJsonValue compileOptions = game.value(u"source_compile_options");
    // The isObject test matters: a missing member would turn into an empty object and could
    // otherwise reach the comparison.
    if (!check(compileOptions.isObject() && compileOptions.toObject() == zeroSourceOptions(),
               QStringLiteral("actual_source_compile_options_match_requested_native_preset_default"),
               {{QStringLiteral("source_compile_options"), compileOptions},
                {QStringLiteral("requested_preset"), expectedQuality.value(u"preset")},
                {QStringLiteral("expected"), zeroSourceOptions()}}))
        return;

    const QString gameDirectory = canonical(activeAssets);
    const QString uiRoot = gameDirectory + QStringLiteral("/app");
    // Missing or non-numeric counts become −1, so the later `>= 0` tests require each count to be
    // reported.
    auto count = [](const QJsonValue& value) { return value.isDouble() ? jsonInteger(value, -1) : -1; };
    const qint64 images = count(game.value(u"ui_images"));
    const qint64 quads = count(game.value(u"ui_quads"));
    const qint64 uiDraws = count(drawCalls.value(u"ui"));
    // The runtime counts its composition passes (the source gamma ramp and
    // bloom) among the scene's draws; the menu draws them over no world, so
    // only draws beyond them would show a world.
    const qint64 sceneDraws = jsonInteger(scene.value(u"draw_calls"), -1);
    // Example: 3 scene draws with 1 gamma pass and 2 bloom passes leave 0, which passes. Missing
    // pass counts subtract nothing. A missing scene count stays −1 and fails the `== 0` test.
    const qint64 worldlessDraws = sceneDraws < 0 ? -1
                                                 : sceneDraws - jsonInteger(drawCalls.value(u"gamma_passes"), 0) -
                                                       jsonInteger(drawCalls.value(u"source_bloom_passes"), 0);
    // The startup child only needs the UI counts to be present. The readiness child must draw at
    // least one UI image, quad and UI draw call, and either child must draw no world and name its
    // OpenGL vendor, renderer and version.
    const bool menu =
        sources.value(u"game_dir").toString() == gameDirectory && !gameDirectory.isEmpty() &&
        game.value(u"game_mode").toString() == u"native-source-port" && game.value(u"phase").toString() == u"menu" &&
        game.value(u"original_ui_root").toString() == uiRoot && QFileInfo(uiRoot).isDir() &&
        !QFileInfo(uiRoot).isSymLink() && images >= 0 && quads >= 0 && uiDraws >= 0 &&
        (!readiness || (images >= 1 && quads >= 1 && uiDraws >= 1)) && jsonInteger(drawCalls.value(u"world"), -1) == 0 &&
        jsonInteger(scene.value(u"world_instances"), -1) == 0 && worldlessDraws == 0 &&
        nonEmptyString(opengl.value(u"vendor")) && nonEmptyString(opengl.value(u"renderer")) &&
        nonEmptyString(opengl.value(u"version"));
    if (!check(menu,
               readiness ? QStringLiteral("native_ready_original_menu_rendered_source_ui_without_inspection_world")
                         : QStringLiteral("native_startup_original_source_and_observed_menu_draw_counts"),
               {{QStringLiteral("sources"), sources},
                {QStringLiteral("game"), game},
                {QStringLiteral("draw_calls"), drawCalls},
                {QStringLiteral("scene"), scene},
                {QStringLiteral("opengl"), opengl}}))
        return;

    const QJsonObject probe = window->property("graphicsCapabilities").toJsonObject();
    // The probe's device must name the same renderer the child reports; the loop stops at the
    // first capability that differs.
    bool probeMatches = probe.value(u"device") == opengl.value(u"renderer");
    const QJsonObject probed = member(probe, "capabilities");
    const QJsonObject drawn = member(graphics, "capabilities");
    for (const char* name : ComparedCapabilities) {
        if (!probeMatches) break;
        const QLatin1StringView key(name);
        probeMatches = probed.contains(key) && sameJson(probed.value(key), drawn.value(key));
    }
    if (!check(probeMatches, QStringLiteral("native_capability_probe_matches_actual_inactive_menu_pipelines"),
               {{QStringLiteral("probe"), probe},
                {QStringLiteral("graphics"), graphics},
                {QStringLiteral("opengl"), opengl}}))
        return;

    const QJsonObject resolved = expectedResolved(expectedQuality);
    // containsAll lets the reported resolved settings carry members beyond the expected ones.
    if (!check(containsAll(member(graphics, "resolved"), resolved),
               custom ? QStringLiteral("available_native_enhancement_applied_as_custom_with_original_base")
                      : QStringLiteral("native_original_preset_has_no_requested_enhancements"),
               {{QStringLiteral("requested"), expectedQuality},
                {QStringLiteral("graphics"), graphics},
                {QStringLiteral("expected_resolved"), resolved}}))
        return;

    // The capture must match the drawable size and be a non-empty file. Only the readiness child
    // must show more than one colour, because the startup frames may legitimately be uniform.
    const QImage image(capture);
    const bool nonuniform = captureNonuniform(image);
    const bool captured = !image.isNull() && image.width() == jsonInteger(windowReport.value(u"drawable_width"), 0) &&
                          image.height() == jsonInteger(windowReport.value(u"drawable_height"), 0) &&
                          (nonuniform || !readiness) && QFileInfo(capture).size() >= 1;
    if (!check(captured,
               readiness ? QStringLiteral("native_ready_actual_framebuffer_capture_nonuniform")
                         : QStringLiteral("native_startup_actual_framebuffer_capture_uniformity_observed"),
               {{QStringLiteral("path"), capture},
                {QStringLiteral("width"), image.width()},
                {QStringLiteral("height"), image.height()},
                {QStringLiteral("nonuniform"), nonuniform},
                {QStringLiteral("source_startup_uniform"), !nonuniform && !readiness}}))
        return;

    // Each child keeps its own file name, so the startup, original-ready and custom captures do
    // not overwrite one another.
    QString preservedName = QStringLiteral("/native-startup.png");
    if (readiness) {
        nativeMenuReady = true;
        preservedName = custom ? QStringLiteral("/native-custom.png") : QStringLiteral("/native-original-ready.png");
    }
    const QString preserved = options.root + preservedName;
    if (!image.save(preserved, "PNG")) {
        fail(QStringLiteral("Cannot preserve actual framebuffer: ") + preserved);
        return;
    }
    screenshots.append(preserved);

    const QString settingsPath = runtimeSettingsPath();
    QFile settingsFile(settingsPath);
    if (!settingsFile.open(QIODevice::ReadOnly)) {
        fail(QStringLiteral("Cannot read real native runtime settings: ") + settingsPath);
        return;
    }
    // These bytes are the reference the reprobe compares byte for byte.
    nativeSettings = settingsFile.readAll();
    QJsonObject settings;
    const bool parsed = parseRuntimeConf(nativeSettings, settings);
    const QJsonObject expected = expectedRuntimeSettings(expectedQuality, gameDirectory);
    // Equal sizes together with containsAll mean the file has exactly the expected keys, with no
    // extras.
    if (!check(parsed && settings.size() == expected.size() && containsAll(settings, expected),
               QStringLiteral("native_runtime_conf_persisted_exact_requested_original_source_graphics_and_optional_overrides"),
               {{QStringLiteral("path"), settingsPath},
                {QStringLiteral("settings"), settings},
                {QStringLiteral("expected"), expected}}))
        return;

    const QString shot = !readiness ? QStringLiteral("08-native-startup-child-finished")
                         : custom   ? QStringLiteral("08-native-custom-child-finished")
                                    : QStringLiteral("08-native-original-ready-child-finished");
    if (!screenshot(shot)) return;

    // Startup leads to the readiness child. A readiness child after the override goes on to the
    // release steps. The first readiness child goes to the reprobe, and the reprobe then tries the
    // override.
    if (!readiness) {
        nativeStartupComplete = true;
        window->setProperty("integrationFrameCount", static_cast<int>(ReadinessFrames));
        enter(NativeChild, QStringLiteral("actual_native_original_menu_readiness_child"));
        click(QStringLiteral("Launch native game"));
    } else if (overrideLaunched) {
        continueAfterNative();
    } else {
        enter(Reprobe, QStringLiteral("reprobe_actual_graphics_without_native_settings_changes"));
        click(QStringLiteral("Probe native graphics pipelines"));
    }
}

bool Scenario::launchAvailableOverride() {
    // Set before anything can fail, so the next readiness child always goes on to the release
    // steps instead of another reprobe.
    overrideLaunched = true;
    const QJsonObject capabilities = window->property("graphicsCapabilities").toJsonObject().value(u"capabilities").toObject();
    const std::optional<QualityOverride> candidate = overrideCandidate(capabilities);
    if (!candidate) {
        // With no usable enhancement, an unexercised check is recorded and the caller continues
        // straight to the release steps.
        checks.append(QJsonObject{{QStringLiteral("name"), QStringLiteral("available_native_enhancement_custom_override")},
                                  {QStringLiteral("exercised"), false},
                                  {QStringLiteral("reason"),
                                   QStringLiteral("Actual OpenGL pipeline probe exposes no available enhancement")},
                                  {QStringLiteral("details"), capabilities}});
        return false;
    }
    // The selection happens first; the value joins expectedQuality only once it is selected, so
    // the custom child is judged against it.
    if (!choice(QStringLiteral("quality_") + candidate->key, itemData(candidate->value))) return true;
    expectedQuality.insert(candidate->key, candidate->value);
    QWidget* effective = findByObjectName(QStringLiteral("qualityEffectivePreset"));
    if (!show(effective)) return true;
    // The override must leave the requested preset original while the effective preset becomes
    // custom.
    const bool customOverOriginal = effective->property("requestedPreset").toString() == u"original" &&
                                    effective->property("effectivePreset").toString() == u"custom";
    if (!check(customOverOriginal, QStringLiteral("semantic_quality_override_effective_custom_with_original_requested_base"),
               {{QStringLiteral("field"), candidate->key}, {QStringLiteral("value"), candidate->value}}))
        return true;
    // Order matters: save, confirm the operation, verify the saved graphics, take a screenshot,
    // and only then launch; any failure stops the chain.
    if (!click(QStringLiteral("Save settings")) || !operationOkay() ||
        !savedGraphics(QStringLiteral("quality_override_saved_requested_original_base_preserved")) ||
        !screenshot(QStringLiteral("08-quality-custom-override")))
        return true;
    enter(NativeChild, QStringLiteral("actual_native_game_custom_quality_child"));
    click(QStringLiteral("Launch native game"));
    return true;
}

void Scenario::continueAfterNative() {
    // Without the release and key inputs the run records the signed-release path as unexercised
    // and jumps to the final integrity proof.
    if (!updatesRequested) {
        checks.append(QJsonObject{
            {QStringLiteral("name"),
             QStringLiteral("signed_release_install_rollback_reinstall_and_versioned_launcher_restart")},
            {QStringLiteral("exercised"), false},
            {QStringLiteral("reason"), QStringLiteral("No first-release, second-release and public-key inputs supplied; "
                                                      "full integration scenario was not exercised")}});
        finalIntegrity();
        return;
    }
    QLineEdit* field = widget(QStringLiteral("Offline signed release directory"));
    if (!show(field)) return;
    field->setText(options.firstRelease);
    enter(FirstCheck, QStringLiteral("first_signed_release_checked"));
    click(QStringLiteral("Check signed release"));
}

// The saved graphics must equal expectedQuality exactly, including the preset and any override.
// rt_effects must be the number 0.
bool Scenario::qualityMatch(const QJsonObject& config) const {
    const QJsonValue effects = config.value(u"rt_effects");
    const QJsonValue graphics = config.value(u"graphics");
    return config.value(u"renderer").toString() == u"opengl" && effects.isDouble() && jsonInteger(effects, -1) == 0 &&
           graphics.isObject() && graphics.toObject() == expectedQuality;
}

bool Scenario::sourceMatch(const QJsonObject& config) const {
    // A source directory, when given, takes precedence over the installer.
    if (!options.directory.isEmpty())
        return config.value(u"source_kind").toString() == u"directory" &&
               config.value(u"source_directory").toString() == options.directory;
    return config.value(u"source_kind").toString() == u"installer" &&
           config.value(u"installer").toString() == options.installer;
}
