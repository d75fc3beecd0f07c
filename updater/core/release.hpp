#pragma once

#include "core/config.hpp"
#include "core/manifest.hpp"

#include <QNetworkAccessManager>
#include <QString>
#include <QUrl>

namespace vrel_update {

// A found release whose signed manifest verified against the pinned key.
struct Release {
    Manifest manifest;
    QString notes;
    QString page;
    QUrl packageUrl;
    QString packagePath;
};

// The newest compatible release on the release service, or the one in releaseDir when it is not empty.
Release findRelease(QNetworkAccessManager& manager, const Config& config, const QString& releaseDir);

}  // namespace vrel_update
