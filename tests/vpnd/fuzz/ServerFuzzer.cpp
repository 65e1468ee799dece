// Sends arbitrary bytes to vpnd's socket server as one client, in-process: the server frames them
// into lines, reads each as a request and dispatches it to handlers that read the bodies with the
// decoders vpnd's own use. Every line must get exactly one answer, each an object with an id and
// a verdict, in order, and the server must serve on: the client is never dropped, nothing throws.
#include "platform/crypto/Base64.h"
#include "platform/log/Log.h"
#include "platform/net/TunnelNetworkSettings.h"
#include "platform/netext/PersonalConfiguration.h"
#include "platform/netext/TunnelProfile.h"
#include "platform/netext/VpndProtocol.h"
#include "vpnd/EventLoop.h"
#include "vpnd/Server.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <grp.h>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <string_view>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace vorka;
using nlohmann::json;

namespace {

// Throws log records away, so refused lines cost the fuzzer no output.
class NoSink final : public log::Sink {
public:
    void write(const log::Record&) override {}
};

// The fields each operation reads, read the way vpnd reads them.
void registerOperations(vpnd::Server& server) {
    namespace op = netext::op;
    // These operations read nothing from the body here, so whatever it holds, the answer is a bare
    // success.
    const auto plain = [](const vpnd::Request& request) { request.reply(); };
    for (const auto name : {op::loadAll, op::remove, op::stop, op::handoffFolder, op::personalLoad,
                            op::personalRemove, op::personalStart, op::personalStop})
        server.handle(std::string(name), plain);
    server.handle(std::string(op::version), [](const vpnd::Request& request) {
        request.reply({{"version", netext::kVpndProtocolVersion}});
    });
    server.handle(std::string(op::load), [](const vpnd::Request& request) {
        // find() gives end() for a body that is no object as well, so a missing identifier and a
        // wrong one are both refused with code 5 rather than by an exception.
        const auto it = request.body().find("identifier");
        if (it == request.body().end() || !it->is_string()) return request.fail(5, "no such configuration");
        request.reply({{"identifier", *it}});
    });
    server.handle(std::string(op::save), [](const vpnd::Request& request) {
        netext::TunnelProfile profile;
        try {
            profile = request.body().at("profile").get<netext::TunnelProfile>();
        } catch (const json::exception& e) {
            return request.fail(1, std::string("invalid profile: ") + e.what());
        }
        // Sending the decoded profile back runs its encoder too, on values that came from
        // arbitrary input.
        request.reply({{"profile", profile}});
    });
    server.handle(std::string(op::start), [](const vpnd::Request& request) {
        json options = json::object();
        // Options of another type count as absent: "options": 7 is answered with an empty object.
        if (auto it = request.body().find("options"); it != request.body().end() && it->is_object())
            options = *it;
        request.reply({{"options", options}});
    });
    server.handle(std::string(op::sendMessage), [](const vpnd::Request& request) {
        // A body without "data" makes at() throw out of this handler, and that line still has to
        // get its one answer.
        const auto& data = request.body().at("data");
        const auto bytes = data.is_string() ? crypto::base64Decode(data.get<std::string>()) : std::nullopt;
        if (!bytes) return request.fail(1, "data must be base64 text");
        request.reply({{"data", crypto::base64Encode(*bytes)}});
    });
    server.handle(std::string(op::personalSave), [](const vpnd::Request& request) {
        const auto& body = request.body();
        netext::PersonalConfiguration configuration;
        // A null or absent secret or certificate is accepted. The type is tested before get(), so
        // a number is refused by name instead of throwing.
        try {
            configuration = body.at("configuration").get<netext::PersonalConfiguration>();
            for (const char* key : {"secret", "certificate"}) {
                const auto it = body.find(key);
                if (it == body.end() || it->is_null()) continue;
                if (!it->is_string() || !crypto::base64Decode(it->get<std::string>()))
                    return request.fail(1, std::string(key) + " must be base64");
            }
        } catch (const json::exception& e) {
            return request.fail(1, std::string("invalid configuration: ") + e.what());
        }
        request.reply({{"configuration", configuration}});
    });
    server.handle(std::string(op::personalUpdown), [](const vpnd::Request& request) {
        const auto& body = request.body();
        // value() falls back to the empty text only when the key is absent; a "verb" of 5 throws a
        // type error, which leaves the handler.
        json reply = {{"verb", body.value("verb", "")},
                      {"connection", body.value("connection", "")},
                      {"interface", body.value("interface", "")}};
        if (const auto reqid = body.find("reqid"); reqid != body.end()) {
            // The reqid decoder reports a bad number with std::invalid_argument, which is no
            // json::exception, hence a catch of its own and code 3.
            try {
                reply["reqid"] = net::ipsecReqidFromJson(*reqid);
            } catch (const std::invalid_argument& e) {
                return request.fail(3, e.what());
            }
        }
        request.reply(reply);
    });
    server.handle(std::string(op::resolverLost), [](const vpnd::Request& request) {
        // Anything but a string counts as no reason, and a long one is cut to its first
        // kMaxReasonSize bytes.
        const auto told = request.body().find("reason");
        request.reply({{"reason", told != request.body().end() && told->is_string()
                                      ? told->get<std::string>().substr(0, netext::kMaxReasonSize)
                                      : std::string()}});
    });
}

// The server under test with what it needs to run. The server is declared last, so it is destroyed
// before the loop and the logger it was given.
struct Bed {
    Bed() {
        // mkdtemp writes the final name into this array, so it cannot be a pointer to a literal.
        char folder[] = "/tmp/vorka-vpnd-fuzz-XXXXXX";
        if (!::mkdtemp(folder)) std::abort();
        path = std::string(folder) + "/vpnd.sock";
        vpnd::ServerOptions options;
        options.socketPath = path;
        // The fuzzer's own group: its client is a member, whoever runs it.
        if (const group* own = ::getgrgid(::getgid())) options.group = own->gr_name;
        options.socketMode = 0600;
        options.messageLimit = 2048; // lines past it are reached too
        server = std::make_unique<vpnd::Server>(loop, options, logger);
        registerOperations(*server);
        server->listen();
    }

