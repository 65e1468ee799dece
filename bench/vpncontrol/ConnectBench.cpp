// Time from ConnectVPN.start to completeVPN true, split into the fixed waits of the app side
// (the disconnect's pauses, the start's pause, the pauses between status requests) and the rest
// (requests, profile saves, the provider's own start with its fixed wait after the version call).
#include "tests/support/CountingExecutor.h"
#include "tests/support/LocalService.h"
#include "tests/support/MemoryTokenStorage.h"
#include "tests/vpnd/VpndTestBed.h"

#include "api/transport/CurlSession.h"
#include "platform/netext/PersonalVPNManager.h"
#include "platform/netext/VpndClient.h"
#include "platform/secrets/KeychainStore.h"
#include "vpncontrol/ConnectVPN.h"
#include "vpncontrol/SystemVPNServices.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <iostream>

using namespace vorka;
using namespace vorka::vpncontrol;
using Seconds = std::chrono::duration<double>;

namespace {

// The real clock, adding up every wait it is asked for.
class AccountingClock final : public Clock {
public:
    TimePoint now() const override { return real_.now(); }
    std::chrono::system_clock::time_point wallNow() const override { return real_.wallNow(); }
    // Adds the time the wait really took, not the `d` asked for: a 3 s wait that is broken off
    // after 0.4 s counts as 0.4 s. The real clock is called without holding the mutex, so waits on
    // several threads do not hold each other up.
    void sleepFor(std::stop_token token, Duration d) override {
        const auto start = real_.now();
        try {
            real_.sleepFor(token, d);
        } catch (...) {
            // A wait left by an exception has still cost its time, so it is booked before the
            // exception goes on to the caller. Without this, that part would show up under "rest".
            add(real_.now() - start);
            throw;
        }
        add(real_.now() - start);
    }
    Duration total() {
        std::lock_guard lock(mutex_);
        return total_;
    }
    void reset() {
        std::lock_guard lock(mutex_);
        total_ = {};
    }

private:
    // A plain sum: two waits that overlap on different threads both count in full, so the total is
    // the wait time asked of this clock, not the wall time covered by it.
    void add(Duration d) {
        std::lock_guard lock(mutex_);
        total_ += d;
    }
    SystemClock real_;
    // Guards only `total_`, which main reads and clears while another thread may be ending a wait.
    std::mutex mutex_;
    Duration total_{};
};

} // namespace

