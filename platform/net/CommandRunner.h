#pragma once

#include <string>
#include <vector>

namespace vorka::net {

struct CommandResult {
    int exitCode = -1;  // -1 when the program could not be started or was killed
    std::string output; // standard output and standard error together
    bool ok() const { return exitCode == 0; }
};

// Runs a program with an argument vector. Never through a shell: the arguments reach the
// program exactly as given.
class CommandRunner {
public:
    virtual ~CommandRunner() = default;
    // argv[0] is an absolute path.
    virtual CommandResult run(const std::vector<std::string>& argv) = 0;
};

class ProcessCommandRunner final : public CommandRunner {
public:
    CommandResult run(const std::vector<std::string>& argv) override;
};

// "a b c" for messages; quotes nothing because nothing is ever given to a shell.
std::string joinArguments(const std::vector<std::string>& argv);

} // namespace vorka::net
