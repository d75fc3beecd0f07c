/*
 * Moves launcher settings between disk, d->config and the window's widgets. readConfig loads the
 * config file and keeps any error in d->configError. saveSettings builds a new config from the
 * widgets, checks it and writes it, and only then replaces d->config and starts or stops the
 * hourly check. record and writeUpdaterConfig write derived data, and nativeGame picks the game to
 * run, reading the widgets once they exist and the config before that.
 */
#include "core/launcher_config.hpp"
#include "core/launcher_window.hpp"
#include "core/launcher_window_impl.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QSpinBox>

void Launcher::readConfig() {
    d->configError = readConfigFile(configPath(), d->config, defaultPrograms());
}

bool Launcher::saveSettings(bool report) {
    // Working on a copy means a rejected or unwritten save leaves d->config unchanged. Keys that
    // no widget covers keep their loaded values.
    QJsonObject copy = d->config;
    auto text = [&](const char* key) { return d->fields.value(QLatin1StringView(key))->text().trimmed(); };
    auto cleaned = [&](const char* key) {
        const QString value = text(key);
        // Only the two roots are cleaned; for example, /k//versions/.. becomes /k. An empty value
        // stays empty and then fails the absolute-path check.
        return value.isEmpty() ? value : QDir::cleanPath(value);
    };
    copy.insert(QStringLiteral("installer"), text("installer"));
    copy.insert(QStringLiteral("source_kind"), d->importSource->currentData().toString());
    copy.insert(QStringLiteral("source_directory"), text("source_directory"));
    copy.insert(QStringLiteral("managed_root"), cleaned("managed_root"));
    copy.insert(QStringLiteral("executable"), text("executable"));
    copy.insert(QStringLiteral("updater"), text("updater"));
    copy.insert(QStringLiteral("repository"), d->repository->text().trimmed());
    copy.insert(QStringLiteral("trusted_key"), text("trusted_key"));
    copy.insert(QStringLiteral("install_root"), cleaned("install_root"));
    copy.insert(QStringLiteral("offline_release"), text("offline_release"));
    copy.insert(QStringLiteral("channel"), d->channel->currentData().toString());
    copy.insert(QStringLiteral("language"), d->language->currentData().toString());
    for (const char* key : {"width", "height", "frame_limit"})
        copy.insert(QLatin1StringView(key), d->spins.value(QLatin1StringView(key))->value());
    for (const char* key : {"fullscreen", "vsync", "shortcut", "prefer_managed", "startup_check", "background_check",
                            "background_downloads", "notify_updates", "auto_install"})
        copy.insert(QLatin1StringView(key), d->checks.value(QLatin1StringView(key))->isChecked());
    // Quality keys are copied last, so they replace any key of the same name set above.
    const QJsonObject quality = d->quality->save();
    for (auto it = quality.constBegin(); it != quality.constEnd(); ++it) copy.insert(it.key(), it.value());

    if (!QDir::isAbsolutePath(copy.value(u"managed_root").toString()) ||
        !QDir::isAbsolutePath(copy.value(u"install_root").toString())) {
        // With report false, the save fails silently.
        if (report)
            failure(t("Managed asset and native update roots must be absolute paths.",
                      "Varlık ve yerel güncelleme kökleri mutlak yollar olmalıdır."),
                    false);
        return false;
    }
    const QString error = writeConfig(copy);
    if (!error.isEmpty()) {
        if (report) failure(error, false);
        return false;
    }
    d->config = copy;
    // start() also restarts the countdown, so each successful save pushes back the next hourly
    // check.
    d->hourlyCheck.setInterval(HourlyCheckMs);
    if (d->checks.value(QStringLiteral("background_check"))->isChecked())
        d->hourlyCheck.start();
    else
        d->hourlyCheck.stop();
    refreshStatus();
    return true;
}

void Launcher::record(const QString& action, const QString& version) {
    appendHistory(d->config, action, version);
    // The whole config is rewritten. If the write fails, the new history entry exists only in
    // memory.
    const QString error = writeConfig(d->config);
    if (!error.isEmpty()) failure(error, false);
    refreshStatus();
}

bool Launcher::writeUpdaterConfig(QString& path) {
    path = updaterConfigPath();
    const QString error = saveJson(path, updaterConfig(d->config));
    if (error.isEmpty()) return true;
    // The failure is reported quietly when d->quietUpdate is set.
    failure(error, d->quietUpdate);
    return false;
}

QString Launcher::nativeGame() const {
    // Before the Settings page exists there is no prefer_managed box, so the config values are
    // used instead.
    const bool widgets = d->checks.contains(QStringLiteral("prefer_managed"));
    const bool preferred = widgets ? d->checks.value(QStringLiteral("prefer_managed"))->isChecked()
                                   : d->config.value(u"prefer_managed").toBool();
    if (preferred) {
        const QString root = widgets ? d->fields.value(QStringLiteral("install_root"))->text().trimmed()
                                     : d->config.value(u"install_root").toString();
        if (QFileInfo::exists(root + QStringLiteral("/current/bin/dorsac-kestavo"))) {
            // Only a version directory directly under the root's versions counts.
            const QString current = QFileInfo(root + QStringLiteral("/current")).canonicalFilePath();
            if (!current.isEmpty() && QFileInfo(current).absolutePath() == root + QStringLiteral("/versions"))
                return current + QStringLiteral("/bin/dorsac-kestavo");
            // A current link that fails the check gives an empty path instead of falling back to
            // the executable field.
            return {};
        }
    }
    // Reached when the managed version is not preferred or no managed game binary exists under
    // current.
    return widgets ? d->fields.value(QStringLiteral("executable"))->text().trimmed()
                   : d->config.value(u"executable").toString();
}
