#pragma once

#include "platform/net/CommandRunner.h"

#include <sched.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace vorka::net::test {

// Moves the test into a network namespace of its own (each test runs in its own process), with
// a "physical" link eth-test (one end of a veth pair) (192.0.2.10/24) whose gateway 192.0.2.1 is the default
// route. Empty when it worked, else why not.
inline std::string enterPrivateNetwork() {
    if (::geteuid() != 0) return "needs root for a private network namespace";
    if (::access("/usr/sbin/ip", X_OK) != 0) return "iproute2 is not installed";
    if (::unshare(CLONE_NEWNET) != 0) return "cannot make a network namespace";
    ProcessCommandRunner runner;
    const std::vector<std::vector<std::string>> steps{
        {"/usr/sbin/ip", "link", "set", "lo", "up"},
        {"/usr/sbin/ip", "link", "add", "eth-test", "type", "veth", "peer", "name", "eth-peer"},
        {"/usr/sbin/ip", "link", "set", "eth-peer", "up"},
        {"/usr/sbin/ip", "addr", "add", "192.0.2.10/24", "dev", "eth-test"},
        {"/usr/sbin/ip", "link", "set", "eth-test", "up"},
        {"/usr/sbin/ip", "route", "add", "default", "via", "192.0.2.1"},
    };
    for (const auto& step : steps)
        if (auto result = runner.run(step); !result.ok()) return joinArguments(step) + ": " + result.output;
    return {};
}

inline bool ipOk(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv{"/usr/sbin/ip"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return ProcessCommandRunner().run(argv).ok();
}

} // namespace vorka::net::test
