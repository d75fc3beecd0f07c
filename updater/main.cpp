/*
 * Entry point that hands arguments to runUpdater and returns its status.
 */
#include "core/updater_run.hpp"

int main(int argc, char** argv) {
    return vrel_update::runUpdater(argc, argv);
}
