#include "platform/net/DnsConfigurator.h"
#include "platform/net/NetworkConfigurator.h"
#include "platform/net/ResolverWriterClient.h"
#include "platform/process/ChildProcess.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <systemd/sd-bus.h>

#include <algorithm>
#include <arpa/inet.h>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <net/if.h>
#include <sched.h>
#include <sstream>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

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
    net::DNSSettings dns{{"10.8.0.1", "10.8.0.2"}, {"corp.example"}, std::vector<std::string>{""}};
    test::TempFolder folder{"vorka-dns"};
    fs::path directory = folder.path();
    fs::path path = directory / "resolv.conf";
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

// The record of a crashed run names its device; our file for another device (a later run's, or
// one whose name only begins the same) is not that run's to undo: it stays, the copy goes.
TEST_F(ResolvConfTest, AfterACrashOurFileForAnotherDeviceIsNotTakenAsOurs) {
    for (const char* adopted : {"tun1", "tun"}) {
        SCOPED_TRACE(adopted);
        write(path, "nameserver 192.0.2.53\n");
        {
            net::ResolvConfDnsConfigurator crashed(path);
            crashed.apply("tun0", dns);
        }
        const std::string left = read(path);
        net::ResolvConfDnsConfigurator next(path);
        next.adopt(adopted);
        next.revert();
        EXPECT_EQ(read(path), left);
        EXPECT_FALSE(fs::exists(path.string() + ".vorka-saved"));
    }
}

// A DHCP client (or the user) wrote the file while the tunnel was up: theirs is newer than the copy
// from before, so it stays and the copy goes, on a disconnect and on a later process's restore;
// a reconnect keeps theirs as the file to come back to.
TEST_F(ResolvConfTest, AFileWrittenSinceIsKeptAndTheOlderCopyDropped) {
    const std::string dhcp = "nameserver 192.0.2.99\n";
    const std::string backup = path.string() + ".vorka-saved";
    std::vector<std::string> notices;
    const auto noting = [&](net::ResolvConfDnsConfigurator& configurator) {
        configurator.onNotice([&](const std::string& text) { notices.push_back(text); });
    };

    write(path, "nameserver 192.0.2.53\n");
    net::ResolvConfDnsConfigurator disconnecting(path);
    noting(disconnecting);
    disconnecting.apply("tun0", dns);
    write(path, dhcp);
    disconnecting.revert();
    EXPECT_EQ(read(path), dhcp);
    EXPECT_FALSE(fs::exists(backup));
    EXPECT_EQ(notices.size(), 1u);

    // Our own file with other servers is not what we wrote either.
    write(path, "nameserver 192.0.2.53\n");
    disconnecting.apply("tun0", dns);
    write(path, net::ResolvConfDnsConfigurator::fileContent("tun0", {{"10.9.9.9"}, {}, std::nullopt}));
    disconnecting.revert();
    EXPECT_NE(read(path).find("10.9.9.9"), std::string::npos);

    write(path, "nameserver 192.0.2.53\n");
    {
        net::ResolvConfDnsConfigurator crashed(path);
        crashed.apply("tun0", dns);
    }
    write(path, dhcp);
    net::ResolvConfDnsConfigurator restoring(path);
    noting(restoring);
    restoring.adopt("tun0");
    restoring.revert();
    EXPECT_EQ(read(path), dhcp);
    EXPECT_FALSE(fs::exists(backup));

    // Still ours after the crash: the file from before comes back.
    write(path, "nameserver 192.0.2.53\n");
    {
        net::ResolvConfDnsConfigurator crashed(path);
        crashed.apply("tun0", dns);
    }
    net::ResolvConfDnsConfigurator next(path);
    next.adopt("tun0");
    next.revert();
    EXPECT_EQ(read(path), "nameserver 192.0.2.53\n");

    net::ResolvConfDnsConfigurator reconnecting(path);
    noting(reconnecting);
    reconnecting.apply("tun0", dns);
    write(path, dhcp);
    reconnecting.apply("tun0", dns);
    reconnecting.revert();
    EXPECT_EQ(read(path), dhcp);
    EXPECT_EQ(notices.size(), 4u);
}

