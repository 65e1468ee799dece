#pragma once

#include "platform/net/DnsConfigurator.h"

#include <chrono>
#include <stdexcept>
#include <string>

namespace vorka::net {

// What vpnd asks of the resolver writer, as requests of platform/ipc/JsonLine.h (id 1, one a
// connection), answered by a reply with no fields or a failure (kResolverRefused,
// kResolverFailed):
//   {"op": "apply", "interface": IFNAME, "servers": [ADDRESS...], "search": [NAME...]}
//   {"op": "adopt", "interface": IFNAME}
//   {"op": "revert"}
struct ResolverRequest {
    enum class Kind { apply, adopt, revert };
    Kind kind = Kind::revert;
    std::string interfaceName;
    DNSSettings dns;
};
constexpr size_t kResolverRequestLimit = 4096;
// A failure's code: the writer does not take the request; it took it and could not do it.
constexpr int kResolverRefused = 1;
constexpr int kResolverFailed = 2;

// Throws std::invalid_argument for anything the writer would not take.
std::string encodeResolverRequest(const ResolverRequest& request);
ResolverRequest parseResolverRequest(const std::string& line);

// The resolver file written by the separate writer (vorka-resolver) over its root-only socket:
// vpnd's sandbox keeps /etc read-only, the writer's may rename into it.
class ResolverWriterClient final : public DnsConfigurator {
public:
    // `timeout` bounds each request whole: connecting, asking and the answer.
    explicit ResolverWriterClient(std::string socketPath,
                                  std::chrono::milliseconds timeout = std::chrono::seconds(10));
    void apply(const std::string& interfaceName, const DNSSettings& dns) override;
    void revert() override;
    AppliedNetwork::Dns::Via via() const override { return AppliedNetwork::Dns::Via::file; }
    void adopt(const std::string& interfaceName) override;
    // The writer's file is the system's.
    std::vector<std::string> namedServers() const override { return fileServers("/etc/resolv.conf"); }

private:
    // The writer went without answering (killed in the midst of the request).
    struct NoAnswer : std::runtime_error {
        explicit NoAnswer(const std::runtime_error& error) : std::runtime_error(error) {}
    };
    void ask(const ResolverRequest& request) const;

    std::string socketPath_;
    std::chrono::milliseconds timeout_;
    std::string adopted_;
};

} // namespace vorka::net
