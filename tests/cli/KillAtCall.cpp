// Loaded into a real pak run with LD_PRELOAD by the in-place save tests: counts the calls that
// write, copy, cut or sync a file and kills the process with SIGKILL just before the call
// numbered TOLVANE_KILL_AT_CALL, so that a test can stop a save at every step as a crash would.
// No system header declares the wrapped calls here, so that their definitions below are the
// only ones this file sees.
#include <sys/types.h>

#include <atomic>
#include <cstdlib>

extern "C" {
void* dlsym(void* handle, const char* symbol);
int kill(pid_t pid, int signal);
pid_t getpid();
}

namespace {

void* const kNextObject = reinterpret_cast<void*>(-1l);  // RTLD_NEXT
constexpr int kKillSignal = 9;

std::atomic<long> g_calls{0};

void CountCall() {
    static const long killAt = [] {
        const char* value = std::getenv("TOLVANE_KILL_AT_CALL");
        return value ? std::atol(value) : 0L;
    }();
    if (++g_calls == killAt) kill(getpid(), kKillSignal);
}

template <class Function>
Function Next(const char* name) {
    return reinterpret_cast<Function>(dlsym(kNextObject, name));
}

}  // namespace

extern "C" {

ssize_t pwrite(int descriptor, const void* data, size_t count, off_t offset) {
    CountCall();
    static const auto next = Next<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite");
    return next(descriptor, data, count, offset);
}

ssize_t pwrite64(int descriptor, const void* data, size_t count, off_t offset) {
    CountCall();
    static const auto next = Next<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite64");
    return next(descriptor, data, count, offset);
}

ssize_t copy_file_range(int in, off_t* inOffset, int out, off_t* outOffset, size_t count, unsigned flags) {
    CountCall();
    static const auto next = Next<ssize_t (*)(int, off_t*, int, off_t*, size_t, unsigned)>("copy_file_range");
    return next(in, inOffset, out, outOffset, count, flags);
}

int ftruncate(int descriptor, off_t size) {
    CountCall();
    static const auto next = Next<int (*)(int, off_t)>("ftruncate");
    return next(descriptor, size);
}

int ftruncate64(int descriptor, off_t size) {
    CountCall();
    static const auto next = Next<int (*)(int, off_t)>("ftruncate64");
    return next(descriptor, size);
}

int fsync(int descriptor) {
    CountCall();
    static const auto next = Next<int (*)(int)>("fsync");
    return next(descriptor);
}

}  // extern "C"
