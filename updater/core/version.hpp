#pragma once

#include <QString>

namespace vrel_update {

// Three numeric parts without leading zeros and an optional dot-separated pre-release; no build metadata.
bool validVersion(const QString& version);

// Semantic-versioning precedence of two valid versions: -1, 0 or 1.
int compareVersion(const QString& a, const QString& b);

}  // namespace vrel_update
