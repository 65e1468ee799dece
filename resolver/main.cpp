// vorka-resolver: the only writer of the resolver file, asked by vorka-vpnd over a root-only socket.
#include "platform/log/Log.h"
#include "platform/process/ProgramInfo.h"
#include "resolver/ResolverService.h"

#include <systemd/sd-daemon.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <sys/signalfd.h>

namespace {

const char* const kUsage =
    "usage: vorka-resolver [--socket PATH] [--file PATH] [--saved PATH] [--vpnd-socket PATH]\n"
    "Writes the resolver file (--file, /etc/resolv.conf) for vorka-vpnd while a tunnel is up and\n"
    "restores the one from before (kept at --saved) when it ends. Listens on the socket systemd\n"
    "passes, else on --socket (made 0600). When another program replaces the file during a tunnel\n"
    "the tunnel's is written again; where it cannot be, vorka-vpnd (--vpnd-socket) is told so\n"
    "and ends the tunnel. It is not run by hand.\n";

} // namespace

int main(int argc, char** argv) {
    std::string socket = "/run/app.vorka.client.resolver/resolver.sock";
    std::string file = "/etc/resolv.conf";
    std::string saved = "/var/lib/app.vorka.client.resolver/resolv.conf.saved";
    std::string vpnd;
    // A true result ends the program with status 0 before any option is parsed, so no socket is
    // opened and no signal is blocked.
    if (vorka::process::answeredInfo(argc, argv, "vorka-resolver", kUsage, VORKA_VERSION)) return 0;
    for (int i = 1; i < argc; ++i) {
        const std::string_view name = argv[i];
        // Unknown names are turned away here because the assignment below has no error branch:
        // whatever is not --socket, --file or --saved lands in vpnd.
        if (name != "--socket" && name != "--file" && name != "--saved" && name != "--vpnd-socket") {
            std::fprintf(stderr, "vorka-resolver: unknown option %s\n%s", argv[i], kUsage);
            return 2;
        }
        if (i + 1 >= argc) {
            std::fprintf(stderr, "vorka-resolver: %s needs a value\n%s", argv[i], kUsage);
            return 2;
        }
        (name == "--socket"  ? socket
         : name == "--file"  ? file
         : name == "--saved" ? saved
                             : vpnd) = argv[++i];
    }
    const vorka::log::CategoryLogger log(vorka::log::Logger::shared(), "resolver");
    // The signals must be blocked before run() waits on the signalfd. Unblocked, SIGTERM would end
    // the process by its default action; blocked, it stays pending and makes the descriptor
    // readable.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    sigprocmask(SIG_BLOCK, &signals, nullptr);
    // A write to a client that has hung up then fails with EPIPE instead of killing the process.
    std::signal(SIGPIPE, SIG_IGN);
    try {
        // The argument 1 removes systemd's variables from the environment. Just a count of exactly
        // one is accepted; zero, several or a negative error lead to listenOn().
        const int passed = sd_listen_fds(1);
        const int listenFd = passed == 1 ? SD_LISTEN_FDS_START : vorka::resolver::listenOn(socket);
        // The service takes over listenFd. Its two callbacks hold log by reference, which works
        // because log is declared outside the try block and outlives the service.
        vorka::resolver::ResolverService service(file, saved, listenFd,
                                                 {[&log](const std::string& text) { log.info(text); },
                                                  [&log](const std::string& text) { log.error(text); }});
        service.tellOnLoss(vpnd);
        // A stop leaves the file as it is: vpnd restores it through a writer started anew.
        service.run(signalfd(-1, &signals, SFD_CLOEXEC));
    } catch (const std::exception& e) {
        // Start-up and wait failures both end here with status 1, while a bad command line gives
        // 2.
        log.error(e.what());
        std::fprintf(stderr, "vorka-resolver: %s\n", e.what());
        return 1;
    }
    return 0;
}
