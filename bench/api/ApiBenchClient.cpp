// Sends <count> requests through one API client to <base URL> from each of <threads> threads
// (1 when not given), as the app's operations do.
#include "api/transport/APIClient.h"
#include "api/transport/CurlSession.h"

#include <atomic>
#include <iostream>
#include <thread>
#include <vector>

namespace {
// Measures the whole client path, from building a request to decoding its reply. The workers share
// one client, one CurlSession and one endpoint. A worker stops at its first exception while the
// others go on, and any failure turns the exit status to 1 once all have been joined. The token
// storage drops what it is given and loads nothing, so runs leave no tokens behind.
class NoTokens final : public vorka::api::TokenStorage {
public:
    void saveRefreshToken(const std::optional<std::string>&) override {}
    void saveAccessToken(const std::optional<std::string>&) override {}
    std::optional<std::string> loadRefreshToken() override { return std::nullopt; }
    std::optional<std::string> loadAccessToken() override { return std::nullopt; }
};
} // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::cerr << "usage: vorka-bench-api-client <base URL> <CA file> <count> [threads]\n";
        return 2;
    }
    using namespace vorka::api;
    auto session = std::make_shared<CurlSession>(CurlSession::Options{std::string(argv[2])});
    APIClient client(session, std::make_shared<NoTokens>(), false);
    Endpoint endpoint;
    endpoint.baseURL = argv[1];
    endpoint.path = "/api/v1/config/info";
    const int count = std::stoi(argv[3]);
    const int threads = argc > 4 ? std::stoi(argv[4]) : 1;
    std::atomic<bool> failed{false};
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&] {
            // An exception that left a thread's function would end the process through
            // std::terminate, so each worker catches its own.
            try {
                for (int i = 0; i < count; ++i)
                    client.request<BodyModel<CodeMessageModel>>(endpoint);
            } catch (const std::exception& e) {
                std::cerr << "request failed: " << e.what() << "\n";
                failed = true;
            }
        });
    // The workers hold client, endpoint, count and failed by reference, so they must end before
    // main returns.
    for (auto& w : workers)
        w.join();
    return failed ? 1 : 0;
}