int main(int argc, char** argv) {
    // Without an argument there are 3 rounds. Text that is not a number gives 0, which prints the
    // header row alone.
    const int runs = argc > 1 ? std::atoi(argv[1]) : 3;
    test::LocalService service(test::LocalService::readState(VORKA_LOCAL_SERVICE_STATE));
    ::setenv("VORKA_CA_FILE", service.caFile().c_str(), 1);
    test::VpndTestBed bed(std::map<std::string, std::string>{{"--provider", PROVIDER_TESTBED_PATH},
                                                             {"--api-base-url", service.baseURL()}});
    auto client = std::make_shared<netext::VpndClient>(bed.socketPath());
    const std::filesystem::path folder = client->handoffFolder();
    netext::PersonalVPNManager personal(client, secrets::KeychainStore::shared());
    log::Logger quiet(std::make_shared<log::MemorySink>());

    const std::string refreshToken = service.issueRefreshToken("main01");
    api::APIManager api(quiet);
    api.configure(service.baseURL(), std::nullopt, refreshToken,
                  std::make_shared<api::CurlSession>(api::CurlSession::Options{service.caFile()}),
                  api::OSPlatform::macOS, false, std::make_shared<test::MemoryTokenStorage>());
    // This one clock goes to the system services, the manager and ConnectVPN, so the waits of all
    // three land in a single sum. A pause taken in any other way counts as "rest". It is declared
    // ahead of its users because they keep a pointer or reference to it, and locals are destroyed
    // in reverse order.
    AccountingClock clock;
    test::CountingExecutor executor;
    VPNManager::Dependencies d;
    d.services = std::make_shared<SystemVPNServices>(client, personal, secrets::KeychainStore::shared(),
                                                     std::cout, clock, executor);
    d.keychain = std::make_shared<tunnel::KeychainStorage>(folder.string(), std::nullopt, quiet);
    d.clock = &clock;
    d.logger = &quiet;
    d.executor = &executor;
    VPNManager manager(std::move(d));
    tunnel::OpenVPNConfig settings;
    settings.appName = "VORKA";
    settings.bundleID = "app.vorka.client";
    settings.baseURL = service.baseURL();
    settings.isSystemextension = true;
    settings.isAutoConnect = true;
    manager.configure(false, settings, false);
    manager.waitForAdoption();

    auto queue = std::make_shared<notify::ThreadMainQueue>();
    ConnectNotices notices(queue);
    std::mutex mutex;
    // The promise of the round in progress, or null when nobody is waiting. The promise itself
    // lives in the loop body; `mutex` guards this pointer against the notice arriving on another
    // thread.
    std::promise<void>* completed = nullptr;
    struct Completion final : ConnectNotices::Listener {
        std::function<void(bool)> heard;
        void completeVPN(bool connected, const std::string&) override { heard(connected); }
    } completion;
    // The first notice of a round decides it, since the pointer is cleared either way. A second
    // true then finds null and does not call set_value again, which would throw. A false clears
    // the pointer without fulfilling the promise, so that round ends at the 60 s limit.
    completion.heard = [&](bool connected) {
        std::lock_guard lock(mutex);
        if (completed && connected) completed->set_value();
        completed = nullptr;
    };
    auto observation = notices.listen(completion);
    ConnectVPN connect(ConnectVPN::Dependencies{&manager, &api, &notices, &clock, &quiet, [] {
                                                    return std::optional<std::string>("02:00:00:00:00:01");
                                                }});
    const api::ServiceModel line(1, "S1000001", "static", "203.0.113.10", "2099-12-31 00:00:00", "normal",
                                 api::ServiceConnectType::disconnected, false, "2024-01-01 00:00:00", false);

    std::printf("%-5s %10s %12s %10s\n", "run", "total s", "fixed waits", "rest s");
    for (int i = 0; i < runs; ++i) {
        tunnel::KeychainStorage handOff(folder.string(), std::nullopt, quiet);
        // A fresh key each round. The hand-off storage and connect.start below must get the same
        // one, and the token is saved under it before the start.
        const auto key = crypto::CryptionManager::keyData(crypto::CryptionManager::generateKey());
        handOff.configure("VORKA", "group.app.vorka.client", key, false);
        handOff.saveRefreshToken(refreshToken);

        std::promise<void> done;
        auto future = done.get_future();
        {
            // Set before the start, so that even a notice sent from within connect.start finds the
            // promise.
            std::lock_guard lock(mutex);
            completed = &done;
        }
        // Drops what the previous round's disconnect may have added after its row was printed. It
        // stands right before the start time so that both figures cover the same span.
        clock.reset();
        const auto start = std::chrono::steady_clock::now();
        connect.start(executor, VPNType::openVPN, line.subID, line, key);
        if (future.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
            std::fprintf(stderr, "run %d: no connect\n", i + 1);
            return 1;
        }
        // A wait is booked only once it ends, so one still running at this moment is missing from
        // `waits` and falls into the rest. With a total of 8.250 s and waits of 5.000 s the row
        // shows 3.250 s of rest.
        const Seconds total = std::chrono::steady_clock::now() - start;
        const Seconds waits = clock.total();
        std::printf("%-5d %10.3f %12.3f %10.3f\n", i + 1, total.count(), waits.count(),
                    (total - waits).count());
        // Both calls come after the row is printed, so ending the round costs nothing in its
        // figures, and the next round starts from a disconnected line.
        connect.wait();
        manager.disconnect();
    }
    return 0;
}