// Another program deletes the resolver file while the tunnel is up, on a plain file and on a link:
// the copy from before is kept until it is back, whether our file was written again meanwhile
// (reassert, the writer's watch), the process crashed and a new one restores, or nothing saw it.
TEST_F(ResolvConfTest, AFileDeletedDuringTheTunnelLeavesTheOneFromBeforeAtRevert) {
    const std::string before = "nameserver 192.0.2.53\n";
    const std::string backup = path.string() + ".vorka-saved";
    enum class Then { reassert, nothing, crash };
    for (const bool link : {false, true})
        for (const Then then : {Then::reassert, Then::nothing, Then::crash}) {
            SCOPED_TRACE(std::string(link ? "link" : "file") + " then " +
                         std::to_string(static_cast<int>(then)));
            fs::remove(path);
            write(directory / "stub.conf", before);
            if (link)
                fs::create_symlink("stub.conf", path);
            else
                write(path, before);
            auto configurator = std::make_unique<net::ResolvConfDnsConfigurator>(path);
            configurator->apply("tun0", dns);
            fs::remove(path);
            if (then == Then::reassert) {
                EXPECT_TRUE(configurator->reassert());
                EXPECT_NE(read(path).find("nameserver 10.8.0.1"), std::string::npos);
            }
            if (then == Then::crash) {
                configurator = std::make_unique<net::ResolvConfDnsConfigurator>(path);
                configurator->adopt("tun0");
                // A new tunnel before the restore keeps the copy as well.
                configurator->apply("tun1", dns);
            }
            configurator->revert();
            ASSERT_TRUE(fs::exists(fs::symlink_status(path))) << "no resolver file left";
            EXPECT_EQ(fs::is_symlink(path), link);
            EXPECT_EQ(read(path), before);
            EXPECT_FALSE(fs::exists(backup));
        }

    // Deleted, then a new file written: that one is the newest and stays.
    write(path, before);
    net::ResolvConfDnsConfigurator configurator(path);
    configurator.apply("tun0", dns);
    fs::remove(path);
    EXPECT_TRUE(configurator.reassert());
    write(path, "nameserver 192.0.2.99\n");
    EXPECT_TRUE(configurator.reassert());
    configurator.revert();
    EXPECT_EQ(read(path), "nameserver 192.0.2.99\n");
}

TEST_F(ResolvConfTest, RefusesServersThatWouldBreakTheFile) {
    write(path, "nameserver 192.0.2.53\n");
    net::ResolvConfDnsConfigurator configurator(path);
    for (const net::DNSSettings& bad : std::vector<net::DNSSettings>{
             {{"10.0.0.1\nnameserver 6.6.6.6"}, {}, std::nullopt},
             {{"10.201.0.53;options"}, {}, std::nullopt},
             {{"10.201.0.53#x"}, {}, std::nullopt},
             {{"fe80::1%eth0"}, {}, std::nullopt},
             {{"10.8.0.1"}, {"corp.example;options"}, std::nullopt},
             {{"10.8.0.1"}, {"corp.example\noptions ndots:15"}, std::nullopt},
         }) {
        EXPECT_THROW(configurator.apply("tun0", bad), std::runtime_error) << bad.servers[0];
        EXPECT_EQ(read(path), "nameserver 192.0.2.53\n");
    }
}

// A server text is an address only when all of it is: what follows a NUL would reach the file
// as more lines or options. Each way in refuses it: the check, the push filter, the file and the
// writer's request.
TEST_F(ResolvConfTest, RefusesAServerTextThatIsNotExactlyAnAddress) {
    using namespace std::string_literals;
    write(path, "nameserver 192.0.2.53\n");
    net::ResolvConfDnsConfigurator configurator(path);
    for (const std::string& server :
         {"10.0.0.1\0"s, "10.0.0.1\0\nnameserver 6.6.6.6"s, "10.0.0.1\0 options ndots:9"s, "fd00::53\0x"s,
          "\0"s + "10.0.0.1", "10.0.0.1 "s, " 10.0.0.1"s, "10.0.0.1\n"s}) {
        SCOPED_TRACE(::testing::PrintToString(server));
        EXPECT_FALSE(net::isDnsServerAddress(server));
        EXPECT_TRUE(net::usableDns({{server}, {}, std::nullopt}, {}).servers.empty());
        EXPECT_THROW(configurator.apply("tun0", {{server}, {}, std::nullopt}), std::runtime_error);
        EXPECT_EQ(read(path), "nameserver 192.0.2.53\n");
        EXPECT_THROW(
            net::encodeResolverRequest({net::ResolverRequest::Kind::apply, "tun0", {{server}, {}, {}}}),
            std::invalid_argument);
        EXPECT_THROW(net::parseResolverRequest(R"({"id":1,"op":"apply","interface":"tun0","servers":[)" +
                                               nlohmann::json(server).dump() + R"(],"search":[]})"),
                     std::invalid_argument);
    }
}

