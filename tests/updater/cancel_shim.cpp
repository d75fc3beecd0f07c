// Preloaded into the updater by its cancellation and durability tests.
//
// VREL_CANCEL_AT sends the process the SIGTERM a user's Cancel would send, at
// an exact point of its run:
//   "event:TEXT"    right after an event line holding TEXT went to stderr;
//   "rename:SUFFIX" right after a rename whose target ends with SUFFIX.
// Only the first match cancels.
//
// VREL_FAIL_AT makes one call fail with EIO instead of running it, the way a
// full or failing disk would:
//   "CALL:SUFFIX" or "CALL#N:SUFFIX", CALL one of fsync, rename, link and
//   unlink: the Nth (default first) such call whose path ends with SUFFIX
//   fails. The path of an fsync is that of its descriptor (an unnamed file's
//   ends with " (deleted)"); of a rename or a link, the path it creates.
#include <dlfcn.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

bool done = false;
int failureMatches = 0;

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

bool endsWith(const char* text, const char* suffix) {
    const size_t length = strlen(text);
    const size_t suffixLength = strlen(suffix);
    return length >= suffixLength && strcmp(text + length - suffixLength, suffix) == 0;
}

void renamed(const char* target, int result) {
    const char* suffix = wanted("rename");
    if (suffix != nullptr && result == 0 && endsWith(target, suffix)) cancel();
}

// True (with errno set) when this call is the one VREL_FAIL_AT names.
bool injectFailure(const char* call, const char* path) {
    const char* at = getenv("VREL_FAIL_AT");
    const size_t length = strlen(call);
    if (at == nullptr || strncmp(at, call, length) != 0) return false;
    int wantedMatch = 1;
    const char* rest = at + length;
    if (*rest == '#') wantedMatch = int(strtol(rest + 1, const_cast<char**>(&rest), 10));
    if (*rest != ':' || !endsWith(path, rest + 1) || ++failureMatches != wantedMatch) return false;
    errno = EIO;
    return true;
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
    if (injectFailure("rename", to)) return -1;
    const int result = next(from, to);
    renamed(to, result);
    return result;
}

int renameat(int fromDirectory, const char* from, int toDirectory, const char* to) noexcept {
    static auto* next = real<int(int, const char*, int, const char*)>("renameat");
    if (injectFailure("rename", to)) return -1;
    const int result = next(fromDirectory, from, toDirectory, to);
    renamed(to, result);
    return result;
}

int renameat2(int fromDirectory, const char* from, int toDirectory, const char* to, unsigned flags) noexcept {
    static auto* next = real<int(int, const char*, int, const char*, unsigned)>("renameat2");
    if (injectFailure("rename", to)) return -1;
    const int result = next(fromDirectory, from, toDirectory, to, flags);
    renamed(to, result);
    return result;
}

int linkat(int fromDirectory, const char* from, int toDirectory, const char* to, int flags) noexcept {
    static auto* next = real<int(int, const char*, int, const char*, int)>("linkat");
    return injectFailure("link", to) ? -1 : next(fromDirectory, from, toDirectory, to, flags);
}

int unlink(const char* path) noexcept {
    static auto* next = real<int(const char*)>("unlink");
    return injectFailure("unlink", path) ? -1 : next(path);
}

int fsync(int fd) {
    static auto* next = real<int(int)>("fsync");
    char link[64];
    char path[4096];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t length = readlink(link, path, sizeof path - 1);
    path[length > 0 ? length : 0] = '\0';
    return injectFailure("fsync", path) ? -1 : next(fd);
}

}  // extern "C"
