// vorka-provider as the tests run it under vorka-vpnd: the real program with a scripted engine.
// VORKA_TEST_REFUSALS makes the engine refuse that many credentials first; VORKA_TEST_PROFILE_REFUSALS
// that many profiles.
#include "tests/tunnel_provider/FakeAdapter.h"
#include "tunnel/provider/ProviderProgram.h"

#include <cstdlib>

int main(int argc, char** argv) {
    auto script = std::make_shared<vorka::test::AdapterScript>();
    if (const char* refusals = std::getenv("VORKA_TEST_REFUSALS"))
        script->credentialRefusals = std::atoi(refusals);
    if (const char* refusals = std::getenv("VORKA_TEST_PROFILE_REFUSALS"))
        script->refusals = std::atoi(refusals);
    vorka::tunnel::ProviderProgramOptions options;
    options.makeAdapter = [script] { return std::make_unique<vorka::test::FakeAdapter>(script, true); };
    options.makeReachability = [] { return std::make_unique<vorka::test::FakeReachability>(); };
    return vorka::tunnel::runProviderProgram(argc, argv, std::move(options));
}