// What a server pushes reaches the resolver as addresses and names only, each once, and no more
// of them than it reads; the rest is told in one line each, not one per item.
TEST_F(ResolvConfTest, WritesWhatTheResolverReadsOfAHugeOrHostilePush) {
    net::DNSSettings pushed{
        {"10.201.0.53;options", "10.201.0.53", "10.201.0.53", "fd42:201::53", "not an address"},
        {"bed.test", "bad;domain", "-bad.example", "a..b", std::string(64, 'a') + ".example"},
        std::nullopt};
    for (int i = 1; i <= 200; ++i)
        pushed.servers.push_back("10.201.1." + std::to_string(i));
    for (int i = 1; i <= 10; ++i)
        pushed.searchDomains.push_back("d" + std::to_string(i) + ".example");
    std::vector<std::string> notices;
    const auto usable = net::usableDns(pushed, [&](const std::string& text) { notices.push_back(text); });
    ASSERT_GE(usable.servers.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(usable.servers.begin(), usable.servers.begin() + 3),
              (std::vector<std::string>{"10.201.0.53", "fd42:201::53", "10.201.1.1"}));
    EXPECT_EQ(usable.servers.size(), 202u);
    EXPECT_EQ(usable.searchDomains.front(), "bed.test");
    EXPECT_EQ(usable.searchDomains.size(), 11u);
    ASSERT_EQ(notices.size(), 2u);
    EXPECT_NE(notices[0].find("dropped 2 pushed DNS servers"), std::string::npos) << notices[0];
    EXPECT_NE(notices[0].find("\"10.201.0.53;options\""), std::string::npos) << notices[0];
    EXPECT_NE(notices[1].find("dropped 4 pushed DNS domains"), std::string::npos) << notices[1];

    write(path, "nameserver 192.0.2.53\n");
    net::ResolvConfDnsConfigurator configurator(path);
    configurator.onNotice([&](const std::string& text) { notices.push_back(text); });
    configurator.apply("tun0", usable);
    const auto text = read(path);
    EXPECT_EQ(text.substr(text.find('\n') + 1),
              "nameserver 10.201.0.53\nnameserver fd42:201::53\n"
              "nameserver 10.201.1.1\nsearch bed.test d1.example d2.example "
              "d3.example d4.example d5.example\n");
    ASSERT_EQ(notices.size(), 4u);
    EXPECT_NE(notices[2].find("first 3 of 202 DNS servers"), std::string::npos) << notices[2];
    EXPECT_NE(notices[3].find("6 of 11 search domains"), std::string::npos) << notices[3];
    configurator.revert();
    EXPECT_EQ(read(path), "nameserver 192.0.2.53\n");

    for (const char* name :
         {"corp.example", "corp.example.", "_srv.x-y.example", "localdomain", "xn--bcher-kva.example"})
        EXPECT_TRUE(net::isDomainName(name)) << name;
    for (const std::string& name :
         std::vector<std::string>{"", ".", "a b", "a;b", "a\nb", "-a.example", "a..example", "a/b", "a\\b",
                                  std::string(254, 'a'), std::string(64, 'a')})
        EXPECT_FALSE(net::isDomainName(name)) << name;
}

// Each limit on what reaches the resolver, at its edge: one byte over is dropped or cut.
TEST_F(ResolvConfTest, EachLimitHoldsAtItsEdge) {
    const std::string label63(63, 'a');
    // Four labels of 63 with dots: 255 bytes; cut to 253 and 254 with a shorter last label.
    const std::string name253 = label63 + "." + label63 + "." + label63 + "." + std::string(61, 'b');
    const std::string name254 = label63 + "." + label63 + "." + label63 + "." + std::string(62, 'b');
    struct Case {
        std::string name;
        bool domain;
    };
    for (const auto& [name, wanted] : std::vector<Case>{{label63 + ".example", true},
                                                        {label63 + "a.example", false},
                                                        {name253, true},
                                                        {name254, false},
                                                        {name253 + ".", true}})
        EXPECT_EQ(net::isDomainName(name), wanted) << name.size() << " bytes";

    // Servers: this machine, "no address", multicast, broadcast and link-local without its link
    // are no server's to name.
    for (const auto& [server, wanted] :
         std::vector<std::pair<std::string, bool>>{{"10.8.0.1", true},
                                                   {"1.1.1.1", true},
                                                   {"fd00::53", true},
                                                   {"::2", true},
                                                   {"127.0.0.1", false},
                                                   {"127.8.9.10", false},
                                                   {"0.0.0.0", false},
                                                   {"0.1.2.3", false},
                                                   {"::1", false},
                                                   {"::", false},
                                                   {"::ffff:127.0.0.1", false},
                                                   {"::ffff:0.0.0.0", false},
                                                   {"169.254.1.53", true},
                                                   {"223.255.255.255", true},
                                                   {"255.255.255.254", true},
                                                   {"fec0::53", true},
                                                   {"224.0.0.251", false},
                                                   {"239.255.255.250", false},
                                                   {"255.255.255.255", false},
                                                   {"::ffff:224.0.0.1", false},
                                                   {"::ffff:255.255.255.255", false},
                                                   {"fe80::1", false},
                                                   {"febf::1", false},
                                                   {"ff02::fb", false},
                                                   {"ff05::1:3", false}})
        EXPECT_EQ(net::isDnsServerAddress(server), wanted) << server;
    std::vector<std::string> notices;
    const auto usable = net::usableDns({{"127.0.0.1", "0.0.0.0", "::1", "::", "10.8.0.1"}, {}, std::nullopt},
                                       [&](const std::string& text) { notices.push_back(text); });
    EXPECT_EQ(usable.servers, std::vector<std::string>{"10.8.0.1"});
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_NE(notices[0].find("dropped 4 pushed DNS servers"), std::string::npos) << notices[0];

    // The search list: 256 bytes, counting a space before each name; 257 leaves the last out.
    const std::string d1 = std::string(80, 'c') + ".com", d2 = std::string(80, 'd') + ".com"; // 84 each
    for (const auto& [third, kept] : std::vector<std::pair<std::string, size_t>>{
             {std::string(81, 'e') + ".com", 3}, // 85 + 85 + 86 = 256
             {std::string(82, 'e') + ".com", 2}, // 257
         }) {
        const auto text = net::ResolvConfDnsConfigurator::fileContent(
            "tun0", {{"10.8.0.1"}, {d1, d2, third}, std::nullopt});
        const auto line = text.substr(text.find("search"));
        EXPECT_EQ(static_cast<size_t>(std::count(line.begin(), line.end(), ' ')), kept) << line;
    }
}

