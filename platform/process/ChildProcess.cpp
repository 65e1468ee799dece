#include "platform/process/ChildProcess.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>

#include <sanitizer/asan_interface.h>

extern char** environ;

namespace vorka::process {

namespace {

#if defined(__x86_64__)
constexpr unsigned kNativeArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr unsigned kNativeArch = AUDIT_ARCH_AARCH64;
#else
#error "no seccomp architecture for this target"
#endif

// prctl(PR_SET_KEEPCAPS, ...) fails with EPERM, and so does every call of another ABI (x32 on
// x86_64, other architectures) that could name it otherwise.
constexpr unsigned kX32Bit = 0x40000000;
sock_filter kKeepCapsFilter[] = {
    BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
    BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kNativeArch, 1, 0),
    BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM),
    BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
    BPF_JUMP(BPF_JMP | BPF_JGE | BPF_K, kX32Bit, 0, 1),
    BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM),
    BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_prctl, 0, 3),
    // The option is an int: the low half of the argument (little-endian).
    BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[0])),
    BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, PR_SET_KEEPCAPS, 0, 1),
    BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM),
    BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
};
const sock_fprog kKeepCapsProgram{
    static_cast<unsigned short>(sizeof kKeepCapsFilter / sizeof kKeepCapsFilter[0]), kKeepCapsFilter};

std::vector<char*> pointers(const std::vector<std::string>& texts) {
    std::vector<char*> out;
    out.reserve(texts.size() + 1);
    for (const auto& t : texts)
        out.push_back(const_cast<char*>(t.c_str()));
    out.push_back(nullptr);
    return out;
}

// Between clone and exec: async-signal-safe calls only, no allocation. The child shares this
// process's memory until its exec (the caller's thread waits meanwhile): it writes only to its
// own stack.
[[noreturn]] void becomeChild(pid_t parent, int errorFd, const char* program, char* const* argv,
                              char* const* envp, const std::pair<int, int>* map, size_t count, int devNull,
                              int highest, bool noKeptCapabilities) {
    auto fail = [&errorFd] {
        const int error = errno;
        ssize_t ignored = ::write(errorFd, &error, sizeof error);
        (void)ignored;
        ::_exit(127);
    };
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(127);

    struct sigaction defaults {};
    defaults.sa_handler = SIG_DFL;
    sigemptyset(&defaults.sa_mask);
    for (int signal = 1; signal < NSIG; ++signal)
        ::sigaction(signal, &defaults, nullptr); // SIGKILL, SIGSTOP and libc's own refuse: fine

    // Every source moves above every target first, so that no dup2 overwrites a source still needed.
    errorFd = ::fcntl(errorFd, F_DUPFD_CLOEXEC, highest + 1);
    if (errorFd < 0) ::_exit(127);
    devNull = ::fcntl(devNull, F_DUPFD_CLOEXEC, highest + 1);
    if (devNull < 0) fail();
    int moved[64];
    for (size_t i = 0; i < count; ++i)
        if ((moved[i] = ::fcntl(map[i].second, F_DUPFD_CLOEXEC, highest + 1)) < 0) fail();
    bool input = false;
    for (size_t i = 0; i < count; ++i) {
        if (::dup2(moved[i], map[i].first) < 0) fail();
        input = input || map[i].first == 0;
    }
    if (!input && ::dup2(devNull, 0) < 0) fail();
    // Keeps 0-2 and the targets; the error pipe stays open until exec closes it.
    for (int fd = 3; fd <= highest; ++fd) {
        bool keep = false;
        for (size_t i = 0; i < count; ++i)
            keep = keep || map[i].first == fd;
        if (!keep && fd != errorFd) ::close(fd);
    }
    ::syscall(SYS_close_range, static_cast<unsigned>(highest + 1), static_cast<unsigned>(errorFd - 1), 0u);
    ::syscall(SYS_close_range, static_cast<unsigned>(errorFd + 1), ~0u, 0u);

    if (noKeptCapabilities && (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
                               ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &kKeepCapsProgram, 0, 0) != 0))
        fail();

    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::execve(program, argv, envp);
    fail();
    ::_exit(127);
}

