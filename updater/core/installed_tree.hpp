#pragma once

#include "core/config.hpp"
#include "core/manifest.hpp"

#include <QByteArray>
#include <QString>

namespace vrel_update {

enum class Verification { SignatureOnly, Full };

// Verifies versions/<version> against the signed manifest stored inside it.
Manifest installed(const Config& config, const QString& version, Verification verification);

// SHA-256 of a file of the expected size, as 64 lowercase hexadecimal digits.
QString fileDigest(const QString& path, qint64 expectedSize);

// Creates a new file holding exactly the bytes, durably.
void writeFile(const QString& path, const QByteArray& bytes);

}  // namespace vrel_update
