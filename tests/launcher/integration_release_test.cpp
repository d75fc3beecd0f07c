// The signed-update leg's and the restarted launcher's evidence, judged from
// an install root, a saved configuration, the updater's answers in the log
// and the restarted launcher's files. Each table writes one sound layout
// through the helpers below and changes one thing per refused case.
#include "core/integration_evidence.hpp"
#include "core/integration_scenario.hpp"

#include "scenario_window.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>

#include <functional>

namespace {

namespace fs = std::filesystem;
using vrel::test::write_file;
using vrel::test::launcher::failedCheck;
using vrel::test::launcher::q;
using vrel::test::launcher::ScenarioRun;
using vrel::test::launcher::write_config;
using vrel::test::launcher::write_json;

// Both releases carry these versions. Second is always the candidate or reinstalled version.
const QString First = QStringLiteral("1.0.0");
const QString Second = QStringLiteral("2.0.0");

// Builds one history record. The default time keeps every entry's time nonempty, and one restart
// case passes "" to test a missing time.
QJsonObject entry(const QString& action, const QString& version, const QString& time = "2026-12-15T03:00:00Z") {
    return {{"action", action}, {"version", version}, {"time", time}};
}

// base is taken by value. Members of changes replace those of the same key, and members only in
// base are kept.
QJsonObject merged(QJsonObject base, const QJsonObject& changes) {
    for (auto it = changes.begin(); it != changes.end(); ++it) base.insert(it.key(), it.value());
    return base;
}

// Writes an executable shell script. Putting it in place of a program in bin makes the real-ELF
// checks fail.
void write_script(const fs::path& path) {
    write_file(path, "#!/bin/sh\nexit 0\n");
    fs::permissions(path, fs::perms::owner_all);
}

// A run in the signed-update leg: an active asset directory, the install
// root's versions (each with its three programs, copies of a real x86-64
// program) and its links, launcher.json and the operation log.
struct Leg {
    ScenarioRun run;
    Scenario& s = *run.scenario;
    // Declared after s, so the scenario exists before its root option is read.
    fs::path root = s.options.root.toStdString();
    fs::path native = root / "native";

    Leg() {
        vrel::test::launcher::use_private_user_dirs(run.dir.path());
        s.firstVersion = First;
        s.secondVersion = Second;
        const fs::path assets = root / "managed/assets/active";
        // A minimal manifest. The tamper and restart checks depend only on its bytes staying the
        // same, or on the directory's canonical path.
        write_file(assets / "asset-manifest.json", "{\"schema\": 2}");
        s.activeAssets = q(assets);
    }

    fs::path version(const QString& name) const { return native / "versions" / name.toStdString(); }

    void install(const QString& name) const { programs(version(name)); }

    // overwrite_existing lets a version be installed again, and lets programs fill directories
    // outside versions.
    static void programs(const fs::path& at) {
        fs::create_directories(at / "bin");
        for (const char* program : {"vrel-launcher", "vrel-updater", "dorsac-kestavo"})
            fs::copy_file(VREL_TEST_CHILD, at / "bin" / program, fs::copy_options::overwrite_existing);
    }

    // native/<link> -> versions/<name>, relative as the updater makes it.
    void point(const char* link, const QString& name) const {
        // The old link is removed first, because creating a link over an existing one fails.
        // Removing a missing link is not an error.
        fs::remove(native / link);
        fs::create_directory_symlink(fs::path("versions") / name.toStdString(), native / link);
    }

    // Resolves every link. For a path that does not exist, QFileInfo returns an empty string.
    QString canonical(const fs::path& path) const { return QFileInfo(q(path)).canonicalFilePath(); }

    // The configuration the run saved, holding `history`.
    QJsonObject saved(const QJsonArray& history) const {
        // Starts from the settings the scenario would save and replaces only the history.
        QJsonObject config = vrel::test::launcher::savedSettings(s);
        config.insert("history", history);
        return config;
    }

