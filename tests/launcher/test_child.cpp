// A tiny native program for the launcher's program checks and starts: it
// prints its arguments, one a line, and exits with status 0.
#include <cstdio>

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) std::printf("%s\n", argv[i]);
    return 0;
}
