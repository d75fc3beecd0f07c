// The run's first step and the hinges of its import leg: isolation and
// input checks, the settings typed into the window, the source fingerprint,
// and the outcomes of the cancelled and real imports and repairs.
#include "core/integration_evidence.hpp"
#include "core/integration_jobs.hpp"
#include "core/integration_scenario.hpp"
#include "core/launcher_config.hpp"
#include "core/native_program.hpp"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QMainWindow>
#include <QSpinBox>
#include <QStandardPaths>

// Runs on the first tick, without tick's idle or error checks. Each guard returns after ending the
// run, and only the last continuation moves the run to ImportOutput.
void Scenario::setup() {
    const QString root = options.root;
    const QString canonicalRoot = canonical(root);
    const QString home = QDir::homePath();
    const QString temp = canonical(QDir::tempPath());
    // Accepted only when the window is shown; the root is already canonical and lies in the
    // canonical temp directory under the run prefix; the owner marker exists; the window reports
    // the same root; HOME, the generic data location and the config path all lie inside the root.
    // A root given through a symbolic link fails on the first comparison.
    const bool isolated =
        window->isVisible() && root == canonicalRoot &&
        canonicalRoot.startsWith(temp + QStringLiteral("/vrel-launcher-integration-")) &&
        QFileInfo(root + QStringLiteral("/scenario-owner.json")).isFile() &&
        window->property("integrationRoot").toString() == canonicalRoot && home.startsWith(root + u'/') &&
        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) == root + QStringLiteral("/data") &&
        configPath().startsWith(root + u'/');
    if (!check(isolated, QStringLiteral("isolated_real_shown_launcher"),
               {{QStringLiteral("root"), canonicalRoot},
                {QStringLiteral("home"), home},
                {QStringLiteral("config"), configPath()}}))
        return;
    // Counts the update inputs that are present. For example, two releases without a key give 2
    // and fail, while none or all three pass.
    const int releases = int(!options.firstRelease.isEmpty()) + int(!options.secondRelease.isEmpty()) +
                         int(!options.trustedKey.isEmpty());
    if (!check(releases == 0 || releases == 3, QStringLiteral("release_inputs_all_or_none"), {})) return;
    const bool directory = !options.directory.isEmpty();
    // Passes only when exactly one of installer and directory is given: an empty installer must go
    // with a directory, and a non-empty one without.
    if (!check(options.installer.isEmpty() == directory, QStringLiteral("exactly_one_real_original_source"), {}))
        return;
    // Decides whether the report can say "passed" rather than "partial".
    updatesRequested = releases == 3;

    if (!choice(QStringLiteral("importSource"), directory ? QStringLiteral("directory") : QStringLiteral("installer")))
        return;
    if (directory) {
        // The directory field is found by objectName and must carry the expected accessible name;
        // line then fills it by that name.
        auto* field = window->findChild<QLineEdit*>(QStringLiteral("originalDirectory"));
        if (field == nullptr) {
            fail(QStringLiteral("Missing real widget with objectName: originalDirectory"));
            return;
        }
        if (!check(field->accessibleName() == u"Original installation application directory",
                   QStringLiteral("original_directory_semantic_widget_binding"), {}) ||
            !line(QStringLiteral("Original installation application directory"), options.directory))
            return;
    } else {
        QLineEdit* field = widget(QStringLiteral("Original installer"));
        if (!show(field)) return;
        field->setText(options.installer);
    }
    QLineEdit* managed = widget(QStringLiteral("Managed asset root"));
    if (!show(managed)) return;
    managed->setText(root + QStringLiteral("/managed"));
    // These values are the window settings that graphicsMatch requires later: 640 x 480, frame
    // limit 75, no vsync, windowed, with the original preset and no automatic update behaviour.
    if (!box(QStringLiteral("Create user application-menu shortcut after validated import"), true) ||
        !number(QStringLiteral("Window width"), 640) || !number(QStringLiteral("Window height"), 480) ||
        !number(QStringLiteral("Frame limit (0 = unlimited)"), 75) ||
        !box(QStringLiteral("VSync (driver/context permitting)"), false) ||
        !box(QStringLiteral("Fullscreen (display desktop size)"), false) ||
        !choice(QStringLiteral("qualityRenderer"), QStringLiteral("opengl")) ||
        !choice(QStringLiteral("qualityPreset"), 0) ||
        !line(QStringLiteral("Native versioned install root"), root + QStringLiteral("/native")) ||
        !box(QStringLiteral("Notify when signed update is available"), false) ||
        !box(QStringLiteral("Automatically install verified native updates"), false) ||
        !box(QStringLiteral("Prefer activated managed native version"), true))
        return;
    // The repository and pinned key are filled in only for runs with update inputs.
    if (updatesRequested) {
        QLineEdit* repository = widget(QStringLiteral("Release repository owner/repo"));
        if (!show(repository)) return;
        repository->setText(QStringLiteral("local/integration"));
        if (!line(QStringLiteral("Pinned Ed25519 public PEM key"), options.trustedKey)) return;
    }
    // The settings must be saved without an operation error, with the expected window settings,
    // before screenshots are taken.
    if (!click(QStringLiteral("Save settings")) || !operationOkay() ||
        !savedGraphics(QStringLiteral("graphics_settings_saved")) || !screenshot(QStringLiteral("01-settings")))
        return;
    auto* width = named<QSpinBox>(QStringLiteral("Window width"));
    if (!show(width) || !screenshot(QStringLiteral("01-graphics"))) return;
    const QJsonObject saved = config();
    if (!check(saved.value(u"assets").toString().isEmpty(), QStringLiteral("fresh_config_no_active_assets"), {}))
        return;
    QLineEdit* game = widget(QStringLiteral("Native game ELF"));
    QLineEdit* updater = widget(QStringLiteral("Native updater ELF"));
    if (game == nullptr || updater == nullptr) return;
    const QString gameField = game->text().trimmed();
    // The game and updater fields must show native ELF defaults, while the saved config contains
    // neither key; that is, defaults are shown but not persisted.
    const bool defaultsOmitted = !saved.contains(u"executable") && !saved.contains(u"updater") &&
                                 isNativeElf(gameField) && isNativeElf(updater->text().trimmed());
    if (!check(defaultsOmitted, QStringLiteral("validated_self_bundled_defaults_omitted_from_saved_config"),
               {{QStringLiteral("game_field"), gameField}, {QStringLiteral("updater_field"), updater->text()}}))
        return;

    phase = directory ? QStringLiteral("snapshot_entire_original_application_directory")
                      : QStringLiteral("hash_original_installer");
    // The inputs are copied into the job, so hashing or snapshotting on the worker thread reads no
    // Scenario member.
    const SourceInputs inputs{options, gameField, updater->text().trimmed()};
    collect([inputs] { return sourceEvidenceJob(inputs); },
            [this, directory](const QJsonObject& result) {
                // source and both release versions stored here are used by later steps and by the
                // report. check(true, …) records the job's result and returns false only if the
                // run has already failed.
                source = result.value(u"source").toObject();
                firstVersion = result.value(u"first_version").toString();
                secondVersion = result.value(u"second_version").toString();
                if (!check(true,
                           directory ? QStringLiteral("entire_actual_original_directory_snapshotted")
                                     : QStringLiteral("original_installer_hashed"),
                           result))
                    return;
                enter(ImportOutput, QStringLiteral("cancel_initial_import_after_real_output"));
                click(QStringLiteral("Import and validate"));
            });
}

