#include "platform/net/CommandRunner.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vorka::net {

ProcessCommandRunner& ProcessCommandRunner::shared() {
    static ProcessCommandRunner runner;
    return runner;
}

CommandResult ProcessCommandRunner::run(const std::vector<std::string>& argv) {
    CommandResult result;
    if (argv.empty() || argv[0].empty() || argv[0][0] != '/') {
        result.output = "not an absolute program path";
        return result;
    }
    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) {
        result.output = "pipe failed";
        return result;
    }
    pid_t pid = fork();
    if (pid < 0) {
        close(pipeFds[0]);
        close(pipeFds[1]);
        result.output = "fork failed";
        return result;
    }
    if (pid == 0) {
        // Only async-signal-safe calls between fork and exec.
        int devNull = open("/dev/null", O_RDONLY);
        if (devNull >= 0) dup2(devNull, 0);
        dup2(pipeFds[1], 1);
        dup2(pipeFds[1], 2);
        static char* const noEnv[] = {const_cast<char*>("PATH=/usr/sbin:/usr/bin:/sbin:/bin"),
                                      const_cast<char*>("LC_ALL=C"), nullptr};
        execve(args[0], args.data(), noEnv);
        _exit(127);
    }
    close(pipeFds[1]);
    char buffer[4096];
    for (;;) {
        ssize_t n = read(pipeFds[0], buffer, sizeof buffer);
        if (n > 0) {
            if (result.output.size() < 1 << 20) result.output.append(buffer, static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        break;
    }
    close(pipeFds[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (result.exitCode == 127 && result.output.empty()) result.output = "cannot run " + argv[0];
    return result;
}

std::string joinArguments(const std::vector<std::string>& argv) {
    std::string out;
    for (const auto& a : argv)
        out += (out.empty() ? "" : " ") + a;
    return out;
}

} // namespace vorka::net
