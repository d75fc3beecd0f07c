// The signed-update leg and the end of a run: release checks, activations
// proved on the install root, the refused tampered package, the download that
// activates nothing, the restarted launcher's proof and the final integrity.
#include "core/integration_evidence.hpp"
#include "core/integration_jobs.hpp"
#include "core/integration_rules.hpp"
#include "core/integration_scenario.hpp"
#include "core/native_program.hpp"

#include <QCoreApplication>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLineEdit>
#include <QMainWindow>
#include <QPlainTextEdit>

namespace {

// The updater's last answer in the operation log that holds `key`.
QJsonObject lastResponse(const QString& log, const QString& key) {
    // Walks the lines from the last one backwards, so the newest matching JSON object wins. Lines
    // that are not JSON objects, or objects without `key`, are skipped. Example: if two update
    // checks were logged, the second one's object is returned. With no match an empty object comes
    // back, and every later comparison that needs a member then fails.
    const QStringList lines = log.split(u'\n');
    for (auto it = lines.crbegin(); it != lines.crend(); ++it) {
        const QJsonDocument document = QJsonDocument::fromJson(it->toUtf8());
        if (document.isObject() && document.object().contains(key)) return document.object();
    }
    return {};
}

// Drops both program paths so a restarted launcher's config, which carries the resolved executable
// and updater, can be compared with the saved config. restartEvidence requires that saved config
// to hold neither member.
QJsonObject withoutPrograms(QJsonObject config) {
    config.remove(QStringLiteral("executable"));
    config.remove(QStringLiteral("updater"));
    return config;
}

}  // namespace

// Returns false without judging anything if the release-notes widget cannot be shown. Otherwise
// updatesExercised is set before the verdict, so it stays set even when the check fails. The check
// passes only when the notes start with "Release: " plus the version and a newline, and the newest
// logged response with update_available names that version with a boolean true. A string "true"
// fails isBool.
bool Scenario::checkedRelease(const QString& version, const QString& name) {
    auto* notes = named<QPlainTextEdit>(QStringLiteral("Release notes"));
    if (!show(notes)) return false;
    updatesExercised = true;
    const QJsonObject response = lastResponse(log(), QStringLiteral("update_available"));
    const QString text = notes->toPlainText();
    const QJsonValue available = response.value(u"update_available");
    const bool passed = text.startsWith(QStringLiteral("Release: ") + version + u'\n') &&
                        response.value(u"version").toString() == version && available.isBool() && available.toBool();
    return check(passed, name,
                 {{QStringLiteral("version"), version},
                  {QStringLiteral("real_release_notes"), text},
                  {QStringLiteral("real_updater_response"), response}});
}

// Proves an activation on disk. native/current must canonicalize to a directory under
// native/versions named after the version, and both native programs must exist in its bin. The
// newest history entry must carry that version and the action for the state: --rollback in
// Rollback, --install otherwise. An empty history yields an empty entry and fails. Saved assets,
// graphics, quality and source must all still match.
bool Scenario::installed(const QString& version, QString& installPath, const QString& name) {
    const QString current = canonical(options.root + QStringLiteral("/native/current"));
    const QJsonObject saved = config();
    const QJsonArray history = saved.value(u"history").toArray();
    const QJsonObject entry = history.isEmpty() ? QJsonObject() : history.last().toObject();
    const QString action = state == Rollback ? QStringLiteral("--rollback") : QStringLiteral("--install");
    const bool passed = !current.isEmpty() && current.startsWith(options.root + QStringLiteral("/native/versions/")) &&
                        QFileInfo(current).fileName() == version &&
                        isNativeElf(current + QStringLiteral("/bin/vrel-launcher")) &&
                        isNativeElf(current + QStringLiteral("/bin/dorsac-kestavo")) &&
                        entry.value(u"version").toString() == version && entry.value(u"action").toString() == action &&
                        saved.value(u"assets").toString() == activeAssets && graphicsMatch(saved) &&
                        qualityMatch(saved) && sourceMatch(saved);
    if (!check(passed, name, {{QStringLiteral("current"), current}, {QStringLiteral("history_entry"), entry}}))
        return false;
    // installPath is written only after a passed check, so a caller keeps its old value on
    // failure.
    installPath = current;
    return screenshot(phase);
}