// Runs `body` in a child with a mount namespace of its own, where `readOnly` is a read-only
// mount and `writable` (a file in it, when there is one) a writable one, as the service's unit
// lays out /etc and /etc/resolv.conf. The child's answer: empty when all held, else what did not.
std::string inReadOnlyFolder(const fs::path& readOnly, const fs::path& writable,
                             const std::function<std::string()>& body) {
    int out[2];
    if (::pipe(out) != 0) return "no pipe";
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(out[0]);
        std::string answer;
        try {
            if (::unshare(CLONE_NEWNS) != 0 ||
                ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                ::mount(readOnly.c_str(), readOnly.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
                (fs::is_regular_file(writable) &&
                 ::mount(writable.c_str(), writable.c_str(), nullptr, MS_BIND, nullptr) != 0) ||
                ::mount(nullptr, readOnly.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
                answer = std::string("cannot lay out the mounts: ") + std::strerror(errno);
            else
                answer = body();
        } catch (const std::exception& e) {
            answer = std::string("threw: ") + e.what();
        }
        [[maybe_unused]] auto n = ::write(out[1], answer.data(), answer.size());
        ::_exit(0);
    }
    ::close(out[1]);
    std::string answer;
    char buffer[512];
    ssize_t n;
    while ((n = ::read(out[0], buffer, sizeof buffer)) > 0)
        answer.append(buffer, static_cast<size_t>(n));
    ::close(out[0]);
    ::waitpid(child, nullptr, 0);
    return answer;
}

// The service may write the resolver file and nothing else of its folder: the file is rewritten in
// place, the copy from before kept in a folder of the service's own; a symbolic link there cannot
// be replaced and is not written through.
TEST_F(ResolvConfTest, WritesInPlaceWhereOnlyTheFileIsWritable) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root for a mount namespace";
    const fs::path etc = directory / "etc", state = directory / "state";
    fs::create_directories(etc);
    fs::create_directories(state);
    const fs::path file = etc / "resolv.conf";
    write(file, "nameserver 192.0.2.53\n");
    EXPECT_EQ(inReadOnlyFolder(etc, file,
                               [&]() -> std::string {
                                   net::ResolvConfDnsConfigurator configurator(file,
                                                                               state / "resolv.conf.saved");
                                   configurator.apply("tun0", dns);
                                   if (read(file).find("nameserver 10.8.0.1\n") == std::string::npos)
                                       return "not written: " + read(file);
                                   if (read(state / "resolv.conf.saved") != "nameserver 192.0.2.53\n")
                                       return "no copy in the state folder";
                                   configurator.revert();
                                   if (read(file) != "nameserver 192.0.2.53\n")
                                       return "not restored: " + read(file);
                                   return fs::exists(state / "resolv.conf.saved") ? "the copy is left" : "";
                               }),
              "");
    EXPECT_EQ(std::distance(fs::directory_iterator(etc), fs::directory_iterator()), 1);

    fs::remove(file);
    write(directory / "stub.conf", "nameserver 127.0.0.53\n");
    fs::create_symlink("../stub.conf", file);
    EXPECT_EQ(inReadOnlyFolder(etc, file,
                               [&]() -> std::string {
                                   net::ResolvConfDnsConfigurator configurator(file,
                                                                               state / "resolv.conf.saved");
                                   try {
                                       configurator.apply("tun0", dns);
                                       return "wrote through the link";
                                   } catch (const std::runtime_error& e) {
                                       if (std::string(e.what()).find("cannot replace the symbolic link") ==
                                           std::string::npos)
                                           return e.what();
                                   }
                                   return fs::exists(state / "resolv.conf.saved") ? "a copy is left" : "";
                               }),
              "");
    EXPECT_TRUE(fs::is_symlink(file));
    EXPECT_EQ(read(directory / "stub.conf"), "nameserver 127.0.0.53\n");
}

// A bus of its own with a stand-in for resolved that notes each call as it decoded it, so the
// arguments are checked as they travel on the wire.
class FakeResolved {
public:
    FakeResolved() {
        address_ = "unix:path=" + dir_ + "/bus";
        daemon_ = process::spawn(
            {{"/usr/bin/dbus-daemon", "--session", "--nofork", "--address=" + address_}, std::nullopt, {}});
        for (int i = 0; i < 1000 && !std::filesystem::exists(dir_ + "/bus"); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // The socket's file can be there before the daemon listens on it: try until it answers.
        for (int i = 0; i < 1000; ++i) {
            if (sd_bus_new(&bus_) >= 0 && sd_bus_set_address(bus_, address_.c_str()) >= 0 &&
                sd_bus_set_bus_client(bus_, 1) >= 0 && sd_bus_start(bus_) >= 0 &&
                sd_bus_get_unique_name(bus_, &unique_) >= 0)
                break;
            bus_ = sd_bus_flush_close_unref(bus_);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (!bus_) return;
        if (sd_bus_add_object_vtable(bus_, nullptr, "/org/freedesktop/resolve1",
                                     "org.freedesktop.resolve1.Manager", kTable, this) < 0 ||
            sd_bus_add_fallback_vtable(bus_, nullptr, kLinks, "org.freedesktop.resolve1.Link", kLinkTable,
                                       nullptr, this) < 0 ||
            sd_bus_request_name(bus_, "org.freedesktop.resolve1", 0) < 0)
            return;
        ready_ = true;
        thread_ = std::jthread([this](std::stop_token stop) {
            while (!stop.stop_requested()) {
                if (sd_bus_process(bus_, nullptr) > 0) continue;
                sd_bus_wait(bus_, 50'000);
            }
        });
    }
    ~FakeResolved() {
        thread_ = {};
        sd_bus_flush_close_unref(bus_);
        if (daemon_.pid > 0) {
            ::kill(daemon_.pid, SIGTERM);
            ::waitpid(daemon_.pid, nullptr, 0);
            ::close(daemon_.pidFd);
        }
    }
    bool ready() const { return ready_; }
    const std::string& address() const { return address_; }
    std::vector<std::string> calls() {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    // The link's own settings, as its manager (NetworkManager) gave them.
    void setOwn(int index, const std::string& server, std::vector<std::pair<std::string, bool>> domains,
                bool defaultRoute) {
        setElsewhere(index, server);
        std::lock_guard lock(mutex_);
        domains_[index] = std::move(domains);
        defaultRoute_[index] = defaultRoute;
    }
    // Someone else gives the link servers of their own.
    void setElsewhere(int index, const std::string& server) {
        unsigned char bytes[4];
        inet_pton(AF_INET, server.c_str(), bytes);
        std::lock_guard lock(mutex_);
        servers_[index] = {{AF_INET, std::string(reinterpret_cast<char*>(bytes), 4)}};
    }

private:
    static FakeResolved& self(void* data) { return *static_cast<FakeResolved*>(data); }
    void note(std::string call) {
        std::lock_guard lock(mutex_);
        calls_.push_back(std::move(call));
    }

    static int setDns(sd_bus_message* m, void* data, sd_bus_error*) {
        int index = 0;
        sd_bus_message_read(m, "i", &index);
        std::string call = "SetLinkDNS " + std::to_string(index);
        std::vector<std::pair<int, std::string>> servers;
        sd_bus_message_enter_container(m, 'a', "(iay)");
        while (sd_bus_message_enter_container(m, 'r', "iay") > 0) {
            int family = 0;
            const void* bytes = nullptr;
            size_t size = 0;
            sd_bus_message_read(m, "i", &family);
            sd_bus_message_read_array(m, 'y', &bytes, &size);
            char text[INET6_ADDRSTRLEN] = {};
            if (size == (family == AF_INET ? 4u : 16u)) inet_ntop(family, bytes, text, sizeof text);
            call += std::string(" ") + text;
            servers.emplace_back(family, std::string(static_cast<const char*>(bytes), size));
            sd_bus_message_exit_container(m);
        }
        sd_bus_message_exit_container(m);
        {
            std::lock_guard lock(self(data).mutex_);
            self(data).servers_[index] = servers;
        }
        self(data).note(call);
        return sd_bus_reply_method_return(m, "");
    }
    static int setDomains(sd_bus_message* m, void* data, sd_bus_error*) {
        int index = 0;
        sd_bus_message_read(m, "i", &index);
        std::string call = "SetLinkDomains " + std::to_string(index);
        sd_bus_message_enter_container(m, 'a', "(sb)");
        const char* name = nullptr;
        int routing = 0;
        std::vector<std::pair<std::string, bool>> domains;
        while (sd_bus_message_read(m, "(sb)", &name, &routing) > 0) {
            call += std::string(" ") + name + (routing ? ":route" : ":search");
            domains.emplace_back(name, routing != 0);
        }
        sd_bus_message_exit_container(m);
        {
            std::lock_guard lock(self(data).mutex_);
            self(data).domains_[index] = domains;
        }
        self(data).note(call);
        return sd_bus_reply_method_return(m, "");
    }
    static int setDefaultRoute(sd_bus_message* m, void* data, sd_bus_error*) {
        int index = 0, enable = 0;
        sd_bus_message_read(m, "ib", &index, &enable);
        {
            std::lock_guard lock(self(data).mutex_);
            self(data).defaultRoute_[index] = enable != 0;
        }
        self(data).note("SetLinkDefaultRoute " + std::to_string(index) + (enable ? " yes" : " no"));
        return sd_bus_reply_method_return(m, "");
    }
    static int revertLink(sd_bus_message* m, void* data, sd_bus_error*) {
        int index = 0;
        sd_bus_message_read(m, "i", &index);
        self(data).note("RevertLink " + std::to_string(index));
        return sd_bus_reply_method_return(m, "");
    }
    // Read only: not noted among the calls.
    static int getLink(sd_bus_message* m, void*, sd_bus_error*) {
        int index = 0;
        sd_bus_message_read(m, "i", &index);
        return sd_bus_reply_method_return(m, "o",
                                          (std::string(kLinks) + "/_" + std::to_string(index)).c_str());
    }
    static int linkDns(sd_bus*, const char* path, const char*, const char*, sd_bus_message* reply, void* data,
                       sd_bus_error*) {
        const int index = std::atoi(std::strrchr(path, '_') + 1);
        std::lock_guard lock(self(data).mutex_);
        int r = sd_bus_message_open_container(reply, 'a', "(iay)");
        for (const auto& [family, bytes] : self(data).servers_[index]) {
            if (r >= 0) r = sd_bus_message_open_container(reply, 'r', "iay");
            if (r >= 0) r = sd_bus_message_append(reply, "i", family);
            if (r >= 0) r = sd_bus_message_append_array(reply, 'y', bytes.data(), bytes.size());
            if (r >= 0) r = sd_bus_message_close_container(reply);
        }
        return r < 0 ? r : sd_bus_message_close_container(reply);
    }
    static int linkDomains(sd_bus*, const char* path, const char*, const char*, sd_bus_message* reply,
                           void* data, sd_bus_error*) {
        const int index = std::atoi(std::strrchr(path, '_') + 1);
        std::lock_guard lock(self(data).mutex_);
        int r = sd_bus_message_open_container(reply, 'a', "(sb)");
        for (const auto& [name, routing] : self(data).domains_[index])
            if (r >= 0) r = sd_bus_message_append(reply, "(sb)", name.c_str(), routing ? 1 : 0);
        return r < 0 ? r : sd_bus_message_close_container(reply);
    }
    static int linkDefaultRoute(sd_bus*, const char* path, const char*, const char*, sd_bus_message* reply,
                                void* data, sd_bus_error*) {
        const int index = std::atoi(std::strrchr(path, '_') + 1);
        std::lock_guard lock(self(data).mutex_);
        return sd_bus_message_append(reply, "b", self(data).defaultRoute_[index] ? 1 : 0);
    }
    static constexpr const char* kLinks = "/org/freedesktop/resolve1/link";
    static constexpr sd_bus_vtable kLinkTable[] = {
        SD_BUS_VTABLE_START(0),
        SD_BUS_PROPERTY("DNS", "a(iay)", linkDns, 0, 0),
        SD_BUS_PROPERTY("Domains", "a(sb)", linkDomains, 0, 0),
        SD_BUS_PROPERTY("DefaultRoute", "b", linkDefaultRoute, 0, 0),
        SD_BUS_VTABLE_END,
    };
    static constexpr sd_bus_vtable kTable[] = {
        SD_BUS_VTABLE_START(0),
        SD_BUS_METHOD("SetLinkDNS", "ia(iay)", "", setDns, 0),
        SD_BUS_METHOD("SetLinkDomains", "ia(sb)", "", setDomains, 0),
        SD_BUS_METHOD("SetLinkDefaultRoute", "ib", "", setDefaultRoute, 0),
        SD_BUS_METHOD("RevertLink", "i", "", revertLink, 0),
        SD_BUS_METHOD("GetLink", "i", "o", getLink, 0),
        SD_BUS_VTABLE_END,
    };

    test::TempFolder folder_{"vorka-bus"};
    std::string dir_ = folder_.string();
    std::string address_;
    process::Child daemon_;
    sd_bus* bus_ = nullptr;
    const char* unique_ = nullptr;
    bool ready_ = false;
    std::mutex mutex_;
    std::vector<std::string> calls_;
    std::map<int, std::vector<std::pair<int, std::string>>> servers_;
    std::map<int, std::vector<std::pair<std::string, bool>>> domains_;
    std::map<int, bool> defaultRoute_;
    std::jthread thread_;
};

// resolved stopped and disabled leaves its socket file: nobody answers there, so it is not taken
// for running.
TEST(ResolvedDnsConfigurator, IsRunningOnlyWhenItsSocketAnswers) {
    test::TempFolder folder{"vorka-resolved"};
    const std::string path = folder.string() + "/io.systemd.Resolve";
    EXPECT_FALSE(net::systemdResolvedRunning(path));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(fd, 1), 0);
    EXPECT_TRUE(net::systemdResolvedRunning(path));
    ::close(fd);
    ASSERT_TRUE(fs::exists(path));
    EXPECT_FALSE(net::systemdResolvedRunning(path)) << "a stale socket file was taken for a running resolved";
}

TEST(ResolvedDnsConfigurator, RoutesEveryNameToTheTunnelForAnEmptyMatchDomain) {
    if (::access("/usr/bin/dbus-daemon", X_OK) != 0) GTEST_SKIP() << "dbus-daemon is not installed";
    FakeResolved resolved;
    ASSERT_TRUE(resolved.ready());
    const std::string index = std::to_string(if_nametoindex("lo"));
    net::ResolvedDnsConfigurator configurator(resolved.address());
    configurator.apply("lo", {{"10.8.0.1", "fd00::53"}, {"corp.example"}, std::vector<std::string>{""}});
    configurator.revert();
    configurator.revert(); // once is enough
    EXPECT_EQ(resolved.calls(), (std::vector<std::string>{
                                    "SetLinkDNS " + index + " 10.8.0.1 fd00::53",
                                    "SetLinkDomains " + index + " .:route corp.example:search",
                                    "SetLinkDefaultRoute " + index + " yes",
                                    "RevertLink " + index,
                                }));

    // A bad server, domain or a missing link is refused before anything is asked: this writer
    // checks for itself what it sends, whoever checked before.
    EXPECT_THROW(configurator.apply("lo", {{"10.8.0.1 6.6.6.6"}, {}, std::nullopt}), std::runtime_error);
    EXPECT_THROW(configurator.apply("tun-missing", {{"10.8.0.1"}, {}, std::nullopt}), std::runtime_error);
    EXPECT_THROW(configurator.apply("lo", {{"10.8.0.1"}, {"a..b"}, std::nullopt}), std::runtime_error);
    EXPECT_THROW(configurator.apply("lo", {{"10.8.0.1"}, {}, std::vector<std::string>{"bad;name"}}),
                 std::runtime_error);
    EXPECT_EQ(resolved.calls().size(), 4u);
}

// Someone else gave the link servers of their own while the tunnel was up: theirs stay.
TEST(ResolvedDnsConfigurator, LeavesALinkWhoseServersWereSetSince) {
    if (::access("/usr/bin/dbus-daemon", X_OK) != 0) GTEST_SKIP() << "dbus-daemon is not installed";
    FakeResolved resolved;
    ASSERT_TRUE(resolved.ready());
    const int index = static_cast<int>(if_nametoindex("lo"));
    net::ResolvedDnsConfigurator configurator(resolved.address());
    std::vector<std::string> notices;
    configurator.onNotice([&](const std::string& text) { notices.push_back(text); });
    configurator.apply("lo", {{"10.8.0.1"}, {}, std::vector<std::string>{""}});
    resolved.setElsewhere(index, "192.0.2.53");
    configurator.revert();
    EXPECT_EQ(resolved.calls().size(), 3u) << "reverted: " << resolved.calls().back();
    EXPECT_EQ(notices.size(), 1u);
}

// A link with settings of its own (the uplink, where an IKEv2 tunnel with the kernel's ESP has no
// device) gets exactly those back at the revert, never reverted to nothing; so does a process that
// takes over the record of one that died.
TEST(ResolvedDnsConfigurator, PutsALinksOwnSettingsBackExactly) {
    if (::access("/usr/bin/dbus-daemon", X_OK) != 0) GTEST_SKIP() << "dbus-daemon is not installed";
    FakeResolved resolved;
    ASSERT_TRUE(resolved.ready());
    const int index = static_cast<int>(if_nametoindex("lo"));
    const std::string at = std::to_string(index);
    resolved.setOwn(index, "192.0.2.53", {{"lan.example", false}, {"corp.example", true}}, false);
    const std::vector<std::string> own = {"SetLinkDNS " + at + " 192.0.2.53",
                                          "SetLinkDomains " + at + " lan.example:search corp.example:route",
                                          "SetLinkDefaultRoute " + at + " no"};

    net::ResolvedDnsConfigurator configurator(resolved.address());
    const auto before = configurator.linkBefore("lo");
    ASSERT_TRUE(before);
    EXPECT_EQ(*before,
              (net::LinkDns{{"192.0.2.53"}, {{"lan.example", false}, {"corp.example", true}}, false}));
    configurator.apply("lo", {{"10.8.0.1"}, {}, std::vector<std::string>{""}});
    configurator.revert();
    auto calls = resolved.calls();
    ASSERT_EQ(calls.size(), 6u);
    EXPECT_EQ(std::vector<std::string>(calls.begin() + 3, calls.end()), own);

    // The record a killed process left, read back by the next one.
    configurator.apply("lo", {{"10.8.0.1"}, {}, std::vector<std::string>{""}});
    net::AppliedNetwork applied;
    applied.dns = net::AppliedNetwork::Dns{net::AppliedNetwork::Dns::Via::resolved, "lo", before};
    const auto left = net::appliedNetworkFromJson(nlohmann::json::parse(net::toJson(applied).dump()));
    ASSERT_EQ(left, applied);
    net::ResolvedDnsConfigurator next(resolved.address());
    next.adopt(left.dns->link);
    next.adoptLinkBefore(*left.dns->before);
    next.revert();
    calls = resolved.calls();
    ASSERT_EQ(calls.size(), 12u);
    EXPECT_EQ(std::vector<std::string>(calls.begin() + 9, calls.end()), own);
}

// A process's record as its last save left it; killed, it never removes it.
class KilledRecord final : public net::NetworkRecord {
public:
    explicit KilledRecord(std::string& saved) : saved_(saved) {}
    void save(const net::AppliedNetwork& applied) override { saved_ = toJson(applied).dump(); }
    void remove() override {}

private:
    std::string& saved_;
};

// A vpnd killed with the tunnel's servers on a link leaves its record; the next one puts the link's
// own settings back (or reverts it) only while the link still carries those servers, as the process
// that applied them would: settings someone set since (NetworkManager, on a DHCP renewal or another
// network, while no vpnd ran or after the first one's own revert) stay. An older record, which does
// not name the servers, is reverted as it always was.
TEST(ResolvedDnsConfigurator, ALaterProcessKeepsWhatWasSetOnTheLinkSinceTheTunnelsServers) {
    if (::access("/usr/bin/dbus-daemon", X_OK) != 0) GTEST_SKIP() << "dbus-daemon is not installed";
    const int index = static_cast<int>(if_nametoindex("lo"));
    const std::string at = std::to_string(index);
    const std::vector<std::string> own = {"SetLinkDNS " + at + " 192.0.2.53",
                                          "SetLinkDomains " + at + " lan.example:search",
                                          "SetLinkDefaultRoute " + at + " yes"};
    struct Case {
        const char* name;
        bool ownSettings;               // the link had settings of its own before the tunnel
        bool firstReverted;             // the first process reverted before it was killed
        bool setSince;                  // someone set the link's servers since
        bool olderRecord;               // the record does not name the tunnel's servers
        std::vector<std::string> calls; // what the later process asks of resolved
    };
    const std::vector<Case> cases = {
        {"still the tunnel's: its own back", true, false, false, false, own},
        {"still the tunnel's, none of its own: reverted", false, false, false, false, {"RevertLink " + at}},
        {"set since the tunnel ended with no vpnd", true, false, true, false, {}},
        {"set since the first process's revert", true, true, true, false, {}},
        {"its own again since the first process's revert", true, true, false, false, {}},
        {"an older record: its own back over whatever is there", true, false, true, true, own},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeResolved resolved;
        ASSERT_TRUE(resolved.ready());
        if (c.ownSettings) resolved.setOwn(index, "192.0.2.53", {{"lan.example", false}}, true);
        net::TunnelNetworkSettings settings;
        settings.interfaceName = "lo";
        settings.dns = net::DNSSettings{{"10.8.0.1", "fd00::53"}, {}, std::vector<std::string>{""}};
        std::string saved;
        {
            net::LinuxNetworkConfigurator first(
                std::make_unique<net::ResolvedDnsConfigurator>(resolved.address()),
                std::make_unique<KilledRecord>(saved));
            first.apply(settings);
            if (c.firstReverted) first.revert();
            first.leave();
        }
        if (c.setSince) resolved.setElsewhere(index, "198.51.100.53");
        auto record = nlohmann::json::parse(saved);
        EXPECT_EQ(record["dns"].value("servers", nlohmann::json()), nlohmann::json({"10.8.0.1", "fd00::53"}));
        if (c.olderRecord) record["dns"].erase("servers");

        const size_t made = resolved.calls().size();
        std::vector<std::string> notices;
        net::LinuxNetworkConfigurator later(
            std::make_unique<net::ResolvedDnsConfigurator>(resolved.address()),
            std::make_unique<KilledRecord>(saved));
        later.onNotice([&](const std::string& text) { notices.push_back(text); });
        later.adopt(net::appliedNetworkFromJson(record));
        later.revert();
        const auto calls = resolved.calls();
        EXPECT_EQ(std::vector<std::string>(calls.begin() + static_cast<std::ptrdiff_t>(made), calls.end()),
                  c.calls);
        const bool kept =
            std::count(notices.begin(), notices.end(),
                       "kept the DNS servers of lo as they are: they were set since the tunnel's");
        EXPECT_EQ(kept, c.calls.empty());
    }
}

TEST(AppliedNetwork, RefusesALinksSettingsThatAreNotAddressesAndNames) {
    const auto with = [](nlohmann::json before) {
        return nlohmann::json{
            {"changes", nlohmann::json::array()},
            {"dns", {{"via", "resolved"}, {"link", "eth0"}, {"before", std::move(before)}}}};
    };
    const nlohmann::json good = {{"servers", {"192.0.2.53", "fd00::53"}},
                                 {"domains", {{{"name", "."}, {"route", true}}}},
                                 {"defaultRoute", true}};
    EXPECT_NO_THROW(net::appliedNetworkFromJson(with(good)));
    for (const auto& [name, bad] : std::vector<std::pair<std::string, nlohmann::json>>{
             {"a server with more after a NUL", {{"servers", {std::string("10.0.0.1\0x", 10)}}}},
             {"a server that is no address", {{"servers", {"10.0.0.1 6.6.6.6"}}}},
             {"a domain that is no name", {{"domains", {{{"name", "a;b"}, {"route", false}}}}}},
             {"no flag", {{"defaultRoute", nullptr}}}}) {
        SCOPED_TRACE(name);
        nlohmann::json before = good;
        before.update(bad);
        EXPECT_THROW(net::appliedNetworkFromJson(with(before)), std::invalid_argument);
    }
}

} // namespace
