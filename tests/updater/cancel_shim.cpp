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
//
// VREL_STALL_NETWORK_MS holds up the first close of a TCP connection by a
// thread other than the main one (Qt's network thread tearing a transfer
// down) for that many milliseconds, or until the process begins to exit, so
// that thread is still at work when the updater moves on;
// VREL_STALL_NETWORK_EXIT_MS holds the same thread up as it exits, after Qt
// has reported it finished.
//
// Whenever the shim is loaded, the result line on stdout is checked first:
// each TCP connection still open, and the held-up thread if it still runs,
// is reported on stderr as a "vrel-shim:" line.
#include <dirent.h>
#include <dlfcn.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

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

pthread_mutex_t stallLock = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t stallEnd = PTHREAD_COND_INITIALIZER;
bool exiting = false;
pid_t stalledThread = 0;

bool tcpConnection(int fd) {
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISSOCK(info.st_mode)) return false;
    int domain = 0;
    int type = 0;
    socklen_t length = sizeof domain;
    if (getsockopt(fd, SOL_SOCKET, SO_DOMAIN, &domain, &length) != 0) return false;
    length = sizeof type;
    if (getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) != 0) return false;
    return (domain == AF_INET || domain == AF_INET6) && type == SOCK_STREAM;
}

// Registered only once a stall begins, so it runs before the exit handlers of Qt and OpenSSL.
void endStall() {
    pthread_mutex_lock(&stallLock);
    exiting = true;
    pthread_cond_broadcast(&stallEnd);
    pthread_mutex_unlock(&stallLock);
}

// Waits the milliseconds the variable names, or until the process begins to exit.
void stall(const char* variable) {
    const char* milliseconds = getenv(variable);
    if (milliseconds == nullptr) return;
    timespec until{};
    clock_gettime(CLOCK_REALTIME, &until);
    const long long total = strtoll(milliseconds, nullptr, 10);
    until.tv_sec += time_t(total / 1000);
    until.tv_nsec += long(total % 1000) * 1000000L;
    if (until.tv_nsec >= 1000000000L) {
        until.tv_sec += 1;
        until.tv_nsec -= 1000000000L;
    }
    pthread_mutex_lock(&stallLock);
    while (!exiting && pthread_cond_timedwait(&stallEnd, &stallLock, &until) != ETIMEDOUT) {
    }
    pthread_mutex_unlock(&stallLock);
}

pthread_key_t exitKey;

// Runs among the thread's other exit-time destructors (OpenSSL's per-thread state among them), after Qt has
// already reported the thread finished.
void stallAtThreadExit(void*) {
    stall("VREL_STALL_NETWORK_EXIT_MS");
}

void stallBeforeClose(int fd) {
    if (getenv("VREL_STALL_NETWORK_MS") == nullptr || gettid() == getpid() || !tcpConnection(fd)) return;
    pthread_mutex_lock(&stallLock);
    const bool first = stalledThread == 0;
    if (first) stalledThread = gettid();
    pthread_mutex_unlock(&stallLock);
    if (!first) return;
    atexit(endStall);
    if (pthread_key_create(&exitKey, stallAtThreadExit) == 0) pthread_setspecific(exitKey, &exitKey);
    stall("VREL_STALL_NETWORK_MS");
}

void reportLeftovers() {
    int open = 0;
    if (DIR* fds = opendir("/proc/self/fd")) {
        const int own = dirfd(fds);
        while (const dirent* entry = readdir(fds)) {
            const int fd = atoi(entry->d_name);
            if (entry->d_name[0] != '.' && fd != own && tcpConnection(fd)) ++open;
        }
        closedir(fds);
    }
    if (open > 0) std::fprintf(stderr, "vrel-shim: %d TCP connection(s) still open at the result line\n", open);
    pthread_mutex_lock(&stallLock);
    const pid_t stalled = stalledThread;
    pthread_mutex_unlock(&stallLock);
    char task[64];
    std::snprintf(task, sizeof task, "/proc/self/task/%d", int(stalled));
    if (stalled != 0 && access(task, F_OK) == 0)
        std::fprintf(stderr, "vrel-shim: the held-up network thread still runs at the result line\n");
    std::fflush(stderr);
}

}  // namespace

extern "C" {

size_t fwrite(const void* data, size_t size, size_t count, FILE* stream) {
    static auto* next = real<size_t(const void*, size_t, size_t, FILE*)>("fwrite");
    if (stream == stdout) reportLeftovers();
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

int close(int fd) {
    static auto* next = real<int(int)>("close");
    stallBeforeClose(fd);
    return next(fd);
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
