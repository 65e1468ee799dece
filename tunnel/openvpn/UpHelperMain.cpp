// The program openvpn runs as its up command. It hands the pushed network settings from its
// environment to the adapter over the adapter's socket (the one argument the adapter gives it),
// waits for the answer and exits 0 when the settings were applied.
#include "platform/ipc/UnixSocket.h"
#include "platform/text/JsonReader.h"
#include "tunnel/openvpn/UpSettings.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <sys/socket.h>
#include <sys/time.h>
#include <system_error>
#include <unistd.h>

#include "platform/process/ProgramInfo.h"

extern char** environ;

namespace {
const char* const kUsage =
    "usage: vorka-openvpn-up SOCKET [openvpn's own arguments]\n"
    "openvpn runs this as its up command for a tunnel that vorka-provider started. It sends the\n"
    "network settings openvpn pushed (read from its environment) to the provider's socket SOCKET,\n"
    "waits for them to be applied and exits 0, or prints why not and exits 1. It is not run by hand.\n";

int fail(const std::string& why) {
    std::fprintf(stderr, "vorka-openvpn-up: %s\n", why.c_str());
    return 1;
}
} // namespace

int main(int argc, char** argv) {
    // openvpn appends the device, MTUs, addresses and the context after our own argument, which
    // is always the adapter's absolute socket path: a first argument "--help" is a person asking.
    if (vorka::process::answeredInfo(argc, argv, "vorka-openvpn-up", kUsage, VORKA_VERSION, true)) return 0;
    if (argc < 2) return fail("no socket path given");
    if (argv[1][0] == '-') {
        std::fprintf(stderr, "vorka-openvpn-up: unknown option %s\n%s", argv[1], kUsage);
        return 2;
    }
    const std::string path = argv[1];

    nlohmann::json environment = nlohmann::json::object();
    for (char** entry = environ; *entry; ++entry) {
        std::string text = *entry;
        auto equals = text.find('=');
        if (equals == std::string::npos) continue;
        std::string key = text.substr(0, equals);
        if (vorka::tunnel::isUpEnvironmentKey(key)) environment[key] = text.substr(equals + 1);
    }
    std::string request = nlohmann::json{{"environment", environment}}.dump(
                              -1, ' ', false, nlohmann::json::error_handler_t::replace) +
                          "\n";

    vorka::ipc::UnixSocket socket;
    try {
        socket = vorka::ipc::UnixSocket::stream();
        // The adapter answers once the system has applied the settings; 30 s at most.
        timeval timeout{30, 0};
        ::setsockopt(socket.fd(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        ::setsockopt(socket.fd(), SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
        socket.connect(path);
    } catch (const std::system_error& e) {
        return fail("cannot reach the adapter: " + e.code().message());
    }
    const int fd = socket.fd();

    size_t done = 0;
    while (done < request.size()) {
        ssize_t n = ::send(fd, request.data() + done, request.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return fail("cannot send the settings: " + std::string(std::strerror(errno)));
        done += static_cast<size_t>(n);
    }

    std::string reply;
    char chunk[4096];
    while (reply.find('\n') == std::string::npos && reply.size() < 65536) {
        ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return fail("no answer within 30 s");
        if (n <= 0) return fail("the adapter closed the connection without an answer");
        reply.append(chunk, static_cast<size_t>(n));
    }
    socket.reset();
    auto answer = vorka::text::readJson(reply.substr(0, reply.find('\n'))).value;
    if (!answer.is_object() || !answer.contains("ok") || !answer["ok"].is_boolean())
        return fail("unreadable answer");
    if (!answer["ok"].get<bool>())
        return fail(answer.contains("error") && answer["error"].is_string()
                        ? answer["error"].get<std::string>()
                        : std::string("settings refused"));
    return 0;
}