// Proves the earlier imported asset tree is untouched. Its manifest digest must still equal
// importedManifestDigest, and the saved config must still point at importedAssets.
bool Scenario::previousUnchanged(const QString& name) {
    const QJsonObject saved = config();
    QString error;
    const QString sum = digest(importedAssets + QStringLiteral("/asset-manifest.json"), error);
    // Once the run is finished this returns false without recording a check.
    if (finished) return false;
    const bool passed = error.isEmpty() && saved.value(u"assets").toString() == importedAssets &&
                        sum == importedManifestDigest && sourceMatch(saved);
    return check(passed, name,
                 {{QStringLiteral("active"), saved.value(u"assets")},
                  {QStringLiteral("manifest_sha256"), sum},
                  {QStringLiteral("error"), error}});
}

void Scenario::rejectTamperedRelease() {
    // Snapshots the previous link, the history and the active manifest digest before anything is
    // tampered. tamperedEvidence later compares against these snapshots to prove the refused
    // install changed none of them.
    previousBeforeTamper = canonical(options.root + QStringLiteral("/native/previous"));
    historyBeforeTamper = config().value(u"history").toArray();
    QString error;
    manifestDigestBeforeTamper = digest(activeAssets + QStringLiteral("/asset-manifest.json"), error);
    // A digest error ends the run through fail before the tampered copy is prepared.
    if (!error.isEmpty()) {
        fail(error);
        return;
    }
    phase = QStringLiteral("prepare_tampered_copy_of_real_signed_release");
    const QString target = options.root + QStringLiteral("/rejected-release");
    // The job captures the release path and target by value. Its result is recorded with
    // check(true, ...), and the tampered directory is installed under TamperedRejected only if
    // that check returns true.
    collect([release = options.secondRelease, target] { return tamperJob(release, target); },
            [this, target](const QJsonObject& result) {
                if (!check(true,
                           QStringLiteral("negative_update_uses_copied_real_manifest_signature_and_one_changed_package_"
                                          "byte"),
                           result))
                    return;
                installFrom(target, TamperedRejected, QStringLiteral("tampered_real_signed_package_rejection"));
            });
}

// Types a release directory and starts its install in the given state.
void Scenario::installFrom(const QString& release, State next, const QString& name) {
    // The field is looked up by its visible label. If it cannot be shown, nothing is typed and the
    // state stays as it was.
    QLineEdit* field = widget(QStringLiteral("Offline signed release directory"));
    if (!show(field)) return;
    field->setText(release);
    // The state is entered before the click, so the install's outcome is judged under `next`.
    enter(next, name);
    click(QStringLiteral("Install signed update"));
}

bool Scenario::tamperedEvidence() {
    const QJsonObject saved = config();
    const QString error = window->property("operationError").toString();
    QString digestError;
    const QString sum = digest(activeAssets + QStringLiteral("/asset-manifest.json"), digestError);
    // The updater's error must name a package SHA256 mismatch. Current must still be the first
    // install, and previous and history must equal their pre-tamper snapshots. The active manifest
    // digest must be unchanged, and no versions directory may exist for the second version.
    const bool passed = error.contains(QStringLiteral("Package SHA256 mismatch")) &&
                        canonical(options.root + QStringLiteral("/native/current")) == firstInstall &&
                        canonical(options.root + QStringLiteral("/native/previous")) == previousBeforeTamper &&
                        saved.value(u"history").toArray() == historyBeforeTamper &&
                        saved.value(u"assets").toString() == activeAssets && graphicsMatch(saved) &&
                        qualityMatch(saved) && sourceMatch(saved) && digestError.isEmpty() &&
                        sum == manifestDigestBeforeTamper &&
                        !QFileInfo::exists(options.root + QStringLiteral("/native/versions/") + secondVersion);
    return check(passed,
                 QStringLiteral("tampered_real_signed_package_rejected_without_activation_or_config_asset_changes"),
                 {{QStringLiteral("updater_error"), error}, {QStringLiteral("manifest_sha256"), sum}});
}

