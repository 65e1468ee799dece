#include "platform/net/DnsConfigurator.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

using namespace vorka;
namespace fs = std::filesystem;

namespace {

std::string read(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void write(const fs::path& path, const std::string& text) {
    std::ofstream(path) << text;
}

class ResolvConfTest : public ::testing::Test {
protected:
    void SetUp() override {
        directory = fs::temp_directory_path() / ("vorka-dns-" + std::to_string(::getpid()));
        fs::remove_all(directory);
        fs::create_directories(directory);
        path = directory / "resolv.conf";
    }
    void TearDown() override { fs::remove_all(directory); }

    net::DNSSettings dns{{"10.8.0.1", "10.8.0.2"}, {"corp.example"}, std::vector<std::string>{""}};
    fs::path directory;
    fs::path path;
};

TEST_F(ResolvConfTest, WritesTheTunnelServersAndRestoresTheFileOnRevert) {
    write(path, "nameserver 192.0.2.53\n");
    net::ResolvConfDnsConfigurator configurator(path);
    configurator.apply("tun0", dns);
    auto text = read(path);
    EXPECT_NE(text.find("nameserver 10.8.0.1\nnameserver 10.8.0.2\nsearch corp.example\n"), std::string::npos)
        << text;
    EXPECT_EQ(text.find("192.0.2.53"), std::string::npos);
    // A second apply (a reconnect) keeps the user's file as the one to restore.
    configurator.apply("tun0", dns);
    configurator.revert();
    EXPECT_EQ(read(path), "nameserver 192.0.2.53\n");
    EXPECT_FALSE(fs::exists(path.string() + ".vorka-saved"));
    configurator.revert(); // nothing left to do
    EXPECT_EQ(read(path), "nameserver 192.0.2.53\n");
}

TEST_F(ResolvConfTest, ReplacesASymbolicLinkAndPutsItBack) {
    write(directory / "stub.conf", "nameserver 127.0.0.53\n");
    fs::create_symlink("stub.conf", path);
    net::ResolvConfDnsConfigurator configurator(path);
    configurator.apply("tun0", dns);
    EXPECT_FALSE(fs::is_symlink(path));
    EXPECT_EQ(read(directory / "stub.conf"), "nameserver 127.0.0.53\n")
        << "the link target was written through";
    configurator.revert();
    ASSERT_TRUE(fs::is_symlink(path));
    EXPECT_EQ(fs::read_symlink(path), "stub.conf");
}

TEST_F(ResolvConfTest, ANewProcessRestoresWhatACrashedOneLeft) {
    write(path, "nameserver 192.0.2.53\n");
    {
        net::ResolvConfDnsConfigurator crashed(path);
        crashed.apply("tun0", dns);
    } // gone without revert
    net::ResolvConfDnsConfigurator next(path);
    next.apply("tun1", dns);
    next.revert();
    EXPECT_EQ(read(path), "nameserver 192.0.2.53\n");
}

TEST_F(ResolvConfTest, ANewProcessRemovesAFileOfOursWhereThereWasNone) {
    {
        net::ResolvConfDnsConfigurator crashed(path);
        crashed.apply("tun0", dns);
    }
    ASSERT_TRUE(fs::exists(path));
    net::ResolvConfDnsConfigurator next(path);
    next.revert();
    EXPECT_FALSE(fs::exists(path));
    // A file that is not ours stays, backup or not.
    write(path, "nameserver 192.0.2.53\n");
    next.revert();
    EXPECT_EQ(read(path), "nameserver 192.0.2.53\n");
}

TEST_F(ResolvConfTest, RefusesServersThatWouldBreakTheFile) {
    write(path, "nameserver 192.0.2.53\n");
    net::ResolvConfDnsConfigurator configurator(path);
    EXPECT_THROW(configurator.apply("tun0", {{"10.0.0.1\nnameserver 6.6.6.6"}, {}, std::nullopt}),
                 std::runtime_error);
    EXPECT_EQ(read(path), "nameserver 192.0.2.53\n");
}

class RecordingRunner : public net::CommandRunner {
public:
    net::CommandResult run(const std::vector<std::string>& argv) override {
        calls.push_back(argv);
        return {0, ""};
    }
    std::vector<std::vector<std::string>> calls;
};

TEST(ResolvedDnsConfigurator, RoutesEveryNameToTheTunnelForAnEmptyMatchDomain) {
    RecordingRunner runner;
    net::ResolvedDnsConfigurator configurator(runner, "/usr/bin/resolvectl");
    configurator.apply("tun0", {{"10.8.0.1"}, {"corp.example"}, std::vector<std::string>{""}});
    configurator.revert();
    using Argv = std::vector<std::string>;
    EXPECT_EQ(runner.calls, (std::vector<Argv>{
                                {"/usr/bin/resolvectl", "dns", "tun0", "10.8.0.1"},
                                {"/usr/bin/resolvectl", "domain", "tun0", "~.", "corp.example"},
                                {"/usr/bin/resolvectl", "default-route", "tun0", "yes"},
                                {"/usr/bin/resolvectl", "revert", "tun0"},
                            }));
}

} // namespace
