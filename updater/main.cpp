#include <cstdio>

int main() {
    std::fputs("vrel-updater: the updater is not part of this build yet\n", stderr);
    return 1;
}
