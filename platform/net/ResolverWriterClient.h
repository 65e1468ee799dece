#pragma once

#include "platform/net/DnsConfigurator.h"

#include <chrono>
#include <string>

namespace vorka::net {

// What vpnd asks of the resolver writer: one line each, answered by "ok" or "error TEXT".
//   apply IFNAME [server=ADDRESS]... [search=NAME]...
//   adopt IFNAME
//   revert
struct ResolverRequest {
    enum class Kind { apply, adopt, revert };
    Kind kind = Kind::revert;
    std::string interfaceName;
    DNSSettings dns;
};
constexpr size_t kResolverRequestLimit = 4096;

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

private:
    void ask(const ResolverRequest& request) const;

    std::string socketPath_;
    std::chrono::milliseconds timeout_;
    std::string adopted_;
};

} // namespace vorka::net
