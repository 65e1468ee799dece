// Sends <count> requests through the API client to <base URL>, one after another, as the app does.
#include "api/transport/APIClient.h"
#include "api/transport/CurlSession.h"

#include <iostream>

namespace {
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
        std::cerr << "usage: vorka-bench-api-client <base URL> <CA file> <count>\n";
        return 2;
    }
    using namespace vorka::api;
    auto session = std::make_shared<CurlSession>(CurlSession::Options{std::string(argv[2])});
    APIClient client(session, std::make_shared<NoTokens>(), false);
    Endpoint endpoint;
    endpoint.baseURL = argv[1];
    endpoint.path = "/api/v1/config/info";
    const int count = std::stoi(argv[3]);
    for (int i = 0; i < count; ++i)
        client.request<BodyModel<CodeMessageModel>>(endpoint);
    return 0;
}
