#pragma once

// The whole of vrel-launcher's main: command line, mode checks, private
// environments, the Qt application and the chosen mode.
int runLauncher(int argc, char** argv);
