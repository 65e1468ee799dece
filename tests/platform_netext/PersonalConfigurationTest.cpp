#include "platform/netext/PersonalConfiguration.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/wait.h>
#include <unistd.h>

namespace vorka::netext {
namespace {

using nlohmann::json;

// The configuration written and read back, with a case of each kind other than the first.
bool readsBack() {
    PersonalConfiguration c;
    c.enabled = true;
    c.protocol = IKEv2Protocol{"vpn.example",
                               "vpn.example",
                               false,
                               DeadPeerDetectionRate::high,
                               IKEv2AuthenticationMethod::sharedSecret,
                               true,
                               "member",
                               std::nullopt};
    const json written = c;
    return written["protocol"]["deadPeerDetectionRate"] == "high" &&
           written["protocol"]["authenticationMethod"] == "sharedSecret" &&
           written.get<PersonalConfiguration>() == c;
}

// When Qt ends the window with exit(1) (its X server gone), the quit runs from an exit handler the
// window registered once it was made, and ends a connect attempt that reads this configuration.
// exit() has by then destroyed every static made after that registration: the reading may rely on
// none made on first use. The child registers its handler first, reads once, and exits.
TEST(PersonalConfigurationTest, ReadsTheSameFromAnExitHandlerAfterTheStaticsWent) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::atexit([] {
            bool same = false;
            try {
                same = readsBack();
            } catch (...) {
            }
            std::_Exit(same ? 0 : 1);
        });
        std::exit(readsBack() ? 2 : 3);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0) << "2: read differently in the exit handler, 3: before it";
}

} // namespace
} // namespace vorka::netext
