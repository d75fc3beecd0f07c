#pragma once

#include "core/config.hpp"
#include "core/release.hpp"

#include <QNetworkAccessManager>
#include <QString>

namespace vrel_update {

// Obtains, verifies and unpacks the release into versions/<version>; true when that directory
// already existed and matched the release.
bool prepareRelease(QNetworkAccessManager& manager, const Config& config, const Release& release,
                    const QString& activeVersion);

}  // namespace vrel_update
