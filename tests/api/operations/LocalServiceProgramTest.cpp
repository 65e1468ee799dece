#include "api/operations/APIManager.h"
#include "api/transport/CurlSession.h"
#include "tests/support/MemoryTokenStorage.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace vorka::api;
using nlohmann::json;
namespace fs = std::filesystem;

// The program later end-to-end tests start: its info file, its request log, its stop on SIGTERM.
TEST(LocalServiceProgram, ServesFromTheStateFileAndLogsEveryRequest) {
    const vorka::test::TempFolder temp("vorka-local-service");
    const fs::path& dir = temp.path();
    const fs::path info = dir / "info.json", log = dir / "requests.jsonl";

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        execl(VORKA_LOCAL_SERVICE, VORKA_LOCAL_SERVICE, "--state", VORKA_LOCAL_SERVICE_STATE, "--info",
              info.c_str(), "--log", log.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    for (int i = 0; i < 500 && !fs::exists(info); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(fs::exists(info));
    const json started = json::parse(std::ifstream(info));

    {
        APIManager api;
        auto storage = std::make_shared<vorka::test::MemoryTokenStorage>();
        api.configure(
            started["baseURL"], std::nullopt, "RT-sample-main01",
            std::make_shared<CurlSession>(CurlSession::Options{started["caFile"].get<std::string>()}),
            OSPlatform::macOS, false, storage);
        // The seeded refresh token stands in for a sign-in, as the provider's token file does.
        EXPECT_EQ(api.fetchVPNList("", 1, 20, APIVersion::v2).data.size(), 2u);
        EXPECT_TRUE(storage->loadAccessToken());
    } // closes the kept-alive connection, so the service stops at once

    kill(child, SIGTERM);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    std::vector<json> lines;
    std::ifstream in(log);
    for (std::string line; std::getline(in, line);)
        lines.push_back(json::parse(line));
    ASSERT_EQ(lines.size(), 3u); // 401, the refresh, the repeat
    for (const auto& l : lines)
        EXPECT_EQ(l["path"], "/api/v2/app/service");
    EXPECT_EQ(lines[0]["query"], json::parse(R"([["page", "1"], ["size", "20"]])"));
}
