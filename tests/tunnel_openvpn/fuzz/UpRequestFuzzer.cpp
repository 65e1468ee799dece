// Feeds arbitrary lines to the provider's reading of the up helper's request: the environment, then
// the network settings made of it. A line is read or refused with std::invalid_argument (answered
// to the helper with its reason); anything else escapes the fuzzer and ends the run as a crash, as
// it would end the provider.

#include "tunnel/openvpn/UpSettings.h"

#include <stdexcept>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vorka::tunnel;
    const std::string_view line(reinterpret_cast<const char*>(data), size);
    std::map<std::string, std::string> environment;
    try {
        environment = readUpRequest(line);
    } catch (const std::invalid_argument&) {
        return 0;
    }
    for (const bool redirect : {false, true}) {
        try {
            (void)settingsFromUpEnvironment(environment, {redirect, redirect}).description();
        } catch (const std::invalid_argument&) {
        }
    }
    return 0;
}
