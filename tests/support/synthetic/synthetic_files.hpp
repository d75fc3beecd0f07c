#pragma once

#include <string>
#include <vector>

#include "support/assets/fixture_bytes.hpp"

namespace vrel::test::synthetic {

// One resource as the runtime asks for it: a source file name that the
// resource catalog resolves (the generator decides which container or loose
// file holds it).
struct Resource {
    std::string name;
    Bytes bytes;
};

// One file of the application directory, its path relative to that
// directory with '/' separators ("kaynak_kap.rvrel", "video.wmv").
struct AppFile {
    std::string path;
    Bytes bytes;
};

// What one stage of the synthetic game contributes: named resources that go
// through the catalog, and files that must stand loose in the application
// directory because the runtime opens them directly.
struct Stage {
    std::vector<Resource> resources;
    std::vector<AppFile> loose_files;
};

}  // namespace vrel::test::synthetic