void Scenario::downloadEvidence() {
    const QString literal = options.root + QStringLiteral("/native/versions/") + secondVersion;
    const QString candidate = canonical(literal);
    const QJsonObject response = lastResponse(log(), QStringLiteral("downloaded"));
    const QJsonValue downloaded = response.value(u"downloaded");
    const QJsonValue already = response.value(u"already_downloaded");
    // The newest response carrying "downloaded" must have exactly four members: downloaded true,
    // already_downloaded false, the second version, and a download_path equal to the canonical
    // candidate. candidate == literal also requires the versions path to be canonical already.
    const bool passed =
        response.size() == 4 && downloaded.isBool() && downloaded.toBool() && already.isBool() && !already.toBool() &&
        response.value(u"version").toString() == secondVersion && !candidate.isEmpty() &&
        response.value(u"download_path").toString() == candidate && candidate == literal &&
        isNativeElf(candidate + QStringLiteral("/bin/vrel-launcher")) &&
        isNativeElf(candidate + QStringLiteral("/bin/vrel-updater")) &&
        isNativeElf(candidate + QStringLiteral("/bin/dorsac-kestavo")) &&
        canonical(options.root + QStringLiteral("/native/current")) == firstInstall &&
        canonical(options.root + QStringLiteral("/native/previous")) == previousBeforeDownload &&
        config() == configBeforeDownload;
    // The screenshot is taken only after a passed check, and a failure of either stops this leg.
    if (!check(passed,
               QStringLiteral("real_signed_download_prepared_inactive_native_candidate_preserved_activation_history_"
                              "settings_paths_assets"),
               {{QStringLiteral("real_updater_response"), response}, {QStringLiteral("candidate"), candidate}}) ||
        !screenshot(QStringLiteral("11-second-release-downloaded")))
        return;
    const QString fixture = options.root + QStringLiteral("/cached-install-release");
    // The job gets copies of the active assets, settings path, saved native settings bytes,
    // source, second release and fixture directory. When its result is recorded, the fixture is
    // installed under SecondInstall.
    collect(
        [active = activeAssets, settings = runtimeSettingsPath(), bytes = nativeSettings, source = source,
         release = options.secondRelease, fixture] {
            return downloadPreservationJob(active, settings, bytes, source, release, fixture);
        },
        [this, fixture](const QJsonObject& result) {
            if (!check(true,
                       QStringLiteral("download_preserved_real_source_active_asset_hashes_and_native_settings_cached_"
                                      "install_has_no_archive"),
                       result))
                return;
            installFrom(fixture, SecondInstall,
                        QStringLiteral("second_signed_release_cached_install_without_source_archive"));
        });
}

