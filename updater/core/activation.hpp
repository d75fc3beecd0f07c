#pragma once

#include "core/config.hpp"

#include <QString>

namespace vrel_update {

// The version the link "current" or "previous" names; empty when the link does not exist.
QString activeVersion(const QString& installRoot, const QString& linkName);

// Points the link at versions/<version> with one rename.
void activate(const QString& installRoot, const QString& version, const QString& linkName);

// Makes `to` active and `from` (when not empty) previous, through the activation journal.
void switchVersion(const Config& config, const QString& from, const QString& to);

// Completes or abandons a switch recorded in the activation journal.
void recoverActivation(const Config& config);

}  // namespace vrel_update
