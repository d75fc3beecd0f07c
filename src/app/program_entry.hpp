#pragma once

#include <cstdio>

namespace vrel {

// The whole program behind main: parses the command line, picks the mode,
// checks the paths, runs and saves. Every failure is one line
// "dorsac-kestavo: <message>" on standard error and status 1.
int run_program(int argc, const char* const* argv);

// The --diagnostics metadata report (no window, no SDL initialisation).
void write_metadata_report(std::FILE* out);

}  // namespace vrel