// Each stage returns at its first failed check or read error, so later stages run only when all
// earlier ones passed. The order is: child exit, restarted.json, launcher identity, config and
// history, native launch fields, native.json and its capture, the restarted screenshot, then
// finalIntegrity.
void Scenario::restartEvidence() {
    const int exitCode = window->property("restartExitCode").toInt();
    if (!check(window->property("restartNormalExit").toBool() && exitCode == 0,
               QStringLiteral("actual_activated_launcher_child_exited_normally"),
               {{QStringLiteral("exit_code"), exitCode}}))
        return;
    QString error;
    const QJsonObject proof = jsonFile(options.root + QStringLiteral("/restarted.json"), error);
    if (!error.isEmpty()) {
        fail(error);
        return;
    }
    const QString actual = proof.value(u"executable").toString();
    const QString expected = canonical(secondInstall + QStringLiteral("/bin/vrel-launcher"));
    // canonical(actual) == actual rejects a symlinked or relative path in the proof, even when it
    // resolves to the expected launcher.
    if (!check(!expected.isEmpty() && actual == expected && isNativeElf(actual) && canonical(actual) == actual,
               QStringLiteral("restart_executed_real_second_version_launcher"),
               {{QStringLiteral("actual"), actual}, {QStringLiteral("expected"), expected}}))
        return;

    const QJsonObject saved = config();
    const QJsonObject restartedConfig = proof.value(u"config").toObject();
    const QJsonArray history = restartedConfig.value(u"history").toArray();
    // The exact sequence the run produces: install first, install second, roll back to first,
    // install second again.
    const QString expectedHistory[4][2] = {{QStringLiteral("--install"), firstVersion},
                                           {QStringLiteral("--install"), secondVersion},
                                           {QStringLiteral("--rollback"), firstVersion},
                                           {QStringLiteral("--install"), secondVersion}};
    // Any size other than four fails before the loop. The loop stops at the first entry whose
    // action or version differs or whose time is empty.
    bool historyMatches = history.size() == 4;
    for (int i = 0; historyMatches && i < 4; ++i) {
        const QJsonObject entry = history.at(i).toObject();
        historyMatches = entry.value(u"action").toString() == expectedHistory[i][0] &&
                         entry.value(u"version").toString() == expectedHistory[i][1] &&
                         !entry.value(u"time").toString().isEmpty();
    }
    // Apart from its program paths, the restarted config must equal the saved file member for
    // member.
    const bool preserved = withoutPrograms(restartedConfig) == saved && !saved.contains(u"executable") &&
                           !saved.contains(u"updater") && graphicsMatch(restartedConfig) &&
                           qualityMatch(restartedConfig) &&
                           restartedConfig.value(u"assets").toString() == activeAssets && historyMatches &&
                           sourceMatch(restartedConfig);
    if (!check(preserved, QStringLiteral("versioned_launcher_restart_preserved_full_graphics_assets_and_real_history"),
               {{QStringLiteral("config"), restartedConfig}, {QStringLiteral("history"), history}}))
        return;

    const QString game = canonical(secondInstall + QStringLiteral("/bin/dorsac-kestavo"));
    const QJsonObject native = proof.value(u"native").toObject();
    const QString artefacts = options.root + QStringLiteral("/restarted-native");
    const QJsonValue normalExit = native.value(u"normal_exit");
    // The restarted config's executable and updater must be the canonical programs inside the
    // second install. The same game path must appear as game_field, selected_game and the native
    // child's executable. The jsonInteger defaults make missing values fail: -1 for the exit code,
    // 0 for the frames, which must be exactly 150.
    const bool launched =
        !game.isEmpty() && isNativeElf(game) && proof.value(u"loaded_config").toObject() == restartedConfig &&
        restartedConfig.value(u"executable").toString() == game &&
        restartedConfig.value(u"updater").toString() == canonical(secondInstall + QStringLiteral("/bin/vrel-updater")) &&
        proof.value(u"game_field").toString() == game && proof.value(u"selected_game").toString() == game &&
        native.value(u"executable").toString() == game && normalExit.isBool() && normalExit.toBool() &&
        jsonInteger(native.value(u"exit_code"), -1) == 0 && jsonInteger(native.value(u"frames"), 0) == 150 &&
        native.value(u"diagnostics").toString() == artefacts + QStringLiteral("/native.json") &&
        native.value(u"capture").toString() == artefacts + QStringLiteral("/native.ppm");
    if (!check(launched, QStringLiteral("reopened_saved_widgets_launch_actual_activated_game_elf"),
               {{QStringLiteral("restart"), proof}}))
        return;

    const QJsonObject report = jsonFile(artefacts + QStringLiteral("/native.json"), error);
    if (!error.isEmpty()) {
        fail(error);
        return;
    }
    const QJsonObject gameReport = report.value(u"game").toObject();
    const QJsonObject windowReport = report.value(u"window").toObject();
    const QJsonObject display = report.value(u"display").toObject();
    const QJsonObject drawCalls = report.value(u"draw_calls").toObject();
    const QString capturePath = artefacts + QStringLiteral("/native.ppm");
    const QImage capture(capturePath);
    const bool nonuniform = captureNonuniform(capture);
    const QString preset = saved.value(u"graphics").toObject().value(u"preset").toString();
    // Every expected option is 0 except CGM, which is 3 when the saved preset is "enhanced" or
    // "ultra". Example: preset "high" expects CGM 0. Whole objects are compared, so an extra or
    // missing key in the report fails.
    QJsonObject compileOptions{{QStringLiteral("ATQ"), 0}, {QStringLiteral("MTQ"), 0}, {QStringLiteral("STQ"), 0},
                               {QStringLiteral("CGM"), preset == u"enhanced" || preset == u"ultra" ? 3 : 0},
                               {QStringLiteral("SHQ"), 0}, {QStringLiteral("ANO"), 0}, {QStringLiteral("Bloom"), 0}};
    const QString gameDirectory = canonical(activeAssets);
    const QJsonValue fullscreen = windowReport.value(u"fullscreen");
    const QJsonValue vsync = display.value(u"requested_vsync");
    // World draw calls default to -1, so a missing value cannot pass the == 0 test. The capture
    // must load, be nonuniform and match the drawable size exactly.
    const bool ready =
        jsonInteger(report.value(u"schema_version"), 0) == 1 && report.value(u"runtime_kind").toString() == u"native-game" &&
        report.value(u"backend") == saved.value(u"renderer") && jsonInteger(report.value(u"rendered_frames"), 0) == 150 &&
        report.value(u"sources").toObject().value(u"game_dir").toString() == gameDirectory &&
        jsonInteger(windowReport.value(u"logical_width"), 0) == jsonInteger(saved.value(u"width"), 0) &&
        jsonInteger(windowReport.value(u"logical_height"), 0) == jsonInteger(saved.value(u"height"), 0) &&
        fullscreen.isBool() && fullscreen.toBool() == saved.value(u"fullscreen").toBool() && vsync.isBool() &&
        vsync.toBool() == saved.value(u"vsync").toBool() &&
        jsonInteger(display.value(u"frame_limit"), 0) == jsonInteger(saved.value(u"frame_limit"), 0) &&
        gameReport.value(u"game_mode").toString() == u"native-source-port" &&
        gameReport.value(u"phase").toString() == u"menu" &&
        gameReport.value(u"source_compile_options").toObject() == compileOptions &&
        gameReport.value(u"original_ui_root").toString() == gameDirectory + QStringLiteral("/app") &&
        jsonInteger(gameReport.value(u"ui_images"), 0) >= 1 && jsonInteger(gameReport.value(u"ui_quads"), 0) >= 1 &&
        jsonInteger(drawCalls.value(u"ui"), 0) >= 1 && jsonInteger(drawCalls.value(u"world"), -1) == 0 &&
        !capture.isNull() && nonuniform &&
        capture.width() == jsonInteger(windowReport.value(u"drawable_width"), 0) &&
        capture.height() == jsonInteger(windowReport.value(u"drawable_height"), 0);
    if (!check(ready, QStringLiteral("reopened_saved_launcher_native_child_actual_finite_source_ui_readiness"),
               {{QStringLiteral("diagnostics"), report},
                {QStringLiteral("capture"), capturePath},
                {QStringLiteral("nonuniform"), nonuniform}}))
        return;

    const QString picture = options.root + QStringLiteral("/restarted.png");
    const QImage shown(picture);
    if (!check(!shown.isNull() && shown.width() > 0 && shown.height() > 0,
               QStringLiteral("restarted_real_shown_launcher_widget_screenshot"), {{QStringLiteral("path"), picture}}))
        return;
    // The restarted launcher's picture joins the screenshot list before this launcher's own
    // screenshot. The final integrity leg starts only when that screenshot succeeds.
    screenshots.append(picture);
    if (screenshot(QStringLiteral("15-second-launcher-restarted"))) finalIntegrity();
}