    // Evidence methods read the updater's answers from the window's log, one line each.
    void log(const QStringList& lines) const { run.window->log->setPlainText(lines.join(u'\n')); }
};

QString compact(const QJsonObject& object) {
    // Compact output puts each answer on one log line.
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// ---- a checked release ----------------------------------------------------

TEST(IntegrationReleaseEvidence, ACheckNeedsTheEnglishNotesAndTheUpdatersLastAnswer) {
    const QString notes = QStringLiteral("Release: 1.0.0\nFaster start.");
    // Builds an updater answer. current_version stays fixed, and availability and version vary per
    // case.
    auto answer = [](const QJsonValue& available, const QString& version) {
        return compact({{"update_available", available}, {"version", version}, {"current_version", "0.9.0"}});
    };
    // The notes must name the exact release: "Release: 1.0.01" fails even though it starts with
    // the right version. Lines that are not answers, such as "Checking…" or the {"other": 1}
    // object, are passed over, and the latest answer alone decides.
    const struct {
        const char* what;
        QString notes;
        QStringList log;
        bool passed;
    } cases[] = {
        {"the release's answer", notes, {"Checking…", answer(true, First)}, true},
        {"notes shown in Turkish", "Sürüm: 1.0.0\nFaster start.", {answer(true, First)}, false},
        {"notes of another release", "Release: 1.0.01\n", {answer(true, First)}, false},
        {"availability as a text", notes, {answer("true", First)}, false},
        {"no update available", notes, {answer(false, First)}, false},
        {"an answer for another version", notes, {answer(true, Second)}, false},
        {"no answer", notes, {"Checking…"}, false},
        {"a later answer refuses", notes, {answer(true, First), answer(false, First)}, false},
        {"a later answer accepts", notes, {answer(false, First), "{\"other\": 1}", answer(true, First)}, true},
    };
    for (const auto& c : cases) {
        Leg leg;
        leg.run.window->notes->setPlainText(c.notes);
        leg.log(c.log);
        // checkedRelease returns the verdict and records any failure under the check name it is
        // given.
        EXPECT_EQ(leg.s.checkedRelease(First, QStringLiteral("first_signed_release_check")), c.passed) << c.what;
        EXPECT_EQ(failedCheck(leg.s.failure), c.passed ? QString() : QStringLiteral("first_signed_release_check"))
            << c.what;
        // The update path counts as exercised whether the check passed or not.
        EXPECT_TRUE(leg.s.updatesExercised) << c.what;
    }
}

// ---- an activation ----------------------------------------------------------

TEST(IntegrationReleaseEvidence, AnActivationMustBeTheVersionTheHistoryAndSettingsName) {
    struct Case {
        const char* what;
        std::function<void(Leg&, QJsonObject&)> change;  // the layout and launcher.json
        bool passed;
        // Cases expect an install record unless they set Rollback, which expects a rollback
        // record.
        Scenario::State state = Scenario::FirstInstall;
    };
    // The sound case is the first version's programs behind native/current, one install record,
    // and unchanged settings. Each other case breaks one part. A link that resolves outside
    // versions fails even though its programs are real.
    const Case cases[] = {
        {"the first version active", [](Leg&, QJsonObject&) {}, true},
        {"no current link", [](Leg& l, QJsonObject&) { fs::remove(l.native / "current"); }, false},
        {"current outside the versions directory",
         [](Leg& l, QJsonObject&) {
             Leg::programs(l.root / "elsewhere" / "1.0.0");
             fs::remove(l.native / "current");
             fs::create_directory_symlink(l.root / "elsewhere" / "1.0.0", l.native / "current");
         },
         false},
        {"another version active",
         [](Leg& l, QJsonObject&) {
             l.install(Second);
             l.point("current", Second);
         },
         false},
        {"its launcher a script", [](Leg& l, QJsonObject&) { write_script(l.version(First) / "bin/vrel-launcher"); },
         false},
        {"no game program", [](Leg& l, QJsonObject&) { fs::remove(l.version(First) / "bin/dorsac-kestavo"); }, false},
        {"an empty history", [](Leg&, QJsonObject& c) { c.insert("history", QJsonArray()); }, false},
        {"history of another version",
         [](Leg&, QJsonObject& c) { c.insert("history", QJsonArray{entry("--install", Second)}); }, false},
        {"a rollback recorded for an install",
         [](Leg&, QJsonObject& c) { c.insert("history", QJsonArray{entry("--rollback", First)}); }, false},
        {"an install recorded for a rollback", [](Leg&, QJsonObject&) {}, false, Scenario::Rollback},
        {"a rollback recorded for a rollback",
         [](Leg&, QJsonObject& c) { c.insert("history", QJsonArray{entry("--rollback", First)}); }, true,
         Scenario::Rollback},
        {"other assets active", [](Leg&, QJsonObject& c) { c.insert("assets", "/elsewhere"); }, false},
        {"the window size changed", [](Leg&, QJsonObject& c) { c.insert("width", 800); }, false},
        {"another preset",
         [](Leg&, QJsonObject& c) {
             c.insert("graphics", QJsonObject{{"preset", "ultra"}});
         },
         false},
        {"another source", [](Leg&, QJsonObject& c) { c.insert("source_directory", "/other"); }, false},
    };
    for (const Case& c : cases) {
        Leg leg;
        leg.install(First);
        leg.point("current", First);
        // The history for the sound case: one install record of the first version.
        QJsonObject config = leg.saved({entry("--install", First)});
        c.change(leg, config);
        write_config(config);
        leg.s.state = c.state;
        // The phase names the screenshot. "<phase>.png" appears under the root only when the
        // activation is proven.
        leg.s.phase = QStringLiteral("first_signed_release_installed");
        // installed writes the activated directory's canonical path into path only on success. The
        // marker shows it is left alone on refusal.
        QString path = QStringLiteral("unchanged");
        EXPECT_EQ(leg.s.installed(First, path, QStringLiteral("first_signed_release_really_activated")), c.passed)
            << c.what;
        EXPECT_EQ(failedCheck(leg.s.failure),
                  c.passed ? QString() : QStringLiteral("first_signed_release_really_activated"))
            << c.what;
        EXPECT_EQ(path, c.passed ? leg.canonical(leg.version(First)) : QStringLiteral("unchanged")) << c.what;
        EXPECT_EQ(fs::exists(leg.root / "first_signed_release_installed.png"), c.passed) << c.what;
    }
}

// ---- the tampered release ---------------------------------------------------

TEST(IntegrationReleaseEvidence, TheTamperedReleaseMustBeRefusedForItsHashAndChangeNothing) {
    struct Case {
        const char* what;
        std::function<void(Leg&, QJsonObject&)> change;
        bool passed;
    };
    // Each case starts from the first version active and its history and manifest recorded, with
    // the updater having refused for a package hash mismatch. A version directory for the second
    // release fails the check even when nothing points at it.
    const Case cases[] = {
        {"refused for its hash, nothing changed", [](Leg&, QJsonObject&) {}, true},
        {"refused for another reason",
         [](Leg& l, QJsonObject&) {
             l.run.window->main.setProperty("operationError", QStringLiteral("Manifest signature is invalid"));
         },
         false},
        {"the tampered version activated",
         [](Leg& l, QJsonObject&) {
             l.install(Second);
             l.point("current", Second);
         },
         false},
        {"a previous version appeared", [](Leg& l, QJsonObject&) { l.point("previous", First); }, false},
        {"an activation recorded",
         [](Leg&, QJsonObject& c) {
             c.insert("history", QJsonArray{entry("--install", First), entry("--install", Second)});
         },
         false},
        {"other assets active", [](Leg&, QJsonObject& c) { c.insert("assets", "/elsewhere"); }, false},
        {"the frame limit changed", [](Leg&, QJsonObject& c) { c.insert("frame_limit", 60); }, false},
        {"the active manifest changed",
         [](Leg& l, QJsonObject&) { write_file(l.root / "managed/assets/active/asset-manifest.json", "{}"); }, false},
        {"the tampered version kept", [](Leg& l, QJsonObject&) { l.install(Second); }, false},
    };
    for (const Case& c : cases) {
        Leg leg;
        Scenario& s = leg.s;
        leg.install(First);
        leg.point("current", First);
        // The first install's canonical path, the history and the manifest digest are recorded
        // before the tampered attempt. tamperedEvidence compares the aftermath with them.
        s.firstInstall = leg.canonical(leg.version(First));
        s.historyBeforeTamper = QJsonArray{entry("--install", First)};
        QString error;
        s.manifestDigestBeforeTamper = digest(s.activeAssets + QStringLiteral("/asset-manifest.json"), error);
        // The updater's refusal must be for the package hash. The "another reason" case replaces
        // this text.
        leg.run.window->main.setProperty("operationError",
                                         QStringLiteral("Package SHA256 mismatch for native-linux-x86_64.tar.gz"));
        QJsonObject config = leg.saved(s.historyBeforeTamper);
        c.change(leg, config);
        write_config(config);
        EXPECT_EQ(s.tamperedEvidence(), c.passed) << c.what;
        EXPECT_EQ(failedCheck(s.failure),
                  c.passed ? QString()
                           : QStringLiteral(
                                 "tampered_real_signed_package_rejected_without_activation_or_config_asset_changes"))
            << c.what;
    }
}

// ---- the download -----------------------------------------------------------

TEST(IntegrationReleaseEvidence, ADownloadMustPrepareTheCandidateAndActivateNothing) {
    struct Case {
        const char* what;
        std::function<void(Leg&, QJsonObject& answer, QJsonObject& config)> change;
        bool passed;
    };
    // The sound answer has exactly four members, so a fifth fails it. A candidate reached through
    // a link fails even when the answer names its canonical path.
    const Case cases[] = {
        {"prepared, nothing activated", [](Leg&, QJsonObject&, QJsonObject&) {}, true},
        {"a fifth member", [](Leg&, QJsonObject& a, QJsonObject&) { a.insert("activated", false); }, false},
        {"already downloaded", [](Leg&, QJsonObject& a, QJsonObject&) { a.insert("already_downloaded", true); }, false},
        {"downloaded as a text", [](Leg&, QJsonObject& a, QJsonObject&) { a.insert("downloaded", "true"); }, false},
        {"another version", [](Leg&, QJsonObject& a, QJsonObject&) { a.insert("version", First); }, false},
        {"another path",
         [](Leg& l, QJsonObject& a, QJsonObject&) { a.insert("download_path", q(l.root / "elsewhere")); }, false},
        {"the candidate reached through a link",
         [](Leg& l, QJsonObject& a, QJsonObject&) {
             fs::remove_all(l.version(Second));
             Leg::programs(l.root / "elsewhere" / "2.0.0");
             fs::create_directory_symlink(l.root / "elsewhere" / "2.0.0", l.version(Second));
             a.insert("download_path", l.canonical(l.version(Second)));
         },
         false},
        {"no candidate", [](Leg& l, QJsonObject&, QJsonObject&) { fs::remove_all(l.version(Second)); }, false},
        {"the candidate's updater a script",
         [](Leg& l, QJsonObject&, QJsonObject&) { write_script(l.version(Second) / "bin/vrel-updater"); }, false},
        {"the candidate activated", [](Leg& l, QJsonObject&, QJsonObject&) { l.point("current", Second); }, false},
        {"a previous version appeared", [](Leg& l, QJsonObject&, QJsonObject&) { l.point("previous", First); }, false},
        {"an activation recorded",
         [](Leg&, QJsonObject&, QJsonObject& c) {
             c.insert("history", QJsonArray{entry("--install", First), entry("--install", Second)});
         },
         false},
        {"a setting changed", [](Leg&, QJsonObject&, QJsonObject& c) { c.insert("vsync", true); }, false},
    };
    for (const Case& c : cases) {
        Leg leg;
        Scenario& s = leg.s;
        leg.install(First);
        // Both versions are installed but current points at the first. The candidate exists on
        // disk yet is inactive.
        leg.install(Second);
        leg.point("current", First);
        s.firstInstall = leg.canonical(leg.version(First));
        s.configBeforeDownload = leg.saved({entry("--install", First)});
        QJsonObject answer{{"downloaded", true},
                           {"already_downloaded", false},
                           {"version", Second},
                           {"download_path", q(leg.version(Second))}};
        QJsonObject config = s.configBeforeDownload;
        c.change(leg, answer, config);
        write_config(config);
        // An earlier answer that would pass does not count once a later one is there.
        const QJsonObject earlier{{"downloaded", true},
                                  {"already_downloaded", false},
                                  {"version", Second},
                                  {"download_path", q(leg.version(Second))}};
        // The log holds a sound earlier answer, a progress line, then the case's answer. The last
        // answer alone is judged.
        leg.log({compact(earlier), "Downloading: 8 / 8 bytes", compact(answer)});
        // downloadEvidence returns nothing. Its outcome shows in the failure text, the screenshot
        // and the scenario's state.
        s.downloadEvidence();
        const QString name = QStringLiteral(
            "real_signed_download_prepared_inactive_native_candidate_preserved_activation_history_settings_paths_"
            "assets");
        EXPECT_EQ(failedCheck(s.failure), c.passed ? QString() : name) << c.what;
        EXPECT_EQ(fs::exists(leg.root / "11-second-release-downloaded.png"), c.passed) << c.what;
        // Only a proven download moves the scenario on to Collecting.
        EXPECT_EQ(s.state == Scenario::Collecting, c.passed) << c.what;
    }
}

// ---- the restarted launcher -------------------------------------------------

// Everything the restarted launcher leaves for the run to judge, sound
// until a case changes it; `write` puts it on disk.
struct Restart {
    Leg leg;
    QJsonObject saved;   // launcher.json after the restart
    QJsonObject config;  // the restarted launcher's configuration
    QJsonObject proof;   // restarted.json
    QJsonObject report;  // the game child's native.json
    // Matches the 4×3 drawable size in the game report. The width case shows a mismatch is
    // refused.
    QImage capture{4, 3, QImage::Format_RGB888};
    // When false, restarted.png is written as an empty file instead of an image.
    bool picture = true;  // restarted.png is an image
    // When false, restarted.json is not written at all.
    bool proofWritten = true;
    QString game, updater;

    Restart() {
        Scenario& s = leg.s;
        leg.install(First);
        leg.install(Second);
        // current points at the second version and previous at the first, as after install,
        // install, rollback and reinstall.
        leg.point("current", Second);
        leg.point("previous", First);
        s.secondInstall = leg.canonical(leg.version(Second));
        game = s.secondInstall + QStringLiteral("/bin/dorsac-kestavo");
        updater = s.secondInstall + QStringLiteral("/bin/vrel-updater");
        leg.run.window->main.setProperty("restartNormalExit", true);
        leg.run.window->main.setProperty("restartExitCode", 0);
        // Four entries, in the only order that passes: install 1.0.0, install 2.0.0, rollback
        // 1.0.0, install 2.0.0.
        history({entry("--install", First), entry("--install", Second), entry("--rollback", First),
                 entry("--install", Second)});
        const QString artefacts = q(leg.root / "restarted-native");
        // The proof names the second version's launcher and game by their canonical paths. The
        // child's diagnostics and capture must be under restarted-native.
        proof = {{"executable", s.secondInstall + QStringLiteral("/bin/vrel-launcher")},
                 {"game_field", game},
                 {"selected_game", game},
                 {"native", QJsonObject{{"executable", game},
                                        {"normal_exit", true},
                                        {"exit_code", 0},
                                        {"frames", 150},
                                        {"diagnostics", artefacts + QStringLiteral("/native.json")},
                                        {"capture", artefacts + QStringLiteral("/native.ppm")}}}};
        // The game must report the active assets' canonical directory as its source, and its UI
        // root as that directory's app.
        const QString gameDir = leg.canonical(s.activeAssets.toStdString());
        report = {{"schema_version", 1},
                  {"runtime_kind", "native-game"},
                  {"backend", "opengl"},
                  {"rendered_frames", 150},
                  {"sources", QJsonObject{{"game_dir", gameDir}}},
                  {"window", QJsonObject{{"logical_width", 640},
                                         {"logical_height", 480},
                                         {"fullscreen", false},
                                         {"drawable_width", 4},
                                         {"drawable_height", 3}}},
                  {"display", QJsonObject{{"requested_vsync", false}, {"frame_limit", 75}}},
                  {"game", QJsonObject{{"game_mode", "native-source-port"},
                                       {"phase", "menu"},
                                       {"source_compile_options", options(0)},
                                       {"original_ui_root", gameDir + QStringLiteral("/app")},
                                       {"ui_images", 3},
                                       {"ui_quads", 3}}},
                  {"draw_calls", QJsonObject{{"ui", 3}, {"world", 0}}}};
        // An all-black capture with one red pixel in the far corner, (3, 2). A uniform capture
        // fails, so one differing pixel is what passes.
        capture.fill(Qt::black);
        capture.setPixel(3, 2, qRgb(200, 10, 10));
    }

    static QJsonObject options(int cgm) {
        // Every compile option is 0 except CGM, the one value the preset cases vary.
        return {{"ATQ", 0}, {"MTQ", 0}, {"STQ", 0}, {"CGM", cgm}, {"SHQ", 0}, {"ANO", 0}, {"Bloom", 0}};
    }

    // The same history in the saved file and the restarted configuration.
    void history(const QJsonArray& entries) {
        saved = leg.saved(entries);
        // The restarted configuration adds the game and updater paths. The saved file must not
        // hold them, as one refused case shows.
        config = merged(saved, {{"executable", game}, {"updater", updater}});
    }

    // A saved preset, as the run would expect it, and the CGM the child used.
    void preset(const char* name, int cgm) {
        // expectedQuality is set before history() rebuilds saved, so the saved settings carry the
        // new preset.
        leg.s.expectedQuality = QJsonObject{{"preset", name}};
        history(saved.value(u"history").toArray());
        set(report, "game", "source_compile_options", options(cgm));
    }

    void set(QJsonObject& object, const char* member, const char* key, const QJsonValue& value) {
        // QJsonObject members are copies. The nested object is changed and then put back, or the
        // change would be lost.
        QJsonObject inner = object.value(QLatin1StringView(member)).toObject();
        inner.insert(QLatin1StringView(key), value);
        object.insert(QLatin1StringView(member), inner);
    }

    // Writes the files and judges them; the failure text, or "".
    QString judge() {
        write_config(saved);
        QJsonObject written = proof;
        // These are added only when a case has not set them, so a case can replace the loaded
        // configuration.
        if (!written.contains(u"config")) written.insert("config", config);
        if (!written.contains(u"loaded_config")) written.insert("loaded_config", config);
        if (proofWritten) write_json(leg.root / "restarted.json", written);
        write_json(leg.root / "restarted-native/native.json", report);
        // The capture goes where the proof's "capture" member points.
        capture.save(q(leg.root / "restarted-native/native.ppm"), "PPM");
        // restarted.png is either a real 8×6 PNG or an empty file for the picture case.
        if (picture)
            QImage(8, 6, QImage::Format_RGB888).save(q(leg.root / "restarted.png"), "PNG");
        else
            write_file(leg.root / "restarted.png", "");
        leg.s.restartEvidence();
        return leg.s.failure;
    }
};

TEST(IntegrationRestartEvidence, TheRestartedLauncherIsProvenFromItsFiles) {
    Restart sound;
    EXPECT_EQ(sound.judge(), QString());
    Scenario& s = sound.leg.s;
    // A proven restart records six checks, one for each named check in the refused cases.
    EXPECT_EQ(s.checks.size(), 6);
    EXPECT_EQ(s.screenshots.first().toString(), q(sound.leg.root / "restarted.png"));
    EXPECT_TRUE(fs::exists(sound.leg.root / "15-second-launcher-restarted.png"));
    // Collecting means the final integrity job is the next step.
    EXPECT_EQ(s.state, Scenario::Collecting);  // the final integrity job runs
}

TEST(IntegrationRestartEvidence, RefusedRestarts) {
    const QString exited = QStringLiteral("actual_activated_launcher_child_exited_normally");
    const QString executed = QStringLiteral("restart_executed_real_second_version_launcher");
    const QString preserved =
        QStringLiteral("versioned_launcher_restart_preserved_full_graphics_assets_and_real_history");
    const QString launched = QStringLiteral("reopened_saved_widgets_launch_actual_activated_game_elf");
    const QString ready = QStringLiteral("reopened_saved_launcher_native_child_actual_finite_source_ui_readiness");
    const QString picture = QStringLiteral("restarted_real_shown_launcher_widget_screenshot");
    struct Case {
        const char* what;
        std::function<void(Restart&)> change;
        QString check;  // the check that fails; "" when the restart is proven
    };
    // Each case changes one file from the sound restart. A launcher recorded through the current
    // link fails even though it resolves to the same file. CGM must be 3 for a saved enhanced or
    // ultra preset, and 3 is refused for original and custom. A capture of 5×3 fails against a 4×3
    // drawable.
    const Case cases[] = {
        {"the launcher exited with 1", [](Restart& r) { r.leg.run.window->main.setProperty("restartExitCode", 1); },
         exited},
        {"the launcher crashed", [](Restart& r) { r.leg.run.window->main.setProperty("restartNormalExit", false); },
         exited},
        {"the first version's launcher ran",
         [](Restart& r) {
             r.proof.insert("executable", r.leg.canonical(r.leg.version(First)) + QStringLiteral("/bin/vrel-launcher"));
         },
         executed},
        {"the scenario's own launcher ran",
         [](Restart& r) { r.proof.insert("executable", QCoreApplication::applicationFilePath()); }, executed},
        {"the launcher recorded through the current link",
         [](Restart& r) { r.proof.insert("executable", q(r.leg.native / "current/bin/vrel-launcher")); }, executed},
        {"rollback recorded before the second install",
         [](Restart& r) {
             r.history({entry("--install", First), entry("--rollback", First), entry("--install", Second),
                        entry("--install", Second)});
         },
         preserved},
        {"an entry without its time",
         [](Restart& r) {
             r.history({entry("--install", First), entry("--install", Second), entry("--rollback", First, ""),
                        entry("--install", Second)});
         },
         preserved},
        {"a fifth entry",
         [](Restart& r) {
             r.history({entry("--install", First), entry("--install", Second), entry("--rollback", First),
                        entry("--install", Second), entry("--install", Second)});
         },
         preserved},
        {"the saved file gained the program paths", [](Restart& r) { r.saved.insert("executable", r.game); },
         preserved},
        {"the configuration changed while the child ran",
         [](Restart& r) {
             r.proof.insert("loaded_config", merged(r.config, {{"width", 800}}));
         },
         launched},
        {"the child bounded to 149 frames", [](Restart& r) { r.set(r.proof, "native", "frames", 149); }, launched},
        {"the child's report elsewhere",
         [](Restart& r) { r.set(r.proof, "native", "diagnostics", q(r.leg.root / "native.json")); }, launched},
        {"149 frames rendered", [](Restart& r) { r.report.insert("rendered_frames", 149); }, ready},
        {"the race reached", [](Restart& r) { r.set(r.report, "game", "phase", "race"); }, ready},
        {"a world drawn", [](Restart& r) { r.set(r.report, "draw_calls", "world", 1); }, ready},
        {"a uniform capture", [](Restart& r) { r.capture.fill(Qt::black); }, ready},
        {"a capture wider than drawn",
         [](Restart& r) {
             r.capture = QImage(5, 3, QImage::Format_RGB888);
             r.capture.fill(Qt::black);
             r.capture.setPixel(4, 2, qRgb(200, 10, 10));
         },
         ready},
        {"enhanced saved, CGM 3", [](Restart& r) { r.preset("enhanced", 3); }, QString()},
        {"ultra saved, CGM 3", [](Restart& r) { r.preset("ultra", 3); }, QString()},
        {"enhanced saved, CGM 0", [](Restart& r) { r.preset("enhanced", 0); }, ready},
        {"original saved, CGM 3", [](Restart& r) { r.preset("original", 3); }, ready},
        {"custom saved, CGM 3", [](Restart& r) { r.preset("custom", 3); }, ready},
        {"an empty window picture", [](Restart& r) { r.picture = false; }, picture},
    };
    for (const Case& c : cases) {
        Restart restart;
        c.change(restart);
        // An empty check name means the case is expected to pass.
        EXPECT_EQ(failedCheck(restart.judge()), c.check) << c.what;
    }

    // A proof that cannot be read fails with the reader's text and records no check of its own.
    Restart missing;
    missing.proofWritten = false;
    // The failure is the reader's text, which starts with the proof's path and ": ".
    EXPECT_TRUE(missing.judge().startsWith(q(missing.leg.root / "restarted.json") + QStringLiteral(": ")))
        << missing.leg.s.failure.toStdString();
    // The one check recorded is made before the proof is read.
    EXPECT_EQ(missing.leg.s.checks.size(), 1);
}

}  // namespace
