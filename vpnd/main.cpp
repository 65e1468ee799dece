#include "platform/clock/Clock.h"
#include "platform/log/Log.h"
#include "platform/netext/VPNError.h"
#include "vpnd/EventLoop.h"
#include "vpnd/LogindSleepMonitor.h"
#include "vpnd/NetworkConfigurators.h"
#include "vpnd/Options.h"
#include "vpnd/PassedSockets.h"
#include "vpnd/ProfileStore.h"
#include "vpnd/Server.h"
#include "vpnd/ikev2/PersonalVPN.h"
#include "vpnd/openvpn/HandoffFolders.h"
#include "vpnd/openvpn/TunnelProfiles.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <sys/signalfd.h>
#include <system_error>
#include <systemd/sd-daemon.h>
#include <unistd.h>

using namespace vorka;

int main(int argc, char** argv) {
    vpnd::DaemonOptions options;
    try {
        options = vpnd::parseOptions(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const vpnd::HelpRequested&) {
        std::fputs(vpnd::kUsage, stdout);
        return 0;
    } catch (const vpnd::VersionRequested&) {
        std::printf("vorka-vpnd %s\n", VORKA_VERSION);
        return 0;
    } catch (const std::invalid_argument& e) {
        std::fprintf(stderr, "vorka-vpnd: %s\n%s", e.what(), vpnd::kUsage);
        return 2;
    } catch (const std::runtime_error& e) {
        std::fprintf(stderr, "vorka-vpnd: %s\n", e.what());
        return 2;
    }
    auto& logger = log::Logger::shared();
    const log::CategoryLogger mainLog(logger, "vpnd.main");

    // The service's stop: a run killed while connected left routes that refuse the member's
    // traffic while openvpn's device is gone; they never outlive the service (a vpnd that will not
    // start again, a package removed). IKEv2's are charon's to settle, at the next start.
    if (options.restoreLeftOnly) {
        try {
            const vpnd::ResolverChoice resolver(options.resolvConf, options.resolverSocket);
            const bool filter = !vpnd::PersonalDns::anyLeft(options.stateDirectory);
            vpnd::restoreLeftNetworkSettings(options.stateDirectory, resolver, logger, filter);
            vpnd::releaseLeftPacketGuard(logger);
            vpnd::PersonalGuard::releaseLeft(options.stateDirectory, logger);
            if (filter) vpnd::releaseLeftDnsFilter(logger);
        } catch (const std::exception& e) {
            mainLog.error(e.what());
            std::fprintf(stderr, "vorka-vpnd: %s\n", e.what());
            return 1;
        }
        return 0;
    }

    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    // The package's removal: no vpnd follows, so every tunnel ends with this one.
    sigaddset(&signals, SIGUSR1);
    sigprocmask(SIG_BLOCK, &signals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
    const int signalFd = signalfd(-1, &signals, SFD_CLOEXEC | SFD_NONBLOCK);

    try {
        // Before anything is started: no child inherits them.
        auto passed = vpnd::takePassedSockets();
        vpnd::EventLoop loop(Clock::system());
        vpnd::ProfileStore store(options.stateDirectory, logger);
        // A run killed while connected left its addresses, routes and resolver: take them out.
        // An IKEv2 connection's DNS servers and filter are PersonalVPN's, taken over or out once
        // charon tells whether it still holds the tunnel.
        const vpnd::ResolverChoice resolver(options.resolvConf, options.resolverSocket);
        const bool filter =
            options.settingsRecord.empty() && !vpnd::PersonalDns::anyLeft(options.stateDirectory);
        vpnd::restoreLeftNetworkSettings(options.stateDirectory, resolver, logger, filter);
        if (options.settingsRecord.empty()) {
            vpnd::releaseLeftPacketGuard(logger);
            // Unless a member's records say its IKEv2 connection is up: then PersonalVPN's.
            vpnd::PersonalGuard::releaseLeft(options.stateDirectory, logger);
        }
        if (filter) vpnd::releaseLeftDnsFilter(logger);
        vpnd::Server server(loop, options.server, logger);
        const vpnd::NetworkConfiguratorFactory applierFactory =
            [&]() -> std::unique_ptr<net::NetworkConfigurator> {
            if (!options.settingsRecord.empty())
                return std::make_unique<vpnd::RecordingNetworkConfigurator>(logger, options.settingsRecord);
            return vpnd::systemNetworkConfigurator(resolver, logger, options.stateDirectory,
                                                   options.tunnel.system.openvpnUser);
        };
        vpnd::ActiveUsers users;
        vpnd::TunnelProfiles tunnels(loop, server, users, store, options.tunnel, applierFactory, logger);
        vpnd::HandoffFolders handoffFolders(server, options.tunnel.system.handoffParent, logger);
        const vpnd::RecordedConfiguratorFactory personalFactory =
            [&](const std::string& recordPath) -> std::unique_ptr<net::NetworkConfigurator> {
            if (!options.settingsRecord.empty())
                return std::make_unique<vpnd::RecordingNetworkConfigurator>(logger, options.settingsRecord);
            return vpnd::systemNetworkConfiguratorRecordedAt(resolver, logger, recordPath);
        };
        const vpnd::PersonalGuard::Factory guardFactory =
            options.settingsRecord.empty() ? vpnd::PersonalGuard::Factory([] {
                return std::make_unique<net::NftablesPacketGuard>(net::NftablesPacketGuard::kIKEv2Table);
            })
                                           : nullptr;
        vpnd::PersonalVPN personal(loop, server, users, options.stateDirectory, options.personal, logger,
                                   personalFactory, guardFactory);
        // The resolver writer could not keep the tunnel's file: no tunnel stays up with lookups
        // outside it.
        server.handle(std::string(netext::op::resolverLost), [&](const vpnd::Request& request) {
            if (request.peer().uid != 0)
                return request.fail(static_cast<int>(netext::VPNError::Code::configurationInvalid),
                                    "root only");
            const auto told = request.body().find("reason");
            // The member's status event carries it, cut as the app would keep it.
            const std::string reason = (told != request.body().end() && told->is_string()
                                            ? told->get<std::string>()
                                            : std::string("the resolver file was lost"))
                                           .substr(0, netext::kMaxReasonSize);
            mainLog.error("ending the tunnel: " + reason);
            users.endBesides({}, reason);
            request.reply();
        });
        server.handle(std::string(netext::op::version), [](const vpnd::Request& request) {
            request.reply({{"version", netext::kVpndProtocolVersion}});
        });
        // Without logind the tunnels just miss sleep and wake; the daemon serves on.
        const auto sleepMonitor = vpnd::LogindSleepMonitor::open(
            loop, {[&] { tunnels.aboutToSleep(); }, [&] { tunnels.wokeUp(); }}, logger);
        try {
            server.listen(passed);
        } catch (const std::system_error& e) {
            // Under its unit /run is read-only: only the socket units can make vpnd's sockets.
            if (!std::getenv("INVOCATION_ID")) throw;
            throw std::runtime_error(
                std::string(e.what()) +
                "; systemd passed no socket for it, and vorka-vpnd.service cannot make one "
                "(/run is read-only there): the socket units must listen "
                "(systemctl restart vorka-vpnd.socket vorka-vpnd-root.socket)");
        }
        for (const auto& [path, socket] : passed)
            mainLog.error("systemd passed a socket this daemon does not serve: " + path);
        passed.clear();
        bool stopping = false;
        loop.watch(signalFd, POLLIN, [&](short) {
            signalfd_siginfo info{};
            bool last = false;
            while (::read(signalFd, &info, sizeof info) == sizeof info)
                last = last || info.ssi_signo == SIGUSR1;
            if (stopping) return;
            stopping = true;
            sd_notify(0, "STOPPING=1");
            const auto quit = [&] { server.whenQuiet([&] { loop.quit(); }); };
            if (!last) {
                // New connections wait in the socket for the next vpnd; those taken are answered.
                server.stopAccepting();
                // charon keeps its tunnels, and with them their DNS servers and filter.
                mainLog.info("stopping");
                return tunnels.shutdown(quit);
            }
            // charon runs the updown helper as each tunnel ends, and waits for its answer: root is
            // served until they have ended.
            server.serveRootAlone();
            mainLog.info("stopping for good: every tunnel ends");
            personal.endAll([&, quit] {
                server.stopAccepting();
                tunnels.shutdown([&, quit] {
                    // No vpnd follows to take the ended tunnels' refusal of their DNS servers once
                    // it has expired: it is waited out here, and goes.
                    const auto left = options.settingsRecord.empty() ? vpnd::leftDnsRefusal(logger)
                                                                     : std::chrono::seconds(0);
                    if (left == std::chrono::seconds(0)) return quit();
                    loop.after(left, [&, quit] {
                        vpnd::releaseLeftDnsFilter(logger);
                        quit();
                    });
                });
            });
        });
        mainLog.info("listening on " + options.server.socketPath +
                     (options.server.rootSocketPath.empty()
                          ? ""
                          : " and, for root, " + options.server.rootSocketPath));
        // systemd calls the service started only now (Type=notify); a no-op run by hand.
        sd_notify(0, "READY=1");
        loop.run();
    } catch (const std::exception& e) {
        mainLog.error(e.what());
        std::fprintf(stderr, "vorka-vpnd: %s\n", e.what());
        return 1;
    }
    return 0;
}
