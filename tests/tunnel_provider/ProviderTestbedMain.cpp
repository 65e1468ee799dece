// vorka-provider as the tests run it under vorka-vpnd: the real program with a scripted engine.
// VORKA_TEST_REFUSALS makes the engine refuse that many credentials first; VORKA_TEST_PROFILE_REFUSALS
// that many profiles. VORKA_TEST_HELD_WRITE names a hand-off folder: a thread writes "held.data"
// there and never gets past the fsync of its temporary, so that the program ends in the middle of
// that write. VORKA_TEST_HELD_START names a file: the start's first write of the status file waits
// until that file is there, so that the start is held before it has set anything.
#include "tests/tunnel_provider/FakeAdapter.h"
#include "tunnel/provider/ProviderProgram.h"
#include "tunnel/store/SharedFolder.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <string>
#include <thread>

// Takes the place of the C library's for the whole program.
extern "C" int fsync(int fd) {
    char path[PATH_MAX] = {};
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t n = ::readlink(link.c_str(), path, sizeof path - 1);
    if (std::getenv("VORKA_TEST_HELD_WRITE") && n > 0 &&
        std::string(path).find("/.held.data.") != std::string::npos)
        for (;;)
            ::pause();
    if (const char* release = std::getenv("VORKA_TEST_HELD_START");
        release && n > 0 && std::string(path).find("/.status.data.") != std::string::npos)
        while (::access(release, F_OK) != 0)
            ::usleep(20'000);
    return static_cast<int>(::syscall(SYS_fsync, fd));
}

int main(int argc, char** argv) {
    auto script = std::make_shared<vorka::test::AdapterScript>();
    if (const char* refusals = std::getenv("VORKA_TEST_REFUSALS"))
        script->credentialRefusals = std::atoi(refusals);
    if (const char* refusals = std::getenv("VORKA_TEST_PROFILE_REFUSALS"))
        script->refusals = std::atoi(refusals);
    std::thread held;
    if (const char* folder = std::getenv("VORKA_TEST_HELD_WRITE"))
        held = std::thread([path = std::string(folder)] {
            vorka::tunnel::SharedFolder(path, std::nullopt).write("held.data", "held");
        });
    vorka::tunnel::ProviderProgramOptions options;
    options.makeAdapter = [script] { return std::make_unique<vorka::test::FakeAdapter>(script, true); };
    options.makeReachability = [] { return std::make_unique<vorka::test::FakeReachability>(); };
    const int status = vorka::tunnel::runProviderProgram(argc, argv, std::move(options));
    // The held write never ends: leave without waiting for it.
    if (held.joinable()) std::_Exit(status);
    return status;
}