    log::Logger logger{std::make_shared<NoSink>()};
    vpnd::EventLoop loop{Clock::system()};
    std::string path;
    std::unique_ptr<vpnd::Server> server;
};

// Aborts in every build, unlike assert, and libFuzzer records the abort as a crash with its input.
void check(bool holds) {
    if (!holds) std::abort();
}

} // namespace

// Client and server share one thread and one loop, so neither side may block; that is why the
// client's socket is non-blocking.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Built on the first input and kept for the rest, so what one input does to the server is
    // still there for the next.
    static Bed bed;
    // The newline before this closing request ends any unfinished last line of the input. Input
    // "a\nb" becomes three lines and needs three answers; empty input becomes two, the first of
    // them empty.
    const std::string end = R"({"id":"end of input","op":"version"})";
    const std::string input = std::string(reinterpret_cast<const char*>(data), size) + "\n" + end + "\n";
    const auto lines = std::count(input.begin(), input.end(), '\n');

    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The address is zeroed and one byte is held back, so the path stays null-terminated.
    bed.path.copy(address.sun_path, sizeof address.sun_path - 1);
    // The kernel queues the connection on the listening socket, so this succeeds before the loop
    // has run to accept it. A failed socket() is caught here too.
    check(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0);
    std::size_t sent = 0;
    std::string answers;
    long answered = 0;
    json last;
    // The client is served on the server's own loop: it writes what the socket takes and reads
    // every answer as it comes, until the line after the input is answered.
    bed.loop.watch(fd, POLLIN | POLLOUT, [&](short revents) {
        if (revents & POLLOUT) {
            const ssize_t n = ::send(fd, input.data() + sent, input.size() - sent, MSG_NOSIGNAL);
            // A send may take only part of the input, so the next one goes on from here; an error
            // leaves the count alone.
            if (n > 0) sent += static_cast<std::size_t>(n);
            // With nothing left to send, POLLOUT would be ready nearly all the time and keep the
            // loop spinning.
            if (sent == input.size()) bed.loop.setEvents(fd, POLLIN);
        }
        // Hang-up and error lead to recv() as well, where a dropped connection returns 0 or -1 and
        // fails the check.
        if (revents & (POLLIN | POLLHUP | POLLERR)) {
            char buffer[65536];
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            check(n > 0); // a client that reads its answers is never dropped
            answers.append(buffer, static_cast<std::size_t>(n));
            // One read may bring several answers or half of one; an unfinished tail waits in the
            // buffer for the next read.
            for (auto newline = answers.find('\n'); newline != std::string::npos;
                 newline = answers.find('\n')) {
                // Catches a surplus answer in the same read: with three lines, a fourth finds the
                // count already at 3.
                check(answered < lines);
                // Parsing without exceptions turns bad text into a discarded value, which then
                // fails the is_object() test.
                const json answer = json::parse(answers.substr(0, newline), nullptr, false);
                answers.erase(0, newline + 1);
                check(answer.is_object() && answer.contains("id") && answer.contains("ok") &&
                      answer["ok"].is_boolean());
                if (answer["ok"] == false)
                    check(answer.contains("error") && answer["error"].is_object() &&
                          answer["error"].contains("code") && answer["error"]["code"].is_number_integer() &&
                          answer["error"].contains("message") && answer["error"]["message"].is_string());
                last = answer["id"];
                // Only the full count ends the loop here, so a lost answer shows as an input that
                // does not finish.
                if (++answered == lines) bed.loop.quit();
            }
        }
    });
    bed.loop.run();
    // The callback refers to locals of this call and the descriptor's number may be reused, so the
    // watch ends before both go.
    bed.loop.unwatch(fd);
    ::close(fd);
    // One answer for every line, in order: none lost, none twice.
    check(answers.empty() && last == "end of input");
    return 0;
}