void Scenario::importOutcome(const QJsonObject& result, const QString& name, State next, const QString& nextPhase,
                             const QString& button) {
    // Records the source-preservation result, then clears the error that the cancellation left,
    // since Import and Repair are not in expectsOperationError.
    if (!check(true, name, {{QStringLiteral("source"), result}})) return;
    window->setProperty("operationError", QString());
    enter(next, nextPhase);
    click(button);
}

void Scenario::importEvidenceOutcome(const QJsonObject& result) {
    // The imported manifest's digest is kept so the repair job can show that this manifest
    // survived the repair.
    importedManifestDigest = result.value(u"manifest_sha256").toString();
    const QJsonObject manifest = result.value(u"manifest").toObject();
    bool passed = false;
    if (!options.directory.isEmpty()) {
        passed = check(
            true,
            QStringLiteral("actual_original_directory_catalog_bytes_strict_schema2_validated_and_source_preserved"),
            {{QStringLiteral("manifest_sha256"), importedManifestDigest},
             {QStringLiteral("files"), result.value(u"files")},
             {QStringLiteral("source"), manifest.value(u"source")},
             {QStringLiteral("original_inventory_files"), source.value(u"files").toArray().size()}});
    } else {
        // Compared as a double because JSON numbers are doubles. Sizes below 2^53 are exact, so
        // for example 1048576 compares equal to 1048576.0.
        const double size = static_cast<double>(QFileInfo(options.installer).size());
        passed = check(size == manifest.value(u"installer_size").toDouble(),
                       QStringLiteral("original_installer_digest_and_complete_73_file_tree"),
                       {{QStringLiteral("manifest_sha256"), importedManifestDigest},
                        {QStringLiteral("files"), result.value(u"files")},
                        {QStringLiteral("installer_sha256"), manifest.value(u"installer_sha256")},
                        {QStringLiteral("installer_size"), manifest.value(u"installer_size")}});
    }
    if (!passed || !screenshot(QStringLiteral("04-import-validated"))) return;
    enter(RepairOutput, QStringLiteral("cancel_repair_after_real_output"));
    click(QStringLiteral("Repair via fresh import"));
}

