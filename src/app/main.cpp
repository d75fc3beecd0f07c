/*
 * Uses the status from run_program as the process exit status.
 */
#include "app/program_entry.hpp"

int main(int argc, char** argv) {
    return vrel::run_program(argc, argv);
}
