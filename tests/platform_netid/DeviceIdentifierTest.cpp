/*
 * Checks which network interface's hardware address is chosen, by pointing the lookup at a made-up
 * interface tree and route table in a temporary folder. Each test adds interfaces, writes routes
 * where they matter, then asks for the address through paths taken from the fake. The cases run
 * from the default route, through the lowest interface index, to no address, with a named override
 * replacing that choice.
 */
#include "platform/netid/DeviceIdentifier.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

using namespace vorka::netid;
namespace fs = std::filesystem;

namespace {

// A throwaway /sys/class/net and /proc/net/route.
class FakeSystem {
public:
    FakeSystem() {
        fs::create_directories(root_ / "net");
        // Leaves a table holding just the header, so a test that sets no routes still has a route
        // file to read.
        routes({});
    }

    void link(const std::string& name, int index, int type, const std::string& address) {
        const fs::path dir = root_ / "net" / name;
        fs::create_directories(dir);
        write(dir / "ifindex", std::to_string(index) + "\n");
        write(dir / "type", std::to_string(type) + "\n");
        write(dir / "address", address + "\n");
    }
    // Lines of (interface, destination, flags, metric, mask), as the kernel writes them.
    void routes(const std::vector<std::string>& lines) {
        // Each call rewrites the whole file, so a test's later routes replace its earlier ones
        // instead of adding to them.
        std::string text =
            "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";
        for (const auto& l : lines)
            text += l + "\n";
        write(root_ / "route", text);
    }
    static std::string route(const std::string& iface, const std::string& destination,
                             const std::string& flags, int metric, const std::string& mask) {
        return iface + "\t" + destination + "\t0100A8C0\t" + flags + "\t0\t0\t" + std::to_string(metric) +
               "\t" + mask + "\t0\t0\t0";
    }

    // No override (nullopt) differs from an empty one: the first lets the lookup choose, the
    // second counts as a name that matches nothing.
    DeviceIdentifierSources sources(std::optional<std::string> override = {}) const {
        return {(root_ / "net").string(), (root_ / "route").string(), std::move(override)};
    }

private:
    static void write(const fs::path& path, const std::string& text) { std::ofstream(path) << text; }
    vorka::test::TempFolder temp_{"vorka-netid"};
    // Must stay declared after temp_, since members are initialised in declaration order and this
    // one reads it.
    fs::path root_ = temp_.path();
};

} // namespace

TEST(DeviceIdentifier, PrefersTheDefaultRouteInterfaceWhenItIsEthernet) {
    FakeSystem sys;
    sys.link("lo", 1, 772, "00:00:00:00:00:00");
    sys.link("eth0", 2, 1, "0A:1B:2C:3D:4E:5F");
    sys.link("wlan0", 3, 1, "00:0b:0c:0d:0e:0f");
    sys.link("tun0", 4, 65534, "");
    // The tunnel's halves of the default route do not count; the lower metric wins.
    sys.routes({FakeSystem::route("tun0", "00000000", "0001", 0, "00000080"),
                FakeSystem::route("eth0", "00000000", "0003", 600, "00000000"),
                FakeSystem::route("wlan0", "00000000", "0003", 100, "00000000")});
    // tun0 has the lowest metric, 0, but its mask is not zero; of the two real defaults, wlan0 at
    // 100 beats eth0 at 600.
    EXPECT_EQ(macAddress(sys.sources()), "00:0b:0c:0d:0e:0f");
    EXPECT_EQ(macAddress(sys.sources()), macAddress(sys.sources()));

    // A default route over a non-Ethernet device falls back to the lowest index.
    sys.routes({FakeSystem::route("tun0", "00000000", "0003", 0, "00000000")});
    // eth0 has index 2 against wlan0's 3, and lo's index 1 does not count. The address written in
    // upper case comes back in lower case.
    EXPECT_EQ(macAddress(sys.sources()), "0a:1b:2c:3d:4e:5f");

    // A route that is down is no default route.
    sys.routes({FakeSystem::route("wlan0", "00000000", "0002", 0, "00000000")});
    EXPECT_EQ(macAddress(sys.sources()), "0a:1b:2c:3d:4e:5f");
}

TEST(DeviceIdentifier, GivesNoneWithoutAnEthernetInterface) {
    FakeSystem sys;
    sys.link("lo", 1, 772, "00:00:00:00:00:00");
    sys.link("tun0", 2, 65534, "");
    // Has the same type as the Ethernet links above, so its all-zero address is what rules it out.
    sys.link("dummy0", 3, 1, "00:00:00:00:00:00");
    EXPECT_EQ(macAddress(sys.sources()), std::nullopt);

    // With neither the tree nor the route file present, the answer is none and not an exception.
    DeviceIdentifierSources missing = sys.sources();
    missing.sysfsRoot += "/absent";
    missing.routeFile += ".absent";
    EXPECT_EQ(macAddress(missing), std::nullopt);
}

TEST(DeviceIdentifier, TheOverrideNamesTheInterfaceAndStaysInsideTheTree) {
    FakeSystem sys;
    sys.link("eth0", 2, 1, "0a:1b:2c:3d:4e:5f");
    sys.link("enx1", 5, 1, "02:00:00:00:00:01");
    // The override wins over eth0, whose index 2 is lower than 5.
    EXPECT_EQ(macAddress(sys.sources("enx1")), "02:00:00:00:00:01");
    // An override that names nothing usable gives none rather than another interface.
    for (std::string name : {"eth9", "..", "../net/eth0", ""})
        EXPECT_EQ(macAddress(sys.sources(name)), std::nullopt) << name;
}

TEST(DeviceIdentifier, FormatsEveryByteAsTwoLowerCaseDigits) {
    EXPECT_EQ(formatHardwareAddress({0x0a, 0x1b, 0x2c, 0x3d, 0x4e, 0x5f}), "0a:1b:2c:3d:4e:5f");
    EXPECT_EQ(formatHardwareAddress({0x00, 0x00, 0x01, 0xff, 0xab, 0x05}), "00:00:01:ff:ab:05");
}