void Scenario::repairEvidenceOutcome(const QJsonObject& result) {
    if (!check(true, QStringLiteral("fresh_repair_validated_previous_manifest_and_tree_preserved"),
               {{QStringLiteral("manifest_sha256"), result.value(u"manifest_sha256")},
                {QStringLiteral("files"), result.value(u"files")}}) ||
        !desktopEntryEvidence() || !screenshot(QStringLiteral("07-repair-validated")) ||
        !savedGraphics(QStringLiteral("graphics_preserved_after_import_and_repair")))
        return;
    enter(Probe, QStringLiteral("probe_actual_native_graphics_pipelines"));
    click(QStringLiteral("Probe native graphics pipelines"));
}

// The one desktop entry of the run lies in the root's private data directory
// and starts this very launcher.
bool Scenario::desktopEntryEvidence() {
    // Walks the whole root, hidden files included, and collects every file ending in .desktop,
    // ignoring case. The check passes only with exactly one such file, at the expected path, not a
    // symbolic link, containing the entry header, an Exec= line and this launcher's own executable
    // path.
    const QString expected = options.root + QStringLiteral("/data/applications/dorsac-kestavo-native.desktop");
    QJsonArray found;
    QDirIterator walk(options.root, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                      QDirIterator::Subdirectories);
    while (walk.hasNext()) {
        const QString path = walk.next();
        if (walk.fileName().endsWith(QStringLiteral(".desktop"), Qt::CaseInsensitive)) found.append(path);
    }
    QByteArray bytes;
    QFile entry(expected);
    if (entry.open(QIODevice::ReadOnly)) bytes = entry.readAll();
    const bool passed = found.size() == 1 && found.at(0).toString() == expected && !QFileInfo(expected).isSymLink() &&
                        bytes.contains("[Desktop Entry]") && bytes.contains("Exec=") &&
                        bytes.contains(QCoreApplication::applicationFilePath().toUtf8());
    return check(passed, QStringLiteral("shortcut_created_only_in_isolated_xdg_applications"),
                 {{QStringLiteral("path"), expected}, {QStringLiteral("desktop_files"), found}});
}
