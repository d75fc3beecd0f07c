#pragma once

namespace vrel_update {

// The whole program: one action on one install root, a JSON result on standard output,
// JSON event lines on standard error; returns the exit status.
int runUpdater(int argc, char** argv);

}  // namespace vrel_update
