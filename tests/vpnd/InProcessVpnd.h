#pragma once

#include "VpndTestBed.h"
#include "tests/support/TempFolder.h"

#include <map>
#include <memory>
#include <string>

namespace vorka::test {

// vorka-vpnd's core on a thread of the test, with the system's sleep and wake in the test's hands.
// Providers are the fake one (reporting to nextProvider) unless "--provider" names another.
class InProcessVpnd {
public:
    explicit InProcessVpnd(std::map<std::string, std::string> options = {});
    ~InProcessVpnd();
    InProcessVpnd(const InProcessVpnd&) = delete;
    InProcessVpnd& operator=(const InProcessVpnd&) = delete;

    std::string socketPath() const;
    std::unique_ptr<FakeProvider> nextProvider(std::chrono::milliseconds timeout = 5s);

    // What logind would announce; handled on the daemon's loop, in the order given.
    void systemSleeps();
    void systemWakes();

private:
    struct Core;
    TempFolder folder_{"vorka-vpnd"};
    std::string dir_ = folder_.string();
    std::unique_ptr<FakeProviderControl> control_;
    std::unique_ptr<Core> core_;
};

} // namespace vorka::test
