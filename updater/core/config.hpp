#pragma once

#include <QString>

namespace vrel_update {

// The validated contents of updater.json.
struct Config {
    QString repository;
    QString trusted_key;  // canonical path after validation
    QString install_root;
    QString channel;
};

// Reads, validates and returns updater.json; the trust key and the file itself
// must be protected from other users (owner and mode rule of the install root's ancestors).
Config config(const QString& configPath);

// The install-root safety checks; creates the root (0700) and its versions directory when absent.
void prepareInstallRoot(const Config& config);

}  // namespace vrel_update
