// Preloaded into the window by the connect benchmark: one line for every thread the process starts,
// whoever starts it (std::thread, QThread, std::async, GLib, Mesa), to the file named by
// VORKA_BENCH_THREAD_LOG:
//     thread-start NS pid=PID creator=NAME [at=OBJECT+OFFSET,...]
// NS on CLOCK_MONOTONIC, the clock of the app's trace. With VORKA_BENCH_THREAD_STACKS set, "at" lists
// the starter's return addresses as file offsets, for addr2line.
#include <dlfcn.h>
#include <execinfo.h>
#include <fcntl.h>
#include <link.h>
#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

namespace {

using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);

int logFile() {
    static const int fd = [] {
        const char* path = std::getenv("VORKA_BENCH_THREAD_LOG");
        return path ? ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600) : -1;
    }();
    return fd;
}

std::string frames() {
    void* at[24];
    const int n = ::backtrace(at, 24);
    std::string out;
    for (int i = 1; i < n; ++i) { // 0 is this library
        Dl_info info{};
        if (!::dladdr(at[i], &info) || !info.dli_fname) continue;
        char one[600];
        // A return address points after the call: one byte back is inside it.
        std::snprintf(
            one, sizeof one, "%s%s+0x%lx", out.empty() ? " at=" : ",", info.dli_fname,
            static_cast<unsigned long>(static_cast<char*>(at[i]) - static_cast<char*>(info.dli_fbase) - 1));
        out += one;
    }
    return out;
}

} // namespace

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*start)(void*),
                              void* arg) {
    static const auto real = reinterpret_cast<Create>(::dlsym(RTLD_NEXT, "pthread_create"));
    if (const int fd = logFile(); fd >= 0) {
        timespec now{};
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        char name[32] = "?";
        ::pthread_getname_np(::pthread_self(), name, sizeof name);
        for (char* c = name; *c; ++c)
            if (*c == ' ') *c = '_';
        std::string line = "thread-start " +
                           std::to_string(static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec) +
                           " pid=" + std::to_string(::getpid()) + " creator=" + name;
        if (const char* stacks = std::getenv("VORKA_BENCH_THREAD_STACKS"); stacks && *stacks)
            line += frames();
        line += '\n';
        (void)!::write(fd, line.data(), line.size()); // one write: lines of two threads never mix
    }
    return real(thread, attr, start, arg);
}
