/*
 * Starts a program with both its output streams on one pipe, drains that pipe to its end and only
 * then reaps the child; a failed pipe or spawn comes back as exit code -1 with the reason as
 * output.
 */
#include "platform/net/CommandRunner.h"

#include "platform/process/ChildProcess.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>

namespace vorka::net {

CommandResult ProcessCommandRunner::run(const std::vector<std::string>& argv) {
    CommandResult result;
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) {
        result.output = "pipe failed";
        return result;
    }
    process::Child child;
    try {
        child = process::spawn({argv,
                                std::vector<std::string>{"PATH=/usr/sbin:/usr/bin:/sbin:/bin", "LC_ALL=C"},
                                {{1, pipeFds[1]}, {2, pipeFds[1]}}});
    } catch (const std::system_error& error) {
        close(pipeFds[0]);
        close(pipeFds[1]);
        result.output = error.what();
        return result;
    }
    close(child.pidFd);
    // While this copy of the write end stays open, the read loop below never sees end of file.
    close(pipeFds[1]);
    char buffer[4096];
    for (;;) {
        ssize_t n = read(pipeFds[0], buffer, sizeof buffer);
        if (n > 0) {
            // Past 1 MiB the output is read but dropped, so the child never blocks on a full pipe;
            // the last append may overshoot by up to 4095 bytes.
            if (result.output.size() < 1 << 20) result.output.append(buffer, static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        break;
    }
    close(pipeFds[0]);
    int status = 0;
    while (waitpid(child.pid, &status, 0) < 0 && errno == EINTR) {
    }
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

std::string joinArguments(const std::vector<std::string>& argv) {
    std::string out;
    for (const auto& a : argv)
        out += (out.empty() ? "" : " ") + a;
    return out;
}

} // namespace vorka::net
