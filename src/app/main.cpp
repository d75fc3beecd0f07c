#include <cstdio>

int main() {
    std::fputs("dorsac-kestavo: the game runtime is not part of this build yet\n", stderr);
    return 1;
}