struct ChildStart {
    pid_t parent;
    int errorFd;
    const char* program;
    char* const* argv;
    char* const* envp;
    const std::pair<int, int>* map;
    size_t count;
    int devNull;
    int highest;
    bool noKeptCapabilities;
};

int startChild(void* argument) {
    const auto* c = static_cast<const ChildStart*>(argument);
    becomeChild(c->parent, c->errorFd, c->program, c->argv, c->envp, c->map, c->count, c->devNull, c->highest,
                c->noKeptCapabilities);
}

constexpr size_t kChildStack = 64 * 1024;

} // namespace

Child spawn(const ChildSpec& request) {
    if (request.argv.empty() || request.argv[0].empty() || request.argv[0][0] != '/')
        throw std::system_error(EINVAL, std::generic_category(), "not an absolute program path");
    if (request.descriptors.size() > 64)
        throw std::system_error(EINVAL, std::generic_category(), "too many descriptors");
    const std::vector<char*> argv = pointers(request.argv);
    const std::vector<char*> envp =
        request.environment ? pointers(*request.environment) : std::vector<char*>{};
    char* const* environment = request.environment ? envp.data() : environ;

    const int devNull = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (devNull < 0) throw std::system_error(errno, std::generic_category(), "cannot open /dev/null");
    int errorPipe[2];
    if (::pipe2(errorPipe, O_CLOEXEC) != 0) {
        const int error = errno;
        ::close(devNull);
        throw std::system_error(error, std::generic_category(), "pipe");
    }
    int highest = std::max({2, devNull, errorPipe[0], errorPipe[1]});
    for (const auto& [target, source] : request.descriptors)
        highest = std::max({highest, target, source});

    // The child runs on a stack of its own in this process's memory until its exec, as
    // posix_spawn does: no copy of this process's pages, which costs a fork milliseconds in a
    // large process.
    void* stack =
        ::mmap(nullptr, kChildStack, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (stack == MAP_FAILED) {
        const int error = errno;
        ::close(devNull);
        ::close(errorPipe[0]);
        ::close(errorPipe[1]);
        throw std::system_error(error, std::generic_category(), "cannot map a stack for the child");
    }
    const ChildStart start{::getpid(),
                           errorPipe[1],
                           argv[0],
                           argv.data(),
                           environment,
                           request.descriptors.data(),
                           request.descriptors.size(),
                           devNull,
                           highest,
                           request.noCapabilitiesAcrossUserChange};
    // No handler of ours may run in the child before its dispositions are reset.
    sigset_t all, previous;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &previous);
    // Returns once the child has called exec or ended.
    const pid_t pid = ::clone(startChild, static_cast<char*>(stack) + kChildStack,
                              CLONE_VM | CLONE_VFORK | SIGCHLD, const_cast<ChildStart*>(&start));
    const int forkError = errno;
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    // The child's frames never returned (it called exec): under AddressSanitizer their poison
    // would stay on these addresses for whatever is mapped there next, the next child's stack.
    ASAN_UNPOISON_MEMORY_REGION(stack, kChildStack);
    ::munmap(stack, kChildStack);
    ::close(errorPipe[1]);
    ::close(devNull);
    if (pid < 0) {
        ::close(errorPipe[0]);
        throw std::system_error(forkError, std::generic_category(), "clone");
    }

    // The pipe closes on exec; an errno arrives only when the child could not get there.
    int childError = 0;
    ssize_t n;
    while ((n = ::read(errorPipe[0], &childError, sizeof childError)) < 0 && errno == EINTR) {
    }
    ::close(errorPipe[0]);
    if (n != 0) {
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        throw std::system_error(n == sizeof childError ? childError : ECHILD, std::generic_category(),
                                "cannot run " + request.argv[0]);
    }
    const int pidFd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (pidFd < 0) {
        const int error = errno;
        ::kill(pid, SIGKILL);
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        throw std::system_error(error, std::generic_category(), "pidfd_open");
    }
    ::fcntl(pidFd, F_SETFD, FD_CLOEXEC);
    return {pid, pidFd};
}

} // namespace vorka::process
