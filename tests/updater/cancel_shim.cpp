// Preloaded into the updater by cancellation_test.py: sends the process the
// SIGTERM a user's Cancel would send, at an exact point of its run, given by
// VREL_CANCEL_AT:
//   "event:TEXT"    right after an event line holding TEXT went to stderr;
//   "rename:SUFFIX" right after a rename whose target ends with SUFFIX.
// Only the first match cancels.
#include <dlfcn.h>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

bool done = false;

template <class Function>
Function* real(const char* name) {
    return reinterpret_cast<Function*>(dlsym(RTLD_NEXT, name));
}

const char* wanted(const char* kind) {
    const char* at = getenv("VREL_CANCEL_AT");
    const size_t length = strlen(kind);
    if (done || at == nullptr || strncmp(at, kind, length) != 0 || at[length] != ':') return nullptr;
    return at + length + 1;
}

void cancel() {
    done = true;
    raise(SIGTERM);
}

void renamed(const char* target, int result) {
    const char* suffix = wanted("rename");
    if (suffix == nullptr || result != 0) return;
    const size_t length = strlen(target);
    const size_t suffixLength = strlen(suffix);
    if (length >= suffixLength && strcmp(target + length - suffixLength, suffix) == 0) cancel();
}

}  // namespace

extern "C" {

size_t fwrite(const void* data, size_t size, size_t count, FILE* stream) {
    static auto* next = real<size_t(const void*, size_t, size_t, FILE*)>("fwrite");
    const size_t written = next(data, size, count, stream);
    const char* text = wanted("event");
    if (text != nullptr && stream == stderr && memmem(data, size * count, text, strlen(text)) != nullptr) {
        fflush(stream);
        cancel();
    }
    return written;
}

int rename(const char* from, const char* to) noexcept {
    static auto* next = real<int(const char*, const char*)>("rename");
    const int result = next(from, to);
    renamed(to, result);
    return result;
}

int renameat(int fromDirectory, const char* from, int toDirectory, const char* to) noexcept {
    static auto* next = real<int(int, const char*, int, const char*)>("renameat");
    const int result = next(fromDirectory, from, toDirectory, to);
    renamed(to, result);
    return result;
}

int renameat2(int fromDirectory, const char* from, int toDirectory, const char* to, unsigned flags) noexcept {
    static auto* next = real<int(int, const char*, int, const char*, unsigned)>("renameat2");
    const int result = next(fromDirectory, from, toDirectory, to, flags);
    renamed(to, result);
    return result;
}

}  // extern "C"
