/*
 * Builds the configurators that put a tunnel's network settings on the machine, and takes out what
 * an earlier run left. Both system factories meet in systemConfigurator, which picks a DNS
 * backend, wraps it in the nftables filter and hands it with the record to a Linux configurator.
 * restoreLeftNetworkSettings builds a similar stack for each record found, has it adopt what the
 * record lists, then reverts it. The recording configurator only notes its calls. The release
 * functions log standard exceptions instead of passing them on.
 */
#include "vpnd/NetworkConfigurators.h"

#include "vpnd/NetworkRecordFile.h"

#include "platform/net/FilteredDnsConfigurator.h"
#include "platform/net/ResolverWriterClient.h"

#include <filesystem>
#include <fstream>
#include <pwd.h>
#include <stdexcept>
#include <utility>

namespace vorka::vpnd {

RecordingNetworkConfigurator::RecordingNetworkConfigurator(log::Logger& logger, std::string recordPath)
    : logger_(logger), recordPath_(std::move(recordPath)) {}

void RecordingNetworkConfigurator::apply(const net::TunnelNetworkSettings& settings) {
    applied_ = true;
    record("apply " + net::toJson(settings).dump());
}

void RecordingNetworkConfigurator::revert() {
    // Only a revert that follows an apply is noted: apply, revert, revert leaves two lines, not
    // three.
    if (!applied_) return;
    applied_ = false;
    record("revert");
}

void RecordingNetworkConfigurator::applyInPlace(const net::TunnelNetworkSettings& settings) {
    applied_ = true;
    record("apply in place " + net::toJson(settings).dump());
}

void RecordingNetworkConfigurator::leave() {
    // Clearing the flag here also means that a revert after leave notes nothing.
    if (std::exchange(applied_, false)) record("leave");
}

void RecordingNetworkConfigurator::record(const std::string& line) {
    networkLog_.info("settings " + line);
    // The log line is written in any case; an empty path only skips the file. Opening for append
    // on each call lets several configurators share one file, and closing it at once makes the
    // line readable straight away.
    if (recordPath_.empty()) return;
    std::ofstream out(recordPath_, std::ios::app);
    out << line << '\n';
}

namespace {
constexpr const char* kResolvConf = "/etc/resolv.conf";

// The copy of the resolver file from before the tunnel lives in vpnd's own folder: the unit
// lets vpnd write /etc/resolv.conf and nothing else of /etc.
std::string savedResolverPath(const std::string& stateDirectory) {
    // An empty directory yields an empty path rather than "/resolv.conf.saved" in the root;
    // adoptCopyBesideTheFile takes that as nothing to do.
    return stateDirectory.empty() ? std::string() : stateDirectory + "/resolv.conf.saved";
}

// A run before this one kept its copy beside the file; /etc is read-only now, so it is copied into
// the state folder (and left where it is) for the restore to find.
void adoptCopyBesideTheFile(const std::string& file, const std::string& saved,
                            const log::CategoryLogger& log) {
    namespace fs = std::filesystem;
    const fs::path old = file + ".vorka-saved";
    std::error_code error;
    // symlink_status looks at the name itself, so a link whose target is missing still counts as
    // present. A copy already in the state folder wins and is not overwritten.
    if (saved.empty() || fs::exists(fs::symlink_status(saved, error)) ||
        !fs::exists(fs::symlink_status(old, error)))
        return;
    // A link is taken over as a link, not as the contents behind it: one pointing to ../run/x is
    // created again with that same text.
    if (fs::is_symlink(fs::symlink_status(old, error)))
        fs::create_symlink(fs::read_symlink(old, error), saved, error);
    else
        fs::copy_file(old, saved, error);
    if (error)
        log.error("cannot take over " + old.string() + ": " + error.message());
    else
        log.info("took over the copy of the resolver file an earlier version left in " + old.string());
}
} // namespace

namespace {
// The returned function holds the logger by reference, so the logger must outlive every
// configurator given it.
net::Notice noticesTo(log::Logger& logger) {
    return [&logger](const std::string& text) { log::CategoryLogger(logger, "vpnd.network").info(text); };
}
} // namespace

namespace {
std::unique_ptr<net::LinuxNetworkConfigurator>
systemConfigurator(const ResolverChoice& resolver, log::Logger& logger, const std::string& recordDirectory,
                   std::unique_ptr<net::NetworkRecord> record) {
    // A given file wins over everything. The writer is used only while systemd-resolved is not
    // running: with a socket set and resolved up, DNS goes to resolved, as it does when neither is
    // set.
    const std::string saved = savedResolverPath(recordDirectory);
    std::unique_ptr<net::DnsConfigurator> dns;
    if (resolver.file)
        dns = std::make_unique<net::ResolvConfDnsConfigurator>(*resolver.file, saved);
    else if (resolver.writerSocket && !net::systemdResolvedRunning())
        dns = std::make_unique<net::ResolverWriterClient>(*resolver.writerSocket);
    else
        dns = std::make_unique<net::ResolvedDnsConfigurator>();
    // The filter takes ownership of whichever backend was chosen and stands in its place, so the
    // configurator below deals with one DnsConfigurator in all three cases.
    dns = std::make_unique<net::FilteredDnsConfigurator>(std::move(dns),
                                                         std::make_unique<net::NftablesDnsFilter>());
    auto configurator = std::make_unique<net::LinuxNetworkConfigurator>(std::move(dns), std::move(record));
    configurator->onNotice(noticesTo(logger));
    configurator->guardPackets(std::make_unique<net::NftablesPacketGuard>());
    return configurator;
}
} // namespace

std::unique_ptr<net::NetworkConfigurator> systemNetworkConfigurator(const ResolverChoice& resolver,
                                                                    log::Logger& logger,
                                                                    std::string recordDirectory,
                                                                    const std::string& exemptUser) {
    // An empty directory means a null record, so nothing is kept for a later run to restore. The
    // exemption below is skipped for an empty name, an unknown user and uid 0, so root's sockets
    // are not exempted by it.
    auto configurator =
        systemConfigurator(resolver, logger, recordDirectory,
                           recordDirectory.empty() ? nullptr : NetworkRecordFile::create(recordDirectory));
    // A user that is not there runs no openvpn: its connect fails on its own.
    if (const passwd* user = exemptUser.empty() ? nullptr : ::getpwnam(exemptUser.c_str());
        user && user->pw_uid)
        configurator->exemptOwner(user->pw_uid);
    return configurator;
}

std::unique_ptr<net::NetworkConfigurator> systemNetworkConfiguratorRecordedAt(const ResolverChoice& resolver,
                                                                              log::Logger& logger,
                                                                              const std::string& recordPath) {
    // The saved resolver file goes into the record's own folder: "/run/x/a.json" gives "/run/x",
    // and a bare "a.json" gives ".".
    const auto slash = recordPath.rfind('/');
    return systemConfigurator(resolver, logger,
                              slash == std::string::npos ? "." : recordPath.substr(0, slash),
                              std::make_unique<NetworkRecordFile>(recordPath));
}

// A std::invalid_argument from parsing and the reqid refusal leave through the same catch, so for
// both the caller sees one exception type and one message prefix.
net::TunnelNetworkSettings networkSettingsFromProvider(const nlohmann::json& settings) {
    try {
        auto parsed = net::fromJson(settings);
        // Its tunnel has a device of its own: an IPsec SA is charon's to name.
        if (parsed.ipsecReqid) throw std::invalid_argument("a provider's tunnel has no IPsec reqid");
        return parsed;
    } catch (const std::invalid_argument& e) {
        throw std::runtime_error(std::string("malformed network settings: ") + e.what());
    }
}

void restoreLeftNetworkSettings(const std::string& recordDirectory, const ResolverChoice& resolver,
                                log::Logger& logger, bool filtered) {
    const log::CategoryLogger networkLog(logger, "vpnd.network");
    // Each record gets a configurator of its own, and a failed revert is logged inside the loop,
    // so one bad record does not keep the others from being restored.
    for (auto& left : NetworkRecordFile::leftIn(recordDirectory, logger)) {
        // The record says which resolver was used; the file is always the configured one.
        std::unique_ptr<net::DnsConfigurator> dns;
        // Unlike systemConfigurator, this does not ask whether resolved is running: settings
        // recorded as made through resolved are undone there, even if a resolver file is
        // configured now.
        if (left.applied.dns && left.applied.dns->via == net::AppliedNetwork::Dns::Via::resolved)
            dns = std::make_unique<net::ResolvedDnsConfigurator>();
        else if (!resolver.file && resolver.writerSocket)
            dns = std::make_unique<net::ResolverWriterClient>(*resolver.writerSocket);
        else {
            const std::string file = resolver.file.value_or(kResolvConf);
            // Has to happen before the revert below, which needs the saved copy in the state
            // folder.
            adoptCopyBesideTheFile(file, savedResolverPath(recordDirectory), networkLog);
            dns = std::make_unique<net::ResolvConfDnsConfigurator>(file, savedResolverPath(recordDirectory));
        }
        if (filtered)
            dns = std::make_unique<net::FilteredDnsConfigurator>(std::move(dns),
                                                                 std::make_unique<net::NftablesDnsFilter>());
        net::LinuxNetworkConfigurator configurator(std::move(dns),
                                                   std::make_unique<NetworkRecordFile>(left.path));
        configurator.onNotice(noticesTo(logger));
        configurator.guardPackets(std::make_unique<net::NftablesPacketGuard>());
        // A new configurator has applied nothing itself, so it must be told what the record lists
        // before revert has anything to take out.
        configurator.adopt(left.applied);
        try {
            configurator.revert();
            networkLog.info("restored the network an earlier run left: " + toJson(left.applied).dump());
        } catch (const std::exception& e) {
            networkLog.error(std::string("cannot restore the network an earlier run left: ") + e.what());
        }
    }
}

// The filter object is made just for this call: what it releases was set up by another process,
// not by this object. A failure is logged and the caller carries on.
void releaseLeftDnsFilter(log::Logger& logger) {
    try {
        net::NftablesDnsFilter().release();
    } catch (const std::exception& e) {
        log::CategoryLogger(logger, "vpnd.network").error(e.what());
    }
}

void releaseLeftPacketGuard(log::Logger& logger) {
    try {
        net::NftablesPacketGuard().release();
    } catch (const std::exception& e) {
        log::CategoryLogger(logger, "vpnd.network").error(e.what());
    }
}

// An error gives zero, the same answer as no refusal, so a caller cannot tell the two apart except
// by the log.
std::chrono::seconds leftDnsRefusal(log::Logger& logger) {
    try {
        return net::NftablesDnsFilter().endedRefusalLeft();
    } catch (const std::exception& e) {
        log::CategoryLogger(logger, "vpnd.network").error(e.what());
        return std::chrono::seconds(0);
    }
}

} // namespace vorka::vpnd
