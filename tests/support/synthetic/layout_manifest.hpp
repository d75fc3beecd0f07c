#pragma once

// The JSON texts that describe an application directory: the manifest an
// import from an installed copy leaves, and the launcher's compiled-in
// catalog of the application's files.

#include <string>
#include <string_view>
#include <vector>

#include "support/synthetic/synthetic_files.hpp"

namespace vrel::test::synthetic {

// Lower-case hexadecimal SHA-256 of the bytes.
std::string sha256_hex(const Bytes& bytes);

// asset-manifest.json of schema 2: the directory source `source_path` (an
// absolute, clean path) and every file below "app/" with its size and digest,
// in the given order.
std::string directory_manifest_json(const std::vector<AppFile>& application, std::string_view source_path);

// The catalog of the application's files as the launcher compiles it in:
// schema 1, a reference without an installer (the synthetic game has none) and
// every file below "app/" with its size and digest, in the given order.
std::string catalog_json(const std::vector<AppFile>& application);

}  // namespace vrel::test::synthetic
