#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "support/synthetic/synthetic_files.hpp"

namespace vrel::test::synthetic {

// Where a resource goes: the application files (loose names or containers)
// that hold it.
std::vector<std::string> resource_homes(std::string_view name);

// Lays the stages' resources into the application directory the way the
// resource catalog finds them: a ".rvrel" resource, and one whose name holds
// the byte containers cannot store ('Z'), stands loose; a file that
// only selector-bound aliases name (ATQ, MTQ, or STQ 1-3) goes into the
// container of each selector value that names it (kaynak_atqN, kaynak_mtqN,
// kaynak_stqN); every other file into the container of its kind (kaynak_snd
// for sounds, kaynak_bit for images, kaynak_kap for the rest). Members are
// sorted by name, files by path. Two different contents under one name, or a
// member name the container cannot store, throw.
std::vector<AppFile> place_stages(const std::vector<Stage>& stages);

}  // namespace vrel::test::synthetic
