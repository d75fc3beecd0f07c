#include <cstdio>

int main() {
    std::fputs("vrel-launcher: the launcher is not part of this build yet\n", stderr);
    return 1;
}
