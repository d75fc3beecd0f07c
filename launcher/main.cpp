/*
 * Passes the command line to runLauncher and returns its exit status.
 */
#include "core/launcher_entry.hpp"

int main(int argc, char** argv) {
    return runLauncher(argc, argv);
}
