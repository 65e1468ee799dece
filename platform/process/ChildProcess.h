#pragma once

#include <optional>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace vorka::process {

// What to start. The program gets exactly this argument vector: nothing passes through a shell.
struct ChildSpec {
    std::vector<std::string> argv; // argv[0]: an absolute path
    // The whole environment; none: this process's.
    std::optional<std::vector<std::string>> environment;
    // Descriptors the child gets, as {child's number, this process's descriptor}. Standard input
    // not given is /dev/null; standard output and error not given are this process's. Every other
    // descriptor is closed in the child.
    std::vector<std::pair<int, int>> descriptors;
    // The program, and all it starts, can never keep a capability through a change of user:
    // prctl(PR_SET_KEEPCAPS) fails in it (no_new_privs and a seccomp filter). A root program that
    // becomes another user then holds none.
    bool noCapabilitiesAcrossUserChange = false;
};

// A started child. The caller owns both: it reaps `pid` and closes `pidFd` (readable once the
// child has ended).
struct Child {
    pid_t pid = -1;
    int pidFd = -1;
};

// Starts a child that owes nothing to this process's state: signal mask empty and every signal at
// its default disposition, no descriptor but the ones given, and SIGKILL when the thread that
// started it ends (so a child never outlives its owner). Throws std::system_error when the
// program cannot be started (exec failures included: they are reported here, not as an exit).
Child spawn(const ChildSpec& request);

} // namespace vorka::process
