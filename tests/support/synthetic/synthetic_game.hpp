#pragma once

// The synthetic source game: a small, deterministic stand-in for the source
// game's files, made from the project's own tables. A test double, not the
// source game.

#include <vector>

#include "support/synthetic/synthetic_files.hpp"

namespace vrel::test::synthetic {

// Every file of the application directory (the loose game root), sorted by
// path; the same bytes on every call.
std::vector<AppFile> application_files();

}  // namespace vrel::test::synthetic