void Scenario::finalIntegrity() {
    // A non-empty source directory selects both the phase and the check name for the directory
    // form of the run.
    const bool directory = !options.directory.isEmpty();
    phase = directory ? QStringLiteral("final_entire_original_directory_catalog_assets_and_native_settings_preservation")
                      : QStringLiteral("final_original_installer_assets_and_native_settings_preservation");
    // The job gets copies of the scenario's values as they are now, not as they may change while
    // it runs.
    auto job = [source = source, imported = importedAssets, active = activeAssets, digest = importedManifestDigest,
                settings = runtimeSettingsPath(), bytes = nativeSettings] {
        return finalIntegrityJob(source, imported, active, digest, settings, bytes);
    };
    collect(job, [this, directory](const QJsonObject& result) {
        const QString name =
            directory ? QStringLiteral("entire_original_directory_bytes_previous_and_active_catalog_trees_native_"
                                       "settings_preserved")
                      : QStringLiteral("original_installer_previous_and_active_complete_asset_trees_native_settings_"
                                       "preserved");
        // The run finishes successfully only after the job's result is recorded, the saved
        // graphics still match, and the active assets are still configured.
        if (!check(true, name, result) || !savedGraphics(QStringLiteral("final_launcher_graphics_preserved")) ||
            !check(config().value(u"assets").toString() == activeAssets,
                   QStringLiteral("final_launcher_active_assets_preserved"), {}))
            return;
        finish(true, QString());
    });
}
